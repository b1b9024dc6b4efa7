/*
 * Turns script values into JsonValue trees and JSON trees back into script values. Going out,
 * Value() counts each value and picks a conversion by kind; containers pass through Guarded, which
 * asks Admit, opens the container under its stamp and has StructMembers, ArrayElements or
 * StoreElements call Value() again for what it holds. The first failure stays in m_status, after
 * which the loops stop and Guarded releases the partial trees. Coming back, JSON_ToValue recurses
 * through arrays and objects and leaves the rest to JSON_ObjectToValue. Int64 values that a double
 * cannot hold exactly cross both ways as marker text.
 */
#include "script/json/JsonConversion.h"

#include "core/code/VariableRegistry.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RefCountedString.h"
#include "core/value/VisitStamps.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

JsonMarkedValueHook s_markedValueHook = nullptr;

constexpr uint32_t kStructMemberFlags = kRValueFlagEnumerable | kRValueFlagConfigurable | kRValueFlagWritable;

// Every value costs at least two bytes of text (itself and a separator), so
// a tree with more values than this cannot be written within the limit.
constexpr uint64_t kMaxValues = kJsonTextLimit / 2;

bool IsFunctionObject(const RValue* value) {
    return value->Kind() == RValueKind::Object && value->obj &&
           value->obj->objectKind == kObjectKindScriptRef;
}

// Between -2147483647 and 2147483646 an int64 travels as a JSON int.
JsonValue* Int64ToJson(int64_t value) {
    if (value >= -2147483647LL && value <= 2147483646LL) return JsonValue_NewInt(int32_t(value));
    // The value goes out as a double only if it comes back unchanged: 2147483647 does, while
    // 9007199254740993 becomes 9007199254740992 and so takes the marker @i64@20000000000001$i64$.
    // INT64_MAX rounds up to 2^63 and is stopped by the first test.
    const double d = double(value);
    // 2^63 is outside the int64 range: converting it back would be undefined.
    if (d < 9223372036854775808.0 && int64_t(d) == value) return JsonValue_NewDouble(d);
    char text[32];
    JSON_Int64Marker(value, text, sizeof text);
    return JsonValue_NewString(text);
}

JsonValue* PointerToJson(const void* pointer) {
    // The platform's "%p": 16 upper-case hexadecimal digits.
    char text[32];
    std::snprintf(text, sizeof text, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return JsonValue_NewString(text);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void SetReal(RValue* out, double value) {
    out->kind = static_cast<uint32_t>(RValueKind::Real);
    out->flags = 0;
    out->real = value;
}

void SetNullPointer(RValue* out) {
    out->kind = static_cast<uint32_t>(RValueKind::Pointer);
    out->flags = 0;
    out->i64 = 0;
    out->ptr = nullptr;
}

} // namespace

void JSON_SetMarkedValueHook(JsonMarkedValueHook hook) {
    s_markedValueHook = hook;
}

// --- Int64 marker -------------------------------------------------------------------

void JSON_Int64Marker(int64_t value, char* text, size_t size) {
    // The cast writes negative values as two's complement, so -1 becomes sixteen f digits. That is
    // the longest case: 16 digits, 10 characters of frame and the terminator make the 27 bytes
    // asked for.
    std::snprintf(text, size, "@i64@%llx$i64$", static_cast<unsigned long long>(value));
}

bool JSON_ReadInt64Marker(const char* text, int64_t* value) {
    if (!text || std::strncmp(text, "@i64@", 5) != 0) return false;
    const size_t length = std::strlen(text);
    if (length <= 10 || std::strcmp(text + length - 5, "$i64$") != 0) return false;
    // "%llx" after the prefix: blanks, a sign, an optional 0x, digits; a value
    // past 64 bits saturates as strtoull does.
    const char* p = text + 5;
    const char* end = text + length;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) >= 0) p += 2;
    uint64_t number = 0;
    bool any = false, overflow = false;
    for (; p < end && HexDigit(*p) >= 0; ++p) {
        any = true;
        // A bit set among the top four would be shifted out by the next digit, so a 17th
        // significant digit marks overflow.
        if (number >> 60) overflow = true;
        number = number << 4 | uint64_t(HexDigit(*p));
    }
    if (!any) return false; // nothing scanned: the text stays a string
    // Overflow wins over the sign and gives all bits set, which reads as -1 in the int64.
    // Otherwise a minus negates modulo 2^64. Text between the digits and the suffix is ignored:
    // @i64@12zz$i64$ gives 18.
    if (overflow)
        number = UINT64_MAX;
    else if (negative)
        number = 0 - number;
    *value = static_cast<int64_t>(number);
    return true;
}

// --- Walk ---------------------------------------------------------------------------

struct JsonConversion::Memo {
    // value is a reference the memo owns until the walk ends; count is how many values lie inside
    // the container, so a reuse can be charged for them without visiting the tree.
    struct Entry {
        JsonValue* value;
        uint64_t count;
    };
    std::unordered_map<const void*, Entry> entries;
    ~Memo() {
        for (auto& [key, entry] : entries)
            JsonValue_Release(entry.value);
    }
};

JsonConversion::JsonConversion() : m_walkStart(VisitStampCounter) {}

JsonConversion::~JsonConversion() = default;

JsonConversion::Open::Open(JsonConversion& w, const void* key, int32_t& s, int32_t& e)
    : walk(w), stamp(s), epoch(e) {
    // Admit refuses at kJsonDepthLimit and each open container adds one to the depth as well, so
    // the chain cannot outgrow m_chain.
    walk.m_chain[walk.m_chainLength++] = key;
    ++walk.m_depth;
    stamp = epoch = VisitStamp_Next();
}

// The stamp stays: past this point the epoch admits the container again,
// and the stamp tells a later meeting that it was converted before.
JsonConversion::Open::~Open() {
    epoch = VisitStamp_Next();
    --walk.m_depth;
    --walk.m_chainLength;
}

// The stamps alone do not catch every cycle, since opening a nested container of the same kind
// moves the shared epoch past the outer one's stamp. If A opens with stamp and epoch 11 and its
// child B with 12, A met again inside B has 11 < 12 and only this search finds it.
bool JsonConversion::InChain(const void* key) const {
    for (int i = 0; i < m_chainLength; ++i)
        if (m_chain[i] == key) return true;
    return false;
}

// False means the walk has failed, earlier or just here, and Guarded returns null. True with
// memoHit still null means the container has to be walked; otherwise memoHit holds a new reference
// for the caller.
bool JsonConversion::Admit(const void* key, bool seen, JsonValue** memoHit) {
    if (m_status != JsonConvertStatus::Ok) return false;
    if (m_depth >= kJsonDepthLimit) {
        m_status = JsonConvertStatus::TooDeep;
        return false;
    }
    if (seen && m_memo) {
        auto it = m_memo->entries.find(key);
        if (it != m_memo->entries.end()) {
            // The container itself was already counted by Value(), and the stored count covers
            // what is inside. An array of 100 numbers thus adds 1 + 100 at each place, so heavy
            // sharing still runs into kMaxValues.
            m_count += it->second.count;
            if (m_count > kMaxValues) {
                m_status = JsonConvertStatus::TooLarge;
                return false;
            }
            *memoHit = JsonValue_Retain(it->second.value);
        }
    }
    return true;
}

// Guarded calls this only for a container already seen in this walk and converted without a cut.
// The first meeting therefore stores nothing, the second converts again and stores its tree, and
// the third shares it. A tree with a cut depends on what was open around it, so it must not be
// reused elsewhere.
void JsonConversion::Remember(const void* key, JsonValue* value, uint64_t count) {
    if (!m_memo) m_memo = std::make_unique<Memo>();
    auto [it, inserted] = m_memo->entries.try_emplace(key, Memo::Entry{value, count});
    if (inserted) JsonValue_Retain(value);
}

bool JsonConversion::CountValue() {
    if (m_status != JsonConvertStatus::Ok) return false;
    if (++m_count > kMaxValues) {
        m_status = JsonConvertStatus::TooLarge;
        return false;
    }
    return true;
}

JsonValue* JsonConversion::Value(const RValue* value) {
    if (!CountValue()) return nullptr;
    // The top two bits of the kind word mark nested containers, so they are tested before Kind()
    // picks a case.
    if (value->kind & 0xC0000000u) return s_markedValueHook ? s_markedValueHook(*this, value) : nullptr;
    switch (value->Kind()) {
    case RValueKind::Real:
        return JsonValue_NewDouble(value->real);
    case RValueKind::String:
        return JsonValue_NewString(value->str ? value->str->RawText() : nullptr);
    case RValueKind::Array: {
        RefDynamicArrayOfRValue* array = value->array;
        if (!array) return nullptr;
        return Guarded(array, array->arrayPrintStamp, ListVisitEpoch, [&] { return ArrayElements(array); });
    }
    case RValueKind::Pointer:
        // A null pointer is how json_parse gives JSON null back: it is
        // written as null again, not as the text of address 0.
        return value->ptr ? PointerToJson(value->ptr) : JsonValue_NewNull();
    case RValueKind::Undefined:
        return JsonValue_NewNull();
    case RValueKind::Object: {
        KXObjectBase* object = value->obj;
        if (!object) return nullptr;
        // An Array object's elements live in its element store, not among its
        // variables (those are its internal slots and "length").
        if (KXObjectBase* store = JS_ArrayObjectStore(object))
            return Guarded(object, object->printStamp, MapVisitEpoch, [&] { return StoreElements(store); });
        // A String object is its text: its members are internal names and
        // the address of its UTF-16 copy.
        if (object->className && std::strcmp(object->className, "String") == 0) {
            RValue text;
            ObjectModel_GetOwnProperty(object, &text, "[[PrimitiveValue]]");
            if (text.Kind() == RValueKind::String && text.str) return JsonValue_NewString(text.str->Text());
        }
        return Guarded(object, object->printStamp, MapVisitEpoch, [&] { return StructMembers(object); });
    }
    case RValueKind::Int32:
        return JsonValue_NewInt(value->i32);
    case RValueKind::Int64:
        return Int64ToJson(value->i64);
    case RValueKind::Bool:
        return JsonValue_NewBoolean(value->real != 0.0 ? 1 : 0);
    default:
        return nullptr;
    }
}

JsonValue* JsonConversion::StructMembers(KXObjectBase* object) {
    JsonValue* json = JsonValue_NewObject();
    if (!json || !object->variables) return json;
    int cursor = 0;
    int32_t id = 0;
    while (auto* entry = object->variables->NextEntry(&cursor, &id)) {
        const RValue* member = entry->value;
        if (!member || member->Kind() == RValueKind::Unset || IsFunctionObject(member)) continue;
        const char* name = Code_Variable_GetName(object, -1, id);
        JsonValue* converted = Value(member);
        // Value() also returns null for plain JSON null, so only the status tells a failure. The
        // unfinished object goes back to the caller: Guarded releases it, and a caller that came
        // here directly has to check Status().
        if (m_status != JsonConvertStatus::Ok) {
            JsonValue_Release(converted);
            break;
        }
        if (name)
            JsonValue_ObjectAdd(json, name, converted);
        else
            JsonValue_Release(converted);
    }
    return json;
}

JsonValue* JsonConversion::ArrayElements(RefDynamicArrayOfRValue* array) {
    JsonValue* json = JsonValue_NewArray();
    if (!json) return nullptr;
    // The length is read afresh: nothing here runs scripts, but a key's
    // text form in a nested map may.
    for (int32_t i = 0; i < array->length && m_status == JsonConvertStatus::Ok; ++i)
        JsonValue_ArrayAdd(json, Value(&array->items[i]));
    return json;
}

JsonValue* JsonConversion::StoreElements(KXObjectBase* store) {
    JsonValue* json = JsonValue_NewArray();
    if (!json) return nullptr;
    // A hole (unset) converts to null like every value JSON cannot carry.
    // The count is read afresh, as for arrays.
    for (int32_t i = 0; store->fixedSlots && i < store->fixedSlotCount && m_status == JsonConvertStatus::Ok;
         ++i)
        JsonValue_ArrayAdd(json, Value(&store->fixedSlots[i]));
    return json;
}

JsonValue* JSON_ValueToObject(const RValue* value, JsonConvertStatus* status) {
    JsonConversion walk;
    JsonValue* json = walk.Value(value);
    if (status) *status = walk.Status();
    return json;
}

// --- JSON to values -----------------------------------------------------------------

void JSON_ObjectToValue(JsonValue* json, RValue* out) {
    switch (JsonValue_GetType(json)) {
    case JsonType::Boolean:
        SetReal(out, json->payload.boolean ? 1.0 : 0.0);
        return;
    case JsonType::Double:
        SetReal(out, json->payload.real);
        return;
    case JsonType::Int:
        SetReal(out, double(json->payload.integer));
        return;
    case JsonType::String: {
        int64_t number = 0;
        // Any string that is complete marker text becomes an int64, even if it began as an
        // ordinary string.
        if (JSON_ReadInt64Marker(json->payload.string, &number)) {
            out->kind = static_cast<uint32_t>(RValueKind::Int64);
            out->flags = 0;
            out->i64 = number;
            return;
        }
        RValue_MakeUndefined(out);
        RValue_MakeString(out, json->payload.string);
        return;
    }
    // Null and absent land here, and so do arrays and objects when this is called directly rather
    // than through JSON_ToValue.
    default:
        SetNullPointer(out);
        return;
    }
}

namespace {

// The member entries of every object in the value, up to a little past limit.
int64_t CountMembers(JsonValue* json, int64_t limit, int64_t count) {
    switch (JsonValue_GetType(json)) {
    case JsonType::Array:
        for (int32_t i = 0, n = JsonValue_ArrayLength(json); i < n && count <= limit; ++i)
            count = CountMembers(JsonValue_ArrayGetIndex(json, i), limit, count);
        return count;
    case JsonType::Object: {
        const JsonObjectTable* table = JsonValue_GetObject(json);
        // A table's whole count is added at once, which is why the result can pass limit; the
        // loops then stop. Names that repeat are counted each time, so this is an upper bound on
        // the distinct names.
        count += table->count;
        for (int32_t i = table->head; i >= 0 && count <= limit; i = table->slots[i].next)
            count = CountMembers(table->slots[i].value, limit, count);
        return count;
    }
    default:
        return count;
    }
}

// Adds the member names the name table lacks to names; false once there
// are more than room.
bool CollectNewNames(JsonValue* json, std::unordered_set<std::string_view>& names, size_t room) {
    switch (JsonValue_GetType(json)) {
    case JsonType::Array:
        for (int32_t i = 0, n = JsonValue_ArrayLength(json); i < n; ++i)
            if (!CollectNewNames(JsonValue_ArrayGetIndex(json, i), names, room)) return false;
        return true;
    case JsonType::Object: {
        const JsonObjectTable* table = JsonValue_GetObject(json);
        for (int32_t i = table->head; i >= 0; i = table->slots[i].next) {
            const char* key = table->slots[i].key;
            // Names already registered cost nothing, and the set counts a repeated new name once.
            // With room 2, the new names a, b, a fit and a further c returns false.
            if (Code_Variable_Find(key) < 0 && names.insert(key).second && names.size() > room) return false;
            if (!CollectNewNames(table->slots[i].value, names, room)) return false;
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

bool JSON_NewMemberNamesFit(JsonValue* json, int room) {
    // Without this a negative room would turn into a huge size_t below and let any number of names
    // through.
    if (room < 0) room = 0;
    // Fewer members than room make fewer new names: no need to look them up.
    if (CountMembers(json, room, 0) <= room) return true;
    // The views point at the keys inside json's tables, so the tree must stay unchanged while the
    // set is in use.
    std::unordered_set<std::string_view> names;
    return CollectNewNames(json, names, size_t(room));
}

void JSON_ToValue(JsonValue* json, RValue* out) {
    switch (JsonValue_GetType(json)) {
    case JsonType::Array: {
        RefDynamicArrayOfRValue* array = RefArray_Create();
        out->kind = static_cast<uint32_t>(RValueKind::Array);
        out->flags = 0;
        out->array = array;
        const int32_t length = JsonValue_ArrayLength(json);
        // out already holds the new array here, so an empty JSON array, or one whose elements find
        // no room, still gives an array and not an unset value.
        if (length == 0 || !array->Grow(length)) return;
        BarrierOwnerScope owner(array);
        for (int32_t i = length - 1; i >= 0; --i) {
            RValue element;
            JSON_ToValue(JsonValue_ArrayGetIndex(json, i), &element);
            array->items[i].Assign(&element);
            element.Free();
        }
        return;
    }
    case JsonType::Object: {
        KXObjectBase* object = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
        out->kind = static_cast<uint32_t>(RValueKind::Object);
        out->flags = 0;
        out->obj = object;
        JS_InitObjectPrototype(out);
        object->className = "___struct___";
        JsonObjectTable* table = JsonValue_GetObject(json);
        object->ReserveVariables(table->count);
        // Following next from head until a negative index visits the members in their linked
        // order, so the struct receives them in that order.
        for (int32_t i = table->head; i >= 0; i = table->slots[i].next) {
            RValue member;
            JSON_ToValue(table->slots[i].value, &member);
            object->AddRValue(table->slots[i].key, &member, kStructMemberFlags);
            member.Free();
        }
        return;
    }
    default:
        JSON_ObjectToValue(json, out);
        return;
    }
}
