/*
 * Keeps a fixed table of names and scores ranked best first, and carries it between scripts, the
 * save file and the screen. Each row owns its name as a memory-manager string, so replacing a row
 * frees the old one. Scripts change the rows through the F_ functions, and an added entry raises a
 * flag that decides whether saving writes anything. Loading replaces the rows that the file
 * supplies, so the table should be initialised first and loaded after, or the loaded scores are
 * wiped.
 */
#include "world/highscore/Highscore.h"
#include "core/value/RValue.h"
#include "core/value/ValueConversion.h"

#include "core/base/Console.h"
#include "core/base/DataFileView.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/memory/MemoryManager.h"
#include "data/file/LoadSave.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kFileName[] = "hiscore.dat";
constexpr char kNobody[] = "<nobody>";
// Fills a name up to a multiple of four bytes in the file; the reader skips these bytes without
// checking them.
constexpr uint8_t kPadding = 0xF0;

struct Entry {
    char* name = nullptr; // memory-manager string or null
    int32_t score = 0;
};

Entry g_Table[kHighscoreEntries];
bool g_Changed = false;

// The length is passed in because names inside a file have no terminator; the extra byte allocated
// holds one.
char* CopyName(const char* text, size_t length) {
    char* copy = static_cast<char*>(MM_ALLOC(length + 1, false));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Takes ownership of name, which may be null, and frees the one the row held.
void SetName(Entry& entry, char* name) {
    MemoryManager::Free(entry.name);
    entry.name = name;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int64_t WholeCoordinate(float v) {
    if (!(v == v)) return 0;
    // As a float this limit rounds up to 2147483648, so the test catches the first value that no
    // longer fits.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int64_t>(v);
}

} // namespace

void Highscore_Clear() {
    for (Entry& entry : g_Table) {
        SetName(entry, CopyName(kNobody, sizeof kNobody - 1));
        entry.score = 0;
    }
}

void Highscore_Init() {
    Highscore_Clear();
}

// Rows with an equal score stay ahead of the new one: adding 40 to 50, 40, 10 puts it third. A
// score that beats no row changes neither the table nor the flag.
void Highscore_Add(const char* name, int score) {
    int p = 0;
    while (p < kHighscoreEntries && g_Table[p].score >= score)
        ++p;
    if (p == kHighscoreEntries) return;
    // The last row drops out, so its name is freed before the shift overwrites the pointer.
    MemoryManager::Free(g_Table[kHighscoreEntries - 1].name);
    for (int i = kHighscoreEntries - 1; i > p; --i)
        g_Table[i] = g_Table[i - 1];
    const char* text = name ? name : "";
    // Assigned directly, not through SetName: after the shift the old pointer here belongs to the
    // next row, or was freed above when this is the last row.
    g_Table[p].name = CopyName(text, std::strlen(text));
    g_Table[p].score = score;
    g_Changed = true;
}

const char* Highscore_GetName(int index) {
    if (index < 1 || index > kHighscoreEntries) return "";
    const char* name = g_Table[index - 1].name;
    return name ? name : "";
}

int Highscore_GetValue(int index) {
    if (index < 1 || index > kHighscoreEntries) return 0;
    return g_Table[index - 1].score;
}

bool Highscore_Changed() {
    return g_Changed;
}

bool Highscore_ReadBytes(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 8 || std::memcmp(bytes, "HISC", 4) != 0) return false;
    const uint32_t recorded = Data_ReadLE32(bytes + 4);
    if (size < recorded) return false;
    // The entries are read only as far as the file goes, whatever its
    // recorded length says.
    size_t at = 8;
    for (Entry& entry : g_Table) {
        // The offset never passes size, since each advance is checked first, so this subtraction
        // cannot wrap.
        if (size - at < 4) break;
        const uint32_t n = Data_ReadLE32(bytes + at);
        if (n > kHighscoreMaxNameLength) break;
        // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
        const size_t padded = (size_t(n) + 3) & ~size_t(3);
        // The padded name and the score must both fit before anything is copied, so a row is
        // replaced whole or not at all.
        if (size - at - 4 < padded + 4) break;
        at += 4;
        char* name = n > 0 ? CopyName(reinterpret_cast<const char*>(bytes + at), n) : nullptr;
        at += padded;
        SetName(entry, name);
        entry.score = static_cast<int32_t>(Data_ReadLE32(bytes + at));
        at += 4;
    }
    return true;
}

std::vector<uint8_t> Highscore_FileBytes() {
    std::vector<uint8_t> out{'H', 'I', 'S', 'C'};
    // Holds the place of the total length, which is known once the rows are written.
    PutU32(out, 0);
    for (const Entry& entry : g_Table) {
        const size_t n = entry.name ? std::strlen(entry.name) : 0;
        PutU32(out, static_cast<uint32_t>(n));
        out.insert(out.end(), entry.name, entry.name + n);
        // The outer remainder turns 4 into 0, so a name of 8 bytes gets no padding and one of 5
        // gets 3.
        out.insert(out.end(), (4 - n % 4) % 4, kPadding);
        PutU32(out, static_cast<uint32_t>(entry.score));
    }
    Data_WriteLE32(out.data() + 4, static_cast<uint32_t>(out.size()));
    return out;
}

void Highscore_LoadFile(const char* path) {
    size_t size = 0;
    char* block = LoadSave_ReadSaveFile(path, &size);
    if (block && !Highscore_ReadBytes(reinterpret_cast<const uint8_t*>(block), size))
        g_LogConsole->Output("The highscore file %s is damaged; it was not loaded\n", path);
    MemoryManager::Free(block);
    g_Changed = false;
}

void Highscore_WriteFile(const char* path) {
    const std::vector<uint8_t> bytes = Highscore_FileBytes();
    LoadSave_WriteSaveFile(path, bytes.data(), bytes.size());
    g_Changed = false;
}

void Highscore_Load() {
    char path[1024];
    // The path is only a test that a save location exists; the loader is given the bare file name.
    if (LoadSave_GetSavePath(path, sizeof path, kFileName) < 0 || !*path) {
        g_Changed = false;
        return;
    }
    Highscore_LoadFile(kFileName);
}

void Highscore_Save() {
    if (g_Changed) Highscore_WriteFile(kFileName);
}

std::vector<HighscoreLine> Highscore_Layout(float x1, float y1, float x2, float y2) {
    std::vector<HighscoreLine> lines;
    // Coordinates far outside int range (or NaN) are held inside it rather
    // than converted with undefined results.
    const int64_t top = WholeCoordinate(y1);
    // Whole-number division sets the row distance: from 10 to 215 it is 20, giving rows at 10, 30
    // and so on to 190. The 64-bit type keeps the difference of two extreme coordinates from
    // overflowing.
    const int64_t step = (WholeCoordinate(y2) - top) / 10;
    int64_t y = top;
    for (int i = 1; i <= kHighscoreEntries; ++i, y += step) {
        lines.push_back({x1, static_cast<float>(y), Highscore_GetName(i), false});
        char score[16];
        itoa(Highscore_GetValue(i), score, 10);
        lines.push_back({x2, static_cast<float>(y), score, true});
    }
    return lines;
}

void F_HighscoreAdd(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string name = Arg_GetString(args, argc, 0);
    Highscore_Add(name.c_str(), Arg_GetInt32(args, argc, 1));
}

void F_HighscoreClear(RValue*, CInstance*, CInstance*, int, RValue*) {
    Highscore_Clear();
}

void F_HighscoreName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    result->AssignCString(Highscore_GetName(Arg_GetInt32(args, argc, 0)));
}

void F_HighscoreValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_MakeReal(result, Highscore_GetValue(Arg_GetInt32(args, argc, 0)));
}

void F_DrawHighscore(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The corners are whole pixels.
    const int x1 = Arg_GetInt32(args, argc, 0);
    const int y1 = Arg_GetInt32(args, argc, 1);
    const int x2 = Arg_GetInt32(args, argc, 2);
    const int y2 = Arg_GetInt32(args, argc, 3);
    for (const HighscoreLine& line : Highscore_Layout(float(x1), float(y1), float(x2), float(y2)))
        Highscore_DrawText(line);
}

void Highscore_RegisterBuiltins() {
    static const BuiltinRow kRows[] = {
        {"highscore_clear", F_HighscoreClear, 0},
        {"highscore_add", F_HighscoreAdd, 2},
        {"highscore_value", F_HighscoreValue, 1},
        {"highscore_name", F_HighscoreName, 1},
        {"draw_highscore", F_DrawHighscore, 4},
    };
    Builtin_Register(kRows);
}

void Highscore_RegisterFunctions() {
    Highscore_Load();
}
