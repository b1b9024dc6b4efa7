/*
 * Turns the EXTN chunk into packages, files and functions, and binds each function to a library
 * export that is then called by its id. A load reads the whole chunk into a fresh list before it
 * replaces the old one. Preparation sizes three tables by the highest id and fills them through
 * DLL_Define, and a call by id looks only at those tables. Everything shares g_state, so
 * preparation has to follow each load: until then the tables are empty and Extension_Call returns
 * false. Control arrives through the hooks that Extension_Install sets.
 */
#include "net/extension/Extensions.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/DataImage.h"
#include "core/base/Console.h"
#include "core/base/DataCursor.h"
#include "core/code/ConstantTable.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "core/services/Extensions.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "data/file/LoadSave.h"
#include "data/file/PathText.h"
#include "data/misc/ExternalCalls.h"
#include "platform/FileSystem.h"
#include "world/async/AsyncEvents.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

constexpr uint32_t kEXTN = ChunkId("EXTN");
// Ids may have gaps. An id that no function took keeps kCallKindNone, and Extension_Call turns it
// away.
constexpr int kCallKindLibrary = 0;
constexpr int kCallKindNone = -1;
constexpr const char* kDroppedPackage = "NimbGames";

// The packages own every file and function. The functions table holds plain pointers into them, so
// the list and the tables have to be emptied together. After preparation the three tables have the
// same length: ids 0 and 5 alone give six entries, four of them gaps.
struct ExtensionState {
    std::vector<std::unique_ptr<CExtensionPackage>> packages;
    // By id, 0 to the highest id, after preparation.
    std::vector<CExtensionFunction*> functions;
    std::vector<int> callKinds;
    // What DLL_Define returned for the id, or -1 for a gap and for a function whose library was
    // refused.
    std::vector<int> dllIndexes;
};

// Main thread only; at namespace scope so that a call pays no guard of a
// function-local static.
ExtensionState g_state;

inline ExtensionState& State() {
    return g_state;
}

// Growing a vector of unique_ptr adds null places, so the loop gives each new place an object:
// from 2 to 5 it fills places 2, 3 and 4 and leaves 0 and 1 as they were. A negative count is
// taken as 0.
template <class T> void Resize(std::vector<std::unique_ptr<T>>& items, int count) {
    const size_t n = size_t(std::max(count, 0));
    const size_t old = items.size();
    items.resize(n);
    for (size_t i = old; i < n; ++i)
        items[i] = std::make_unique<T>();
}

// --- Reading the chunk -------------------------------------------------------

// Reads records by file offset, refusing the file for any that leaves it.
class ExtnReader {
public:
    // Two views are needed: the package list is read relative to the chunk body, while the offsets
    // in it count from the start of the file and are read through m_file.
    ExtnReader(const uint8_t* body, uint32_t size)
        : m_file(DataFile_ImageView(), kEXTN, "%s"), m_chunk{body, size}, m_at(ChunkOffset(body)) {}

    // The body is a count followed by that many 4-byte offsets, so package 2 has its offset at
    // byte 12. A zero offset leaves a null package in its place, which later walks skip.
    void Read(std::vector<std::unique_ptr<CExtensionPackage>>& packages) {
        uint32_t count = 0;
        if (!m_chunk.ListCount(0, &count)) Refuse(m_at, "the package count is larger than the chunk");
        packages.resize(count);
        for (uint32_t p = 0; p < count; ++p) {
            uint32_t offset = 0;
            // The result needs no check, because ListCount has already found that the offset words
            // fit in the chunk.
            m_chunk.U32(4 + uint64_t(p) * 4, &offset);
            if (offset != 0) packages[p] = Package(Once(offset));
        }
    }

private:
    // Only gives a refusal its position in the file; 0 when there is no image or the body lies
    // before it.
    static uint64_t ChunkOffset(const uint8_t* body) {
        const uint8_t* image = DataFile_Image();
        return image && body >= image ? uint64_t(body - image) : 0;
    }

    // Callers go straight on after it as if the check had passed, so it must not return.
    [[noreturn]] void Refuse(uint64_t offset, const char* what) const { m_file.Refuse(offset, "%s", what); }

    // Each record is read once: records named again and again would make
    // a small file build packages without end.
    uint32_t Once(uint32_t offset) {
        // insert gives false in second when the offset is already in the set. Packages and files
        // share one set, so a file record can't reuse a package's offset either.
        if (!m_records.insert(offset).second) Refuse(offset, "an extension record is named twice");
        return offset;
    }
    // Every refusal's message is the what it is given.
    uint32_t Word(uint64_t offset, const char* what) const { return m_file.U32At(offset, what); }
    std::string Text(uint64_t offset, const char* what) const {
        const char* text = m_file.TextAt(offset, what);
        // A std::string can't be built from a null pointer, so a null text becomes an empty one.
        return text ? text : "";
    }
    // A list count at offset whose count words fit in the file.
    uint32_t Count(uint64_t offset, const char* what) const {
        uint32_t count = 0;
        if (!m_file.View().ListCount(offset, &count)) Refuse(offset, what);
        return count;
    }

    // The record is three text offsets, the file count at byte 12 and the file offsets from byte
    // 16, so file 2 has its offset at byte 24.
    std::unique_ptr<CExtensionPackage> Package(uint32_t at) {
        auto package = std::make_unique<CExtensionPackage>();
        package->name = Text(at, "an extension package's name lies outside the file");
        package->second = Text(at + 4, "an extension package's text lies outside the file");
        package->third = Text(at + 8, "an extension package's text lies outside the file");
        const uint32_t files = Count(at + 12, "an extension package's file list leaves the file");
        package->SetFileCount(int(files));
        for (uint32_t f = 0; f < files; ++f) {
            const uint32_t offset =
                Word(at + 16 + uint64_t(f) * 4, "an extension file offset leaves the file");
            // SetFileCount has already made a default file here. It is taken away again so that
            // the place stays empty and the files after it keep their positions.
            if (offset == 0) {
                package->files[f].reset();
                continue;
            }
            File(*package->files[f], Once(offset));
        }
        return package;
    }

    // The finalisation name comes before the initialisation name in the record. The function count
    // is at byte 16 and the function offsets start at byte 20.
    void File(CExtensionFile& file, uint32_t at) {
        file.fileName = Text(at, "an extension file's name lies outside the file");
        file.finalName = Text(at + 4, "an extension file's finalisation name lies outside the file");
        file.initName = Text(at + 8, "an extension file's initialisation name lies outside the file");
        file.kind = int(Word(at + 12, "an extension file's record leaves the file"));
        const uint32_t functions = Count(at + 16, "an extension file's function list leaves the file");
        file.SetFunctionCount(int(functions));
        for (uint32_t k = 0; k < functions; ++k) {
            const uint32_t offset =
                Word(at + 20 + uint64_t(k) * 4, "an extension function offset leaves the file");
            // Function offsets don't pass through Once: a record named twice is refused by its
            // repeated id instead.
            Function(*file.functions[k], offset);
        }
    }

    void Function(CExtensionFunction& function, uint32_t at) {
        // Unlike a package or a file, a function can't be an empty place: Extension_Prepare reads
        // function->id without a null check.
        if (at == 0) Refuse(at, "an extension function record is missing");
        function.name = Text(at, "an extension function's name lies outside the file");
        const int32_t id = int32_t(Word(at + 4, "an extension function's record leaves the file"));
        // This has to come before m_ids grows, as it bounds that list to kExtensionIdLimit flags.
        // A word of 0xFFFFFFFF reads as -1 and is refused.
        if (id < 0 || id >= kExtensionIdLimit) {
            m_file.Refuse(at + 4, "extension function %s has the id %d, outside 0 to %d", function.name.c_str(), id,
                          kExtensionIdLimit - 1);
        }
        // The list grows only as far as the ids seen: id 7 makes it eight flags long. One reader
        // serves the whole chunk, so an id is unique across all packages, which lets preparation
        // give each id one table entry.
        if (m_ids.size() <= size_t(id)) m_ids.resize(size_t(id) + 1, false);
        if (m_ids[size_t(id)]) m_file.Refuse(at + 4, "extension function id %d is used twice", id);
        m_ids[size_t(id)] = true;
        function.id = id;
        function.kind = int(Word(at + 8, "an extension function's record leaves the file"));
        function.returnType = int(Word(at + 12, "an extension function's record leaves the file"));
        function.externalName = Text(at + 16, "an extension function's external name lies outside the file");
        const uint32_t arguments = Word(at + 20, "an extension function's record leaves the file");
        // Without the limit a count above INT32_MAX would turn negative in the cast, 0xFFFFFFFF
        // becoming -1.
        function.argumentCount = int(std::min<uint32_t>(arguments, uint32_t(INT32_MAX)));
        // Types beyond the sixteenth are dropped unread.
        const uint32_t kept = std::min<uint32_t>(arguments, kExtensionMaxArgumentTypes);
        // Entries past the declared arguments keep the constructor's default: with 3 arguments,
        // entries 3 to 15 stay kExtensionTypeDefault.
        for (uint32_t i = 0; i < kept; ++i)
            function.argumentTypes[i] =
                int(Word(at + 24 + uint64_t(i) * 4, "an extension function's argument types leave the file"));
    }

    DataCursor m_file;
    DataView m_chunk;
    uint64_t m_at;
    std::vector<bool> m_ids;
    std::unordered_set<uint32_t> m_records;
};

// --- Where a file's library comes from --------------------------------------

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Whether the name leaves the folder by its text alone: absolute, or with a
// ".." part.
bool ClimbsOut(const std::string& name) {
    if (!name.empty() && IsSeparator(name.front())) return true;
    // Compares each part between separators as a whole, so "a/../b" climbs out while "a..b" does
    // not. The bound is <= because i may equal the size for an empty last part, where compare is
    // still allowed; one further it would throw.
    for (size_t i = 0; i <= name.size();) {
        size_t j = i;
        while (j < name.size() && !IsSeparator(name[j]))
            ++j;
        if (name.compare(i, j - i, "..") == 0) return true;
        i = j + 1;
    }
    return false;
}

// The game's folder, absolute and normalised.
std::string GameFolder() {
    const std::string current = Path_Normalise(platform::CurrentDirectory(), "/");
    const char* data = Platform_GetDataDirectory();
    // A relative data directory is resolved against the current one; without a data directory the
    // current one is the game's folder.
    return data && *data ? Path_Normalise(data, current) : current;
}

// --- Running the files' functions ------------------------------------------

// An instance that serves as self and other for one function, kept alive by
// the object container while it runs.
class TemporaryInstance {
public:
    TemporaryInstance() : m_instance(Instance_Create(0.0f, 0.0f, 0, Object_InternalIndex(), false)) {
        ObjectContainer_Add(m_instance);
    }
    // With the collector on, the removed instance is left to it; only with the collector off is it
    // deleted here.
    ~TemporaryInstance() {
        ObjectContainer_Remove(m_instance);
        if (!GC_IsEnabled()) delete m_instance;
    }
    // A copy would remove and delete the same instance a second time.
    TemporaryInstance(const TemporaryInstance&) = delete;
    TemporaryInstance& operator=(const TemporaryInstance&) = delete;
    CInstance* Get() const { return m_instance; }

private:
    CInstance* m_instance;
};

// Tries a script first and then a function of this package only, so the same name in another
// package isn't found. False means that the script failed or that neither exists, and the error
// has been reported by then.
bool RunFileFunction(const CExtensionPackage& package, const std::string& name, const char* what) {
    TemporaryInstance self;
    RValue arguments[kExtensionMaxArgumentTypes];
    for (RValue& a : arguments)
        RValue_MakeUndefined(&a);
    ScriptArguments list{arguments, 0};
    RValue result;
    RValue_MakeUndefined(&result);
    // Scripts are stored by their own names: this finds "qvl_Script_<name>"
    // and "<name>" alike (an id).
    const int script = Script_FindIdByName(name.c_str());
    if (script >= 0) {
        const bool ran = Script_Perform(script, self.Get(), self.Get(), 0, &result, &list);
        // Freed before the test so that the failing path releases it too.
        result.Free();
        if (!ran) {
            Error_ReportText(Script_PendingErrorText());
            return false;
        }
        return true;
    }
    const CExtensionFunction* function = package.FindFunction(name.c_str());
    if (!function) {
        char message[1024];
        std::snprintf(message, sizeof message, "Could not locate %s function %s", what, name.c_str());
        Error_ReportText(message);
        return false;
    }
    // The return value is not looked at: a function bound to no library counts as run and doesn't
    // stop the files after it.
    Extension_Call(function->id, 0, nullptr, &result);
    result.Free();
    return true;
}

// Walks packages and files in chunk order for both runs; finalisation is not reversed. The first
// failure ends the walk, so the files after it don't run.
bool RunFileFunctions(bool init) {
    // A function may not change the list under the walk: it is copied.
    std::vector<const CExtensionPackage*> packages;
    for (const auto& p : State().packages)
        if (p) packages.push_back(p.get());
    for (const CExtensionPackage* package : packages)
        for (const auto& file : package->files) {
            if (!file) continue;
            const std::string& name = init ? file->initName : file->finalName;
            if (name.empty()) continue;
            if (!RunFileFunction(*package, name, init ? "initialization" : "finalization")) return false;
        }
    return true;
}

void QueueLibraryEvent(int mapId, int subtype) {
    Async_QueueEvent(mapId, subtype);
}

} // namespace

CExtensionFunction::CExtensionFunction() {
    std::fill(std::begin(argumentTypes), std::end(argumentTypes), kExtensionTypeDefault);
}

void CExtensionFile::SetFunctionCount(int count) {
    Resize(functions, count);
}

// A placeholder from "temp0" to "temp998", which the chunk's name replaces on loading.
CExtensionPackage::CExtensionPackage() : name("temp" + std::to_string(std::rand() % 999)) {}

void CExtensionPackage::SetFileCount(int count) {
    Resize(files, count);
}

// The match is exact, upper and lower case included. When several functions share the name, the
// one in the earliest file wins.
CExtensionFunction* CExtensionPackage::FindFunction(const char* wanted) const {
    if (!wanted) return nullptr;
    for (const auto& file : files) {
        if (!file) continue;
        for (const auto& function : file->functions)
            if (function && function->name == wanted) return function.get();
    }
    return nullptr;
}

std::string Extension_LibraryPath(const std::string& folder, const std::string& fileName) {
    // Loading a library runs its code: a data file may only name libraries
    // it ships with.
    bool inside = !ClimbsOut(fileName);
    std::string path;
    if (inside) {
        path = Path_Normalise(fileName, folder);
        // The first test goes by the text of the normalised path, the second by where links lead.
        // With the folder "/game", "lib/x.so" becomes "/game/lib/x.so" and goes on to both, while
        // "../x.so" has already been stopped by ClimbsOut.
        inside = Path_IsInside(path, folder) && LoadSave_StaysInside(path, folder);
    }
    // The loader tries other names beside it when it does not load: no
    // link among them may lead out either.
    if (inside)
        for (const std::string& candidate : DLL_AlternativeNames(path))
            inside = inside && LoadSave_StaysInside(candidate, folder);
    if (!inside) {
        g_LogConsole->Output("Extension file '%s' lies outside the game's folder: not loaded\n",
                             fileName.c_str());
        return {};
    }
    return path;
}

bool Extension_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    // Read whole before the list changes: a refusal keeps nothing half read.
    std::vector<std::unique_ptr<CExtensionPackage>> packages;
    ExtnReader(body, size).Read(packages);
    // Empties the tables that point into the old packages before those are replaced, and leaves
    // them empty until the next preparation.
    Extension_Clear();
    State().packages = std::move(packages);
    return true;
}

bool Extension_Prepare() {
    ExtensionState& state = State();
    // Leaves an empty place instead of shortening the list. It runs before the highest id is
    // sought, so the dropped functions' ids become gaps or fall beyond the tables.
    for (auto& package : state.packages)
        if (package && package->name == kDroppedPackage) package.reset();
    // Starting at -1 gives zero entries when there are no functions, so every id is then out of
    // range; a highest id of 7 gives eight.
    int highest = -1;
    for (const auto& package : state.packages) {
        if (!package) continue;
        for (const auto& file : package->files) {
            if (!file) continue;
            for (const auto& constant : file->constants)
                Code_Constant_AddFromStrings(constant->name.c_str(), constant->value.c_str());
            for (const auto& function : file->functions)
                highest = std::max(highest, function->id);
        }
    }
    const size_t entries = size_t(highest + 1);
    // assign overwrites every entry, so nothing from an earlier preparation survives.
    state.functions.assign(entries, nullptr);
    state.callKinds.assign(entries, kCallKindNone);
    state.dllIndexes.assign(entries, -1);
    for (const auto& package : state.packages) {
        if (!package) continue;
        const std::string folder = GameFolder();
        for (const auto& file : package->files) {
            if (!file) continue;
            // Worked out once per file, so a refused library is logged once and not for each of
            // its functions.
            const std::string path = Extension_LibraryPath(folder, file->fileName);
            for (const auto& function : file->functions) {
                function->package = package.get();
                bool isString[kExtensionMaxArgumentTypes];
                for (int i = 0; i < kExtensionMaxArgumentTypes; ++i)
                    isString[i] = function->argumentTypes[i] == kExtensionTypeString;
                const size_t id = size_t(function->id);
                state.functions[id] = function.get();
                // Only kind 12 is bound as cdecl; any other kind, 11 for instance, is bound as
                // stdcall.
                const int callType =
                    function->kind != kExtensionKindPlainCall ? kExternalCallStdcall : kExternalCallCdecl;
                // A refused file's functions stay callable and do nothing, as
                // when the library is missing.
                state.dllIndexes[id] = path.empty()
                                           ? -1
                                           : DLL_Define(path.c_str(), function->externalName.c_str(),
                                                        callType, function->argumentCount, isString,
                                                        function->returnType == kExtensionTypeString);
                // Set even when the index is -1. That separates a function that does nothing,
                // where Extension_Call returns true, from an id that nobody declared, where it
                // returns false.
                state.callKinds[id] = kCallKindLibrary;
            }
        }
    }
    return true;
}

// True means that the id belongs to a declared function, not that library code ran. The range test
// comes first because the id indexes both tables.
bool Extension_Call(int id, int count, const RValue* arguments, RValue* result) {
    const ExtensionState& state = State();
    if (id < 0 || size_t(id) >= state.callKinds.size()) return false;
    if (state.callKinds[size_t(id)] != kCallKindLibrary) return false;
    DLL_Call(state.dllIndexes[size_t(id)], count, arguments, result);
    return true;
}

// Walks the packages and not the tables, so it works before preparation too. A null name gives -1.
int Extension_FindFunctionInPackages(const char* name) {
    for (const auto& package : State().packages)
        if (package)
            if (const CExtensionFunction* function = package->FindFunction(name)) return function->id;
    return -1;
}

bool Extension_RunInitFunctions() {
    return RunFileFunctions(true);
}

bool Extension_RunFinalFunctions() {
    return RunFileFunctions(false);
}

// Clears the list and the tables together, since a functions entry left behind would point to a
// freed function.
void Extension_Clear() {
    ExtensionState& state = State();
    state.packages.clear();
    state.functions.clear();
    state.callKinds.clear();
    state.dllIndexes.clear();
}

const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages() {
    return State().packages;
}

int Extension_DllIndex(int id) {
    const ExtensionState& state = State();
    return id >= 0 && size_t(id) < state.dllIndexes.size() ? state.dllIndexes[size_t(id)] : -1;
}

void Extension_Install() {
    DataFile_SetChunkReader(kEXTN, Extension_Load);
    DataFile_AddRegistryReset(Extension_Clear);
    DataFile_SetPrepareStep(PrepareStep::Extensions, Extension_Prepare);
    Extension_SetFinder(Extension_FindFunctionInPackages);
    Extension_SetCaller(Extension_Call, kExtensionIdLimit);
    // The hooks are fetched, changed in two places and set again, so that entries installed by
    // others stay.
    RoomRunHooks room = RoomRun_Hooks();
    room.extensionsInit = Extension_RunInitFunctions;
    room.extensionsFinal = Extension_RunFinalFunctions;
    RoomRun_SetHooks(room);
    DLL_SetEventQueue(QueueLibraryEvent);
}
