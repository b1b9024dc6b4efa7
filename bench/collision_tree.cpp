// Rectangle queries against the collision tree, against a brute-force scan
// of every box, and against Box2D's dynamic AABB tree built over the same
// boxes. Boxes are 8 to 32 pixels in a square room whose side grows with
// sqrt(N), so every query finds about the same number of boxes at every N.
//
// Argument of every run: N, the number of boxes.

#include "RatioReporter.h"
#include "world/collision/RTree.h"

#include <box2d/b2_dynamic_tree.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Tree = RTree<int*, int, float, 6, 2>;
// Counts the boxes hit by 256 rectangle queries per iteration, using three methods on identical
// data. MakeWorkload produces boxes and queries from N alone, so every method at a given N sees
// the same input. Trees are built before the timed loop, which leaves only query cost in the
// figures. Each method keeps a running hit total, reported per query so that the methods can be
// checked against each other. main then pairs the runs for each N.
constexpr int kQueries = 256; // rectangle queries per iteration

// All four edges are inclusive pixel coordinates, so a box 8 wide at left 10 has right 17.
struct Box {
    int left, top, right, bottom;
};

struct Workload {
    std::vector<Box> boxes;
    std::vector<Box> queries;
};

Workload MakeWorkload(int n) {
    Workload w;
    // The fixed seed makes the workload repeatable between benchmarks and between runs.
    std::mt19937 rng(7);
    // Area per box stays at 48 * 48 = 2304 pixels: N = 100 gives side 480 and N = 10000 gives
    // 4800. Away from the edges, a 32-pixel query meets about 51 * 51 / 2304, or 1.1, boxes.
    const int side = int(std::sqrt(double(n)) * 48.0);
    std::uniform_int_distribution<int> pos(0, side), size(8, 32);
    for (int i = 0; i < n; ++i) {
        int x = pos(rng), y = pos(rng);
        w.boxes.push_back(Box{x, y, x + size(rng) - 1, y + size(rng) - 1});
    }
    for (int i = 0; i < kQueries; ++i) {
        int x = pos(rng), y = pos(rng);
        w.queries.push_back(Box{x, y, x + 31, y + 31});
    }
    return w;
}

bool CountHit(int*, void* user) {
    // user must point to a long, as the &hits passed to Search does.
    ++*static_cast<long*>(user);
    return true;
}

void BM_CollisionTree(benchmark::State& state) {
    Workload w = MakeWorkload(int(state.range(0)));
    Tree tree(1024);
    // The tree stores pointers to these elements, so the vector must not be resized once insertion
    // starts.
    std::vector<int> ids(w.boxes.size());
    for (size_t i = 0; i < w.boxes.size(); ++i)
        tree.InsertRect(Tree::Rect{{w.boxes[i].left, w.boxes[i].top}, {w.boxes[i].right, w.boxes[i].bottom}},
                        &ids[i], 0);
    long hits = 0;
    for (auto _ : state) {
        for (const Box& q : w.queries)
            tree.Search(Tree::Rect{{q.left, q.top}, {q.right, q.bottom}}, CountHit, &hits);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries/s"] =
        benchmark::Counter(double(state.iterations()) * kQueries, benchmark::Counter::kIsRate);
    // hits grows over all iterations, so it is divided by both the iteration count and the queries
    // in each.
    state.counters["hits/query"] = double(hits) / double(state.iterations()) / kQueries;
}

void BM_BruteForce(benchmark::State& state) {
    Workload w = MakeWorkload(int(state.range(0)));
    long hits = 0;
    for (auto _ : state) {
        // Tests every pair with inclusive edges: a box ending at 17 and a query starting at 17
        // count as a hit.
        for (const Box& q : w.queries)
            for (const Box& b : w.boxes)
                if (b.left <= q.right && q.left <= b.right && b.top <= q.bottom && q.top <= b.bottom) ++hits;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["queries/s"] =
        benchmark::Counter(double(state.iterations()) * kQueries, benchmark::Counter::kIsRate);
    state.counters["hits/query"] = double(hits) / double(state.iterations()) / kQueries;
}

struct Box2DCounter {
    long hits = 0;
    // Box2D calls this by name for each overlapping proxy, and returning false would end the query
    // early.
    bool QueryCallback(int32) {
        ++hits;
        return true;
    }
};

void BM_Box2DTree(benchmark::State& state) {
    Workload w = MakeWorkload(int(state.range(0)));
    b2DynamicTree tree;
    for (const Box& b : w.boxes) {
        b2AABB aabb;
        aabb.lowerBound.Set(float(b.left), float(b.top));
        aabb.upperBound.Set(float(b.right), float(b.bottom));
        // Box2D widens the stored box by a small margin. With whole-number edges, a margin below 1
        // adds no hits.
        tree.CreateProxy(aabb, nullptr);
    }
    Box2DCounter counter;
    for (auto _ : state) {
        for (const Box& q : w.queries) {
            b2AABB aabb;
            aabb.lowerBound.Set(float(q.left), float(q.top));
            aabb.upperBound.Set(float(q.right), float(q.bottom));
            tree.Query(&counter, aabb);
        }
        benchmark::DoNotOptimize(counter.hits);
    }
    state.counters["queries/s"] =
        benchmark::Counter(double(state.iterations()) * kQueries, benchmark::Counter::kIsRate);
    state.counters["hits/query"] = double(counter.hits) / double(state.iterations()) / kQueries;
}

// These sizes become part of the run names, such as BM_CollisionTree/100, so they must cover the
// list in main.
BENCHMARK(BM_CollisionTree)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK(BM_BruteForce)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK(BM_Box2DTree)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000);

} // namespace

int main(int argc, char** argv) {
    std::vector<bench::RatioPair> pairs;
    for (const char* n : {"100", "1000", "10000", "50000"}) {
        // Within 1.5x of Box2D: its time over ours at least 1 / 1.5.
        pairs.push_back({std::string("tree vs Box2D tree, N=") + n, std::string("BM_CollisionTree/") + n,
                         std::string("BM_Box2DTree/") + n, 1.0 / 1.5});
        // A goal of 0.0 is met by any ratio, so this pair only reports the speedup.
        pairs.push_back({std::string("tree vs brute force, N=") + n, std::string("BM_CollisionTree/") + n,
                         std::string("BM_BruteForce/") + n, 0.0});
    }
    return bench::RunWithRatios(argc, argv, pairs);
}
