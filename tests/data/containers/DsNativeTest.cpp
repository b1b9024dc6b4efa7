/*
 * Checks the DS_* functions through which native code makes and fills containers without going
 * through script calls. The results are mostly read back with the script functions, which shows
 * that both sides share the same ids, kinds and ownership marks. One test also watches the shared
 * memory pools while maps are made and destroyed in bulk.
 */
#include "DsTestSupport.h"
#include "support/ReusePolicy.h"

#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "core/memory/MemoryManager.h"

#include <vector>

using namespace dstest;

namespace {

class DsNativeTest : public DsFixture {};

TEST_F(DsNativeTest, MapFromPairs) {
    // With a count of zero the pair array may be null, and a usable empty map still results.
    const int empty = DS_CreateMapFromPairs(0, nullptr);
    EXPECT_EQ(Num("ds_map_size", {R(empty)}), 0);
    // A null text means the number is the value. The second "id" does not replace the first, so
    // the map has two entries and "id" stays 4.
    const DsMapPair pairs[] = {{"id", 4, nullptr}, {"status", 0, "ok"}, {"id", 9, nullptr}};
    const int m = DS_CreateMapFromPairs(3, pairs);
    EXPECT_NE(m, empty);
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 2);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("id")}), 4);
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(m), S("status")})), "ok");
}

// A step that posts a hundred network events makes a map of six pairs for
// each, and the pump destroys them all after it. From the second such step
// on, the records and nodes must come back from the thread's own cache: the
// shared pools, behind their lock, see none of them.
TEST_F(DsNativeTest, RepeatedStepsOfEventMapsLeaveTheSharedPoolsAlone) {
    ReusePolicyScope reuse;
    static const DsMapKey keys[] = {DS_MakeMapKey("type"), DS_MakeMapKey("id"), DS_MakeMapKey("buffer"),
                                    DS_MakeMapKey("size"), DS_MakeMapKey("ip"), DS_MakeMapKey("port")};
    RValue values[6] = {R(3), R(7), R(12), R(65536), S("127.0.0.1"), R(6510)};
    // A failed ASSERT returns from the lambda, not from the test, and this requires the lambda to
    // return void.
    auto step = [&] {
        std::vector<int> ids;
        // A hundred maps are alive together before the first is destroyed, so the cache has to
        // serve 600 pairs at once.
        for (int n = 0; n < 100; ++n)
            ids.push_back(DS_CreateMapFromKeyValues(6, keys, values));
        for (int id : ids) {
            ASSERT_EQ(Num("ds_map_size", {R(id)}), 6);
            DS_MapDestroy(id);
        }
    };
    // The first step may draw on the shared pools to fill the cache, so the free counts are
    // recorded after it.
    step();
    int64_t freeBefore[MemoryManager::kBucketCount];
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        freeBefore[i] = MemoryManager::Bucket(i).freeCount;
    step();
    step();
    for (int i = 0; i < MemoryManager::kBucketCount; ++i)
        EXPECT_EQ(MemoryManager::Bucket(i).freeCount, freeBefore[i]) << MemoryManager::Bucket(i).BlockSize();
}

TEST_F(DsNativeTest, AddRaisesForAMissingMapAndKeepsAnExistingKey) {
    const int m = DS_CreateMap();
    // Looking up a missing map yields null, whereas adding to one raises.
    EXPECT_EQ(DS_GetMap(m + 1000), nullptr);
    try {
        DS_MapAddReal(m + 1000, "x", 1);
        ADD_FAILURE() << "nothing raised";
    } catch (const KXQVLException& e) {
        EXPECT_STREQ(e.Message(), kDsNoSuchIndex);
    }
    DS_MapAddReal(m, "k", 3);
    DS_MapAddReal(m, "k", 4);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("k")}), 3) << "an existing key keeps its value";
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 1);
}

TEST_F(DsNativeTest, TypedAdds) {
    const int m = DS_CreateMap();
    DS_MapAddReal(m, "i", 5);
    // The value needs more than 32 bits; cut down to 32 it would read back as 0.
    DS_MapAddInt64(m, "big", 1LL << 40);
    DS_MapAddString(m, "s", "text");
    EXPECT_TRUE(DS_MapAddStringUnchecked(m, "u", "unchecked"));
    EXPECT_TRUE(DS_MapAddRealUnchecked(m, "r", 2.5));
    EXPECT_EQ(Call("ds_map_find_value", {R(m), S("i")}).kind, uint32_t(RValueKind::Real));
    RValue big = Call("ds_map_find_value", {R(m), S("big")});
    EXPECT_EQ(big.Kind(), RValueKind::Int64);
    EXPECT_EQ(big.i64, 1LL << 40);
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(m), S("u")})), "unchecked");
    const int l = DS_CreateList();
    // The list is marked as it is added, so destroying the map destroys it too.
    DS_MapAddList(m, "list", l);
    EXPECT_EQ(Call("ds_map_is_list", {R(m), S("list")}).real, 1.0);
    DS_MapDestroy(m);
    EXPECT_EQ(Num("ds_exists", {R(l), R(2)}), 0);
}

TEST_F(DsNativeTest, ListAddMapMarksAndOwns) {
    const int l = DS_CreateList();
    const int m = DS_CreateMap();
    DS_ListAddInt64(l, 7);
    DS_ListAddMap(l, m);
    EXPECT_EQ(Call("ds_list_is_map", {R(l), R(1)}).real, 1.0);
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(0)}).Kind(), RValueKind::Int64);
    Call("ds_list_destroy", {R(l)});
    EXPECT_EQ(Num("ds_exists", {R(m), R(1)}), 0);
    // The list and the map it owned are both gone, and the native calls raise for a dead id.
    EXPECT_THROW(DS_ListAddMap(l, m), KXQVLException);
    EXPECT_THROW(DS_ListClear(l), KXQVLException);
}

TEST_F(DsNativeTest, QueueHelpers) {
    EXPECT_EQ(DS_QueueSize(-1), 0);
    const double q = Num("ds_queue_create", {});
    Call("ds_queue_enqueue", {R(q), R(1), S("two")});
    EXPECT_EQ(DS_QueueSize(int(q)), 2);
    RValue out = Undef();
    DS_QueueDequeue(int(q), &out);
    EXPECT_EQ(out.real, 1);
    // Dequeuing from an id with no queue leaves the output alone, so it still holds the 1 from
    // before.
    DS_QueueDequeue(-1, &out);
    EXPECT_EQ(out.real, 1);
    DS_QueueDequeue(int(q), &out);
    EXPECT_EQ(Text(out), "two");
    // This value is a local outside the fixture's store, so the string in it is released here.
    out.Free();
}

TEST_F(DsNativeTest, GridAndClear) {
    const int g = DS_CreateGrid(3, 2);
    EXPECT_EQ(Num("ds_grid_width", {R(g)}), 3);
    const int m = DS_CreateMap();
    DS_MapAddReal(m, "a", 1);
    // Clearing removes the entries but keeps the map, so its id can still be asked for a size.
    DS_MapClear(m);
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 0);
    EXPECT_EQ(DS_GetList(DS_CreateList())->Size(), 0);
}

} // namespace
