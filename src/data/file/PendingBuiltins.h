#pragma once
// Built-ins registered with the file family whose bodies live elsewhere: the
// HTTP requests in data/http/HttpBuiltins.cpp, CSV loading in
// data/misc/CsvLoad.cpp; the JSON conversions in PendingBuiltins_StandIn.cpp,
// which reports them as unavailable until the real ones replace them.

#include "core/code/BuiltinFunction.h"

void F_HttpPostString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGetFile(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpRequest(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonEncode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonDecode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonStringify(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JsonParse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Cross-origin settings only matter to browser builds: the getter answers
// the empty text and the setter ignores its argument.
void F_HttpGetRequestCrossorigin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpSetRequestCrossorigin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
