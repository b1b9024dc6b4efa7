#pragma once
// The runtime's own text form of values (not the object library's ToString):
// integral reals without a fraction, others with two decimals, strings quoted
// inside arrays and structs, containers printed element by element with a
// warning where they contain themselves, structs through their "toString".
//
// Output buffers of RValue_AppendText are three caller-owned words: base,
// write position and capacity in bytes, a memory-manager block whose text
// always ends with a NUL (a null base starts a new block). The caller frees
// base with MemoryManager::Free.

#include "core/value/RValue.h"

#include "core/value/VisitStamps.h"

#include <cstddef>
#include <optional>

class KXObjectBase;

// Above 0 while the elements of an array or a struct are being printed;
// strings are quoted only then. A print that throws leaves it as it found it.
extern int ValueText_Depth;

// Brackets a print: the first one under way starts the epoch against which
// a container is found to be printing further out. With an object, marks it
// as being printed while the scope lives; its old stamp comes back after.
// A struct's own "toString" called directly opens one over itself, so that a
// member prints as recursive exactly when it is one of the structs being
// printed (itself or one enclosing it), never merely for being nested. It
// does not raise the depth: strings stay unquoted at the top.
class ValueTextPrintScope {
public:
    explicit ValueTextPrintScope(KXObjectBase* object = nullptr);
    ~ValueTextPrintScope();
    ValueTextPrintScope(const ValueTextPrintScope&) = delete;
    ValueTextPrintScope& operator=(const ValueTextPrintScope&) = delete;

private:
    std::optional<VisitWalkScope> m_walk;
    KXObjectBase* m_object;
    int m_savedStamp = 0;
};

// Appends the value's text.
void RValue_AppendText(char*& base, char*& position, size_t& capacity, const RValue* value);

// Appends a plain text (null: nothing) with the same growth rule.
void ValueText_Append(char*& base, char*& position, size_t& capacity, const char* text);

// A text assembled piece by piece: a memory-manager block holding length
// bytes and a terminating NUL.
class TextBuffer {
public:
    TextBuffer() = default;
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Room for n more bytes and the terminator; the write position (null when
    // memory ran out). Commit the bytes written.
    char* Reserve(size_t n);
    // The n bytes written after Reserve become part of the text.
    void Commit(size_t n);
    void Append(const char* text);
    void Append(const char* text, size_t n);
    // The value's text; an Undefined value reports "unable to add undefined to
    // a string" and appends nothing. A print that throws appends nothing.
    void AppendValue(const RValue* value);
    const char* Text() const { return data ? data : ""; }

    char* data = nullptr;
    size_t capacity = 0;
    size_t length = 0;
};

// Native "toString" of method values (the object library's native form):
// "function", then one space and the method's name when it has one.
void Method_ToString(RValue* result, KXObjectBase* self, KXObjectBase* other, int argc, RValue* args);
