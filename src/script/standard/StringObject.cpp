// String wrappers, the String constructor and the text methods of
// String.prototype. Positions count UTF-16 code units.
#include "script/standard/StringObject.h"

#include "core/gc/BarrierOwnerScope.h"
#include "core/value/RefCountedString.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/NameCache.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/object/Utf16String.h"
#include "script/standard/RegExpObject.h"
#include "script/standard/StandardSupport.h"
#include "script/text/UTF8.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace stdobj;

// Decodes UTF-8 into UTF-16 units, the form in which the position methods index. Reading stops at
// the first zero byte, as the loop runs on the C string. The byte count is a sufficient reserve,
// because a UTF-8 sequence of one to three bytes gives one unit and one of four bytes gives two.
std::vector<uint16_t> JS_Utf16Of(const std::string& text) {
    std::vector<uint16_t> units;
    units.reserve(text.size());
    for (const char* p = text.c_str(); *p;) {
        int step = 1;
        const uint32_t cp = JS_DecodeUtf8(p, &step);
        if (cp > 0xFFFF) {
            // Code points above 0xFFFF become a surrogate pair. For 0x1F600, subtracting 0x10000
            // leaves 0xF600, whose upper bits 0x3D give 0xD83D, and the low ten bits 0x200 give
            // 0xDE00. The low half needs no subtraction, since the low ten bits of 0x10000 are
            // clear.
            units.push_back(static_cast<uint16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF)));
            units.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
        p += step;
    }
    return units;
}

namespace {

void PutCodePoint(std::string* out, uint32_t cp) {
    char buffer[4];
    char* p = buffer;
    // UTF8_PutChar moves p past the bytes it wrote, so the distance from buffer is the encoded
    // length.
    UTF8_PutChar(&p, cp);
    out->append(buffer, static_cast<size_t>(p - buffer));
}

} // namespace

std::string JS_Utf8OfUnits(const uint16_t* units, size_t count) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate in last place is encoded by itself. CharAt relies on this, because
            // it passes a single unit that may be one half of a pair.
            if (i + 1 == count) {
                PutCodePoint(&out, u);
            } else if (units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // Joins the pair that JS_Utf16Of makes: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. The extra step of i skips the low half, which would otherwise
                // be encoded a second time.
                PutCodePoint(&out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
                ++i;
            }
            // a high surrogate before anything else is dropped
            continue;
        }
        PutCodePoint(&out, u);
    }
    return out;
}

// Converts this as an argument would be converted, with a null self standing for undefined. On
// false the caller must return without setting result. The TypeError is thrown here only for
// kJSStatusFailed; with kJSStatusThrowing a throw is already under way and must not be replaced.
bool JS_ThisString(KXObjectBase* self, std::string* text) {
    RValue value;
    if (self) {
        value.kind = static_cast<uint32_t>(RValueKind::Object);
        value.flags = 0;
        value.obj = self;
    } else {
        RValue_MakeUndefined(&value);
    }
    const int status = ToStdString(&value, text);
    if (status == kJSStatusOk) return true;
    if (status == kJSStatusFailed) JS_ThrowTypeError("NoMessage");
    return false;
}

namespace {

// The UTF-16 text of this, or false after a throw.
bool ThisUnits(KXObjectBase* self, std::vector<uint16_t>* units) {
    std::string text;
    if (!JS_ThisString(self, &text)) return false;
    *units = JS_Utf16Of(text);
    return true;
}

double IntegerArg(int argc, RValue* args, int index) {
    return JS_ToInteger(Arg(argc, args, index));
}

void SetUtf8(RValue* result, const std::string& text) {
    SetBytes(result, text.data(), text.size());
}

void CharAt(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::vector<uint16_t> units;
    if (!ThisUnits(self, &units)) return;
    const double pos = IntegerArg(argc, args, 0);
    // The range test must come before the cast and the indexing. It also covers the empty string,
    // which has no valid position.
    if (pos < 0 || pos >= static_cast<double>(units.size())) return SetText(result, "");
    SetUtf8(result, JS_Utf8OfUnits(&units[static_cast<size_t>(pos)], 1));
}

void CharCodeAt(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::vector<uint16_t> units;
    if (!ThisUnits(self, &units)) return;
    const double pos = IntegerArg(argc, args, 0);
    if (pos < 0 || pos >= static_cast<double>(units.size())) return SetReal(result, 0);
    SetReal(result, units[static_cast<size_t>(pos)]);
}

// Converts the arguments from left to right and writes result only after the last one, so a failed
// conversion leaves result untouched and the later arguments unconverted.
void StringConcat(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string text;
    if (!JS_ThisString(self, &text)) return;
    for (int i = 0; i < argc; ++i) {
        std::string part;
        const int status = ToStdString(&args[i], &part);
        if (status == kJSStatusThrowing) return;
        if (status != kJSStatusOk) return JS_ThrowTypeError("NoMessage");
        text += part;
    }
    SetUtf8(result, text);
}

// A missing argument is searched for as if undefined had been passed, since Arg supplies that
// value. False tells the caller to return without setting result.
bool SearchArg(int argc, RValue* args, std::vector<uint16_t>* units) {
    std::string search;
    const int status = ToStdString(Arg(argc, args, 0), &search);
    if (status == kJSStatusFailed) JS_ThrowTypeError("NoMessage");
    if (status != kJSStatusOk) return false;
    *units = JS_Utf16Of(search);
    return true;
}

// The caller must keep at + search.size() within text, as nothing is checked here. A unit has two
// bytes, hence the factor in the memcmp length.
bool MatchesAt(const std::vector<uint16_t>& text, const std::vector<uint16_t>& search, size_t at) {
    // An empty search matches anywhere (it has no data to compare).
    return search.empty() || std::memcmp(&text[at], search.data(), search.size() * 2) == 0;
}

void StringIndexOf(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::vector<uint16_t> text, search;
    if (!ThisUnits(self, &text) || !SearchArg(argc, args, &search)) return;
    double pos = argc >= 2 ? JS_ToInteger(&args[1]) : 0;
    const double length = static_cast<double>(text.size());
    // Bounding pos to 0..length also gives an empty search its answer: in a text of 3 units,
    // position 10 returns 3.
    pos = pos < 0 ? 0 : (pos > length ? length : pos);
    const size_t start = static_cast<size_t>(pos);
    if (search.empty()) return SetReal(result, pos);
    // The bound is a sum because text.size() - search.size() would wrap round for a search longer
    // than the text. As written, the loop then does not run at all.
    for (size_t i = start; i + search.size() <= text.size(); ++i)
        if (MatchesAt(text, search, i)) return SetReal(result, static_cast<double>(i));
    SetReal(result, -1);
}

void StringLastIndexOf(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::vector<uint16_t> text, search;
    if (!ThisUnits(self, &text) || !SearchArg(argc, args, &search)) return;
    const double length = static_cast<double>(text.size());
    const double pos = argc >= 2 ? JS_ToInteger(&args[1]) : length;
    // The last place where search still fits. For "abcab" and "ab" it is 5 - 2 = 3, where the
    // backward scan matches at once. It is negative when search is longer than the text, which the
    // test of start catches before any access.
    const double last = length - static_cast<double>(search.size());
    const double start = pos < last ? pos : last;
    if (start < 0) return SetReal(result, -1);
    // The index is signed so that the countdown can pass 0 and end; an unsigned one would wrap
    // round and never fail the test.
    for (int64_t i = static_cast<int64_t>(start); i >= 0; --i)
        if (MatchesAt(text, search, static_cast<size_t>(i))) return SetReal(result, static_cast<double>(i));
    SetReal(result, -1);
}

void LocaleCompare(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string a, b;
    if (!JS_ThisString(self, &a)) return;
    const int status = ToStdString(Arg(argc, args, 0), &b);
    if (status == kJSStatusFailed) JS_ThrowTypeError("NoMessage");
    if (status != kJSStatusOk) return;
    // Compares the UTF-8 bytes, so the order follows code points and does not depend on a locale.
    // Only the sign of a strcmp result is defined, so it is reduced to -1, 0 or 1 below.
    const int c = std::strcmp(a.c_str(), b.c_str());
    SetReal(result, c < 0 ? -1 : (c > 0 ? 1 : 0));
}

double Clamp(double value, double length) {
    return value < 0 ? 0 : (value > length ? length : value);
}

void StringSlice(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::vector<uint16_t> units;
    if (!ThisUnits(self, &units)) return;
    const double len = static_cast<double>(units.size());
    double start = IntegerArg(argc, args, 0);
    double end = IsUndefined(Arg(argc, args, 1)) ? len : IntegerArg(argc, args, 1);
    // A negative position counts from the end and is bounded after the addition. For "hello" with
    // -3 and -1, start is 5 - 3 = 2 and end is 5 - 1 = 4, which gives "ll"; a start of -10 becomes
    // 0.
    start = start < 0 ? Clamp(len + start, len) : Clamp(start, len);
    end = end < 0 ? Clamp(len + end, len) : Clamp(end, len);
    // A reversed range has to stop here, because the ends are not swapped as in Substring and a
    // negative difference cannot be cast to size_t.
    if (end <= start) return SetText(result, "");
    SetUtf8(result, JS_Utf8OfUnits(units.data() + size_t(start), size_t(end - start)));
}

void Substring(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::vector<uint16_t> units;
    if (!ThisUnits(self, &units)) return;
    const double len = static_cast<double>(units.size());
    const double a = Clamp(IntegerArg(argc, args, 0), len);
    const double b = IsUndefined(Arg(argc, args, 1)) ? len : Clamp(IntegerArg(argc, args, 1), len);
    // The smaller position comes first whatever the argument order: for "hello", 4 and 1 become 1
    // and 4, giving "ell". Negative positions were already bounded to 0 and do not count from the
    // end.
    const double from = a < b ? a : b, to = a < b ? b : a;
    SetUtf8(result, JS_Utf8OfUnits(units.data() + size_t(from), size_t(to - from)));
}

// Maps one code point to one code point, without the special casings that lengthen text: the
// German sharp s stays as it is in upper case.
void MapCase(RValue* result, KXObjectBase* self, bool upper) {
    std::string text;
    if (!JS_ThisString(self, &text)) return;
    std::string out;
    out.reserve(text.size());
    for (const char* p = text.c_str(); *p;) {
        int step = 1;
        uint32_t cp = JS_DecodeUtf8(p, &step);
        // ICU is asked only about values inside the Unicode range; anything larger skips the
        // mapping.
        if (cp <= 0x10FFFF)
            cp = static_cast<uint32_t>(upper ? u_toupper(static_cast<UChar32>(cp))
                                             : u_tolower(static_cast<UChar32>(cp)));
        PutCodePoint(&out, cp);
        p += step;
    }
    SetUtf8(result, out);
}

void ToLowerCase(RValue* r, KXObjectBase* s, KXObjectBase*, int, RValue*) {
    MapCase(r, s, false);
}
void ToUpperCase(RValue* r, KXObjectBase* s, KXObjectBase*, int, RValue*) {
    MapCase(r, s, true);
}

void StringUnimplemented(RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {
    JS_ThrowReferenceError("unimplemented function");
}

// Expects a decoded code point, not a byte: 160, for example, takes two bytes in UTF-8.
bool IsTrimSpace(uint32_t cp) {
    return cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32 || cp == 160 || cp == 0x2028 ||
           cp == 0x2029;
}

void Trim(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    std::string text;
    if (!JS_ThisString(self, &text)) return;
    // One pass finds both ends: begin is the first byte that is kept, end the byte just past the
    // last one. For "  a b " they are 2 and 5, giving "a b" with its inner space. A begin still at
    // npos means that there was nothing but space.
    size_t begin = std::string::npos, end = 0;
    for (const char* p = text.c_str(); *p;) {
        int step = 1;
        const uint32_t cp = JS_DecodeUtf8(p, &step);
        const size_t at = static_cast<size_t>(p - text.c_str());
        if (!IsTrimSpace(cp)) {
            if (begin == std::string::npos) begin = at;
            end = at + static_cast<size_t>(step);
        }
        p += step;
    }
    if (begin == std::string::npos) return SetText(result, "");
    SetUtf8(result, text.substr(begin, end - begin));
}

// Serves both toString and valueOf. It reads the stored text directly, because by the language
// rules ToString of an object calls its toString, which would lead back here.
void PrimitiveValue(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    if (!ClassIs(self, "String")) return JS_ThrowTypeError("NoMessage");
    RValue raw;
    JS_GetProperty(self, &raw, "[[PrimitiveValue]]");
    SetText(result, TextOf(&raw));
}

void FromCharCode(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    // Units are gathered before encoding so that two arguments forming a surrogate pair become one
    // code point.
    std::vector<uint16_t> units;
    for (int i = 0; i < argc; ++i) {
        double n = 0;
        const int status = ToReal(&args[i], &n);
        if (status == kJSStatusThrowing) return;
        if (status != kJSStatusOk) return JS_ThrowTypeError("NoMessage");
        uint16_t unit = 0;
        if (std::isfinite(n) && n != 0) {
            // A negative multiple of 65536 leaves -0: adding 65536 would not fit.
            double wrapped = std::fmod(std::trunc(n), 65536.0);
            // fmod keeps the sign of its first operand, so negative numbers are moved up into
            // 0..65535: -1 becomes 65535. A value such as 65601 is already reduced to 65.
            if (wrapped < 0) wrapped += 65536.0;
            unit = static_cast<uint16_t>(wrapped);
        }
        // Strings end at their first zero byte.
        if (unit == 0) break;
        units.push_back(unit);
    }
    SetUtf8(result, JS_Utf8OfUnits(units.data(), units.size()));
}

} // namespace

// The getOwnProperty hook of wrappers made by JS_StringConstructor. Stored properties win over
// character indexes. A name that is neither leaves result Unset, while an index past the end gives
// Undefined.
void JS_String_GetOwnProperty(KXObjectBase* object, RValue* result, const char* name) {
    RValue_InitUnset(result);
    if (!object || !name) return;
    if (NameCache_Lookup(name) >= 0) {
        RValue own;
        ObjectModel_GetOwnProperty(object, &own, name);
        if (own.Kind() != RValueKind::Undefined && own.Kind() != RValueKind::Unset) {
            *result = own;
            return;
        }
    }
    RValue nameValue;
    RValue_InitUnset(&nameValue);
    RValue_MakeString(&nameValue, name);
    const double index = JS_ToInteger(&nameValue);
    nameValue.Free();
    char text[64];
    // A name counts as an index only if the number prints back to the same text, so "01" fails
    // against "1". Taking fabs makes "-1" and "-0" fail too, which keeps index from being negative
    // when units is read.
    std::snprintf(text, sizeof text, "%.0f", std::fabs(index));
    if (!std::isfinite(index) || std::strcmp(text, name) != 0) return;
    RValue units;
    ObjectModel_GetOwnProperty(object, &units, "[[PrimitiveValue_UTF16]]");
    // Only the wrapper's own copy carries the owned flag: a pointer a script
    // stored under the name is not read through.
    auto* utf16 = units.Kind() == RValueKind::Pointer && (units.flags & kRValueFlagOwnedPointer)
                      ? dynamic_cast<C_UTF16String*>(units.owned)
                      : nullptr;
    // With no UTF-16 copy the length is 0, so each index takes the Undefined branch and the null
    // pointer is never followed.
    const int length = utf16 ? utf16->length : 0;
    if (index >= length) {
        RValue_MakeUndefined(result);
        return;
    }
    // The one-unit string is held by the UTF-16 copy (replaced on the next
    // read) so the raw copy the hook gives stays valid; a member of the
    // object would show among its variable names and in its JSON text.
    const std::string unit = JS_Utf8OfUnits(utf16->units + static_cast<int>(index), 1);
    utf16->unitText.AssignCString(unit.c_str());
    *result = utf16->unitText;
    // Replaces the flags copied from unitText; the character is enumerable but neither writable
    // nor configurable.
    result->flags = kRValueFlagEnumerable;
}

// String called without new: the answer is the converted text itself, with no wrapper object.
void JS_StringConstructorCall(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    if (argc < 1 || args[0].Kind() == RValueKind::Unset) return SetText(result, "");
    HeldValue text;
    if (F_JS_ToString(&text.value, &args[0]) != kJSStatusOk) return JS_ThrowTypeError("NoMessage");
    result->Free();
    *result = text.value;
    // The string now belongs to result. Resetting the held value without Free keeps it from being
    // released when text goes out of scope.
    RValue_MakeUndefined(&text.value);
}

// String called with new: the wrapper keeps the text twice, as the primitive that toString returns
// and as the UTF-16 copy that JS_String_GetOwnProperty indexes. The argument is converted before
// the wrapper is made, so a failed conversion creates no object.
void JS_StringConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    HeldValue text;
    if (argc > 0 && args) {
        const int status = F_JS_ToString(&text.value, &args[0]);
        if (status == kJSStatusThrowing) return;
        if (status != kJSStatusOk)
            return JS_ThrowTypeError("Could not convert argument to a string in new String");
    } else {
        RValue_MakeString(&text.value, "");
    }
    KXObjectBase* wrapper = MakeWrapper(result, JS_StringPrototype, "String", &text.value);
    if (!wrapper) return;
    BarrierOwnerScope root(wrapper);
    wrapper->getOwnProperty = JS_String_GetOwnProperty;
    auto* utf16 = new C_UTF16String(TextOf(&text.value));
    // Read now because utf16 is deleted below if no slot can be had, while "length" is still added
    // afterwards.
    const int length = utf16->length;
    RValue owned;
    owned.kind = static_cast<uint32_t>(RValueKind::Pointer);
    // This flag hands the copy over to the slot and is also what JS_String_GetOwnProperty checks
    // before it follows the pointer.
    owned.flags = kRValueFlagOwnedPointer;
    owned.owned = utf16;
    RValue* slot = wrapper->FindOrAllocSlotByName("[[PrimitiveValue_UTF16]]");
    if (slot) {
        slot->Free();
        *slot = owned;
    } else {
        delete utf16;
    }
    wrapper->AddReal("length", length, 0);
}

// JS_ObjectPrototype must exist before this runs, as it becomes the parent. JS_StringPrototype
// must in turn be set before a wrapper is constructed, because JS_StringConstructor links new
// objects to it.
void JS_InitString() {
    JS_StringPrototype = NewPrototype(JS_ObjectPrototype, "[[String]]");
    KXObjectBase* proto = JS_StringPrototype;
    proto->AddReal("length", 0, 0);
    proto->AddString("[[PrimitiveValue]]", "", 0);
    static const MethodEntry methods[] = {
        {"toString", PrimitiveValue, 0},
        {"valueOf", PrimitiveValue, 0},
        {"charAt", CharAt, 1},
        {"charCodeAt", CharCodeAt, 1},
        {"concat", StringConcat, 1},
        {"indexOf", StringIndexOf, 1},
        {"lastIndexOf", StringLastIndexOf, 1},
        {"localeCompare", LocaleCompare, 1},
        {"match", JS_String_Match, 1},
        {"replace", JS_String_Replace, 2},
        {"search", JS_String_Search, 1},
        {"slice", StringSlice, 2},
        {"split", JS_String_Split, 2},
        {"substring", Substring, 2},
        {"toLowerCase", ToLowerCase, 0},
        {"toLocaleLowerCase", StringUnimplemented, 0},
        {"toUpperCase", ToUpperCase, 0},
        {"toLocaleUpperCase", StringUnimplemented, 0},
        {"trim", Trim, 0},
    };
    AddMethods(proto, methods, kMethodAttributes);
    // One function object carries both behaviours: the callback given here answers plain calls,
    // and the construct member answers new.
    CScriptRef* constructor = FunctionObject_NewBuiltin(JS_StringConstructorCall, 1, false);
    constructor->construct = JS_StringConstructor;
    JS_AddMethod(constructor, "fromCharCode", FromCharCode, 1, 0);
    JS_FinishConstructor(constructor, proto, "String", 0, 0);
}
