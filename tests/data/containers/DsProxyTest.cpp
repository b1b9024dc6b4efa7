/*
 * Checks that arrays stored in containers survive a garbage collection while the container lives
 * and disappear once it is gone. The fixture puts a fresh object container in place and hangs it
 * off global; StoreArray then makes an array whose one remaining reference is the container's.
 * Each test collects, expects the array to be registered, destroys the container and collects
 * twice before it expects the array's address gone from the table.
 */
#include "core/support/GCTestSupport.h"
#include "core/support/ObjectTestSupport.h"

#include "core/object/Array.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsSequence.h"

namespace {

class DsProxyTest : public gctest::GCFixture {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        m_container = new GCObjectContainer();
        ObjectContainer_SetGlobal(m_container);
        gctest::StoreObject(global, objtest::Id("ds_test_keep"), m_container);
    }
    void TearDown() override {
        DS_FreeAll();
        GCFixture::TearDown();
    }
    // A new array held only by what it is stored into.
    RefDynamicArrayOfRValue* StoreArray(void (*store)(const RValue*)) {
        RefDynamicArrayOfRValue* array = RefArray_Create();
        RValue v;
        v.flags = 0;
        v.kind = static_cast<uint32_t>(RValueKind::Array);
        v.array = array;
        store(&v);
        // Drops the local reference. The returned address then serves as a lookup key, since the
        // array may be gone after a later collection.
        v.Free();
        return array;
    }
    GCObjectContainer* m_container = nullptr;
};

// At namespace scope because StoreArray takes a plain function pointer, so its lambdas cannot
// capture a local id; the static container pointers below exist for the same reason.
int s_id = -1;

TEST_F(DsProxyTest, ListKeepsItsArraysAliveUntilDestroyed) {
    s_id = DS_ListCreate();
    RefDynamicArrayOfRValue* array = StoreArray([](const RValue* v) { DS_FindList(s_id)->Add(v); });
    DS_GCProxy* proxy = DS_FindList(s_id)->proxy;
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->containerKind, kDsKindList);
    EXPECT_GE(m_container->objects.FindIndex(proxy), 0);
    GC_CollectAll();
    EXPECT_TRUE(gctest::Registered(array));
    DS_ListDestroyById(s_id);
    EXPECT_LT(m_container->objects.FindIndex(proxy), 0);
    GC_CollectAll();
    GC_CollectAll();
    EXPECT_FALSE(gctest::InTable(array));
}

TEST_F(DsProxyTest, EveryKindMarksWhatItHolds) {
    s_id = DS_MapCreate(256);
    RefDynamicArrayOfRValue* inMap = StoreArray([](const RValue* v) {
        RValue key;
        key.flags = 0;
        key.kind = static_cast<uint32_t>(RValueKind::Real);
        key.real = 1;
        DS_FindMap(s_id)->Add(&key, v);
    });
    static CDS_Stack* stack = new CDS_Stack();
    RefDynamicArrayOfRValue* inStack = StoreArray([](const RValue* v) { stack->Push(v); });
    static CDS_Queue* queue = new CDS_Queue();
    RefDynamicArrayOfRValue* inQueue = StoreArray([](const RValue* v) { queue->Enqueue(v); });
    static CDS_Priority* priority = new CDS_Priority();
    RefDynamicArrayOfRValue* inPriority = StoreArray([](const RValue* v) {
        RValue p;
        p.flags = 0;
        p.kind = static_cast<uint32_t>(RValueKind::Real);
        p.real = 1;
        priority->Add(&p, v);
    });
    static CDS_Grid* grid = new CDS_Grid(2, 2);
    // Cell (1, 1) is the last of the four, so marking that covers only the first cell would miss
    // it.
    RefDynamicArrayOfRValue* inGrid = StoreArray([](const RValue* v) { grid->SetCell(1, 1, v); });
    GC_CollectAll();
    for (auto* array : {inMap, inStack, inQueue, inPriority, inGrid})
        EXPECT_TRUE(gctest::Registered(array));
    // Made with new and so deleted directly; the map was created by id and goes through its id.
    delete stack;
    delete queue;
    delete priority;
    delete grid;
    DS_MapDestroyById(s_id);
    GC_CollectAll();
    GC_CollectAll();
    for (auto* array : {inMap, inStack, inQueue, inPriority, inGrid})
        EXPECT_FALSE(gctest::InTable(array));
}

} // namespace
