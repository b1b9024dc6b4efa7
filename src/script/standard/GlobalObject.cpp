// The global object's ECMAScript values and functions, the built-ins object
// and the comparisons of the language's operators.
#include "script/standard/GlobalObject.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/ConstantTable.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/BuiltinVariables.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/StandardSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

using namespace stdobj;

// Fills the script global object, builds the built-ins object behind it and implements the
// equality and ordering operators. JS_InitGlobalObject adds the standard values and functions,
// then copies the function registry, the constant table and the listed game variables into the
// built-ins object, which the global object reaches as "qv" and through secondLink. It links
// JS_ObjectPrototype as it finds it, so that pointer has to be set earlier. Game variables are
// exposed as accessor pairs that go back to the variable table on each use. The comparisons share
// no state with this setup; they convert operands step by step and hand failures back as status
// codes.
KXObjectBase* JS_ArrayPrototype = nullptr;
KXObjectBase* JS_StringPrototype = nullptr;
KXObjectBase* JS_NumberPrototype = nullptr;
KXObjectBase* JS_BooleanPrototype = nullptr;
KXObjectBase* JS_DatePrototype = nullptr;
KXObjectBase* JS_RegExpPrototype = nullptr;
// JS_InitErrors fills this pointer and the six below it, this one first because the others inherit
// from it.
KXObjectBase* JS_ErrorPrototype = nullptr;
KXObjectBase* JS_EvalErrorPrototype = nullptr;
KXObjectBase* JS_RangeErrorPrototype = nullptr;
KXObjectBase* JS_ReferenceErrorPrototype = nullptr;
KXObjectBase* JS_SyntaxErrorPrototype = nullptr;
KXObjectBase* JS_TypeErrorPrototype = nullptr;
KXObjectBase* JS_URIErrorPrototype = nullptr;

// The built-ins object ("qv").
static KXObjectBase* g_builtinsObject = nullptr;

// Only the pointers are cleared; the objects are not released here. A prototype added to the
// engine has to join this list, or its pointer would still hold the old address after a reset.
void JS_ResetPrototypes() {
    for (KXObjectBase** p :
         {&JS_FunctionPrototype, &JS_ObjectPrototype, &JS_ArrayPrototype, &JS_StringPrototype,
          &JS_NumberPrototype, &JS_BooleanPrototype, &JS_DatePrototype, &JS_RegExpPrototype,
          &JS_ErrorPrototype, &JS_EvalErrorPrototype, &JS_RangeErrorPrototype, &JS_ReferenceErrorPrototype,
          &JS_SyntaxErrorPrototype, &JS_TypeErrorPrototype, &JS_URIErrorPrototype, &JS_StructPrototype,
          &g_builtinsObject})
        *p = nullptr;
}

KXObjectBase* JS_GlobalScopeObject() {
    return GC_GlobalObject();
}

// The mask keeps the eleven exponent bits, which are all ones only for infinities and NaN. The
// sign bit lies outside it, so -Infinity matches too, while 1.0 has the exponent bits 0x3FF and
// does not.
bool JS_IsInfiniteOrNaN(double value) {
    return (std::bit_cast<uint64_t>(value) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

namespace {

// Converts the first argument for isNaN and isFinite. A plain failure raises a TypeError here,
// whereas a throwing status means an exception is already on its way and must not be replaced. In
// both cases ok is false and the callers leave their result unwritten.
double NumberArgument(int argc, RValue* args, bool* ok) {
    double n = JS_NaN();
    const int status = ToReal(Arg(argc, args, 0), &n);
    *ok = status == kJSStatusOk;
    if (status == kJSStatusFailed) JS_ThrowTypeError("NoMessage");
    return n;
}

void IsNaN(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    bool ok = false;
    const double n = NumberArgument(argc, args, &ok);
    if (ok) SetBool(result, std::isnan(n));
}

void IsFinite(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    bool ok = false;
    const double n = NumberArgument(argc, args, &ok);
    if (ok) SetBool(result, !JS_IsInfiniteOrNaN(n));
}

// Vertical tab is not in this set, which is why ParseFloat still tests std::isspace after skipping
// blanks.
bool IsLeadingBlank(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Reads the longest numeric prefix and ignores the rest, so "3.5px" gives 3.5. Text with no number
// at its start gives NaN rather than an exception; only an argument that cannot become a string
// raises one.
void ParseFloat(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc < 1) return SetReal(result, JS_NaN());
    std::string text;
    const int status = ToStdString(&args[0], &text);
    if (status == kJSStatusThrowing) return;
    if (status != kJSStatusOk) return JS_ThrowTypeError("parseFloat expects a string as the first argument");
    const char* p = text.c_str();
    while (IsLeadingBlank(*p))
        ++p;
    // strtod would skip the other white space itself; it is not a number here.
    if (std::isspace(static_cast<unsigned char>(*p))) return SetReal(result, JS_NaN());
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE from
    // an earlier call has to be removed first.
    errno = 0;
    const double value = std::strtod(p, &end);
    // An unmoved end pointer means no number was read. ERANGE with an infinite value is overflow,
    // so "1e999" gives NaN; underflow may also set ERANGE, but its tiny or zero value is kept.
    if (end == p || (errno == ERANGE && std::isinf(value))) return SetReal(result, JS_NaN());
    SetReal(result, value);
}

// Works through blanks, sign, radix and prefix in that order, then collects digits until the first
// character that is none in the radix. "  -0x1F" without a radix argument sets sign to -1, picks
// radix 16, skips "0x" and gives -31; "12px" gives 12.
void ParseInt(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc < 1) return SetReal(result, JS_NaN());
    std::string text;
    const int status = ToStdString(&args[0], &text);
    if (status == kJSStatusThrowing) return;
    if (status != kJSStatusOk) return JS_ThrowTypeError("parseInt expects a string as the first argument");
    const char* p = text.c_str();
    while (IsLeadingBlank(*p))
        ++p;
    int sign = 1;
    if (*p == '-') sign = -1;
    if (*p == '-' || *p == '+') ++p;
    int radix = 0;
    if (argc > 1) {
        HeldValue r;
        const int rs = F_JS_ToInt32(&r.value, &args[1]);
        if (rs == kJSStatusThrowing) return;
        // A radix that cannot be converted counts as 0, the same as no radix argument, so the
        // prefix decides.
        radix = rs == kJSStatusOk ? static_cast<int>(r.value.real) : 0;
    }
    // Tested after the sign has been skipped, so "-0x10" is recognised as well. The second
    // character is read only if the first is '0', which keeps the test inside the text.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix == 0) {
        radix = hexPrefix ? 16 : 10;
        if (hexPrefix) p += 2;
    } else {
        // The prefix is skipped only for an explicit radix of 16. With radix 10, "0x1F" yields its
        // leading 0 and stops at the 'x'.
        if (radix < 2 || radix > 36) return SetReal(result, JS_NaN());
        if (radix == 16 && hexPrefix) p += 2;
    }
    // Requires one digit before the loop, because an empty loop would return 0 for text such as
    // "zz" in radix 10. A bare "0x" also ends here, as nothing follows the prefix.
    if (!JS_IsDigitChar(static_cast<unsigned char>(*p), radix)) return SetReal(result, JS_NaN());
    uint32_t value = 0; // wraps as the signed 32-bit accumulator does
    for (; JS_IsDigitChar(static_cast<unsigned char>(*p), radix); ++p)
        value = value * static_cast<uint32_t>(radix) +
                static_cast<uint32_t>(JS_DigitValue(static_cast<unsigned char>(*p), radix));
    // The multiplication is done in double, so "-0" keeps its sign and gives negative zero.
    SetReal(result, sign * static_cast<double>(static_cast<int32_t>(value)));
}

void GlobalUnimplemented(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    JS_ThrowReferenceError("unimplemented function");
}

// The game-wide built-in variables the built-ins object exposes.
constexpr const char* kGameVariables[] = {"application_surface",
                                          "argument",
                                          "argument0",
                                          "argument1",
                                          "argument2",
                                          "argument3",
                                          "argument4",
                                          "argument5",
                                          "argument6",
                                          "argument7",
                                          "argument8",
                                          "argument9",
                                          "argument10",
                                          "argument11",
                                          "argument12",
                                          "argument13",
                                          "argument14",
                                          "argument15",
                                          "argument_count",
                                          "argument_relative",
                                          "async_load",
                                          "background_alpha",
                                          "background_blend",
                                          "background_color",
                                          "background_colour",
                                          "background_foreground",
                                          "background_height",
                                          "background_hspeed",
                                          "background_htiled",
                                          "background_index",
                                          "background_showcolor",
                                          "background_showcolour",
                                          "background_visible",
                                          "background_vspeed",
                                          "background_vtiled",
                                          "background_width",
                                          "background_x",
                                          "background_xscale",
                                          "background_y",
                                          "background_yscale",
                                          "browser_height",
                                          "browser_width",
                                          "caption_health",
                                          "caption_lives",
                                          "caption_score",
                                          "current_day",
                                          "current_hour",
                                          "current_minute",
                                          "current_month",
                                          "current_second",
                                          "current_time",
                                          "current_weekday",
                                          "current_year",
                                          "cursor_sprite",
                                          "debug_mode",
                                          "delta_time",
                                          "display_aa",
                                          "error_last",
                                          "error_occurred",
                                          "event_action",
                                          "event_number",
                                          "event_object",
                                          "event_type",
                                          "fps",
                                          "fps_real",
                                          "game_display_name",
                                          "game_id",
                                          "game_project_name",
                                          "game_save_id",
                                          "ostrand_version",
                                          "health",
                                          "iap_data",
                                          "instance_count",
                                          "instance_id",
                                          "keyboard_key",
                                          "keyboard_lastchar",
                                          "keyboard_lastkey",
                                          "keyboard_string",
                                          "lives",
                                          "mouse_button",
                                          "mouse_lastbutton",
                                          "mouse_x",
                                          "mouse_y",
                                          "os_browser",
                                          "os_device",
                                          "os_type",
                                          "os_version",
                                          "pointer_invalid",
                                          "pointer_null",
                                          "program_directory",
                                          "room",
                                          "room_caption",
                                          "room_first",
                                          "room_height",
                                          "room_last",
                                          "room_persistent",
                                          "room_speed",
                                          "room_width",
                                          "score",
                                          "secure_mode",
                                          "show_health",
                                          "show_lives",
                                          "show_score",
                                          "temp_directory",
                                          "transition_color",
                                          "transition_kind",
                                          "transition_steps",
                                          "undefined",
                                          "view_angle",
                                          "view_current",
                                          "view_enabled",
                                          "view_hborder",
                                          "view_hport",
                                          "view_hspeed",
                                          "view_hview",
                                          "view_object",
                                          "view_surface_id",
                                          "view_camera",
                                          "view_vborder",
                                          "view_visible",
                                          "view_vspeed",
                                          "view_wport",
                                          "view_wview",
                                          "view_xport",
                                          "view_xview",
                                          "view_yport",
                                          "view_yview"};
constexpr size_t kGameVariableCount = sizeof kGameVariables / sizeof kGameVariables[0];
// Adding or removing a name stops the build until this number is changed too. The sorted table and
// the accessor array take their size from the count and need no edit.
static_assert(kGameVariableCount == 127);

// The list sorted by name once, at compile time: every load looks up each
// built-in variable in it, and a scan of 127 names per variable showed up
// in the load time.
struct GameVariableSlot {
    std::string_view name;
    // Position in kGameVariables before sorting. It selects the accessor pair in kVariableBodies,
    // so it has to survive the sort along with the name.
    size_t index;
};

constexpr auto kGameVariablesByName = [] {
    std::array<GameVariableSlot, kGameVariableCount> slots{};
    for (size_t i = 0; i < kGameVariableCount; ++i)
        slots[i] = {kGameVariables[i], i};
    // Equal names keep their list order, so the first entry wins as before.
    std::sort(slots.begin(), slots.end(), [](const GameVariableSlot& a, const GameVariableSlot& b) {
        // std::sort is not stable, so the index has to decide between equal names.
        return a.name != b.name ? a.name < b.name : a.index < b.index;
    });
    return slots;
}();

// The list position of a game variable, or -1 if the name is not one.
int GameVariableIndex(const char* name) {
    const std::string_view key(name);
    // Finds the first slot whose name is not less than the key, which for equal names is the one
    // with the lowest list position.
    const auto* it =
        std::lower_bound(kGameVariablesByName.begin(), kGameVariablesByName.end(), key,
                         [](const GameVariableSlot& slot, std::string_view k) { return slot.name < k; });
    // The search also stops at a mere neighbour: "fps_rea" lands on "fps_real", and only the
    // comparison of the names rejects it.
    if (it == kGameVariablesByName.end() || it->name != key) return -1;
    return static_cast<int>(it->index);
}

// Accessor routines, one pair per list entry: each reaches its variable
// through the built-in variable table by name. The call hands the getter
// the result to fill and the setter the value to store.
template <size_t N> RValue* VariableGetter(KXObjectBase* self, KXObjectBase*, RValue* value, int, RValue**) {
    // The table index is looked up on each access and not kept. If the variable is not found or
    // its getter fails, the caller's value is returned as it came in.
    const int index = Variable_BuiltIn_Find(kGameVariables[N]);
    HeldValue out;
    if (index < 0 || !Variable_BuiltIn_Get(self, index, static_cast<int>(0x80000000u), &out.value))
        return value;
    // The old content is released only after the read has succeeded, so a failed read leaves the
    // value intact.
    value->Free();
    *value = out.value;
    // The copy above moved the content by plain assignment, so both values refer to it. Making the
    // local one undefined leaves a single owner and nothing for the holder to release on return.
    RValue_MakeUndefined(&out.value);
    return value;
}

// A variable without a setter is read-only: storing to it does nothing and raises no error. The
// value passed in is returned either way.
template <size_t N> RValue* VariableSetter(KXObjectBase* self, KXObjectBase*, RValue* value, int, RValue**) {
    const BuiltinVariable* entry = Variable_BuiltIn_Entry(Variable_BuiltIn_Find(kGameVariables[N]));
    if (entry && entry->setter && value) entry->setter(self, static_cast<int>(0x80000000u), value);
    return value;
}

struct AccessorBodies {
    NativeAccessorRoutine getter;
    NativeAccessorRoutine setter;
};

// Expands the index sequence into one getter and setter instance per list position, in list order.
// Element n therefore serves kGameVariables[n], the match that GameVariableIndex depends on.
template <size_t... N>
constexpr std::array<AccessorBodies, sizeof...(N)> MakeBodies(std::index_sequence<N...>) {
    return {{{VariableGetter<N>, VariableSetter<N>}...}};
}
constexpr auto kVariableBodies = MakeBodies(std::make_index_sequence<kGameVariableCount>());

} // namespace

// Does nothing without a global object. The standard values and functions go on the global object
// itself, the engine's functions, constants and variables on the separate built-ins object.
void JS_InitGlobalObject() {
    KXObjectBase* global = JS_GlobalScopeObject();
    if (!global) return;
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    global->AddRValue("undefined", &undefined, 0);
    // All exponent and mantissa bits are set and the sign is clear, which makes a quiet NaN with a
    // fixed bit pattern.
    global->AddReal("NaN", std::bit_cast<double>(0x7FFFFFFFFFFFFFFFull), 0);
    global->AddReal("Infinity", INFINITY, 0);
    JS_AddMethod(global, "isNaN", IsNaN, 0, kMethodAttributes);
    JS_AddMethod(global, "isFinite", IsFinite, 0, kMethodAttributes);
    JS_AddMethod(global, "parseInt", ParseInt, 0, kMethodAttributes);
    JS_AddMethod(global, "parseFloat", ParseFloat, 0, kMethodAttributes);
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"})
        JS_AddMethod(global, name, GlobalUnimplemented, 0, kMethodAttributes);
    global->prototype = JS_ObjectPrototype;
    // The prototype field is assigned directly, so the collector has to be told of the new
    // reference by hand. A null prototype creates no reference and needs no barrier.
    if (JS_ObjectPrototype) GC_WriteBarrier(global, JS_ObjectPrototype);
    JS_SetDefaultHooks(global);
    global->className = "Object";

    RValue holder;
    RValue_MakeUndefined(&holder);
    KXObjectBase* builtins = JS_NewPlainObject(&holder);
    g_builtinsObject = builtins;
    // Attached before the loops below allocate functions and accessor pairs, so the new object is
    // already reachable should a collection run during them.
    global->AddObject("qv", builtins, kRValueFlagEnumerable);
    for (int i = 0; i < Builtin_Count(); ++i) {
        const BuiltinFunction* entry = Builtin_Get(i);
        if (!entry || !entry->function) continue;
        // Created without a callback: the flag and builtinIndex identify the registry entry
        // instead. The index is the entry's place in the registry, counting the skipped entries,
        // so it must not be replaced by a running count.
        CScriptRef* function = FunctionObject_NewBuiltin(nullptr, entry->argumentCount, false);
        function->flags |= kFunctionFlagBuiltinIndex;
        function->builtinIndex = i;
        builtins->AddObject(entry->name, function, kRValueFlagEnumerable);
    }
    // "global" is the global object's own member, not a built-in.
    for (int i = 0; i < Code_Constant_Count(); ++i) {
        const char* name = Code_Constant_NameAt(i);
        if (name && std::strcmp(name, "global") != 0)
            builtins->AddRValue(name, Code_Constant_ValueAt(i), kRValueFlagEnumerable);
    }
    for (int i = 0; i < Variable_BuiltIn_Count(); ++i) {
        const BuiltinVariable* entry = Variable_BuiltIn_Entry(i);
        if (!entry || !entry->name) continue;
        // Two numberings meet here: i runs over the variable table, n is the position in
        // kGameVariables. Only n fits kVariableBodies, and table variables missing from the list
        // are not exposed.
        const int n = GameVariableIndex(entry->name);
        if (n < 0) continue;
        builtins->AddObject(entry->name,
                            JS_NewNativeAccessorPair(kVariableBodies[n].getter, kVariableBodies[n].setter),
                            kRValueFlagEnumerable);
    }
    // A reference to itself, so scripts can name the global object through one of its own members.
    global->AddObject("global", global, kRValueFlagEnumerable);
    global->secondLink = builtins;
    // Ends the chain that starts at the global object: its secondLink leads to the built-ins
    // object and goes no further.
    builtins->secondLink = nullptr;
}

// Publishes resource names as numbers in a "resource" object on the global object. With a null
// walk the object still exists but stays empty.
void JS_BuildResourceObject(ResourceNameWalk walk) {
    KXObjectBase* global = JS_GlobalScopeObject();
    if (!global) return;
    RValue holder;
    RValue_MakeUndefined(&holder);
    KXObjectBase* names = JS_NewPlainObject(&holder);
    if (!names) return;
    // Reachable from the global object before anything else is allocated.
    global->AddObject("resource", names, kRValueFlagEnumerable);
    if (!walk) return;
    // The callback captures nothing, so the target object travels as the context pointer and is
    // cast back inside. Entries without a name are skipped.
    walk(
        [](void* context, const char* name, int index) {
            if (name) static_cast<KXObjectBase*>(context)->AddReal(name, index, kRValueFlagEnumerable);
        },
        names);
}

// --- Comparisons ----------------------------------------------------------------

namespace {

// Other kinds fall through to the real field, so callers must pass only numbers or Bool. An Int64
// beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. For that reason the
// comparisons below handle integer pairs before calling this.
double AsReal(const RValue* v) {
    switch (v->Kind()) {
    case RValueKind::Int32:
        return v->i32;
    case RValueKind::Int64:
        return static_cast<double>(v->i64);
    default:
        return v->real;
    }
}

} // namespace

// Compares without converting between types and cannot raise an exception, unlike the ==
// comparison further down.
bool JS_StrictEquals(const RValue* x, const RValue* y) {
    const RValueKind kx = x->Kind(), ky = y->Kind();
    // Kinds may differ only between numbers. "5" === 5 and null === undefined both end here as
    // false.
    if (kx != ky && !(RValueKind_IsNumber(kx) && RValueKind_IsNumber(ky))) return false;
    switch (kx) {
    case RValueKind::Real:
    case RValueKind::Bool:
    case RValueKind::Int32:
    case RValueKind::Int64: {
        // Integer kinds compare by value too (5 === 5 whatever the kinds).
        if ((kx == RValueKind::Int64 || kx == RValueKind::Int32) &&
            (ky == RValueKind::Int64 || ky == RValueKind::Int32))
            return (kx == RValueKind::Int32 ? x->i32 : x->i64) == (ky == RValueKind::Int32 ? y->i32 : y->i64);
        // At least one side is not an integer kind at this point, so both are compared as doubles:
        // Int32 5 equals Real 5.0, and NaN equals nothing, itself included.
        const double a = AsReal(x), b = AsReal(y);
        return !std::isnan(a) && !std::isnan(b) && a == b;
    }
    case RValueKind::String:
        return std::strcmp(TextOf(x), TextOf(y)) == 0;
    case RValueKind::Undefined:
    case RValueKind::Null:
        return true;
    case RValueKind::Object:
        // Identity decides: two separate objects with the same members are different.
        return x->obj == y->obj;
    // A kind without a case above is unequal even to itself.
    default:
        return false;
    }
}

namespace {

// Turns one operand of == into a Real. A throwing status is passed on untouched, while a plain
// failure raises a TypeError with the caller's text, which names the side. Kind, flags and number
// are all written, so the caller may hand in an unset value.
int ToNumberValue(RValue* out, const RValue* in, const char* failure) {
    double n = 0;
    const int status = ToReal(in, &n);
    if (status == kJSStatusThrowing) return status;
    if (status != kJSStatusOk) {
        JS_ThrowTypeError(failure);
        return kJSStatusFailed;
    }
    out->kind = static_cast<uint32_t>(RValueKind::Real);
    out->flags = 0;
    out->real = n;
    return kJSStatusOk;
}

// Converts one operand per call and recurses until the kinds are equal or both numeric. For true
// == "1" the Bool becomes 1.0, the next call turns "1" into 1.0, and the third compares two Reals
// and stores 1.0. The result is meaningful only with kJSStatusOk.
int AbstractEquals(double* result, const RValue* x, const RValue* y, int depth) {
    const RValueKind kx = x->Kind(), ky = y->Kind();
    // Bounds the chain of conversions; past the limit the operands count as unequal, and no error
    // is raised.
    if (depth > 8) {
        *result = 0.0;
        return kJSStatusOk;
    }
    if (kx == ky) {
        bool equal = false;
        switch (kx) {
        case RValueKind::Real:
            equal = !std::isnan(x->real) && !std::isnan(y->real) && x->real == y->real;
            break;
        case RValueKind::String:
            equal = std::strcmp(TextOf(x), TextOf(y)) == 0;
            break;
        case RValueKind::Undefined:
        case RValueKind::Null:
            equal = true;
            break;
        case RValueKind::Object:
            equal = x->obj == y->obj;
            break;
        case RValueKind::Bool:
            equal = x->real == y->real;
            break;
        case RValueKind::Int32:
            equal = x->i32 == y->i32;
            break;
        case RValueKind::Int64:
            equal = x->i64 == y->i64;
            break;
        default:
            break;
        }
        *result = equal ? 1.0 : 0.0;
        return kJSStatusOk;
    }
    auto isNullish = [](RValueKind k) { return k == RValueKind::Undefined || k == RValueKind::Null; };
    // Null and undefined equal each other, but no branch below converts either of them, so null ==
    // 0 runs through to the final 0.0.
    if (isNullish(kx) && isNullish(ky)) {
        *result = 1.0;
        return kJSStatusOk;
    }
    // Integer kinds meet reals and each other by value.
    auto isInteger = [](RValueKind k) { return k == RValueKind::Int32 || k == RValueKind::Int64; };
    if ((isInteger(kx) || kx == RValueKind::Real) && (isInteger(ky) || ky == RValueKind::Real)) {
        // Two integers are compared as integers to stay exact. A NaN on the Real side needs no
        // test of its own, since == on doubles is already false for it.
        if (isInteger(kx) && isInteger(ky))
            *result =
                (kx == RValueKind::Int32 ? x->i32 : x->i64) == (ky == RValueKind::Int32 ? y->i32 : y->i64);
        else
            *result = AsReal(x) == AsReal(y) ? 1.0 : 0.0;
        return kJSStatusOk;
    }
    RValue converted;
    // Bool does not count as a number here; it has its own branches below and comes back as a Real
    // in the next call.
    const bool xNumber = kx == RValueKind::Real || isInteger(kx);
    const bool yNumber = ky == RValueKind::Real || isInteger(ky);
    if (xNumber && ky == RValueKind::String) {
        const int s = ToNumberValue(&converted, y, "Failed to convert right-hand-side of == to a number.");
        return s != kJSStatusOk ? s : AbstractEquals(result, x, &converted, depth + 1);
    }
    if (kx == RValueKind::String && yNumber) {
        const int s = ToNumberValue(&converted, x, "Failed to convert left-hand-side of == to a number.");
        return s != kJSStatusOk ? s : AbstractEquals(result, &converted, y, depth + 1);
    }
    // Equal kinds were settled above, so at most one operand is a Bool and the order of this
    // branch and the next does not matter.
    if (ky == RValueKind::Bool) {
        const int s = ToNumberValue(&converted, y, "Failed to convert right-hand-side of == to a number.");
        return s != kJSStatusOk ? s : AbstractEquals(result, x, &converted, depth + 1);
    }
    if (kx == RValueKind::Bool) {
        const int s = ToNumberValue(&converted, x, "Failed to convert left-hand-side of == to a number.");
        return s != kJSStatusOk ? s : AbstractEquals(result, &converted, y, depth + 1);
    }
    // The object is reduced to a primitive first and the pair compared anew. An object yielding
    // "5" against 5 becomes String against number, then two numbers. A Bool opposite an object was
    // already converted above and arrives here as a Real.
    if ((kx == RValueKind::String || xNumber) && ky == RValueKind::Object) {
        HeldValue primitive;
        const int s = F_JS_ToPrimitive(&primitive.value, y, RValueKind::Real);
        if (s == kJSStatusThrowing) return s;
        if (s != kJSStatusOk) {
            JS_ThrowTypeError("Failed to convert right-hand-side of == to a primitive.");
            return kJSStatusFailed;
        }
        return AbstractEquals(result, x, &primitive.value, depth + 1);
    }
    if (kx == RValueKind::Object && (ky == RValueKind::String || yNumber)) {
        HeldValue primitive;
        int s = F_JS_ToPrimitive(&primitive.value, x, RValueKind::Real);
        if (s == kJSStatusFailed) s = F_JS_ToPrimitive(&primitive.value, x, RValueKind::Real);
        if (s == kJSStatusThrowing) return s;
        if (s != kJSStatusOk) {
            JS_ThrowTypeError("Failed to convert left-hand-side of == to a primitive.");
            return kJSStatusFailed;
        }
        return AbstractEquals(result, &primitive.value, y, depth + 1);
    }
    *result = 0.0;
    // Pairs that no rule covers, such as null and an object, are unequal without an error.
    return kJSStatusOk;
}

} // namespace

int JS_AbstractEquals(double* result, const RValue* x, const RValue* y) {
    return AbstractEquals(result, x, y, 0);
}

// Stores 1.0 or 0.0, or undefined if either number is NaN. Returns 0 on success, 1 after raising a
// TypeError here and 2 when a conversion has already thrown; result is written only with 0.
// Converting an object can run script code, so leftFirst lets a caller that swaps operands, as for
// a > b, keep the order in which the script sees them.
int JS_AbstractLessThan(RValue* result, const RValue* x, const RValue* y, bool leftFirst) {
    HeldValue px, py;
    const RValue* order[2] = {leftFirst ? x : y, leftFirst ? y : x};
    // Runs parallel to order, so px receives x and py receives y whichever is converted first.
    // Swapping only one of the two arrays would reverse the comparison.
    RValue* into[2] = {leftFirst ? &px.value : &py.value, leftFirst ? &py.value : &px.value};
    for (int i = 0; i < 2; ++i) {
        const int s = F_JS_ToPrimitive(into[i], order[i], RValueKind::Real);
        if (s == kJSStatusThrowing) return 2;
        if (s != kJSStatusOk) {
            JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
            return 1;
        }
    }
    // Only two strings are compared as text: "10" < "9" is true because '1' sorts before '9',
    // while "10" < 9 compares 10 with 9 and is false.
    if (px.value.Kind() == RValueKind::String && py.value.Kind() == RValueKind::String) {
        const char* a = TextOf(&px.value);
        const char* b = TextOf(&py.value);
        const size_t la = std::strlen(a), lb = std::strlen(b);
        bool less = false;
        // If y is a prefix of x or equal to it, x is not less: "abc" < "ab" is false. The next
        // branch is the reverse case, where a shorter x that begins y is less.
        if (lb <= la && std::memcmp(a, b, lb) == 0) {
            less = false;
        } else if (la < lb && std::memcmp(a, b, la) == 0) {
            less = true;
        } else {
            less = true;
            // Neither text is a prefix of the other, so the first differing code point decides, by
            // its value. Leaving by break keeps both pointers on a non-zero byte; the report after
            // the loop fires only if a text ends without a difference having been found.
            while (*a && *b) {
                int na = 0, nb = 0;
                const uint32_t ca = JS_DecodeUtf8(a, &na), cb = JS_DecodeUtf8(b, &nb);
                if (ca != cb) {
                    less = ca < cb;
                    break;
                }
                a += na;
                b += nb;
            }
            if (!*a || !*b) Error_Report("I don't think we should get here...");
        }
        SetReal(result, less ? 1.0 : 0.0);
        return 0;
    }
    double nx = 0, ny = 0;
    // Runs x before y whatever leftFirst says, since the objects have already been reduced to
    // primitives in the requested order.
    for (auto [in, out] : {std::pair{&px.value, &nx}, std::pair{&py.value, &ny}}) {
        const int s = ToReal(in, out);
        if (s == kJSStatusThrowing) return 2;
        if (s != kJSStatusOk) {
            JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
            return 1;
        }
    }
    // Undefined marks an unordered pair. A caller that derives a >= b by negating a < b needs it,
    // because with NaN both have to be false.
    if (std::isnan(nx) || std::isnan(ny)) {
        SetUndefined(result);
        return 0;
    }
    // Testing equality first makes Infinity < Infinity and -0 < 0 false. Each following test
    // settles one infinite operand, so only finite pairs reach the last comparison.
    bool less;
    if (nx == ny)
        less = false;
    else if (nx == INFINITY)
        less = false;
    else if (ny == INFINITY)
        less = true;
    else if (ny == -INFINITY)
        less = false;
    else if (nx == -INFINITY)
        less = true;
    else
        less = nx < ny;
    SetReal(result, less ? 1.0 : 0.0);
    return 0;
}
