#pragma once
// The String object: wrappers and the text methods of String.prototype.

#include "core/object/ScriptRef.h"

#include <cstdint>
#include <string>
#include <vector>

// ToString of this; false after a TypeError "NoMessage" was thrown or an
// exception is pending.
bool JS_ThisString(KXObjectBase* self, std::string* text);
// UTF-16 code units of a UTF-8 text and back (surrogates as the String
// methods join and drop them).
std::vector<uint16_t> JS_Utf16Of(const std::string& text);
std::string JS_Utf8OfUnits(const uint16_t* units, size_t count);
void JS_String_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name);
void JS_StringConstructorCall(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc,
                              RValue* args);
