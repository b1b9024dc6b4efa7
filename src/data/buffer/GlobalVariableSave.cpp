#include "data/buffer/GlobalVariableSave.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/ValueBufferForm.h"

namespace {

int32_t ReadInt32(IBuffer* buffer) {
    RValue field;
    RValue_MakeUndefined(&field);
    buffer->Read(buffer_s32, &field);
    return Arg_GetInt32(&field, 1, 0);
}

// Bytes the buffer still holds after its seek position (a wrap buffer: all).
int64_t BytesLeft(const IBuffer* buffer) {
    if (buffer->type == buffer_wrap) return buffer->size;
    const int64_t left = static_cast<int64_t>(buffer->size) - buffer->seekPosition;
    return left > 0 ? left : 0;
}

} // namespace

void Variable_Global_Store(KXObjectBase* global, int id, RValue* value) {
    RValue* slot = global->FindOrAllocSlot(id);
    if (!slot) {
        value->Free();
        return;
    }
    const uint32_t flags = slot->flags;
    RValue old = *slot;
    *slot = *value;
    slot->flags = flags;
    old.Free();
    RValue_MakeUndefined(value);
    if (slot->Kind() == RValueKind::Array && slot->array) GC_WriteBarrierArray(global, slot->array);
}

void Variable_Global_Save(IBuffer* buffer) {
    if (!buffer) return;
    const int count = CoreBootstrap_GlobalVariableCount();
    KXObjectBase* global = GC_GlobalObject();
    IBuffer_WriteInt32(buffer, count);
    RValue unset;
    RValue_InitUnset(&unset);
    for (int k = 0; k < count; ++k) {
        const RValue* slot = global ? global->FindSlot(kVariableIdScriptBase + k) : nullptr;
        RValue_WriteToBuffer(slot ? slot : &unset, buffer);
    }
    const cARRAY_STRUCTURE<uint8_t>& flags = Variable_GlobalFlags();
    IBuffer_WriteInt32(buffer, flags.Length());
    for (int i = 0; i < flags.Length(); ++i)
        IBuffer_WriteInt32(buffer, flags[i]);
}

void Variable_Global_Load(IBuffer* buffer) {
    if (!buffer) return;
    const int count = CoreBootstrap_GlobalVariableCount();
    if (ReadInt32(buffer) != count) Error_Report("Save game format has changed");
    KXObjectBase* global = GC_GlobalObject();
    for (int k = 0; k < count; ++k) {
        RValue value;
        RValue_MakeUndefined(&value);
        const bool whole = RValue_ReadFromBuffer(&value, buffer);
        if (global && global->fixedSlotCount > 0)
            Variable_Global_Store(global, kVariableIdScriptBase + k, &value);
        else
            value.Free();
        if (!whole) {
            Error_Report("Save game format has changed");
            return;
        }
    }
    const int32_t flagCount = ReadInt32(buffer);
    // Each flag takes four bytes: a count the bytes cannot hold is damage.
    if (flagCount < 0 || flagCount > BytesLeft(buffer) / 4) {
        Error_Report("Save game format has changed");
        return;
    }
    cARRAY_STRUCTURE<uint8_t>& flags = Variable_GlobalFlags();
    if (!flags.SetLength(flagCount)) return;
    for (int i = 0; i < flagCount; ++i)
        flags[i] = static_cast<uint8_t>(ReadInt32(buffer));
}
