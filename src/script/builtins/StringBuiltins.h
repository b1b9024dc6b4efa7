/*
 * Declares the script-callable string routines together with the table that lists them for
 * registration. The routines share one signature: argc and args carry the script's arguments, and
 * the answer goes out through result, not through a return value. The extern on the table matters,
 * because a const array at namespace scope would otherwise have internal linkage, so the source
 * that defines it has to see this declaration. The bound of 27 is part of the array's type, so
 * adding or removing a routine means changing the bound here and at the definition together.
 */
#pragma once
// The string built-ins: lengths, searches, copies, edits, case mapping,
// filters, repetition, byte access, character codes and fixed-point text.
// Positions and lengths count characters (code points) and are 1-based,
// except the byte functions; a failed search answers 0.

#include "script/builtins/BuiltinSupport.h"

void F_StringFormat(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Chr(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnsiChar(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Ord(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Because positions start at 1, an answer of 0 cannot be confused with a match; a match at the
// very first character answers 1.
void F_StringPos(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringPosExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLastPos(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLastPosExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCopy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCharAt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringOrdAt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Works in bytes, so its answer is larger than the character count as soon as one character takes
// more than a byte; the two must not be mixed.
void F_StringByteLength(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringByteAt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringSetByteAt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringInsert(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLower(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringUpper(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringRepeat(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLetters(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringDigits(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringLettersDigits(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringReplace(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringReplaceAll(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringCount(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_StringHashToNewline(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The 27 string built-ins in registration order.
extern const BuiltinRow kStringBuiltins[27];
