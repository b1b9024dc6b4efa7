#pragma once
// What the login library's code is written with: a value owned for the
// length of one statement, built-ins called by name and globals read by name.

#include "core/value/ValueConversion.h"

#include <initializer_list>
#include <string>

class KXObjectBase;

namespace oauth {

struct Value {
    RValue v;
    Value() { RValue_MakeUndefined(&v); }
    explicit Value(double x) { RValue_MakeReal(&v, x); }
    explicit Value(const char* text) {
        RValue_MakeUndefined(&v);
        RValue_MakeString(&v, text);
    }
    explicit Value(const std::string& text) : Value(text.c_str()) {}
    ~Value() { v.Free(); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    RValue* operator&() { return &v; }
    double Real() const { return RValue_ToReal(&v); }
    bool Truth() const { return RValue_ToBool(&v); }
    bool IsString() const { return v.Kind() == RValueKind::String; }
    bool IsNumber() const { return RValueKind_IsNumber(v.Kind()); }
    bool IsUndefined() const { return v.Kind() == RValueKind::Undefined || v.Kind() == RValueKind::Unset; }
    std::string Text() const {
        const char* text = IsString() ? RValue_GetCString(&v) : nullptr;
        return text ? text : "";
    }
};

// Calls a built-in by its name; an unknown name is reported as a runtime error.
RValue* CallBuiltin(KXObjectBase* self, RValue* result, const char* name, std::initializer_list<RValue*> args);
// The global of that name on the global object, undefined when there is none.
void GetGlobal(const char* name, RValue* out);
// A built-in variable of self (current_time, async_load, game_display_name),
// undefined when the runner lacks it.
void GetBuiltinVariable(KXObjectBase* self, const char* name, RValue* out);

} // namespace oauth
