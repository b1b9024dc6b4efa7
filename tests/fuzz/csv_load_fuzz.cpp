// Hostile CSV texts through the line cutter and the grid filler. Whatever the
// input, the grid has one row per counted line and one column per field of
// the first line, every cell is a string or still as created, and nothing is
// read past the text's end (the copy is exactly as long as the input). A
// grid out of proportion to the text is refused without an error, and only
// such a grid.
#include "fuzz/DsFuzzSupport.h"

#include "core/error/RuntimeError.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "data/misc/CsvLoad.h"
#include "data/misc/TextSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    // Long enough to ask for grids past the cells any text may have (2^20),
    // short enough that a grid in proportion stays quick.
    if (size > 8192) return 0;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const int lines = CSV_CountLines(text.data());
    std::vector<char> first = text;
    char** pointers = CSV_SplitLines(first.data(), lines);
    const int columns = pointers && pointers[0] ? CSV_CountFields(pointers[0]) : 0;
    MemoryManager::Free(pointers);

    const int64_t cells = static_cast<int64_t>(columns) * lines;
    const bool inProportion =
        cells <= (int64_t(1) << 20) || cells <= 16 * static_cast<int64_t>(std::strlen(text.data()));
    try {
        const int id = CSV_LoadGridFromText(text.data());
        if (id >= 0) {
            CDS_Grid* grid = DS_FindGrid(id);
            if (!grid || grid->height != lines || grid->width != columns || !inProportion) std::abort();
            for (int y = 0; y < grid->height; ++y)
                for (int x = 0; x < grid->width; ++x) {
                    RValue* cell = grid->Cell(x, y);
                    if (cell->Kind() != RValueKind::String && cell->Kind() != RValueKind::Real) std::abort();
                }
        } else if (columns > 0 && lines > 0 && inProportion) {
            std::abort(); // a text with a first line makes a grid unless it is far too large
        }
    } catch (const KXQVLException&) {
        std::abort(); // a refused grid is an answer of -1, never an error
    }
    DS_FreeAll();
    dsfuzz::Collect();

    std::vector<char> shown(data, data + size);
    shown.push_back(0);
    const size_t before = std::strlen(shown.data());
    const int count = Support_ConvertHashNewlines(shown.data());
    if (count < 0 || static_cast<size_t>(count) > before || std::strlen(shown.data()) > before) std::abort();
    return 0;
}
