/*
 * Saves the global variables with their flag table and restores them in two steps.
 * Variable_Global_Read parses into a SavedGlobals and leaves the live globals alone, so a damaged
 * save can be dropped before anything changes. Variable_Global_Apply then moves the values into
 * their slots and replaces the flags. SavedGlobals owns the values in between.
 */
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

#include <algorithm>

namespace {

constexpr const char* kFormatChanged = "Save game format has changed";

bool ReadInt32(IBuffer* buffer, int32_t* out) {
    RValue field;
    RValue_MakeUndefined(&field);
    if (buffer->Read(buffer_s32, &field) != kBufferOk) return false;
    *out = Arg_GetInt32(&field, 1, 0);
    return true;
}

// Whether the bytes left can hold count records of at least four bytes.
bool CountFits(const IBuffer* buffer, int32_t count) {
    // A buffer_wrap buffer is measured by its whole size, whatever its seek position; other types
    // have only the bytes after it, clamped to 0.
    const int64_t left = buffer->type == buffer_wrap
                             ? buffer->size
                             : std::max<int64_t>(int64_t(buffer->size) - buffer->seekPosition, 0);
    // With 40 bytes left, 10 records pass and 11 are refused. This keeps a negative or huge count
    // away from the reserve and resize that use it.
    return count >= 0 && count <= left / 4;
}

bool Damaged(const char** why, const char* text) {
    if (why) *why = text;
    return false;
}

} // namespace

void Variable_Global_Store(KXObjectBase* global, int id, RValue* value) {
    RValue* slot = global->FindOrAllocSlot(id);
    // With no slot the value is freed, so the call consumes it either way.
    if (!slot) {
        value->Free();
        return;
    }
    const uint32_t flags = slot->flags;
    // The old contents are released only after the new value is in place, so the slot does not
    // refer to freed data while Free runs.
    RValue old = *slot;
    *slot = *value;
    // The struct copy brought the flags of value along; the slot's own go back.
    slot->flags = flags;
    old.Free();
    RValue_MakeUndefined(value);
    // Tells the collector that the global object now refers to this array.
    if (slot->Kind() == RValueKind::Array && slot->array) GC_WriteBarrierArray(global, slot->array);
}

void Variable_Global_Save(IBuffer* buffer) {
    if (!buffer) return;
    const int count = CoreBootstrap_GlobalVariableCount();
    KXObjectBase* global = GC_GlobalObject();
    IBuffer_WriteInt32(buffer, count);
    RValue unset;
    // A global without a slot is still written, as unset, so later records keep their place in id
    // order.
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

SavedGlobals::~SavedGlobals() {
    for (RValue& value : values)
        value.Free();
}

bool Variable_Global_Read(IBuffer* buffer, SavedGlobals* saved, const char** why) {
    if (!buffer || !saved) return Damaged(why, "no stream was given");
    const int count = CoreBootstrap_GlobalVariableCount();
    int32_t savedCount = 0;
    if (!ReadInt32(buffer, &savedCount)) return Damaged(why, "the global variables are cut short");
    // Went on under suppression: the save's records are read as laid out.
    if (savedCount != count) Error_Report("%s", kFormatChanged);
    if (!CountFits(buffer, savedCount)) return Damaged(why, "the global variable count is impossible");
    saved->values.reserve(size_t(std::min(savedCount, count)));
    // With 5 records saved and 3 globals in the game, all 5 are read, 3 kept and 2 freed.
    for (int32_t k = 0; k < savedCount; ++k) {
        RValue value;
        RValue_MakeUndefined(&value);
        const bool whole = RValue_ReadFromBuffer(&value, buffer);
        if (whole && k < count) {
            // Ownership passes to saved here, which is why the continue skips the Free below.
            saved->values.push_back(value);
            continue;
        }
        // A damaged record is freed too, since it may already hold a partly read array.
        value.Free();
        if (!whole) return Damaged(why, "a global variable is damaged");
    }
    int32_t flagCount = 0;
    if (!ReadInt32(buffer, &flagCount) || !CountFits(buffer, flagCount))
        return Damaged(why, "the global flags are damaged");
    saved->flags.resize(size_t(flagCount));
    for (uint8_t& flag : saved->flags) {
        int32_t value;
        if (!ReadInt32(buffer, &value)) return Damaged(why, "the global flags are cut short");
        flag = static_cast<uint8_t>(value);
    }
    return true;
}

void Variable_Global_Apply(SavedGlobals* saved) {
    KXObjectBase* global = GC_GlobalObject();
    for (size_t k = 0; k < saved->values.size(); ++k) {
        // Each value must be stored or freed in this loop, because the list is cleared without
        // freeing.
        if (global && global->fixedSlotCount > 0)
            Variable_Global_Store(global, kVariableIdScriptBase + int(k), &saved->values[k]);
        else
            saved->values[k].Free();
    }
    // Emptied so the destructor does not free the same values a second time.
    saved->values.clear();
    cARRAY_STRUCTURE<uint8_t>& flags = Variable_GlobalFlags();
    if (!flags.SetLength(int(saved->flags.size()))) return;
    for (size_t k = 0; k < saved->flags.size(); ++k)
        flags[int(k)] = saved->flags[k];
}
