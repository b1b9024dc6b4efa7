#include "data/buffer/ValueBufferForm.h"

#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueNesting.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferValues.h"

#include <unordered_map>
#include <unordered_set>

namespace {

// Highest kind number that has a meaning in this form.
constexpr uint32_t kLastFormKind = static_cast<uint32_t>(RValueKind::Bool);
// Every record takes at least its 4-byte kind field.
constexpr int64_t kMinRecordBytes = 4;
constexpr int64_t kMaxRecords = kBufferMaxSize / kMinRecordBytes;

// --- Writing ----------------------------------------------------------------------

// Counts the records a value needs, refusing cycles and deep nesting. Shared
// arrays are counted once per array (memo), so a value built to repeat one
// array exponentially is measured in linear time and then refused by size.
class RecordCounter {
public:
    enum Refusal { kNone, kCycle, kDepth, kSize };

    int64_t Count(const RValue* value, int depth) {
        if (value->kind != static_cast<uint32_t>(RValueKind::Array) || !value->array) return 1;
        const RefDynamicArrayOfRValue* array = value->array;
        if (!ValueNesting_Admits(depth)) {
            refusal = kDepth;
            return kMaxRecords + 1;
        }
        if (auto known = m_memo.find(array); known != m_memo.end()) return known->second;
        if (!m_path.insert(array).second) {
            refusal = kCycle;
            return kMaxRecords + 1;
        }
        int64_t total = 1;
        for (int i = 0; i < array->length && total <= kMaxRecords && refusal == kNone; ++i)
            total += Count(&array->items[i], depth + 1);
        m_path.erase(array);
        if (total > kMaxRecords && refusal == kNone) refusal = kSize;
        m_memo.emplace(array, total);
        return total;
    }

    Refusal refusal = kNone;

private:
    std::unordered_map<const RefDynamicArrayOfRValue*, int64_t> m_memo;
    std::unordered_set<const RefDynamicArrayOfRValue*> m_path;
};

int WriteReal(IBuffer* buffer, int dataType, double value) {
    RValue scratch;
    BufferValue_SetReal(&scratch, value);
    return buffer->Write(dataType, &scratch);
}

int WriteInt64(IBuffer* buffer, int64_t value) {
    RValue scratch;
    scratch.i64 = value;
    scratch.flags = 0;
    scratch.kind = static_cast<uint32_t>(RValueKind::Int64);
    return buffer->Write(buffer_u64, &scratch);
}

bool WriteRecord(const RValue* value, IBuffer* buffer) {
    bool fitted =
        WriteReal(buffer, buffer_s32, static_cast<double>(static_cast<int32_t>(value->kind))) == kBufferOk;
    switch (value->kind) {
    case static_cast<uint32_t>(RValueKind::Real):
    case static_cast<uint32_t>(RValueKind::Bool):
        fitted &= WriteReal(buffer, buffer_f64, value->real) == kBufferOk;
        break;
    case static_cast<uint32_t>(RValueKind::String): {
        const char* text = value->str ? value->str->RawText() : nullptr;
        // No text: the one-byte text 0x04 stands for it.
        fitted &= buffer->WriteString(text ? text : "\x04") == kBufferOk;
        break;
    }
    case static_cast<uint32_t>(RValueKind::Array): {
        const RefDynamicArrayOfRValue* array = value->array;
        const int length = array ? array->length : 0;
        fitted &= IBuffer_WriteInt32(buffer, length) == kBufferOk;
        for (int i = 0; i < length; ++i)
            fitted &= WriteRecord(&array->items[i], buffer);
        break;
    }
    case static_cast<uint32_t>(RValueKind::Pointer):
        fitted &=
            WriteInt64(buffer, static_cast<int64_t>(reinterpret_cast<intptr_t>(value->ptr))) == kBufferOk;
        break;
    case static_cast<uint32_t>(RValueKind::Int32):
        fitted &= WriteReal(buffer, buffer_s32, value->i32) == kBufferOk;
        break;
    case static_cast<uint32_t>(RValueKind::Int64):
        fitted &= WriteInt64(buffer, value->i64) == kBufferOk;
        break;
    default:
        break;
    }
    return fitted;
}

// --- Reading --------------------------------------------------------------------

struct ReadState {
    IBuffer* buffer;
    int64_t recordBudget; // records the bytes left can still hold
    bool cut = false;     // a field lay past the buffer's end
};

// One field through the buffer's typed read; what the buffer answers past
// its end (or for a text without its zero byte) is kept, and noted.
void ReadField(ReadState& state, int dataType, RValue* field) {
    IBuffer* buffer = state.buffer;
    if (buffer->Read(dataType, field) != kBufferOk) state.cut = true;
    if (dataType == buffer_string && buffer->seekPosition > buffer->size) state.cut = true;
}

int32_t ReadFormInt32(ReadState& state) {
    RValue field;
    BufferValue_SetReal(&field, 0.0);
    ReadField(state, buffer_s32, &field);
    return Arg_GetInt32(&field, 1, 0);
}

bool ReadRecord(RValue* value, ReadState& state, int depth) {
    value->i64 = 0;
    const uint32_t kind = static_cast<uint32_t>(ReadFormInt32(state));
    value->kind = kind;
    if (kind > kLastFormKind) {
        // Unset stays unset; a word this form does not know holds nothing.
        if (kind != static_cast<uint32_t>(RValueKind::Unset))
            value->kind = static_cast<uint32_t>(RValueKind::Undefined);
        return true;
    }
    RValue field;
    BufferValue_SetReal(&field, 0.0);
    switch (static_cast<RValueKind>(kind)) {
    case RValueKind::Real:
    case RValueKind::Bool:
        ReadField(state, buffer_f64, &field);
        value->real = field.Kind() == RValueKind::Real ? field.real : 0.0;
        return true;
    case RValueKind::String:
        ReadField(state, buffer_string, &field);
        value->kind = static_cast<uint32_t>(RValueKind::String);
        if (field.Kind() == RValueKind::String) {
            value->str = field.str; // the record moves over
        } else {
            value->str = RefCountedString_Create("");
            field.Free();
        }
        return true;
    case RValueKind::Array: {
        RefDynamicArrayOfRValue* array = RefArray_Create();
        value->array = array;
        if (!ValueNesting_Admits(depth)) return false;
        const int32_t length = ReadFormInt32(state);
        if (length < 0 || length > state.recordBudget || length > kArrayMaxLength) return false;
        state.recordBudget -= length;
        if (length > 0 && !array->Grow(length)) return false;
        for (int32_t i = 0; i < length; ++i) {
            RValue* element = &array->items[i];
            const bool ok = ReadRecord(element, state, depth + 1);
            if (element->Kind() == RValueKind::Array && element->array)
                GC_WriteBarrierArray(array, element->array);
            if (!ok || state.cut) return false;
        }
        return true;
    }
    case RValueKind::Pointer:
        // An address from saved bytes means nothing in this process, and
        // array built-ins follow a pointer argument to the value it names.
        ReadField(state, buffer_u64, &field);
        value->ptr = nullptr;
        return true;
    case RValueKind::Int32:
        value->i32 = ReadFormInt32(state);
        return true;
    case RValueKind::Int64:
        ReadField(state, buffer_u64, &field);
        value->i64 = field.Kind() == RValueKind::Int64 ? field.i64 : 0;
        return true;
    case RValueKind::Accessor:
        // An accessor pair without its object would be called through null.
        value->kind = static_cast<uint32_t>(RValueKind::Undefined);
        return true;
    default:
        // Vec3, Undefined, Object (null), Vec4, Matrix, Null: the kind alone.
        return true;
    }
}

} // namespace

int IBuffer_WriteInt32(IBuffer* buffer, int32_t value) {
    return WriteReal(buffer, buffer_s32, value);
}

bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer) {
    if (!value || !buffer) return false;
    RecordCounter counter;
    counter.Count(value, 0);
    switch (counter.refusal) {
    case RecordCounter::kCycle:
        Error_Report("Unable to write a value to a buffer: an array contains itself");
        return false;
    case RecordCounter::kDepth:
        Error_Report("Unable to write a value to a buffer: arrays nested deeper than %d", kValueNestingLimit);
        return false;
    case RecordCounter::kSize:
        Error_Report("Unable to write a value to a buffer: it is larger than a buffer can hold");
        return false;
    case RecordCounter::kNone:
        break;
    }
    return WriteRecord(value, buffer);
}

bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer) {
    if (!value || !buffer) return false;
    const int64_t left = buffer->type == buffer_wrap
                             ? buffer->size
                             : buffer->size - static_cast<int64_t>(buffer->seekPosition);
    ReadState state{buffer, left > 0 ? left / kMinRecordBytes : 0};
    return ReadRecord(value, state, 0) && !state.cut;
}
