#pragma once
// The form of every built-in function: (result, self, other, argument count,
// arguments). The registry that names them comes with the built-in tables.

class CInstance;
struct RValue;

using BuiltinRoutine = void (*)(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
