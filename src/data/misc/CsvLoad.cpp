/*
 * Turns comma-separated text into a new grid of string cells for the script call load_csv; a file
 * in the save area wins over a bundled one. The first line alone sets the column count, and the
 * size is checked before the grid is created and filled row by row. Lines must be counted before
 * they are split, since splitting writes zero bytes over the line ends, and the text must outlive
 * the line pointers, which point into it.
 */
#include "data/misc/CsvLoad.h"

#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsNative.h"
#include "data/file/LoadSave.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct FreeManaged {
    void operator()(void* p) const { MemoryManager::Free(p); }
};
using ManagedBlock = std::unique_ptr<void, FreeManaged>;

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Every cell of the grid takes a value whether a field reaches it or not, so a
// first line of commas followed by line feeds asks for the square of the
// file's length. Beyond this many cells a grid needs one byte of the file for
// every kCsvCellsPerByte cells.
constexpr int64_t kCsvFreeCells = int64_t(1) << 20;
constexpr int64_t kCsvCellsPerByte = 16;

// Both factors come from ints, so the 64-bit product cannot overflow. For example, 1999 commas
// followed by 1999 line feeds ask for 2000 x 2000 = 4,000,000 cells, but their 3998 bytes allow
// only 63,968, so the grid is refused.
bool GridInProportion(int64_t columns, int64_t lines, size_t bytes) {
    const int64_t cells = columns * lines;
    if (cells > kDsMaxValues) return false;
    return cells <= kCsvFreeCells || cells <= kCsvCellsPerByte * static_cast<int64_t>(bytes);
}

} // namespace

// A run of line ends that starts with a carriage return counts once, however long, while bare line
// feeds count one by one: "a\r\nb\r\n" gives 2, but "a\nb\n" gives 3.
int CSV_CountLines(const char* text) {
    if (!text || !*text) return 0;
    int lines = 0;
    bool afterReturn = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '\r') {
            if (!afterReturn) ++lines;
            afterReturn = true;
        } else if (*p == '\n') {
            if (!afterReturn) ++lines;
        } else {
            afterReturn = false;
        }
    }
    if (!afterReturn) ++lines;
    return lines;
}

// Skips runs of line ends whole, so it may find fewer lines than count: "a\n\nb" counts as 3 but
// yields 2 pointers.
char** CSV_SplitLines(char* text, int count) {
    if (!text || !*text || count < 1) return nullptr;
    auto** lines = static_cast<char**>(
        MemoryManager::Alloc(sizeof(char*) * static_cast<size_t>(count), __FILE__, __LINE__, true));
    if (!lines) return nullptr;
    const size_t length = std::strlen(text);
    const bool endsWithLineEnd = IsLineEnd(text[length - 1]);
    for (size_t i = 0; i < length; ++i)
        if (IsLineEnd(text[i])) text[i] = 0;
    int found = 0;
    size_t i = 0;
    while (i < length && found < count) {
        while (i < length && text[i] == 0)
            ++i;
        if (i >= length) break;
        lines[found++] = text + i;
        while (i < length && text[i] != 0)
            ++i;
    }
    // Text that ends in a line end gets one empty last line if a slot is left: for "a\nb\n" slot 2
    // points at the terminator.
    if (endsWithLineEnd && found < count) lines[found] = text + length;
    return lines;
}

// The quote rules must match those in CSV_FillGrid, or the width would disagree with the fields
// written. A quote opens only at the start of a field and closes only before a comma or the end,
// so a,"b,c",d has 3 fields.
int CSV_CountFields(const char* line) {
    if (!line) return 1;
    int fields = 1;
    bool quoted = false;
    bool fieldStart = true;
    for (const char* p = line; *p; ++p) {
        const char c = *p;
        if (c == '"') {
            if (!quoted && fieldStart)
                quoted = true;
            else if (quoted && (p[1] == ',' || p[1] == 0))
                quoted = false;
            fieldStart = false;
        } else if (c == ',' && !quoted) {
            ++fields;
            fieldStart = true;
        } else {
            fieldStart = false;
        }
    }
    return fields;
}

// Cells outside the grid are dropped, so a row with more fields than the first line loses the
// surplus.
void CSV_SetCell(CDS_Grid* grid, int column, int row, const char* text) {
    if (!grid || !text || !grid->InBounds(column, row)) return;
    RValue value;
    RValue_MakeUndefined(&value);
    RValue_MakeString(&value, text);
    value.flags = 0;
    grid->SetCell(column, row, &value);
    value.Free();
}

bool CSV_FillGrid(char** lines, int count, int gridId) {
    CDS_Grid* grid = DS_FindGrid(gridId);
    if (!grid || !lines) return false;
    for (int row = 0; row < count; ++row) {
        const char* line = lines[row];
        // Blank lines that were counted but not split out leave null slots; their rows are not
        // written.
        if (!line) continue;
        const size_t length = std::strlen(line);
        // One buffer serves the whole line: each character adds at most one, and used restarts
        // after each comma.
        char* field = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
        if (!field) return false;
        size_t used = 0;
        int column = 0;
        bool quoted = false;
        bool fieldStart = true;
        bool pairOpen = false; // pairs of quotes run over the whole line
        for (size_t i = 0; i < length; ++i) {
            const char c = line[i];
            if (c == ',' && !quoted) {
                field[used] = 0;
                CSV_SetCell(grid, column++, row, field);
                used = 0;
                fieldStart = true;
                continue;
            }
            const bool atStart = fieldStart;
            fieldStart = false;
            if (c == '"') {
                if (!quoted && atStart) {
                    quoted = true;
                } else if (quoted && (line[i + 1] == ',' || line[i + 1] == 0)) {
                    quoted = false;
                } else if (!pairOpen) {
                    // The first quote of a pair is dropped and the second is written, so "a""b"
                    // becomes a"b.
                    pairOpen = true;
                } else {
                    pairOpen = false;
                    field[used++] = '"';
                }
                continue;
            }
            field[used++] = c;
        }
        field[used] = 0;
        CSV_SetCell(grid, column, row, field);
        MemoryManager::Free(field);
    }
    return true;
}

int CSV_LoadGridFromText(char* text, const char* fileName) {
    // Measured before the split, after which strlen would stop at the end of the first line.
    const size_t bytes = text ? std::strlen(text) : 0;
    const int lines = CSV_CountLines(text);
    // Freed also when making the grid raises an error.
    ManagedBlock pointers(CSV_SplitLines(text, lines));
    char** line = static_cast<char**>(pointers.get());
    if (!line || !line[0]) return -1;
    const int columns = CSV_CountFields(line[0]);
    if (!GridInProportion(columns, lines, bytes)) {
        g_LogConsole->Output("load_csv: %s would make a grid of %d x %d cells from %zu bytes; not loaded\n",
                             fileName ? fileName : "", columns, lines, bytes);
        return -1;
    }
    const int id = DS_CreateGrid(columns, lines);
    if (id >= 0 && !CSV_FillGrid(line, lines, id)) {
        DS_GridDelete(id);
        return -1;
    }
    return id;
}

int CSV_LoadGrid(const char* fileName) {
    if (!fileName) return -1;
    size_t size = 0;
    char* text = nullptr;
    if (LoadSave_SaveFileExists(fileName))
        text = LoadSave_ReadSaveFile(fileName, &size);
    else if (LoadSave_BundleFileExists(fileName))
        text = LoadSave_ReadBundleFile(fileName, &size);
    ManagedBlock block(text);
    return text ? CSV_LoadGridFromText(text, fileName) : -1;
}

void F_LoadCsv(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set before the argument check, so a call that reports an error still leaves -1.
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = -1.0;
    if (argc < 1 || args[0].Kind() != RValueKind::String) {
        Error_Report("load_csv - parameter should be a filename");
        return;
    }
    result->real = CSV_LoadGrid(args[0].str ? args[0].str->Text() : "");
}
