#pragma once
// Script values to JsonValue trees and back: structs, arrays and scalars
// here; maps and lists (values carrying a nested-container mark) through a
// hook the container layer installs. 64-bit integers that no JSON number can
// carry travel as the marker string "@i64@<hex>$i64$".
//
// A conversion is one walk (JsonConversion). Containers are entered under the
// shared visit stamps; one already open further up the chain converts to
// null, so every cycle ends, while one met again in a sibling position
// converts again. A container whose walk cut no cycle converts the same
// wherever it appears, so when it is met again (its stamp is newer than the
// walk) its tree from the first time is shared: values shared by many
// parents cost little more than once (the writer still writes them at every
// place, bounded by the text limit).

#include "core/value/RValue.h"
#include "core/value/VisitStamps.h"
#include "script/json/JsonValue.h"

#include <cstdint>
#include <memory>

class KXObjectBase;
struct RefDynamicArrayOfRValue;

enum class JsonConvertStatus {
    Ok,
    TooDeep,  // containers nested past kJsonDepthLimit
    TooLarge, // the text would certainly pass kJsonTextLimit
};

class JsonConversion;

// Converts a value whose kind word carries a nested-map or nested-list mark
// (nullptr: JSON null). Installed by the container layer; without it such
// values convert to null.
using JsonMarkedValueHook = JsonValue* (*)(JsonConversion& walk, const RValue* value);
void JSON_SetMarkedValueHook(JsonMarkedValueHook hook);

class JsonConversion {
public:
    JsonConversion();
    ~JsonConversion();
    JsonConversion(const JsonConversion&) = delete;
    JsonConversion& operator=(const JsonConversion&) = delete;

    // JSON_ValueToObject within this walk: a new value (one reference for the
    // caller) or nullptr for JSON null.
    JsonValue* Value(const RValue* value);
    // The members of a struct / the elements of an array, without the
    // stamp test of the container itself (the caller made it).
    JsonValue* StructMembers(KXObjectBase* object);
    JsonValue* ArrayElements(RefDynamicArrayOfRValue* array);
    // The elements of an Array object's element store, as a JSON array.
    JsonValue* StoreElements(KXObjectBase* store);

    // Enters a container under its stamp and epoch and builds its JSON with
    // build(): nullptr when the stamps refuse it or it is open further up,
    // or when the walk has failed. key identifies the container.
    template <class Build> JsonValue* Guarded(const void* key, int32_t& stamp, int32_t& epoch, Build build);
    // Brackets a container converted without the stamp test (the top of
    // json_encode), so the depth still counts it.
    class Nest {
    public:
        explicit Nest(JsonConversion& walk) : m_walk(walk) { ++m_walk.m_depth; }
        ~Nest() { --m_walk.m_depth; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        JsonConversion& m_walk;
    };

    JsonConvertStatus Status() const { return m_status; }
    // Values converted so far, shared ones counted at every place.
    uint64_t Count() const { return m_count; }

private:
    struct Memo;
    struct Open;
    bool InChain(const void* key) const;
    bool Admit(const void* key, bool seen, JsonValue** memoHit);
    void Remember(const void* key, JsonValue* value, uint64_t count);
    bool CountValue();

    // First, so a walk near the stamp limit restarts the stamps before
    // anything reads them.
    VisitWalkScope m_walkScope;
    int32_t m_walkStart = 0; // stamps above it were handed out by this walk
    JsonConvertStatus m_status = JsonConvertStatus::Ok;
    int m_depth = 0;
    uint64_t m_count = 0;
    uint64_t m_cuts = 0;
    const void* m_chain[kJsonDepthLimit + 1] = {};
    int m_chainLength = 0;
    std::unique_ptr<Memo> m_memo;
};

// One value as JSON (nullptr: null). status (optional) tells why a container
// was left out.
JsonValue* JSON_ValueToObject(const RValue* value, JsonConvertStatus* status = nullptr);

// JSON to script values. out must hold nothing; it is overwritten.
// Scalars: null / absent -> pointer 0; boolean -> real 1 or 0; numbers ->
// real; strings -> int64 when they carry the marker, else string.
void JSON_ObjectToValue(JsonValue* json, RValue* out);
// As JSON_ObjectToValue, and arrays -> new arrays, objects -> new structs
// (class "___struct___") with their members in order.
void JSON_ToValue(JsonValue* json, RValue* out);

// Whether making the structs of a parsed value (json_parse, JSON.parse)
// registers at most room new variable names: each member name the name
// table does not hold yet counts once. The walk stops as soon as the count
// passes room.
bool JSON_NewMemberNamesFit(JsonValue* json, int room);

// The marker text of an int64 ("@i64@" + "%llx" + "$i64$"); size >= 27.
void JSON_Int64Marker(int64_t value, char* text, size_t size);
// Whether text is a marker (starts "@i64@", is longer than 10 characters,
// ends "$i64$") with at least one hexadecimal digit, and its value. The
// digits are read as strtoull would, without reading past the text.
bool JSON_ReadInt64Marker(const char* text, int64_t* value);

// --- Template body ---------------------------------------------------------------

struct JsonConversion::Open {
    JsonConversion& walk;
    int32_t& stamp;
    int32_t& epoch;
    Open(JsonConversion& w, const void* key, int32_t& s, int32_t& e);
    ~Open();
};

template <class Build>
JsonValue* JsonConversion::Guarded(const void* key, int32_t& stamp, int32_t& epoch, Build build) {
    const bool seen = stamp > m_walkStart;
    JsonValue* memo = nullptr;
    if (!Admit(key, seen, &memo)) return nullptr;
    if (memo) return memo;
    if (stamp >= epoch || InChain(key)) {
        ++m_cuts;
        return nullptr;
    }
    const uint64_t cutsBefore = m_cuts;
    const uint64_t countBefore = m_count;
    JsonValue* result;
    {
        Open open(*this, key, stamp, epoch);
        result = build();
    }
    if (m_status != JsonConvertStatus::Ok) {
        JsonValue_Release(result);
        return nullptr;
    }
    if (seen && result && m_cuts == cutsBefore) Remember(key, result, m_count - countBefore);
    return result;
}
