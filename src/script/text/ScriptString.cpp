/*
 * Builds script strings in one memory-manager block that the finished record then owns. A caller
 * allocates the block, writes the text and hands it over to be terminated and wrapped; the
 * byte-copy form runs the same path. A failed allocation travels on as a null block, which must be
 * tested before writing but may be handed over as it is.
 */
#include "script/text/ScriptString.h"

#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueOperators.h"

#include <cstdint>
#include <cstring>

namespace {

void ReportTooLong(size_t length) {
    Error_Report("unable to make string: result of %llu bytes is too long",
                 static_cast<unsigned long long>(length));
}

} // namespace

char* ScriptString_Alloc(size_t length) {
    if (length > static_cast<size_t>(kStringResultMaxLength)) {
        ReportTooLong(length);
        return nullptr;
    }
    // A failed allocation is reported by the memory manager.
    return static_cast<char*>(MM_ALLOC(length + 1, false));
}

void ScriptString_SetOwned(RValue* result, char* block, size_t length) {
    if (!block || length > static_cast<size_t>(kStringResultMaxLength)) {
        MM_FREE(block);
        result->AssignCString("");
        if (block) ReportTooLong(length);
        return;
    }
    block[length] = 0;
    // An empty record (null text) takes the block over.
    RefCountedString* record = RefCountedString_Create(nullptr);
    if (!record) {
        MM_FREE(block);
        result->AssignCString("");
        return;
    }
    record->m_text = block;
    record->m_length = static_cast<int32_t>(length);
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::String);
    result->str = record;
}

void ScriptString_SetBytes(RValue* result, const char* text, size_t length) {
    char* block = ScriptString_Alloc(length);
    // The copy is made before the old payload of result is released, so text may point into the
    // string that result still holds.
    if (block && length) std::memcpy(block, text, length);
    ScriptString_SetOwned(result, block, length);
}
