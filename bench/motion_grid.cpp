// Motion-planning grids: the route search on square grids with scattered
// obstacles against a plain breadth-first search over a vector, and marking
// the cells of 1,000 instances against a plain loop over their boxes. The
// potential-field planner recording a straight walk into a path, against
// the same walk stepped and its points kept in a plain vector.
//
// Argument of the route runs: the side of the grid in cells; of the walks,
// the steps of the walk.

#include "RatioReporter.h"

#include "assets/image/Bitmap32.h"
#include "assets/path/Path.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/services/Instance.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/motion/MotionGrid.h"
#include "world/motion/MotionStep.h"
#include "world/objects/Objects.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace {

// Every fifth cell forbidden, seeded; the corners stay free. Row-major.
std::vector<uint8_t> Obstacles(int side) {
    std::vector<uint8_t> blocked(size_t(side) * size_t(side), 0);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 4);
    for (auto& b : blocked)
        b = pick(rng) == 0;
    blocked.front() = 0;
    blocked.back() = 0;
    return blocked;
}

void BM_GridPath(benchmark::State& state) {
    const int side = int(state.range(0));
    const std::vector<uint8_t> blocked = Obstacles(side);
    const int id = Grid_Create(0, 0, side, side, 1, 1);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            if (blocked[size_t(r) * size_t(side) + size_t(c)]) Grid_AddCell(id, c, r);
    CPath path;
    for (auto _ : state) {
        const bool found = Grid_Path(id, &path, 0, 0, side - 1, side - 1, false);
        benchmark::DoNotOptimize(found);
    }
    if (!Grid_Path(id, &path, 0, 0, side - 1, side - 1, false)) state.SkipWithError("no route");
    state.counters["points"] = double(path.GetCount());
    Grid_FreeAll();
}

// The same search written plainly: a distance per cell, a deque, four
// neighbours, then the walk back from the goal into a list of points.
void BM_PlainBfs(benchmark::State& state) {
    const int side = int(state.range(0));
    const std::vector<uint8_t> blocked = Obstacles(side);
    std::vector<int> dist(blocked.size());
    std::vector<std::pair<int, int>> points;
    for (auto _ : state) {
        std::fill(dist.begin(), dist.end(), 0);
        std::deque<int> queue;
        const int start = 0, goal = side * side - 1;
        dist[size_t(start)] = 1;
        queue.push_back(start);
        bool found = false;
        while (!queue.empty()) {
            const int cell = queue.front();
            queue.pop_front();
            if (cell == goal) {
                found = true;
                break;
            }
            const int c = cell % side, r = cell / side;
            const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= side || n[1] < 0 || n[1] >= side) continue;
                const int k = n[1] * side + n[0];
                if (blocked[size_t(k)] || dist[size_t(k)]) continue;
                dist[size_t(k)] = dist[size_t(cell)] + 1;
                queue.push_back(k);
            }
        }
        points.clear();
        if (found) {
            int cell = goal;
            points.emplace_back(side - 1, side - 1);
            while (cell != start) {
                const int c = cell % side, r = cell / side;
                const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[0] >= side || n[1] < 0 || n[1] >= side) continue;
                    const int k = n[1] * side + n[0];
                    if (!blocked[size_t(k)] && dist[size_t(k)] == dist[size_t(cell)] - 1) {
                        cell = k;
                        points.emplace_back(n[0], n[1]);
                        break;
                    }
                }
            }
            std::reverse(points.begin(), points.end());
        }
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = double(points.size());
}

BENCHMARK(BM_GridPath)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBfs)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

constexpr int kGridInstances = 1000;
constexpr int kObject = 0;

// 1,000 instances of one object with a 12 x 12 sprite scattered over a
// 1024 x 1024 room, marked into a grid of 8 x 8 cells.
struct InstanceWorld {
    std::vector<CInstance*> instances;
    InstanceWorld() {
        InstanceModel_Install();
        Object_FreeAll();
        Sprite_Init();
        Object_Add(new CObject(kObject, "obj", -1));
        Object_SetCount(1);
        const int sprite = Sprite_CreateEmpty();
        std::vector<uint32_t> pixels(12 * 12, 0xFFFFFFFFu);
        Sprite_Get(sprite)->CreateFromBitmap(CBitmap32::FromPixels(pixels.data(), 12, 12), false, true, false,
                                             false, 0, 0, true);
        Object_FindByIndex(kObject)->spriteIndex = sprite;
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> pos(-8, 1020);
        for (int i = 0; i < kGridInstances; ++i)
            instances.push_back(Instance_Create(float(pos(rng)), float(pos(rng)), -1, kObject, true));
    }
};

InstanceWorld& World() {
    static InstanceWorld world;
    return world;
}

void BM_GridAddInstances(benchmark::State& state) {
    World();
    const int id = Grid_Create(0, 0, 128, 128, 8, 8);
    for (auto _ : state) {
        Grid_ClearAll(id);
        Grid_AddInstances(id, kObject, false, nullptr, nullptr);
    }
    int marked = 0;
    for (int h = 0; h < 128; ++h)
        for (int v = 0; v < 128; ++v)
            marked += Grid_GetCell(id, h, v) == -1;
    state.counters["marked"] = marked;
    Grid_FreeAll();
}

// The reference: the boxes read straight from the instances into a plain
// column-major array.
void BM_PlainBoxMarking(benchmark::State& state) {
    const std::vector<CInstance*>& instances = World().instances;
    std::vector<int32_t> cells(128 * 128);
    // The cell size as the grid holds it: known only at run time.
    volatile int cellSize = 8;
    const int size = cellSize;
    for (auto _ : state) {
        std::fill(cells.begin(), cells.end(), 0);
        for (CInstance* inst : instances) {
            Instance_RefreshBoundingBox(inst);
            const int c0 = std::max(0, inst->bboxLeft / size), c1 = std::min(127, inst->bboxRight / size);
            const int r0 = std::max(0, inst->bboxTop / size), r1 = std::min(127, inst->bboxBottom / size);
            for (int c = c0; c <= c1; ++c)
                for (int r = r0; r <= r1; ++r)
                    cells[size_t(c) * 128 + size_t(r)] = -1;
        }
        benchmark::DoNotOptimize(cells.data());
    }
    state.counters["marked"] = double(std::count(cells.begin(), cells.end(), -1));
}

BENCHMARK(BM_GridAddInstances)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBoxMarking)->Unit(benchmark::kMicrosecond);

// A walker far below the scattered instances, walking along x with step 1:
// every step of the planner is the straight one.
CInstance* PotentialWalker() {
    World();
    static CInstance* walker = Instance_Create(0.0f, -100000.0f, -1, kObject, true);
    return walker;
}

void BM_PotentialPath(benchmark::State& state) {
    const int steps = int(state.range(0));
    CInstance* walker = PotentialWalker();
    CPath path;
    for (auto _ : state) {
        const bool reached = MP_PotentialPath(walker, &path, float(steps), -100000.0f, 1.0f, 2.0f, -3, false);
        benchmark::DoNotOptimize(reached);
    }
    if (!MP_PotentialPath(walker, &path, float(steps), -100000.0f, 1.0f, 2.0f, -3, false))
        state.SkipWithError("the walk did not reach its goal");
    state.counters["points"] = double(path.GetCount());
}

// The reference: the same steps taken by the planner's step, each position
// kept in a vector with a running length.
void BM_PotentialSteps(benchmark::State& state) {
    const int steps = int(state.range(0));
    CInstance* walker = PotentialWalker();
    std::vector<PathComputedPoint> points;
    for (auto _ : state) {
        points.clear();
        const float x0 = walker->x, y0 = walker->y;
        points.push_back({x0, y0, 100.0f, 0.0f});
        while (!MP_PotentialStep(walker, float(steps), -100000.0f, 1.0f, -3, false)) {
            const PathComputedPoint& last = points.back();
            const double dx = double(walker->x) - double(last.x), dy = double(walker->y) - double(last.y);
            points.push_back(
                {walker->x, walker->y, 100.0f, last.distance + float(std::sqrt(dx * dx + dy * dy))});
        }
        Instance_SetPosition(walker, x0, y0);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = double(points.size() + 1);
}

BENCHMARK(BM_PotentialPath)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PotentialSteps)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"mp_grid_path 64x64", "BM_GridPath/64", "BM_PlainBfs/64"},
         {"mp_grid_path 256x256", "BM_GridPath/256", "BM_PlainBfs/256"},
         {"mp_grid_path 1024x1024", "BM_GridPath/1024", "BM_PlainBfs/1024"},
         {"mp_grid_add_instances 1000", "BM_GridAddInstances", "BM_PlainBoxMarking"},
         {"mp_potential_path 2000 steps", "BM_PotentialPath/2000", "BM_PotentialSteps/2000"},
         {"mp_potential_path 8000 steps", "BM_PotentialPath/8000", "BM_PotentialSteps/8000"},
         {"mp_potential_path 20000 steps", "BM_PotentialPath/20000", "BM_PotentialSteps/20000"}});
}
