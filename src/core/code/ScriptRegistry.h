#pragma once
// The script registry: one CScript per script of the data file's script chunk
// plus one per function that only the compiled module has. Scripts are found
// by index, by id (index + 100000), by name (bare or "qvl_Script_" + name), by
// compiled function and by code index; Script_Perform runs one by number and
// Script_Prepare binds them all after loading.

#include "core/code/CoreBootstrap.h"

#include <cstddef>
#include <cstdint>

class CCode;
class KXObjectBase;
class MemoryStream;
struct RValue;

constexpr const char kScriptNamePrefix[] = "qvl_Script_";
// A code index with this bit set is a constructor's.
constexpr uint32_t kScriptConstructorBit = 0x80000000u;

class CScript {
public:
    explicit CScript(const char* name);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Script records come from the memory manager like every runtime structure.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    // Takes a chunk record {name offset, code index or text offset} resolved
    // against the data file's bytes: the name (none for offset 0) and, when
    // the file has code entries or the module is compiled, the code index;
    // otherwise a copy of the source text. The old stream and code object go
    // first. False when a name or text lies outside the data.
    bool LoadFromChunk(uint32_t nameOffset, uint32_t codeOrText, const uint8_t* base, size_t baseSize,
                       int flag);
    // Binds the script: to the compiled module's function (code index & 0x7FFFFFFF,
    // bounds-checked) in compiled mode, else to a new code object when the
    // file has code entries. False with the pending error text set otherwise.
    bool Compile();
    CCode* GetCode() const { return code; }
    bool IsConstructor() const { return (static_cast<uint32_t>(codeIndex) & kScriptConstructorBit) != 0; }

    MemoryStream* stream = nullptr; // owned; oldest data layouts only
    CCode* code = nullptr;          // owned; bytecode scripts only
    const CompiledFunctionEntry* compiledEntry = nullptr;
    KXObjectBase* staticStruct = nullptr; // made on first use
    int32_t codeIndex = 0;
    const char* name = nullptr; // full name; the registry's copy, not owned
    int32_t extraWord = 0;
    char* sourceText = nullptr; // owned; files without code entries or module

private:
    // Drops the owned stream, code object and source text and the binding.
    void ReleaseBody();
};

// The arguments a script is performed with.
struct ScriptArguments {
    RValue* values = nullptr;
    int count = 0;
};

// The argument array and count of the innermost Script_Perform of a bytecode
// script, read by the interpreter's argument built-ins.
extern RValue* Script_ArgumentArray;
extern int Script_ArgumentCount;

// Before loading: when the registry has arrays, prints "Script_Init called
// with Script_Main_number %d\n" (the count) and empties it.
void Script_Init();
// Reads the script chunk {count, count offsets of records} from a bounded
// view, offsets resolved against the data file's bytes [base, base +
// baseSize), and appends the compiled module's extra functions. Every count,
// offset and text is bounds-checked first: a damaged chunk throws
// DataFileError ("corrupt data file: ... (chunk SCPT, offset N)", N the file
// offset of the word read when base holds the chunk) and leaves the registry
// as it was; running out of memory is reported as a runtime error instead.
bool Script_Load(const uint8_t* chunk, size_t chunkSize, const uint8_t* base, size_t baseSize, int flag);
// After loading: the method prototype, every script bound ("COMPILATION
// ERROR in Script: %s\n%s" and false on the first failure), the global
// initialisation code made and run on the global object.
bool Script_Prepare();
// Shutdown: prints "Script_Free called\n" and deletes scripts, names and the
// global initialisation code.
void Script_Free();

int Script_Count();
// The script at index; none outside 0 to count - 1 or for a hole.
CScript* Script_Get(int index);
// Ids of 100000 and above are reduced by 100000.
bool Script_Exists(int indexOrId);
// From the last index down: the script stored as "qvl_Script_" + name or as
// name itself; its id (index + 100000), or -1.
int Script_FindIdByName(const char* name);
// The asset look-up's rule: as above, and a script stored under its bare
// name is found by its compiled name ("qvl_Script_" + name) too.
int Script_FindIdByAssetName(const char* name);
// From index 0: the first script bound to that compiled function; none.
CScript* Script_FindByCompiledFunction(CompiledFunction function);
// From index 0: the first script whose code object has that code index; none.
CScript* Script_FindByCodeIndex(int codeIndex);
// The stored name without a leading "qvl_Script_"; "<undefined>" when missing.
const char* Script_GetName(int indexOrId);
// The stored name; "<undefined>" when missing.
const char* Script_GetFullName(int index);

// Runs script indexOrId with self and other. A compiled script gets argc
// pointers to the list's values (left intact) and writes into a fresh value
// assigned to result afterwards; a bytecode script runs through Code_Execute
// with the argument globals set, and its arguments are released afterwards.
// At most the list's count of arguments is passed. False for an unknown
// script; an unbound compiled script is reported.
bool Script_Perform(int indexOrId, KXObjectBase* self, KXObjectBase* other, int argc, RValue* result,
                    ScriptArguments* list);

// The text the compile and run steps of scripts leave for their messages;
// "" until the first failure.
const char* Script_PendingErrorText();
void Script_SetPendingErrorText(const char* text);

// The prototype of method values (class "[[Method]]"), made by
// Script_Prepare; none before.
KXObjectBase* Script_MethodPrototype();
