/*
 * Serves script calls for byte-wise file access through a fixed table of slots, where the slot
 * index is the id handed to the script. Opening fills a slot with a buffered file; later calls
 * look the slot up by id and work on that buffer at one shared position. Written bytes go to disk
 * only when the file is closed, be it singly, for a rewrite or with all the others.
 */
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "data/file/BufferedFile.h"
#include "data/file/FileResult.h"
#include "data/file/FileSlots.h"
#include "data/file/FileSupport.h"
#include "data/file/LoadSave.h"

#include <cmath>
#include <string>

namespace {

enum BinaryMode { kRead = 0, kWrite = 1, kReadWrite = 2 };

struct BinarySlot {
    std::string name; // the resolved path
    int mode = kRead;
    LoadSaveFile* file = nullptr;
    bool open = false;
};

BinarySlot g_binarySlots[kFileSlotCount];

// Checks the range before indexing, then that the slot is open. On failure it reports the message,
// returns null and leaves idOut untouched.
LoadSaveFile* OpenSlot(int argc, RValue* args, const char* message, int* idOut = nullptr) {
    const int id = Arg_GetInt32(args, argc, 0);
    if (id < 1 || id >= kFileSlotCount || !g_binarySlots[id].open || !g_binarySlots[id].file) {
        Error_ReportText(message);
        return nullptr;
    }
    if (idOut) *idOut = id;
    return g_binarySlots[id].file;
}

// Closes the slot's file; false when its write-back failed.
bool CloseFile(BinarySlot& slot) {
    // The close frees the file even when the write-back fails, so the pointer is dropped either
    // way. The open flag stays set: callers must refill or reset the slot.
    const bool ok = LoadSaveFOpen_Close(slot.file);
    slot.file = nullptr;
    return ok;
}

} // namespace

void File_InitBinarySlots() {
    for (BinarySlot& slot : g_binarySlots)
        slot = BinarySlot{};
}

void File_CloseAll() {
    for (int id = 1; id < kFileSlotCount; ++id) {
        BinarySlot& slot = g_binarySlots[id];
        if (slot.open && slot.file && !CloseFile(slot))
            g_LogConsole->Output("Unable to write file %s\n", slot.name.c_str());
        slot = BinarySlot{};
    }
    // Text files open for writing would lose what was written: close them too.
    File_CloseTextSlots();
}

void F_FileBinOpen(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FileResult_SetReal(result, -1.0);
    int id = 1;
    // Takes the lowest free id from 1 up: with 1 and 2 open and 1 then closed, the next open gives
    // 1 again.
    while (id < kFileSlotCount && g_binarySlots[id].open)
        ++id;
    if (id == kFileSlotCount) {
        Error_ReportText("Cannot open another file (maximum exceeded).");
        return;
    }
    const std::string name = Arg_GetString(args, argc, 0);
    int mode = Arg_GetInt32(args, argc, 1);
    if (mode != kRead && mode != kWrite) mode = kReadWrite;
    BinarySlot& slot = g_binarySlots[id];
    if (slot.file) CloseFile(slot);
    std::string resolved = LoadSave_ExistingPath(name.c_str());
    if (resolved.empty()) resolved = LoadSave_SavePath(name.c_str());
    LoadSaveFile* file = nullptr;
    if (!resolved.empty()) {
        if (mode == kRead) {
            file = LoadSaveFOpen_Open(resolved.c_str(), "rb");
        } else if (mode == kWrite) {
            if (LoadSave_CreateFolderOf(resolved)) file = LoadSaveFOpen_Open(resolved.c_str(), "wb");
        } else {
            // Here existing content is loaded and a missing file starts as an empty buffer, so the
            // open does not need the file to exist.
            file = LoadSaveFOpen_Open(resolved.c_str(), "rw");
        }
    }
    if (!file) {
        g_DebugConsole->Output("Error opening binary file %s\n", name.c_str());
        return;
    }
    slot.name = resolved;
    slot.mode = mode;
    slot.file = file;
    slot.open = true;
    FileResult_SetReal(result, id);
}

void F_FileBinRewrite(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int id = 0;
    if (!OpenSlot(argc, args, "Trying to rewrite unopened file.", &id)) return;
    BinarySlot& slot = g_binarySlots[id];
    const std::string name = slot.name;
    const bool written = CloseFile(slot);
    // The close above wrote back what a writable buffer held; this open starts empty without
    // loading anything. The empty content reaches the disk at the next close, and the slot is now
    // write-only, so byte reads fail from here on.
    slot.file = LoadSaveFOpen_Open(name.c_str(), "wb+");
    slot.mode = kWrite;
    if (!slot.file) slot = BinarySlot{};
    if (!written) LoadSave_ReportFailedWrite("file_bin_rewrite", "file", name);
}

void F_FileBinClose(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int id = 0;
    if (!OpenSlot(argc, args, "Trying to close unopened file.", &id)) return;
    BinarySlot& slot = g_binarySlots[id];
    const bool written = CloseFile(slot);
    const std::string name = slot.name;
    slot = BinarySlot{};
    if (!written) LoadSave_ReportFailedWrite("file_bin_close", "file", name);
}

void F_FileBinPosition(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = OpenSlot(argc, args, "File is not opened.");
    FileResult_SetReal(result, file ? static_cast<double>(LoadSaveFOpen_Tell(file)) : 0.0);
}

void F_FileBinSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = OpenSlot(argc, args, "File is not opened.");
    // Counts the content, not the position: after a seek to 100 in a 10-byte file this still gives
    // 10 until a byte is written there.
    FileResult_SetReal(result, file ? static_cast<double>(file->buffer->UsedSize()) : 0.0);
}

void F_FileBinSeek(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = OpenSlot(argc, args, "File is not opened.");
    if (!file) return;
    // The limit used below stays under 2^63, about 9.22e18, so the cast cannot overflow; a
    // fraction is cut off, 2.9 giving 2.
    const double position = Arg_GetReal(args, argc, 1);
    // NaN and negatives go to the start; huge values stay huge (no upper bound).
    const int64_t target = !(position > 0)      ? 0
                           : position >= 9.0e18 ? INT64_MAX
                                                : static_cast<int64_t>(position);
    LoadSaveFOpen_Seek(file, target, 0);
}

void F_FileBinReadByte(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    int id = 0;
    LoadSaveFile* file = OpenSlot(argc, args, "File is not opened.", &id);
    FileResult_SetReal(result, 0.0);
    if (!file) return;
    uint8_t byte = 0;
    // The mode test comes first, so a write-only slot fails without moving the position; at or
    // past the end the read gives 0 bytes and fails too.
    if (g_binarySlots[id].mode == kWrite || LoadSaveFOpen_Read(&byte, 1, 1, file) != 1) {
        Error_ReportText("Error reading byte.");
        return;
    }
    FileResult_SetReal(result, byte);
}

void F_FileBinWriteByte(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int id = 0;
    LoadSaveFile* file = OpenSlot(argc, args, "File is not opened.", &id);
    if (!file || g_binarySlots[id].mode == kRead) return;
    // Keeps the low eight bits: 256 is written as 0 and -1 as 255.
    const uint8_t byte = static_cast<uint8_t>(Arg_GetInt32(args, argc, 1) & 0xff);
    LoadSaveFOpen_Write(&byte, 1, 1, file);
}
