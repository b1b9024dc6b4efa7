#pragma once
// The JSON built-ins: json_encode and json_decode between ds_maps and JSON
// text, json_stringify and json_parse between script values and JSON text.
// Registered by the file family in their fixed places.

#include "core/code/BuiltinFunction.h"

void F_JsonEncode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonDecode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonStringify(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonParse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// json_decode's work on a text: the id of a new map, or -1.
int JSON_DecodeText(const char* text);
