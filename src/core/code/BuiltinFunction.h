#pragma once
// The form of every built-in function: (result, self, other, argument count,
// arguments), and the entry of the built-in table that names one. The
// registry that fills the table comes with the built-in tables.

#include <cstdint>

class CInstance;
struct RValue;

using BuiltinRoutine = void (*)(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// An argument count without an upper bound.
constexpr int kAnyArgumentCount = -1;

// The argument counts a call of a built-in may pass: minimum to maximum,
// maximum kAnyArgumentCount for no bound. The bytecode verifier refuses a
// call outside it; the built-in checks what it needs of the count it gets.
struct BuiltinArgumentRange {
    int32_t minimum;
    int32_t maximum;
    bool Accepts(int count) const { return count >= minimum && (maximum < 0 || count <= maximum); }
};

// One entry of the built-in table. The name comes first, so a pointer to the
// entry is also a pointer to the built-in's name.
struct BuiltinFunction {
    char name[96]; // NUL-terminated; the longest listed name has 64 characters
    BuiltinRoutine function;
    int32_t argumentCount; // -1 for any number
    int32_t reserved;      // always -1
    BuiltinArgumentRange accepted;
};

// The entry being called: saved, set and restored around every built-in
// call, so the argument readers can name the built-in in their messages.
// Null outside any call.
extern BuiltinFunction* Builtin_Current;

// The current built-in's name, "<unknown built-in>" when none is running.
const char* Builtin_CurrentName();
