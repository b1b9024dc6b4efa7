/*
 * Asks the player for a file to open or save and returns the chosen path to the game. The four
 * built-ins differ only in two flags and meet in FileDialogs_Builtin, which reads the arguments
 * and enters the chosen path in the read or write allow list. FileDialogs_Run does the work below
 * them: it fills the host's request, restores the current folder and keeps the path in a file-wide
 * string.
 */
#include "shell/dialog/FileDialogs.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/services/ShellServices.h"
#include "core/value/RValue.h"
#include "data/file/AllowList.h"

#include <filesystem>
#include <system_error>

namespace {

// The file-name buffer: 259 bytes and a terminator.
constexpr size_t kFileDialogNameBytes = 259;
// Backs the pointer FileDialogs_Run returns, which therefore holds only until the next confirmed
// dialog; callers copy the path at once.
std::string g_fileDialogPath;

std::string FileDialogs_InitialName(const char* name) {
    std::string buffer = name ? name : "";
    if (buffer.size() <= kFileDialogNameBytes) return buffer;
    // Starts at byte 259 and moves back over UTF-8 continuation bytes. 300 ASCII bytes are cut to
    // 259; a three-byte character starting at index 258 is dropped whole, leaving 258.
    size_t end = kFileDialogNameBytes;
    while (end > 0 && (static_cast<unsigned char>(buffer[end]) & 0xC0) == 0x80) --end;
    buffer.resize(end);
    return buffer;
}

// Null texts become empty ones in the request. A null return covers a cancelled dialog, one that
// could not be shown and an empty path alike.
const char* FileDialogs_Run(bool save, const char* filter, const char* initialName, const char* initialDirectory,
                            const char* title) {
    platform::FileDialogRequest request;
    request.save = save;
    request.filter = filter ? filter : "";
    request.initialName = FileDialogs_InitialName(initialName);
    request.initialDirectory = initialDirectory ? initialDirectory : "";
    request.title = title ? title : "";
    if (save) request.defaultExtension = Dialog_DefaultExtension(filter);
    // A dialog may change the process's current folder, which paths the
    // game names relative to it go by: it is put back whatever the dialog
    // did, and whatever the player answered.
    std::error_code failed;
    // The error_code forms do not throw. If the folder cannot be read here, failed is set and the
    // step that puts it back is skipped, as there is nothing to return to.
    const std::filesystem::path before = std::filesystem::current_path(failed);
    std::string path;
    const platform::DialogOutcome outcome = platform::DialogHost_Get().FileName(request, path);
    if (!failed) std::filesystem::current_path(before, failed); // a folder gone meanwhile stays gone
    if (outcome != platform::DialogOutcome::Confirmed || path.empty()) return nullptr;
    g_fileDialogPath = path;
    return g_fileDialogPath.c_str();
}

void FileDialogs_Builtin(RValue* result, int argc, RValue* args, bool save, bool extended) {
    const std::string filter = Arg_GetString(args, argc, 0);
    const std::string name = Arg_GetString(args, argc, 1);
    std::string directory;
    std::string title;
    // The plain forms are registered with two arguments, so the directory and title are read for
    // the extended ones only.
    if (extended) {
        directory = Arg_GetString(args, argc, 2);
        title = Arg_GetString(args, argc, 3);
    }
    const char* chosen = save ? Dialog_GetSaveFileName(filter.c_str(), name.c_str(),
                                                       extended ? directory.c_str() : nullptr,
                                                       extended ? title.c_str() : nullptr)
                              : Dialog_GetOpenFileName(filter.c_str(), name.c_str(),
                                                       extended ? directory.c_str() : nullptr,
                                                       extended ? title.c_str() : nullptr);
    const std::string path = chosen ? chosen : "";
    // An opened file goes on the read list and a saved one on the write list; a cancelled dialog
    // leaves both alone and gives the game an empty string.
    if (!path.empty()) LoadSave_AddAllowed(save ? g_WriteAllowList : g_ReadAllowList, path.c_str(), false);
    result->AssignCString(path.c_str());
    IO_Clear();
}

void F_GetOpenFilename(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FileDialogs_Builtin(result, argc, args, false, false);
}
void F_GetOpenFilenameExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FileDialogs_Builtin(result, argc, args, false, true);
}
void F_GetSaveFilename(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FileDialogs_Builtin(result, argc, args, true, false);
}
void F_GetSaveFilenameExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FileDialogs_Builtin(result, argc, args, true, true);
}

} // namespace

// Takes the extension from the first pattern that has a dot, after the first '|'. "Text
// v1.0|*.txt;*.md|All|*.*" gives "txt": the dot in the description comes before the bar and is
// passed over, and the ';' ends the extension. A null filter, or one without a bar or a later dot,
// gives an empty string.
std::string Dialog_DefaultExtension(const char* filter) {
    if (!filter) return {};
    const char* bar = nullptr;
    for (const char* p = filter; *p; ++p) {
        if (!bar) {
            if (*p == '|') bar = p;
            continue;
        }
        if (*p != '.') continue;
        const char* end = p + 1;
        while (*end && *end != '|' && *end != ';') ++end;
        return std::string(p + 1, end);
    }
    return {};
}

const char* Dialog_GetOpenFileName(const char* filter, const char* initialName, const char* initialDirectory,
                                   const char* title) {
    return FileDialogs_Run(false, filter, initialName, initialDirectory, title);
}

const char* Dialog_GetSaveFileName(const char* filter, const char* initialName, const char* initialDirectory,
                                   const char* title) {
    return FileDialogs_Run(true, filter, initialName, initialDirectory, title);
}

void FileDialogs_RegisterFunctions() {
    static const BuiltinRow kRows[] = {
        {"get_open_filename", F_GetOpenFilename, 2},
        {"get_open_filename_ext", F_GetOpenFilenameExt, 4},
        {"get_save_filename", F_GetSaveFilename, 2},
        {"get_save_filename_ext", F_GetSaveFilenameExt, 4},
    };
    Builtin_Register(kRows);
}
