// The game's identity, its directories, display facts and the platform
// variables. Directories use '/' and end in a separator.
#include "assets/header/GameHeader.h"
#include "core/base/CString.h"
#include "core/base/Console.h"
#include "core/base/Support.h"
#include "core/code/ArgumentReaders.h"
#include "core/memory/MemoryManager.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"
#include "data/file/FileSupport.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "world/run/RunState.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

#include <cstring>
#include <string>

namespace {

// Answers script reads about the game's header, its folders, the window size and the platform, and
// holds the display state and two hooks that other code fills in. Folder getters pick a path,
// replace a missing one where needed, and send it through ReadDirectory to
// Variable_BuiltIn_SetDirectory, which adds the closing separator. The hooks start out null, and
// until they are set an invalidation does nothing and the window size reads as 0 by 0.
// Variable_InitWorkingDirectory has to run before working_directory can give the game's folder.
constexpr const char* kDefaultDisplayName = "Made with Ostrand: Studio";

bool ReadDirectory(RValue* out, const char* path) {
    Variable_BuiltIn_SetDirectory(out, path ? path : "");
    return true;
}

} // namespace

// Returns the one shared state, built on the first call. Callers get a reference, so a change made
// through it shows in later reads.
VariableDisplayState& Variable_DisplayState() {
    // application_surface reads as the draw pipeline's "no surface" until
    // the pipeline makes one.
    static VariableDisplayState state = [] {
        VariableDisplayState s;
        s.applicationSurface = kApplicationSurfaceNone;
        return s;
    }();
    return state;
}

namespace {
void (*s_variableViewBoundsHook)() = nullptr;
} // namespace

void Variable_InvalidateViewBounds() {
    // Without a hook there is nothing to invalidate, and the call does nothing.
    if (s_variableViewBoundsHook) s_variableViewBoundsHook();
}

// There is one slot: a new hook replaces the old one, and null removes it.
void Variable_SetViewBoundsHook(void (*invalidate)()) {
    s_variableViewBoundsHook = invalidate;
}

namespace {
void (*s_variableWindowSizeHook)(int*, int*) = nullptr;

// Both sizes are zeroed before the hook runs, so callers may pass uninitialised variables and
// still get 0 when no hook is set. Neither pointer may be null, as both are written through at
// once.
void Variable_WindowSize(int* width, int* height) {
    *width = *height = 0;
    if (s_variableWindowSizeHook) s_variableWindowSizeHook(width, height);
}
} // namespace

void Variable_SetWindowSizeHook(void (*clientSize)(int* width, int* height)) {
    s_variableWindowSizeHook = clientSize;
}

// The path must not be null, since its length is taken first; ReadDirectory turns null into an
// empty text for that reason.
void Variable_BuiltIn_SetDirectory(RValue* value, const char* path) {
    const size_t length = std::strlen(path);
    // The length test comes first so that an empty path is not indexed at -1. A closing '/' or
    // '\\' is kept as it is: "saves/" stays "saves/".
    if (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\')) {
        RValue_MakeString(value, path);
        return;
    }
    std::string withSeparator(path, length);
    // Here "saves" becomes "saves/". An empty path would become "/", the root, which is why some
    // getters replace it beforehand.
    withSeparator += '/';
    RValue_MakeString(value, withSeparator.c_str());
}

void Variable_InitWorkingDirectory(const char* gameFilePath) {
    // The first folder wins: once one is set, later calls leave it alone.
    if (Runner_WorkingDirectory()) return;
    const char* path = gameFilePath ? gameFilePath : "";
    // A backslash is looked for only when the path has no '/' at all, so "games\\a/b.dat" is cut
    // after the '/', while "games\\b.dat" is cut after the backslash.
    const char* separator = std::strrchr(path, '/');
    if (!separator) separator = std::strrchr(path, '\\');
    if (!separator) {
        // A bare file name has no folder. The empty text stored here is what GV_WorkingDirectory
        // later turns into "./".
        Runner_SetWorkingDirectory("");
        return;
    }
    // The loader logs the folder once, as it computes its own copy.
    const std::string directory(path, size_t(separator - path) + 1);
    // The length is the separator's offset plus one, which keeps the separator: in
    // "games/demo/data.bin" it sits at 10, so the first 11 characters, "games/demo/", are stored.
    Runner_SetWorkingDirectory(directory.c_str());
}

bool GV_GameId(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Game_Header().gameId);
}

bool GV_GameDisplayName(KXObjectBase*, int, RValue* out) {
    const GameHeader& header = Game_Header();
    // The header's flag decides and not the text, so a name that is present but empty is returned
    // empty.
    RValue_MakeString(out, header.hasDisplayName ? header.displayName.c_str() : kDefaultDisplayName);
    return true;
}

bool GV_GameProjectName(KXObjectBase*, int, RValue* out) {
    RValue_MakeString(out, Game_Header().projectName.c_str());
    return true;
}

bool GV_GameSaveId(KXObjectBase*, int, RValue* out) {
    return ReadDirectory(out, Platform_GetSavePrePend());
}

bool GV_WorkingDirectory(KXObjectBase*, int, RValue* out) {
    const char* directory = Runner_WorkingDirectory();
    // No folder in the game file's path: the current folder ("./").
    if (!directory || !*directory) directory = "./";
    return ReadDirectory(out, directory);
}

bool GV_TempDirectory(KXObjectBase*, int, RValue* out) {
    // The returned buffer belongs to this function, which must free it, but only after
    // ReadDirectory has read it.
    char* directory = Support_GetGameTempDirectory();
    ReadDirectory(out, directory);
    MemoryManager::Free(directory);
    return true;
}

bool GV_ProgramDirectory(KXObjectBase*, int, RValue* out) {
    // Kept in a named string so that the pointer passed to Support_ExtractFilePath stays valid
    // during the call.
    const std::string program = platform::ExecutablePath();
    char* folder = Support_ExtractFilePath(program.c_str(), true);
    // A null or empty folder has to be replaced here, or the added separator would make it the
    // root.
    ReadDirectory(out, folder && *folder ? folder : "./");
    MemoryManager::Free(folder);
    return true;
}

bool GV_ApplicationSurface(KXObjectBase*, int, RValue* out) {
    // Compiled code may read it by index alone: a read names it too, so the
    // frame's room is kept in the surface from the next frame on.
    Variable_BuiltIn_Find("application_surface");
    return Variable_ReadNumber(out, Variable_DisplayState().applicationSurface);
}

bool GV_FontTexturePageSize(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Variable_DisplayState().fontTexturePageSize);
}

bool SV_FontTexturePageSize(KXObjectBase*, int, RValue* value) {
    Variable_DisplayState().fontTexturePageSize = Arg_GetInt32(value, 1, 0);
    return true;
}

bool GV_DisplayAa(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, Variable_DisplayState().antiAliasLevels);
}

bool GV_WebglEnabled(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, 1.0);
}

bool GV_OsType(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, 6.0); // os_linux
}

bool GV_OsDevice(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, -1.0);
}

bool GV_OsVersion(KXObjectBase*, int, RValue* out) {
    // The system is asked on the first read only; later reads reuse that answer for the rest of
    // the run.
    static const int version = platform::OperatingSystemVersion();
    return Variable_ReadNumber(out, version);
}

bool GV_OsBrowser(KXObjectBase*, int, RValue* out) {
    return Variable_ReadNumber(out, -1.0);
}

bool GV_BrowserWidth(KXObjectBase*, int, RValue* out) {
    int width, height;
    Variable_WindowSize(&width, &height);
    return Variable_ReadNumber(out, width);
}

bool GV_BrowserHeight(KXObjectBase*, int, RValue* out) {
    // The hook reports both sizes together, so the width is fetched as well and dropped.
    int width, height;
    Variable_WindowSize(&width, &height);
    return Variable_ReadNumber(out, height);
}
