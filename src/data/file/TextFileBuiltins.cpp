/*
 * Lets scripts open, read, write and close text files by number, through one fixed table of slots.
 * An open finds a free slot, resolves the path, opens the file and only then fills the slot, so a
 * failure on the way leaves the table as it was. Reads and writes look the slot up again on each
 * call and refuse one that is closed or open the other way. Closing hands the file back and
 * empties the slot, and a write lost at that point is reported under the name kept in it.
 */
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"
#include "data/file/BufferedFile.h"
#include "data/file/FileResult.h"
#include "data/file/FileSlots.h"
#include "data/file/FileSupport.h"
#include "data/file/LoadSave.h"

#include <cstdio>
#include <string>

namespace {

// Appending counts as kWriting too, so the read functions refuse such a slot although its file is
// opened with "a+".
enum TextSlotState { kClosed = 0, kReading = 1, kWriting = 2 };

struct TextSlot {
    // The resolved path, or "FileFromString" for text held in memory; it is kept for the message
    // when a close fails.
    std::string name;
    LoadSaveFile* file = nullptr;
    int state = kClosed;
};

// The index is the number scripts hold. Entry 0 is never handed out: the search starts at 1 and
// the lookups refuse anything lower.
TextSlot g_textSlots[kFileSlotCount];

// The lowest free slot from 1; raises (and gives -1) when all are taken.
int FreeSlot(RValue* result) {
    // Set before the search, so a caller that returns early already answers -1. Finding a slot
    // does not reserve it; it stays kClosed until Occupy.
    FileResult_SetReal(result, -1.0);
    for (int id = 1; id < kFileSlotCount; ++id)
        if (g_textSlots[id].state == kClosed) return id;
    Error_Report("Cannot open another file (maximum exceeded).");
    return -1;
}

void FailedOpen(RValue* result, const char* name) {
    g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
    FileResult_SetReal(result, -1.0);
}

// Must come last in an open, since it replaces the -1 from FreeSlot with the slot number and marks
// the slot as taken.
void Occupy(RValue* result, int id, const char* name, LoadSaveFile* file, int state) {
    g_textSlots[id].name = name;
    g_textSlots[id].file = file;
    g_textSlots[id].state = state;
    FileResult_SetReal(result, id);
}

int ReadId(int argc, RValue* args) {
    return Arg_GetInt32(args, argc, 0);
}

LoadSaveFile* SlotFor(int argc, RValue* args, int state, const char* message) {
    const int id = ReadId(argc, args);
    // The range is tested first because the later tests index the table with a number the script
    // chose.
    if (id < 1 || id >= kFileSlotCount || g_textSlots[id].state != state || !g_textSlots[id].file) {
        Error_ReportText(message);
        return nullptr;
    }
    return g_textSlots[id].file;
}

LoadSaveFile* ReadingSlot(int argc, RValue* args) {
    return SlotFor(argc, args, kReading, "File is not opened for reading.");
}

LoadSaveFile* WritingSlot(int argc, RValue* args) {
    return SlotFor(argc, args, kWriting, "File not opened for writing.");
}

// Frees the slot first, so a report of a lost write leaves no half-open slot.
bool CloseSlot(int id, std::string* name) {
    TextSlot& slot = g_textSlots[id];
    // A slot that is already closed counts as a success, so closing the same number twice reports
    // nothing.
    bool ok = true;
    if (slot.state != kClosed && slot.file) ok = LoadSaveFOpen_Close(slot.file);
    // Copied out before the slot is cleared, as the caller needs it for its message.
    if (name) *name = slot.name;
    slot.file = nullptr;
    slot.name.clear();
    slot.state = kClosed;
    return ok;
}

} // namespace

void File_InitTextSlots() {
    // Overwrites the slots without closing their files, so nothing may be open at this point;
    // File_CloseTextSlots is the one that closes.
    for (TextSlot& slot : g_textSlots)
        slot = TextSlot{};
}

LoadSaveFile* File_TextSlotFile(int id) {
    return id >= 1 && id < kFileSlotCount && g_textSlots[id].state != kClosed ? g_textSlots[id].file
                                                                              : nullptr;
}

void File_CloseTextSlots() {
    for (int id = 1; id < kFileSlotCount; ++id) {
        std::string name;
        // A failed write goes to the log here rather than through LoadSave_ReportFailedWrite, as
        // no script call is being answered.
        if (g_textSlots[id].state != kClosed && !CloseSlot(id, &name))
            g_LogConsole->Output("Unable to write file %s\n", name.c_str());
    }
}

void F_FileTextOpenFromString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = FreeSlot(result);
    if (id < 0) return;
    if (argc < 1 || args[0].Kind() != RValueKind::String) {
        g_DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const RefCountedString* text = args[0].str;
    // Missing text counts as length 0, and the buffer is then made from a null pointer with no
    // bytes.
    const size_t length = text && text->RawText() ? static_cast<size_t>(text->Length()) : 0;
    ContentBuffer* buffer = ContentBuffer::Create(length ? text->RawText() : nullptr, length);
    // Tested before the LoadSaveFile is allocated, so a failure here leaves nothing to free.
    if (!buffer) return FailedOpen(result, "FileFromString");
    auto* file = new LoadSaveFile;
    file->buffer = buffer;
    file->text = true;
    Occupy(result, id, "FileFromString", file, kReading);
}

void F_FileTextOpenRead(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = FreeSlot(result);
    if (id < 0) return;
    const std::string name = Arg_GetString(args, argc, 0);
    const std::string resolved = LoadSave_ExistingPath(name.c_str());
    LoadSaveFile* file = resolved.empty() ? nullptr : LoadSaveFOpen_Open(resolved.c_str(), "rt");
    if (!file) return FailedOpen(result, name.c_str());
    // The slot keeps the resolved path, while a failed open is reported with the name the script
    // gave.
    Occupy(result, id, resolved.c_str(), file, kReading);
}

void F_FileTextOpenWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = FreeSlot(result);
    if (id < 0) return;
    const std::string name = Arg_GetString(args, argc, 0);
    const std::string resolved = LoadSave_SavePath(name.c_str());
    // A file whose folder cannot be made could never be written: refused
    // now rather than losing what the game writes at the close.
    if (resolved.empty() || !LoadSave_CreateFolderOf(resolved)) return FailedOpen(result, name.c_str());
    LoadSaveFile* file = LoadSaveFOpen_Open(resolved.c_str(), "w");
    if (!file) return FailedOpen(result, name.c_str());
    Occupy(result, id, resolved.c_str(), file, kWriting);
}

void F_FileTextOpenAppend(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = FreeSlot(result);
    if (id < 0) return;
    const std::string name = Arg_GetString(args, argc, 0);
    const std::string resolved = LoadSave_SavePath(name.c_str());
    if (resolved.empty()) return FailedOpen(result, name.c_str());
    // Copying only when the save area has no such file keeps earlier appends from being
    // overwritten by the shipped text.
    if (!LoadSave_SaveFileExists(name.c_str()) && LoadSave_BundleFileExists(name.c_str())) {
        // The shipped file is copied into the save area first, then appended to.
        size_t size = 0;
        char* shipped = LoadSave_ReadBundleFile(name.c_str(), &size);
        if (shipped) {
            LoadSave_WriteSaveFile(resolved.c_str(), shipped, size);
            MemoryManager::Free(shipped);
        }
    }
    if (!LoadSave_CreateFolderOf(resolved)) return FailedOpen(result, name.c_str());
    LoadSaveFile* file = LoadSaveFOpen_Open(resolved.c_str(), "a+");
    if (!file) return FailedOpen(result, name.c_str());
    Occupy(result, id, resolved.c_str(), file, kWriting);
}

void F_FileTextClose(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = ReadId(argc, args);
    if (id < 1 || id >= kFileSlotCount) {
        Error_ReportText("Trying to close text file that has not been opened.");
        return;
    }
    std::string name;
    if (!CloseSlot(id, &name)) LoadSave_ReportFailedWrite("file_text_close", "file", name);
}

void F_FileTextReadString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = ReadingSlot(argc, args);
    if (!file) return;
    std::string text;
    for (;;) {
        // The end is asked for before the read and acted on after it, so the character read at the
        // end is thrown away.
        const bool atEnd = LoadSaveFOpen_IsEOF(file);
        const int c = LoadSaveFOpen_ReadChar(file);
        if (atEnd) break;
        if (c == '\r' || c == '\n') {
            // Steps back one byte from the current position so the line break stays unread. With
            // "ab\nc" the first call gives "ab" and further calls give "" until F_FileTextReadln
            // takes the break.
            LoadSaveFOpen_Seek(file, -1, 1);
            break;
        }
        if (c != 255) text += static_cast<char>(c);
    }
    result->AssignCString(text.c_str());
}

void F_FileTextReadReal(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = ReadingSlot(argc, args);
    double value = 0.0;
    // Without a readable slot the value stays 0.
    if (file) LoadSaveFOpen_ReadReal(file, &value);
    FileResult_SetReal(result, value);
}

void F_FileTextReadln(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = ReadingSlot(argc, args);
    if (!file) return;
    std::string text;
    while (!LoadSaveFOpen_IsEOF(file)) {
        const char c = static_cast<char>(LoadSaveFOpen_ReadChar(file));
        // The line break is part of the result, as is a '\r' before it: "ab\r\n" comes back as
        // four characters. At the end of the file the result is empty.
        text += c;
        if (c == '\n') break;
    }
    result->AssignCString(text.c_str());
}

void F_FileTextEof(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = ReadingSlot(argc, args);
    // A bad slot answers 0, the same as a file that is not at its end.
    FileResult_SetReal(result, file && LoadSaveFOpen_IsEOF(file) ? 1.0 : 0.0);
}

void F_FileTextEoln(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = ReadingSlot(argc, args);
    FileResult_SetReal(result, file && LoadSaveFOpen_IsEOL(file) ? 1.0 : 0.0);
}

void F_FileTextWriteString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = WritingSlot(argc, args);
    // The slot is looked up first, so a bad number is reported even when there is nothing to
    // write.
    if (!file || argc < 2 || args[1].Kind() == RValueKind::Undefined) return;
    LoadSaveFOpen_WriteText(file, Arg_GetString(args, argc, 1));
}

void F_FileTextWriteReal(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = WritingSlot(argc, args);
    if (!file) return;
    char text[64];
    // "%g" keeps six significant digits, so 1234567 is written as "1.23457e+06 ". The trailing
    // space keeps one number apart from the next.
    std::snprintf(text, sizeof text, "%g ", Arg_GetReal(args, argc, 1));
    LoadSaveFOpen_WriteText(file, text);
}

void F_FileTextWriteln(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    LoadSaveFile* file = WritingSlot(argc, args);
    if (file) LoadSaveFOpen_WriteText(file, "\n");
}
