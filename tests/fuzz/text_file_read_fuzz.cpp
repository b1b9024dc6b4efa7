// Hostile text-file contents through the buffered-file readers the text
// built-ins use: lines, numbers and line ends until the end of the file. The
// first byte picks the order of the reads; every walk must reach the end.
#include "data/file/BufferedFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t plan = data[0];
    auto* file = new LoadSaveFile;
    file->buffer = ContentBuffer::Create(data + 1, size - 1);
    if (!file->buffer) std::abort();
    file->text = true;
    // Every step moves on by at least one byte or reaches the end.
    for (size_t step = 0; !LoadSaveFOpen_IsEOF(file); ++step) {
        if (step > size + 1) std::abort();
        const int64_t before = LoadSaveFOpen_Tell(file);
        switch ((plan >> (2 * (step % 4))) & 3) {
        case 0: {
            double value = 0;
            if (LoadSaveFOpen_ReadReal(file, &value) == 0) LoadSaveFOpen_ReadChar(file);
            break;
        }
        case 1:
            LoadSaveFOpen_IsEOL(file);
            LoadSaveFOpen_ReadChar(file);
            break;
        case 2:
            while (!LoadSaveFOpen_IsEOF(file) && LoadSaveFOpen_ReadChar(file) != '\n') {
            }
            break;
        default: {
            uint8_t bytes[7];
            if (LoadSaveFOpen_Read(bytes, 1, sizeof bytes, file) == 0) LoadSaveFOpen_ReadChar(file);
            break;
        }
        }
        if (LoadSaveFOpen_Tell(file) <= before) std::abort();
    }
    LoadSaveFOpen_WriteText(file, "\n");
    if (!LoadSaveFOpen_Close(file)) std::abort();
    return 0;
}
