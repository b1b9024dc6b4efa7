#pragma once
// Number-valued shorthands over GameSupport.h: most of the game's arithmetic
// is on reals, and these keep each statement one line.

#include "core/value/MathEpsilon.h"
#include "core/code/VariableAccess.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueOperators.h"
#include "support/GameSupport.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace game {

// The real a value holds (0 for what converts to nothing).
inline double ToReal(const RValue& value) {
    return value.Kind() == RValueKind::Real ? value.real : RValue_ToReal(&value);
}

// Releases what a value holds; a number holds nothing, so no call is made.
inline void Release(RValue& value) {
    if (!Variable_IsPlainKind(value.Kind())) value.Free();
}

// A value released when it goes out of scope, also when a runtime error
// unwinds past it (a string it holds would otherwise keep a reference for
// ever). Releasing it early by hand is harmless.
struct HeldValue : RValue {
    HeldValue() { RValue_MakeUndefined(this); }
    // Takes over the reference value holds.
    explicit HeldValue(const RValue& value) : RValue(value) {}
    ~HeldValue() { Release(*this); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
};

inline double SelfReal(KXObjectBase* self, int v) {
    const int id = VariableId(v);
    double real;
    if (id >= 0 && Variable_TryGetOwnReal(self, id, &real)) return real;
    HeldValue out;
    if (id < 0 || !Variable_TryGetBuiltinOfInstance(self, id, &out)) GetSelfById(self, id, &out);
    return ToReal(out);
}

inline void SetSelfReal(KXObjectBase* self, int v, double value) {
    RValue real;
    RValue_MakeReal(&real, value);
    SetSelf(self, v, &real);
}

inline double GlobalReal(int v) {
    HeldValue out;
    GetGlobal(v, &out);
    return ToReal(out);
}

// Real arguments laid out for a call: values and their pointers on the
// stack (a call is made for nearly every statement, so nothing is allocated).
struct RealArgs {
    static constexpr size_t kInline = 16;
    RValue values[kInline];
    RValue* inlinePointers[kInline];
    std::vector<RValue> moreValues; // a longer list only
    std::vector<RValue*> morePointers;
    RValue** pointers = inlinePointers;
    int count = 0;
    explicit RealArgs(std::initializer_list<double> args) : count(int(args.size())) {
        RValue* at = values;
        if (args.size() > kInline) {
            moreValues.resize(args.size());
            morePointers.resize(args.size());
            at = moreValues.data();
            pointers = morePointers.data();
        }
        int i = 0;
        for (double d : args) {
            RValue_MakeReal(&at[i], d);
            pointers[i] = &at[i];
            ++i;
        }
    }
    RealArgs(const RealArgs&) = delete;
    RealArgs& operator=(const RealArgs&) = delete;
};

// Calls f with real arguments; its result is dropped unread.
inline void CallDrop(KXObjectBase* self, KXObjectBase* other, int f, std::initializer_list<double> args) {
    RealArgs list(args);
    HeldValue result;
    CallArgs(self, other, &result, f, list.pointers, list.count);
}

// Calls f with real arguments and gives the real of its result.
inline double CallReals(KXObjectBase* self, KXObjectBase* other, int f, std::initializer_list<double> args) {
    RealArgs list(args);
    HeldValue result;
    CallArgs(self, other, &result, f, list.pointers, list.count);
    return ToReal(result);
}

// Argument values for Invoke.
inline RValue Num(double d) {
    RValue v;
    RValue_MakeReal(&v, d);
    return v;
}
inline RValue Str(const char* text) {
    RValue v;
    RValue_MakeUndefined(&v);
    RValue_MakeString(&v, text);
    return v;
}
inline RValue Undefined() {
    RValue v;
    RValue_MakeUndefined(&v);
    return v;
}

// Calls f with the given arguments, which it releases (also when a runtime
// error unwinds through it); the caller owns (and releases) the result.
inline RValue Invoke(KXObjectBase* self, KXObjectBase* other, int f, std::initializer_list<RValue> args) {
    struct Release {
        std::vector<RValue> values;
        ~Release() {
            for (RValue& v : values)
                v.Free();
        }
    } held{std::vector<RValue>(args)};
    std::vector<RValue*> pointers(held.values.size());
    for (size_t i = 0; i < held.values.size(); ++i)
        pointers[i] = &held.values[i];
    RValue result;
    RValue_MakeUndefined(&result);
    CallArgs(self, other, &result, f, pointers.data(), int(pointers.size()));
    return result;
}

// Element index of an array instance variable of self.
inline void GetSelfAt(KXObjectBase* self, int v, int index, RValue* out) {
    out->Free();
    RValue_MakeUndefined(out);
    const int id = VariableId(v);
    if (id >= 0 && !Variable_GetValueFromObject(self, id, index, out, false, false)) {
        out->Free();
        RValue_MakeUndefined(out);
    }
}
inline void SetSelfAt(KXObjectBase* self, int v, int index, RValue* value) {
    const int id = VariableId(v);
    if (id >= 0) Variable_SetValueOnObject(self, id, index, value);
}

// The increment operator of compiled code, into out: a real or boolean gains
// 1.0, an integer 1 in its own width, a string is read as a number first;
// any other kind is reported as invalid operands of "++".
inline void Increment(RValue* out, const RValue& value) {
    out->Free();
    RValue_MakeUndefined(out);
    switch (value.Kind()) {
    case RValueKind::Int32:
    case RValueKind::Int64:
        RValue_AddInt(out, &value, 1);
        return;
    case RValueKind::Real:
    case RValueKind::Bool:
    case RValueKind::String:
        RValue_MakeReal(out, RValue_ToReal(&value) + 1);
        return;
    default:
        RValue_ReportInvalidOperands("++", &value, &value);
        return;
    }
}

// The runtime's equality of two reals (within the math epsilon).
inline bool Equal(double a, double b) {
    return std::fabs(a - b) <= g_MathEpsilon;
}
inline bool Above(double a, double b) {
    return a - b > g_MathEpsilon;
}

} // namespace game
