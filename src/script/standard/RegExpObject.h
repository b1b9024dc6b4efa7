#pragma once
// The RegExp object on PCRE and the pattern methods of String.prototype.
// Positions are byte offsets into the UTF-8 text.

#include "core/object/ScriptRef.h"

#include <cstddef>

// Bounds of one PCRE run: a pattern that needs more steps or deeper
// recursion (PCRE recurses on the machine stack) fails the search, as any
// other PCRE error does, instead of hanging or overflowing the stack.
constexpr unsigned long kRegExpMatchLimit = 10000000;
constexpr unsigned long kRegExpRecursionLimit = 5000;
// A global "replace" replaces the first this many matches.
constexpr size_t kRegExpReplaceMatches = 100;

void JS_RegExpConstructor(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
// One search from start: the end offset of the match (pairs in offsets, their
// count in *pairs), or -1. Updates "lastIndex" as "replace" needs.
int JS_RegExpMatchAt(KXObjectBase* regexp, const char* text, int length, int* offsets, int vectorSize,
                     int* pairs, int start);

void JS_String_Match(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_String_Replace(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_String_Search(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
void JS_String_Split(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
