#include "data/json/JsonContainers.h"

#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"
#include "core/value/VisitStamps.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "script/json/JsonTokenizer.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The id a marked value holds, read as a number whatever kind it was stored
// with; -1 when it holds none.
int32_t MarkedId(const RValue* value) {
    RValue plain = *value;
    plain.kind &= kRValueKindMask;
    switch (plain.Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        return std::isfinite(plain.real) && std::fabs(plain.real) < 2147483648.0 ? int32_t(plain.real) : -1;
    case RValueKind::Int32:
        return plain.i32;
    case RValueKind::Int64:
        return plain.i64 >= INT32_MIN && plain.i64 <= INT32_MAX ? int32_t(plain.i64) : -1;
    default:
        return -1;
    }
}

JsonValue* ConvertMarked(JsonConversion& walk, const RValue* value) {
    // Whoever started the walk, the tables are read under the lock.
    DsLockScope lock;
    const int32_t id = MarkedId(value);
    if (value->kind & kDsMarkNestedMap) {
        CDS_Map* map = DS_FindMap(id);
        if (!map) return nullptr;
        return walk.Guarded(map, map->stamp, MapVisitEpoch, [&] { return JSON_FromMap(walk, map); });
    }
    CDS_List* list = DS_FindList(id);
    if (!list) return nullptr;
    return walk.Guarded(list, list->stamp, ListVisitEpoch, [&] { return JSON_FromList(walk, list); });
}

// A map key as a member name: strings by their text, others by their text
// form (integral reals without decimals, others with two).
struct KeyText {
    char* base = nullptr;
    const char* text = "";
    explicit KeyText(const RValue* key) {
        if (key->Kind() == RValueKind::String) {
            text = key->str && key->str->RawText() ? key->str->RawText() : "";
            return;
        }
        char* position = nullptr;
        size_t capacity = 0;
        RValue_AppendText(base, position, capacity, key);
        text = base ? base : "";
    }
    ~KeyText() { MemoryManager::Free(base); }
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;
};

// A tree being built, released when what builds it leaves by an exception
// (a key's text may run a struct's toString, which may throw).
struct BuildingTree {
    explicit BuildingTree(JsonValue* tree) : value(tree) {}
    ~BuildingTree() { JsonValue_Release(value); }
    BuildingTree(const BuildingTree&) = delete;
    BuildingTree& operator=(const BuildingTree&) = delete;
    JsonValue* Done() { return std::exchange(value, nullptr); }
    JsonValue* value;
};

// A map's keys and values, each followed by its value, copied with their
// references and released when the copy goes, also by an exception.
struct MapEntries {
    explicit MapEntries(const CDS_Map* map) : values(size_t(map->Size()) * 2) {
        for (DsMapNode* node = map->FindFirst(); node && taken < values.size(); node = map->Next(node)) {
            values[taken].CopyFrom(&node->key);
            values[taken + 1].CopyFrom(&node->value);
            taken += 2;
        }
    }
    ~MapEntries() {
        for (size_t i = 0; i < taken; ++i)
            values[i].Free();
    }
    MapEntries(const MapEntries&) = delete;
    MapEntries& operator=(const MapEntries&) = delete;
    std::vector<RValue> values;
    size_t taken = 0;
};

// A value holding a new container id with its nested mark.
RValue Marked(int id, uint32_t mark) {
    RValue value;
    value.flags = 0;
    value.kind = static_cast<uint32_t>(RValueKind::Real) | mark;
    value.real = double(id);
    return value;
}

// A parsed member or element as a container value: nested maps and lists
// get their ids now.
void ToContainerValue(JsonValue* json, RValue* out, bool absentIsUndefined) {
    switch (JsonValue_GetType(json)) {
    case JsonType::Object:
        *out = Marked(JSON_ToNewMap(json), kDsMarkNestedMap);
        return;
    case JsonType::Array:
        *out = Marked(JSON_ToNewList(json), kDsMarkNestedList);
        return;
    default:
        if (!json && absentIsUndefined) {
            RValue_MakeUndefined(out);
            return;
        }
        JSON_ObjectToValue(json, out);
        return;
    }
}

template <class Build> JsonValue* TopLevel(Build build, JsonConvertStatus* status) {
    JSON_InstallContainerHook();
    DsLockScope lock;
    JsonConversion walk;
    JsonValue* json;
    {
        JsonConversion::Nest nest(walk);
        json = build(walk);
    }
    if (status) *status = walk.Status();
    if (walk.Status() != JsonConvertStatus::Ok) {
        JsonValue_Release(json);
        return nullptr;
    }
    return json;
}

} // namespace

void JSON_InstallContainerHook() {
    JSON_SetMarkedValueHook(ConvertMarked);
}

JsonValue* JSON_FromMap(JsonConversion& walk, CDS_Map* map) {
    BuildingTree json(JsonValue_NewObject());
    if (!json.value) return nullptr;
    // A key's text may run the game's toString, which can change or destroy
    // this map (or one it is nested in): the entries are copied first, so
    // the walk never follows a node that was freed meanwhile.
    MapEntries entries(map);
    for (size_t i = 0; i < entries.taken && walk.Status() == JsonConvertStatus::Ok; i += 2) {
        KeyText key(&entries.values[i]);
        JsonValue_ObjectAdd(json.value, key.text, walk.Value(&entries.values[i + 1]));
    }
    return json.Done();
}

JsonValue* JSON_FromList(JsonConversion& walk, CDS_List* list) {
    BuildingTree json(JsonValue_NewArray());
    if (!json.value) return nullptr;
    for (int32_t i = 0; i < list->count && walk.Status() == JsonConvertStatus::Ok; ++i)
        JsonValue_ArrayAdd(json.value, walk.Value(&list->items[i]));
    return json.Done();
}

JsonValue* JSON_FromMap(CDS_Map* map, JsonConvertStatus* status) {
    if (!map) return nullptr;
    return TopLevel([&](JsonConversion& walk) { return JSON_FromMap(walk, map); }, status);
}

void JSON_FillMap(JsonValue* object, CDS_Map* map) {
    JsonObjectTable* table = JsonValue_GetObject(object);
    if (!table || !map) return;
    DsLockScope lock;
    for (int32_t i = table->head; i >= 0; i = table->slots[i].next) {
        RValue key;
        RValue_MakeUndefined(&key);
        RValue_MakeString(&key, table->slots[i].key);
        // A key already present keeps its value: nothing is built for the
        // refused one, so no nested container is left without an owner.
        if (!map->Find(&key)) {
            RValue value;
            ToContainerValue(table->slots[i].value, &value, false);
            map->Add(&key, &value);
            value.Free();
        }
        key.Free();
    }
}

void JSON_FillList(JsonValue* value, const char* key, CDS_List* list) {
    if (!list) return;
    JsonValue* array = key ? JsonValue_ObjectGet(value, key) : value;
    DsLockScope lock;
    const int32_t length = JsonValue_ArrayLength(array);
    for (int32_t i = 0; i < length; ++i) {
        RValue element;
        ToContainerValue(JsonValue_ArrayGetIndex(array, i), &element, true);
        list->Add(&element);
        element.Free();
    }
}

int JSON_ToNewMap(JsonValue* object) {
    DsLockScope lock;
    auto* map = new CDS_Map();
    JSON_FillMap(object, map);
    return DS_MapAdopt(map);
}

int JSON_ToNewList(JsonValue* array) {
    DsLockScope lock;
    auto* list = new CDS_List();
    JSON_FillList(array, nullptr, list);
    DsIdTable& table = DS_Table(kDsKindList);
    const int id = DS_AllocIndex(table);
    if (id < 0) {
        delete list;
        return -1;
    }
    table.entries[id] = list;
    return id;
}

bool DS_MapToJsonText(int id, char** text, JsonConvertStatus* status) {
    if (status) *status = JsonConvertStatus::Ok;
    if (!text) return false;
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(id);
    if (!map) return false;
    JsonConvertStatus converted = JsonConvertStatus::Ok;
    JsonValue* json = JSON_FromMap(map, &converted);
    JsonWriteStatus writeStatus = JsonWriteStatus::Ok;
    const char* written = json ? JsonValue_ToText(json, &writeStatus) : nullptr;
    if (!written) {
        JsonValue_Release(json);
        if (status)
            *status = converted != JsonConvertStatus::Ok              ? converted
                      : writeStatus == JsonWriteStatus::TooDeep ? JsonConvertStatus::TooDeep
                                                                : JsonConvertStatus::TooLarge;
        return false;
    }
    const size_t length = std::strlen(written);
    auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
    if (copy) std::memcpy(copy, written, length + 1);
    JsonValue_Release(json);
    if (!copy) return false;
    MemoryManager::Free(*text);
    *text = copy;
    return true;
}

void JSON_ReportUnwritable(const char* name, JsonConvertStatus status) {
    if (status == JsonConvertStatus::TooDeep)
        Error_Report("%s: the value nests containers more than %d levels deep", name, kJsonDepthLimit);
    else
        Error_Report("%s: the value's JSON text would be too long", name);
}

int DS_MapFromJsonText(const char* text, int id) {
    JsonValue* parsed = Json_Parse(text ? text : "");
    if (Json_IsError(parsed)) return -1;
    int result = -1;
    {
        DsLockScope lock;
        if (id < 0)
            result = JSON_ToNewMap(parsed);
        else
            JSON_FillMap(parsed, DS_FindMap(id));
    }
    JsonValue_Release(parsed);
    return result;
}
