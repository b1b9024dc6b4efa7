// Array objects: element store, "length", the constructor and the methods of
// Array.prototype.
#include "script/standard/ArrayObject.h"

#include "core/code/ArgumentReaders.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueNesting.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/GlobalObject.h"
#include "script/standard/PropertyPut.h"
#include "script/standard/StandardSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace stdobj;

// Elements do not live on the array itself but in a second object held in its slot 1. Null means
// the object has no such store, and callers must test for it; Count turns it into zero elements.
KXObjectBase* JS_ElementStore(KXObjectBase* object) {
    if (!object) return nullptr;
    if (!ClassIs(object, "Array") && !ClassIs(object, "Arguments")) return nullptr;
    const RValue* slot = object->GetSlot(1);
    if (!slot || slot->Kind() != RValueKind::Object || !slot->obj) return nullptr;
    return slot->obj;
}

// Stricter than JS_ElementStore: an Arguments object has a store too, but gives null here.
KXObjectBase* JS_ArrayObjectStore(KXObjectBase* object) {
    return object && ClassIs(object, "Array") ? JS_ElementStore(object) : nullptr;
}

// Succeeds only for decimal digits with a value up to 4294967295, and writes index only on
// success. Callers still have to compare the index with kArrayMaxElements themselves.
bool JS_ArrayIndexName(const char* name, uint32_t* index) {
    if (!name) return false;
    uint64_t value = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Testing after each digit keeps value below 2^32 before the next multiplication, so the
        // 64-bit accumulator cannot wrap however long the name is.
        if (value > 0xFFFFFFFFull) return false;
    }
    *index = static_cast<uint32_t>(value);
    return true;
}

namespace {

// Makes the store's block hold exactly capacity slots; new ones fill.
bool ResizeStore(KXObjectBase* store, int capacity, RValueKind fill) {
    // Without a block the recorded capacity counts as 0, so nothing is copied or freed through a
    // null pointer.
    const int old = store->fixedSlots ? store->fixedSlotCapacity : 0;
    // The early return also needs an existing block: a request for 0 slots on a store without one
    // goes on and allocates a single slot, which leaves fixedSlots non-null.
    if (capacity == old && store->fixedSlots) return true;
    auto* slots = static_cast<RValue*>(MemoryManager::Alloc(
        sizeof(RValue) * size_t(capacity > 0 ? capacity : 1), __FILE__, __LINE__, false));
    // Nothing has been changed yet, so a failed allocation leaves the store usable with its old
    // block.
    if (!slots) return false;
    const int kept = old < capacity ? old : capacity;
    // The bytes move without touching reference counts, so the new block takes over the
    // references. That is why only the slots from kept upwards are freed below, and the old block
    // is then released without freeing the kept values.
    if (kept > 0) std::memcpy(static_cast<void*>(slots), store->fixedSlots, sizeof(RValue) * size_t(kept));
    for (int i = kept; i < old; ++i)
        store->fixedSlots[i].Free();
    for (int i = kept; i < capacity; ++i) {
        RValue_InitUnset(&slots[i]);
        if (fill == RValueKind::Undefined) RValue_MakeUndefined(&slots[i]);
    }
    MemoryManager::Free(store->fixedSlots);
    store->fixedSlots = slots;
    store->fixedSlotCapacity = capacity;
    // Shrinking may cut off live elements, so the count has to follow; growing leaves it alone,
    // because spare capacity is not length.
    if (store->fixedSlotCount > capacity) store->fixedSlotCount = capacity;
    return true;
}

KXObjectBase* StoreOf(KXObjectBase* array) {
    return JS_ElementStore(array);
}

// Callers that run script between reads call this again each time instead of keeping the number,
// since the script may have changed the array.
uint32_t Count(KXObjectBase* store) {
    return store ? static_cast<uint32_t>(store->fixedSlotCount) : 0;
}

} // namespace

// Writes one element, growing the block as needed. Returns false, with the elements unchanged, for
// a null store, an index outside 0 ... kArrayMaxElements - 1 or a failed allocation.
bool JS_ArrayStore_Put(KXObjectBase* store, int index, const RValue* value) {
    if (!store || index < 0 || static_cast<uint32_t>(index) >= kArrayMaxElements) return false;
    if (index >= store->fixedSlotCapacity || !store->fixedSlots) {
        // Growth is by half, so appending one at a time does not reallocate at each step: a full
        // block of 10 grows to 15 for index 10. When half is not enough, as for index 100, the
        // block gets exactly index + 1 slots, here 101. The 64-bit arithmetic keeps the
        // multiplication from overflowing.
        const long long grown = static_cast<long long>(store->fixedSlotCapacity) * 3 / 2;
        long long capacity = grown > index ? grown : static_cast<long long>(index) + 1;
        // The clamp still leaves room for index, which was checked above to be below the same
        // limit.
        if (capacity > kArrayMaxElements) capacity = kArrayMaxElements;
        // New slots are Unset rather than Undefined, so positions skipped by a write past the end
        // stay holes.
        if (!ResizeStore(store, static_cast<int>(capacity), RValueKind::Unset)) return false;
    }
    BarrierOwnerScope owner(store);
    RValue* slot = &store->fixedSlots[index];
    slot->Assign(value);
    // The attributes come from the value, but the ownership flag must not: with it on both,
    // releasing the slot and releasing the value would each delete the same object.
    slot->flags = value->flags & ~kRValueFlagOwnedPointer;
    // Only a write at or past the end changes the count: index 5 in an array of 2 makes the count
    // 6, with holes at 2, 3 and 4.
    if (index >= store->fixedSlotCount) store->fixedSlotCount = index + 1;
    return true;
}

// --- Element and length access ----------------------------------------------------

void JS_Array_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name) {
    uint32_t index = 0;
    KXObjectBase* store = StoreOf(object);
    // With a store present, an index name is answered from it alone. A hole inside the count comes
    // back as Unset, while a position past the end comes back as Undefined, and the two kinds mean
    // different things to the methods below.
    if (store && JS_ArrayIndexName(name, &index)) {
        // A raw copy, as every get-own hook gives.
        if (index < Count(store))
            *result = store->fixedSlots[index];
        else
            RValue_MakeUndefined(result);
        return;
    }
    ObjectModel_GetOwnProperty(object, result, name);
}

// Index names below the limit go straight to the store without a look at existing attributes;
// throwFlag matters only on the ObjectModel paths.
int JS_Array_DefineOwnProperty(KXObjectBase* object, const char* name, RValue* value, bool throwFlag) {
    uint32_t index = 0;
    KXObjectBase* store = StoreOf(object);
    if (store && JS_ArrayIndexName(name, &index)) {
        if (index >= kArrayMaxElements) {
            // Kept out of the store instead of allocating gigabytes.
            return ObjectModel_DefineOwnProperty(object, name, value, throwFlag);
        }
        JS_ArrayStore_Put(store, static_cast<int>(index), value);
        return 1;
    }
    return ObjectModel_DefineOwnProperty(object, name, value, throwFlag);
}

// The short way for plain writes: an index skips the define dispatch, and everything else,
// including indexes at or above the limit, goes through it.
void JS_Array_PutByName(KXObjectBase* object, RValue* value, const char* name) {
    uint32_t index = 0;
    KXObjectBase* store = StoreOf(object);
    if (store && JS_ArrayIndexName(name, &index) && index < kArrayMaxElements) {
        JS_ArrayStore_Put(store, static_cast<int>(index), value);
        return;
    }
    JS_DefineOwnPropertyDispatch(object, name, value, false);
}

// The length is the store's count, not its capacity. An object of another class that inherits this
// accessor reads 0.
void JS_Array_GetLength(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    KXObjectBase* store = ClassIs(self, "Array") ? StoreOf(self) : nullptr;
    SetReal(result, store ? store->fixedSlotCount : 0);
}

void JS_Array_SetLength(RValue*, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    const uint32_t length = Arg_GetUInt32(args, argc, 0);
    if (!ClassIs(self, "Array")) return;
    KXObjectBase* store = StoreOf(self);
    if (!store) return;
    if (length > kArrayMaxElements) return JS_ThrowRangeError("NoMessage");
    const int n = static_cast<int>(length);
    // Runs to the capacity rather than the count, so nothing left in spare slots can reappear when
    // the count is raised. Resetting to Unset after Free also keeps ResizeStore from releasing the
    // same value again.
    for (int i = n; i < store->fixedSlotCapacity && store->fixedSlots; ++i) {
        store->fixedSlots[i].Free();
        RValue_InitUnset(&store->fixedSlots[i]);
    }
    // The block is fitted exactly to the new length. Going from capacity 2 to length 5 makes slots
    // 2 to 4 Undefined, whereas slots that already existed were made Unset by the loop above.
    if (n != store->fixedSlotCapacity) ResizeStore(store, n, RValueKind::Undefined);
    store->fixedSlotCount = n;
}

void JS_NewArrayObject(RValue* result, KXObjectBase*, KXObjectBase*, int capacity, RValue*) {
    // The parameters follow the built-in function signature, with the wanted capacity in the place
    // of the argument count. The old content of result is released first, so result must hold a
    // valid value on entry.
    result->Free();
    KXObjectBase* array = JS_NewPlainObject(result);
    if (!array) return;
    BarrierOwnerScope root(array);
    // The prototype is still null until JS_InitArray has run, so the barrier is issued only when
    // there is an object to point to.
    array->prototype = JS_ArrayPrototype;
    if (JS_ArrayPrototype) GC_WriteBarrier(array, JS_ArrayPrototype);
    array->className = "Array";
    // These two hooks are what routes index names to the store; without them elements would be
    // handled as ordinary named members.
    array->getOwnProperty = JS_Array_GetOwnProperty;
    array->defineOwnProperty = JS_Array_DefineOwnProperty;
    array->AddObject("length", JS_NewAccessorPair(JS_Array_GetLength, JS_Array_SetLength), kMethodAttributes);
    // Slot 0 receives a plain object whose "constructor" member points back to the array. The
    // element store must go to slot 1, because JS_ElementStore looks there.
    RValue holder;
    RValue_MakeUndefined(&holder);
    KXObjectBase* constructorHolder = JS_NewPlainObject(&holder);
    constructorHolder->AddObject("constructor", array, kMethodAttributes);
    ObjectModel_SetObjectSlot(array, 0, constructorHolder, 0);
    KXObjectBase* store = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    ObjectModel_SetObjectSlot(array, 1, store, 0);
    // This only reserves room. The count stays 0, and a caller that wants the slots to be
    // elements, such as JS_ArrayConstructor, raises it afterwards.
    if (capacity > 0)
        ResizeStore(store, capacity < int(kArrayMaxElements) ? capacity : int(kArrayMaxElements),
                    RValueKind::Unset);
    store->fixedSlotCount = 0;
}

void JS_ArrayConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc < 0 || !args) argc = 0;
    // Only a single numeric argument is a length: Array(3) gives three holes, while Array("3") and
    // Array(3, 4) give arrays holding their arguments.
    const RValueKind kind = argc == 1 ? args[0].Kind() : RValueKind::Unset;
    if (kind == RValueKind::Real || kind == RValueKind::Int32 || kind == RValueKind::Int64) {
        const double n = kind == RValueKind::Real    ? args[0].real
                         : kind == RValueKind::Int32 ? args[0].i32
                                                     : static_cast<double>(args[0].i64);
        // The test is written as a negated range so that NaN, for which each comparison is false,
        // is refused as well. -1 fails the lower bound and 2.5 fails because its floor is 2.
        if (!(n >= 0 && n <= 4294967295.0 && std::floor(n) == n)) return JS_ThrowRangeError("NoMessage");
        // A length the store cannot hold is refused rather than allocated.
        if (n > kArrayMaxElements) return JS_ThrowRangeError("NoMessage");
        const int count = static_cast<int>(n);
        JS_NewArrayObject(result, nullptr, nullptr, count, nullptr);
        // The slots were reserved as Unset, so raising the count turns them into holes without
        // writing any element.
        if (KXObjectBase* store = StoreOf(result->obj)) store->fixedSlotCount = count;
        return;
    }
    JS_NewArrayObject(result, nullptr, nullptr, argc, nullptr);
    KXObjectBase* store = StoreOf(result->obj);
    for (int i = 0; i < argc && store; ++i) {
        // A raw copy lets the attributes be added without changing the caller's argument. It is
        // not freed, because the reference still belongs to args.
        RValue element = args[i];
        element.flags |= kMethodAttributes;
        JS_ArrayStore_Put(store, i, &element);
    }
}

// --- Generic helpers ---------------------------------------------------------------

namespace {

// Sixteen bytes are enough: the largest uint32_t has ten digits, plus the terminating zero.
std::string IndexName(uint32_t k) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", k);
    return text;
}

// Reads by name through JS_Get, so the generic methods also work on objects that have no element
// store. The previous content of result is released first; the caller owns what it gets.
void Read(KXObjectBase* o, uint32_t k, RValue* result) {
    result->Free();
    JS_Get(o, result, IndexName(k).c_str());
}

bool Exists(KXObjectBase* o, uint32_t k) {
    // Only the kind is looked at, and the raw copy holds no reference of its own, so it is not
    // freed. An element holding Undefined exists; a hole does not.
    RValue raw;
    return JS_GetProperty(o, &raw, IndexName(k).c_str()) != static_cast<int>(RValueKind::Unset);
}

void Put(KXObjectBase* o, uint32_t k, RValue* value) {
    JS_Put(o, value, IndexName(k).c_str(), false);
}

void Delete(KXObjectBase* o, uint32_t k) {
    HeldValue ignored;
    const std::string name = IndexName(k);
    // An object's own delete hook takes precedence, and the object model's default serves objects
    // without one.
    if (o->deleteProperty)
        o->deleteProperty(o, &ignored.value, name.c_str(), true);
    else
        ObjectModel_Delete(o, &ignored.value, name.c_str(), true);
}

uint32_t LengthOf(KXObjectBase* o) {
    HeldValue length;
    JS_Get(o, &length.value, "length");
    double n = 0;
    // A length that cannot be converted counts as 0, so the generic methods treat such an object
    // as empty.
    if (ToReal(&length.value, &n) != kJSStatusOk) return 0;
    return JS_DoubleToUint32(n);
}

// Takes a double because a sum such as the one in Push can exceed the uint32_t range. On an Array
// the write arrives at JS_Array_SetLength, which can also cut the store down.
void PutLength(KXObjectBase* o, double length) {
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Real);
    value.flags = 0;
    value.real = length;
    JS_Put(o, &value, "length", false);
}

// Defines value at index on a new result array (attributes 7).
void DefineAt(KXObjectBase* array, uint32_t index, const RValue* value) {
    RValue copy = *value;
    copy.flags = kAllAttributes;
    // The limit is tested before the cast, so a large uint32_t cannot turn into a negative int;
    // elements beyond it are left out.
    if (index < kArrayMaxElements) JS_ArrayStore_Put(StoreOf(array), static_cast<int>(index), &copy);
}

void ThisArray(RValue* result, KXObjectBase* self) {
    SetObject(result, self);
}

// --- Methods ---------------------------------------------------------------------

// Joins under way: an element that is an Array object joins its own
// elements through its toString, so nesting (or an array holding itself)
// recurses through here.
int s_joinDepth = 0;

bool JoinInto(KXObjectBase* o, const std::string& separator, std::string* out, bool locale) {
    // The depth is tested before Level counts this call, so a refused call leaves the counter as
    // it was.
    if (!ValueNesting_Admits(s_joinDepth)) {
        JS_ThrowRangeError("Array.join : arrays nested too deeply");
        return false;
    }
    // The destructor lowers the counter on every way out, including an exception passing through
    // this frame. A missed decrement would leave later joins with less depth than they should
    // have.
    struct Level {
        Level() { ++s_joinDepth; }
        ~Level() { --s_joinDepth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
    } level;
    const uint32_t len = LengthOf(o);
    bool previousMissing = false;
    for (uint32_t k = 0; k < len; ++k) {
        HeldValue element;
        Read(o, k, &element.value);
        // The separator depends on the element before: after one read as Unset it is left out, but
        // after Undefined or Null it is written. So 1, hole, 3 joins to "1,3" and 1, undefined, 3
        // joins to "1,,3".
        if (k > 0 && !previousMissing) out->append(separator);
        previousMissing = element.value.Kind() == RValueKind::Unset;
        const RValueKind kind = element.value.Kind();
        if (previousMissing || kind == RValueKind::Undefined || kind == RValueKind::Null) continue;
        if (locale) {
            HeldValue object;
            if (F_JS_ToObject(&object.value, &element.value) != kJSStatusOk || !IsObject(&object.value)) {
                JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
                return false;
            }
            RValue method;
            JS_GetProperty(object.value.obj, &method, "toLocaleString");
            // An element without a callable toLocaleString adds no text, though its separator has
            // already been written.
            if (!JS_IsCallable(&method)) continue;
            HeldValue called;
            // A call that did not complete ends the join without a new error being raised here.
            if (JS_CallFunction(object.value.obj, object.value.obj, &called.value, method.obj, 0, nullptr) !=
                0)
                return false;
            std::string text;
            if (ToStdString(&called.value, &text) == kJSStatusOk) out->append(text);
            continue;
        }
        std::string text;
        const int status = ToStdString(&element.value, &text);
        // The two failures differ: with kJSStatusThrowing an exception is already under way and
        // must not be covered by another, while any other failure has to be reported here.
        if (status == kJSStatusThrowing) return false;
        if (status != kJSStatusOk) {
            JS_ThrowTypeError("Array.join : toString on element caused exception");
            return false;
        }
        out->append(text);
    }
    return true;
}

void Join(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string separator = ",";
    // The separator is converted before any element is read, so its failure ends the call without
    // running any element's conversion.
    if (argc > 0) {
        const int status = ToStdString(&args[0], &separator);
        if (status == kJSStatusThrowing) return;
        if (status != kJSStatusOk)
            return JS_ThrowTypeError("Array.join : toString on seperator caused exception");
    }
    std::string out;
    if (JoinInto(self, separator, &out, false)) SetBytes(result, out.data(), out.size());
}

void ToStringMethod(RValue* result, KXObjectBase* self, KXObjectBase* other, int, RValue*) {
    RValue join;
    // Looked up by name on the object, so a script that replaces join also changes toString.
    // Without a callable join the method falls back to the toString of the object prototype.
    JS_GetProperty(self, &join, "join");
    if (JS_IsCallable(&join)) {
        JS_CallFunction(self, self, result, join.obj, 0, nullptr);
        return;
    }
    RValue method;
    JS_GetProperty(JS_ObjectPrototype, &method, "toString");
    if (JS_IsCallable(&method)) JS_CallFunction(self, other, result, method.obj, 0, nullptr);
}

void ToLocaleString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    std::string out;
    if (JoinInto(self, ",", &out, true)) SetBytes(result, out.data(), out.size());
}

void Concat(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    HeldValue made;
    JS_NewArrayObject(&made.value, nullptr, nullptr, 0, nullptr);
    KXObjectBase* store = StoreOf(made.value.obj);
    int next = 0;
    // Spreads Array items one level and stores anything else as its text, so [1].concat(2, [3])
    // holds 1, "2" and 3. False means that an error is pending or a write failed, and the whole
    // concat stops.
    auto append = [&](const RValue* item) -> bool {
        if (IsObject(item) && ClassIs(item->obj, "Array")) {
            KXObjectBase* from = StoreOf(item->obj);
            for (int i = 0; from && i < from->fixedSlotCount; ++i) {
                // Holes are skipped without advancing next, so the elements close up: 1, hole, 3
                // contributes two elements, not three.
                if (from->fixedSlots[i].Kind() == RValueKind::Unset) continue;
                if (!JS_ArrayStore_Put(store, next, &from->fixedSlots[i])) return false;
                ++next;
            }
            return true;
        }
        HeldValue text;
        const int status = F_JS_ToString(&text.value, item);
        if (status == kJSStatusThrowing) return false;
        if (status != kJSStatusOk) {
            JS_ThrowTypeError("Array.concat : toString on element caused exception");
            return false;
        }
        text.value.flags = kAllAttributes;
        JS_ArrayStore_Put(store, next++, &text.value);
        return true;
    };
    // A borrowed view of self, so that the receiver goes through the same append as the arguments.
    // It takes no reference and is not released.
    RValue thisValue;
    thisValue.kind = static_cast<uint32_t>(RValueKind::Object);
    thisValue.flags = 0;
    thisValue.obj = self;
    if (!append(&thisValue)) return;
    for (int i = 0; i < argc; ++i)
        if (!append(&args[i])) return;
    result->Free();
    *result = made.value;
    // The raw copy above moved the reference into result. Clearing the holder keeps its destructor
    // from releasing the array that result now refers to.
    RValue_MakeUndefined(&made.value);
}

void Pop(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    const uint32_t len = LengthOf(self);
    // An empty array is left as it is, with no write to its length; Shift, in contrast, writes 0.
    if (len == 0) return SetUndefined(result);
    // The value must be in result before Delete removes the element.
    Read(self, len - 1, result);
    Delete(self, len - 1);
    PutLength(self, len - 1);
}

void Push(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    // A single argument on a real Array is appended directly, without building index names. If the
    // store refuses it, control falls through to the generic path.
    if (ClassIs(self, "Array") && argc == 1) {
        KXObjectBase* store = StoreOf(self);
        // Stored writable: an element without attributes would refuse every
        // later generic write.
        RValue element = args[0];
        element.flags = kAllAttributes;
        if (store && JS_ArrayStore_Put(store, store->fixedSlotCount, &element))
            return SetReal(result, store->fixedSlotCount);
    }
    const uint32_t len = LengthOf(self);
    for (int i = 0; i < argc; ++i)
        Put(self, len + static_cast<uint32_t>(i), &args[i]);
    // Summed as a double so that the new length does not wrap at 2^32.
    const double length = static_cast<double>(len) + argc;
    PutLength(self, length);
    SetReal(result, length);
}

void Reverse(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    const uint32_t len = LengthOf(self);
    // Swaps pairs from the outside in: length 5 swaps 0 with 4 and 1 with 3, and the middle
    // element stays.
    for (uint32_t lower = 0; lower < len / 2; ++lower) {
        const uint32_t upper = len - 1 - lower;
        HeldValue a, b;
        Read(self, lower, &a.value);
        Read(self, upper, &b.value);
        // Both values and both existence answers are taken before the first write, since that
        // write changes one of the two positions. A hole travels too: the position facing it is
        // deleted rather than set to undefined.
        const bool hasLower = Exists(self, lower), hasUpper = Exists(self, upper);
        if (hasUpper)
            Put(self, lower, &b.value);
        else
            Delete(self, lower);
        if (hasLower)
            Put(self, upper, &a.value);
        else
            Delete(self, upper);
    }
    ThisArray(result, self);
}

void Shift(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    const uint32_t len = LengthOf(self);
    if (len == 0) {
        PutLength(self, 0);
        return SetUndefined(result);
    }
    // Has to come first, because the loop's first step overwrites position 0.
    Read(self, 0, result);
    // Goes upwards so that each element is read before the next step overwrites it. A missing
    // element deletes its target, which moves the hole down by one.
    for (uint32_t k = 1; k < len; ++k) {
        if (Exists(self, k)) {
            HeldValue v;
            Read(self, k, &v.value);
            Put(self, k - 1, &v.value);
        } else {
            Delete(self, k - 1);
        }
    }
    // The last element now also sits one position lower, so its old place is removed before the
    // length drops.
    Delete(self, len - 1);
    PutLength(self, len - 1);
}

// A relative position read as a 32-bit integer, clamped to 0 ... len.
uint32_t RelativePosition(int32_t value, uint32_t len) {
    // Negative values count from the end: with a length of 5, -2 becomes 3 and -9 is held at 0.
    // The sum is 64-bit because len may exceed the int32_t range.
    if (value < 0) {
        const int64_t from = static_cast<int64_t>(len) + value;
        return from < 0 ? 0 : static_cast<uint32_t>(from);
    }
    return static_cast<uint32_t>(value) > len ? len : static_cast<uint32_t>(value);
}

void Slice(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    const uint32_t len = LengthOf(self);
    const uint32_t start = argc > 0 ? RelativePosition(Arg_GetInt32(args, argc, 0), len) : 0;
    // An omitted end means the full length. When the end is not beyond the start, the loop does
    // not run and the result is an empty array.
    const uint32_t end = argc > 1 ? RelativePosition(Arg_GetInt32(args, argc, 1), len) : len;
    HeldValue made;
    JS_NewArrayObject(&made.value, nullptr, nullptr, 0, nullptr);
    for (uint32_t k = start; k < end; ++k) {
        // A hole is not copied, but later elements keep their distance from start, so a gap
        // between two copied elements appears in the result as well.
        if (!Exists(self, k)) continue;
        HeldValue v;
        Read(self, k, &v.value);
        DefineAt(made.value.obj, k - start, &v.value);
    }
    result->Free();
    *result = made.value;
    RValue_MakeUndefined(&made.value);
}

void Splice(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    const uint32_t len = LengthOf(self);
    const uint32_t start = argc > 0 ? RelativePosition(Arg_GetInt32(args, argc, 0), len) : 0;
    // With only a start given, nothing is removed. The count is then held between 0 and the number
    // of elements from start on, which makes the cast to uint32_t exact.
    int64_t deleteCount = argc > 1 ? Arg_GetInt32(args, argc, 1) : 0;
    if (deleteCount < 0) deleteCount = 0;
    if (deleteCount > static_cast<int64_t>(len - start)) deleteCount = len - start;
    const uint32_t removed = static_cast<uint32_t>(deleteCount);
    HeldValue made;
    JS_NewArrayObject(&made.value, nullptr, nullptr, 0, nullptr);
    // The removed elements are copied out before anything moves, because the shifting below
    // overwrites their positions.
    for (uint32_t k = 0; k < removed; ++k) {
        if (!Exists(self, start + k)) continue;
        HeldValue v;
        Read(self, start + k, &v.value);
        DefineAt(made.value.obj, k, &v.value);
    }
    const uint32_t items = argc > 2 ? static_cast<uint32_t>(argc - 2) : 0;
    // Carries one tail position over, as a value or as a hole; without the delete, a stale value
    // would stay where the hole belongs.
    auto moveTo = [&](uint32_t from, uint32_t to) {
        if (Exists(self, from)) {
            HeldValue v;
            Read(self, from, &v.value);
            Put(self, to, &v.value);
        } else {
            Delete(self, to);
        }
    };
    // The tail moves down, so it is walked upwards. With length 6, start 1, 3 removed and 1
    // inserted, 4 goes to 2 and 5 to 3; then positions 5 and 4 are deleted and the new length is
    // 4.
    if (items < removed) {
        for (uint32_t k = start; k < len - removed; ++k)
            moveTo(k + removed, k + items);
        for (uint32_t k = len; k > len - removed + items; --k)
            Delete(self, k - 1);
    } else if (items > removed) {
        // The tail moves up, so it is walked from its end to avoid overwriting unread elements.
        // With length 4, start 1, 1 removed and 3 inserted, 3 goes to 5 and then 2 to 4.
        for (uint32_t k = len - removed; k > start; --k)
            moveTo(k + removed - 1, k + items - 1);
    }
    // The gap is free only now that the tail has moved. When as many items come in as go out,
    // neither branch ran and these writes simply replace the old elements.
    for (uint32_t i = 0; i < items; ++i)
        Put(self, start + i, &args[2 + i]);
    PutLength(self, static_cast<double>(len) - removed + items);
    result->Free();
    *result = made.value;
    RValue_MakeUndefined(&made.value);
}

void Unshift(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* store = StoreOf(self);
    if (!store) return SetReal(result, argc);
    // The 64-bit sum is compared with the limit before it is narrowed to int.
    const int64_t total = static_cast<int64_t>(store->fixedSlotCount) + argc;
    if (argc > 0) {
        if (total > kArrayMaxElements) return JS_ThrowRangeError("NoMessage");
        const int count = store->fixedSlotCount;
        // total is never below the count, so no element is lost even when the block had more spare
        // room and shrinks here.
        if (!ResizeStore(store, static_cast<int>(total), RValueKind::Unset)) return;
        // Raw moves: the references move with the values.
        std::memmove(static_cast<void*>(store->fixedSlots + argc), store->fixedSlots,
                     sizeof(RValue) * size_t(count));
        // After the move the front slots still hold the old bits, whose references now belong to
        // the moved values. They are marked Unset without Free, so that Assign does not release
        // those references.
        for (int i = 0; i < argc; ++i)
            RValue_InitUnset(&store->fixedSlots[i]);
        store->fixedSlotCount = static_cast<int>(total);
        BarrierOwnerScope owner(store);
        for (int i = 0; i < argc; ++i) {
            store->fixedSlots[i].Assign(&args[i]);
            store->fixedSlots[i].flags = kAllAttributes;
        }
    }
    SetReal(result, static_cast<double>(total));
}

void IndexOf(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* store = StoreOf(self);
    const uint32_t count = Count(store);
    if (count == 0) return SetReal(result, -1);
    // A negative start becomes a huge unsigned number, so the loop does not run and the answer is
    // -1; it does not count from the end.
    const uint32_t from = argc > 1 ? static_cast<uint32_t>(Arg_GetInt32(args, argc, 1)) : 0;
    const RValue* search = Arg(argc, args, 0);
    for (uint32_t k = from; k < Count(store); ++k)
        if (JS_StrictEquals(search, &store->fixedSlots[k])) return SetReal(result, k);
    SetReal(result, -1);
}

void LastIndexOf(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    KXObjectBase* store = StoreOf(self);
    const int64_t count = Count(store);
    // Signed 64-bit positions let the downward loop end at -1. For an empty store the search
    // starts there and finds nothing.
    int64_t from = count - 1;
    if (argc > 1) {
        const int32_t given = Arg_GetInt32(args, argc, 1);
        if (given < 0) return SetReal(result, -1);
        // A start past the end is ignored, and the search begins at the last element.
        if (given < count) from = given;
    }
    const RValue* search = Arg(argc, args, 0);
    for (int64_t k = from; k >= 0; --k)
        if (k < Count(store) && JS_StrictEquals(search, &store->fixedSlots[k]))
            return SetReal(result, double(k));
    SetReal(result, -1);
}

// A callback call that is neither done nor unwinding failed: the method
// reports it in the caller's name.
bool CallCompleted(int status, const char* name) {
    if (status == 0) return true;
    // Status 2 means an exception is already unwinding, so the caller only has to return; raising
    // a TypeError here would add a second one.
    if (status != 2) {
        const std::string message = std::string("Type error occurred in function called by Array.prototype.") + name;
        JS_ThrowTypeError(message.c_str());
    }
    return false;
}

// Selects what Iterate does with each callback answer and what it returns at the end.
enum class Walk { Every, Some, ForEach, Map, Filter };

void Iterate(RValue* result, KXObjectBase* self, int argc, RValue* args, Walk walk, const char* name) {
    const RValue* callback = Arg(argc, args, 0);
    // Checked before the store is looked at, so a missing callback is an error even on an empty
    // array.
    if (!JS_IsCallable(callback)) {
        const std::string message =
            std::string("Could not call comparison function from Array.prototype.") + name;
        return JS_ThrowTypeError(message.c_str());
    }
    // A second argument that is not an object is ignored, and the callback then runs with a null
    // this.
    KXObjectBase* thisArg = argc > 1 && IsObject(&args[1]) ? args[1].obj : nullptr;
    KXObjectBase* store = StoreOf(self);
    // Fixed before the first call, so elements the callback appends are not visited.
    const uint32_t count = Count(store);
    HeldValue made;
    if (walk == Walk::Map || walk == Walk::Filter)
        JS_NewArrayObject(&made.value, nullptr, nullptr, 0, nullptr);
    uint32_t kept = 0;
    for (uint32_t k = 0; k < count; ++k) {
        // The callback may shrink the array: every read is checked anew.
        if (k >= Count(store)) break;
        if (store->fixedSlots[k].Kind() == RValueKind::Unset) {
            // Passing the hole on keeps later results at their own index and lets a hole at the
            // end count towards the result's length.
            if (walk == Walk::Map) DefineAt(made.value.obj, k, &store->fixedSlots[k]);
            continue;
        }
        // The callback may overwrite or remove the element it was given, so the arguments are held
        // here for the whole call. argv contains raw copies of them and releases nothing.
        HeldValue call[3];
        call[0].value.CopyFrom(&store->fixedSlots[k]);
        SetReal(&call[1].value, k);
        SetObject(&call[2].value, self);
        RValue argv[3] = {call[0].value, call[1].value, call[2].value};
        HeldValue answer;
        if (!CallCompleted(JS_CallFunction(thisArg, thisArg, &answer.value, callback->obj, 3, argv), name))
            return;
        switch (walk) {
        case Walk::Every:
            if (!JS_ToBoolean(&answer.value)) return SetBool(result, false);
            break;
        case Walk::Some:
            if (JS_ToBoolean(&answer.value)) return SetBool(result, true);
            break;
        case Walk::ForEach:
            break;
        case Walk::Map:
            DefineAt(made.value.obj, k, &answer.value);
            break;
        case Walk::Filter:
            // Stores the value as it was passed to the callback, not what the slot holds now.
            // Matches are packed: if only elements 0 and 3 pass, they land at 0 and 1.
            if (JS_ToBoolean(&answer.value)) DefineAt(made.value.obj, kept++, &call[0].value);
            break;
        }
    }
    switch (walk) {
    // Getting here means no answer ended the walk early, so every is true and some is false, also
    // for an array with nothing but holes or no elements.
    case Walk::Every:
        return SetBool(result, true);
    case Walk::Some:
        return SetBool(result, false);
    case Walk::ForEach:
        return SetUndefined(result);
    default:
        result->Free();
        *result = made.value;
        RValue_MakeUndefined(&made.value);
    }
}

// Each of these wrappers adapts Iterate to the signature of the method table; the name given is
// used only in error messages.
void Every(RValue* r, KXObjectBase* s, KXObjectBase*, int c, RValue* a) {
    Iterate(r, s, c, a, Walk::Every, "every");
}
void Some(RValue* r, KXObjectBase* s, KXObjectBase*, int c, RValue* a) {
    Iterate(r, s, c, a, Walk::Some, "some");
}
void ForEach(RValue* r, KXObjectBase* s, KXObjectBase*, int c, RValue* a) {
    Iterate(r, s, c, a, Walk::ForEach, "forEach");
}
void Map(RValue* r, KXObjectBase* s, KXObjectBase*, int c, RValue* a) {
    Iterate(r, s, c, a, Walk::Map, "map");
}
void Filter(RValue* r, KXObjectBase* s, KXObjectBase*, int c, RValue* a) {
    Iterate(r, s, c, a, Walk::Filter, "filter");
}

void Reduce(RValue* result, KXObjectBase* self, int argc, RValue* args, bool right) {
    const RValue* callback = Arg(argc, args, 0);
    if (!JS_IsCallable(callback))
        return JS_ThrowTypeError(right ? "Could not call comparison function from Array.prototype.reduceRight"
                                       : "Could not call comparison function from Array.prototype.reduce");
    KXObjectBase* store = StoreOf(self);
    const int64_t count = Count(store);
    HeldValue accumulator;
    int64_t k = right ? count - 1 : 0;
    const int64_t step = right ? -1 : 1;
    if (argc > 1) {
        accumulator.value.CopyFrom(&args[1]);
    } else if (count > 0) {
        // Without an initial value the first element visited becomes the accumulator, and the walk
        // starts at the next. For 1, 2, 3 reduceRight begins with 3 and calls back first for index
        // 1.
        accumulator.value.CopyFrom(&store->fixedSlots[k]);
        if (accumulator.value.Kind() == RValueKind::Unset) RValue_MakeUndefined(&accumulator.value);
        k += step;
    }
    for (; k >= 0 && k < count; k += step) {
        // Continues instead of stopping: when walking from the right over an array that has
        // shrunk, lower positions may still be valid.
        if (k >= Count(store)) continue;
        if (store->fixedSlots[k].Kind() == RValueKind::Unset) continue;
        HeldValue element, index, array;
        element.value.CopyFrom(&store->fixedSlots[k]);
        SetReal(&index.value, double(k));
        SetObject(&array.value, self);
        RValue argv[4] = {accumulator.value, element.value, index.value, array.value};
        HeldValue answer;
        if (!CallCompleted(JS_CallFunction(nullptr, nullptr, &answer.value, callback->obj, 4, argv),
                           right ? "reduceRight" : "reduce"))
            return;
        // The old accumulator can go only after the call, since argv held a raw copy of it. The
        // answer is then taken over by a raw move, and its holder cleared.
        accumulator.value.Free();
        accumulator.value = answer.value;
        RValue_MakeUndefined(&answer.value);
    }
    result->Free();
    *result = accumulator.value;
    RValue_MakeUndefined(&accumulator.value);
}

void ReduceLeft(RValue* r, KXObjectBase* s, KXObjectBase*, int c, RValue* a) {
    Reduce(r, s, c, a, false);
}
void ReduceRight(RValue* r, KXObjectBase* s, KXObjectBase*, int c, RValue* a) {
    Reduce(r, s, c, a, true);
}

// Comparison of the sort: -1, 0, 1, or the error codes -4 (exception) and
// -5 (conversion failed).
struct SortComparison {
    // Null selects the default order by text.
    KXObjectBase* function = nullptr;
    int error = 0;

    int Compare(const RValue& x, const RValue& y) {
        if (function) {
            RValue argv[2] = {x, y};
            HeldValue answer;
            if (JS_CallFunction(nullptr, nullptr, &answer.value, function, 2, argv) != 0) return -4;
            double n = 0;
            const int status = ToReal(&answer.value, &n);
            if (status == kJSStatusThrowing) return -4;
            if (status != kJSStatusOk) return -5;
            // Truncation makes fractional answers between -1 and 1 count as equal, so 0.5 gives 0.
            // NaN fails both comparisons and also gives 0.
            const double t = std::trunc(n);
            return t < 0 ? -1 : (t > 0 ? 1 : 0);
        }
        // Undefined values go last; a hole sorts by its text like any value.
        if (x.Kind() == RValueKind::Undefined) return 1;
        if (y.Kind() == RValueKind::Undefined) return -1;
        // Two strings are compared in place, without copies. Other values go by their text as
        // well, so 10 sorts before 9.
        if (x.Kind() == RValueKind::String && y.Kind() == RValueKind::String) {
            const int c = std::strcmp(TextOf(&x), TextOf(&y));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        std::string a, b;
        for (auto [value, text] : {std::pair{&x, &a}, std::pair{&y, &b}}) {
            const int status = ToStdString(value, text);
            if (status == kJSStatusThrowing) return -4;
            if (status != kJSStatusOk) return -5;
        }
        const int c = std::strcmp(a.c_str(), b.c_str());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
};

// The unstable quicksort games see: the middle slot is the pivot, and slots
// that compare below it move to the front in scan order. Ranges wait on a
// heap stack, lower range first, so the comparisons run in recursion order
// without recursion depth. Returns 0 or the comparison's error code.
template <class Compare> int QuickSortOrder(std::vector<int>& order, Compare compare) {
    std::vector<std::pair<int, int>> pending{{0, static_cast<int>(order.size()) - 1}};
    while (!pending.empty()) {
        const auto [lo, hi] = pending.back();
        pending.pop_back();
        // Drops ranges of one entry, and the empty ones that arise when the pivot ends up at an
        // edge, where hi is lo - 1.
        if (lo >= hi) continue;
        std::swap(order[size_t(lo)], order[size_t(lo + (hi - lo) / 2)]);
        // Entries from lo + 1 to last compare below the pivot parked at lo; those after last, up
        // to i, do not.
        int last = lo;
        for (int i = lo + 1; i <= hi; ++i) {
            const int c = compare(order[size_t(i)], order[size_t(lo)]);
            // Error codes are below -1, which keeps them apart from an ordinary "less" answer. The
            // sort stops at once and passes the code up.
            if (c < -1) return c;
            if (c < 0) std::swap(order[size_t(i)], order[size_t(++last)]);
        }
        // Puts the pivot between the two groups, in its final place, so neither pushed range
        // includes it.
        std::swap(order[size_t(lo)], order[size_t(last)]);
        // The upper range is pushed first because the stack hands back the last one pushed, which
        // must be the lower range.
        pending.push_back({last + 1, hi});
        pending.push_back({lo, last - 1});
    }
    return 0;
}

void Sort(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    SortComparison comparison;
    if (argc > 0) {
        if (!JS_IsCallable(&args[0]))
            return JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
        comparison.function = args[0].obj;
    }
    KXObjectBase* store = StoreOf(self);
    const int count = store ? store->fixedSlotCount : 0;
    if (count > 1) {
        // The comparison may resize the array or throw through this frame:
        // an index array is sorted over a private copy of the elements, and
        // the copy is released exactly once whatever happens.
        struct Copy {
            std::vector<RValue> items;
            ~Copy() {
                for (RValue& item : items)
                    item.Free();
            }
        } copy;
        copy.items.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // The item must be a valid Unset value before CopyFrom writes to it. The attributes
            // are taken over separately, so that they move with their element.
            RValue_InitUnset(&copy.items[size_t(i)]);
            copy.items[size_t(i)].CopyFrom(&store->fixedSlots[i]);
            copy.items[size_t(i)].flags = store->fixedSlots[i].flags;
        }
        // Position i of the sorted array takes item order[i]. Swapping integers leaves the copied
        // values and their references where they are until the write-back.
        std::vector<int> order(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            order[size_t(i)] = i;
        comparison.error = QuickSortOrder(order, [&](int a, int b) {
            return comparison.Compare(copy.items[size_t(a)], copy.items[size_t(b)]);
        });
        // After an error nothing is written back, so a failed sort does not leave the elements
        // half ordered.
        if (!comparison.error) {
            BarrierOwnerScope owner(store);
            // Bounded by the current count as well, because the comparison may have shortened the
            // array; sorted items beyond the new end are dropped.
            for (int i = 0; i < count && i < store->fixedSlotCount; ++i) {
                const RValue& item = copy.items[size_t(order[size_t(i)])];
                store->fixedSlots[i].Assign(&item);
                store->fixedSlots[i].flags = item.flags;
            }
        }
        if (comparison.error == -5)
            return JS_ThrowTypeError(
                "Could not convert array entry to string in call to Array.prototype.sort.");
        // The exception is already under way, so result is left alone and no further error is
        // raised.
        if (comparison.error == -4) return;
    }
    ThisArray(result, self);
}

void IsArray(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    // An Arguments object answers false, although it has an element store like an Array.
    SetBool(result, argc > 0 && IsObject(&args[0]) && ClassIs(args[0].obj, "Array"));
}

} // namespace

void JS_InitArray() {
    // Needs the object prototype to exist already. Arrays made before this point are left without
    // a prototype, since JS_NewArrayObject copies the pointer when it builds them.
    JS_ArrayPrototype = NewPrototype(JS_ObjectPrototype, "[[Array]]");
    static const MethodEntry methods[] = {
        {"toString", ToStringMethod, 0},
        {"toLocaleString", ToLocaleString, 0},
        {"concat", Concat, 1},
        {"join", Join, 0},
        {"pop", Pop, 0},
        {"push", Push, 1},
        {"reverse", Reverse, 0},
        {"shift", Shift, 0},
        {"slice", Slice, 2},
        {"sort", Sort, 1},
        {"splice", Splice, 2},
        {"unshift", Unshift, 1},
        {"indexOf", IndexOf, 1},
        {"lastIndexOf", LastIndexOf, 1},
        {"every", Every, 1},
        {"some", Some, 1},
        {"forEach", ForEach, 1},
        {"map", Map, 1},
        {"filter", Filter, 1},
        {"reduce", ReduceLeft, 1},
        {"reduceRight", ReduceRight, 1},
    };
    AddMethods(JS_ArrayPrototype, methods, kMethodAttributes);
    CScriptRef* constructor = FunctionObject_NewBuiltin(JS_ArrayConstructor, 0, false);
    // The same function serves calls and construction, so Array(3) and new Array(3) follow one
    // path.
    constructor->construct = JS_ArrayConstructor;
    // isArray belongs to the constructor rather than the prototype, so instances do not inherit
    // it.
    JS_AddMethod(constructor, "isArray", IsArray, 0, 0);
    JS_FinishConstructor(constructor, JS_ArrayPrototype, "Array", 0, 0);
}
