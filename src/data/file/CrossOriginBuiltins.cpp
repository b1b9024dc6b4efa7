/*
 * Answers for a cross-origin setting that is never stored, so setting it changes no later read.
 */
#include "data/file/CrossOriginBuiltins.h"
#include "core/value/RValue.h"

void F_HttpGetRequestCrossorigin(RValue* result, CInstance*, CInstance*, int, RValue*) {
    result->AssignCString("");
}

void F_HttpSetRequestCrossorigin(RValue*, CInstance*, CInstance*, int, RValue*) {}
