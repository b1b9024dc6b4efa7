#include "core/value/ValueText.h"

#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ScriptRef.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/HeldValue.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueNesting.h"
#include "core/value/VisitStamps.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

int ValueText_Depth = 0;

namespace {

// Epoch of the print under way, set when the outermost container starts: a
// container stamped at or above it encloses the element being printed. Kept
// here as well as in the shared epochs, which a toString hook running a JSON
// conversion may move.
int32_t s_printEpoch = 1;

// The caller's three words.
struct Output {
    char*& base;
    char*& position;
    size_t& capacity;

    void Append(const char* text, size_t length) {
        const size_t used = base && position ? size_t(position - base) : 0;
        if (!base || used + length + 1 > capacity) {
            const size_t doubled = base ? capacity * 2 : 0;
            const size_t needed = used + length + 1;
            const size_t grown = doubled > needed ? doubled : needed;
            void* block = MemoryManager::ReAlloc(base, grown, __FILE__, __LINE__);
            if (!block) return; // the memory manager reported it
            base = static_cast<char*>(block);
            capacity = grown;
        }
        position = base + used;
        std::memcpy(position, text, length);
        position += length;
        *position = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
};

// Prints under way, the direct struct-to-text calls among them; the first
// starts the epoch.
int s_printsUnderWay = 0;

// One container level: the depth goes back down on every way out.
class DepthScope {
public:
    DepthScope() { ++ValueText_Depth; }
    ~DepthScope() { --ValueText_Depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    ValueTextPrintScope m_print;
};

// Marks a container as being printed; its old stamp comes back when its
// printing ends, however it ends.
template <class Stamp> class StampScope {
public:
    explicit StampScope(Stamp& stamp) : m_stamp(stamp), m_saved(stamp) { m_stamp = VisitStamp_Next(); }
    ~StampScope() { m_stamp = m_saved; }
    StampScope(const StampScope&) = delete;
    StampScope& operator=(const StampScope&) = delete;

private:
    Stamp& m_stamp;
    Stamp m_saved;
};

void AppendInteger(Output& out, int64_t value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.Append(buffer, size_t(result.ptr - buffer));
}

// to_chars gives what printf gives in the C locale, whatever locale the
// process runs under.
void AppendReal(Output& out, double value) {
    if (std::isnan(value)) {
        out.Append("NaN", 3);
        return;
    }
    const int64_t truncated = Double_ToInt64Truncated(value);
    if (static_cast<double>(truncated) == value) {
        AppendInteger(out, truncated);
        return;
    }
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    out.Append(buffer, size_t(result.ptr - buffer));
}

void AppendValue(Output& out, const RValue* value);

void AppendArray(Output& out, RefDynamicArrayOfRValue* array) {
    if (!ValueNesting_Admits(ValueText_Depth)) {
        out.Append("\"Warning: array nested too deeply\"");
        return;
    }
    DepthScope depth;
    if (!array || array->arrayPrintStamp >= s_printEpoch) {
        out.Append("\"Warning: recursive array found\"");
        return;
    }
    StampScope<int32_t> stamp(array->arrayPrintStamp);
    out.Append("[ ", 2);
    // Length and block are read afresh: a getter or toString may change them.
    for (int32_t i = 0; i < array->length; ++i) {
        if (i > 0) out.Append(",", 1);
        HeldValue element;
        Slot_GetValue(&element.value, &array->items[i], array, i);
        AppendValue(out, &element.value);
    }
    out.Append(" ]", 2);
}

void AppendObject(Output& out, KXObjectBase* object) {
    // A struct's text is made by its toString, which prints its members
    // through here again: the bound is counted across those calls.
    if (!ValueNesting_Admits(ValueText_Depth)) {
        out.Append("\"Warning: struct nested too deeply\"");
        return;
    }
    DepthScope depth;
    if (object->printStamp >= s_printEpoch) {
        out.Append("\"Warning: recursive struct found\"");
        return;
    }
    StampScope<int> stamp(object->printStamp);
    RValue method;
    JS_GetProperty(object, &method, "toString");
    HeldValue text;
    if (method.Kind() == RValueKind::Unset) {
        // Nothing on the chain names toString. Plain structs and method
        // values print what the prototypes the object library gives them
        // would print (struct-to-text, the method's name) until those exist.
        if (object->objectKind == kObjectKindStruct)
            KXObjectBase_StructToString(object, &text.value);
        else if (object->objectKind == kObjectKindScriptRef)
            Method_ToString(&text.value, object, object, 0, nullptr);
    } else if (JS_IsCallable(&method)) {
        JS_CallMethod(object, &text.value, &method, 0, nullptr);
    }
    const RValue& result = text.value;
    if (result.Kind() == RValueKind::String && result.str && result.str->RawText())
        out.Append(result.str->RawText(), size_t(result.str->Length()));
}

void AppendValue(Output& out, const RValue* value) {
    switch (value->Kind()) {
    case RValueKind::Real:
        AppendReal(out, value->real);
        break;
    case RValueKind::String:
        if (!value->str || !value->str->RawText()) break;
        if (ValueText_Depth > 0) out.Append("\"", 1);
        out.Append(value->str->RawText(), size_t(value->str->Length()));
        if (ValueText_Depth > 0) out.Append("\"", 1);
        break;
    case RValueKind::Array:
        AppendArray(out, value->array);
        break;
    case RValueKind::Pointer:
        if (value->ptr) {
            char buffer[256];
            const int length = std::snprintf(buffer, sizeof buffer, "%p", value->ptr);
            if (length > 0) out.Append(buffer, size_t(length));
        } else {
            out.Append("null", 4);
        }
        break;
    case RValueKind::Undefined:
        out.Append("undefined", 9);
        break;
    case RValueKind::Object:
        if (value->obj)
            AppendObject(out, value->obj);
        else
            out.Append("null", 4);
        break;
    case RValueKind::Int32:
        AppendInteger(out, value->i32);
        break;
    case RValueKind::Int64:
        AppendInteger(out, value->i64);
        break;
    case RValueKind::Bool:
        out.Append(value->real == 0.0 ? "0" : "1", 1);
        break;
    case RValueKind::Unset:
        Error_Report("STRING argument is unset");
        break;
    default: // Vec3, Vec4, Matrix, Accessor, Null, Iterator
        break;
    }
}

} // namespace

ValueTextPrintScope::ValueTextPrintScope(KXObjectBase* object) : m_object(object) {
    if (s_printsUnderWay++ == 0) {
        // Restarts the counter first when it nears its wrap.
        m_walk.emplace();
        s_printEpoch = static_cast<int32_t>(static_cast<uint32_t>(VisitStampCounter) + 1u);
        MapVisitEpoch = s_printEpoch;
        ListVisitEpoch = s_printEpoch;
    }
    if (m_object) {
        m_savedStamp = m_object->printStamp;
        m_object->printStamp = VisitStamp_Next();
    }
}

ValueTextPrintScope::~ValueTextPrintScope() {
    if (m_object) m_object->printStamp = m_savedStamp;
    --s_printsUnderWay;
}

void RValue_AppendText(char*& base, char*& position, size_t& capacity, const RValue* value) {
    if (!value) return;
    Output out{base, position, capacity};
    AppendValue(out, value);
}

void ValueText_Append(char*& base, char*& position, size_t& capacity, const char* text) {
    if (!text) return;
    Output out{base, position, capacity};
    out.Append(text);
}

// --- TextBuffer ----------------------------------------------------------------

TextBuffer::~TextBuffer() {
    MemoryManager::Free(data);
}

char* TextBuffer::Reserve(size_t n) {
    // A request no block could hold (the sizes below would wrap).
    if (n > SIZE_MAX / 4 || length > SIZE_MAX / 4) return nullptr;
    // Room for the terminator too: fewer than n + 1 free bytes means growth.
    if (!data || capacity - length < n + 1) {
        size_t grown = (capacity ? capacity : n) * 3 / 2;
        const size_t needed = length + n + 1;
        if (grown < needed) grown = needed * 3 / 2;
        auto* block = static_cast<char*>(MemoryManager::Alloc(grown, __FILE__, __LINE__, false));
        if (!block) return nullptr; // the memory manager reported it
        if (data) std::memcpy(block, data, length);
        block[length] = '\0';
        MemoryManager::Free(data);
        data = block;
        capacity = grown;
    }
    return data + length;
}

void TextBuffer::Commit(size_t n) {
    if (!data || n > capacity - length - 1) return;
    length += n;
    data[length] = '\0';
}

void TextBuffer::Append(const char* text, size_t n) {
    if (!text) return;
    char* at = Reserve(n);
    if (!at) return;
    std::memcpy(at, text, n);
    Commit(n);
}

void TextBuffer::Append(const char* text) {
    if (text) Append(text, std::strlen(text));
}

void TextBuffer::AppendValue(const RValue* value) {
    if (!value) return;
    if (value->Kind() == RValueKind::Undefined) {
        Error_Report("unable to add undefined to a string");
        return;
    }
    // Printed straight into this buffer through the caller-word form; the
    // words come back whatever happens, and a print that throws leaves the
    // text as it was.
    struct Words {
        TextBuffer& buffer;
        char* base;
        char* position;
        size_t capacity;
        size_t startLength;
        int uncaught;
        explicit Words(TextBuffer& b)
            : buffer(b), base(b.data), position(b.data ? b.data + b.length : nullptr), capacity(b.capacity),
              startLength(b.length), uncaught(std::uncaught_exceptions()) {}
        ~Words() {
            buffer.data = base;
            buffer.capacity = capacity;
            buffer.length = base && position ? size_t(position - base) : 0;
            if (std::uncaught_exceptions() > uncaught && base) {
                buffer.length = startLength;
                base[startLength] = '\0';
            }
        }
        Words(const Words&) = delete;
        Words& operator=(const Words&) = delete;
    } words(*this);
    RValue_AppendText(words.base, words.position, words.capacity, value);
}

// --- Method values -----------------------------------------------------------------

void Method_ToString(RValue* result, KXObjectBase* self, KXObjectBase* /*other*/, int /*argc*/,
                     RValue* /*args*/) {
    if (!result) return;
    const char* name = nullptr;
    if (self && self->objectKind == kObjectKindScriptRef) name = static_cast<CScriptRef*>(self)->name;
    if (!name) {
        result->AssignCString("function");
        return;
    }
    // "function " + name without a formatting buffer that could cut it.
    TextBuffer text;
    text.Append("function ", 9);
    text.Append(name);
    result->AssignCString(text.Text());
}
