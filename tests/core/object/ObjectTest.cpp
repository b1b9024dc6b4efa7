/*
 * Tests the script object: construction, variable slots, named variables, copying, conversion to
 * text, the free cache, freeing and class prototypes. Variables live in a fixed block indexed by
 * id or in a map, and a read that misses on the object tries its direct prototype. Objects are
 * allocated through KXObjectBase_Alloc, which registers them with the collector and may reuse one
 * from the free cache. Each test disposes of its own objects, because the collector is not run
 * here. Where sharing matters, string and array reference counts show who still holds a value.
 */
#include "core/support/ObjectTestSupport.h"

#include "core/code/VariableAccess.h"
#include "core/gc/GCObjectTable.h"
#include "core/gc/GCState.h"
#include "core/object/Array.h"
#include "core/object/ObjectContainer.h"
#include "core/object/PropertyObject.h"
#include "core/object/ScriptRef.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ObjectLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace objtest;

namespace {

// One default slot kind to try, with a label for the failure output.
struct DefaultKindCase {
    const char* label;
    RValueKind kind;
};

RValue RealValue(double value) {
    RValue real;
    RValue_MakeReal(&real, value);
    return real;
}

} // namespace

// --- Construction -----------------------------------------------------------

TEST(ObjectConstruction, ConstructorSetsDefaultsWithoutBlockOrRegistration) {
    // Built on the stack, which works only because the constructor does not register the object:
    // its table index stays -1.
    KXObjectBase object(3, RValueKind::Undefined);
    EXPECT_EQ(object.fixedSlotCount, 3);
    EXPECT_EQ(object.fixedSlotCapacity, 3);
    // The count and capacity are already 3 while the block is still null, so a non-zero count
    // alone does not make fixedSlots readable.
    EXPECT_EQ(object.fixedSlots, nullptr);
    EXPECT_EQ(object.tableIndex, -1);
    EXPECT_EQ(object.objectKind, kObjectKindStruct);
    EXPECT_EQ(object.flags, kObjectFlagExtensible);
    EXPECT_EQ(object.creationEpoch, GC_CurrentEpoch());
    EXPECT_EQ(object.printStamp, 0);
    EXPECT_EQ(object.generation, 0);
    EXPECT_EQ(object.variables, nullptr);
    EXPECT_EQ(object.prototype, nullptr);
    EXPECT_EQ(object.defaultSlotKind, RValueKind::Undefined);
}

TEST(ObjectConstruction, AllocRegistersWithTheCollector) {
    KXObjectBase* object = NewStruct();
    ASSERT_GE(object->tableIndex, 0);
    EXPECT_EQ(g_GCObjectTable.At(object->tableIndex), object);
    EXPECT_EQ(object->flags, kObjectFlagExtensible);
    DisposeNow(object);
}

TEST(ObjectConstruction, AllocMakesClearedFixedBlockOfDefaultKindWhenAsked) {
    // The last argument asks for the block at once. Its capacity may exceed the four slots
    // requested, so the test sets only a lower bound.
    KXObjectBase* object = KXObjectBase_Alloc(4, RValueKind::Unset, kObjectKindAccessorPair, true);
    ASSERT_NE(object->fixedSlots, nullptr);
    EXPECT_EQ(object->objectKind, kObjectKindAccessorPair);
    EXPECT_GE(object->fixedSlotCapacity, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(object->fixedSlots[i].Kind(), RValueKind::Unset) << i;
        EXPECT_EQ(object->fixedSlots[i].i64, 0) << i;
        EXPECT_EQ(object->fixedSlots[i].flags, 0u) << i;
    }
    DisposeNow(object);
}

TEST(ObjectConstruction, AllocOfKindWithOwnClassGivesPlainStruct) {
    // These kinds belong to classes with extra fields, or to no class at all (99 and -1). The
    // allocator makes a plain object, so labelling it with such a kind would invite casts to a
    // class it is not.
    const int kinds[] = {
        kObjectKindInstance, kObjectKindArray, kObjectKindWeakRef, kObjectKindContainer, 99, -1};
    for (int kind : kinds) {
        KXObjectBase* object = KXObjectBase_Alloc(0, RValueKind::Unset, kind, false);
        EXPECT_EQ(object->objectKind, kObjectKindStruct) << kind;
        DisposeNow(object);
    }
}

// --- Slot lookups -----------------------------------------------------------

// Script variables as game code reads and writes them (the variable
// services over the slots).

TEST(ObjectSlots, ReadingAMissingVariableFindsNothingAndAddsNoSlot) {
    const DefaultKindCase cases[] = {
        {"unset", RValueKind::Unset}, {"undefined", RValueKind::Undefined}, {"real", RValueKind::Real}};
    const int id = Id("slot_read_missing");
    for (const auto& c : cases) {
        KXObjectBase* object = KXObjectBase_Alloc(0, c.kind, kObjectKindStruct, false);
        RValue out;
        // Starts as 3.0, so the Unset found after the failed read must have been written by the
        // call.
        RValue_MakeReal(&out, 3.0);
        EXPECT_FALSE(Variable_GetValueFromObject(object, id, kVariableNoIndex, &out, false, false)) << c.label;
        EXPECT_EQ(out.Kind(), RValueKind::Unset) << c.label;
        // Looked up by id, which does not create a slot; FindSlotByName could add one and spoil
        // the check.
        EXPECT_EQ(object->FindSlot(id), nullptr) << c.label;
        // Read for an element store, the variable becomes an own empty array.
        ASSERT_TRUE(Variable_GetValueFromObject(object, id, kVariableNoIndex, &out, true, false)) << c.label;
        const RValue* made = object->FindSlot(id);
        ASSERT_NE(made, nullptr) << c.label;
        EXPECT_EQ(made->Kind(), RValueKind::Array) << c.label;
        EXPECT_EQ(made->array->length, 0) << c.label;
        // After the second read this value refers to the new array, so it is freed before the
        // object goes.
        out.Free();
        DisposeNow(object);
    }
}

// The chain is child, proto, grand. The 5.0 one step up is found, while the 4.0 two steps up is
// not.
TEST(ObjectSlots, ReadingFindsTheDirectPrototypesValueWithoutCopying) {
    KXObjectBase* grand = NewStruct();
    KXObjectBase* proto = NewStruct();
    KXObjectBase* child = NewStruct();
    grand->AddReal("slot_two_up", 4.0, 0);
    proto->AddReal("slot_inherited", 5.0, 0);
    proto->prototype = grand;
    child->prototype = proto;
    RValue out;
    RValue_InitUnset(&out);
    ASSERT_TRUE(Variable_GetValueFromObject(child, Id("slot_inherited"), kVariableNoIndex, &out, false, false));
    EXPECT_EQ(out.real, 5.0);
    // The child still has no slot of its own, so later changes in the prototype remain visible
    // through it.
    EXPECT_EQ(child->FindSlot(Id("slot_inherited")), nullptr);
    // One prototype up only.
    EXPECT_FALSE(Variable_GetValueFromObject(child, Id("slot_two_up"), kVariableNoIndex, &out, false, false));
    // Disposed from the child upwards, so that no live object points to a disposed prototype.
    DisposeNow(child);
    DisposeNow(proto);
    DisposeNow(grand);
}

// A whole write never reaches the prototype: after writing 8 the child has its own slot, and the
// prototype still reads 7, with the string variable behaving the same way.
TEST(ObjectSlots, WritingAnInheritedVariableWholeGivesAnOwnValueThePrototypeKeeps) {
    KXObjectBase* proto = NewStruct();
    KXObjectBase* child = NewStruct();
    child->prototype = proto;
    proto->AddReal("cow_number", 7.0, 0);
    proto->AddString("cow_text", "hi", 0);
    const int numberId = Id("cow_number");
    const int textId = Id("cow_text");
    RValue eight = RealValue(8.0);
    RValue bye;
    RValue_MakeUndefined(&bye);
    RValue_MakeString(&bye, "bye");
    ASSERT_TRUE(Variable_SetValueOnObject(child, numberId, kVariableNoIndex, &eight));
    ASSERT_TRUE(Variable_SetValueOnObject(child, textId, kVariableNoIndex, &bye));
    ASSERT_NE(child->FindSlot(numberId), nullptr);
    EXPECT_EQ(child->FindSlot(numberId)->real, 8.0);
    EXPECT_STREQ(child->FindSlot(textId)->str->Text(), "bye");
    EXPECT_EQ(proto->FindSlot(numberId)->real, 7.0);
    EXPECT_STREQ(proto->FindSlot(textId)->str->Text(), "hi");
    // The local value has its own reference to the string, apart from the one in the child's slot,
    // and gives it up here.
    bye.Free();
    DisposeNow(child);
    DisposeNow(proto);
}

// The element write of a variable only the prototype holds starts from the
// prototype's value: the other elements stay, and the prototype's array,
// and later changes to it, are apart from the object's copy. The static
// array belongs to the constructor's run; the write runs as the child.
TEST(ObjectSlots, WritingAnElementOfAnInheritedArrayGivesAnOwnCopyOfIt) {
    KXObjectBase* proto = NewStruct();
    KXObjectBase* child = NewStruct();
    child->prototype = proto;
    RefDynamicArrayOfRValue* statics = RefArray_Create();
    ASSERT_TRUE(statics->Grow(3));
    for (int i = 0; i < 3; ++i)
        RValue_MakeReal(&statics->items[i], double(i + 1));
    RValue held;
    RValue_MakeUndefined(&held);
    held.kind = static_cast<uint32_t>(RValueKind::Array);
    // The value takes over the reference from creation, and AddRValue counts another. After held
    // is freed, the prototype's slot is the array's only holder.
    held.array = statics;
    proto->AddRValue("cow_array", &held, 0);
    held.Free();
    const int id = Id("cow_array");
    // Owners are object addresses stored as integers. The array belongs to the prototype while the
    // write runs as the child, and this difference must lead to a copy.
    statics->owner = static_cast<int64_t>(reinterpret_cast<intptr_t>(proto));

    RValue nine = RealValue(9.0);
    const int64_t savedOwner = ArrayOwner;
    ArrayOwner = static_cast<int64_t>(reinterpret_cast<intptr_t>(child));
    const bool written = Variable_SetValueOnObject(child, id, 1, &nine);
    // Restored before the assertion, which could leave the test and pass the child's owner on to
    // later tests.
    ArrayOwner = savedOwner;
    ASSERT_TRUE(written);
    const RValue* own = child->FindSlot(id);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->Kind(), RValueKind::Array);
    // A different array object, not merely a different element: sharing it would put the 9 into
    // the prototype as well.
    ASSERT_NE(own->array, statics);
    ASSERT_EQ(own->array->length, 3);
    EXPECT_EQ(own->array->items[0].real, 1.0);
    EXPECT_EQ(own->array->items[1].real, 9.0);
    EXPECT_EQ(own->array->items[2].real, 3.0);
    EXPECT_EQ(statics->items[1].real, 2.0);

    // The reverse direction: a later change to the prototype's array must not show in the child's
    // copy, whose first element stays 1.
    RValue_MakeReal(&statics->items[0], 5.0);
    EXPECT_EQ(own->array->items[0].real, 1.0);
    DisposeNow(child);
    DisposeNow(proto);
}

TEST(ObjectSlots, WritingAnOwnVariableWritesItsSlot) {
    KXObjectBase* object = NewStruct();
    object->AddReal("own_write", 1.0, 0);
    const int id = Id("own_write");
    RValue* slot = object->FindSlot(id);
    RValue two = RealValue(2.0);
    ASSERT_TRUE(Variable_SetValueOnObject(object, id, kVariableNoIndex, &two));
    // The slot keeps its address across the write, so pointers taken earlier remain good.
    EXPECT_EQ(object->FindSlot(id), slot);
    EXPECT_EQ(slot->real, 2.0);
    DisposeNow(object);
}

// With a block of 4, ids 2 and 3 give the addresses of fixedSlots[2] and fixedSlots[3], while id 4
// falls through to the map. A negative id finds nothing.
TEST(ObjectSlots, FixedBlockServesIdsInsideItAndTheMapServesOthers) {
    KXObjectBase* object = KXObjectBase_Alloc(4, RValueKind::Real, kObjectKindStruct, true);
    EXPECT_EQ(object->GetSlot(2), &object->fixedSlots[2]);
    EXPECT_EQ(object->GetOrAllocSlot(3), &object->fixedSlots[3]);
    // Beyond the block: a map slot, never memory past the block.
    RValue* outside = object->GetOrAllocSlot(4);
    ASSERT_NE(outside, nullptr);
    EXPECT_TRUE(outside < object->fixedSlots || outside >= object->fixedSlots + 4);
    EXPECT_EQ(object->FindSlot(4), outside);
    EXPECT_EQ(object->GetSlot(-1), nullptr);
    DisposeNow(object);
}

// --- Named variables --------------------------------------------------------

TEST(ObjectNamedVariables, EachAddStoresItsKindPayloadAndFlags) {
    KXObjectBase* object = NewStruct();
    KXObjectBase* other = NewStruct();
    int marker = 0;
    // Each flag value is used once, so a flag stored with the wrong variable would be noticed.
    object->AddReal("nv_real", 2.5, 2);
    object->AddBool("nv_true", true, 4);
    object->AddBool("nv_false", false, 5);
    object->AddPointer("nv_pointer", &marker, 6);
    object->AddObject("nv_object", other, 7);
    object->AddString("nv_string", "text", 3);

    struct Expect {
        const char* name;
        RValueKind kind;
        uint32_t flags;
    };
    const Expect expected[] = {
        {"nv_real", RValueKind::Real, 2},
        {"nv_true", RValueKind::Bool, 4},       {"nv_false", RValueKind::Bool, 5},
        {"nv_pointer", RValueKind::Pointer, 6}, {"nv_object", RValueKind::Object, 7},
        {"nv_string", RValueKind::String, 3},
    };
    for (const auto& e : expected) {
        RValue* slot = object->FindSlotByName(e.name);
        ASSERT_NE(slot, nullptr) << e.name;
        EXPECT_EQ(slot->Kind(), e.kind) << e.name;
        EXPECT_EQ(slot->flags, e.flags) << e.name;
    }
    EXPECT_EQ(object->FindSlotByName("nv_real")->real, 2.5);
    // Booleans keep their value in the real field, as 1.0 or 0.0, under the Bool kind.
    EXPECT_EQ(object->FindSlotByName("nv_true")->real, 1.0);
    EXPECT_EQ(object->FindSlotByName("nv_false")->real, 0.0);
    EXPECT_EQ(object->FindSlotByName("nv_pointer")->ptr, &marker);
    EXPECT_EQ(object->FindSlotByName("nv_object")->obj, other);
    EXPECT_STREQ(object->FindSlotByName("nv_string")->str->Text(), "text");
    DisposeNow(object);
    DisposeNow(other);
}

TEST(ObjectNamedVariables, NonExtensibleObjectIgnoresEveryAdd) {
    KXObjectBase* object = NewStruct();
    KXObjectBase* other = NewStruct();
    // Without this bit each add must be dropped quietly: no error, no slot, and no reference left
    // behind in a half-made variable.
    object->flags &= ~kObjectFlagExtensible;
    RValue value = Real(1.0);
    int marker = 0;
    object->AddString("ne_a", "x", 0);
    object->AddRValue("ne_b", &value, 0);
    object->AddReal("ne_d", 1.0, 0);
    object->AddObject("ne_e", other, 0);
    object->AddPointer("ne_f", &marker, 0);
    object->AddBool("ne_g", true, 0);
    object->AddNativeProperty("ne_h", false, nullptr, 0, 0);
    // A struct taken from the free cache keeps its emptied map.
    EXPECT_EQ(object->variables ? object->variables->Count() : 0, 0);
    EXPECT_FALSE(object->HasVariable("ne_a"));
    DisposeNow(object);
    DisposeNow(other);
}

TEST(ObjectNamedVariables, AddRValueCountsStringReferencesAndReleasesTheReplacedValue) {
    KXObjectBase* object = NewStruct();
    RValue text = String("shared");
    RefCountedString* record = text.str;
    ASSERT_EQ(record->RefCount(), 1);
    // The variable shares the string record and counts it, so the record now has two holders: the
    // local value and the slot.
    object->AddRValue("rc_text", &text, 5);
    EXPECT_EQ(record->RefCount(), 2);
    RValue* slot = object->FindSlotByName("rc_text");
    EXPECT_EQ(slot->str, record);
    EXPECT_EQ(slot->flags, 5u);

    RValue number = Real(4.0);
    object->AddRValue("rc_text", &number, 0);
    // Replacing the value gives the old string's reference back, while the slot itself is reused:
    // the pointer taken earlier now reads a real.
    EXPECT_EQ(record->RefCount(), 1);
    EXPECT_EQ(slot->Kind(), RValueKind::Real);
    text.Free();
    DisposeNow(object);
}

TEST(ObjectNamedVariables, AddRValueCountsArrayReferencesAndGivesAnOwnerlessArrayTheCurrentOwner) {
    KXObjectBase* object = NewStruct();
    RefDynamicArrayOfRValue* array = RefArray_Create();
    ASSERT_NE(array, nullptr);
    RValue value;
    value.kind = static_cast<uint32_t>(RValueKind::Array);
    value.flags = 0;
    value.array = array;
    const int64_t savedOwner = ArrayOwner;
    ArrayOwner = 4242;
    // Compared relative to this count, so the test checks the step of one up and one down and not
    // the starting number.
    const int32_t before = array->refcount;
    object->AddRValue("rc_array", &value, 0);
    EXPECT_EQ(array->refcount, before + 1);
    // The array had no owner when it was stored, so it took the current one.
    EXPECT_EQ(array->owner, 4242);
    RValue number = Real(0.0);
    object->AddRValue("rc_array", &number, 0);
    EXPECT_EQ(array->refcount, before);
    ArrayOwner = savedOwner;
    DisposeNow(object);
}

TEST(ObjectNamedVariables, AddRValueOfTheSlotItselfKeepsTheValue) {
    KXObjectBase* object = NewStruct();
    object->AddString("self_assign", "kept", 0);
    RValue* slot = object->FindSlotByName("self_assign");
    // Source and target are the same slot, and the string has just one reference. Releasing the
    // old value before taking the new one would free the text that is about to be stored. The
    // flags are still updated.
    object->AddRValue("self_assign", slot, 2);
    EXPECT_STREQ(slot->str->Text(), "kept");
    EXPECT_EQ(slot->str->RefCount(), 1);
    EXPECT_EQ(slot->flags, 2u);
    DisposeNow(object);
}

TEST(ObjectNamedVariables, HasVariableNeedsAMapAnIdAndASetValue) {
    KXObjectBase* object = NewStruct();
    EXPECT_FALSE(object->HasVariable("hv_present")); // no map yet
    object->AddReal("hv_present", 1.0, 0);
    EXPECT_TRUE(object->HasVariable("hv_present"));
    EXPECT_FALSE(object->HasVariable("hv_name_never_registered_anywhere"));
    // The slot stays in the map but holds nothing, and that counts as absent. Overwriting it
    // without a release is fine because a real owns no reference.
    RValue_InitUnset(object->FindSlotByName("hv_present"));
    EXPECT_FALSE(object->HasVariable("hv_present"));
    DisposeNow(object);
}

TEST(ObjectNamedVariables, FindSlotByNameNeverRegistersAName) {
    KXObjectBase* object = NewStruct();
    EXPECT_EQ(object->FindSlotByName("fsbn_unknown_name_zz"), nullptr);
    // The failed lookup must leave the name table as it was, or merely asking for variables would
    // fill it with names.
    EXPECT_EQ(Code_Variable_Find("fsbn_unknown_name_zz"), -1);
    // A known name the object lacks gets a slot of the default kind.
    Id("fsbn_known");
    RValue* slot = object->FindSlotByName("fsbn_known");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Kind(), RValueKind::Unset);
    // The allocating lookup does register an unknown name, so the table finds it afterwards.
    RValue* made = object->FindOrAllocSlotByName("fsbn_made_by_alloc");
    ASSERT_NE(made, nullptr);
    EXPECT_GE(Code_Variable_Find("fsbn_made_by_alloc"), 0);
    DisposeNow(object);
}

// --- Copying ----------------------------------------------------------------

TEST(ObjectCopy, CopyVariablesFromGivesIndependentSlotsWithSharedReferences) {
    KXObjectBase* source = NewStruct();
    KXObjectBase* target = NewStruct();
    source->AddReal("cv_number", 3.0, 1);
    source->AddString("cv_text", "copied", 4);
    // Present only in the target before the copy. The target's map is replaced and not merged, so
    // this variable must be gone and the count is 2, not 3.
    target->AddReal("cv_old", 9.0, 0);
    RefCountedString* record = source->FindSlotByName("cv_text")->str;

    target->CopyVariablesFrom(source);
    ASSERT_NE(target->variables, nullptr);
    EXPECT_EQ(target->variables->Count(), 2);
    EXPECT_FALSE(target->HasVariable("cv_old")); // the map is a new one
    RValue* number = target->FindSlot(Id("cv_number"));
    RValue* text = target->FindSlot(Id("cv_text"));
    ASSERT_NE(number, nullptr);
    ASSERT_NE(text, nullptr);
    // Each object has its own slot, though both string slots point to one counted record.
    EXPECT_NE(number, source->FindSlot(Id("cv_number")));
    EXPECT_EQ(number->real, 3.0);
    EXPECT_EQ(number->flags, 1u);
    EXPECT_EQ(text->str, record);
    EXPECT_EQ(text->flags, 4u);
    EXPECT_EQ(record->RefCount(), 2);

    // Written straight into the copied slot; the source must still read 3.
    number->real = 10.0;
    EXPECT_EQ(source->FindSlot(Id("cv_number"))->real, 3.0);
    // Disposing of the target releases only its own reference, leaving the source's string alive
    // with a count of 1.
    DisposeNow(target);
    EXPECT_EQ(record->RefCount(), 1);
    DisposeNow(source);
}

TEST(ObjectCopy, CopyFromObjectWithoutMapChangesNothing) {
    // A struct from the free cache keeps its emptied map: make a new one.
    KXObjectBase_FreeCache();
    KXObjectBase* source = NewStruct();
    ASSERT_EQ(source->variables, nullptr);
    KXObjectBase* target = NewStruct();
    target->AddReal("cv_kept", 1.0, 0);
    // With no source map the call returns early, so the target keeps its variables. A source with
    // a map, as in the test above, replaces them.
    target->CopyVariablesFrom(source);
    EXPECT_TRUE(target->HasVariable("cv_kept"));
    DisposeNow(target);
    DisposeNow(source);
}

// --- Struct to text ---------------------------------------------------------

TEST(ObjectText, StructWithoutVariablesHasTwoBlanksBetweenBraces) {
    KXObjectBase* object = NewStruct();
    // The opening brace with its blank and the closing brace with its blank meet with nothing in
    // between.
    EXPECT_EQ(StructText(object), "{  }");
    DisposeNow(object);
}

TEST(ObjectText, OneVariablePrintsNameColonValue) {
    KXObjectBase* object = NewStruct();
    object->AddReal("tx_score", 3.0, 0);
    EXPECT_EQ(StructText(object), "{ tx_score : 3 }");
    DisposeNow(object);
}

// Whole reals print without a fraction and others with two digits, so 1/3 gives 0.33. Negative
// zero loses its sign.
TEST(ObjectText, ValuesUseTheRuntimeTextForm) {
    struct Case {
        const char* label;
        RValue value;
        const char* text;
    };
    RValue undefinedValue;
    RValue_InitUnset(&undefinedValue);
    undefinedValue.kind = static_cast<uint32_t>(RValueKind::Undefined);
    // A Bool whose payload is 2.0 must print as 1: the text shows whether it is true, not the
    // stored number.
    RValue boolValue = Real(2.0);
    boolValue.kind = static_cast<uint32_t>(RValueKind::Bool);
    const Case cases[] = {
        {"integral real", Real(3.0), "{ tx_v : 3 }"},          {"fraction", Real(2.5), "{ tx_v : 2.50 }"},
        {"third", Real(1.0 / 3.0), "{ tx_v : 0.33 }"},         {"negative zero", Real(-0.0), "{ tx_v : 0 }"},
        {"undefined", undefinedValue, "{ tx_v : undefined }"}, {"bool two", boolValue, "{ tx_v : 1 }"},
    };
    for (const auto& c : cases) {
        KXObjectBase* object = NewStruct();
        object->AddRValue("tx_v", &c.value, 0);
        EXPECT_EQ(StructText(object), c.text) << c.label;
        DisposeNow(object);
    }
}

TEST(ObjectText, UnsetVariablesAreSkipped) {
    KXObjectBase* object = NewStruct();
    object->FindOrAllocSlot(Id("tx_unset")); // a slot of the default kind, unset
    EXPECT_EQ(StructText(object), "{  }");
    DisposeNow(object);
}

TEST(ObjectText, PrototypeWithoutVariablesStillAddsItsSeparator) {
    KXObjectBase* proto = NewStruct();
    KXObjectBase* object = NewStruct();
    object->prototype = proto;
    object->AddReal("tx_n", 1.0, 0);
    // The separator for the prototype is written before its variables are looked at. An empty
    // prototype thus leaves a comma and a blank, followed by the blank of the closing brace.
    EXPECT_EQ(StructText(object), "{ tx_n : 1,  }");
    DisposeNow(object);
    DisposeNow(proto);
}

TEST(ObjectText, SeparatorRuleContinuesAcrossPrototypes) {
    KXObjectBase* proto = NewStruct();
    KXObjectBase* object = NewStruct();
    object->prototype = proto;
    object->AddReal("tx_own", 1.0, 0);
    proto->AddReal("tx_inherited", 2.0, 0);
    // Two separators meet here: one for moving on to the prototype, and one before its variable
    // because something has already been printed.
    EXPECT_EQ(StructText(object), "{ tx_own : 1, , tx_inherited : 2 }");
    object->FindSlotByName("tx_own")->kind = static_cast<uint32_t>(RValueKind::Unset);
    // With the own variable unset nothing has been printed yet, so only the prototype's separator
    // remains.
    EXPECT_EQ(StructText(object), "{ , tx_inherited : 2 }");
    // Printing marks the struct and its prototype with the same stamp.
    EXPECT_EQ(proto->printStamp, object->printStamp);
    DisposeNow(object);
    DisposeNow(proto);
}

TEST(ObjectText, StructContainingItselfPrintsTheQuotedWarning) {
    KXObjectBase* object = NewStruct();
    object->AddObject("tx_me", object, 0);
    RValue value = Object(object);
    // The outer struct counts as being printed before its variables are visited, so a variable
    // naming it is replaced by the quoted warning at the first level.
    EXPECT_EQ(ValueText(&value), "{ tx_me : \"Warning: recursive struct found\" }");
    DisposeNow(object);
}

TEST(ObjectText, NestedStructPrintsItsTextAndStringsAreQuotedOnlyInside) {
    KXObjectBase* outer = NewStruct();
    KXObjectBase* inner = NewStruct();
    inner->AddString("tx_name", "bob", 0);
    outer->AddObject("tx_inner", inner, 0);
    RValue value = Object(outer);
    // The same string prints with quotes here, as part of a nested value, and without them when
    // its struct is the top of the print.
    EXPECT_EQ(ValueText(&value), "{ tx_inner : { tx_name : \"bob\" } }");
    // Called directly at the top level, the string is not inside anything.
    EXPECT_EQ(StructText(inner), "{ tx_name : bob }");
    DisposeNow(outer);
    DisposeNow(inner);
}

TEST(ObjectText, MutualCycleEndsWithTheWarning) {
    KXObjectBase* a = NewStruct();
    KXObjectBase* b = NewStruct();
    a->AddObject("tx_b", b, 0);
    b->AddObject("tx_a", a, 0);
    RValue value = Object(a);
    // The second visit to the first struct ends the recursion, so b prints normally and only its
    // link back is replaced.
    EXPECT_EQ(ValueText(&value), "{ tx_b : { tx_a : \"Warning: recursive struct found\" } }");
    DisposeNow(a);
    DisposeNow(b);
}

// Called directly (a constructed struct's toString), only the structs being
// printed count as recursive: the struct, its prototypes and what encloses them.
TEST(ObjectText, DirectCallFlagsOnlyTheStructsBeingPrinted) {
    KXObjectBase* outer = NewStruct();
    KXObjectBase* inner = NewStruct();
    KXObjectBase* proto = NewStruct();
    outer->AddObject("tx_inner", inner, 0);
    // No link back exists yet, so the inner struct prints as an empty one. The next call, after
    // the link is added, has to flag it.
    EXPECT_EQ(StructText(outer), "{ tx_inner : {  } }");
    inner->AddObject("tx_outer", outer, 0);
    EXPECT_EQ(StructText(outer), "{ tx_inner : { tx_outer : \"Warning: recursive struct found\" } }");
    // A prototype's own variables: a nested struct prints, the prototype
    // itself is being printed.
    KXObjectBase* nested = NewStruct();
    outer->prototype = proto;
    proto->AddObject("tx_nested", nested, 0);
    EXPECT_EQ(StructText(outer),
              "{ tx_inner : { tx_outer : \"Warning: recursive struct found\" }, , tx_nested : {  } }");
    // Unset variables are skipped, which hides the nested struct and leaves tx_proto as the one
    // variable the prototype prints.
    proto->FindSlotByName("tx_nested")->kind = static_cast<uint32_t>(RValueKind::Unset);
    proto->AddObject("tx_proto", proto, 0);
    EXPECT_EQ(StructText(outer), "{ tx_inner : { tx_outer : \"Warning: recursive struct found\" }, , "
                                 "tx_proto : \"Warning: recursive struct found\" }");
    DisposeNow(nested);
    DisposeNow(outer);
    DisposeNow(inner);
    DisposeNow(proto);
}

// --- Free cache -------------------------------------------------------------

TEST(ObjectFreeCache, AllocReusesAFreedStructWholeWithItsBlockGrown) {
    // The cache is emptied first, so the object pushed below is its only entry and the next
    // allocation must return it.
    KXObjectBase_FreeCache();
    KXObjectBase* proto = NewStruct();
    KXObjectBase* object = KXObjectBase_Alloc(2, RValueKind::Real, kObjectKindStruct, true);
    object->AddString("fc_text", "gone", 0);
    object->fixedSlots[1].AssignCString("fixed");
    // From here to the flags, fields get values that a new object would not have, so the checks
    // after reuse show that each one is reset.
    object->className = "Used";
    object->prototype = proto;
    object->printStamp = 9;
    object->mapWord = 3;
    object->getOwnProperty = JS_Object_GetOwnProperty;
    object->flags = kObjectFlagDisposeCalled;

    // The order matters: give up the table index, free the contents, then push. An object waiting
    // in the cache must not still be listed in the collector's table.
    GC_ReleaseIndex(object);
    // Passing true keeps the small variable map, now empty, for the next user.
    object->Free(true);
    KXObjectBase_PushFreeCache(object);
    EXPECT_EQ(KXObjectBase_FreeCacheHead(kObjectKindStruct), object);

    // Asks for 5 slots where the old block was made for 2, so the block has to grow and its slots
    // must take the new default kind.
    KXObjectBase* reused = KXObjectBase_Alloc(5, RValueKind::Unset, kObjectKindStruct, true);
    ASSERT_EQ(reused, object);
    // The only entry was taken out, so the head is null again.
    EXPECT_EQ(KXObjectBase_FreeCacheHead(kObjectKindStruct), nullptr);
    ASSERT_NE(reused->fixedSlots, nullptr);
    EXPECT_GE(reused->fixedSlotCapacity, 5);
    EXPECT_EQ(reused->fixedSlotCount, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reused->fixedSlots[i].Kind(), RValueKind::Unset) << i;
    EXPECT_EQ(reused->className, nullptr);
    EXPECT_EQ(reused->prototype, nullptr);
    EXPECT_EQ(reused->printStamp, 0);
    EXPECT_EQ(reused->mapWord, 0);
    EXPECT_EQ(reused->getOwnProperty, nullptr);
    EXPECT_EQ(reused->flags, kObjectFlagExtensible);
    EXPECT_EQ(reused->cacheLink, nullptr);
    EXPECT_EQ(reused->defaultSlotKind, RValueKind::Unset);
    // The kept map must not bring back variables of the object's former life.
    EXPECT_FALSE(reused->HasVariable("fc_text"));
    ASSERT_GE(reused->tableIndex, 0);
    // Reuse registers the object afresh, although it gave up its index before it was cached.
    EXPECT_EQ(g_GCObjectTable.At(reused->tableIndex), reused);
    DisposeNow(reused);
    DisposeNow(proto);
}

TEST(ObjectFreeCache, OnlyPlainKindsAreCachedAndFreeCacheEmptiesEveryHead) {
    KXObjectBase_FreeCache();
    const int kinds[] = {kObjectKindStruct, kObjectKindAccessorPair, kObjectKindScriptRef,
                         kObjectKindNativeProperty};
    for (int kind : kinds) {
        KXObjectBase* object = KXObjectBase_Alloc(0, RValueKind::Unset, kind, false);
        GC_ReleaseIndex(object);
        object->Free(false);
        KXObjectBase_PushFreeCache(object);
        // Each kind has its own list, and the object just pushed is at the head of the one for its
        // kind.
        EXPECT_EQ(KXObjectBase_FreeCacheHead(kind), object) << kind;
    }
    KXObjectBase_FreeCache();
    // Every list is checked, including those for kinds that were never pushed.
    for (int kind = 0; kind < kObjectKindCacheCount; ++kind)
        EXPECT_EQ(KXObjectBase_FreeCacheHead(kind), nullptr) << kind;
}

TEST(ObjectFreeCache, ReusedFunctionObjectForgetsItsFunctionFields) {
    KXObjectBase_FreeCache();
    auto* function =
        static_cast<CScriptRef*>(KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false));
    RValue text = String("bound");
    // The function object takes a counted copy, so the string now has two holders.
    function->boundSelf.CopyFrom(&text);
    function->name = "fn";
    function->nativeCallback = [](RValue*, KXObjectBase*, KXObjectBase*, int, RValue*) {};
    GC_ReleaseIndex(function);
    function->Free(false);
    KXObjectBase_PushFreeCache(function);
    // Freeing and caching the function does not release the bound value; the string stays alive
    // for as long as the object waits in the cache.
    EXPECT_EQ(text.str->RefCount(), 2);

    auto* reused =
        static_cast<CScriptRef*>(KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindScriptRef, false));
    ASSERT_EQ(reused, function);
    // The release happens when the object is allocated again, together with clearing the name and
    // the callback.
    EXPECT_EQ(text.str->RefCount(), 1);
    EXPECT_EQ(reused->boundSelf.Kind(), RValueKind::Unset);
    EXPECT_EQ(reused->name, nullptr);
    EXPECT_EQ(reused->nativeCallback, nullptr);
    text.Free();
    DisposeNow(reused);
}

// --- Freeing ----------------------------------------------------------------

TEST(ObjectFreeContents, KeepMapKeepsASmallMapEmptyAndFreesALargeOne) {
    KXObjectBase* small = NewStruct();
    small->AddReal("fm_a", 1.0, 0);
    small->AddString("fm_b", "x", 0);
    small->FreeContents(true, nullptr);
    ASSERT_NE(small->variables, nullptr);
    EXPECT_EQ(small->variables->Count(), 0);
    // A map still at the smallest capacity of 8 is worth keeping; its entries go and its storage
    // stays.
    EXPECT_EQ(small->variables->Capacity(), 8);

    KXObjectBase* large = NewStruct();
    char name[32];
    // Ten variables push the map past a capacity of 8, so it is freed even though the caller asked
    // to keep it.
    for (int i = 0; i < 10; ++i) {
        std::snprintf(name, sizeof name, "fm_large_%d", i);
        large->AddReal(name, i, 0);
    }
    ASSERT_GT(large->variables->Capacity(), 8);
    large->FreeContents(true, nullptr);
    EXPECT_EQ(large->variables, nullptr);

    KXObjectBase* dropped = NewStruct();
    dropped->AddReal("fm_a", 1.0, 0);
    // Without the request to keep it, even a small map is freed.
    dropped->FreeContents(false, nullptr);
    EXPECT_EQ(dropped->variables, nullptr);
    DisposeNow(small);
    DisposeNow(large);
    DisposeNow(dropped);
}

TEST(ObjectFreeContents, ReleasesValuesBlocksAndThePrototypeLink) {
    KXObjectBase* proto = NewStruct();
    KXObjectBase* object = KXObjectBase_Alloc(2, RValueKind::Unset, kObjectKindStruct, true);
    object->prototype = proto;
    RValue text = String("held");
    object->AddRValue("fr_text", &text, 0);
    object->fixedSlots[0].CopyFrom(&text);
    // Three holders: the local value, the map slot and the fixed slot. FreeContents must release
    // the last two and leave 1.
    EXPECT_EQ(text.str->RefCount(), 3);
    // Taken from the memory manager because the object owns this block, and FreeContents is what
    // frees it.
    object->ownedBlock1 = MemoryManager::Alloc(40, __FILE__, __LINE__, true);
    object->FreeContents(false, nullptr);
    EXPECT_EQ(text.str->RefCount(), 1);
    EXPECT_EQ(object->fixedSlots, nullptr);
    // Count and capacity go to zero along with the block, so no id can lead into freed memory.
    EXPECT_EQ(object->fixedSlotCapacity, 0);
    EXPECT_EQ(object->fixedSlotCount, 0);
    EXPECT_EQ(object->ownedBlock1, nullptr);
    // Only the link is cleared. The prototype is a separate object and is disposed of by the test
    // below.
    EXPECT_EQ(object->prototype, nullptr);
    text.Free();
    DisposeNow(object);
    DisposeNow(proto);
}

// --- Class prototypes -------------------------------------------------------

namespace {

// A getter fills the result slot it is given and returns it. The test registers it and compares
// its address, but does not call it.
RValue* ProtoGetter(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    *result = Real(11.0);
    return result;
}

} // namespace

TEST(ObjectPrototype, InitPrototypeBuildsTheClassPrototypeOnceAndLinksEveryObject) {
    // Installed before the first call, because the finished class prototype is added to the global
    // container, where the collector finds it.
    auto* container = new GCObjectContainer();
    GCObjectContainer* savedContainer = ObjectContainer_Global();
    ObjectContainer_SetGlobal(container);
    const KXObjectMethodEntry methods[] = {{"ip_getter", ProtoGetter, 0}};
    // Null means that the class prototype has not been built. The first call fills it in, and
    // later calls for the same class must find it set.
    KXObjectBase* holder = nullptr;
    KXObjectBase* first = NewStruct();
    KXObjectBase* second = NewStruct();
    // Flags start at zero, so the extensible state checked below must come from InitPrototype.
    first->flags = 0;

    KXObjectBase_InitPrototype(first, &holder, "Thing", "ThingPrototype", methods, 1);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(first->IsExtensible());
    EXPECT_STREQ(first->className, "Thing");
    EXPECT_EQ(first->prototype, holder);
    EXPECT_EQ(first->getOwnProperty, JS_Object_GetOwnProperty);
    EXPECT_EQ(first->deleteProperty, JS_Object_Delete);
    EXPECT_EQ(first->defineOwnProperty, JS_Object_DefineOwnProperty);
    EXPECT_STREQ(holder->className, "ThingPrototype");
    EXPECT_EQ(holder->prototype, nullptr);
    EXPECT_EQ(holder->getOwnProperty, JS_Object_GetOwnProperty);
    EXPECT_TRUE(container->objects.Contains(holder));

    RValue* toString = holder->FindSlotByName("toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, 6u);
    EXPECT_TRUE(JS_IsCallable(toString));
    RValue* getter = holder->FindSlotByName("ip_getter");
    ASSERT_NE(getter, nullptr);
    ASSERT_EQ(getter->Kind(), RValueKind::Object);
    EXPECT_EQ(getter->obj->objectKind, kObjectKindNativeProperty);
    EXPECT_EQ(Property_Owner(getter->obj), nullptr); // static: bound to the accessing object
    EXPECT_EQ(Property_Getter(getter->obj), ProtoGetter);

    KXObjectBase* built = holder;
    // The holder is already set, so this call only links the second object; a rebuilt prototype
    // would leave the first object on an old one.
    KXObjectBase_InitPrototype(second, &holder, "Thing", "ThingPrototype", methods, 1);
    EXPECT_EQ(holder, built);
    EXPECT_EQ(second->prototype, built);

    // The prototype's toString is the struct-to-text operation.
    KXObjectBase* plain = NewStruct();
    plain->AddReal("ip_value", 4.0, 0);
    RValue result;
    RValue_InitUnset(&result);
    result.kind = static_cast<uint32_t>(RValueKind::Undefined);
    // The object was never linked to this prototype. The method works on the object passed in, so
    // the text shows plain's variable.
    EXPECT_EQ(JS_CallMethod(plain, &result, toString, 0, nullptr), 0);
    ASSERT_EQ(result.Kind(), RValueKind::String);
    EXPECT_STREQ(result.str->Text(), "{ ip_value : 4 }");
    result.Free();

    // The saved container goes back before any disposal, as the one disposed of last is still the
    // global one.
    ObjectContainer_SetGlobal(savedContainer);
    DisposeNow(plain);
    DisposeNow(first);
    DisposeNow(second);
    // Both slot pointers lie in the holder's map, so the objects they name are disposed of while
    // the holder still exists.
    DisposeNow(toString->obj);
    DisposeNow(getter->obj);
    DisposeNow(holder);
    DisposeNow(container);
}

TEST(ObjectFreeContents, DeferredListHoldsEveryStringReleaseForTheMainThread) {
    KXObjectBase* object = KXObjectBase_Alloc(2, RValueKind::Unset, kObjectKindStruct, true);
    RValue text = String("deferred");
    object->AddRValue("fd_text", &text, 0);
    object->AddReal("fd_number", 1.0, 0);
    object->fixedSlots[1].CopyFrom(&text);
    // The local value, the map variable and fixed slot 1 hold one reference each; the number needs
    // no release.
    ASSERT_EQ(text.str->RefCount(), 3);
    GC_ProcessDeferred(); // start from an empty list

    object->FreeDeferred(false, &g_GC.deferred);
    // The collector thread's pass touches no count and frees the block.
    EXPECT_EQ(text.str->RefCount(), 3);
    // Block and map are already gone from the object although two string releases are still
    // waiting in the list.
    EXPECT_EQ(object->fixedSlots, nullptr);
    EXPECT_EQ(object->variables, nullptr);
    // Runs the two waiting releases, taking the count from 3 to 1, which is the local value's own
    // reference.
    GC_ProcessDeferred();
    EXPECT_EQ(text.str->RefCount(), 1);
    text.Free();
    DisposeNow(object);
}
