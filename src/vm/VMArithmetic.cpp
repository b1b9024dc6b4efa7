// The arithmetic family, the unary operators, conversion, comparison,
// branches and duplication.
#include "vm/VMError.h"
#include "vm/VMFormat.h"
#include "vm/VMHandlers.h"

#include "core/base/RepeatedText.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/services/ObjectConversions.h"
#include "core/value/HeldValue.h"
#include "core/value/MathEpsilon.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "core/services/ShellServices.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/ObjectModel.h"
#include "script/standard/GlobalObject.h"

#include <climits>
#include <exception>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

// An operand after resolution: its effective type and value.
struct Num {
    // Says which field counts: d for kVMDouble, s for kVMString, l for the integer types and bool.
    // A float has been widened to a double by the time it is held here. As an operand, s is
    // borrowed from the stack slot; as a result of Compute it is a new record whose reference the
    // caller owns.
    uint32_t t; // kVMDouble, kVMInt, kVMLong, kVMBool or kVMString
    double d = 0;
    int64_t l = 0;
    RefCountedString* s = nullptr;
    bool var = false; // read from a var slot
};

// Indexed by opcode, for the error texts. Entries left null have no name to print, which is why
// ReadOperand tests for null and falls back to "Do".
const char* const kBinaryNames[32] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      "DoMul", "DoDiv", "DoRem", "DoMod", "DoAdd", "DoSub", "DoAnd", "DoOr",
                                      "DoXor", "DoNeg", "DoNot", "DoShl", "DoShr"};



// The failure texts of a var operand of opcode op; place 1 is the right-hand
// operand, 2 the left-hand one.
[[noreturn]] void VarKindError(VMRun* run, uint32_t op, int place, RValueKind kind) {
    const char* what = kind == RValueKind::Array       ? "illegal array use"
                       : kind == RValueKind::Pointer   ? "illegal pointer use"
                       : kind == RValueKind::Undefined ? "undefined value"
                                                       : nullptr;
    // Multiplication prints the bare text without a handler name. The others carry name and place:
    // an undefined left operand of add gives "DoAdd :2: undefined value", while the right-hand one
    // of a left shift gives "DoShl :: undefined value".
    if (op == kOpMul) {
        VM_Error(run, "%s", what ? what : "Variable is malformed");
    } else {
        const char* tag = place == 1 ? (op == kOpShl ? "::" : ":1:") : ":2:";
        VM_Error(run, "%s %s %s", kBinaryNames[op], tag, what ? what : "Malformed variable");
    }

}

// Takes the value out of a var without touching any reference count. A var holding a bool arrives
// as a double, because the var keeps it in its real field, so the limits Compute sets on typed
// bools do not apply to it. Int32 and Int64 keep their width, which later decides the width of the
// result. Kinds without a case, such as Undefined, Object and Array, raise an error.
Num ReadVar(VMRun* run, uint32_t op, int place, const RValue* v) {
    Num n;
    n.var = true;
    switch (v->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool:
        n.t = kVMDouble, n.d = v->real;
        return n;
    case RValueKind::String:
        n.t = kVMString, n.s = v->str;
        return n;
    case RValueKind::Int32:
        n.t = kVMInt, n.l = v->i32;
        return n;
    case RValueKind::Int64:
        n.t = kVMLong, n.l = v->i64;
        return n;
    default:
        VarKindError(run, op, place, v->Kind());
    }
}

Num ReadOperand(VMRun* run, uint32_t op, int place, uint32_t type, const uint8_t* at) {
    Num n;
    switch (type) {
    case kVMDouble:
        n.t = kVMDouble, n.d = Load<double>(at);
        break;
    case kVMFloat:
        n.t = kVMDouble, n.d = Load<float>(at);
        break;
    case kVMInt:
        n.t = kVMInt, n.l = Load<int32_t>(at);
        break;
    case kVMBool:
        n.t = kVMBool, n.l = Load<int32_t>(at) != 0;
        break;
    case kVMLong:
        n.t = kVMLong, n.l = Load<int64_t>(at);
        break;
    case kVMString:
        n.t = kVMString, n.s = Load<RefCountedString*>(at);
        break;
    case kVMVar: {
        RValue v;
        // The 16 bytes are copied out because the slot may be off an 8-byte boundary: an int takes
        // only 4 bytes of stack, so a var pushed after one can start at any multiple of 4. The
        // copy is a view and owns no reference.
        std::memcpy(static_cast<void*>(&v), at, 16);
        return ReadVar(run, op, place, &v);
    }
    default:
        VM_Error(run, "%s :: Execution Error", kBinaryNames[op] ? kBinaryNames[op] : "Do");
    }
    return n;
}

const char* Text(const RefCountedString* s) {
    return s ? s->Text() : "";
}

// A string operand read as a real; failures report both messages.
double StringAsReal(VMRun* run, const RefCountedString* s, const char* message) {
    bool failed = false;
    const double d = VM_StringToReal(Text(s), false, &failed);
    if (failed) {
        Error_Report("unable to convert string \"%s\" to float", Text(s));
        VM_Error(run, "%s", message);
    }
    return d;
}

// The integer reading conv to an integer makes, so both agree on a text.
int64_t StringAsInt64(VMRun* run, const RefCountedString* s) {
    bool failed = false;
    const int64_t l = VM_StringToInt64(Text(s), true, &failed);
    if (failed) VM_Error(run, "DoAdd :: Execution Error");
    return l;
}

double AsDouble(const Num& n) {
    // An int64 beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. A string
    // operand would read as its unused l, which is 0, so callers deal with strings first.
    return n.t == kVMDouble ? n.d : double(n.l);
}

bool IsIntLike(uint32_t t) {
    return t == kVMInt || t == kVMLong || t == kVMBool;
}

int32_t Wrap32(int64_t v) {
    // Keeps the low 32 bits, going through unsigned types so that nothing overflows: 4294967301
    // becomes 5 and 2147483648 becomes -2147483648.
    return int32_t(uint32_t(uint64_t(v)));
}

// Integer quotient and remainder without the trap of MIN / -1.
int64_t Quot64(int64_t a, int64_t b) {
    // Negating as unsigned wraps, so INT64_MIN divided by -1 gives INT64_MIN again. A zero divisor
    // is not tested here; callers must refuse it first.
    if (b == -1) return int64_t(0 - uint64_t(a));
    return a / b;
}
int64_t Rem64(int64_t a, int64_t b) {
    // Every integer divides by -1 with nothing left over, so the answer needs no division.
    if (b == -1) return 0;
    return a % b;
}

RefCountedString* NewString(const std::string& text) {
    return RefCountedString_Create(text.c_str());
}

// left then right in one new record, copied once.
RefCountedString* Concat(VMRun* run, const RefCountedString* left, const RefCountedString* right) {
    // A null record and a record with null text both count as empty, and the copies below are
    // skipped for a zero length, so no null pointer is read.
    const size_t a = left && left->RawText() ? size_t(left->Length()) : 0;
    const size_t b = right && right->RawText() ? size_t(right->Length()) : 0;
    // The length is stored in an int32_t, so a longer sum could not be recorded. The sum is made
    // in size_t, where two int32 lengths cannot wrap.
    if (a + b > size_t(INT32_MAX)) VM_Error(run, "DoAdd :: string of %zu bytes is too long", a + b);
    auto* record = new (std::nothrow) RefCountedString;
    char* text = static_cast<char*>(MemoryManager::Alloc(a + b + 1, __FILE__, __LINE__, false));
    if (!record || !text) {
        // Either allocation may have succeeded alone. Both are given back before the error, which
        // does not return here.
        delete record;
        MemoryManager::Free(text);
        VM_Error(run, "out of memory joining strings");
    }
    if (a) std::memcpy(text, left->RawText(), a);
    if (b) std::memcpy(text + a, right->RawText(), b);
    text[a + b] = 0;
    record->m_text = text;
    // The one reference belongs to the caller, which passes it on to the result slot.
    record->m_refCount.store(1, std::memory_order_relaxed);
    record->m_length = int32_t(a + b);
    return record;
}

// The natural result of a typed binary operation.
Num Compute(VMRun* run, uint32_t op, uint32_t word, Num a, Num b) {
    // a is the left operand and b the right. Neither is released here: an error leaves both in
    // their stack slots, to be released from there, and a string result is a new record, separate
    // from the operands.
    const char* name = kBinaryNames[op];
    // Strings other than those add and mul take are read as doubles.
    const bool keepsStrings = op == kOpAdd || op == kOpMul;
    if (!keepsStrings && (a.t == kVMString || b.t == kVMString)) {
        std::string message = std::string(name) + " :: Execution Engine - Cannot operate on string type";
        // div and rem name the place of a var right-hand operand
        const std::string rightMessage =
            b.var && (op == kOpDiv || op == kOpRem)
                ? std::string(name) + " :1: Execution Engine - Cannot operate on string type"
                : message;
        // The right operand is read first, so when neither text is a number the error speaks of
        // the right one. Once read, a string counts as a double and pulls the result to double:
        // "6" divided by the int 2 gives 3.0.
        if (b.t == kVMString) b.t = kVMDouble, b.d = StringAsReal(run, b.s, rightMessage.c_str());
        if (a.t == kVMString) a.t = kVMDouble, a.d = StringAsReal(run, a.s, message.c_str());
    }
    Num r;
    auto error = [&]() {
        if (op == kOpSub)
            VM_Error(run, "DoSub:: Execution Error");
        else
            VM_Error(run, "%s :: Execution Error", name);
    };
    const bool anyDouble = a.t == kVMDouble || b.t == kVMDouble;
    const bool anyLong = a.t == kVMLong || b.t == kVMLong;
    // A typed bool pairs only with a bool, or with a double under and and or.
    if (a.t == kVMBool || b.t == kVMBool) {
        // Bitwise operators aside, a typed bool is refused even beside another bool, so adding two
        // of them is an error. Exclusive or takes two bools but not a bool and a double. An int or
        // int64 beside a bool is refused under every operator.
        const bool bothBool = a.t == kVMBool && b.t == kVMBool;
        const bool bitwise = op == kOpAnd || op == kOpOr || op == kOpXor;
        if (!bitwise || (!bothBool && (op == kOpXor || !anyDouble))) error();
    }
    auto intPair = [&]() { return IsIntLike(a.t) && IsIntLike(b.t); };
    switch (op) {
    case kOpAdd:
        // Only two strings join. A string on the left of a number is an error, while a string on
        // the right is read as a number.
        if (a.t == kVMString && b.t == kVMString) {
            r.t = kVMString;
            r.s = Concat(run, a.s, b.s);
            return r;
        }
        if (a.t == kVMString) error();
        if (b.t == kVMString) {
            if (a.t == kVMDouble) {
                // The text is cut to a whole number before the sum, so 1.5 plus "2.7" gives 3.5.
                // Beside an int or int64 the text is read as an integer instead, and the sum wraps
                // at the width of the left operand.
                r.t = kVMDouble, r.d = a.d + double(Double_ToInt64Truncated(StringAsReal(run, b.s, "DoAdd :: Execution Error")));
            } else if (a.t == kVMLong) {
                r.t = kVMLong, r.l = int64_t(uint64_t(a.l) + uint64_t(StringAsInt64(run, b.s)));
            } else {
                r.t = kVMInt, r.l = Wrap32(a.l + Wrap32(StringAsInt64(run, b.s)));
            }
            return r;
        }
        [[fallthrough]];
    case kOpSub:
    case kOpMul:
        // A number on the left repeats the string on the right: 3 times "ab" gives "ababab", and
        // 2.9 is cut to 2 repetitions. A string on the left is an error, as is an int64 count.
        if (op == kOpMul && b.t == kVMString) {
            if (a.t != kVMDouble && a.t != kVMInt) error();
            const int64_t count = a.t == kVMDouble ? Double_ToInt64Truncated(a.d) : a.l;
            const std::string unit = Text(b.s);
            // Dividing the limit by the unit's size avoids a product that could overflow. For "ab"
            // the largest count allowed is 2147483647 / 2 = 1073741823. The size must be known to
            // be nonzero before this division, hence the order of the tests.
            if (count > 0 && !unit.empty() && uint64_t(count) > uint64_t(INT32_MAX) / unit.size())
                VM_Error(run, "DoMul :: string repetition of %lld times %zu bytes is too long",
                         static_cast<long long>(count), unit.size());
            // Nothing to repeat ends at once, whatever the count.
            std::string text;
            if (count > 0 && !unit.empty()) {
                text.resize(size_t(count) * unit.size());
                FillRepeatedText(text.data(), unit.data(), unit.size(), text.size());
            }
            r.t = kVMString, r.s = NewString(text);
            return r;
        }
        if (a.t == kVMString || b.t == kVMString) error();
        if (anyDouble) {
            const double x = AsDouble(a), y = AsDouble(b);
            r.t = kVMDouble, r.d = op == kOpAdd ? x + y : op == kOpSub ? x - y : x * y;
        } else {
            // Sign-extended operands are combined as unsigned 64-bit values, where wrapping is
            // defined. The low 32 bits are right for two ints as well: 2147483647 + 1 gives
            // 2147483648, which Wrap32 turns into -2147483648. One int64 operand makes the result
            // int64.
            const uint64_t x = uint64_t(a.l), y = uint64_t(b.l);
            const uint64_t v = op == kOpAdd ? x + y : op == kOpSub ? x - y : x * y;
            if (anyLong)
                r.t = kVMLong, r.l = int64_t(v);
            else
                r.t = kVMInt, r.l = Wrap32(int64_t(v));
        }
        return r;
    case kOpDiv:
        // With a double on either side a zero divisor gives an infinity or NaN by the usual
        // floating-point rules. Only the integer division below reports it as an error.
        if (anyDouble) {
            r.t = kVMDouble, r.d = AsDouble(a) / AsDouble(b);
            return r;
        }
        if (!intPair()) error();
        if (b.l == 0) VM_Error(run, "DoDiv :: Divide by zero");
        if (anyLong)
            r.t = kVMLong, r.l = Quot64(a.l, b.l);
        else
            r.t = kVMInt, r.l = Wrap32(Quot64(Wrap32(a.l), Wrap32(b.l)));
        return r;
    // The result is the whole quotient, not what is left over: 7.9 by 2.0 becomes 7 by 2 and gives
    // 3.0. The divisor decides the type first: a double divisor gives a double. A double dividend
    // gives a double beside an int but an int64 beside an int64. With no double, one int64 makes
    // the result int64, and two ints give an int.
    case kOpRem: {
        if (!(anyDouble || intPair())) error();
        // A divisor such as 0.5 would be cut to 0, so it is refused before the cut. The test of y
        // below catches integer zeros and whatever else the cut brings to 0.
        if (b.t == kVMDouble && std::fabs(b.d) < 1.0) VM_Error(run, "DoRem :: Divide by zero");
        const int64_t x = a.t == kVMDouble ? Double_ToInt64Truncated(a.d) : a.l;
        const int64_t y = b.t == kVMDouble ? Double_ToInt64Truncated(b.d) : b.l;
        if (y == 0) VM_Error(run, "DoRem :: Divide by zero");
        const int64_t q = Quot64(x, y);
        // a double divisor keeps the double result, even of an int64 dividend
        if (b.t == kVMDouble || (a.t == kVMDouble && b.t != kVMLong))
            r.t = kVMDouble, r.d = double(q);
        else if (anyLong)
            r.t = kVMLong, r.l = q;
        else
            r.t = kVMInt, r.l = Wrap32(Quot64(Wrap32(x), Wrap32(y)));
        return r;
    }
    case kOpMod:
        if (anyDouble) {
            const double y = AsDouble(b);
            // Divisors nearer to zero than 1e-10 count as zero, but a fraction such as 0.5 is
            // allowed, unlike for the whole quotient above. The result takes the dividend's sign:
            // -7.5 by 2 gives -1.5.
            if (std::fabs(y) < 1e-10) VM_Error(run, "DoMod :: Divide by zero");
            r.t = kVMDouble, r.d = std::fmod(AsDouble(a), y);
            return r;
        }
        if (!intPair()) error();
        if (b.l == 0) VM_Error(run, "DoMod :: Divide by zero");
        if (anyLong)
            r.t = kVMLong, r.l = Rem64(a.l, b.l);
        else
            r.t = kVMInt, r.l = Rem64(Wrap32(a.l), Wrap32(b.l));
        return r;
    case kOpAnd:
    case kOpOr:
    case kOpXor: {
        auto apply = [op](int64_t x, int64_t y) { return op == kOpAnd ? (x & y) : op == kOpOr ? (x | y) : (x ^ y); };
        if (a.t == kVMBool && b.t == kVMBool) {
            r.t = kVMBool;
            // Two bools combine as truth values and stay a bool. Comparing each side with 0 first
            // matters for exclusive or, where any two nonzero values must give false.
            r.l = op == kOpAnd ? (a.l && b.l) : op == kOpOr ? (a.l || b.l) : ((a.l != 0) != (b.l != 0));
            return r;
        }
        if (anyDouble) {
            if (op == kOpXor && (a.t == kVMBool || b.t == kVMBool)) error();
            // Doubles are cut to int64 for the bitwise work and the result goes back to a double:
            // 6.9 and 3 become 6 & 3, giving 2.0. A typed bool can be the other side under and and
            // or, and then takes part as 0 or 1.
            const int64_t x = a.t == kVMDouble ? Double_ToInt64Truncated(a.d) : a.l;
            const int64_t y = b.t == kVMDouble ? Double_ToInt64Truncated(b.d) : b.l;
            r.t = kVMDouble, r.d = double(apply(x, y));
            return r;
        }
        if (!intPair()) error();
        if (anyLong)
            r.t = kVMLong, r.l = apply(a.l, b.l);
        else
            r.t = kVMInt, r.l = Wrap32(apply(a.l, b.l));
        return r;
    }
    case kOpShl:
    case kOpShr: {
        if (!(anyDouble || intPair())) error();
        const bool left = op == kOpShl;
        // Shifts in 64 bits, with the count masked to 63 so that no count is out of range for the
        // language: a count of 65 shifts by 1. The left shift goes through uint64_t so that bits
        // lost at the top cause no signed overflow.
        auto shift = [left](int64_t x, int64_t n) {
            return left ? int64_t(uint64_t(x) << (n & 63)) : (x >> (n & 63));
        };
        // The width comes from both operands. An int shifted by an int or double count is worked
        // in 32 bits, so 1 shifted left by 33 gives 2. An int64 on either side, or a double on the
        // left, selects 64 bits, so 1 shifted left by an int64 33 gives 8589934592.
        if (a.t != kVMDouble && a.t != kVMLong && b.t != kVMLong) {
            // int32 left: the count is masked to 31
            const int64_t n = b.t == kVMDouble ? Double_ToInt64Truncated(b.d) : b.l;
            const int32_t x = Wrap32(a.l);
            const int32_t v = left ? int32_t(uint32_t(x) << (n & 31)) : (x >> (n & 31));
            if (b.t == kVMDouble)
                r.t = kVMDouble, r.d = double(v);
            else
                r.t = kVMInt, r.l = v;
        } else if (anyLong && !anyDouble) {
            r.t = kVMLong, r.l = shift(a.l, b.l);
        } else {
            const int64_t x = a.t == kVMDouble ? Double_ToInt64Truncated(a.d) : a.l;
            const int64_t n = b.t == kVMDouble ? Double_ToInt64Truncated(b.d) : b.l;
            r.t = kVMDouble, r.d = double(shift(x, n));
        }
        if (!left && (word & 0x8000)) {
            if (r.t == kVMInt) r.l = Wrap32(r.l) & 0x7FFFFFFF;
            if (r.t == kVMLong) r.l &= INT64_MAX;
        }
        return r;
    }
    default:
        error();
    }
    return r;
}

// Writes r as a value of type t at `at`.
void WriteAs(VMRun* run, uint8_t* at, uint32_t t, const Num& r) {
    // t is the type the instruction promises, r the value that came out, and the two may differ: a
    // double is cut when an int or int64 is wanted, and an integer loses its high bits when
    // narrowed to an int. Only a string or a var target can carry the string's reference on into
    // the slot.
    switch (t) {
    case kVMDouble:
        Store<double>(at, r.t == kVMString ? 0.0 : AsDouble(r));
        break;
    case kVMFloat:
        Store<float>(at, Double_ToFloatRounded(AsDouble(r)));
        break;
    case kVMInt:
        Store<int32_t>(at, r.t == kVMDouble ? Double_ToInt32Truncated(r.d) : Wrap32(r.l));
        break;
    case kVMBool:
        Store<int32_t>(at, r.t == kVMDouble ? r.d != 0.0 : r.l != 0);
        break;
    case kVMLong:
        Store<int64_t>(at, r.t == kVMDouble ? Double_ToInt64Truncated(r.d) : r.l);
        break;
    case kVMString:
        if (r.t != kVMString) VM_Error(run, "Execution Error - a number where a string belongs");
        Store<RefCountedString*>(at, r.s);
        break;
    case kVMVar: {
        StackVar v(at);
        v->flags = 0;
        switch (r.t) {
        case kVMDouble:
            RValue_MakeReal(v, r.d);
            break;
        case kVMInt:
            // Clears the whole 8-byte value first, as the int32 fills only half of it and would
            // leave old stack bytes in the other half.
            v->i64 = 0;
            v->i32 = Wrap32(r.l);
            v->kind = uint32_t(RValueKind::Int32);
            break;
        case kVMLong:
            v->i64 = r.l;
            v->kind = uint32_t(RValueKind::Int64);
            break;
        case kVMBool:
            // A bool in a var is held as 1.0 or 0.0 in the real field, which is where ReadVar and
            // ReadCmp look for it.
            v->real = r.l ? 1.0 : 0.0;
            v->kind = uint32_t(RValueKind::Bool);
            break;
        default:
            // The new record's reference moves into the var without a count change, so the caller
            // must not free it afterwards.
            v->str = r.s;
            v->kind = uint32_t(RValueKind::String);
            break;
        }
        break;
    }
    default:
        break;
    }
}

// Reads a stack value into an RValue that owns a reference.
void ReadHeld(HeldValue* held, uint32_t type, const uint8_t* at) {
    RValue v;
    // First a view that shares the slot's string or object, then a copy that owns what it holds.
    // That lets callers release the stack slot and still use the value during conversions.
    VM_StackValueToRValue(&v, type, at);
    held->value.CopyFrom(&v);
}

bool IsUnset(const HeldValue& h) {
    return h.value.Kind() == RValueKind::Unset;
}

double ToNumberOrThrow(const HeldValue& h, const char* message, bool* thrown) {
    HeldValue out;
    const int status = F_JS_ToNumber(&out.value, &h.value, false);
    // A conversion that reports success but leaves something other than a number is treated as a
    // failure too. The 0 answered after a throw means nothing: callers must look at thrown before
    // they use it, and leave their result unwritten.
    if (status != 0 || !RValueKind_IsNumber(out.value.Kind())) {
        JS_ThrowTypeError(message);
        *thrown = true;
        return 0;
    }
    return RValue_ToReal(&out.value);
}

// The errors of a script-object mode: an unset operand on either side, an
// operand that is no number.
struct ModeTexts {
    // One set of four texts per opcode and mode, each used for one operand and one failure. The
    // left operand is checked first, so its text wins when both fail.
    const char* unsetLeft;
    const char* unsetRight;
    const char* numberLeft;
    const char* numberRight;
};

ModeTexts ModeTextsOf(uint32_t op, uint32_t mode) {
    switch (op) {
    case kOpAdd:
        if (mode == 2)
            return {"could not find variable before '+'", "could not find variable after '+'",
                    "Could not convert left-hand-side of add operator to a number # 2",
                    "Could not convert right-hand-side of add operator to a number # 2"};
        return {"could not find variable before '+' operator", "could not find variable after '+' operator",
                "Could not convert left-hand-side of add operator to a number",
                "Could not convert right-hand-side of add operator to a number"};
    case kOpSub:
        return {"could not find variable before '-'", "could not find variable after '-'",
                "Could not convert left-hand-side of subtraction operator to a number",
                "Could not convert right-hand-side of subtraction operator to a number"};
    case kOpMul:
        return {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
                "Could not convert left-hand-side of '*' operator to a number",
                "Could not convert right-hand-side of '*' operator to a number"};
    case kOpDiv:
        return {"could not find lhs variable on div", "could not find lhs variable on div",
                "Could not convert left-hand-side of '/' operator to a number",
                "Could not convert right-hand-side of '/' operator to a number"};
    case kOpMod:
        return {"could not find lhs variable on mod", "could not find lhs variable on mod",
                "Could not convert left-hand-side of '%' operator to a number",
                "Could not convert right-hand-side of '%' operator to a number"};
    case kOpAnd:
        return {"could not find variable before '&'", "could not find variable after '&'",
                "Could not convert left-hand operand of '&' to a number",
                "Could not convert right-hand operand of '&' to a number"};
    case kOpOr:
        return {"could not find variable before '|'", "could not find variable after '|'",
                "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
    case kOpXor:
        return {"could not find variable before '^'", "could not find variable after '^'",
                "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"};
    case kOpShl:
        return {"could not find variable before '<<'", "could not find variable after '<<'",
                "Could not convert left-hand operand of '<<' to a number",
                "Could not convert right-hand operand of '<<' to a number"};
    default:
        return {"could not find variable before '>>'", "could not find variable after '>>'",
                "Could not convert left-hand operand of '>>' to a number",
                "Could not convert right-hand operand of '>>' to a number"};
    }
}

// The script-object modes of the arithmetic family: a real as a var.
uint8_t* ScriptObjectBinary(uint32_t op, uint32_t word, uint8_t* sp, VMRun*) {
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word), mode = VM_Mode(word);
    const int s1 = VM_TypeSize(t1), s2 = VM_TypeSize(t2);
    HeldValue left, right;
    ReadHeld(&right, t1, sp);
    ReadHeld(&left, t2, sp + s1);
    // The operands go; a throw leaves their slots reading as nothing, and
    // the result is written only when there is one.
    VM_ReleaseSlot(sp, t1);
    VM_ReleaseSlot(sp + s1, t2);
    // The result is a 16-byte var that ends where the left operand ended. Two doubles give out =
    // sp, two vars give sp + 16, and two ints give sp - 8, below the old top of the stack. The
    // operands must therefore be read before anything is written here.
    uint8_t* out = sp + s1 + s2 - 16;
    const ModeTexts texts = ModeTextsOf(op, mode);
    if (IsUnset(left) || IsUnset(right)) {
        JS_ThrowReferenceError(IsUnset(left) ? texts.unsetLeft : texts.unsetRight);
        return sp;
    }
    // In mode 1 both sides become primitives, left first, and one string among them makes the sum
    // a joining of texts: 1 and "2" give "12". Mode 2 skips this step and goes straight to
    // numbers.
    if (op == kOpAdd && mode == 1) {
        HeldValue lp, rp;
        if (F_JS_ToPrimitive(&lp.value, &left.value, RValueKind::Unset) != 0) {
            JS_ThrowTypeError("Could not convert left-hand-side of add operator to a primitive");
            return sp;
        }
        if (F_JS_ToPrimitive(&rp.value, &right.value, RValueKind::Unset) != 0) {
            JS_ThrowTypeError("Could not convert right-hand-side of add operator to a primitive");
            return sp;
        }
        if (lp.value.Kind() == RValueKind::String || rp.value.Kind() == RValueKind::String) {
            HeldValue ls, rs;
            F_JS_ToString(&ls.value, &lp.value);
            F_JS_ToString(&rs.value, &rp.value);
            std::string text = std::string(RValue_GetCString(&ls.value)) + RValue_GetCString(&rs.value);
            RValue_MakeString(Var(out), text.c_str());
            return out;
        }
        // The numeric path goes on with the primitives, so an object's own conversion is not run a
        // second time by the step to a number.
        left.value.Assign(&lp.value);
        right.value.Assign(&rp.value);
    }
    bool thrown = false;
    // The left side is converted completely before the right one, and a failure on the left stops
    // before the right is touched. Conversions of objects may run script, so this order can be
    // seen from outside.
    const double x = ToNumberOrThrow(left, texts.numberLeft, &thrown);
    if (thrown) return sp;
    const double y = ToNumberOrThrow(right, texts.numberRight, &thrown);
    if (thrown) return sp;
    double r = 0;
    switch (op) {
    case kOpAdd: r = x + y; break;
    case kOpSub: r = x - y; break;
    case kOpMul: r = x * y; break;
    // No zero test: in these modes a zero divisor gives an infinity or NaN, where the plain
    // integer division raises an error.
    case kOpDiv: r = x / y; break;
    case kOpMod: r = std::fmod(x, y); break;
    case kOpRem: r = std::trunc(x / y); break;
    case kOpAnd: r = double(JS_DoubleToInt32(x) & JS_DoubleToInt32(y)); break;
    case kOpOr: r = double(JS_DoubleToInt32(x) | JS_DoubleToInt32(y)); break;
    case kOpXor: r = double(JS_DoubleToInt32(x) ^ JS_DoubleToInt32(y)); break;
    // Both sides are reduced to 32 bits and the count is masked to 31, so 1 shifted left by 33
    // gives 2. The shift is done unsigned and the bits are then read back as a signed value.
    case kOpShl: r = double(int32_t(uint32_t(JS_DoubleToInt32(x)) << (JS_DoubleToUint32(y) & 31))); break;
    case kOpShr:
        // Bit 0x8000 of the word selects the unsigned shift, which fills with zeros: -8 shifted by
        // 1 gives 2147483644. Without it the sign is kept and the same shift gives -4.
        r = (word & 0x8000) ? double(JS_DoubleToUint32(x) >> (JS_DoubleToUint32(y) & 31))
                            : double(JS_DoubleToInt32(x) >> (JS_DoubleToUint32(y) & 31));
        break;
    default: break;
    }
    RValue_MakeReal(Var(out), r);
    return out;
}

uint8_t* Binary(uint32_t op, uint32_t word, uint8_t* sp, VMRun* run) {
    // The mode bits choose between script-object rules and the typed rules below. The two differ
    // in their handling of strings, zero divisors and unset operands, so a change to one does not
    // carry over to the other.
    if (VM_BinaryModePath(op, VM_Mode(word))) return ScriptObjectBinary(op, word, sp, run);
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word);
    const int s1 = VM_TypeSize(t1), s2 = VM_TypeSize(t2);
    // The right operand was pushed last and lies at sp, described by type 1; the left lies just
    // above it, described by type 2. The right is read first, so its error is the one reported
    // when both operands are bad.
    const Num right = ReadOperand(run, op, 1, t1, sp);
    const Num left = ReadOperand(run, op, 2, t2, sp + s1);
    const Num r = Compute(run, op, word, left, right);
    const uint32_t rt = VM_BinaryResultType(op, t2, t1, 0);
    // The result type was fixed from the operand types alone, while two vars or a var and a string
    // may turn out to hold text. Such a string is new and held by nobody else, so it is freed
    // before the error; the operands are still in their slots.
    if (rt != kVMVar && rt != kVMString && r.t == kVMString) {
        // a string result where the pair promised a number
        RefCountedString_Free(r.s);
        VM_Error(run, "%s :: Execution Error", kBinaryNames[op]);
    }
    // Released only after Compute, which reads the strings through the slots' own references, and
    // before WriteAs, since the result overlaps the operands' bytes. Releasing after the write
    // would damage the result.
    VM_ReleaseSlot(sp, t1);
    VM_ReleaseSlot(sp + s1, t2);
    uint8_t* out = sp + s1 + s2 - VM_TypeSize(rt);
    WriteAs(run, out, rt, r);
    return out;
}

// Gives each opcode a function of the table's handler type around the shared Binary. The downcast
// requires that the context passed in is a VMRun.
#define BINARY(name, op)                                                                                     \
    uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {                           \
        return Binary(op, word, sp, static_cast<VMRun*>(context));                                           \
    }
BINARY(DoMul, kOpMul)
BINARY(DoDiv, kOpDiv)
BINARY(DoRem, kOpRem)
BINARY(DoMod, kOpMod)
BINARY(DoAdd, kOpAdd)
BINARY(DoSub, kOpSub)
BINARY(DoAnd, kOpAnd)
BINARY(DoOr, kOpOr)
BINARY(DoXor, kOpXor)
BINARY(DoShl, kOpShl)
BINARY(DoShr, kOpShr)
#undef BINARY

// --- Unary --------------------------------------------------------------------

uint8_t* Unary(uint32_t op, uint32_t word, uint8_t* sp, VMRun* run) {
    const uint32_t t = VM_Type1(word), mode = VM_Mode(word);
    const uint32_t rt = VM_UnaryResultType(op, t, mode);
    const int s = VM_TypeSize(t);
    // Keeps the end of the slot fixed, as the binary operators do: a result of the same size stays
    // at sp, and a wider one starts below it.
    uint8_t* out = sp + s - VM_TypeSize(rt);
    // For kOpNeg, mode 1 is the minus sign and mode 2 the plus sign, which only converts to a
    // number. For kOpNot, mode 1 is the logical not with a 4-byte bool result and mode 2 the
    // bitwise not, where 5 gives -6. Any other mode follows the typed rules further down.
    if (mode == 1 || mode == 2) {
        HeldValue v;
        ReadHeld(&v, t, sp);
        VM_ReleaseSlot(sp, t);
        if (IsUnset(v)) {
            JS_ThrowReferenceError(op == kOpNeg ? (mode == 1 ? "could not find lhs variable in unary-"
                                                             : "could not find lhs variable in unary - #2")
                                                : (mode == 1 ? "could not find lhs variable in logical not"
                                                             : "could not find lhs variable in binary not"));
            return sp;
        }
        if (op == kOpNot && mode == 1) {
            Store<int32_t>(out, !JS_ToBoolean(&v.value));
            return out;
        }
        bool thrown = false;
        const double x = ToNumberOrThrow(v, op == kOpNeg ? "Unary - could not convert expr to a number"
                                                         : "Unary ~ could not convert expr to a number",
                                         &thrown);
        // The operand's slot has already been released, so sp goes back unchanged with a slot that
        // holds nothing more to free.
        if (thrown) return sp;
        const double r = op == kOpNot ? double(~JS_DoubleToInt32(x)) : mode == 1 ? -x : x;
        RValue_MakeReal(Var(out), r);
        return out;
    }
    const char* name = op == kOpNeg ? "DoNeg" : "DoNot";
    if (t == kVMVar) {
        StackVar v(sp);
        switch (v->Kind()) {
        case RValueKind::Real:
        case RValueKind::Bool:
            v->real = op == kOpNeg ? -v->real : double(~Double_ToInt64Truncated(v->real));
            return out;
        case RValueKind::Int32:
            // Subtracting from an unsigned zero wraps, so -2147483648 negates to itself without
            // overflow. The var is changed in place and keeps its kind.
            v->i32 = op == kOpNeg ? int32_t(0u - uint32_t(v->i32)) : ~v->i32;
            return out;
        case RValueKind::Int64:
            v->i64 = op == kOpNeg ? int64_t(0 - uint64_t(v->i64)) : ~v->i64;
            return out;
        case RValueKind::String: {
            std::string message = std::string(name) + " :: Execution Engine - Cannot operate on string type";
            const double x = StringAsReal(run, v->str, message.c_str());
            // The string goes only after it has been read: if the reading fails, the slot still
            // holds its reference for the clean-up of the stack.
            v->Free();
            RValue_MakeReal(v, op == kOpNeg ? -x : double(~Double_ToInt64Truncated(x)));
            return out;
        }
        default:
            // The bitwise not names only the array case and reports the other kinds as malformed.
            // Negation uses the fuller texts of VarKindError, with a place of 1 as if it were a
            // right-hand operand.
            if (op == kOpNot)
                VM_Error(run, "DoNot :: %s", v->Kind() == RValueKind::Array ? "illegal array use" : "Malformed variable");
            VarKindError(run, op, 1, v->Kind());
        }
    }
    switch (t) {
    case kVMDouble: {
        const double d = Load<double>(sp);
        // The bitwise not cuts the double to an int64 first and goes back to a double, so 2.7
        // gives -3.0. The float case below does the same through 32 bits.
        Store<double>(sp, op == kOpNeg ? -d : double(~Double_ToInt64Truncated(d)));
        return out;
    }
    case kVMFloat: {
        const float f = Load<float>(sp);
        Store<float>(sp, op == kOpNeg ? -f : float(~Double_ToInt32Truncated(double(f))));
        return out;
    }
    case kVMInt:
        Store<int32_t>(sp, op == kOpNeg ? int32_t(0u - uint32_t(Load<int32_t>(sp))) : ~Load<int32_t>(sp));
        return out;
    case kVMBool: {
        const int32_t b = Load<int32_t>(sp);
        // Negation works on the stored integer, so true gives -1 in the 4-byte slot. The not here
        // is logical and leaves exactly 0 or 1.
        Store<int32_t>(sp, op == kOpNeg ? int32_t(0u - uint32_t(b)) : b == 0);
        return out;
    }
    case kVMLong:
        Store<int64_t>(sp, op == kOpNeg ? int64_t(0 - uint64_t(Load<int64_t>(sp))) : ~Load<int64_t>(sp));
        return out;
    case kVMString: {
        RefCountedString* s = Load<RefCountedString*>(sp);
        std::string message = std::string(name) + " :: Execution Engine - Cannot operate on string type";
        const double x = StringAsReal(run, s, message.c_str());
        // The pointer was loaded into s before this, because the var written next covers the slot
        // it came from.
        RefCountedString_Free(s);
        RValue_MakeReal(Var(out), op == kOpNeg ? -x : double(~Double_ToInt64Truncated(x)));
        return out;
    }
    default:
        VM_Error(run, "%s :: Execution Error", name);
    }
    return out;
}

uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    return Unary(kOpNeg, word, sp, static_cast<VMRun*>(context));
}
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    return Unary(kOpNot, word, sp, static_cast<VMRun*>(context));
}

// --- Conversion ---------------------------------------------------------------

// The failure of a var source of conv whose kind has no conversion.
[[noreturn]] void ConvKindError(VMRun* run, RValueKind k) {
    switch (k) {
    case RValueKind::Undefined:
    case RValueKind::Null:
        VM_Error(run, "DoConv :1: illegal undefined/null use");
    case RValueKind::Unset:
        VM_Error(run, "DoConv :1: Could not find variable");
    case RValueKind::Array:
        VM_Error(run, "DoConv :1: illegal array use");
    case RValueKind::Pointer:
        VM_Error(run, "DoConv :1: illegal pointer use");
    default:
        VM_Error(run, "DoConv :1: Malformed variable");
    }
}

uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    // Two separate sets of rules follow. With mode bits set the script-object conversions apply
    // and failures are thrown to the script; otherwise the typed conversions apply and failures go
    // through VM_Error.
    const uint32_t from = VM_Type1(word), mode = VM_Mode(word);
    const uint32_t to = VM_ConvResultType(word);
    const int s = VM_TypeSize(from);
    uint8_t* out = sp + s - VM_TypeSize(to);
    // Only bits 8 and 9 select a script-object conversion.
    if (mode & 3) {
        HeldValue v;
        ReadHeld(&v, from, sp);
        VM_ReleaseSlot(sp, from);
        if (IsUnset(v)) {
            JS_ThrowReferenceError("could not find lhs variable on conv");
            return sp;
        }
        // The low mode bit asks for a truth value, stored as a 4-byte bool, and wins if both bits
        // are set. The other bit alone asks for a number, delivered as a real in a var.
        if (mode & 1) {
            Store<int32_t>(out, JS_ToBoolean(&v.value));
            return out;
        }
        bool thrown = false;
        const double x = ToNumberOrThrow(v, "DoConv - could not convert expr to a number", &thrown);
        if (thrown) return sp;
        RValue_MakeReal(Var(out), x);
        return out;
    }
    Num n;
    if (from == kVMVar) {
        RValue source;
        // A view of the var, with no reference of its own. Every path below must either move the
        // slot's reference into the result, release it once, or leave it alone because an error is
        // raised.
        std::memcpy(static_cast<void*>(&source), sp, 16);
        RValue* v = &source;
        const RValueKind k = v->Kind();
        if (to == kVMVar || to == kVMString) {
            // What no target takes stops here too; the rest keep their kind
            // (var) or their text form (string).
            switch (k) {
            case RValueKind::Real:
            case RValueKind::Bool:
            case RValueKind::String:
            case RValueKind::Int32:
            case RValueKind::Int64:
            case RValueKind::Object:
                break;
            default:
                ConvKindError(run, k);
            }
        }
        // Source and target are both 16 bytes, so out equals sp and the value with its reference
        // is left as it lies.
        if (to == kVMVar) return out; // nothing to do
        if (to == kVMString) {
            if (k == RValueKind::String) {
                RefCountedString* s2 = v->str;
                Store<RefCountedString*>(out, s2); // the reference moves
                return out;
            }
            // Kinds other than a string are turned into text in a temporary, and the result gets a
            // fresh record, because h releases its own string on the way out.
            HeldValue h;
            F_JS_ToString(&h.value, v);
            RefCountedString* str = RefCountedString_Create(RValue_GetCString(&h.value));
            // Releases what the slot held, through the view; the slot's bytes are dead from here
            // on and are partly overwritten by the result.
            v->Free();
            Store<RefCountedString*>(out, str);
            return out;
        }
        switch (k) {
        case RValueKind::Real:
        case RValueKind::Bool:
            n.t = kVMDouble, n.d = v->real;
            break;
        case RValueKind::String: {
            n.t = kVMString, n.s = v->str;
            break;
        }
        case RValueKind::Int32:
            n.t = kVMInt, n.l = v->i32;
            break;
        case RValueKind::Int64:
        case RValueKind::Object:
            // An object is taken as the 64 bits its value occupies, so a conversion to an integer
            // yields a number made from the pointer, not a property of the object.
            n.t = kVMLong, n.l = v->i64;
            break;
        case RValueKind::Undefined:
        case RValueKind::Null:
            // Undefined and null have one conversion, to false. Any other numeric target raises
            // the error, and the string and var targets have refused them above.
            if (to == kVMBool) {
                Store<int32_t>(out, 0);
                return out;
            }
            ConvKindError(run, k);
        default:
            ConvKindError(run, k);
        }
    } else {
        n = ReadOperand(run, kOpConv, 1, from, sp);
    }
    // n holds the stack's reference when it is a string: it goes once the
    // result is written; an error leaves it to the stack.
    RefCountedString* owned = n.t == kVMString ? n.s : nullptr;
    // Frees the source string on each normal way out of the code below, so the branches need no
    // release of their own. A branch that moves the reference into the result sets s to null
    // first. While an error unwinds, the slot still holds the record, and freeing it here too
    // would release it twice.
    struct Drop {
        RefCountedString* s;
        ~Drop() {
            if (std::uncaught_exceptions() == 0) RefCountedString_Free(s);
        }
    } drop{owned};
    if (n.t == kVMString) {
        switch (to) {
        case kVMString:
            drop.s = nullptr;
            Store<RefCountedString*>(out, n.s);
            return out;
        case kVMVar: {
            drop.s = nullptr;
            StackVar v(out);
            v->str = n.s;
            v->flags = 0;
            v->kind = uint32_t(RValueKind::String);
            return out;
        }
        case kVMBool: {
            bool b = false;
            // Text that is no bool is an error rather than false. The record is still alive for
            // the message, as drop has not run yet.
            if (!String_ParseBool(Text(n.s), &b)) VM_Error(run, "unable to convert string \"%s\" to bool", Text(n.s));
            Store<int32_t>(out, b);
            return out;
        }
        case kVMInt:
        case kVMLong: {
            bool failed = false;
            // Both widths read the text as an int64, and an int target then keeps the low 32 bits:
            // "4294967301" gives 5.
            const int64_t l = VM_StringToInt64(Text(n.s), true, &failed);
            if (to == kVMInt)
                Store<int32_t>(out, Wrap32(l));
            else
                Store<int64_t>(out, l);
            return out;
        }
        default: {
            bool failed = false;
            const double d = VM_StringToReal(Text(n.s), true, &failed);
            if (to == kVMFloat)
                Store<float>(out, Double_ToFloatRounded(d));
            else
                Store<double>(out, d);
            return out;
        }
        }
    }
    char text[64];
    switch (to) {
    case kVMDouble:
        Store<double>(out, n.t == kVMDouble && from == kVMFloat ? double(Double_ToInt64Truncated(n.d)) : AsDouble(n));
        return out;
    case kVMFloat:
        Store<float>(out, Double_ToFloatRounded(AsDouble(n)));
        return out;
    case kVMInt:
        Store<int32_t>(out, n.t == kVMDouble ? Double_ToInt32Truncated(n.d) : Wrap32(n.l));
        return out;
    case kVMLong:
        Store<int64_t>(out, n.t == kVMDouble ? Double_ToInt64Truncated(n.d) : n.l);
        return out;
    case kVMBool:
        // Each source has its own test. A double must be above 0.5, so 0.5 gives false and 0.6
        // true. An int or int64 must be positive, so -1 gives false. A typed bool needs only to be
        // nonzero.
        Store<int32_t>(out, n.t == kVMDouble ? n.d > 0.5 : n.t == kVMBool ? n.l != 0 : n.l > 0);
        return out;
    case kVMVar: {
        StackVar v(out);
        v->flags = 0;
        // int64 and bool keep their kind inside the var, while int, float and double all become a
        // real: the int 7 is stored as 7.0. ConvIntToVarFast must agree with this for ints.
        if (from == kVMLong) {
            v->i64 = n.l;
            v->kind = uint32_t(RValueKind::Int64);
        } else if (from == kVMBool) {
            v->real = n.l ? 1.0 : 0.0;
            v->kind = uint32_t(RValueKind::Bool);
        } else {
            RValue_MakeReal(v, AsDouble(n));
        }
        return out;
    }
    // Doubles are printed with %g and its six significant digits, so 1234567 becomes
    // "1.23457e+06". Integers are printed in full. Vars do not get here, as their text form was
    // made above.
    case kVMString:
        if (from == kVMBool)
            std::snprintf(text, sizeof text, "%s", n.l ? "true" : "false");
        else if (from == kVMInt)
            std::snprintf(text, sizeof text, "%d", Wrap32(n.l));
        else if (from == kVMLong)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n.l));
        else if (n.t == kVMDouble)
            std::snprintf(text, sizeof text, "%g", n.d);
        else
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n.l));
        Store<RefCountedString*>(out, RefCountedString_Create(text));
        return out;
    default:
        VM_Error(run, "DoConv :: Execution Error");
    }
    return out;
}

// int32 to var in place: the 4-byte value becomes a 16-byte real.
uint8_t* ConvIntToVarFast(uint32_t, uint8_t* sp, const uint8_t*, VMContext*) {
    // The int must be read before the write, because the last 4 bytes of the var cover it: out is
    // sp + 4 - 16.
    const int32_t i = Load<int32_t>(sp);
    uint8_t* out = sp - 12;
    RValue_MakeReal(Var(out), double(i));
    return out;
}

// --- Comparison ---------------------------------------------------------------

enum class Cls { Number, Integer, String, Array, Undefined, Other };

struct CmpOperand {
    // Selects the field to read: d for Number, l for Integer, s for String, ref for Array. s and
    // ref point into values still owned by the stack, so an operand is good only until its slot is
    // released. A null s means a string with no text at all.
    Cls c = Cls::Other;
    double d = 0;
    int64_t l = 0;
    const char* s = nullptr;
    const void* ref = nullptr;
};

CmpOperand ReadCmp(VMRun* run, uint32_t type, const uint8_t* at, uint32_t kind, int place) {
    CmpOperand o;
    switch (type) {
    case kVMDouble: o.c = Cls::Number, o.d = Load<double>(at); return o;
    case kVMFloat: o.c = Cls::Number, o.d = Load<float>(at); return o;
    case kVMInt:
    case kVMBool: o.c = Cls::Integer, o.l = Load<int32_t>(at); return o;
    case kVMLong: o.c = Cls::Integer, o.l = Load<int64_t>(at); return o;
    case kVMString: {
        const RefCountedString* s = Load<RefCountedString*>(at);
        o.c = Cls::String, o.s = s ? s->RawText() : nullptr;
        return o;
    }
    default:
        break;
    }
    RValue copy;
    std::memcpy(static_cast<void*>(&copy), at, 16);
    const RValue* v = &copy;
    switch (v->Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool: o.c = Cls::Number, o.d = v->real; return o;
    case RValueKind::Int64: o.c = Cls::Integer, o.l = v->i64; return o;
    case RValueKind::Int32: o.c = Cls::Integer, o.l = v->i32; return o;
    case RValueKind::Pointer:
    case RValueKind::Object: o.c = Cls::Integer, o.l = int32_t(v->i64); return o;
    case RValueKind::String: o.c = Cls::String, o.s = v->str ? v->str->RawText() : nullptr; return o;
    case RValueKind::Undefined: o.c = Cls::Undefined; return o;
    case RValueKind::Array:
        // Kinds 3 and 4 are equality and inequality, the only comparisons an array takes; under an
        // ordering it is an error. This also means CompareTyped sees arrays under those two kinds
        // alone.
        if (kind != 3 && kind != 4) VM_Error(run, "illegal array use");
        o.c = Cls::Array, o.ref = v->array;
        return o;
    default:
        VM_Error(run, "DoSet :%d: Malformed variable", place);
    }
    return o;
}

bool CompareTyped(VMRun* run, uint32_t kind, CmpOperand a, CmpOperand b) {
    auto number = [](const CmpOperand& o) { return o.c == Cls::Number || o.c == Cls::Integer; };
    // A string against a number reads the string.
    if (a.c == Cls::String && number(b)) {
        bool failed = false;
        a.d = VM_StringToReal(a.s, kind != 3 && kind != 4, &failed);
        // A text that is no number differs from every number, so only inequality (kind 4) holds:
        // against 5, "abc" fails every ordering and equality.
        if (failed) return kind == 4;
        a.c = Cls::Number;
    } else if (b.c == Cls::String && number(a)) {
        bool failed = false;
        b.d = VM_StringToReal(b.s, kind != 3 && kind != 4, &failed);
        if (failed) return kind == 4;
        b.c = Cls::Number;
    }
    // Integers are compared by their exact difference instead of as doubles. 9007199254740993 and
    // 9007199254740992 would round to the same double, yet their difference of 1 shows them
    // unequal.
    if (a.c == Cls::Integer && b.c == Cls::Integer) {
        // A difference past the int64 range keeps its sign, not its wrap.
        int64_t d;
        if (__builtin_sub_overflow(a.l, b.l, &d)) return VM_ComparisonHolds(a.l < b.l ? -0x1p63 : 0x1p63, kind);
        return VM_ComparisonHolds(double(d), kind);
    }
    if (number(a) && number(b)) {
        const double x = a.c == Cls::Number ? a.d : double(a.l), y = b.c == Cls::Number ? b.d : double(b.l);
        double d = x - y;
        // Two infinities of the same sign differ by NaN, which would make them unequal, so the
        // difference is set to 0. Opposite signs give an infinity and never reach this, and a NaN
        // operand keeps its NaN.
        if (std::isnan(d) && std::isinf(x) && std::isinf(y)) d = 0;
        return VM_ComparisonHolds(d, kind);
    }
    if (a.c == Cls::String && b.c == Cls::String) {
        const char* x = a.s ? a.s : "";
        const char* y = b.s ? b.s : "";
        if ((!a.s || !b.s) && (kind == 3 || kind == 4)) {
            const bool eq = (!a.s && !b.s) || (!a.s && !*y) || (!b.s && !*x);
            return kind == 3 ? eq : !eq;
        }
        const int c = std::strcmp(x, y);
        // strcmp promises only the sign of its answer, so it is brought to -1, 0 or 1 before it is
        // treated as a difference.
        return VM_ComparisonHolds(double(c < 0 ? -1 : c > 0 ? 1 : 0), kind);
    }
    // Arrays are equal when they are the same array; their contents are not looked at. For the
    // same array under kind 4, true == false gives false.
    if (a.c == Cls::Array && b.c == Cls::Array) return (a.ref == b.ref) == (kind == 3);
    // Two undefined values count as equal, so equality and the two orderings that include it
    // (kinds 2 and 5) hold, while the strict orderings and inequality do not.
    if (a.c == Cls::Undefined && b.c == Cls::Undefined) return kind == 2 || kind == 3 || kind == 5;
    (void)run;
    // Operands of different classes that could not be brought together, such as undefined and a
    // number, are simply unequal.
    return kind == 4;
}

uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const uint32_t t1 = VM_Type1(word), t2 = VM_Type2(word), kind = (word >> 8) & 0xF;
    const int s1 = VM_TypeSize(t1), s2 = VM_TypeSize(t2);
    uint8_t* out = sp + s1 + s2 - 4;
    bool result = false;
    // Kinds 1 to 6 are the typed comparisons. Kinds 7 to 15 follow script-object rules and need
    // owned copies, as converting an object may run script. Kind 0 falls through to the error at
    // the end.
    if (kind >= 1 && kind <= 6) {
        const CmpOperand right = ReadCmp(run, t1, sp, kind, 1);
        const CmpOperand left = ReadCmp(run, t2, sp + s1, kind, 2);
        result = CompareTyped(run, kind, left, right);
        // The comparison reads string text through the slots' references, so they may go only now.
        // The 4-byte result is written last because it lies inside the left operand's slot.
        VM_ReleaseSlot(sp, t1);
        VM_ReleaseSlot(sp + s1, t2);
        Store<int32_t>(out, result);
        return out;
    }
    HeldValue left, right;
    ReadHeld(&right, t1, sp);
    ReadHeld(&left, t2, sp + s1);
    VM_ReleaseSlot(sp, t1);
    VM_ReleaseSlot(sp + s1, t2);
    if (IsUnset(left) || IsUnset(right)) {
        JS_ThrowReferenceError(kind >= 14   ? (IsUnset(left) ? "could not find variable before '==='/'!=='"
                                                             : "could not find variable after '==='/'!=='")
                               : kind >= 12 ? (IsUnset(left) ? "could not find variable before comparison"
                                                             : "could not find variable after comparison")
                               : kind == 11 ? (IsUnset(left) ? "could not find variable before 'in'"
                                                             : "could not find variable after 'in'")
                                            : "could not find lhs variable on assignment");
        return sp;
    }
    switch (kind) {
    case 7:
    case 8:
    case 9:
    case 10: {
        // < takes left first; > and <= the swapped comparison; >= and <=
        // hold where their comparison is false (never where it is undefined).
        const bool swapped = kind == 8 || kind == 9;
        RValue outcome;
        RValue_MakeUndefined(&outcome);
        // The flag keeps the left operand converted first even when the arguments are swapped. As
        // an example, 3 <= 5 (kind 9) asks whether 5 < 3; the answer is false, so the comparison
        // holds. With NaN the outcome stays undefined and result keeps its initial false.
        const int status = swapped ? JS_AbstractLessThan(&outcome, &right.value, &left.value, false)
                                   : JS_AbstractLessThan(&outcome, &left.value, &right.value, true);
        if (status != 0) return sp; // thrown
        if (outcome.Kind() != RValueKind::Undefined)
            result = (kind == 7 || kind == 8) ? outcome.real != 0 : outcome.real == 0;
        break;
    }
    case 11: {
        if (right.value.Kind() != RValueKind::Object || !right.value.obj) {
            JS_ThrowTypeError("right-hand side of in operator must be an object");
            return sp;
        }
        HeldValue name;
        // The name must come out as a string even when the conversion reports success, since its
        // text is used for the lookup. Any answer of that lookup other than Unset counts as
        // present.
        if (F_JS_ToString(&name.value, &left.value) != 0 || name.value.Kind() != RValueKind::String) {
            JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
            return sp;
        }
        RValue found; // a shallow view of the slot: never released
        result = ObjectModel_GetProperty(right.value.obj, &found, RValue_GetCString(&name.value)) !=
                 int(RValueKind::Unset);
        break;
    }
    case 12:
    case 13: {
        double eq = 0;
        JS_AbstractEquals(&eq, &left.value, &right.value);
        // One equality serves both kinds of each pair: 12 and 14 want it to hold, 13 and 15 want
        // it to fail. The strict pair below makes no conversions first.
        result = (eq != 0) == (kind == 12);
        break;
    }
    case 14:
    case 15:
        result = JS_StrictEquals(&left.value, &right.value) == (kind == 14);
        break;
    default:
        VM_Error(run, "DoSet :: Execution Error");
    }
    Store<int32_t>(out, result);
    return out;
}

// --- Branches and duplication --------------------------------------------------

void Jump(VMRun* run, uint32_t word) {
    // Branch targets are counted from the branch instruction itself, which is current, and not
    // from the instruction after it.
    VM_Branch(run, word, run->current);
}

uint8_t* DoB(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    Jump(static_cast<VMRun*>(context), word);
    return sp;
}
uint8_t* DoBT(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    if (Load<int32_t>(sp) != 0) Jump(static_cast<VMRun*>(context), word);
    // The 4-byte condition is popped whether or not the branch is taken, so both paths go on with
    // the same stack depth.
    return sp + 4;
}
uint8_t* DoBF(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    if (Load<int32_t>(sp) == 0) Jump(static_cast<VMRun*>(context), word);
    return sp + 4;
}

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context) {
    auto* run = static_cast<VMRun*>(context);
    const uint32_t t = VM_Type1(word);
    const int unit = VM_TypeSize(t);
    if (word & 0x8000) {
        if (t != kVMInt && t != kVMVar) VM_Error(run, "Argument type %d currently unhandled by DoDup swap mode", int(t));
        // Swap mode moves the top m values beneath the k values that follow them. With ints A, B,
        // C from the top and the word's low half 0x9001, m is 1 and k is 2, and the stack becomes
        // B, C, A. The references move along with the bytes, so no count changes.
        const int m = int(word & 0x7FF), k = int((word >> 11) & 0xF);
        // Large enough for the biggest m (2047, from 11 bits) of the widest unit, a 16-byte var.
        uint8_t saved[2047 * 16];
        std::memcpy(saved, sp, size_t(m * unit));
        // Source and target overlap whenever k is greater than m, so this has to be memmove.
        std::memmove(sp, sp + m * unit, size_t(k * unit));
        std::memcpy(sp + k * unit, saved, size_t(m * unit));
        return sp;
    }
    // The field holds one less than the number of values, so 0 copies one. The values are copied
    // as a group: A, B from the top become A, B, A, B.
    const int count = int(word & 0x7FFF) + 1;
    const int bytes = count * unit;
    uint8_t* out = sp - bytes;
    std::memcpy(out, sp, size_t(bytes));
    for (int i = 0; i < count; ++i) {
        uint8_t* at = out + i * unit;
        if (t == kVMVar) {
            // After the memcpy the new slot shares the original's reference without owning one.
            // The copy takes its own, and the slot is then overwritten without being freed, since
            // freeing it would release the original's. Setting copy to unset first gives CopyFrom
            // no stale contents to release.
            RValue copy;
            RValue_InitUnset(&copy);
            copy.CopyFrom(Var(at));
            *Var(at) = copy;
        } else if (t == kVMString) {
            RefCountedString* s = Load<RefCountedString*>(at);
            // The duplicate gets a record of its own built from the text, so the two slots can be
            // released separately.
            Store<RefCountedString*>(at, RefCountedString_Create(s ? s->RawText() : nullptr));
        }
    }
    return out;
}

} // namespace

uint32_t g_VMBranchesTaken = 0;

void VM_Branch(VMRun* run, uint32_t word, int32_t at) {
    // The jump is made before messages are pumped, so whatever the pump runs or raises finds the
    // run already at its target. Only branches taken come through here, which includes the
    // backward jump of every loop built from these branches.
    run->JumpTo(int32_t(VM_BranchTarget(word, at)));
    if (VM_CountBranch()) VM_PumpMessages();
}

void VM_ReleaseSlot(uint8_t* at, uint32_t type) {
    // After a release the slot reads as undefined or as a null string, so a later sweep of the
    // stack, such as one after an error, does not release the same reference twice. Types other
    // than var and string hold no reference and are left alone.
    if (type == kVMVar) {
        uint32_t kind;
        // The kind word is the last 4 bytes of the 16-byte var. Reading it alone lets numbers and
        // undefined, which own nothing, leave early without the full release.
        std::memcpy(&kind, at + 12, sizeof kind);
        if (RValueKind_IsNumber(RValueKind(kind & kRValueKindMask)) || (kind & kRValueKindMask) == uint32_t(RValueKind::Undefined))
            return; // holds nothing to release
        Var(at)->Free();
        RValue_MakeUndefined(Var(at));
    } else if (type == kVMString) {
        RefCountedString_Free(Load<RefCountedString*>(at));
        Store<RefCountedString*>(at, nullptr);
    }
}

void VM_StackValueToRValue(RValue* out, uint32_t type, const uint8_t* at) {
    // Strings and vars come out as views that share the slot's reference without counting it: a
    // caller that keeps the value must copy it, as ReadHeld does, and must not free the view. An
    // int64 becomes a real and may be rounded beyond 2^53.
    switch (type) {
    case kVMDouble: RValue_MakeReal(out, Load<double>(at)); break;
    case kVMFloat: RValue_MakeReal(out, Load<float>(at)); break;
    case kVMInt: RValue_MakeReal(out, Load<int32_t>(at)); break;
    case kVMLong: RValue_MakeReal(out, double(Load<int64_t>(at))); break;
    case kVMBool:
        RValue_MakeReal(out, Load<int32_t>(at) ? 1.0 : 0.0);
        out->kind = uint32_t(RValueKind::Bool);
        break;
    case kVMVar: std::memcpy(static_cast<void*>(out), at, 16); break;
    case kVMString:
        out->str = Load<RefCountedString*>(at);
        out->flags = 0;
        out->kind = uint32_t(RValueKind::String);
        break;
    default: RValue_MakeUndefined(out); break;
    }
}

// Sets only the entries of this family and leaves the rest of the table as it was.
void VM_FillArithmeticHandlers(VMHandlerTable* t) {
    t->dispatch[kOpDup] = DoDup;
    t->dispatch[kOpConv] = DoConv;
    t->dispatch[kOpMul] = DoMul;
    t->dispatch[kOpDiv] = DoDiv;
    t->dispatch[kOpRem] = DoRem;
    t->dispatch[kOpMod] = DoMod;
    t->dispatch[kOpAdd] = DoAdd;
    t->dispatch[kOpSub] = DoSub;
    t->dispatch[kOpAnd] = DoAnd;
    t->dispatch[kOpOr] = DoOr;
    t->dispatch[kOpXor] = DoXor;
    t->dispatch[kOpNeg] = DoNeg;
    t->dispatch[kOpNot] = DoNot;
    t->dispatch[kOpShl] = DoShl;
    t->dispatch[kOpShr] = DoShr;
    t->dispatch[kOpSet] = DoSet;
    t->dispatch[kOpB] = DoB;
    t->dispatch[kOpBT] = DoBT;
    t->dispatch[kOpBF] = DoBF;
    // A direct way for the int to var conversion, outside the opcode table, for use where both
    // types are already known; it reads neither the word nor the run.
    t->convIntToVarFast = ConvIntToVarFast;
}
