/*
 * Shared helpers for writing a fresh built-in result and reading call arguments. The setters fill
 * kind, flags and payload, while the readers check an index against argc before touching args.
 */
#include "script/builtins/BuiltinSupport.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/RefCountedString.h"

#include <cstring>

void Builtin_SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}

// The truth value sits in the real member as 1.0 or 0.0, so only the kind tells it from a number.
void Builtin_SetBool(RValue* result, bool value) {
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
    result->flags = 0;
    result->real = value ? 1.0 : 0.0;
}

const RValue* Builtin_ArgumentOrUnset(const RValue* args, int argc, int index) {
    static const RValue s_unset = {{0}, 0, static_cast<uint32_t>(RValueKind::Unset)};
    return index >= 0 && index < argc && args ? &args[index] : &s_unset;
}

TextArgument Arg_GetText(const RValue* args, int argc, int index) {
    const char* text = Arg_GetString(args, argc, index);
    size_t length;
    // Stays null for an index outside the call, which sends the length to strlen.
    const RValue* arg = index >= 0 && index < argc ? &args[index] : nullptr;
    // A record's length is its text's strlen; other texts are measured.
    if (arg && arg->Kind() == RValueKind::String && arg->str && arg->str->RawText() == text)
        length = static_cast<size_t>(arg->str->Length());
    else
        length = std::strlen(text);
    return {text, text + length};
}
