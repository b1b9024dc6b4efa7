#pragma once
// Calls a built-in handler directly with real arguments, the way the
// interpreter does: a fresh undefined result before every call.

#include "core/value/RValue.h"

#include <initializer_list>
#include <vector>

class CInstance;

namespace builtintest {

using Handler = void (*)(RValue*, CInstance*, CInstance*, int, RValue*);

struct Answer {
    RValue value;
    bool IsUndefined() const { return value.Kind() == RValueKind::Undefined; }
    bool IsReal() const { return value.Kind() == RValueKind::Real; }
    double Real() const { return IsReal() ? value.real : -12345.0; }
};

inline Answer Call(Handler handler, CInstance* self, std::initializer_list<double> reals) {
    std::vector<RValue> args;
    for (double r : reals) {
        RValue v;
        args.push_back(*RValue_MakeReal(&v, r));
    }
    Answer answer;
    RValue_MakeUndefined(&answer.value);
    handler(&answer.value, self, self, int(args.size()), args.empty() ? nullptr : args.data());
    return answer;
}

} // namespace builtintest
