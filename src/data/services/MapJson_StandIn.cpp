// Map <-> JSON text until the JSON built-ins arrive: objects, arrays,
// numbers, strings, booleans (as 1 and 0) and null (undefined). Nesting is
// bounded so hostile text cannot exhaust the stack.
#include "data/services/MapJson.h"

#include "core/value/RValue.h"
#include "core/value/ValueConversion.h"
#include "data/DsCore.h"
#include "data/DsList.h"
#include "data/DsMap.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using nlohmann::json;

// The top-level map is at depth 0 and each level of nesting adds one, so depth 128 is still
// converted and 129 is not. Writing puts null in place of what lies deeper, while reading fails.
constexpr int kMaxDepth = 128;

json ValueToJson(const RValue* value, int depth);

// The json object keeps its keys sorted, so the text does not follow the order in which the map is
// walked.
json MapToJson(CDS_Map* map, int depth) {
    json object = json::object();
    if (depth > kMaxDepth) return nullptr;
    for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n)) {
        // Keys that are not strings are written as numbers with six decimals, so the key 3 becomes
        // "3.000000". Should two keys give the same text, the later one replaces the earlier.
        const std::string key = n->key.Kind() == RValueKind::String ? RValue_GetCString(&n->key)
                                                                    : std::to_string(RValue_ToReal(&n->key));
        object[key] = ValueToJson(&n->value, depth + 1);
    }
    return object;
}

json ValueToJson(const RValue* value, int depth) {
    if (depth > kMaxDepth) return nullptr;
    // A nested container is a Real holding its id with a mark bit added to the kind. The marks
    // must be tested before the switch, or the id would be written as a plain number.
    if (value->kind & kDsMarkNestedMap) {
        CDS_Map* map = DS_FindMap(static_cast<int>(value->real));
        // An id that no longer names a map becomes null. The depth is passed on unchanged because
        // MapToJson adds one for each value.
        return map ? MapToJson(map, depth) : json(nullptr);
    }
    if (value->kind & kDsMarkNestedList) {
        CDS_List* list = DS_FindList(static_cast<int>(value->real));
        if (!list) return nullptr;
        json array = json::array();
        for (int i = 0; i < list->Size(); ++i)
            array.push_back(ValueToJson(list->GetItem(i), depth + 1));
        return array;
    }
    switch (value->Kind()) {
    case RValueKind::String:
        return RValue_GetCString(value);
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
        // All numeric kinds go out as doubles, so an Int32 of 5 is written as 5.0 and a true Bool
        // as 1.0.
        return RValue_ToReal(value);
    default:
        return nullptr;
    }
}

// value (holding nothing) becomes the script value of item; false when the
// nesting is too deep.
bool JsonToValue(const json& item, RValue* value, int depth);

// Stops at the first value that fails and leaves the entries already added in the map; the caller
// decides what becomes of them.
bool FillMap(CDS_Map* map, const json& object, int depth) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        RValue key, value;
        RValue_MakeUndefined(&key);
        RValue_MakeUndefined(&value);
        RValue_MakeString(&key, it.key().c_str());
        const bool ok = JsonToValue(it.value(), &value, depth + 1);
        // A failed conversion may already have put a half-filled map or list in value. The map
        // never receives it, so it goes to DS_CascadeValue here instead of being left behind.
        if (ok)
            map->Add(&key, &value);
        else
            DS_CascadeValue(&value);
        key.Free();
        value.Free();
        if (!ok) return false;
    }
    return true;
}

bool JsonToValue(const json& item, RValue* value, int depth) {
    if (depth > kMaxDepth) return false;
    switch (item.type()) {
    case json::value_t::object: {
        const int id = DS_MapCreate(CDS_Map::kDefaultBuckets);
        if (id < 0) return false;
        // The id and mark are stored before the contents are filled in, so that when filling fails
        // the caller can still reach the new container through value.
        value->real = id;
        value->flags = 0;
        value->kind = static_cast<uint32_t>(RValueKind::Real) | kDsMarkNestedMap;
        return FillMap(DS_FindMap(id), item, depth);
    }
    case json::value_t::array: {
        const int id = DS_ListCreate();
        if (id < 0) return false;
        value->real = id;
        value->flags = 0;
        value->kind = static_cast<uint32_t>(RValueKind::Real) | kDsMarkNestedList;
        CDS_List* list = DS_FindList(id);
        for (const json& element : item) {
            RValue v;
            RValue_MakeUndefined(&v);
            const bool ok = JsonToValue(element, &v, depth + 1);
            if (ok)
                list->Add(&v);
            else
                DS_CascadeValue(&v);
            v.Free();
            if (!ok) return false;
        }
        return true;
    }
    case json::value_t::string:
        RValue_MakeString(value, item.get_ref<const std::string&>().c_str());
        return true;
    case json::value_t::boolean:
        value->real = item.get<bool>() ? 1.0 : 0.0;
        value->flags = 0;
        value->kind = static_cast<uint32_t>(RValueKind::Real);
        return true;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        value->real = item.get<double>();
        value->flags = 0;
        value->kind = static_cast<uint32_t>(RValueKind::Real);
        return true;
    default:
        RValue_MakeUndefined(value);
        return true;
    }
}

} // namespace

void DS_MapToJsonText(int mapId, char** text) {
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(mapId);
    if (!map) return;
    // Bytes that are not valid UTF-8 are replaced in the output; with the default handler dump
    // would throw.
    std::string out = MapToJson(map, 0).dump(-1, ' ', false, json::error_handler_t::replace);
    // The JSON writer spells an empty object with a blank inside.
    if (out == "{}") out = "{ }";
    // Reached only once the new text is built, so for an unknown map the caller's old text is left
    // as it was.
    std::free(*text);
    *text = strdup(out.c_str());
}

int DS_MapFromJsonText(const char* text, int mapId) {
    if (!text) return -1;
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line tests. A valid document whose top level is an array or a plain value is refused there
    // too.
    json document = json::parse(text, text + std::strlen(text), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return -1;
    DsLockScope lock;
    if (mapId >= 0) {
        // The result of the fill is not reported: -1 is returned either way, and entries added
        // before a failure remain.
        if (CDS_Map* map = DS_FindMap(mapId)) FillMap(map, document, 0);
        return -1;
    }
    const int id = DS_MapCreate(CDS_Map::kDefaultBuckets);
    if (id < 0) return -1;
    // A new map is handed out only when complete; otherwise it is destroyed, as the caller would
    // have no id to free it by.
    if (!FillMap(DS_FindMap(id), document, 0)) {
        DS_MapDestroyById(id);
        return -1;
    }
    return id;
}
