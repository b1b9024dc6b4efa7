#pragma once
// JSON text to JsonValue trees: a character-by-character state machine that
// also accepts single quotes, comments, trailing commas, case-insensitive
// literals and leading zeros. Input is UTF-8: a malformed sequence is refused
// where it would be taken. Never reads past the text (its terminating zero or
// the given length) and nests at most kJsonDepthLimit levels.

#include "script/json/JsonValue.h"

#include <cstddef>
#include <cstdint>

// Length of the well-formed UTF-8 sequence at p (lead byte 0x80 or above)
// within available bytes, and its character; 0 when it is not one. A zero
// byte is never a continuation: a terminated text is not read past its end.
int Json_Utf8SequenceLength(const unsigned char* p, size_t available, int32_t* character);

// Error numbers of a parse.
enum JsonParseError : int32_t {
    kJsonSuccess = 0,
    kJsonContinue = 1,
    kJsonDepth = 2,
    kJsonEndOfData = 3,
    kJsonUnexpectedCharacter = 4,
    kJsonNullExpected = 5,
    kJsonBooleanExpected = 6,
    kJsonNumberExpected = 7,
    kJsonArraySeparator = 8,
    kJsonPropertyName = 9,
    kJsonPropertySeparator = 10,
    kJsonValueSeparator = 11,
    kJsonStringSequence = 12,
    kJsonComment = 13,
    kJsonOutOfMemory = 14,
};

struct JsonTokenizerLevel {
    int32_t state;
    int32_t savedState;
    JsonValue* current;
    // An object or array being read has no value yet: its members wait on
    // the tokenizer's member (or element) stack from firstMember on, their
    // keys in its key area from firstKey on, and the container is made whole
    // at its '}' or ']'.
    int32_t firstMember;
    uint32_t firstKey;
    // The key of the member being parsed, in the key area.
    uint32_t keyOffset;
    uint32_t keyLength;
};

struct JsonTokenizer {
    JsonTextBuffer* buffer;
    int32_t depth;
    int32_t realFlag;
    int32_t literalPosition;
    int64_t charOffset; // bytes consumed by the last parse call
    int32_t error;
    uint32_t accumulator;          // of a \u escape
    uint32_t pendingHighSurrogate; // a \u high half waiting for its low half, or 0
    char quote;
    bool zeroInBuffer; // a \u0000 escape put a zero byte into the text being read
    JsonValue* child;  // a finished value on its way to its parent
    JsonTokenizerLevel levels[kJsonDepthLimit];
    // Members and keys of the objects being read, innermost last (C heap,
    // kept from one object to the next).
    JsonObjectMember* members;
    int32_t memberCount;
    int32_t memberCapacity;
    char* keys;
    uint32_t keysUsed;
    uint32_t keysCapacity;
    // Elements of the arrays being read, innermost last, from their level's
    // firstMember on; each array is made whole at its ']'.
    JsonValue** elements;
    int32_t elementCount;
    int32_t elementCapacity;
    // The document being built: every value the parse makes lives in it.
    JsonArena* document;
};

JsonTokenizer* JsonTokenizer_Create(); // nullptr when memory ran out
// Parses up to length bytes (-1: up to the terminating zero). Returns the
// root with one reference for the caller, or nullptr: then the error is in
// tokenizer->error (0 with nullptr: the text was the literal null). A length
// that ends inside a value leaves error 1 and the state for a further call.
JsonValue* JsonTokenizer_Parse(JsonTokenizer* tokenizer, const char* text, int64_t length);
// Drops every partly built value and starts over.
void JsonTokenizer_Reset(JsonTokenizer* tokenizer);
void JsonTokenizer_Free(JsonTokenizer* tokenizer);

// Parses a zero-terminated text: the root (one reference), nullptr for the
// literal null, or the negated error number in the place of the pointer
// (test with Json_IsError).
JsonValue* Json_Parse(const char* text);
inline bool Json_IsError(const JsonValue* result) {
    return reinterpret_cast<intptr_t>(result) < 0 && reinterpret_cast<intptr_t>(result) >= -kJsonOutOfMemory;
}
inline int32_t Json_ErrorNumber(const JsonValue* result) {
    return Json_IsError(result) ? int32_t(-reinterpret_cast<intptr_t>(result)) : 0;
}

// The same for a text of known length (which may hold no terminating zero):
// the root or nullptr, with the error number in *error.
JsonValue* Json_ParseLength(const char* text, int64_t length, int32_t* error);
