#pragma once
// Fixture of the value-text and variable-slot tests: values and arrays made
// by a test are released and deleted at its end, the globals the slot code
// reads are saved and restored, and a collected object stands in as the
// global object so that barrier calls always name a holder.

#include "core/support/ObjectTestSupport.h"

#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace slottest {

inline RValue Real(double d) {
    return objtest::Real(d);
}

inline RValue OfKind(RValueKind kind, int64_t payload = 0) {
    RValue v;
    v.i64 = payload;
    v.flags = 0;
    v.kind = static_cast<uint32_t>(kind);
    return v;
}

inline RValue ArrayValue(RefDynamicArrayOfRValue* array) {
    RValue v = OfKind(RValueKind::Array);
    v.array = array;
    return v;
}

inline RValue ObjectValue(KXObjectBase* object) {
    return objtest::Object(object);
}

// The text a report carried, whichever form the exception's value takes.
inline std::string ReportedText(const KXQVLException& e) {
    const RValue& v = e.value;
    if (v.Kind() == RValueKind::String && v.str) return v.str->Text();
    if (v.Kind() == RValueKind::Object && v.obj) {
        RValue* message = v.obj->FindSlotByName("message");
        if (message && message->Kind() == RValueKind::String && message->str) return message->str->Text();
    }
    return "<no text>";
}

// Runs f and answers the text it reported, "<no report>" when it returned.
template <class F> std::string ReportOf(F&& f) {
    try {
        f();
    } catch (const KXQVLException& e) {
        return ReportedText(e);
    }
    return "<no report>";
}

class SlotFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedOwner = ArrayOwner;
        m_savedSuppressed = Error_Suppressed;
        m_savedPending = Error_Pending;
        m_savedGlobal = GC_GlobalObject();
        if (!m_savedGlobal) {
            m_global = objtest::NewStruct();
            GC_SetGlobalObject(m_global);
        }
        ArrayOwner = 0;
        Error_Suppressed = false;
        Error_Pending = false;
        ArrayIndexErrorRecord = {0, 0, 0, 0, -1};
        Variable_CurrentSlotOwner = nullptr;
        Variable_ElementResultArray = nullptr;
    }

    void TearDown() override {
        for (RValue* v : m_values)
            v->Free();
        // Objects first: their variables may still count tracked arrays.
        for (KXObjectBase* o : m_objects)
            objtest::DisposeNow(o);
        // Elements naming tracked arrays are dropped without a count change:
        // those arrays die here anyway.
        for (RefDynamicArrayOfRValue* a : m_arrays)
            for (int i = 0; i < a->length; ++i)
                if (a->items[i].Kind() == RValueKind::Array) RValue_InitUnset(&a->items[i]);
        for (RefDynamicArrayOfRValue* a : m_arrays)
            delete a;
        if (m_global) {
            GC_SetGlobalObject(m_savedGlobal);
            objtest::DisposeNow(m_global);
        }
        ArrayOwner = m_savedOwner;
        Error_Suppressed = m_savedSuppressed;
        Error_Pending = m_savedPending;
        Variable_CurrentSlotOwner = nullptr;
        Variable_ElementResultArray = nullptr;
    }

    // A value released at the end of the test.
    RValue* Keep(RValue value) {
        m_storage.push_back(std::make_unique<RValue>(value));
        m_values.push_back(m_storage.back().get());
        return m_values.back();
    }
    RValue* KeepString(const char* text) { return Keep(objtest::String(text)); }
    RefDynamicArrayOfRValue* Track(RefDynamicArrayOfRValue* array) {
        for (RefDynamicArrayOfRValue* a : m_arrays)
            if (a == array) return array;
        if (array) m_arrays.push_back(array);
        return array;
    }
    KXObjectBase* TrackObject(KXObjectBase* object) {
        m_objects.push_back(object);
        return object;
    }
    KXObjectBase* NewStruct() { return TrackObject(objtest::NewStruct()); }
    // An array of reals with the given refcount and owner.
    RefDynamicArrayOfRValue* MakeArray(std::vector<double> reals, int refcount = 1, int64_t owner = 0) {
        RefDynamicArrayOfRValue* a = Track(RefArray_Create());
        EXPECT_TRUE(a->Grow(static_cast<int64_t>(reals.size())));
        for (size_t i = 0; i < reals.size(); ++i)
            a->items[i] = Real(reals[i]);
        a->refcount = refcount;
        a->owner = owner;
        return a;
    }
    // Tracks whatever array the value holds now.
    RefDynamicArrayOfRValue* ArrayOf(const RValue* v) {
        EXPECT_EQ(v->Kind(), RValueKind::Array);
        return Track(v->Kind() == RValueKind::Array ? v->array : nullptr);
    }

private:
    std::vector<std::unique_ptr<RValue>> m_storage;
    std::vector<RValue*> m_values;
    std::vector<RefDynamicArrayOfRValue*> m_arrays;
    std::vector<KXObjectBase*> m_objects;
    KXObjectBase* m_global = nullptr;
    KXObjectBase* m_savedGlobal = nullptr;
    int64_t m_savedOwner = 0;
    bool m_savedSuppressed = false;
    bool m_savedPending = false;
};

} // namespace slottest
