/*
 * Implements the script functions that work on whole files, folders, searches, path text,
 * parameters and zip archives. A handler typically copies its arguments into strings, resolves
 * names to a save path or a bundle path through the LoadSave functions, and passes the resolved
 * path to the platform. Reads and searches look at the save side first and the bundle second,
 * while changes go to save paths only. A name that may not be used resolves to an empty path,
 * which the handlers have to stop on. File searches share one global list that lives from one call
 * to the next.
 */
#include "data/file/FileSystemBuiltins.h"

#include "core/base/Console.h"
#include "core/base/Support.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"
#include "data/file/AllowList.h"
#include "data/file/FileResult.h"
#include "data/file/FileSupport.h"
#include "data/file/LoadSave.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>

// The one search scripts can have at a time: file_find_first refills it, and file_find_next walks
// it.
FindList g_FindList;

namespace {

// Null until an extractor is installed; Unzip then logs the archive as unopened.
UnzipHook g_unzip = nullptr;

// Returns a copy, so a handler can hold several arguments without depending on how long the
// reader's text lives.
std::string StringArg(int argc, RValue* args, int index) {
    return Arg_GetString(args, argc, index);
}

void SetText(RValue* result, const std::string& text) {
    result->AssignCString(text.c_str());
}

// Takes a memory-manager text into the result and frees it.
void SetOwnedText(RValue* result, char* text) {
    // The text is assigned before it is freed, and a null text becomes the empty string.
    result->AssignCString(text ? text : "");
    MemoryManager::Free(text);
}

bool IsFileSystemSeparator(char c) {
    return c == '/' || c == '\\';
}

size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

// The path argument of filename_path and filename_dir; false (raised) for
// a string value without text.
bool PathArgument(int argc, RValue* args, const char* builtin, std::string* path) {
    // Only a string value lacking its text is refused here; other kinds go through the normal
    // argument conversion. On false the callers return without setting a result.
    if (argc > 0 && args[0].Kind() == RValueKind::String && (!args[0].str || !args[0].str->RawText())) {
        Error_Report("null string passed to %s", builtin);
        return false;
    }
    *path = StringArg(argc, args, 0);
    return true;
}

// The directory part of path with its separator, or of the file's resolved
// path when path has none; "" when there is no such part.
std::string DirectoryPart(const std::string& path) {
    // "a/b.txt" gives "a/". A bare "b.txt" is looked up, and if it resolves to "/save/b.txt" the
    // answer is "/save/".
    const size_t last = LastSeparator(path);
    if (last != std::string::npos) return path.substr(0, last + 1);
    const std::string resolved = LoadSave_ExistingPath(path.c_str());
    const size_t slash = LastSeparator(resolved);
    if (slash == std::string::npos) return {};
    std::string part = resolved.substr(0, slash);
    if (part.empty()) return {};
    return part + '/';
}

} // namespace

// Keeps the first occurrence and its place. With b and d in the save folder and a and b in the
// bundle, the list becomes b, d, a: sorted within each folder, not overall.
void FindList_AddUnique(FindList& list, const std::string& name) {
    if (Support_IsDotOrDotDot(name.c_str())) return;
    if (std::find(list.names.begin(), list.names.end(), name) != list.names.end()) return;
    list.names.push_back(name);
}

void FindList_Clear(FindList& list) {
    list.names.clear();
    list.index = 0;
    list.active = false;
}

// Appends to the list and does not clear it, so file_find_first can call it once for each area. An
// empty mask, which a refused name resolves to, or a folder that cannot be listed adds nothing.
void File_FindFiles(FindList& list, const std::string& resolvedMask, uint32_t attributes) {
    if (resolvedMask.empty()) return;
    const size_t slash = resolvedMask.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : resolvedMask.substr(0, slash);
    const std::string mask = resolvedMask.substr(slash + 1);
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::ListDirectory(folder.c_str(), entries)) return;
    // The listing order of the file system is arbitrary; names come sorted.
    std::sort(
        entries.begin(), entries.end(),
        [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) { return a.name < b.name; });
    for (const platform::DirectoryEntry& entry : entries) {
        if (!platform::MaskMatches(mask.c_str(), entry.name.c_str())) continue;
        uint32_t bits = 0;
        // The root folder already ends in '/', so its entries are joined without a second one. An
        // entry whose attributes cannot be read, such as one deleted since the listing, is
        // skipped.
        if (!platform::FileAttributes((folder == "/" ? "/" + entry.name : folder + "/" + entry.name).c_str(),
                                      &bits))
            continue;
        // 0x37 is 1 + 2 + 4 + 16 + 32, the fa_ constants without fa_volumeid.
        bits &= 0x37;
        // Folders need fa_directory in the filter. Files pass when the filter names no other bit,
        // or when they share one with it. So 0 gives all matching files, fa_directory gives those
        // and the folders, fa_hidden gives hidden files only, and 18 (hidden plus directory) gives
        // hidden files and all folders.
        const bool keep = (bits & fa_directory)
                              ? (attributes & fa_directory) != 0
                              : (attributes & ~fa_directory) == 0 || (bits & attributes) != 0;
        if (keep) FindList_AddUnique(list, entry.name);
    }
}

void File_SetUnzipHook(UnzipHook hook) {
    g_unzip = hook;
}

// Returns what the installed extractor returns. The shown name is used for messages only; when it
// is null the log falls back to the archive path.
int Unzip(const char* archive, const char* target, const char* shown) {
    if (g_unzip) return g_unzip(archive, target, shown);
    File_ReportUnopenedArchive(shown ? shown : archive);
    return 0;
}

void File_ReportUnopenedArchive(const char* shown) {
    g_LogConsole->Output("Unable to open %s for decompression\n", shown ? shown : "");
}

void F_FileExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string name = StringArg(argc, args, 0);
    FileResult_SetReal(
        result, LoadSave_SaveFileExists(name.c_str()) || LoadSave_BundleFileExists(name.c_str()) ? 1.0 : 0.0);
}

void F_FileDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string name = StringArg(argc, args, 0);
    // Deletion needs the save-side check to succeed first, so a file found only in the bundle
    // answers 0 and stays.
    FileResult_SetReal(
        result, LoadSave_SaveFileExists(name.c_str()) && LoadSave_DeleteSaveFile(name.c_str()) ? 1.0 : 0.0);
}

void F_FileRename(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string from = StringArg(argc, args, 0);
    const std::string to = StringArg(argc, args, 1);
    if (!LoadSave_SaveFileExists(from.c_str())) return;
    const std::string source = LoadSave_SavePath(from.c_str());
    const std::string target = LoadSave_SavePath(to.c_str());
    // An existing file under the new name is never replaced.
    FileResult_SetReal(result, LoadSave_RenameResolved(source, target) ? 1.0 : 0.0);
}

void F_FileCopy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Failure is set in advance, so each early return below reports -1 and only the last line
    // turns it into 0.
    FileResult_SetReal(result, -1.0);
    const std::string from = StringArg(argc, args, 0);
    const std::string to = StringArg(argc, args, 1);
    const std::string source = LoadSave_ExistingPath(from.c_str());
    const std::string target = LoadSave_SavePath(to.c_str());
    // The folder is made before the source is read, so a copy that then fails can leave a new
    // empty folder behind.
    if (!target.empty()) LoadSave_CreateFolderOf(target);
    size_t size = 0;
    char* bytes = LoadSave_ReadResolvedFile(source, &size);
    // The bundle is tried only when the resolved file gave no bytes, and it takes the name as the
    // script wrote it.
    if (!bytes) bytes = LoadSave_ReadBundleFile(from.c_str(), &size);
    if (!bytes) {
        g_LogConsole->Output("Unable to open source file %s\n", from.c_str());
        return;
    }
    // Written beside the target and renamed over it, like every save.
    const bool ok = !target.empty() && LoadSave_WriteResolvedFile(target, bytes, size);
    // Freed before ok is tested, so the failure return does not leak the bytes.
    MemoryManager::Free(bytes);
    if (!ok) {
        g_LogConsole->Output("Unable to open destination file %s\n", to.c_str());
        return;
    }
    FileResult_SetReal(result, 0.0);
}

void F_DirectoryExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string name = StringArg(argc, args, 0);
    const bool found = platform::IsDirectory(LoadSave_SavePath(name.c_str()).c_str()) ||
                       platform::IsDirectory(LoadSave_BundlePath(name.c_str()).c_str());
    FileResult_SetReal(result, found ? 1.0 : 0.0);
}

void F_DirectoryCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string resolved = LoadSave_SavePath(StringArg(argc, args, 0).c_str());
    // The empty check keeps a refused name from reaching the folder creation.
    FileResult_SetReal(result, !resolved.empty() && LoadSave_CreateFolder(resolved) ? 1.0 : 0.0);
}

void F_DirectoryDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string name = StringArg(argc, args, 0);
    const std::string resolved = LoadSave_SavePath(name.c_str());
    // A refused name ends here; an empty path must not go on to the recursive steps below.
    if (resolved.empty()) return;
    // The save area, the game's temporary folder and granted folders stay,
    // or one call would wipe every save (or every file under a grant).
    if (LoadSave_HoldsAreaRoot(resolved)) {
        g_LogConsole->Output(
            "Error! not removing '%s': it holds the save area or a folder the game was granted.\n",
            name.c_str());
        return;
    }
    LoadSave_DeleteFolder(resolved);
}

// Starts a new search and drops any earlier one, even when nothing matches. The result is set to
// empty text first, which is also the answer for no match.
void F_FileFindFirst(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetText(result, "");
    FindList_Clear(g_FindList);
    const std::string mask = StringArg(argc, args, 0);
    const uint32_t attributes = Arg_GetUInt32(args, argc, 1);
    // The mask is resolved once per area; a name present in both is listed once because
    // File_FindFiles adds through FindList_AddUnique.
    const std::string saveMask = LoadSave_SavePath(mask.c_str());
    const std::string bundleMask = LoadSave_BundlePath(mask.c_str());
    File_FindFiles(g_FindList, saveMask, attributes);
    File_FindFiles(g_FindList, bundleMask, attributes);
    if (g_FindList.names.empty()) return;
    g_FindList.active = true;
    // The index stays 0 here, so the first file_find_next, which steps before it reads, returns
    // names[1].
    SetText(result, g_FindList.names[0]);
}

void F_FileFindNext(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetText(result, "");
    if (!g_FindList.active) return;
    // With two names, the first call here returns names[1] and the second runs off the end, turns
    // the search off and returns empty text. Later calls stop at the active test, so the index
    // does not keep growing.
    if (++g_FindList.index < g_FindList.names.size())
        SetText(result, g_FindList.names[g_FindList.index]);
    else
        g_FindList.active = false;
}

void F_FileFindClose(RValue*, CInstance*, CInstance*, int, RValue*) {
    // A search that already ran out is inactive, so its names stay in memory until the next
    // file_find_first clears them.
    if (g_FindList.active) FindList_Clear(g_FindList);
    g_FindList.active = false;
}

void F_FileAttributes(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string name = StringArg(argc, args, 0);
    uint32_t bits = 0;
    // The bundle is asked only when the save path gives no attributes. If neither does, the answer
    // is 0, which a file with none of the bits set also gives, so 0 does not prove that the file
    // is missing.
    if (!platform::FileAttributes(LoadSave_SavePath(name.c_str()).c_str(), &bits) &&
        !platform::FileAttributes(LoadSave_BundlePath(name.c_str()).c_str(), &bits))
        bits = 0;
    FileResult_SetReal(result, bits & 0x37);
}

void F_FilenameName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetOwnedText(result, Support_FilenameName(StringArg(argc, args, 0).c_str()));
}

void F_FilenamePath(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string path;
    if (!PathArgument(argc, args, "filename_path", &path)) return;
    SetText(result, DirectoryPart(path));
}

void F_FilenameDir(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    std::string path;
    if (!PathArgument(argc, args, "filename_dir", &path)) return;
    std::string part = DirectoryPart(path);
    // Turns "a/" into "a". A part that is only a separator is the root and keeps it, since
    // removing it would leave no folder at all.
    if (part.size() > 1 && IsFileSystemSeparator(part.back())) part.pop_back();
    SetText(result, part);
}

void F_FilenameDrive(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetOwnedText(result, Support_FilenameDrive(StringArg(argc, args, 0).c_str()));
}

void F_FilenameExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetOwnedText(result, Support_FilenameExt(StringArg(argc, args, 0).c_str()));
}

void F_FilenameChangeExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetText(result, "");
    // An undefined or absent path answers empty text and is not converted to a string.
    if (argc < 1 || args[0].Kind() == RValueKind::Undefined) return;
    const std::string path = StringArg(argc, args, 0);
    const std::string ext = StringArg(argc, args, 1);
    // Everything from the last dot on is replaced by ext exactly as given: "a.txt" with ".bak"
    // gives "a.bak". Without a dot one is inserted if ext lacks it, so "a" with "bak" also gives
    // "a.bak", and an empty ext leaves "a" unchanged.
    const size_t dot = path.find_last_of('.');
    if (dot != std::string::npos)
        SetText(result, path.substr(0, dot) + ext);
    else if (!ext.empty() && ext[0] != '.')
        SetText(result, path + "." + ext);
    else
        SetText(result, path + ext);
}

void F_ParameterCount(RValue* result, CInstance*, CInstance*, int, RValue*) {
    FileResult_SetReal(result, Runner_ParameterCount());
}

void F_ParameterString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const double index = Arg_GetReal(args, argc, 0);
    const char* text = nullptr;
    // The range is tested on the double before the cast, because casting a value no int can hold
    // is undefined. NaN fails both comparisons and so gives empty text; 1.9 is cut to 1.
    if (index >= 0 && index < Runner_ParameterCount()) text = Runner_Parameter(static_cast<int>(index));
    SetText(result, text ? text : "");
}

void F_EnvironmentGetVariable(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetOwnedText(result, Support_GetEnvironmentVariable(StringArg(argc, args, 0).c_str()));
}

void F_ZipUnzip(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FileResult_SetReal(result, 0);
    // Messages name the archive and the folder as the game gave them: a
    // refused name resolves to nothing.
    const std::string name = StringArg(argc, args, 0);
    const std::string destination = StringArg(argc, args, 1);
    std::string archive = LoadSave_ExistingPath(name.c_str());
    // An archive that was not found still gets its save path, so the extractor is handed a
    // definite location to try.
    if (archive.empty()) archive = LoadSave_SavePath(name.c_str());
    const std::string target = LoadSave_SavePath(destination.c_str());
    // An empty target means the folder was refused. Nothing is extracted and the result stays at
    // the 0 set above.
    if (target.empty()) {
        g_LogConsole->Output("UNZIP: %s not extracted: the folder '%s' is not in the save area\n",
                             name.c_str(), destination.c_str());
        return;
    }
    FileResult_SetReal(result, Unzip(archive.c_str(), target.c_str(), name.c_str()));
}
