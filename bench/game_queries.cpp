// The game group's queries over a room of 10,000 instances, each against a
// naive scan of all the instances' boxes for the same questions:
//  - place_meeting (the calling instance moved to a point, against every
//    instance of one object: a collision-tree search);
//  - collision_rectangle over all instances (a tree search);
//  - collision_point over all instances, which walks every instance of the
//    room's list as the query command does.
// Each iteration asks 256 questions at fixed random places.

#include "RatioReporter.h"

#include "assets/image/Bitmap32.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/Instance.h"
#include "world/collision/Collision.h"
#include "world/instance/InstanceCommands.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRun.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kInstances = 10000;
// The time reported for an iteration covers this many questions, so divide it by 256 for the cost
// of one.
constexpr int kQueryCount = 256;
constexpr int kSpriteSide = 16;
constexpr int kObjectCrowd = 1;
constexpr int kObjectSeeker = 2;
// The square root of 10,000 is 100, so the side is 4800 pixels. That leaves 48 x 48 = 2304 pixels
// of room per instance, of which its 16 x 16 box covers about a ninth. Changing kInstances keeps
// this density.
const float kRoomSide = float(std::sqrt(double(kInstances)) * 48.0);

// Edges are whole pixels and all four are inclusive.
struct QueryBox {
    int left, top, right, bottom;
};

struct Query {
    float x, y;
};

// The fixed seed makes each call return the same places, so a query benchmark and its naive
// counterpart answer identical questions. Flooring leaves whole numbers, which the naive scans can
// convert to int without loss.
std::vector<Query> Queries() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(0.0f, kRoomSide);
    std::vector<Query> q;
    for (int i = 0; i < kQueryCount; ++i)
        q.push_back(Query{std::floor(pos(rng)), std::floor(pos(rng))});
    return q;
}

// World places its instances from this list and the naive scans read it directly, so both sides
// depend on the seed staying fixed. A box at x = 100 spans 100 to 115, which is 16 pixels with
// both ends counted.
std::vector<QueryBox> Boxes() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(0.0f, kRoomSide);
    std::vector<QueryBox> boxes;
    for (int i = 0; i < kInstances; ++i) {
        const int x = int(std::floor(pos(rng))), y = int(std::floor(pos(rng)));
        boxes.push_back(QueryBox{x, y, x + kSpriteSide - 1, y + kSpriteSide - 1});
    }
    return boxes;
}

// A running room of kInstances instances of the crowd object at the boxes'
// places, and one seeker instance outside them.
class World {
public:
    // Sets up process-wide tables as well as its own room: objects, sprites, the collision tree
    // and the current room. Two of these must not be alive at once, because the second would clear
    // what the first relies on.
    World() {
        InstanceModel_Install();
        Object_FreeAll();
        Sprite_Init();
        Collision_AllInstancesMark() = false;
        Collision_ResetTree();
        // Sprite 0 has to exist before it is fetched and filled below, and both objects refer to
        // it by that index.
        while (Sprite_Count() <= 0)
            Sprite_CreateEmpty();
        // Every pixel is opaque white, so the image has no transparent part.
        std::vector<uint32_t> pixels(kSpriteSide * kSpriteSide, 0xFFFFFFFFu);
        Sprite_Get(0)->CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), kSpriteSide, kSpriteSide), false,
                                        true, false, false, 0, 0, true);
        for (int index : {kObjectCrowd, kObjectSeeker}) {
            auto* object = new CObject(index, "obj", -1);
            object->spriteIndex = 0;
            object->flags |= kObjectFlagMayEnterTree;
            Object_Add(object);
        }
        // The count is the highest index plus one, here 3. Index 0 is counted too, though no
        // object is added for it.
        Object_SetCount(kObjectSeeker + 1);
        Room_SetCurrent(&m_room);
        for (const QueryBox& b : Boxes()) {
            CInstance* i = Instance_Create(float(b.left), float(b.top), -1, kObjectCrowd, true);
            m_room.AddActive(i);
            m_made.push_back(i);
        }
        // The seeker's 16 pixels end at -85 on both axes, while boxes and query places start at 0,
        // so where it stands overlaps neither.
        seeker = Instance_Create(-100.0f, -100.0f, -1, kObjectSeeker, true);
        m_room.AddActive(seeker);
        m_made.push_back(seeker);
    }
    ~World() {
        // Takes the head afresh on each pass, because removal changes the list. Instances leave
        // the room before they are freed, so the list never holds a freed one.
        while (CInstance* i = m_room.activeFirst)
            m_room.RemoveActive(i);
        for (CInstance* i : m_made) {
            // A negative index means there is no table entry to release. The release takes the
            // instance itself, so it comes before Free.
            if (i->tableIndex >= 0) GC_ReleaseIndex(i);
            i->Free(false);
        }
        // The room is a member and dies right after this body, so the global pointer to it must be
        // cleared here.
        Room_SetCurrent(nullptr);
        Collision_ResetTree();
        Object_FreeAll();
        Sprite_Free();
        InstanceModel_Uninstall();
    }
    // Not owned separately: it is also in m_made, through which the destructor frees it.
    CInstance* seeker = nullptr;

private:
    RoomModel m_room;
    // Kept apart from the room's list, which the destructor empties before freeing the instances.
    std::vector<CInstance*> m_made;
};

// Touching edges count because both ends are inclusive: a box ending at 115 overlaps one starting
// at 115, but not one starting at 116.
bool Overlap(const QueryBox& a, const QueryBox& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The world is built before the timed loop, so its set-up is not measured.
void BM_PlaceMeeting(benchmark::State& state) {
    World world;
    const std::vector<Query> queries = Queries();
    long found = 0;
    for (auto _ : state)
        for (const Query& q : queries)
            found += Instance_PlaceMeeting(world.seeker, q.x, q.y, kObjectCrowd) ? 1 : 0;
    // The share of questions answered yes, from 0 to 1. Comparing it with the naive benchmark's
    // figure shows whether both found the same.
    state.counters["found/query"] = double(found) / double(state.iterations() * kQueryCount);
}
BENCHMARK(BM_PlaceMeeting);

void BM_NaivePlaceMeeting(benchmark::State& state) {
    const std::vector<QueryBox> boxes = Boxes();
    const std::vector<Query> queries = Queries();
    long found = 0;
    for (auto _ : state)
        for (const Query& q : queries) {
            // The box the seeker would have at the asked place: a query at (100, 200) gives 100 to
            // 115 by 200 to 215.
            const QueryBox me{int(q.x), int(q.y), int(q.x) + kSpriteSide - 1, int(q.y) + kSpriteSide - 1};
            for (const QueryBox& b : boxes)
                if (Overlap(me, b)) {
                    ++found;
                    // The question is only yes or no, so the first hit ends the scan; a miss reads
                    // all 10,000 boxes.
                    break;
                }
            benchmark::DoNotOptimize(found);
        }
    state.counters["found/query"] = double(found) / double(state.iterations() * kQueryCount);
}
BENCHMARK(BM_NaivePlaceMeeting);

// Adding 31 to each corner gives a 32 x 32 pixel area with inclusive edges, the same area the
// naive scan tests. Only whether an instance came back is counted, not which one.
void BM_CollisionRectangle(benchmark::State& state) {
    World world;
    const std::vector<Query> queries = Queries();
    long found = 0;
    for (auto _ : state)
        for (const Query& q : queries)
            found += Collision_RectangleQuery(world.seeker, q.x, q.y, q.x + 31, q.y + 31, -3, false, true,
                                              nullptr) != nullptr;
    state.counters["found/query"] = double(found) / double(state.iterations() * kQueryCount);
}
BENCHMARK(BM_CollisionRectangle);

void BM_NaiveRectangle(benchmark::State& state) {
    const std::vector<QueryBox> boxes = Boxes();
    const std::vector<Query> queries = Queries();
    long found = 0;
    for (auto _ : state)
        for (const Query& q : queries) {
            const QueryBox r{int(q.x), int(q.y), int(q.x) + 31, int(q.y) + 31};
            for (const QueryBox& b : boxes)
                if (Overlap(r, b)) {
                    ++found;
                    break;
                }
            benchmark::DoNotOptimize(found);
        }
    state.counters["found/query"] = double(found) / double(state.iterations() * kQueryCount);
}
BENCHMARK(BM_NaiveRectangle);

// The seeker is in the room's list as well, so a full walk passes 10,001 instances.
void BM_CollisionPoint(benchmark::State& state) {
    World world;
    const std::vector<Query> queries = Queries();
    long found = 0;
    for (auto _ : state)
        for (const Query& q : queries)
            found += Collision_PointQuery(world.seeker, q.x, q.y, -3, false, true, nullptr) != nullptr;
    state.counters["found/query"] = double(found) / double(state.iterations() * kQueryCount);
}
BENCHMARK(BM_CollisionPoint);

void BM_NaivePoint(benchmark::State& state) {
    const std::vector<QueryBox> boxes = Boxes();
    const std::vector<Query> queries = Queries();
    long found = 0;
    for (auto _ : state)
        for (const Query& q : queries) {
            for (const QueryBox& b : boxes)
                if (q.x >= float(b.left) && q.x < float(b.right) + 1 && q.y >= float(b.top) &&
                    q.y < float(b.bottom) + 1) {
                    ++found;
                    break;
                }
            benchmark::DoNotOptimize(found);
        }
    state.counters["found/query"] = double(found) / double(state.iterations() * kQueryCount);
}
BENCHMARK(BM_NaivePoint);

} // namespace

int main(int argc, char** argv) {
    // Benchmarks are matched by name as text, so renaming a function above means changing it here
    // too. The names carry no suffix because these benchmarks are registered without fixed
    // iterations or manual time.
    return bench::RunWithRatios(
        argc, argv,
        {{"place_meeting vs naive box scan, N=10000", "BM_PlaceMeeting", "BM_NaivePlaceMeeting", 0.0},
         {"collision_rectangle vs naive box scan", "BM_CollisionRectangle", "BM_NaiveRectangle", 0.0},
         {"collision_point (walks all) vs naive scan", "BM_CollisionPoint", "BM_NaivePoint", 0.0}});
}
