#pragma once
// RValue: the dynamic value every script value lives in. A 16-byte plain
// record: an 8-byte payload interpreted by kind, a flags word and a kind word.
// The kind sits in the low 24 bits; the high 8 bits belong to the containers,
// which mark nested ids there, so every operation reads the kind through
// kRValueKindMask.

#include <cstdint>
#include <type_traits>

class KXObjectBase;
class RefCountedString;
struct RefDynamicArrayOfRValue;

enum class RValueKind : uint32_t {
    Real = 0,
    String = 1,
    Array = 2,
    Pointer = 3,
    Vec3 = 4,
    Undefined = 5,
    Object = 6,
    Int32 = 7,
    Vec4 = 8,
    Matrix = 9,
    Int64 = 10,
    Accessor = 11,
    Null = 12,
    Bool = 13,
    Iterator = 14,
    Unset = 0xffffff,
};

constexpr uint32_t kRValueKindMask = 0xffffff;

// The kinds that carry a number of their own.
constexpr bool RValueKind_IsNumber(RValueKind kind) {
    return kind == RValueKind::Real || kind == RValueKind::Int32 || kind == RValueKind::Int64 ||
           kind == RValueKind::Bool;
}

// Property attributes the object model keeps on variable slots.
constexpr uint32_t kRValueFlagEnumerable = 1;
constexpr uint32_t kRValueFlagConfigurable = 2;
constexpr uint32_t kRValueFlagWritable = 4;
// The value owns the object its Pointer payload points at and deletes it on
// release. Copies never carry it, so exactly one holder deletes the object.
constexpr uint32_t kRValueFlagOwnedPointer = 8;
// A Pointer value the runtime made to an element (a reference, which the
// array built-ins follow). Pointers a game makes (ptr) never carry it, so
// no number becomes an address that is read or written.
constexpr uint32_t kRValueFlagReference = 16;

// Base of the objects an owned Pointer value may hold: release deletes them
// through this virtual destructor.
class RValueOwnedObject {
public:
    virtual ~RValueOwnedObject() = default;
};

struct RValue {
    union {
        double real; // Real, Bool (0.0 false, anything else true)
        int32_t i32; // Int32: low 4 bytes only; the high 4 carry no meaning
        int64_t i64;
        void* ptr; // Pointer, Iterator
        RefCountedString* str;
        RefDynamicArrayOfRValue* array;
        KXObjectBase* obj;
        RValueOwnedObject* owned; // Pointer with kRValueFlagOwnedPointer
    };
    uint32_t flags;
    uint32_t kind;

    RValueKind Kind() const { return static_cast<RValueKind>(kind & kRValueKindMask); }

    // Takes source's kind word and flags (without the owned-pointer flag), then
    // its payload by kind, adding a reference to strings and arrays.
    void CopyFrom(const RValue* source);
    // Releases what the payload holds. Kind and flags stay: the caller
    // overwrites or clears the value next.
    void Free();
    // Free, then Undefined with flags 0 and payload 0.
    void Clear();
    // Copy with references; assigning a value to itself changes nothing.
    RValue* Assign(const RValue* source);
    // Releases the old payload and holds a new string with a private copy of
    // text; flags become 0.
    RValue* AssignCString(const char* text);
    // Bounds-tested element access of compiled code: the element of the
    // array this value holds; out of range is reported, then a scratch
    // undefined slot; a value that is no array is reported, then itself.
    RValue* ArrayElement(int index);

    // Compound operators of compiled code (ValueOperators.h): change this
    // value in place and return it. The result kind follows this value's kind.
    RValue* AddAssign(const RValue* right);
    RValue* AddAssignInt(int32_t right);
    RValue* AddAssignReal(double right);
    RValue* SubAssign(const RValue* right);
    RValue* MulAssign(const RValue* right);
    RValue* DivAssign(const RValue* right);
};

static_assert(sizeof(RValue) == 16, "RValue is a 16-byte record");
static_assert(alignof(RValue) == 8, "RValue payload is 8-byte aligned");
static_assert(std::is_trivially_copyable_v<RValue>, "RValue is a plain record, copied as bytes");

// Payload 0, flags 0, kind Unset: a slot that was never assigned.
RValue* RValue_InitUnset(RValue* value);
// Payload 0, flags 0, kind Undefined: a value holding nothing to release.
inline RValue* RValue_MakeUndefined(RValue* value) {
    value->i64 = 0;
    value->flags = 0;
    value->kind = static_cast<uint32_t>(RValueKind::Undefined);
    return value;
}
// Payload x, flags 0, kind Real; the old payload is not looked at (a fresh
// result or a value holding nothing to release).
inline RValue* RValue_MakeReal(RValue* value, double x) {
    value->real = x;
    value->flags = 0;
    value->kind = static_cast<uint32_t>(RValueKind::Real);
    return value;
}
// Releases the old payload, then RValue_MakeReal.
RValue* RValue_AssignReal(RValue* value, double x);
// Same as RValue::AssignCString. A null text gives a record with a null text
// and length 0, read as the empty string.
void RValue_SetString(RValue* value, const char* text);
// Makes a value that holds nothing a new string; the old payload is not
// looked at and the flags stay.
RValue* RValue_MakeString(RValue* value, const char* text);
