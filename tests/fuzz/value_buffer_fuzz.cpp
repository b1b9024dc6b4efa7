// Hostile value buffer forms: the bytes become a buffer (type and alignment
// from the first byte) from which values are read until the data runs out.
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/ValueBufferForm.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Releases a value read back, deleting the arrays it holds.
void Dispose(RValue* value) {
    if (value->Kind() == RValueKind::Array && value->array) {
        RefDynamicArrayOfRValue* array = value->array;
        for (int i = 0; i < array->length; ++i)
            Dispose(&array->items[i]);
        value->array = nullptr;
        if (array->tableIndex >= 0) GC_ReleaseIndex(array);
        array->Free(false);
        return;
    }
    value->Free();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const int kTypes[] = {buffer_fixed, buffer_grow, buffer_wrap, buffer_vbuffer};
    const int type = kTypes[data[0] & 3];
    const int alignment = 1 << ((data[0] >> 2) & 3);
    const int length = static_cast<int>(size - 1);
    Buffer_Standard buffer(length, type, alignment);
    if (length > 0) std::memcpy(buffer.data, data + 1, static_cast<size_t>(length));
    buffer.usedSize = length;
    try {
        // Every value takes at least four bytes; a wrap buffer never ends.
        for (int i = 0; i < 64 && buffer.seekPosition < length; ++i) {
            RValue value;
            RValue_MakeUndefined(&value);
            const bool whole = RValue_ReadFromBuffer(&value, &buffer);
            Dispose(&value);
            if (!whole) break;
        }
    } catch (const KXQVLException&) {
    }
    return 0;
}
