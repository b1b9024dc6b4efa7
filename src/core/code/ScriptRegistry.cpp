/*
 * Owns the game's scripts in a table by index, with a parallel table of name copies. Script_Load
 * builds both tables aside and swaps them in only when the whole chunk was read. Script_Prepare
 * must follow: it binds each script to a code object or a compiled function and then runs the
 * global initialisation code. Until then Script_Perform has no body to run, and lookups by
 * function or code index find nothing. Failures below the reporting level leave their reason in
 * one pending error text, which the callers report or extend.
 */
#include "core/code/ScriptRegistry.h"

#include "core/base/CString.h"
#include "core/base/Console.h"
#include "core/base/DataFileError.h"
#include "core/base/DataFileView.h"
#include "core/base/MemoryStream.h"
#include "core/code/ArgumentBlock.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/code/FreshResult.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ObjectContainer.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

// Points at the argument list of the bytecode script being run and does not own it; null when that
// run has no arguments.
RValue* Script_ArgumentArray = nullptr;
int Script_ArgumentCount = 0;

namespace {

// Leaves out the terminating zero: "qvl_Script_" takes 12 bytes as an array and gives a length of
// 11.
constexpr size_t kPrefixLength = sizeof(kScriptNamePrefix) - 1;
constexpr uint32_t kCodeIndexMask = 0x7FFFFFFFu;
// Two 4-byte words: the name offset, then a code index or the offset of the source text.
constexpr size_t kChunkRecordSize = 8;
constexpr size_t kMessageSize = 1024;
constexpr uint32_t kScriptChunkId = ChunkId("SCPT");

struct Registry {
    CScript** scripts = nullptr; // per index; entries may be none
    char** names = nullptr;      // the registry's own name copies
    int count = 0;
    // Code objects owned here and kept after their run, until the next Script_Prepare or
    // Script_Free.
    CCode** globalInit = nullptr;
    int globalInitCount = 0;
};
Registry s_registry;

RefCountedString* s_pendingError = nullptr;
KXObjectBase* s_methodPrototype = nullptr;

// Either table may be null, as when only one of the two allocations succeeded. Entries never
// filled must be null, because each one up to count is released. Script names point into the name
// table, so the two must go together.
void DeleteScripts(CScript** scripts, char** names, int count) {
    for (int i = 0; i < count; ++i) {
        if (scripts) delete scripts[i];
        if (names) MemoryManager::Free(names[i]);
    }
    MemoryManager::Free(scripts);
    MemoryManager::Free(names);
}

void DeleteGlobalInit() {
    for (int i = 0; i < s_registry.globalInitCount; ++i)
        delete s_registry.globalInit[i];
    MemoryManager::Free(s_registry.globalInit);
    s_registry.globalInit = nullptr;
    s_registry.globalInitCount = 0;
}

// The fields are reset as well, so emptying twice is harmless and lookups made afterwards find no
// script.
void EmptyRegistry() {
    DeleteScripts(s_registry.scripts, s_registry.names, s_registry.count);
    s_registry.scripts = nullptr;
    s_registry.names = nullptr;
    s_registry.count = 0;
}

// Callers may pass an index or an id: 3 and script base + 3 both give 3. A negative value passes
// through and is refused by the range checks that follow.
int IndexOf(int indexOrId) {
    return indexOrId >= kFunctionNumberScriptBase ? indexOrId - kFunctionNumberScriptBase : indexOrId;
}

// Null for an index out of range, for a hole and for a script without a name, so callers need a
// single test.
const char* StoredName(int index) {
    if (index < 0 || index >= s_registry.count || !s_registry.scripts[index]) return nullptr;
    return s_registry.names[index];
}

bool HasPrefix(const char* name) {
    return std::strncmp(name, kScriptNamePrefix, kPrefixLength) == 0;
}

// The new arrays while a chunk is read: thrown away unless committed, so a
// refused chunk (the report throws) leaves the registry as it was.
struct PendingScripts {
    // A total of 0 allocates nothing; Allocated then counts the two null tables as success.
    explicit PendingScripts(int total) : count(total) {
        if (total <= 0) return;
        scripts = static_cast<CScript**>(
            MemoryManager::Alloc(sizeof(CScript*) * size_t(total), __FILE__, __LINE__, true));
        names = static_cast<char**>(
            MemoryManager::Alloc(sizeof(char*) * size_t(total), __FILE__, __LINE__, true));
    }
    ~PendingScripts() { DeleteScripts(scripts, names, count); }
    PendingScripts(const PendingScripts&) = delete;
    PendingScripts& operator=(const PendingScripts&) = delete;

    bool Allocated() const { return count <= 0 || (scripts && names); }
    // Stores script at index with a copy of its name, to which the script
    // then points; false when the copy cannot be made.
    bool Place(int index, CScript* script, const char* name) {
        // The script goes into the table before the name is copied, so the destructor frees it
        // even when the copy fails.
        scripts[index] = script;
        if (!name) {
            script->name = nullptr;
            return true;
        }
        names[index] = String_Dup(name);
        // From here the name lives in the registry's copy and no longer points into the data file
        // or the module.
        script->name = names[index];
        return names[index] != nullptr;
    }

    CScript** scripts = nullptr;
    char** names = nullptr;
    int count;
};

// Damage is the data file's: refused in the loader's words, at the file
// offset of the word that was read (pending scripts are freed on the way out).
[[noreturn]] void RefuseChunk(const uint8_t* chunk, size_t at, const uint8_t* base, size_t baseSize,
                              const char* what, uint32_t entry) {
    DataFile_Refuse(kScriptChunkId, DataFile_OffsetOf(chunk, at, base, baseSize), "%s (script %" PRIu32 ")",
                    what, entry);
}

// Memory running out is no fault of the file: a runtime error.
[[nodiscard]] bool ReportChunkOutOfMemory(const char* what, uint32_t entry) {
    Error_Report("Error on load\nOut of memory reading the script chunk: %s (script %" PRIu32 ")\n", what,
                 entry);
    return false;
}

// The argument globals of the innermost perform, restored on every way out.
class ArgumentGlobalsScope {
public:
    ArgumentGlobalsScope() : m_array(Script_ArgumentArray), m_count(Script_ArgumentCount) {}
    ~ArgumentGlobalsScope() {
        Script_ArgumentArray = m_array;
        Script_ArgumentCount = m_count;
    }
    ArgumentGlobalsScope(const ArgumentGlobalsScope&) = delete;
    ArgumentGlobalsScope& operator=(const ArgumentGlobalsScope&) = delete;

private:
    RValue* m_array;
    int m_count;
};

// A bytecode script consumes its arguments: they are released after the
// run, also when the run throws.
class ReleaseArguments {
public:
    ReleaseArguments(RValue* values, int count) : m_values(values), m_count(count) {}
    ~ReleaseArguments() {
        // Clears the caller's own values in place, so the list holds nothing to release once the
        // script has run.
        for (int i = 0; i < m_count; ++i)
            m_values[i].Clear();
    }
    ReleaseArguments(const ReleaseArguments&) = delete;
    ReleaseArguments& operator=(const ReleaseArguments&) = delete;

private:
    RValue* m_values;
    int m_count;
};

void MakeMethodPrototype() {
    s_methodPrototype = Method_CreateStruct(Method_ToString);
}

// Makes and runs the global initialisation code the data file lists.
void RunGlobalInitCode() {
    // Drops the objects of an earlier run first, so preparing twice does not leak them.
    DeleteGlobalInit();
    const GameDataInfo& info = GameData_Info();
    const int count = info.globalInitCode ? std::max(info.globalInitCount, 0) : 0;
    if (count == 0) return;
    s_registry.globalInit =
        static_cast<CCode**>(MemoryManager::Alloc(sizeof(CCode*) * size_t(count), __FILE__, __LINE__, true));
    if (!s_registry.globalInit) {
        Error_Report("Out of memory making %d global initialisation code objects", count);
        return;
    }
    KXObjectBase* global = GC_GlobalObject();
    for (int k = 0; k < count; ++k) {
        const int index = info.globalInitCode[k];
        CCode* code = new CCode(index, false);
        s_registry.globalInit[k] = code;
        // The count grows with each stored object, before the code runs. If a run throws,
        // DeleteGlobalInit still frees exactly the objects made so far.
        s_registry.globalInitCount = k + 1;
        // Compiled mode has no bytecode to fall back on, so an index without a function is
        // reported and the loop goes on with the next.
        if (info.compiledMode && !code->HasCompiledFunction()) {
            Error_Report("Global initialisation code %d is not a function of the compiled module", index);
            continue;
        }
        if (!global) {
            g_LogConsole->Output("Global initialisation code %d not run: there is no global object\n", index);
            continue;
        }
        HeldValue result;
        // The code runs with the global object as both self and other, and its result is released
        // by the holder.
        Code_ExecuteOrError(global, global, code, &result.value, 0);
    }
}

} // namespace

// --- CScript ----------------------------------------------------------------

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript() {
    ReleaseBody();
}

// The compiled entry is only forgotten, because it belongs to the module's table. Name and code
// index stay, so the script can be compiled again.
void CScript::ReleaseBody() {
    delete stream;
    stream = nullptr;
    delete code;
    code = nullptr;
    compiledEntry = nullptr;
    MemoryManager::Free(sourceText);
    sourceText = nullptr;
}

void* CScript::operator new(size_t size) {
    void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
    // Throws instead of returning null, which is why the places that create scripts catch
    // bad_alloc.
    if (!block) throw std::bad_alloc();
    return block;
}

void CScript::operator delete(void* pointer) {
    MemoryManager::Free(pointer);
}

// The second word has two meanings. With code entries or a compiled module it is a code index,
// kept for Compile; otherwise it is the offset of the source text, which is copied.
bool CScript::LoadFromChunk(uint32_t nameOffset, uint32_t codeOrText, const uint8_t* base, size_t baseSize,
                            int /*flag*/) {
    ReleaseBody();
    codeIndex = 0;

    // Points into the data file for now; Script_Load swaps it for the registry's copy. Offset 0
    // means no name and is allowed, but an offset that gives no text fails the load.
    name = nameOffset ? DataFile_TextAt(base, baseSize, nameOffset) : nullptr;
    if (nameOffset && !name) return false;
    const GameDataInfo& info = GameData_Info();
    if (info.hasCodeEntries || info.compiledMode) {
        codeIndex = static_cast<int32_t>(codeOrText);
        return true;
    }
    const char* text = DataFile_TextAt(base, baseSize, codeOrText);
    if (!text) return false;
    sourceText = String_Dup(text);
    return sourceText != nullptr;
}

// Binds the script to its body and reports nothing itself: on failure the reason becomes the
// pending error text, which Script_Prepare puts into its report.
bool CScript::Compile() {
    char text[kMessageSize];
    const GameDataInfo& info = GameData_Info();
    // Clearing the top bit keeps the index from being negative, so only the upper bound needs a
    // check: 0x80000005 becomes 5.
    const int index = static_cast<int>(static_cast<uint32_t>(codeIndex) & kCodeIndexMask);
    if (info.compiledMode) {
        const CompiledModuleDescriptor* module = CoreBootstrap_Module();
        if (!module || !module->functions) {
            Script_SetPendingErrorText("no compiled module is linked");
            return false;
        }
        if (index >= module->functionCount) {
            std::snprintf(text, sizeof text, "code index %d lies outside the compiled module's %d functions",
                          index, module->functionCount);
            Script_SetPendingErrorText(text);
            return false;
        }
        // Borrowed from the module's function table, which is one reason the descriptor must
        // outlive the game.
        compiledEntry = &module->functions[index];
        return true;
    }
    if (info.hasCodeEntries) {
        CCode* made = nullptr;
        try {
            made = new CCode(index, false);
        } catch (const std::bad_alloc&) {
            Script_SetPendingErrorText("out of memory making the script's code object");
            return false;
        }
        // The old code object goes only after the new one exists, so running out of memory leaves
        // the script as it was.
        delete code;
        code = made;
        return true;
    }
    Script_SetPendingErrorText("the data file has neither code entries nor a compiled module");
    return false;
}

// --- Registry ---------------------------------------------------------------

void Script_Init() {
    if (!s_registry.scripts && !s_registry.names) return;
    g_DebugConsole->Output("Script_Init called with Script_Main_number %d\n", s_registry.count);
    EmptyRegistry();
}

bool Script_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* base, size_t baseSize, int flag) {
    // A null chunk counts as an empty one and is refused at the first read.
    DataWordReader in{chunk, chunk ? chunkSize : 0};
    uint32_t n = 0;
    if (!in.Read(&n)) RefuseChunk(chunk, 0, base, baseSize, "no script count", 0);
    // Computed in 64 bits because a damaged count could wrap: 0x40000001 times 4 is 4 in 32 bits
    // and would pass. With this check done, the reads of entry offsets below cannot run out of
    // data.
    if (uint64_t(n) * 4 > in.Remaining())
        RefuseChunk(chunk, 0, base, baseSize, "script count larger than the chunk", n);

    const CompiledModuleDescriptor* module = CoreBootstrap_Module();
    // The module's extra functions share the table with the chunk's scripts, so their number is
    // needed before it is allocated.
    const int extras = module && module->extraFunctions ? std::max(module->extraFunctionCount, 0) : 0;
    if (uint64_t(n) + uint64_t(extras) > uint64_t(INT_MAX))
        RefuseChunk(chunk, 0, base, baseSize, "too many scripts", n);
    const int chunkCount = int(n);

    PendingScripts pending(chunkCount + extras);
    if (!pending.Allocated()) return ReportChunkOutOfMemory("the script table", n);

    for (int i = 0; i < chunkCount; ++i) {
        // Remembered before the read, so that a refusal names the file position of this entry's
        // offset word.
        const size_t at = in.pos;
        uint32_t offset = 0;
        in.Read(&offset);
        if (offset == 0) continue; // a hole: no script at this index
        // The offset is compared with the size before the subtraction, which would otherwise wrap.
        // With 100 bytes of data, offset 92 leaves exactly the 8 bytes needed, while 93 leaves 7
        // and is refused.
        if (!base || offset > baseSize || baseSize - offset < kChunkRecordSize)
            RefuseChunk(chunk, at, base, baseSize, "script record outside the data", uint32_t(i));
        DataWordReader record{base + offset, kChunkRecordSize};
        uint32_t nameOffset = 0, codeOrText = 0;
        record.Read(&nameOffset);
        record.Read(&codeOrText);
        CScript* script = nullptr;
        try {
            script = new CScript("");
        } catch (const std::bad_alloc&) {
            return ReportChunkOutOfMemory("a script", uint32_t(i));
        }
        // Stored at once so that the pending table owns it: the refusal below throws, and the
        // script is freed on the way out.
        pending.scripts[i] = script;
        if (!script->LoadFromChunk(nameOffset, codeOrText, base, baseSize, flag))
            RefuseChunk(chunk, at, base, baseSize, "script name or text outside the data", uint32_t(i));
        if (!pending.Place(i, script, script->name)) return ReportChunkOutOfMemory("a name", uint32_t(i));
    }
    // Extra functions follow the chunk's entries, holes included: with 10 entries, extra 2 gets
    // index 12.
    for (int j = 0; j < extras; ++j) {
        const CompiledExtraFunction& extra = module->extraFunctions[j];
        CScript* script = nullptr;
        try {
            script = new CScript(nullptr);
        } catch (const std::bad_alloc&) {
            return ReportChunkOutOfMemory("a compiled function's script", uint32_t(chunkCount + j));
        }
        if (!pending.Place(chunkCount + j, script, extra.name))
            return ReportChunkOutOfMemory("a name", uint32_t(chunkCount + j));
        // Read later by Compile, which looks the body up in the module's function table just as
        // for a script from the chunk.
        script->codeIndex = extra.codeIndex;
        script->extraWord = extra.extra;
    }

    // Commit: the old scripts go, every one of them (none is left behind
    // past the new count or under a new hole).
    EmptyRegistry();
    // The registry takes over the tables themselves; nothing is copied, so the script and name
    // pointers stay valid.
    s_registry.scripts = pending.scripts;
    s_registry.names = pending.names;
    s_registry.count = pending.count;
    // Clearing these keeps the destructor from freeing what the registry now owns.
    pending.scripts = nullptr;
    pending.names = nullptr;
    pending.count = 0;
    return true;
}

// Compiles the scripts in index order and stops at the first failure, leaving later ones unbound
// and the global initialisation code unrun.
bool Script_Prepare() {
    if (!s_methodPrototype) MakeMethodPrototype();
    for (int i = 0; i < s_registry.count; ++i) {
        CScript* script = s_registry.scripts[i];
        if (!script || script->Compile()) continue;
        const char* name = s_registry.names[i] ? s_registry.names[i] : "<undefined>";
        Error_Report("COMPILATION ERROR in Script: %s\n%s", name, Script_PendingErrorText());
        return false;
    }
    // Runs only after every script has its body, because initialisation code may call any of them.
    RunGlobalInitCode();
    return true;
}

void Script_Free() {
    g_DebugConsole->Output("Script_Free called\n");
    EmptyRegistry();
    DeleteGlobalInit();
    // The prototype itself belongs to the keep-alive container, which goes
    // with the game; a later game makes its own.
    s_methodPrototype = nullptr;
}

int Script_Count() {
    return s_registry.count;
}

CScript* Script_Get(int index) {
    if (index < 0 || index >= s_registry.count) return nullptr;
    return s_registry.scripts[index];
}

bool Script_Exists(int indexOrId) {
    return Script_Get(IndexOf(indexOrId)) != nullptr;
}

int Script_FindIdByName(const char* name) {
    if (!name) return -1;
    // Searches from the end, so the later of two equal names wins: with the name at 2 and 7, the
    // id is that of 7. A module's extra function therefore hides a chunk script of the same name.
    for (int i = s_registry.count - 1; i >= 0; --i) {
        const char* stored = StoredName(i);
        if (!stored) continue;
        // Compared in place rather than formatted, so no length cuts a name.
        if (std::strcmp(stored, name) == 0 ||
            (HasPrefix(stored) && std::strcmp(stored + kPrefixLength, name) == 0))
            return i + kFunctionNumberScriptBase;
    }
    return -1;
}

// Looser than Script_FindIdByName: a prefixed name also finds a script stored under its bare name.
int Script_FindIdByAssetName(const char* name) {
    if (!name) return -1;
    for (int i = s_registry.count - 1; i >= 0; --i) {
        const char* stored = StoredName(i);
        if (!stored) continue;
        if (std::strcmp(stored, name) == 0) return i + kFunctionNumberScriptBase;
        // The bare name and the compiled name ("qvl_Script_" + bare name),
        // whichever of the two the data file stores.
        if (HasPrefix(stored) ? std::strcmp(stored + kPrefixLength, name) == 0
                              : HasPrefix(name) && std::strcmp(name + kPrefixLength, stored) == 0)
            return i + kFunctionNumberScriptBase;
    }
    return -1;
}

CScript* Script_FindByCompiledFunction(CompiledFunction function) {
    // Without this test, a null function would match a compiled entry that has no body.
    if (!function) return nullptr;
    for (int i = 0; i < s_registry.count; ++i) {
        CScript* script = s_registry.scripts[i];
        if (script && script->compiledEntry && script->compiledEntry->function == function) return script;
    }
    return nullptr;
}

CScript* Script_FindByCodeIndex(int codeIndex) {
    for (int i = 0; i < s_registry.count; ++i) {
        CScript* script = s_registry.scripts[i];
        // Only scripts with a code object can match; one bound just to a compiled entry is passed
        // over.
        if (script && script->code && script->code->codeIndex == codeIndex) return script;
    }
    return nullptr;
}

// The result points into the registry's own copy, past the prefix if there is one, and is valid
// only until the registry is emptied or reloaded.
const char* Script_GetName(int indexOrId) {
    const char* stored = StoredName(IndexOf(indexOrId));
    if (!stored) return "<undefined>";
    return HasPrefix(stored) ? stored + kPrefixLength : stored;
}

const char* Script_GetFullName(int index) {
    const char* stored = StoredName(index);
    return stored ? stored : "<undefined>";
}

// Runs a script by one of two routes. Bytecode finds its arguments through the argument globals
// and consumes them; a compiled function gets an array of pointers to them. False means there is
// no such script or its run failed.
bool Script_Perform(int indexOrId, KXObjectBase* self, KXObjectBase* other, int argc, RValue* result,
                    ScriptArguments* list) {
    const int index = IndexOf(indexOrId);
    CScript* script = Script_Get(index);
    if (!script) return false;
    // Never more arguments than the list holds.
    const int available = list && list->values ? std::max(list->count, 0) : 0;
    // With 3 values in the list, an argc of 5 becomes 3 and an argc of -1 becomes 0.
    const int count = std::clamp(argc, 0, available);
    RValue* values = count > 0 ? list->values : nullptr;

    // Saved before either route, so a script performed from within another leaves the outer one's
    // arguments in place when it returns.
    ArgumentGlobalsScope savedGlobals;
    if (CCode* code = script->code) {
        // A code object with nothing to interpret counts as a successful run: result is left
        // untouched and the arguments are not released.
        if (code->HasCompiledFunction() || !code->bytecode || code->bytecodeSize <= 0) return true;
        Script_ArgumentArray = values;
        Script_ArgumentCount = count;
        // Declared after the saved globals and so destroyed before them: the arguments are cleared
        // first, then the outer script's globals come back.
        ReleaseArguments release(values, count);
        if (Code_Execute(self, other, code, result, self != nullptr)) return true;
        char text[kMessageSize];
        // Formatted into a local buffer because the old text is part of the new one. Each failing
        // level puts its own line in front, so nested calls read from the outermost script
        // inwards; text beyond 1023 characters is cut.
        std::snprintf(text, sizeof text, "In script %s:\n%s", Script_GetFullName(index),
                      Script_PendingErrorText());
        Script_SetPendingErrorText(text);
        return false;
    }

    const CompiledFunctionEntry* entry = script->compiledEntry;
    if (!entry || !entry->function) {
        Error_Report("Unable to run script %s: it is not bound to a compiled function",
                     Script_GetFullName(index));
        return false;
    }
    // This route neither sets the argument globals nor clears the caller's values after the call.
    ArgumentPointers pointers;
    if (!pointers.Build(count, values)) {
        Error_Report("Out of memory passing %d arguments to script %s", count, Script_GetFullName(index));
        return false;
    }
    FreshResult fresh;
    entry->function(self, other, &fresh.value, pointers.Count(), pointers.Pointers());
    fresh.MoveTo(result);
    return true;
}

// Never null, but the pointer is good only until the next text is set.
const char* Script_PendingErrorText() {
    return s_pendingError ? s_pendingError->Text() : "";
}

void Script_SetPendingErrorText(const char* text) {
    // The new record first: text may be the old record's own text.
    RefCountedString* record = RefCountedString_Create(text ? text : "");
    RefCountedString* old = s_pendingError;
    s_pendingError = record;
    RefCountedString_Free(old);
}

// Null until the first Script_Prepare, and again after Script_Free.
KXObjectBase* Script_MethodPrototype() {
    return s_methodPrototype;
}
