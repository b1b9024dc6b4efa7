/*
 * Builds code objects and keeps them on one doubly linked list in creation order. Each constructor
 * either binds to a compiled function or takes its entry's bytecode through the installed reader,
 * so the reader and the bytecode preference must be set before the objects they should affect. The
 * list, its count, both hooks and the preference are shared by all code objects without locking.
 */
#include "core/code/CCode.h"

#include "core/base/Console.h"
#include "core/code/CodeTable.h"
#include "core/memory/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

CCode* s_first = nullptr;
CCode* s_last = nullptr;
int s_count = 0;
CodeEntryReader s_entryReader = nullptr;
CodeBufferRelease s_bufferRelease = nullptr;
int s_bytecodePreferred = -1; // -1: not read from the environment yet

} // namespace

CCode::CCode(int index, bool flag) : codeIndex(index), constructorFlag(flag) {
    RValue_InitUnset(&constant);
    // The destructor frees constant whatever the code's kind, so it needs a valid value from the
    // start.
    constant.kind = static_cast<uint32_t>(RValueKind::Undefined);

    const CompiledModuleDescriptor* module = CoreBootstrap_Module();
    if (!module || !module->functions || Code_BytecodePreferred()) {
        TakeEntryBytecode(index);
    } else {
        // The index comes from the data file: never follow it past the table.
        if (index >= 0 && index < module->functionCount) {
            compiledEntry = &module->functions[index];
            name = compiledEntry->name;
        } else {
            g_LogConsole->Output("Code entry %d lies outside the compiled module's %d functions\n", index,
                                 module->functionCount);
        }
    }

    m_previous = s_last;
    if (s_last)
        s_last->m_next = this;
    else
        s_first = this;
    s_last = this;
    ++s_count;
}

CCode::~CCode() {
    // A missing neighbour means this object was at that end of the list, so the head or tail moves
    // instead; removing the sole object clears both.
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_first = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    else
        s_last = m_previous;
    --s_count;
    constant.Free();
    if (s_bufferRelease) {
        if (buffer) s_bufferRelease(buffer);
        if (debugInfo) s_bufferRelease(debugInfo);
    }
    // Only the private copy is freed, because bytecode may point into the data-file image.
    MemoryManager::Free(m_ownedBytecode);
    // The static struct belongs to the keep-alive container and goes with
    // the game's objects.
}

void* CCode::operator new(size_t size) {
    void* block = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
    // Throwing keeps the constructor from running on a null block.
    if (!block) throw std::bad_alloc();
    return block;
}

void CCode::operator delete(void* pointer) {
    MemoryManager::Free(pointer);
}

void CCode::TakeEntryBytecode(int index) {
    CodeEntryBytes entry;
    // On refusal the fields keep their defaults, leaving the code without bytecode or name.
    if (!s_entryReader || index < 0 || !s_entryReader(index & 0x7FFFFFFF, &entry)) return;
    // Borrowed, not copied: the image must outlive this object's use of it.
    bytecode = entry.bytes;
    bytecodeSize = int(entry.size);
    entryOffset = int(entry.entryOffset);
    localsWord = entry.localsWord;
    argumentWord = entry.argumentWord;
    localsCount = entry.localsWord;
    // For example, 0x4002 gives 2 arguments here and 2 in flags, which is kCodeFlagKeepsLocals.
    argumentCount = entry.argumentWord & 0x1FFF;
    flags = entry.argumentWord >> 13;
    name = entry.name;
}

void CCode_SetEntryReader(CodeEntryReader reader) {
    s_entryReader = reader;
}

void CCode_SetBufferRelease(CodeBufferRelease release) {
    s_bufferRelease = release;
}

bool Code_BytecodePreferred() {
    // The environment is read at most once, and not at all if Code_SetBytecodePreferred ran
    // earlier.
    if (s_bytecodePreferred < 0) {
        const char* value = std::getenv("RUNNER_BYTECODE");
        s_bytecodePreferred = value && std::strcmp(value, "1") == 0 ? 1 : 0;
    }
    return s_bytecodePreferred == 1;
}

void Code_SetBytecodePreferred(bool preferred) {
    s_bytecodePreferred = preferred ? 1 : 0;
}

KXObjectBase* CCode::GetStatic() {
    if (!staticStruct) staticStruct = Method_CreateStatic();
    return staticStruct;
}

bool CCode::SetBytecode(const uint8_t* bytes, int size) {
    if (size < 0 || (size > 0 && !bytes)) return false;
    uint8_t* copy = nullptr;
    if (size > 0) {
        // Copying before the old block is freed leaves the code unchanged on failure and lets
        // bytes point into the current private copy.
        copy = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), __FILE__, __LINE__, false));
        if (!copy) return false;
        std::memcpy(copy, bytes, size_t(size));
    }
    // The prepared buffer was made from the old bytecode, so it is dropped with it.
    if (buffer && s_bufferRelease) s_bufferRelease(buffer);
    buffer = nullptr;
    MemoryManager::Free(m_ownedBytecode);
    m_ownedBytecode = copy;
    bytecode = copy;
    bytecodeSize = size;
    // The old offset applied to the replaced bytes; argument and locals counts are kept.
    entryOffset = 0;
    return true;
}

CCode* CCode::First() {
    return s_first;
}

int CCode::Count() {
    return s_count;
}

CCode* CCode::FindByIndex(int index) {
    // A linear search, so its cost grows with the number of live code objects.
    for (CCode* code = s_first; code; code = code->m_next)
        if (code->codeIndex == index) return code;
    return nullptr;
}
