// The RegExp object on PCRE (8-bit interface) and the pattern methods of
// String.prototype. Every position is a byte offset into the UTF-8 text.
#include "script/standard/RegExpObject.h"

#include "core/base/Console.h"
#include "core/gc/BarrierOwnerScope.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"
#include "script/object/Conversions.h"
#include "script/object/Exceptions.h"
#include "script/object/FunctionObject.h"
#include "script/object/ObjectModel.h"
#include "script/object/StandardObjects.h"
#include "script/standard/ArrayObject.h"
#include "script/standard/PropertyPut.h"
#include "script/standard/StandardSupport.h"
#include "script/standard/StringObject.h"
#include "script/text/UTF8.h"

#include <pcre.h>

#include <cstring>
#include <string>
#include <vector>

using namespace stdobj;

namespace {

// The length is passed along with the bytes, so text holding a zero byte is not measured by a
// terminator here.
void ScriptStringSet(RValue* value, const std::string& text) {
    SetBytes(value, text.data(), text.size());
}

// PCRE's blocks come from the memory manager: the compiled pattern and its
// study data live in the object's owned blocks, which the object frees so.
void* PcreAlloc(size_t size) {
    return MemoryManager::Alloc(size, __FILE__, __LINE__, false);
}
void PcreFree(void* block) {
    MemoryManager::Free(block);
}

// PCRE keeps these hooks in process-wide variables. They must be in place before a pattern is
// compiled: a block obtained from another allocator would later be handed to MemoryManager::Free.
void UsePcreAllocator() {
    pcre_malloc = PcreAlloc;
    pcre_free = PcreFree;
    pcre_stack_malloc = PcreAlloc;
    pcre_stack_free = PcreFree;
}

// A borrowed view of a RegExp's compiled state. The blocks belong to the object, so a Compiled
// must not be freed or kept longer than the object. captures leaves out the whole match, so a full
// result has captures + 1 pairs.
struct Compiled {
    pcre* code = nullptr;
    pcre_extra* extra = nullptr;
    int captures = 0;
};

// A null object, or one without a compiled pattern, gives a null code and zero captures, so
// callers have to test code before running PCRE.
Compiled CompiledOf(KXObjectBase* regexp) {
    Compiled c;
    if (!regexp) return c;
    c.code = static_cast<pcre*>(regexp->ownedBlock1);
    c.extra = static_cast<pcre_extra*>(regexp->ownedBlock2);
    if (c.code) pcre_fullinfo(c.code, c.extra, PCRE_INFO_CAPTURECOUNT, &c.captures);
    return c;
}

bool BoolMember(KXObjectBase* object, const char* name) {
    HeldValue value;
    JS_Get(object, &value.value, name);
    // RegExp.prototype has no flags: an absent member reads as undefined.
    if (value.value.Kind() == RValueKind::Unset) return false;
    return JS_ToBoolean(&value.value);
}

// One PCRE run from start: the pair count (> 0), 0 for no match. Other
// failures, the step and recursion limits among them, are written to the log
// console and fail the search.
int Exec(const Compiled& c, const std::string& subject, int start, std::vector<int>* offsets,
         const char* unknownLine = "unkown error\n") {
    // A start equal to the length is let through, because an empty match can still occur at the
    // very end. A lastIndex beyond the text or below zero lands here and counts as no match,
    // without PCRE being run.
    if (start < 0 || start > static_cast<int>(subject.size())) return 0;
    if (!c.code) {
        // RegExp.prototype has no compiled pattern.
        g_LogConsole->Output("PCRE_ERROR_NULL error\n");
        return 0;
    }
    // PCRE returns pairs in the first two thirds of the vector and uses the last third as
    // workspace, hence three ints per pair. With 2 captures the need is 9, so 100 are allocated;
    // with 40 captures it is 123. The -1 fill marks pairs that were not set.
    offsets->assign(static_cast<size_t>((c.captures + 1) * 3 < 100 ? 100 : (c.captures + 1) * 3), -1);
    const int rc = pcre_exec(c.code, c.extra, subject.data(), static_cast<int>(subject.size()), start, 0,
                             offsets->data(), static_cast<int>(offsets->size()));
    if (rc > 0) return rc;
    // PCRE returns 0 for a match whose pairs did not all fit the vector. It is still a match, so
    // the number of pairs that fit is reported instead of 0, which callers read as failure.
    if (rc == 0) return static_cast<int>(offsets->size() / 3);
    switch (rc) {
    case PCRE_ERROR_NOMATCH:
        // The ordinary failure stays silent; the other error codes leave a line in the log.
        return 0;
    case PCRE_ERROR_NULL:
        g_LogConsole->Output("PCRE_ERROR_NULL error\n");
        return 0;
    case PCRE_ERROR_BADOPTION:
        g_LogConsole->Output("PCRE_ERROR_BADOPTION error\n");
        return 0;
    case PCRE_ERROR_BADMAGIC:
        g_LogConsole->Output("PCRE_ERROR_BADMAGIC error\n");
        return 0;
    case PCRE_ERROR_UNKNOWN_NODE:
        g_LogConsole->Output("PCRE_ERROR_UNKNOWN_NODE error\n");
        return 0;
    case PCRE_ERROR_NOMEMORY:
        g_LogConsole->Output("PCRE_ERROR_NOMEMORY error\n");
        return 0;
    default:
        g_LogConsole->Output("%s", unknownLine);
        return 0;
    }
}

// The end offset of the highest-numbered pair the match set.
int LastSetEnd(const std::vector<int>& offsets, int pairs) {
    // Walks down from the last pair, skipping groups that took no part in the match. For a(b)c on
    // "abc" the offsets are 0,3,1,2, so the result is 2, the end of the group, and not 3, the end
    // of the whole match.
    for (int k = pairs - 1; k >= 0; --k)
        if (offsets[size_t(2 * k)] >= 0) return offsets[size_t(2 * k + 1)];
    return offsets[1];
}

// A refused write raises a TypeError when throwFlag is set and is dropped quietly otherwise; the
// JS_Put result is not looked at.
void PutNumber(KXObjectBase* object, const char* name, double n, bool throwFlag) {
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Real);
    value.flags = 0;
    value.real = n;
    JS_Put(object, &value, name, throwFlag);
}

// A group that took no part has offset -1 and gives an empty string, so callers cannot tell it
// from a group that matched nothing.
std::string PairText(const std::string& subject, const std::vector<int>& offsets, int pair) {
    const int a = offsets[size_t(2 * pair)], b = offsets[size_t(2 * pair + 1)];
    if (a < 0 || b < a) return std::string();
    return subject.substr(size_t(a), size_t(b - a));
}

// Appends by writing at the slot just past the current count. An array without an element store is
// left as it is.
void ArrayPush(KXObjectBase* array, const std::string& text) {
    KXObjectBase* store = JS_ElementStore(array);
    if (!store) return;
    HeldValue value;
    ScriptStringSet(&value.value, text);
    value.value.flags = kAllAttributes;
    JS_ArrayStore_Put(store, store->fixedSlotCount, &value.value);
}

} // namespace

// Parsing, validation and compiling all finish before result is touched, so a bad pattern or flag
// raises an exception and leaves result as it was. The same function serves as call and construct
// entry, so RegExp(x) without new also builds a fresh object.
void JS_RegExpConstructor(RValue* result, KXObjectBase*, KXObjectBase*, int argc, RValue* args) {
    const RValue* pattern = Arg(argc, args, 0);
    const RValue* flagsArg = Arg(argc, args, 1);
    std::string source, flags;
    // Copying another RegExp reads back its source and flags and compiles them anew. Sharing the
    // compiled blocks would give two objects ownership of the same memory.
    if (IsObject(pattern) && ClassIs(pattern->obj, "RegExp")) {
        if (!IsUndefined(flagsArg)) return JS_ThrowTypeError("flags is not undefined at RegExp construction");
        HeldValue s;
        JS_Get(pattern->obj, &s.value, "source");
        if (ToStdString(&s.value, &source) != kJSStatusOk) source.clear();
        if (BoolMember(pattern->obj, "global")) flags += 'g';
        if (BoolMember(pattern->obj, "ignoreCase")) flags += 'i';
        if (BoolMember(pattern->obj, "multiline")) flags += 'm';
    } else {
        // An undefined pattern leaves source empty, which compiles to a pattern that matches the
        // empty string.
        if (!IsUndefined(pattern)) {
            const int status = ToStdString(pattern, &source);
            // A throwing status returns without raising a second exception over the first; the
            // TypeError below is for the other failures.
            if (status == kJSStatusThrowing) return;
            if (status != kJSStatusOk)
                return JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
        }
        if (!IsUndefined(flagsArg)) {
            const int status = ToStdString(flagsArg, &flags);
            if (status == kJSStatusThrowing) return;
            if (status != kJSStatusOk)
                return JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
        }
    }
    bool global = false, ignoreCase = false, multiline = false;
    for (char f : flags) {
        // Maps the letter to its switch, or to null when unknown. "gx" fails at the x and "gg" at
        // the second g, because the switch is already on. An empty flag string passes.
        bool* seen = f == 'g' ? &global : f == 'i' ? &ignoreCase : f == 'm' ? &multiline : nullptr;
        if (!seen || *seen) return JS_ThrowSyntaxError("malformed flags in RegExp");
        *seen = true;
    }
    // PCRE reads the pattern up to a zero byte: one inside is refused.
    if (source.find('\0') != std::string::npos) return JS_ThrowSyntaxError("pattern contains a zero byte");
    UsePcreAllocator();
    // The global flag has no PCRE option. It acts later, through the member of that name, by
    // deciding where a search starts and whether match and replace go on after the first hit.
    int options = PCRE_JAVASCRIPT_COMPAT;
    if (ignoreCase) options |= PCRE_CASELESS;
    if (multiline) options |= PCRE_MULTILINE;
    const char* error = nullptr;
    int errorOffset = 0;
    pcre* code = pcre_compile(source.c_str(), options, &error, &errorOffset, nullptr);
    if (!code) return JS_ThrowSyntaxError(error ? error : "NoMessage");
    const char* studyError = nullptr;
    // PCRE_STUDY_EXTRA_NEEDED asks for a block even when studying finds nothing useful. Without it
    // a null return would be normal for simple patterns, yet here null is treated as an error, and
    // the limits below need a block to live in.
    pcre_extra* extra = pcre_study(code, PCRE_STUDY_EXTRA_NEEDED, &studyError);
    if (!extra) {
        pcre_free(code);
        return JS_ThrowSyntaxError(studyError ? studyError : "NoMessage");
    }
    // pcre_exec reads the two limit fields only when their flag bits are set. Once a limit is hit
    // the run ends with an error code, which the callers treat as no match, so a heavily
    // backtracking pattern cannot run on without bound.
    extra->flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    extra->match_limit = kRegExpMatchLimit;
    extra->match_limit_recursion = kRegExpRecursionLimit;

    result->Free();
    KXObjectBase* object = JS_NewPlainObject(result);
    // Nothing owns the two blocks until they are stored in the object, so they have to be released
    // by hand on this path.
    if (!object) {
        pcre_free(code);
        pcre_free(extra);
        return;
    }
    BarrierOwnerScope root(object);
    object->className = "RegExp";
    object->prototype = JS_RegExpPrototype;
    // From here on the object owns both blocks, and no path below may free them.
    object->ownedBlock1 = code;
    object->ownedBlock2 = extra;
    // The zero attributes leave source and the three flags without the writable bit, so they stay
    // in step with the compiled pattern. Only lastIndex is created writable. The zero byte check
    // above means the C string carries the whole source.
    object->AddString("source", source.c_str(), 0);
    object->AddBool("global", global, 0);
    object->AddBool("ignoreCase", ignoreCase, 0);
    object->AddBool("multiline", multiline, 0);
    object->AddReal("lastIndex", 0, kRValueFlagWritable);
}

namespace {

// When this returns false the TypeError has already been raised, so the caller just returns. The
// test looks at the class name alone, so an object without a compiled pattern can still pass it.
bool ThisRegExp(KXObjectBase* self) {
    if (ClassIs(self, "RegExp")) return true;
    JS_ThrowTypeError("NoMessage");
    return false;
}

// False means the caller must stop: either the conversion threw by itself or the TypeError was
// raised here.
bool SubjectArg(int argc, RValue* args, std::string* subject) {
    const int status = ToStdString(Arg(argc, args, 0), subject);
    if (status == kJSStatusFailed)
        JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
    return status == kJSStatusOk;
}

// Without the global flag the search starts at 0 whatever lastIndex holds. A lastIndex that does
// not convert to a number also gives 0, while a negative one is passed on and refused by Exec.
int StartOf(KXObjectBase* regexp) {
    if (!BoolMember(regexp, "global")) return 0;
    HeldValue last;
    JS_Get(regexp, &last.value, "lastIndex");
    double n = 0;
    if (ToReal(&last.value, &n) != kJSStatusOk) return 0;
    return JS_DoubleToInt32(n);
}

// "exec" on a known RegExp and subject.
void ExecOn(RValue* result, KXObjectBase* regexp, const std::string& subject) {
    // Runs one search, records the outcome in lastIndex and, on a match, builds the result array
    // with index and input. lastIndex is written for patterns without the global flag too, though
    // StartOf ignores it for them.
    const Compiled c = CompiledOf(regexp);
    std::vector<int> offsets;
    const int pairs = Exec(c, subject, StartOf(regexp), &offsets);
    if (pairs <= 0) {
        PutNumber(regexp, "lastIndex", 0, false);
        return SetNull(result);
    }
    // The success path writes with throwFlag set, so a lastIndex made read-only raises a TypeError
    // here, while the reset after a failed search does not.
    PutNumber(regexp, "lastIndex", LastSetEnd(offsets, pairs), true);
    HeldValue made;
    JS_NewArrayObject(&made.value, nullptr, nullptr, c.captures + 1, nullptr);
    KXObjectBase* array = made.value.obj;
    array->AddReal("index", offsets[0], kAllAttributes);
    HeldValue input;
    ScriptStringSet(&input.value, subject);
    array->AddRValue("input", &input.value, kAllAttributes);
    KXObjectBase* store = JS_ElementStore(array);
    // The loop covers every group of the pattern, but PCRE's pair count stops at the highest group
    // that was set. For (a)|(b) on "a" there are 2 captures and 2 pairs: elements 0 and 1 get "a",
    // and element 2 keeps the holder's initial value.
    for (int k = 0; k <= c.captures && store; ++k) {
        HeldValue element;
        if (k < pairs) {
            ScriptStringSet(&element.value, PairText(subject, offsets, k));
        }
        element.value.flags = kAllAttributes;
        JS_ArrayStore_Put(store, k, &element.value);
    }
    result->Free();
    *result = made.value;
    // The array has been handed to result by a plain copy, so the holder must forget it, or the
    // same reference would be held twice.
    RValue_MakeUndefined(&made.value);
}

void RegExpExec(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    if (!ThisRegExp(self)) return;
    std::string subject;
    if (!SubjectArg(argc, args, &subject)) return;
    ExecOn(result, self, subject);
}

void RegExpTest(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    if (!ThisRegExp(self)) return;
    std::string subject;
    if (!SubjectArg(argc, args, &subject)) return;
    std::vector<int> offsets;
    // Searches directly instead of going through ExecOn, so no result array is built and lastIndex
    // is read but not changed.
    SetBool(result, Exec(CompiledOf(self), subject, StartOf(self), &offsets) > 0);
}

void RegExpToString(RValue* result, KXObjectBase* self, KXObjectBase*, int, RValue*) {
    if (!ClassIs(self, "RegExp")) return JS_ThrowTypeError("NoMessage");
    HeldValue source;
    JS_Get(self, &source.value, "source");
    std::string text = "/";
    std::string s;
    if (ToStdString(&source.value, &s) == kJSStatusOk) text += s;
    text += "/";
    // The flags are written in the fixed order g, i, m, whatever order they were given in: a
    // pattern "a" built with "mg" prints as /a/gm.
    if (BoolMember(self, "global")) text += "g";
    if (BoolMember(self, "ignoreCase")) text += "i";
    if (BoolMember(self, "multiline")) text += "m";
    ScriptStringSet(result, text);
}

// The argument as a RegExp: itself, or a new one built from it.
bool PatternArg(int argc, RValue* args, HeldValue* holder, KXObjectBase** regexp) {
    // A newly built RegExp is held by holder alone, so the caller has to keep holder alive for as
    // long as it uses regexp.
    const RValue* value = Arg(argc, args, 0);
    if (IsObject(value) && ClassIs(value->obj, "RegExp")) {
        *regexp = value->obj;
        return true;
    }
    RValue one = *value;
    JS_RegExpConstructor(&holder->value, nullptr, nullptr, argc > 0 ? 1 : 0, &one);
    // No object in the holder means that construction failed, so the caller returns without a
    // result.
    if (!IsObject(&holder->value)) return false;
    *regexp = holder->value.obj;
    return true;
}

} // namespace

int JS_RegExpMatchAt(KXObjectBase* regexp, const char* text, int length, int* offsets, int vectorSize,
                     int* pairs, int start) {
    // Does the search on the caller's own buffers and returns the end of the whole match, or -1.
    // That end can differ from the lastIndex it stores: a(b)c on "abc" returns 3 but writes 2, the
    // end of the last group set.
    const Compiled c = CompiledOf(regexp);
    *pairs = 0;
    if (!c.code || start < 0 || start > length) {
        PutNumber(regexp, "lastIndex", 0, true);
        return -1;
    }
    const int rc = pcre_exec(c.code, c.extra, text, length, start, 0, offsets, vectorSize);
    if (rc < 0) {
        if (rc != PCRE_ERROR_NOMATCH) g_LogConsole->Output("unkown error\n");
        PutNumber(regexp, "lastIndex", 0, true);
        return -1;
    }
    *pairs = rc == 0 ? vectorSize / 3 : rc;
    // Just the reported pairs are copied, since the rest of the caller's vector is not filled with
    // -1 here and may hold leftovers.
    std::vector<int> view(offsets, offsets + 2 * *pairs);
    PutNumber(regexp, "lastIndex", LastSetEnd(view, *pairs), true);
    return offsets[1];
}

void JS_String_Match(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string subject;
    if (!JS_ThisString(self, &subject)) return;
    HeldValue holder;
    KXObjectBase* regexp = nullptr;
    if (!PatternArg(argc, args, &holder, &regexp)) return;
    BarrierOwnerScope root(regexp);
    // Without the global flag the result is the same as that of exec, including index and input.
    // With it the array holds the matched texts alone.
    if (!BoolMember(regexp, "global")) return ExecOn(result, regexp, subject);
    PutNumber(regexp, "lastIndex", 0, false);
    HeldValue made;
    JS_NewArrayObject(&made.value, nullptr, nullptr, 0, nullptr);
    int previous = 0;
    int found = 0;
    // Each round searches from lastIndex, which ExecOn moves on. For a on "aa" it becomes 1, then
    // 2, and the third search fails and ends the walk. For x* on "ab" the empty matches leave it
    // standing, so it is pushed to 1, 2 and 3; 3 is past the length, and three empty strings are
    // returned.
    for (;;) {
        HeldValue match;
        ExecOn(&match.value, regexp, subject);
        if (!IsObject(&match.value)) break;
        HeldValue last;
        JS_Get(regexp, &last.value, "lastIndex");
        double n = 0;
        ToReal(&last.value, &n);
        int index = JS_DoubleToInt32(n);
        // The lastIndex rule may stand still or step back (a capture ending
        // before the match end): the walk always moves forward.
        if (index <= previous) {
            index = previous + 1;
            PutNumber(regexp, "lastIndex", index, false);
        }
        previous = index;
        RValue* store0 = JS_ElementStore(match.value.obj)->fixedSlots;
        std::string whole;
        ToStdString(&store0[0], &whole);
        ArrayPush(made.value.obj, whole);
        ++found;
        if (index > static_cast<int>(subject.size())) break;
    }
    // No match gives null and not an empty array.
    if (found == 0) return SetNull(result);
    result->Free();
    *result = made.value;
    RValue_MakeUndefined(&made.value);
}

void JS_String_Search(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string subject;
    if (!JS_ThisString(self, &subject)) return;
    HeldValue holder;
    KXObjectBase* regexp = nullptr;
    if (!PatternArg(argc, args, &holder, &regexp)) return;
    std::vector<int> offsets;
    // The search starts at 0 and neither reads nor writes lastIndex, so the global flag has no
    // effect. The result is the byte offset of the match, or -1.
    const int pairs = Exec(CompiledOf(regexp), subject, 0, &offsets, "unknown error\n");
    SetReal(result, pairs > 0 ? offsets[0] : -1);
}

namespace {

// One match kept for later expansion. It has its own copy of the offsets because the search vector
// is reused by the next run.
struct Match {
    std::vector<int> offsets; // pairs * 2
    int pairs = 0;
};

// Expands a replacement template; withCaptures enables "$n".
void ExpandTemplate(std::string* out, const std::string& tmpl, const std::string& subject, const Match& m,
                    bool withCaptures) {
    const int start = m.offsets[0], end = m.offsets[1];
    for (size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        // A dollar sign that ends the template has nothing to refer to and is copied as it is.
        if (c != '$' || i + 1 >= tmpl.size()) {
            out->push_back(c);
            continue;
        }
        const char n = tmpl[i + 1];
        if (n == '$') {
            out->push_back('$');
            ++i;
        } else if (n == '&') {
            out->append(subject, size_t(start), size_t(end - start));
            ++i;
        } else if (n == '`') {
            // The prefix runs from the beginning of the subject, not from the end of the previous
            // match.
            out->append(subject, 0, size_t(start));
            ++i;
        } else if (n == '\'') {
            out->append(subject, size_t(end), std::string::npos);
            ++i;
        } else if (withCaptures && n >= '0' && n <= '9') {
            int number = n - '0';
            ++i;
            // A second digit is taken only if the match has at least 10 pairs. With 3 pairs "$12"
            // means group 1 followed by a literal 2; with 13 pairs it means group 12.
            if (m.pairs >= 10 && i + 1 < tmpl.size() && tmpl[i + 1] >= '0' && tmpl[i + 1] <= '9') {
                number = number * 10 + (tmpl[i + 1] - '0');
                ++i;
            }
            // A number past the last reported pair adds nothing to the output; the reference
            // itself is still consumed.
            if (number < m.pairs) {
                std::vector<int> all = m.offsets;
                out->append(PairText(subject, all, number));
            }
        } else {
            // An unknown pair is copied whole. Skipping both characters cannot swallow the start
            // of another reference, because a second dollar sign was handled above. Without
            // captures "$1" ends up here and stays literal.
            out->push_back(c);
            out->push_back(n);
            ++i;
        }
    }
}

// Calls the replacement function with self and other the global object.
bool CallReplacement(std::string* out, KXObjectBase* function, std::vector<HeldValue>& argHolders) {
    // argv holds plain copies of the values; the caller's holders keep them alive until the call
    // has returned.
    std::vector<RValue> argv;
    for (HeldValue& h : argHolders)
        argv.push_back(h.value);
    HeldValue answer;
    KXObjectBase* global = JS_GlobalScopeObject();
    // On failure out is left as it was, and the caller gives up without setting result.
    if (JS_CallFunction(global, global, &answer.value, function, static_cast<int>(argv.size()),
                        argv.data()) != 0)
        return false;
    std::string text;
    const int status = ToStdString(&answer.value, &text);
    if (status == kJSStatusThrowing) return false;
    out->append(text);
    return true;
}

} // namespace

void JS_String_Replace(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string subject;
    if (!JS_ThisString(self, &subject)) return;
    const RValue* searchValue = Arg(argc, args, 0);
    const RValue* replaceValue = Arg(argc, args, 1);
    const bool callable = JS_IsCallable(replaceValue);
    std::string tmpl;
    // The template is converted once, before searching, so a conversion that throws does so even
    // if nothing would match.
    if (!callable) {
        const int status = ToStdString(replaceValue, &tmpl);
        if (status == kJSStatusThrowing) return;
        if (status != kJSStatusOk) return JS_ThrowTypeError("NoMessage");
    }
    if (IsObject(searchValue) && ClassIs(searchValue->obj, "RegExp")) {
        KXObjectBase* regexp = searchValue->obj;
        const Compiled c = CompiledOf(regexp);
        // The same sizing as in Exec: three ints per pair and at least 100.
        const int vectorSize = (c.captures + 1) * 3 < 100 ? 100 : (c.captures + 1) * 3;
        std::vector<Match> matches;
        std::vector<int> offsets(static_cast<size_t>(vectorSize));
        const int length = static_cast<int>(subject.size());
        const bool global = BoolMember(regexp, "global");
        if (global) PutNumber(regexp, "lastIndex", 0, false);
        // At most 100 matches are replaced; an end equal to the previous
        // one steps on by one, so an empty match is met at most twice.
        int start = 0, previousEnd = 0;
        // All matches are collected before any replacement is made. The position is kept in the
        // local start and not read back from lastIndex, so a replacement function that alters
        // lastIndex cannot disturb the walk.
        while (start <= length && matches.size() < kRegExpReplaceMatches) {
            int pairs = 0;
            const int end =
                JS_RegExpMatchAt(regexp, subject.data(), length, offsets.data(), vectorSize, &pairs, start);
            if (end < 0) break;
            Match m;
            m.pairs = pairs;
            m.offsets.assign(offsets.begin(), offsets.begin() + 2 * pairs);
            matches.push_back(std::move(m));
            if (!global) break;
            start = end == previousEnd ? end + 1 : end;
            previousEnd = end;
        }
        std::string out;
        size_t copied = 0;
        // Copies the untouched text before each match, then its replacement. For X replaced by "-"
        // in "aXbX", copied goes 0, 2, 4 and out becomes "a-b-".
        for (const Match& m : matches) {
            out.append(subject, copied, size_t(m.offsets[0]) - copied);
            if (callable) {
                // The function receives the matched text and groups, then the match offset, then
                // the whole subject. A pattern with one group that took part gives 2 pairs and so
                // 4 arguments.
                std::vector<HeldValue> holders(size_t(m.pairs) + 2);
                for (int k = 0; k < m.pairs; ++k)
                    ScriptStringSet(&holders[size_t(k)].value, PairText(subject, m.offsets, k));
                SetReal(&holders[size_t(m.pairs)].value, m.offsets[0]);
                ScriptStringSet(&holders[size_t(m.pairs) + 1].value, subject);
                if (!CallReplacement(&out, replaceValue->obj, holders)) return;
            } else {
                ExpandTemplate(&out, tmpl, subject, m, true);
            }
            copied = size_t(m.offsets[1]);
        }
        out.append(subject, copied, std::string::npos);
        return ScriptStringSet(result, out);
    }
    std::string search;
    const int status = ToStdString(searchValue, &search);
    if (status == kJSStatusThrowing) return;
    if (status != kJSStatusOk) return JS_ThrowTypeError("NoMessage");
    // A plain string search replaces the first occurrence only. When there is none, the subject is
    // returned and the replacement function is not called.
    const char* found = UTF8_Find(subject.c_str(), search.c_str());
    if (!found) return ScriptStringSet(result, subject);
    const size_t at = static_cast<size_t>(found - subject.c_str());
    std::string out = subject.substr(0, at);
    if (callable) {
        std::vector<HeldValue> holders(3);
        ScriptStringSet(&holders[0].value, search);
        SetReal(&holders[1].value, static_cast<double>(at));
        ScriptStringSet(&holders[2].value, subject);
        if (!CallReplacement(&out, replaceValue->obj, holders)) return;
    } else {
        // A match with a single pair lets the plain string case share the template code. Replacing
        // "b" in "abcb" with "[$&]" gives offsets 1 and 2 and the result "a[b]cb".
        Match m;
        m.pairs = 1;
        m.offsets = {static_cast<int>(at), static_cast<int>(at + search.size())};
        ExpandTemplate(&out, tmpl, subject, m, false);
    }
    out.append(subject, at + search.size(), std::string::npos);
    ScriptStringSet(result, out);
}

void JS_String_Split(RValue* result, KXObjectBase* self, KXObjectBase*, int argc, RValue* args) {
    std::string subject;
    if (!JS_ThisString(self, &subject)) return;
    HeldValue made;
    JS_NewArrayObject(&made.value, nullptr, nullptr, 0, nullptr);
    KXObjectBase* array = made.value.obj;
    // Hands the array over to result, so array must not be used after it. The error returns skip
    // it and leave result alone.
    auto finish = [&] {
        result->Free();
        *result = made.value;
        RValue_MakeUndefined(&made.value);
    };
    // The largest 32-bit value stands for no limit; it also remains when the limit argument fails
    // to convert.
    uint32_t limit = 0xFFFFFFFFu;
    if (argc >= 2 && !IsUndefined(&args[1])) {
        HeldValue n;
        if (F_JS_ToUint32(&n.value, &args[1]) == kJSStatusOk) limit = static_cast<uint32_t>(n.value.real);
    }
    const RValue* separator = Arg(argc, args, 0);
    if (IsUndefined(separator)) {
        ArrayPush(array, subject);
        return finish();
    }
    const bool isRegExp = IsObject(separator) && ClassIs(separator->obj, "RegExp");
    std::string sep;
    if (!isRegExp) {
        const int status = ToStdString(separator, &sep);
        if (status == kJSStatusThrowing) return;
        if (status != kJSStatusOk) return JS_ThrowTypeError("NoMessage");
    }
    // Tested after the separator's conversion, so an exception from that conversion is still
    // raised. It also guarantees a limit of at least 1 for push, which adds a piece before
    // comparing.
    if (limit == 0) return finish();
    uint32_t count = 0;
    // Returns true once the limit is reached, and the caller must then finish at once.
    auto push = [&](const std::string& piece) {
        ArrayPush(array, piece);
        return ++count >= limit;
    };
    if (!isRegExp) {
        if (subject.empty()) return finish();
        if (sep.empty()) {
            // By character, not by byte.
            const char* end = subject.c_str() + subject.size();
            for (const char* p = subject.c_str(); p < end;) {
                const int n = UTF8_CharBytes(p, end);
                if (push(std::string(p, size_t(n)))) return finish();
                p += n;
            }
            return finish();
        }
        // The separator is not empty here, so each round moves forward. For "a,b," split at ","
        // the loop adds "a" and "b", and the tail after it adds an empty string.
        size_t pieceStart = 0;
        for (;;) {
            const size_t at = subject.find(sep, pieceStart);
            if (at == std::string::npos) break;
            if (push(subject.substr(pieceStart, at - pieceStart))) return finish();
            pieceStart = at + sep.size();
        }
        push(subject.substr(pieceStart));
        return finish();
    }
    const Compiled c = CompiledOf(separator->obj);
    std::vector<int> offsets;
    if (subject.empty()) {
        // An empty subject gives an empty array if the pattern can match it, and otherwise an
        // array holding one empty string.
        if (Exec(c, subject, 0, &offsets) <= 0) ArrayPush(array, subject);
        return finish();
    }
    const int length = static_cast<int>(subject.size());
    int pieceStart = 0;
    int searchStart = 0;
    // For "a1b" split at (\d) the match 1 to 2 adds "a" and the captured "1", and the tail adds
    // "b". Stopping short of length keeps an empty match at the very end from adding a piece. Exec
    // is called directly, so the separator's lastIndex plays no part.
    while (searchStart < length) {
        const int pairs = Exec(c, subject, searchStart, &offsets);
        if (pairs <= 0) break;
        const int matchStart = offsets[0], matchEnd = offsets[1];
        // A match ending where the piece begins would cut off nothing, so the search moves on
        // while the piece start stays. Splitting "ab" at x* skips the empty match at 0, cuts at 1
        // and yields "a" and "b".
        if (matchEnd == pieceStart) {
            ++searchStart;
            continue;
        }
        if (push(subject.substr(size_t(pieceStart), size_t(matchStart - pieceStart)))) return finish();
        // Captured groups go in between the pieces and count towards the limit like them.
        for (int k = 1; k < pairs; ++k)
            if (push(PairText(subject, offsets, k))) return finish();
        pieceStart = matchEnd;
        searchStart = matchEnd;
    }
    push(subject.substr(size_t(pieceStart)));
    finish();
}

void JS_InitRegExp() {
    UsePcreAllocator();
    // JS_ObjectPrototype has to exist by now, and this prototype has to be set before the
    // constructor is linked to it at the end. The JS_RegExpConstructor function gives the same
    // prototype to each object it makes.
    JS_RegExpPrototype = NewPrototype(JS_ObjectPrototype, "RegExp");
    JS_AddMethod(JS_RegExpPrototype, "toString", RegExpToString, 0, kMethodAttributes);
    JS_AddMethod(JS_RegExpPrototype, "exec", RegExpExec, 1, kMethodAttributes);
    JS_AddMethod(JS_RegExpPrototype, "test", RegExpTest, 1, kMethodAttributes);
    CScriptRef* constructor = FunctionObject_NewBuiltin(JS_RegExpConstructor, 2, false);
    constructor->construct = JS_RegExpConstructor;
    JS_FinishConstructor(constructor, JS_RegExpPrototype, "RegExp", kMethodAttributes, 0);
}
