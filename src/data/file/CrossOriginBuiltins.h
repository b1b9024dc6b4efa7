#pragma once
// Cross-origin settings only matter to browser builds: the getter answers
// the empty text and the setter ignores its argument.

#include "core/code/BuiltinFunction.h"

void F_HttpGetRequestCrossorigin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HttpSetRequestCrossorigin(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
