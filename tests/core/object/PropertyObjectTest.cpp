/*
 * Checks property objects, which keep an owner, a getter and a setter as raw pointers in three
 * fixed slots, and how AddNativeProperty attaches such objects to a host. The first two tests
 * build them directly with Property_Create and read them back through the accessors. The last two
 * go through AddNativeProperty and find the result by name or, for a registered built-in name, in
 * the fixed slot at that name's index.
 */
#include "core/support/ObjectTestSupport.h"

#include "core/object/PropertyObject.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ObjectLibrary.h"

#include <gtest/gtest.h>

using namespace objtest;

namespace {

// Only the address matters here: tests compare it with what Property_Getter returns and never call
// it themselves.
RValue* Getter(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}
RValue* Setter(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    return result;
}

bool BuiltinGet(KXObjectBase*, int, RValue*) {
    return true;
}

} // namespace

TEST(PropertyObject, CreateMakesAKindFourObjectWithThreePointerSlots) {
    KXObjectBase* owner = NewStruct();
    KXObjectBase* property = Property_Create(owner, Getter, Setter);
    EXPECT_EQ(property->objectKind, kObjectKindNativeProperty);
    EXPECT_STREQ(property->className, "Property");
    EXPECT_EQ(property->prototype, nullptr);
    EXPECT_TRUE(property->IsExtensible());
    EXPECT_EQ(property->getOwnProperty, JS_Object_GetOwnProperty);
    EXPECT_EQ(property->deleteProperty, JS_Object_Delete);
    EXPECT_EQ(property->defineOwnProperty, JS_Object_DefineOwnProperty);
    ASSERT_NE(property->fixedSlots, nullptr);
    ASSERT_EQ(property->fixedSlotCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(property->fixedSlots[i].Kind(), RValueKind::Pointer) << i;
        EXPECT_EQ(property->fixedSlots[i].flags, 0u) << i;
    }
    EXPECT_EQ(property->fixedSlots[kPropertySlotOwner].ptr, owner);
    EXPECT_EQ(Property_Owner(property), owner);
    EXPECT_EQ(Property_Getter(property), Getter);
    EXPECT_EQ(Property_Setter(property), Setter);
    DisposeNow(property);
    DisposeNow(owner);
}

TEST(PropertyObject, ReadOnlyAndUnboundPropertiesHoldNullPointers) {
    KXObjectBase* property = Property_Create(nullptr, Getter, nullptr);
    // A missing owner is still stored as a Pointer value that holds null, so the slot's kind alone
    // cannot tell a bound property from an unbound one.
    EXPECT_EQ(property->fixedSlots[kPropertySlotOwner].Kind(), RValueKind::Pointer);
    EXPECT_EQ(Property_Owner(property), nullptr);
    EXPECT_EQ(Property_Setter(property), nullptr);
    KXObjectBase* plain = NewStruct();
    EXPECT_EQ(Property_Getter(plain), nullptr); // not a property object
    DisposeNow(property);
    DisposeNow(plain);
}

TEST(PropertyObject, NativePropertyIsBoundToTheObjectUnlessStatic) {
    KXObjectBase* object = NewStruct();
    // The last argument becomes the flags of the slot that holds the property, so 3 here is read
    // back as 3u below.
    object->AddNativeProperty("np_bound", false, Getter, 0, 3);
    object->AddNativeProperty("np_static", true, Getter, 0, 0);
    RValue* bound = object->FindSlotByName("np_bound");
    RValue* unbound = object->FindSlotByName("np_static");
    ASSERT_EQ(bound->Kind(), RValueKind::Object);
    ASSERT_EQ(unbound->Kind(), RValueKind::Object);
    EXPECT_EQ(bound->flags, 3u);
    EXPECT_EQ(Property_Owner(bound->obj), object);
    EXPECT_EQ(Property_Owner(unbound->obj), nullptr);
    EXPECT_EQ(Property_Getter(bound->obj), Getter);
    // Both slot pointers lead into object, so the property objects are reached and disposed of
    // before object itself.
    DisposeNow(bound->obj);
    DisposeNow(unbound->obj);
    DisposeNow(object);
}

TEST(PropertyObject, NativePropertyOfABuiltInNameUsesTheBuiltInIndex) {
    Variable_BuiltIn_Add("np_builtin_test_var", BuiltinGet, nullptr, false);
    const int index = Variable_BuiltIn_Find("np_builtin_test_var");
    ASSERT_GE(index, 0);
    ASSERT_LT(index, kBuiltinVariableIdLimit);
    // Fixed slots count from zero, so index + 1 of them makes index the last valid one; an index
    // of 5 needs six slots.
    KXObjectBase* object = KXObjectBase_Alloc(index + 1, RValueKind::Unset, kObjectKindStruct, true);
    object->AddNativeProperty("np_builtin_test_var", true, Getter, 0, 0);
    // Read straight from the fixed slots because a built-in name must land there and add nothing
    // to the variables map.
    RValue* slot = &object->fixedSlots[index];
    ASSERT_EQ(slot->Kind(), RValueKind::Object);
    EXPECT_EQ(Property_Getter(slot->obj), Getter);
    // A struct reused from the free cache may keep its emptied map.
    EXPECT_TRUE(object->variables == nullptr || object->variables->Count() == 0);
    DisposeNow(slot->obj);
    DisposeNow(object);
}
