// The JSON object: "parse" and "stringify".
#include "script/standard/JsonObject.h"

#include "core/code/VariableRegistry.h"
#include "core/gc/BarrierOwnerScope.h"
#include "script/json/JsonConversion.h"
#include "script/json/JsonTokenizer.h"
#include "script/json/JsonValue.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/StandardSupport.h"

#include <cstdio>
#include <string>

using namespace stdobj;

namespace {

// Recursion follows the nesting, which the parser already bounds.
void ToValue(JsonValue* value, RValue* result) {
    switch (JsonValue_GetType(value)) {
    case JsonType::Object: {
        result->Free();
        KXObjectBase* object = JS_NewPlainObject(result);
        if (!object) return;
        BarrierOwnerScope root(object);
        JsonObjectTable* table = JsonValue_GetObject(value);
        for (int32_t i = table ? table->head : -1; i >= 0; i = table->slots[i].next) {
            HeldValue member;
            ToValue(table->slots[i].value, &member.value);
            object->AddRValue(table->slots[i].key, &member.value, kAllAttributes);
        }
        return;
    }
    case JsonType::Array: {
        const int32_t length = JsonValue_ArrayLength(value);
        result->Free();
        JS_NewArrayObject(result, nullptr, nullptr, length, nullptr);
        KXObjectBase* store = JS_ElementStore(result->obj);
        for (int32_t i = 0; store && i < length; ++i) {
            HeldValue element;
            ToValue(JsonValue_ArrayGetIndex(value, i), &element.value);
            element.value.flags = kMethodAttributes;
            JS_ArrayStore_Put(store, i, &element.value);
        }
        return;
    }
    default: {
        RValue scalar;
        RValue_MakeUndefined(&scalar);
        JSON_ObjectToValue(value, &scalar);
        result->Free();
        *result = scalar;
        return;
    }
    }
}

bool IsJsonBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the text escapes a zero character ("\u0000"): a string of the
// runtime ends at its first zero byte, so the rest of that string or key
// would be lost without a word.
bool EscapesAZero(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (text.compare(i + 1, 5, "u0000") == 0) return true;
        ++i; // the escaped character is not the start of another escape
    }
    return false;
}

void JsonParse(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    std::string text;
    const int status = ToStdString(Arg(argc, args, 0), &text);
    if (status == kJSStatusThrowing) return;
    if (status != kJSStatusOk)
        return JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
    if (EscapesAZero(text))
        return JS_ThrowSyntaxError("JSON.parse - a string holds an escaped zero character");
    JsonTokenizer* tokenizer = JsonTokenizer_Create();
    if (!tokenizer) return JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    // The terminating zero goes in too: it tells the parser the text is over,
    // so a number or literal that ends the text is whole instead of waiting
    // for more.
    JsonValue* root = JsonTokenizer_Parse(tokenizer, text.c_str(), static_cast<int64_t>(text.size()) + 1);
    int64_t position = tokenizer->charOffset;
    const int32_t error = tokenizer->error;
    JsonTokenizer_Free(tokenizer);
    // Blanks after the value are no error; the first other character is.
    while (position < static_cast<int64_t>(text.size()) && IsJsonBlank(text[size_t(position)]))
        ++position;
    if (position < static_cast<int64_t>(text.size())) {
        JsonValue_Release(root);
        char message[128];
        std::snprintf(message, sizeof message,
                      "JSON.parse - unexpected non-whitespace character at pos %d of input",
                      static_cast<int>(position));
        return JS_ThrowSyntaxError(message);
    }
    if (error != 0) {
        JsonValue_Release(root);
        return JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    }
    // Refused before any name is made, as json_parse refuses it.
    const int room = Code_Variable_RoomForParsedNames();
    if (!JSON_NewMemberNamesFit(root, room)) {
        JsonValue_Release(root);
        char message[160];
        std::snprintf(message, sizeof message,
                      "JSON.parse - the text's members need more new variable names than the %d a parse may "
                      "still make",
                      room);
        return JS_ThrowRangeError(message);
    }
    HeldValue converted;
    {
        // Released also when making the value throws.
        struct Release {
            JsonValue* value;
            ~Release() { JsonValue_Release(value); }
        } release{root};
        ToValue(root, &converted.value);
    }
    result->Free();
    *result = converted.value;
    RValue_MakeUndefined(&converted.value);
}

void Stringify(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    // A container the conversion left out for its depth or size is an
    // error, as it is in the writer: "null" in its place would lose it.
    JsonConvertStatus converted = JsonConvertStatus::Ok;
    JsonValue* json = JSON_ValueToObject(Arg(argc, args, 0), &converted);
    JsonWriteStatus status = converted == JsonConvertStatus::TooDeep    ? JsonWriteStatus::TooDeep
                             : converted == JsonConvertStatus::TooLarge ? JsonWriteStatus::TooLong
                                                                        : JsonWriteStatus::Ok;
    const char* text = status != JsonWriteStatus::Ok ? nullptr : json ? JsonValue_ToText(json, &status) : "null";
    if (!text) {
        JsonValue_Release(json);
        return JS_ThrowRangeError(status == JsonWriteStatus::TooDeep
                                      ? "JSON.stringify - value nested too deeply"
                                      : "JSON.stringify - text too long");
    }
    SetText(result, text);
    JsonValue_Release(json);
}

} // namespace

void JS_InitJSON() {
    KXObjectBase* json = NewPrototype(JS_ObjectPrototype, "JSON");
    JS_AddMethod(json, "parse", JsonParse, 0, kMethodAttributes);
    JS_AddMethod(json, "stringify", Stringify, 0, kMethodAttributes);
    if (KXObjectBase* global = JS_GlobalScopeObject()) global->AddObject("JSON", json, 0);
}
