#pragma once
// Built-ins of the file family whose work belongs to parts not built yet
// (HTTP requests, CSV loading). They are registered in
// their places now; PendingBuiltins_StandIn.cpp holds bodies that report
// the built-in as unavailable until the real ones replace them.

#include "core/code/BuiltinFunction.h"

void F_HttpPostString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpGetFile(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpRequest(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LoadCsv(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Cross-origin settings only matter to browser builds: the getter answers
// the empty text and the setter ignores its argument.
void F_HttpGetRequestCrossorigin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpSetRequestCrossorigin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
