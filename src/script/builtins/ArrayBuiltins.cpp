/*
 * Implements the script functions on arrays: lengths, element access, comparison, creation,
 * copying, resizing, editing and sorting. Most access by index goes through shared slot functions
 * that leave an out-of-range index in ArrayIndexErrorRecord; callers clear that record first and
 * turn it into a report afterwards. ArrayOwner is set to the array's own owner around some of
 * these calls and then put back. Setters, getters and comparison functions can run script code
 * that changes the arrays in use, so longer operations hold copies of what they still need.
 * Sorting picks its method by the kinds of the elements.
 */
#include "script/builtins/ArrayBuiltins.h"

#include "core/base/BoundedSort.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/CompiledCalls.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/object/ObjectContainer.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/HeldValue.h"
#include "core/value/MathEpsilon.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueNesting.h"
#include "core/value/ValueOperators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// Compared with the whole kind word, so a value with a bit set above the low 24 fails this test
// although IsArrayKind accepts it.
constexpr uint32_t kArrayKindWord = static_cast<uint32_t>(RValueKind::Array);

// Argument index, or a value of kind unset when fewer arguments came (no
// test below accepts it as an array).
RValue* ArgumentOrUnset(RValue* args, int argc, int index) {
    // One value shared by all calls, reset each time because an earlier caller may have written
    // through the pointer it got. Two missing arguments yield the same address.
    static RValue s_unset;
    s_unset.i64 = 0;
    s_unset.flags = 0;
    s_unset.kind = static_cast<uint32_t>(RValueKind::Unset);
    return index >= 0 && index < argc && args ? &args[index] : &s_unset;
}

// A pointer argument stands for the variable it points at: compiled code
// passes arrays that way when the built-in must change the variable itself.
RValue* FollowReference(RValue* value) {
    // Without the reference flag a pointer is a plain value and comes back as it is. One level is
    // followed, so a reference to a reference is not resolved further.
    if (value->Kind() == RValueKind::Pointer && value->ptr && (value->flags & kRValueFlagReference))
        return static_cast<RValue*>(value->ptr);
    return value;
}

// The kind word is exactly "array" and there is an array object.
bool IsWholeArray(const RValue* value) {
    return value->kind == kArrayKindWord && value->array;
}

// The kind (low 24 bits) is "array".
bool IsArrayKind(const RValue* value) {
    return value->Kind() == RValueKind::Array;
}

void SetReal(RValue* result, double value) {
    // Whatever result held is released before the number goes over it, so these setters are for a
    // result that already holds a valid value.
    result->Free();
    Builtin_SetReal(result, value);
}

void SetBool(RValue* result, bool truth) {
    result->Free();
    Builtin_SetBool(result, truth);
}

// ArrayOwner for the scope, restored on every way out.
class ArrayOwnerScope {
public:
    // The initializer saves the current owner before the body replaces it, so nested scopes put
    // the owners back in reverse order.
    explicit ArrayOwnerScope(int64_t owner) : m_saved(ArrayOwner) { ArrayOwner = owner; }
    ~ArrayOwnerScope() { ArrayOwner = m_saved; }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

private:
    int64_t m_saved;
};

// The record is global and is tested after the access, so a failure left from an earlier access
// would otherwise be reported as belonging to this one.
void ClearIndexError() {
    ArrayIndexErrorRecord.failed = 0;
}

// Belongs directly after a slot access that followed ClearIndexError. The index and length come
// from the record, as the access itself saw them, not from the caller.
void ReportIndexErrorIfFailed(const char* name) {
    if (ArrayIndexErrorRecord.failed)
        Error_Report("%s :: variable Index [%d] out of range [%d]", name, ArrayIndexErrorRecord.index,
                     ArrayIndexErrorRecord.length);
}

// Values released on every way out (a throwing setter, getter or comparison).
struct HeldValues {
    std::vector<RValue> values;
    ~HeldValues() {
        for (RValue& v : values)
            v.Free();
    }
};

} // namespace

// --- Lengths ---------------------------------------------------------------------

void F_ArrayLength(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = ArgumentOrUnset(args, argc, 0);
    // For anything but an array nothing is written or reported, and result keeps what the caller
    // put there.
    if (IsWholeArray(value)) SetReal(result, value->array->length);
}

void F_ArrayLength2D(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = ArgumentOrUnset(args, argc, 0);
    // Stays 0 when argument 0 is no array, the index is out of range or the row is no array; none
    // of these is reported. For [[1, 2], [3]], index 0 gives 2, index 1 gives 1 and index 2 gives
    // 0.
    double length = 0;
    if (IsWholeArray(value)) {
        const int index = Arg_GetInt32(args, argc, 1);
        RefDynamicArrayOfRValue* array = value->array;
        if (index >= 0 && index < array->length && IsWholeArray(&array->items[index]))
            length = array->items[index].array->length;
    }
    SetReal(result, length);
}

void F_ArrayHeight2D(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue* value = ArgumentOrUnset(args, argc, 0);
    // The height is the length of the outer array, whatever its elements are; a wrong argument or
    // count gives 0 without a report.
    SetReal(result, argc == 1 && IsWholeArray(value) ? value->array->length : 0);
}

// --- Element access ---------------------------------------------------------------

void F_ArrayGet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue* array = FollowReference(ArgumentOrUnset(args, argc, 0));
    if (!IsWholeArray(array)) {
        Error_Report("array_get :: argument 0 is not an array %d(%08x)", static_cast<int>(array->kind),
                     array->kind);
        return;
    }
    const bool create = argc > 2 ? Arg_GetBool(args, argc, 2) : false;
    const int index = Arg_GetInt32(args, argc, 1);
    // Cleared after the arguments have been read and right before the slot read, so the test below
    // speaks of this read alone.
    ClearIndexError();
    Variable_ReadSlot(result, array, self, index, create, false);
    if (ArrayIndexErrorRecord.failed)
        Error_Report("array_get :: Index [%d] out of range [%d]", ArrayIndexErrorRecord.index,
                     ArrayIndexErrorRecord.length);
}

namespace {

// Shared body of array_set and array_set_pre. They differ only in returnStored, which makes the
// stored value the result as well.
void ArraySetCommon(const char* name, bool returnStored, RValue* result, CInstance* self, int argc,
                    RValue* args) {
    RValue* array = FollowReference(ArgumentOrUnset(args, argc, 0));
    if (argc != 3 || !IsWholeArray(array)) {
        // When both the count and argument 0 are wrong, the message about the array wins.
        if (array->kind == kArrayKindWord)
            Error_Report("%s :: takes 3 arguments", name);
        else
            Error_Report("%s :: argument 0 is not an array", name);
        return;
    }
    const int index = Arg_GetInt32(args, argc, 1);
    ClearIndexError();
    RefArray_SetElement(array, &args[2], self, index);
    ReportIndexErrorIfFailed(name);
    // The result is taken from the argument and not read back from the array.
    if (returnStored) result->Assign(&args[2]);
}

} // namespace

void F_ArraySet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySetCommon("array_set", false, result, self, argc, args);
}

void F_ArraySetPre(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySetCommon("array_set_pre", true, result, self, argc, args);
}

void F_ArraySetPost(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Neither count nor kind is checked beyond the value to store being there.
    if (argc < 3) {
        Error_Report("array_set_post :: takes 3 arguments");
        return;
    }
    RValue* array = FollowReference(&args[0]);
    const int index = Arg_GetInt32(args, argc, 1);
    ClearIndexError();
    // The old element has to reach result before the store replaces it: for [5, 6], index 1 and
    // value 9, the result is 6 and the array becomes [5, 9].
    Variable_ReadSlot(result, array, self, index, false, false);
    ReportIndexErrorIfFailed("array_set_post");
    RefArray_SetElement(array, &args[2], self, index);
}

void F_ArrayGet2D(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue* outer = FollowReference(ArgumentOrUnset(args, argc, 0));
    if (!IsWholeArray(outer)) {
        Error_Report("array_get_2D :: argument 0 is not an array");
        return;
    }
    if (argc != 3) {
        Error_Report("array_get_2D :: takes 3 arguments");
        return;
    }
    const int i = Arg_GetInt32(args, argc, 1);
    const int j = Arg_GetInt32(args, argc, 2);
    // Keeps the row alive while its element is read, and is released on every return. For [[1, 2],
    // [3, 4]] with i = 1 and j = 0, row holds [3, 4] and the result is 3.
    HeldValue row;
    ClearIndexError();
    {
        // Only the read of the outer array runs under its owner; the block ends before the row is
        // read, which then happens under the caller's owner.
        ArrayOwnerScope owner(outer->array->owner);
        Variable_ReadSlot(&row.value, outer, self, i, false, false);
    }
    ReportIndexErrorIfFailed("array_get_2d");
    // If the read gave a reference to a variable, the row is the array in that variable.
    RValue* inner = FollowReference(&row.value);
    if (!IsWholeArray(inner)) {
        Error_Report("array_get_2D :: first referenced entry is not an array");
        return;
    }
    ClearIndexError();
    Variable_ReadSlot(result, inner, self, j, false, false);
    ReportIndexErrorIfFailed("array_get_2d");
}

namespace {

// What a two-dimensional store hands back: nothing, the value just stored, or the value the
// element had before.
enum class StoreResult { None, Stored, Previous };

// Shared body of the three two-dimensional setters. It runs in two steps, first getting row i,
// creating it if needed, then storing at j in that row. entryName serves only the message about an
// entry that is no array; the other messages use name.
void ArraySet2DCommon(const char* name, const char* entryName, StoreResult mode, RValue* result,
                      CInstance* self, int argc, RValue* args) {
    RValue* outer = FollowReference(ArgumentOrUnset(args, argc, 0));
    const bool isArray = outer->kind == kArrayKindWord;
    // The branches differ in which fault is reported when both are present: without a result the
    // count comes first, with one the array does.
    if (mode == StoreResult::None) {
        if (argc != 4) {
            Error_Report("%s :: takes 4 arguments", name);
            return;
        }
        if (!isArray) {
            Error_Report("%s :: argument 0 is not an array", name);
            return;
        }
    } else if (argc != 4 || !isArray) {
        if (isArray)
            Error_Report("%s :: takes 4 arguments", name);
        else
            Error_Report("%s :: argument 0 is not an array", name);
        return;
    }
    // The kind says array but there is no object behind it: nothing is stored and nothing is
    // reported.
    if (!outer->array) return;
    const int i = Arg_GetInt32(args, argc, 1);
    const int j = Arg_GetInt32(args, argc, 2);

    // Element i, made an array and the outer array grown as needed; the
    // read hands out a pointer to the element slot.
    HeldValue reference;
    ClearIndexError();
    {
        ArrayOwnerScope owner(outer->array->owner);
        Variable_ReadSlot(&reference.value, outer, self, i, true, true);
    }
    ReportIndexErrorIfFailed(name);
    // The ptr field has a meaning only for the pointer kind. Any other kind means the read gave no
    // slot, and the null leads to the report below.
    const RValue* element = reference.value.Kind() == RValueKind::Pointer
                                ? static_cast<const RValue*>(reference.value.ptr)
                                : nullptr;
    if (!element || !IsWholeArray(element)) {
        Error_Report("%s :: first referenced entry is not an array", entryName);
        return;
    }
    // The row is held by a value of its own: a getter or setter run below may
    // resize the outer array and move the slot the pointer names.
    HeldValue row;
    row.value.CopyFrom(element);

    // Must come before the store, which overwrites the element. For a row [1, 2], j = 0 and value
    // 7, Previous returns 1 and Stored returns 7.
    if (mode == StoreResult::Previous) {
        ClearIndexError();
        Variable_ReadSlot(result, &row.value, self, j, false, false);
        ReportIndexErrorIfFailed(name);
    }
    ClearIndexError();
    RefArray_SetElement(&row.value, &args[3], self, j);
    ReportIndexErrorIfFailed(name);
    if (mode == StoreResult::Stored) result->Assign(&args[3]);
}

} // namespace

void F_ArraySet2D(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySet2DCommon("array_set_2d", "array_set_2D", StoreResult::None, result, self, argc, args);
}

void F_ArraySet2DPre(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySet2DCommon("array_set_2d_pre", "array_set_2D_pre", StoreResult::Stored, result, self, argc, args);
}

void F_ArraySet2DPost(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ArraySet2DCommon("array_set_2d_post", "array_set_2D_post", StoreResult::Previous, result, self, argc,
                     args);
}

// --- Comparison ----------------------------------------------------------------------

namespace {

// Returns 0 for equal arrays. A null array counts as empty, so it equals an array of length 0. The
// caller tests only for 0, so the sign carries no meaning for array_equals.
int CompareArrays(const RefDynamicArrayOfRValue* a, const RefDynamicArrayOfRValue* b, int depth) {
    // An array that contains itself would recurse without end; the depth limit turns that into a
    // report and an answer of not equal.
    if (!ValueNesting_Admits(depth)) {
        Error_Report("array_equals :: arrays nested deeper than %d", kValueNestingLimit);
        return 1;
    }
    const int lengthA = a ? a->length : 0;
    const int lengthB = b ? b->length : 0;
    // Lengths decide first: [1, 2] against [1, 2, 3] gives 1, and the loop, which runs only while
    // c is 0, compares no element.
    int c = lengthB - lengthA;
    for (int i = 0; c == 0 && i < lengthA; ++i) {
        const RValue* x = &a->items[i];
        const RValue* y = &b->items[i];
        // Nested arrays are compared by content, one level deeper. Every other pair, including an
        // array against something else, goes to the value comparison.
        if (x->kind == kArrayKindWord && y->kind == kArrayKindWord)
            c = CompareArrays(x->array, y->array, depth + 1);
        else
            c = RValue_Compare(y, x, g_MathEpsilon, false);
    }
    return c;
}

} // namespace

void F_ArrayEquals(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Set before the checks, so every early return answers false.
    SetBool(result, false);
    if (argc != 2) {
        Error_Report("array_equals :: takes 2 arguments");
        return;
    }
    if (!IsArrayKind(&args[0]) || !IsArrayKind(&args[1])) {
        if (args[0].kind == kArrayKindWord)
            Error_Report("array_equals :: argument 1 is not an array");
        else
            Error_Report("array_equals :: argument 0 is not an array");
        return;
    }
    // SetBool has already given result its kind, so only the number has to change.
    result->real = CompareArrays(args[0].array, args[1].array, 0) == 0 ? 1.0 : 0.0;
}

// --- Creation and copying ---------------------------------------------------------------

void F_ArrayCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int n = Arg_GetInt32(args, argc, 0);
    RefDynamicArrayOfRValue* array = RefArray_Create();
    // The new array belongs to the owner current at the time of the call, which array_push and
    // array_insert later put back in force for their writes.
    array->owner = ArrayOwner;
    result->Free();
    // Result takes the array before it grows, so the script still gets an array when the length is
    // below 1 (then an empty one) or the growth fails.
    result->kind = kArrayKindWord;
    result->flags = 0;
    result->array = array;
    if (n < 1 || !array->Grow(n)) return; // new elements are the real 0
    if (argc >= 2) {
        // The loop stores into the elements directly and not through the slot functions, so the
        // array is named here as the holder of those values for the collector.
        BarrierOwnerScope holder(array);
        for (int i = n - 1; i >= 0; --i)
            array->items[i].CopyFrom(&args[1]);
    }
}

void F_ArrayCopy(RValue* /*result*/, CInstance* self, CInstance*, int argc, RValue* args) {
    if (argc != 5) {
        Error_Report("array_copy :: takes 5 arguments");
        return;
    }
    // The arguments are the destination, its index, the source, its index and the count.
    RValue* dest = &args[0];
    RValue* src = &args[2];
    if (!IsArrayKind(dest) || !IsArrayKind(src)) {
        if (dest->kind == kArrayKindWord)
            Error_Report("array_copy :: argument 2 is not an array");
        else
            Error_Report("array_copy :: argument 0 is not an array");
        return;
    }
    // Kept in 64 bits because the negation and sums below can leave the int range: the negative of
    // the smallest int does not fit in an int.
    const int64_t d = Arg_GetInt32(args, argc, 1);
    const int64_t s = Arg_GetInt32(args, argc, 3);
    const int64_t n = Arg_GetInt32(args, argc, 4);
    if (!dest->array || !src->array) return;
    // Source positions outside src are skipped: only k in [first, end) copies.
    const int64_t first = std::max<int64_t>(0, -s);
    // With a source of length 5, s = -2 and n = 10, first is 2 and end is min(10, 7) = 7, so k
    // from 2 to 6 copies source elements 0 to 4 to d + 2 up to d + 6. A negative n puts end below
    // first, and nothing is copied.
    const int64_t end = std::min<int64_t>(n, static_cast<int64_t>(src->array->length) - s);
    if (end <= first) return;
    if (d + end - 1 > kArrayMaxLength) {
        Error_Report("Array length too large: %lld elements requested, the limit is %d",
                     static_cast<long long>(d + end), kArrayMaxLength);
        return;
    }
    // Within one array the source range is read before any store, so
    // overlapping ranges copy as if through a buffer.
    HeldValues snapshot;
    const bool sameArray = dest->array == src->array;
    // For example, [1, 2, 3, 4] copied onto itself with d = 1, s = 0 and n = 3 becomes [1, 1, 2,
    // 3]. Two different variables holding the same array object count as one array here.
    if (sameArray) {
        snapshot.values.resize(static_cast<size_t>(end - first));
        for (int64_t k = first; k < end; ++k) {
            RValue& held = snapshot.values[static_cast<size_t>(k - first)];
            // Made a valid value before the copy, so that the destructor finds something it can
            // free even if the copy throws.
            RValue_MakeUndefined(&held);
            held.CopyFrom(&src->array->items[s + k]);
        }
    }
    // Going down from the highest index lets the destination reach its final length with the first
    // store instead of growing at each one.
    for (int64_t k = end - 1; k >= first; --k) {
        RValue* value;
        if (sameArray) {
            value = &snapshot.values[static_cast<size_t>(k - first)];
        } else {
            // A setter run by an earlier store may have shortened src.
            RefDynamicArrayOfRValue* from = src->array;
            if (!from || s + k >= from->length) continue;
            value = &from->items[s + k];
        }
        RefArray_SetElement(dest, value, self, static_cast<int>(d + k));
    }
}

// --- Resizing and editing ----------------------------------------------------------------

void F_ArrayResize(RValue* /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    const int n = Arg_GetInt32(args, argc, 1);
    RValue* value = ArgumentOrUnset(args, argc, 0);
    if (!IsArrayKind(value)) {
        Error_Report("array_resize :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = value->array;
    if (!array) return;
    // Comes before any look at the new length, so an immutable array is refused even when its
    // length would stay the same.
    if (array->IsImmutable()) {
        Error_Report("Unable to resize an immutable array");
        return;
    }
    if (n < 0) {
        Error_Report("array_resize :: new length %d is negative", n);
        return;
    }
    // When shrinking, the elements are cleared while they still count as part of the array; once
    // length has dropped, code that goes by length no longer reaches them and what they hold would
    // stay unreleased.
    if (n < array->length) {
        for (int i = array->length - 1; i >= n; --i)
            array->items[i].Clear();
        array->length = n;
    } else {
        array->Grow(n);
    }
}

void F_ArrayPush(RValue* /*result*/, CInstance* self, CInstance*, int argc, RValue* args) {
    RValue* value = ArgumentOrUnset(args, argc, 0);
    if (!IsArrayKind(value)) {
        Error_Report("array_push :: argument 0 is not an array");
        return;
    }
    // A missing array object counts as length 0. The sum with count is formed in 64 bits, so it
    // cannot wrap before it is compared with the limit.
    const int64_t length = value->array ? value->array->length : 0;
    const int count = argc - 1;
    if (count < 1) return;
    if (length + count > kArrayMaxLength) {
        Error_Report("Array length too large: %lld elements requested, the limit is %d",
                     static_cast<long long>(length + count), kArrayMaxLength);
        return;
    }
    // Writes run under the array's own owner. Without an array object the scope sets ArrayOwner to
    // its present value, which changes nothing.
    ArrayOwnerScope owner(value->array ? value->array->owner : ArrayOwner);
    // The last value first: the array takes its final size at once.
    for (int k = count - 1; k >= 0; --k)
        Variable_WriteSlot(value, &args[1 + k], self, static_cast<int>(length + k));
}

void F_ArrayPop(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue* value = ArgumentOrUnset(args, argc, 0);
    if (!IsArrayKind(value)) {
        Error_Report("array_pop :: argument 0 is not an array");
        return;
    }
    // Done before the test for emptiness, so popping an empty array gives undefined without a
    // report.
    result->Free();
    RValue_MakeUndefined(result);
    RefDynamicArrayOfRValue* array = value->array;
    if (!array || array->length == 0) return;
    // The element moves into the result with whatever it holds (an owned
    // object included), so nothing is released twice.
    RValue* last = &array->items[array->length - 1];
    *result = *last;
    // After the byte copy both places hold the same reference. The slot gives up its share here,
    // which leaves result as the only owner.
    RValue_MakeUndefined(last);
    --array->length;
}

void F_ArrayInsert(RValue* /*result*/, CInstance* self, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 1);
    if (index < 0) {
        Error_Report("array_insert :: base index cannot be negative");
        return;
    }
    RValue* value = ArgumentOrUnset(args, argc, 0);
    if (!IsArrayKind(value)) {
        Error_Report("array_insert :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = value->array;
    if (!array) return;
    if (array->IsImmutable()) {
        Error_Report("Unable to resize an immutable array");
        return;
    }
    const int count = argc - 2;
    if (count < 1) return;
    const int64_t oldLength = array->length;
    // An index past the end leaves a gap: with length 3, index 5 and two values, the final length
    // is max(3, 5) + 2 = 7, and elements 3 and 4 are the gap.
    const int64_t needed = std::max<int64_t>(oldLength, index) + count;
    if (needed > kArrayMaxLength) {
        Error_Report("Array length too large: %lld elements requested, the limit is %d",
                     static_cast<long long>(needed), kArrayMaxLength);
        return;
    }
    // This is just the room needed to shift the tail. When the index lies past the end, the writes
    // below extend the array the rest of the way: in the example above it grows to 5 here and to 7
    // with the write at index 6.
    if (!array->Grow(oldLength + count)) return;
    if (index < oldLength) {
        // Taken only now, since growing may move the elements to another block.
        RValue* at = array->items + index;
        // Elements move as bytes, so no reference is added or released. Inserting two values at
        // index 1 of [a, b, c] moves b and c to 3 and 4. The ranges can overlap, which memmove
        // allows.
        std::memmove(static_cast<void*>(at + count), at,
                     static_cast<size_t>(oldLength - index) * sizeof(RValue));
        // The opened slots still hold the bytes of elements that now live further up. Without
        // zeroing them, the writes below would release values that the moved elements still own.
        std::memset(static_cast<void*>(at), 0, static_cast<size_t>(count) * sizeof(RValue)); // real 0
    }
    ArrayOwnerScope owner(array->owner);
    for (int k = count - 1; k >= 0; --k)
        Variable_WriteSlot(value, &args[2 + k], self, index + k);
}

void F_ArrayDelete(RValue* /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 1);
    if (index < 0) {
        Error_Report("array_delete :: base index cannot be negative");
        return;
    }
    int count = Arg_GetInt32(args, argc, 2);
    RValue* value = ArgumentOrUnset(args, argc, 0);
    if (!IsArrayKind(value)) {
        Error_Report("array_delete :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = value->array;
    if (!array) return;
    if (array->IsImmutable()) {
        Error_Report("Unable to resize an immutable array");
        return;
    }
    const int length = array->length;
    // An index equal to the length passes this test, and the clamped count of 0 then ends the call
    // without a report.
    if (index > length) {
        Error_Report("array_delete :: index is not within the array bounds");
        return;
    }
    if (count <= 0) return;
    // Limits the range to what exists: length 5, index 3 and count 9 give 2. From here on index +
    // count stays within length and cannot overflow.
    count = std::min(count, length - index);
    if (count == 0) return;
    for (int i = index; i < index + count; ++i)
        array->items[i].Clear();
    // The deleted elements have been released by now, so the tail can move over them as bytes.
    // Deleting two at index 1 of [a, b, c, d, e] clears b and c and moves d and e to 1 and 2.
    RValue* at = array->items + index;
    std::memmove(static_cast<void*>(at), at + count,
                 static_cast<size_t>(length - index - count) * sizeof(RValue));
    // The last slots still hold the bytes of the elements that moved down; zeroing them keeps one
    // reference from having two owners.
    std::memset(static_cast<void*>(array->items + length - count), 0,
                static_cast<size_t>(count) * sizeof(RValue));
    array->length = length - count;
}

// --- Sorting -------------------------------------------------------------------------------

namespace {

// The numeric sort reads the real field for both kinds, so a mix of reals and bools can take that
// route.
bool IsRealOrBool(const RValue& value) {
    return value.Kind() == RValueKind::Real || value.Kind() == RValueKind::Bool;
}

// A single such element sends the sort to the route that works on a byte copy.
bool MayReportInComparison(const RValue& value) {
    return value.Kind() == RValueKind::Unset || value.Kind() == RValueKind::Array;
}

// The value comparison of two reals or bools, unrolled: equal within
// epsilon, same-sign infinities equal, a NaN difference orders after.
bool SortNumbersInPlace(RefDynamicArrayOfRValue* array, bool ascending) {
    const double epsilon = g_MathEpsilon;
    const size_t n = static_cast<size_t>(array->length);
    if (ascending)
        return BoundedSort(array->items, n, [epsilon](const RValue& x, const RValue& y) {
            // A NaN difference fails this test, so neither a NaN nor two infinities of the same
            // sign are ever placed first by it.
            return x.real - y.real < -epsilon; // compares below 0
        });
    return BoundedSort(array->items, n, [epsilon](const RValue& x, const RValue& y) {
        const double d = x.real - y.real; // compares above 0
        // Subtracting equal infinities also gives NaN, and the second test takes that case out, so
        // they count as equal. Opposite infinities give an infinite difference, which the first
        // test settles.
        return d > epsilon || (std::isnan(d) && !(std::isinf(x.real) && std::isinf(y.real)));
    });
}

// A string element beside the first eight bytes of its text, packed so that
// the numbers' order is the texts' unsigned byte order: most comparisons of
// a sort end on the numbers, without reading either text.
struct StringSortKey {
    uint64_t prefix;
    // A byte copy of the element that adds no reference, so it must not be released through the
    // key.
    RValue value;
};

// The key functions read the text without testing for null, so every element must pass this test
// before they are used.
bool HasText(const RValue& value) {
    return value.Kind() == RValueKind::String && value.str && value.str->RawText();
}

uint64_t StringSortPrefix(const char* text) {
    uint64_t prefix = 0;
    // Stops at the end of a short text and leaves the other bytes 0: "ab" gives
    // 0x6162000000000000. The unsigned cast keeps bytes above 127 from being extended with their
    // sign, which would spoil the higher bytes.
    for (int i = 0; i < 8 && text[i]; ++i)
        prefix |= uint64_t(static_cast<unsigned char>(text[i])) << (56 - 8 * i);
    return prefix;
}

// The string comparison of the value comparison (strcmp's sign) on keys.
int CompareStringKeys(const StringSortKey& x, const StringSortKey& y) {
    // The first character sits in the highest byte, so the numbers differ where the texts first
    // do. A text that ends early has a 0 there and comes before a longer one: "ab" precedes "abc".
    if (x.prefix != y.prefix) return x.prefix < y.prefix ? -1 : 1;
    // Equal first bytes: a text that ended among them ended in both.
    if ((x.prefix & 0xff) == 0) return 0;
    // Both texts have at least eight bytes here, so the offset lands inside the text or on its
    // terminator.
    return std::strcmp(x.value.str->RawText() + 8, y.value.str->RawText() + 8);
}

// Strings that all have a text, sorted as keys and written back: the same
// stable order as the value comparison gives. False when the keys could not
// be had (the caller sorts the usual way).
bool SortStringsByKey(RefDynamicArrayOfRValue* array, bool ascending) {
    const size_t n = static_cast<size_t>(array->length);
    auto* keys = static_cast<StringSortKey*>(
        MemoryManager::Alloc(n * sizeof(StringSortKey), __FILE__, __LINE__, false));
    if (!keys) return false;
    for (size_t i = 0; i < n; ++i) {
        keys[i].prefix = StringSortPrefix(array->items[i].str->RawText());
        // The array remains the owner while the keys are sorted; writing back only rearranges the
        // same values, so no reference count changes.
        std::memcpy(static_cast<void*>(&keys[i].value), &array->items[i], sizeof(RValue));
    }
    const bool sorted = BoundedSort(keys, n, [ascending](const StringSortKey& x, const StringSortKey& y) {
        const int c = CompareStringKeys(x, y);
        return ascending ? c < 0 : c > 0;
    });
    // Only the keys have been moved so far. If the sort failed, the array is untouched and the
    // caller can still sort it another way.
    if (sorted)
        for (size_t i = 0; i < n; ++i)
            std::memcpy(static_cast<void*>(&array->items[i]), &keys[i].value, sizeof(RValue));
    // Gives back the memory alone; the values in the keys belong to the array.
    MemoryManager::Free(keys);
    return sorted;
}

// Sorts a byte copy of the elements by the value comparison and moves it
// back only when the sort finished: no script code runs, so the array
// cannot change meanwhile, and a reported comparison leaves it as it was.
void SortByValue(RefDynamicArrayOfRValue* array, bool ascending) {
    // The routes are tried from the most specific to the most general: numbers only, texts only,
    // elements whose comparison cannot report, and last the guarded sort of a byte copy.
    const int n = array->length;
    // Numbers alone cannot make the comparison report: sorted in place.
    if (std::all_of(array->items, array->items + n, IsRealOrBool)) {
        if (!SortNumbersInPlace(array, ascending))
            Error_Report("Out of memory sorting an array of %d elements", n);
        return;
    }
    // If the keys cannot be had, control falls through to the general comparison, which texts also
    // pass.
    if (std::all_of(array->items, array->items + n, HasText) && SortStringsByKey(array, ascending)) return;
    // Without unset values and arrays the comparison has nothing to report
    // either.
    if (std::none_of(array->items, array->items + n, MayReportInComparison)) {
        const double epsilon = g_MathEpsilon;
        const bool sorted =
            BoundedSort(array->items, static_cast<size_t>(n), [&](const RValue& x, const RValue& y) {
                // Equal elements are less in neither direction, so descending order does not
                // reverse them among themselves.
                const int c = RValue_Compare(&x, &y, epsilon, false);
                return ascending ? c < 0 : -c < 0;
            });
        if (!sorted) Error_Report("Out of memory sorting an array of %d elements", n);
        return;
    }
    const size_t bytes = static_cast<size_t>(n) * sizeof(RValue);
    auto* copy = static_cast<RValue*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, false));
    if (!copy) {
        Error_Report("Out of memory sorting an array of %d elements", n);
        return;
    }
    // The copy holds the same references as the array without counting them, so it is dropped as
    // plain memory whichever way the sort ends.
    std::memcpy(static_cast<void*>(copy), array->items, bytes);
    const double epsilon = g_MathEpsilon;
    std::exception_ptr failure;
    auto less = [&](const RValue& x, const RValue& y) {
        // After a first failure each comparison answers false at once, so the sort runs out
        // without comparing further and the exception is kept for later.
        if (failure) return false;
        try {
            const int c = RValue_Compare(&x, &y, epsilon, false);
            return ascending ? c < 0 : -c < 0;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    };
    const bool sorted = BoundedSort(copy, static_cast<size_t>(n), less);
    // The copy is a rearrangement of the same elements, so it can replace them as bytes with
    // nothing to release.
    if (sorted && !failure) std::memcpy(static_cast<void*>(array->items), copy, bytes);
    // Has to come before the rethrow, which would leave the function without freeing the copy.
    MemoryManager::Free(copy);
    if (failure) std::rethrow_exception(failure);
    if (!sorted) Error_Report("Out of memory sorting an array of %d elements", n);
}

// A private array kept alive by the keep-alive container while script code
// runs, freed on every way out.
class PrivateArray {
public:
    PrivateArray() : array(RefArray_Create()) { ObjectContainer_Add(array); }
    ~PrivateArray() {
        // Removed from the container before it is freed, so the container never lists a dead
        // array.
        ObjectContainer_Remove(array);
        array->Free(false);
    }
    // A copy would remove and free the same array a second time.
    PrivateArray(const PrivateArray&) = delete;
    PrivateArray& operator=(const PrivateArray&) = delete;

    RefDynamicArrayOfRValue* array;
};

// Sorts by a script function. The function sees copies of private copies
// of the elements, so whatever it does to the array (resize, clear, sort it
// again) cannot move what the sort reads; the order found is written back
// over the elements the array still has.
void SortByFunction(RefDynamicArrayOfRValue* array, const RValue* function) {
    // The called function may overwrite the variable it came from, so the sort keeps a hold of its
    // own on it.
    HeldValue held;
    held.value.CopyFrom(function);
    KXObjectBase* functionObject = held.value.obj;
    const int n = array->length;
    PrivateArray snapshot;
    // If there is no room for the snapshot, the array stays in its old order.
    if (!snapshot.array->Grow(n)) return;
    {
        // These copies go straight into the elements, so the snapshot is named as their holder for
        // the collector.
        BarrierOwnerScope holder(snapshot.array);
        for (int i = 0; i < n; ++i)
            snapshot.array->items[i].CopyFrom(&array->items[i]);
    }
    // Whatever leaves the comparison (an error, a throw on its way to a try
    // block) stops the sort: the merge moves elements as bytes and must not
    // be left half done.
    std::exception_ptr failure;
    auto less = [&](const RValue& x, const RValue& y) {
        if (failure) return false;
        try {
            // Made anew for each call, so a function that assigns to its arguments does not alter
            // the elements being sorted.
            HeldValue a, b, answer;
            a.value.CopyFrom(&x);
            b.value.CopyFrom(&y);
            RValue* arguments[2] = {&a.value, &b.value};
            Method_Call(functionObject, functionObject, &answer.value, 2, &held.value, arguments);
            // Only a negative answer puts x before y. With a function returning the first argument
            // minus the second, 3 and 8 give -5, so 3 comes first.
            return RValue_ToInt32(&answer.value) < 0;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    };
    const bool sorted = BoundedSort(snapshot.array->items, static_cast<size_t>(n), less);
    // Tested before sorted, because a sort can finish normally after its comparison caught an
    // exception. The snapshot is freed by its destructor on the way out.
    if (failure) std::rethrow_exception(failure);
    if (!sorted) {
        Error_Report("Out of memory sorting an array of %d elements", n);
        return;
    }
    // The caller tested this before the sort, but the script function has run since and may have
    // changed it.
    if (array->IsImmutable()) {
        Error_Report("Unable to resize an immutable array");
        return;
    }
    // Read again after the calls. If the function cut five elements down to three, the first three
    // of the sorted order are written; elements added beyond n stay where they are.
    const int count = std::min(n, array->length);
    BarrierOwnerScope holder(array);
    for (int i = 0; i < count; ++i)
        array->items[i].Assign(&snapshot.array->items[i]);
}

} // namespace

void F_ArraySort(RValue* /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    RValue* value = ArgumentOrUnset(args, argc, 0);
    if (!IsArrayKind(value)) {
        Error_Report("array_sort :: argument 0 is not an array");
        return;
    }
    const RValue* order = ArgumentOrUnset(args, argc, 1);
    // Only a callable object counts as a comparison function. Any other argument is read as a
    // bool, where true means ascending.
    const bool byFunction = order->Kind() == RValueKind::Object && order->obj && JS_IsCallable(order);
    const bool ascending = byFunction ? true : Arg_GetBool(args, argc, 1);
    RefDynamicArrayOfRValue* array = value->array;
    if (!array) return;
    if (array->IsImmutable()) {
        Error_Report("Unable to resize an immutable array");
        return;
    }
    // With fewer than two elements there is nothing to order, and a given function is not called
    // at all.
    if (array->length < 2) return;
    if (byFunction)
        SortByFunction(array, order);
    else
        SortByValue(array, ascending);
}

void F_ArraySetOwner(RValue* /*result*/, CInstance*, CInstance*, int argc, RValue* args) {
    // Stays in force until it is set again, unlike the scopes above, which put the old owner back.
    // Arrays made by array_create from now on carry this owner.
    ArrayOwner = Arg_GetInt64(args, argc, 0);
}

// --- Registration -----------------------------------------------------------------------------

const BuiltinRow kArrayBuiltins[22] = {
    {"array_length", F_ArrayLength, 1},
    {"array_length_1d", F_ArrayLength, 1},
    {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_get", F_ArrayGet, 2, 2, 3},
    {"array_set", F_ArraySet, 3, 0, kAnyArgumentCount},
    {"array_set_pre", F_ArraySetPre, 3, 0, kAnyArgumentCount},
    {"array_set_post", F_ArraySetPost, 3, 0, kAnyArgumentCount},
    {"array_get_2D", F_ArrayGet2D, 2, 0, kAnyArgumentCount},
    {"array_set_2D", F_ArraySet2D, 3, 0, kAnyArgumentCount},
    {"array_set_2D_pre", F_ArraySet2DPre, 3, 0, kAnyArgumentCount},
    {"array_set_2D_post", F_ArraySet2DPost, 3, 0, kAnyArgumentCount},
    {"array_equals", F_ArrayEquals, 2, 0, kAnyArgumentCount},
    {"array_create", F_ArrayCreate, -1},
    {"array_copy", F_ArrayCopy, 5, 0, kAnyArgumentCount},
    {"array_resize", F_ArrayResize, 2},
    {"array_push", F_ArrayPush, -1},
    {"array_pop", F_ArrayPop, 1},
    {"array_insert", F_ArrayInsert, -1},
    {"array_delete", F_ArrayDelete, 3},
    {"array_sort", F_ArraySort, 2},
    {"@@array_set_owner@@", F_ArraySetOwner, 1},
};
