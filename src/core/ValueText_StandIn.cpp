// Stand-in for the value text form until it lands: numbers, strings, pointers
// and booleans as the final form writes them, arrays element by element and
// structs through a callable "toString" (else the struct-to-text operation),
// with the recursion guards of the final form.
#include "core/ValueText.h"

#include "core/Array.h"
#include "core/KXObjectBase.h"
#include "core/MemoryManager.h"
#include "core/ObjectLibrary.h"
#include "core/RefCountedString.h"
#include "core/RuntimeError.h"
#include "core/ScriptRef.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Nesting depth (strings are quoted above 0), the stamp counter and the epoch
// of the outermost value: a container stamped at or above the epoch is being
// printed further out.
int s_depth = 0;
// Only grows while values are printed, so each stamp is higher than those given before it.
int s_stampCounter = 0;
int s_epoch = 1;

// Shared growth step of the appenders. A null base makes the old position irrelevant, and the
// extra byte in needed is for the NUL. With capacity 7 and 5 bytes used, adding 3 needs 9, so the
// block grows to 14.
void AppendBytes(char*& base, char*& position, size_t& capacity, const char* text, size_t length) {
    size_t used = base ? size_t(position - base) : 0;
    size_t needed = used + length + 1;
    if (!base || needed > capacity) {
        size_t grown = capacity * 2 > needed + 1 ? capacity * 2 : needed + 1;
        void* block = MemoryManager::ReAlloc(base, grown, __FILE__, __LINE__);
        // A failed growth drops this text but leaves the three caller-owned words as they were.
        if (!block) return;
        base = static_cast<char*>(block);
        // The block may have moved, so the position is rebuilt from the offset saved before the
        // reallocation.
        position = base + used;
        capacity = grown;
    }
    std::memcpy(position, text, length);
    position += length;
    *position = '\0';
}

// Gives "3" for 3.0 and "2.50" for 2.5. The buffer holds even the largest double, which needs over
// 300 digits in this notation.
void AppendReal(char*& base, char*& position, size_t& capacity, double value) {
    char buffer[512];
    if (std::isnan(value)) {
        std::snprintf(buffer, sizeof buffer, "NaN");
    } else if (std::fabs(value) < 9223372036854775808.0 && value == double(int64_t(value))) {
        std::snprintf(buffer, sizeof buffer, "%" PRId64, int64_t(value));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f", value);
    }
    ValueText_Append(base, position, capacity, buffer);
}

// Restores the depth (and the outermost epoch) on every way out.
class DepthScope {
public:
    DepthScope() {
        // Setting the epoch just above the last stamp makes stamps left from earlier prints count
        // as old, so no container has to be reset.
        if (s_depth++ == 0) s_epoch = s_stampCounter + 1;
    }
    ~DepthScope() { --s_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

template <class Stamp> class StampScope {
public:
    // Keeps a reference and writes the old stamp back at the end, so the container must outlive
    // the scope.
    explicit StampScope(Stamp& stamp) : m_stamp(stamp), m_saved(stamp) { m_stamp = ++s_stampCounter; }
    ~StampScope() { m_stamp = m_saved; }
    StampScope(const StampScope&) = delete;
    StampScope& operator=(const StampScope&) = delete;

private:
    Stamp& m_stamp;
    Stamp m_saved;
};

// Depth rises before the elements are visited, so their strings get quotes: 1 and "a" print as [
// 1,"a" ].
void AppendArray(char*& base, char*& position, size_t& capacity, RefDynamicArrayOfRValue* array) {
    DepthScope depth;
    // If the outermost array gets stamp 1 at epoch 1 and holds itself, the inner visit sees 1 >= 1
    // and prints the warning. The same array twice side by side prints twice, because its stamp is
    // restored after the first visit.
    if (!array || array->arrayPrintStamp >= s_epoch) {
        ValueText_Append(base, position, capacity, "\"Warning: recursive array found\"");
        return;
    }
    StampScope<int32_t> stamp(array->arrayPrintStamp);
    ValueText_Append(base, position, capacity, "[ ");
    for (int i = 0; i < array->length; ++i) {
        if (i > 0) ValueText_Append(base, position, capacity, ",");
        RValue_AppendText(base, position, capacity, &array->items[i]);
    }
    ValueText_Append(base, position, capacity, " ]");
}

// The object must not be null; RValue_AppendText tests that before calling.
void AppendObject(char*& base, char*& position, size_t& capacity, KXObjectBase* object) {
    DepthScope depth;
    if (object->printStamp >= s_epoch) {
        ValueText_Append(base, position, capacity, "\"Warning: recursive struct found\"");
        return;
    }
    // Method values print as "function" plus their name, if any, without a toString lookup. They
    // visit nothing further, so they need no stamp.
    if (object->objectKind == kObjectKindScriptRef) {
        auto* function = static_cast<CScriptRef*>(object);
        ValueText_Append(base, position, capacity, "function");
        if (function->name) {
            ValueText_Append(base, position, capacity, " ");
            ValueText_Append(base, position, capacity, function->name);
        }
        return;
    }
    // Stamped before toString runs, since that call can lead back to printing this same object.
    StampScope<int> stamp(object->printStamp);
    RValue method;
    JS_GetProperty(object, &method, "toString");
    RValue text;
    RValue_InitUnset(&text);
    if (JS_IsCallable(&method)) {
        JS_CallMethod(object, &text, &method, 0, nullptr);
    } else {
        text.kind = static_cast<uint32_t>(RValueKind::Undefined);
        KXObjectBase_StructToString(object, &text);
    }
    // A toString result that is not a string adds nothing. The characters are copied into the
    // output, so the text can be released afterwards.
    if (text.Kind() == RValueKind::String && text.str && text.str->RawText())
        ValueText_Append(base, position, capacity, text.str->RawText());
    text.Free();
}

} // namespace

// Null text changes nothing, so base may stay null. Empty text still creates a block holding just
// the NUL.
void ValueText_Append(char*& base, char*& position, size_t& capacity, const char* text) {
    if (!text) return;
    AppendBytes(base, position, capacity, text, std::strlen(text));
}

// Dispatches on the kind; arrays and structs come back here for nested values, with s_depth
// telling how deep they are.
void RValue_AppendText(char*& base, char*& position, size_t& capacity, const RValue* value) {
    if (!value) return;
    char buffer[256];
    switch (value->Kind()) {
    case RValueKind::Real:
        AppendReal(base, position, capacity, value->real);
        break;
    case RValueKind::String:
        // A string without text adds not even quotes, so inside an array it leaves an empty place
        // between the commas.
        if (!value->str || !value->str->RawText()) break;
        if (s_depth > 0) ValueText_Append(base, position, capacity, "\"");
        ValueText_Append(base, position, capacity, value->str->RawText());
        if (s_depth > 0) ValueText_Append(base, position, capacity, "\"");
        break;
    case RValueKind::Array:
        AppendArray(base, position, capacity, value->array);
        break;
    case RValueKind::Pointer:
        if (value->ptr) {
            std::snprintf(buffer, sizeof buffer, "%p", value->ptr);
            ValueText_Append(base, position, capacity, buffer);
        } else {
            ValueText_Append(base, position, capacity, "null");
        }
        break;
    case RValueKind::Undefined:
        ValueText_Append(base, position, capacity, "undefined");
        break;
    case RValueKind::Object:
        if (value->obj)
            AppendObject(base, position, capacity, value->obj);
        else
            ValueText_Append(base, position, capacity, "null");
        break;
    case RValueKind::Int32:
        std::snprintf(buffer, sizeof buffer, "%d", value->i32);
        ValueText_Append(base, position, capacity, buffer);
        break;
    case RValueKind::Int64:
        std::snprintf(buffer, sizeof buffer, "%" PRId64, value->i64);
        ValueText_Append(base, position, capacity, buffer);
        break;
    case RValueKind::Bool:
        // Booleans are kept in the real field, and any value other than zero prints as 1.
        ValueText_Append(base, position, capacity, value->real == 0.0 ? "0" : "1");
        break;
    case RValueKind::Unset:
        // Unless errors are suppressed this throws. The scopes further out then restore depth and
        // stamps, and base still names the partial text, which the caller must free.
        Error_Report("STRING argument is unset");
        break;
    default:
        break;
    }
}
