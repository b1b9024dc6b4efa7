// Hostile texts through json_decode and json_parse: json_decode answers a
// map id or -1 and never raises; json_parse raises only "JSON parse error"
// (followed by the nesting limit when the text passed it).
// Whatever json_decode built must encode, decode and encode again to the
// same text, and whatever json_parse built must stringify and parse back
// to the same text.
#include "DsFuzzSupport.h"

#include "core/error/RuntimeError.h"
#include "core/value/RefCountedString.h"
#include "data/containers/DsCore.h"
#include "data/json/JsonBuiltins.h"
#include "script/json/JsonTokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

RValue StringValue(const std::string& text) {
    RValue v;
    RValue_MakeUndefined(&v);
    RValue_MakeString(&v, text.c_str());
    return v;
}

std::string TextOf(const RValue& v) {
    return v.Kind() == RValueKind::String && v.str && v.str->RawText() ? v.str->RawText() : "";
}

// routine(argument); the argument is released, however the call ends.
RValue Call(void (*routine)(RValue*, CInstance*, CInstance*, int, RValue*), RValue argument) {
    struct Held {
        RValue& v;
        ~Held() { v.Free(); }
    } held{argument};
    RValue result;
    RValue_MakeUndefined(&result);
    try {
        routine(&result, nullptr, nullptr, 1, &argument);
    } catch (...) {
        result.Free();
        throw;
    }
    return result;
}

// json_encode of a new map from json_decode of text; "" when text was refused.
std::string DecodeEncode(const std::string& text, bool* refused) {
    RValue id = Call(F_JsonDecode, StringValue(text));
    if (id.Kind() != RValueKind::Real) __builtin_trap();
    *refused = id.real < 0;
    if (*refused) {
        if (id.real != -1) __builtin_trap();
        return "";
    }
    RValue encoded = Call(F_JsonEncode, id);
    std::string written = TextOf(encoded);
    encoded.Free();
    return written;
}

// json_stringify of json_parse of text; false when the parse was refused.
bool ParseStringify(const std::string& text, std::string* written) {
    RValue value;
    try {
        value = Call(F_JsonParse, StringValue(text));
    } catch (const KXQVLException& e) {
        if (std::strncmp(e.Message(), "JSON parse error", 16) != 0) __builtin_trap();
        return false;
    }
    RValue out = Call(F_JsonStringify, value);
    *written = TextOf(out);
    out.Free();
    return true;
}

// The first round may change kinds (an int64 written as an int reads back
// as a real, null as a pointer written as text); from the second round on
// the text must stay the same.
void CheckDecode(const std::string& text) {
    bool refused = false;
    const std::string first = DecodeEncode(text, &refused);
    if (refused) return;
    const std::string second = DecodeEncode(first, &refused);
    if (refused) __builtin_trap();
    if (DecodeEncode(second, &refused) != second || refused) __builtin_trap();
}

// A JSON text with every object's members sorted by name: struct members
// come out in the order of the struct's variable map, not the text's.
std::string Canonical(JsonValue* value) {
    if (JsonObjectTable* table = JsonValue_GetObject(value)) {
        std::map<std::string, std::string> members;
        for (int32_t i = table->head; i >= 0; i = table->slots[i].next)
            members[table->slots[i].key] = Canonical(table->slots[i].value);
        std::string out = "{";
        for (const auto& [name, member] : members)
            out += name + ":" + member + ",";
        return out + "}";
    }
    if (JsonValue_GetType(value) == JsonType::Array) {
        std::string out = "[";
        for (int32_t i = 0; i < JsonValue_ArrayLength(value); ++i)
            out += Canonical(JsonValue_ArrayGetIndex(value, i)) + ",";
        return out + "]";
    }
    const char* text = JsonValue_ToText(value);
    return text ? text : "";
}

std::string CanonicalText(const std::string& text) {
    JsonValue* value = Json_Parse(text.c_str());
    if (Json_IsError(value)) __builtin_trap(); // json_stringify wrote what the parser refuses
    std::string out = Canonical(value);
    JsonValue_Release(value);
    return out;
}

void CheckParse(const std::string& text) {
    std::string first, second, third;
    if (!ParseStringify(text, &first)) return;
    if (!ParseStringify(first, &second) || !ParseStringify(second, &third)) __builtin_trap();
    if (CanonicalText(third) != CanonicalText(second)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dsfuzz::Init();
    // The texts scripts hand over end at their first zero byte.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    CheckDecode(text);
    CheckParse(text);
    DS_FreeAll();
    dsfuzz::Collect();
    return 0;
}
