#pragma once
// Helpers of the standard-object tests: members of globals, method calls,
// strings, and the thrown error's name and message.
#include "script/support/ScriptTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace stdtest {

using namespace scripttest;

inline RValue Str(const char* text) {
    RValue value;
    RValue_InitUnset(&value);
    RValue_MakeString(&value, text);
    return value;
}

inline RValue Bool(bool b) {
    RValue value = Kind(RValueKind::Bool);
    value.real = b ? 1.0 : 0.0;
    return value;
}

inline RValue Undef() {
    return Kind(RValueKind::Undefined);
}

inline double Num(const RValue& v) {
    switch (v.Kind()) {
    case RValueKind::Int32:
        return v.i32;
    case RValueKind::Int64:
        return static_cast<double>(v.i64);
    default:
        return v.real;
    }
}

class StandardTest : public ObjectLibraryTest {
protected:
    // A string value released at the end of the test.
    RValue S(const char* text) { return *Value(Str(text)); }

    KXObjectBase* GlobalObjectMember(const char* name) {
        RValue raw;
        JS_GetProperty(Global(), &raw, name);
        EXPECT_EQ(raw.Kind(), RValueKind::Object) << name;
        return raw.obj;
    }

    // Calls holder's member name with self as this.
    RValue* CallOn(KXObjectBase* holder, const char* name, KXObjectBase* self,
                   std::vector<RValue> args = {}) {
        RValue method;
        JS_GetProperty(holder, &method, name);
        EXPECT_TRUE(JS_IsCallable(&method)) << name;
        RValue* result = Value();
        if (!JS_IsCallable(&method)) return result;
        JS_CallFunction(self, self, result, method.obj, static_cast<int>(args.size()),
                        args.empty() ? nullptr : args.data());
        return result;
    }

    // A static method of a global constructor or object ("Object", "keys").
    RValue* Static(const char* global, const char* name, std::vector<RValue> args = {}) {
        KXObjectBase* holder = GlobalObjectMember(global);
        return CallOn(holder, name, holder, std::move(args));
    }

    // Calls a global function object as a function (no construct).
    RValue* CallGlobal(const char* name, std::vector<RValue> args = {}) {
        return CallOn(Global(), name, Global(), std::move(args));
    }

    // Constructs through the construct hook of a global constructor.
    RValue* Construct(const char* global, std::vector<RValue> args = {}) {
        auto* function = static_cast<CScriptRef*>(GlobalObjectMember(global));
        RValue* result = Value();
        function->construct(result, function, function, static_cast<int>(args.size()),
                            args.empty() ? nullptr : args.data());
        return result;
    }

    // "Name: message" of the script exception a call throws, "<none>" without.
    std::string Thrown(const std::function<void()>& call) {
        JS_ResetExceptionState();
        const std::string error = ErrorOf(call);
        if (error == "<no error>") return "<none>";
        if (JS_ExceptionValue.Kind() != RValueKind::Object) return "<runtime> " + error;
        const std::string text = ThrownName() + ": " + ThrownMessage();
        JS_ResetExceptionState();
        return text;
    }
};

} // namespace stdtest
