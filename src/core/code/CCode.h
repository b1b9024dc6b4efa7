#pragma once
// CCode: the code object of one piece of game code (an event, a script body,
// a constant). It runs through a compiled function of the module, through
// bytecode, or is a constant value. Every code object is on one list, which
// the static-struct lookup of function ids searches.

#include "core/code/CoreBootstrap.h"
#include "core/value/RValue.h"

#include <cstddef>
#include <cstdint>

class KXObjectBase;
class VMBuffer;

// A code entry's bytecode as the data file holds it, read for a code object
// that is not bound to the compiled module.
struct CodeEntryBytes {
    const uint8_t* bytes = nullptr; // inside the data-file image
    uint32_t size = 0;
    uint16_t localsWord = 0;
    uint16_t argumentWord = 0; // count in bits 0-12, flags in 13-15
    uint32_t entryOffset = 0;
    const char* name = nullptr;
};
// The data loader installs the reader of its code chunk; false for an
// index the chunk does not hold.
using CodeEntryReader = bool (*)(int codeIndex, CodeEntryBytes* out);
void CCode_SetEntryReader(CodeEntryReader reader);

// The compiled flag: code objects bind to the compiled module when one is
// linked, unless bytecode is preferred (RUNNER_BYTECODE=1, or set here),
// when they keep their entry's bytecode instead.
bool Code_BytecodePreferred();
void Code_SetBytecodePreferred(bool preferred);

// The bytecode machine's buffers of a code object go with it; the machine
// installs how.
using CodeBufferRelease = void (*)(VMBuffer* buffer);
void CCode_SetBufferRelease(CodeBufferRelease release);

// CCode::kind
constexpr int kCodeKindCode = 1;
constexpr int kCodeKindCodeAlternate = 2; // also code, as the interpreter names it
constexpr int kCodeKindConstant = 3;

// CCode::flags, set by the bytecode compiler for the object library's calls.
constexpr int kCodeFlagUsesArguments = 1; // the code reads the arguments object
constexpr int kCodeFlagKeepsLocals = 2;   // closures hold the code's locals object

class CCode {
public:
    // Code entry codeIndex: with a compiled module linked (and bytecode not
    // preferred), bound to the module's function codeIndex when the module
    // has it; an index outside the module's table is logged and leaves the
    // code unbound. Otherwise the code keeps the entry's bytecode.
    CCode(int codeIndex, bool constructorFlag);
    ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    // Code records come from the memory manager like every runtime structure.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    // The static struct, made by Method_CreateStatic on first request.
    KXObjectBase* GetStatic();
    // The variable whose presence in a static struct says its initialisation
    // ran: the machine sets it, and copying a parent's statics skips it.
    static constexpr const char* kStaticsMarkerName = "[[StaticInitialised]]";
    // Gives the code a private copy of its bytecode; false (nothing changed)
    // for a negative size or when memory runs out.
    bool SetBytecode(const uint8_t* bytes, int size);
    bool HasCompiledFunction() const { return compiledEntry && compiledEntry->function; }

    // The list of every code object, oldest first.
    static CCode* First();
    CCode* Next() const { return m_next; }
    // How many code objects the list holds now.
    static int Count();
    // The first code object on the list with that code index, or none.
    static CCode* FindByIndex(int codeIndex);

    int codeIndex;
    const char* name = nullptr; // the compiled function's name when bound; not owned
    int kind = kCodeKindCode;
    int flags = 0;
    bool constructorFlag;
    const CompiledFunctionEntry* compiledEntry = nullptr;
    const uint8_t* bytecode = nullptr; // the entry's bytes, or a private copy
    int bytecodeSize = 0;              // bytes
    int entryOffset = 0;               // where execution starts
    bool renumbered = false;           // old-numbered bytecode already rewritten
    int localsCount = 0;
    int argumentCount = 0;
    int localsWord = 0, argumentWord = 0; // the entry's two 16-bit words
    VMBuffer* buffer = nullptr;    // the prepared bytecode, made on first run
    VMBuffer* debugInfo = nullptr; // offset → source position pairs, or none
    RValue constant;
    KXObjectBase* staticStruct = nullptr; // kept alive by the keep-alive container

private:
    void TakeEntryBytecode(int codeIndex);

    uint8_t* m_ownedBytecode = nullptr; // memory-manager block of SetBytecode
    CCode* m_previous = nullptr;
    CCode* m_next = nullptr;
};
