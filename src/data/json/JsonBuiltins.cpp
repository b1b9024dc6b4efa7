#include "data/json/JsonBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/value/RefCountedString.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsResults.h"
#include "data/json/JsonContainers.h"
#include "script/json/JsonConversion.h"
#include "script/json/JsonTokenizer.h"

#include <charconv>
#include <cstring>
#include <string>

namespace {

bool IsJsonSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void ResultString(RValue* result, const char* text) {
    result->Free();
    RValue_MakeUndefined(result);
    RValue_MakeString(result, text);
}

// Parses exactly length bytes as one JSON value: nullptr unless the value
// ends at the last byte (what a wrapper around the text would demand of it).
// tooDeep, when given, is set when the text nests past the limit.
JsonValue* ParseWhole(const char* text, size_t length, bool* ok, bool* tooDeep = nullptr) {
    *ok = false;
    JsonTokenizer* tokenizer = JsonTokenizer_Create();
    if (!tokenizer) return nullptr;
    JsonValue* value = JsonTokenizer_Parse(tokenizer, text, int64_t(length));
    if (tokenizer->error == kJsonSuccess && tokenizer->charOffset == int64_t(length)) {
        *ok = true;
    } else {
        if (tooDeep && tokenizer->error == kJsonDepth) *tooDeep = true;
        JsonValue_Release(value);
        value = nullptr;
    }
    JsonTokenizer_Free(tokenizer);
    return value;
}

// The text as the body of a JSON string (escapes read as the parser reads
// them): what a quoted wrapper around it would have held. False where that
// wrapper would not have parsed (a bare double quote, a bad escape, a
// trailing backslash), without ever building the wrapper.
bool DecodeStringBody(const char* text, std::string* out) {
    std::string quoted;
    quoted.reserve(std::strlen(text) + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    bool ok = false;
    JsonValue* value = ParseWhole(quoted.data(), quoted.size(), &ok);
    if (ok && JsonValue_GetType(value) == JsonType::String)
        *out = value->payload.string;
    else
        ok = false;
    JsonValue_Release(value);
    return ok;
}

// Deepest level of any value (the root is level 0).
int MaxLevel(JsonValue* value, int level) {
    int deepest = level;
    if (JsonValue_GetType(value) == JsonType::Array) {
        for (int32_t i = 0; i < JsonValue_ArrayLength(value); ++i) {
            const int d = MaxLevel(JsonValue_ArrayGetIndex(value, i), level + 1);
            if (d > deepest) deepest = d;
        }
    } else if (JsonObjectTable* table = JsonValue_GetObject(value)) {
        for (int32_t i = table->head; i >= 0; i = table->slots[i].next) {
            const int d = MaxLevel(table->slots[i].value, level + 1);
            if (d > deepest) deepest = d;
        }
    }
    return deepest;
}

// {"default": value} as a new map id.
int DefaultMap(JsonValue* value) {
    JsonValue* wrapper = JsonValue_NewObject();
    if (!wrapper) {
        JsonValue_Release(value);
        return -1;
    }
    JsonValue_ObjectAdd(wrapper, "default", value);
    const int id = JSON_ToNewMap(wrapper);
    JsonValue_Release(wrapper);
    return id;
}

int DefaultStringMap(const std::string& text) {
    JsonValue* value = JsonValue_NewStringLength(text.data(), std::strlen(text.c_str()));
    return value ? DefaultMap(value) : -1;
}

// The fallback wrapper around text: a map whose default is text read as a
// string body, or -1 when such a wrapper would not have parsed.
int SecondWrap(const std::string& text) {
    std::string body;
    return DecodeStringBody(text.c_str(), &body) ? DefaultStringMap(body) : -1;
}

// Writes json (taking the reference) into result, reporting a tree that
// cannot be written.
void ResultJsonText(RValue* result, JsonValue* json, JsonConvertStatus status, const char* name) {
    if (status != JsonConvertStatus::Ok) {
        JSON_ReportUnwritable(name, status);
        return;
    }
    JsonWriteStatus writeStatus = JsonWriteStatus::Ok;
    const char* text = JsonValue_ToText(json, &writeStatus);
    if (!text) {
        JsonValue_Release(json);
        JSON_ReportUnwritable(name, writeStatus == JsonWriteStatus::TooDeep ? JsonConvertStatus::TooDeep
                                                                       : JsonConvertStatus::TooLarge);
        return;
    }
    ResultString(result, text);
    JsonValue_Release(json);
}

} // namespace

int JSON_DecodeText(const char* text) {
    if (!text) text = "";
    if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        text += 3;
    const std::string whole = text;
    size_t first = 0;
    while (first < whole.size() && IsJsonSpace(whole[first]))
        ++first;
    size_t last = whole.size();
    while (last > first && IsJsonSpace(whole[last - 1]))
        --last;
    const char firstChar = first < last ? whole[first] : '\0';
    const char lastChar = first < last ? whole[last - 1] : '\0';

    // Text nested past the limit fails every wrapping but the string one;
    // when that fails too, the log says why.
    auto refusedDeep = [](int id) {
        if (id < 0)
            g_LogConsole->Output("json_decode: the text nests containers more than %d levels deep\n",
                                 kJsonDepthLimit);
        return id;
    };
    if (firstChar == '{' && lastChar == '}') {
        JsonValue* parsed = Json_Parse(whole.c_str());
        if (Json_IsError(parsed)) {
            const int id = SecondWrap(whole);
            return Json_ErrorNumber(parsed) == kJsonDepth ? refusedDeep(id) : id;
        }
        const int id = JSON_ToNewMap(parsed);
        JsonValue_Release(parsed);
        return id;
    }
    if (firstChar == '[' && lastChar == ']') {
        // Inside the wrapper the array sits one level down, and must end the
        // text the wrapper closes.
        bool ok = false;
        bool tooDeep = false;
        JsonValue* array = ParseWhole(whole.data() + first, last - first, &ok, &tooDeep);
        if (ok && MaxLevel(array, 1) < kJsonDepthLimit) return DefaultMap(array);
        tooDeep = tooDeep || ok;
        JsonValue_Release(array);
        const int id = SecondWrap("{ \"default\" : " + whole + " }");
        return tooDeep ? refusedDeep(id) : id;
    }
    std::string body;
    if (DecodeStringBody(whole.c_str(), &body)) return DefaultStringMap(body);
    return SecondWrap("{ \"default\" : \"" + whole + "\" }");
}

void F_JsonEncode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ResultString(result, "");
    const int id = Arg_GetInt32(args, argc, 0);
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(id);
    if (!map) return;
    JsonConvertStatus status = JsonConvertStatus::Ok;
    JsonValue* json = JSON_FromMap(map, &status);
    ResultJsonText(result, json, status, "json_encode");
}

void F_JsonDecode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DS_ResultReal(result, -1.0);
    if (argc > 0 && args[0].Kind() == RValueKind::String) {
        DS_ResultReal(result, double(JSON_DecodeText(args[0].str ? args[0].str->RawText() : "")));
        return;
    }
    // A number becomes a one-key map whose default holds it with two decimals.
    const double number = Arg_GetReal(args, argc, 0);
    char text[512];
    const auto written = std::to_chars(text, text + sizeof text - 1, number, std::chars_format::fixed, 2);
    *written.ptr = '\0';
    DS_ResultReal(result, double(DefaultStringMap(text)));
}

void F_JsonStringify(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1) {
        Error_Report("json_stringify expects a parameter");
        return;
    }
    JSON_InstallContainerHook();
    JsonConvertStatus status = JsonConvertStatus::Ok;
    JsonValue* json;
    {
        DsLockScope lock;
        json = JSON_ValueToObject(&args[0], &status);
    }
    ResultJsonText(result, json, status, "json_stringify");
}

void F_JsonParse(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc < 1 || args[0].Kind() != RValueKind::String) {
        Error_Report("json_parse : expects a string argument");
        return;
    }
    result->Free();
    RValue_MakeUndefined(result);
    JsonValue* parsed = Json_Parse(args[0].str && args[0].str->RawText() ? args[0].str->RawText() : "");
    if (Json_ErrorNumber(parsed) == kJsonDepth) {
        Error_Report("JSON parse error: the text nests containers more than %d levels deep", kJsonDepthLimit);
        return;
    }
    if (Json_IsError(parsed) || !parsed) {
        Error_Report("JSON parse error");
        return;
    }
    // Refused before any name is made: a reply must not leave the game's
    // code without names, nor end the game at the name table's limit.
    const int room = Code_Variable_RoomForParsedNames();
    if (!JSON_NewMemberNamesFit(parsed, room)) {
        JsonValue_Release(parsed);
        Error_Report("JSON parse error: the text's members need more new variable names than the %d a parse "
                     "may still make",
                     room);
        return;
    }
    // Released also when making the value raises an error.
    struct Release {
        JsonValue* value;
        ~Release() { JsonValue_Release(value); }
    } release{parsed};
    JSON_ToValue(parsed, result);
}
