#pragma once
// The helper layer every compiled function uses: a frame guard that keeps the
// call protocol (call-stack link, saved ArrayOwner, an undefined result) and
// undoes it on every way out, a KXQVLException unwinding through the function
// included; and a fixed set of temporaries released the same way.
//
//   RValue* qvl_Script_add(KXObjectBase* self, KXObjectBase* other, RValue* result,
//                          int argc, RValue** args) {
//       CompiledFrame frame("qvl_Script_add", self, result);
//       CompiledTemporaries<2> temp;
//       frame.SetLine(3);
//       ...
//       return result;
//   }

#include "core/code/CallStack.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/value/RValue.h"

#include <cstdint>

class CompiledFrame {
public:
    // Links the frame into the module's call-stack list (through the
    // descriptor's head address; not linked without one), saves ArrayOwner
    // and sets it to self, and makes result undefined (releasing what it held).
    CompiledFrame(const char* functionName, KXObjectBase* self, RValue* result)
        : CompiledFrame(CallStack_HeadAddress(), functionName, self, result) {}

    // The same with the module's head variable named directly.
    CompiledFrame(CallStackFrame** head, const char* functionName, KXObjectBase* self, RValue* result)
        : m_head(head), m_savedOwner(ArrayOwner) {
        m_frame.previous = head ? *head : nullptr;
        m_frame.functionName = functionName;
        m_frame.line = -1;
        if (head) *head = &m_frame;
        ArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(self));
        if (result) result->Clear();
    }

    // Unlinks the frame and restores ArrayOwner.
    ~CompiledFrame() {
        if (m_head) *m_head = m_frame.previous;
        ArrayOwner = m_savedOwner;
    }

    CompiledFrame(const CompiledFrame&) = delete;
    CompiledFrame& operator=(const CompiledFrame&) = delete;

    // Before each statement.
    void SetLine(int line) { m_frame.line = line; }
    CallStackFrame& Frame() { return m_frame; }
    int64_t SavedOwner() const { return m_savedOwner; }

private:
    CallStackFrame m_frame;
    CallStackFrame** m_head;
    int64_t m_savedOwner;
};

// N temporaries of a compiled function, each undefined at the start and
// released when the holder goes.
template <int N> class CompiledTemporaries {
    static_assert(N > 0, "a function without temporaries needs no holder");

public:
    CompiledTemporaries() {
        for (RValue& value : m_values)
            RValue_MakeUndefined(&value);
    }
    ~CompiledTemporaries() {
        for (RValue& value : m_values)
            value.Free();
    }
    CompiledTemporaries(const CompiledTemporaries&) = delete;
    CompiledTemporaries& operator=(const CompiledTemporaries&) = delete;

    // Temporary I, checked when compiled.
    template <int I> RValue* Get() {
        static_assert(I >= 0 && I < N, "temporary outside the holder");
        return &m_values[I];
    }
    // Temporary i; an index outside the holder is reported (and, should the
    // report return, the last temporary is used).
    RValue* operator[](int i) {
        if (i < 0 || i >= N) {
            Error_Report("temporary %d outside the %d of the function", i, N);
            return &m_values[N - 1];
        }
        return &m_values[i];
    }
    static constexpr int Count() { return N; }

private:
    RValue m_values[N];
};
