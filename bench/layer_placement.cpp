// Instances on layers: 10,000 instances placed over 6 layers, then 1,000
// depth changes of instances alone on their dynamic layers (half of them
// merging with the layer already at the new depth), against the same
// placements and moves in a plain std::vector per layer. Also linking 1,000
// sprite elements into a layer led by 10,000 active instances, against
// inserts into a vector at the known place. Tearing down is not timed.
// A third comparison gives the vectors the ids, maps and instance fields
// every placement must keep, to show how much of the gap that is.

#include "RatioReporter.h"

#include "assets/header/GameHeader.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/Instance.h"
#include "layers/LayerIdMap.h"
#include "layers/LayerStore.h"
#include "layers/LayersInstall.h"
#include "world/instance/InstanceModel.h"
#include "world/objects/Objects.h"
#include "world/room/Room.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kPlaced = 10000;
constexpr int kLayers = 6;
constexpr int kMoved = 1000;
constexpr int kSprites = 1000;
constexpr int kMovedBase = 20000; // the moved instances' first depth, 2 apart

const char* const kLayerNames[kLayers] = {"Background", "Tiles", "Walls", "Instances", "Effects", "Overlay"};

// Where moved instance i goes.
int LayersBench_Target(int i) {
    return i % 2 == 0 ? kMovedBase + 2 * i + 2 : kMovedBase + 2 * i + 1;
}

void LayersBench_Dispose(CInstance* instance) {
    if (instance->tableIndex >= 0) GC_ReleaseIndex(instance);
    instance->Free(false);
}

struct LayersBench_World {
    LayersBench_World() {
        InstanceModel_Install();
        Object_FreeAll();
        Object_Add(new CObject(0, "obj", -1));
        Object_SetCount(1);
        Layers_Install();
        Game_Header().newMode = true;
        for (int i = 0; i < kPlaced + kMoved; ++i)
            instances.push_back(Instance_Create(0.0f, 0.0f, 100001 + i, 0, false));
    }
    ~LayersBench_World() {
        for (CInstance* instance : instances)
            LayersBench_Dispose(instance);
        Object_FreeAll();
        InstanceModel_Uninstall();
    }
    std::vector<CInstance*> instances;
};

void BM_LayersPlaceAndMove(benchmark::State& state) {
    LayersBench_World world;
    for (auto _ : state) {
        state.PauseTiming();
        auto room = std::make_unique<RoomModel>();
        std::vector<CLayer*> layers;
        for (int k = 0; k < kLayers; ++k)
            layers.push_back(Layer_Create(room.get(), k * 100, kLayerNames[k]));
        for (int i = 0; i < kMoved; ++i)
            world.instances[size_t(kPlaced + i)]->depth = float(kMovedBase + 2 * i);
        state.ResumeTiming();
        for (int i = 0; i < kPlaced; ++i)
            Layer_AddInstanceToLayer(room.get(), layers[size_t(i % kLayers)], world.instances[size_t(i)]);
        // Each alone on a dynamic layer of its own depth.
        for (int i = 0; i < kMoved; ++i)
            Layer_AddInstance(room.get(), world.instances[size_t(kPlaced + i)]);
        // Even ones onto the next one's depth: the layer follows and merges
        // there. Odd ones, no longer alone, go to a new layer between.
        for (int i = 0; i < kMoved; ++i) {
            CInstance* mover = world.instances[size_t(kPlaced + i)];
            mover->depth = float(LayersBench_Target(i));
            Layer_InstanceDepthChanged(room.get(), mover);
        }
        state.PauseTiming();
        size_t onLayers = 0;
        for (CInstance* instance : world.instances)
            if (instance->instanceFlags & kInstanceFlagOnLayer) ++onLayers;
        if (onLayers != world.instances.size()) state.SkipWithError("an instance is on no layer");
        // Freeing the room takes every instance off its layer.
        room.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayersPlaceAndMove)->Unit(benchmark::kMicrosecond);

// The same placements and moves as vectors of instances per layer, dynamic
// layers in a map by depth.
void BM_VectorPlaceAndMove(benchmark::State& state) {
    LayersBench_World world;
    for (auto _ : state) {
        std::vector<std::vector<CInstance*>> layers(kLayers);
        std::map<int, std::vector<CInstance*>> dynamic;
        for (int i = 0; i < kPlaced; ++i)
            layers[size_t(i % kLayers)].push_back(world.instances[size_t(i)]);
        for (int i = 0; i < kMoved; ++i)
            dynamic[kMovedBase + 2 * i].push_back(world.instances[size_t(kPlaced + i)]);
        std::vector<int> at(kMoved);
        for (int i = 0; i < kMoved; ++i)
            at[size_t(i)] = kMovedBase + 2 * i;
        for (int i = 0; i < kMoved; ++i) {
            CInstance* mover = world.instances[size_t(kPlaced + i)];
            auto& from = dynamic[at[size_t(i)]];
            from.erase(std::find(from.begin(), from.end(), mover));
            if (from.empty()) dynamic.erase(at[size_t(i)]);
            dynamic[LayersBench_Target(i)].push_back(mover);
            if (i % 2 == 0) at[size_t(i + 1)] = LayersBench_Target(i);
        }
        benchmark::DoNotOptimize(layers.data());
        benchmark::DoNotOptimize(dynamic.size());
    }
}
BENCHMARK(BM_VectorPlaceAndMove)->Unit(benchmark::kMicrosecond);

// The same vectors doing what each placement on a layer must also do besides
// linking: an element record from a pool with a new element id, entries in
// the element-id and instance-id maps, and the instance's on-layer flag,
// layer id and depth; a move that leaves a shared layer deletes the element
// and places a new one. Not the goal's reference: it shows how much of the
// gap to the plain vectors is that work. Giving the records back is not
// timed (as the room's teardown above).
void BM_VectorPlaceAndMoveKept(benchmark::State& state) {
    LayersBench_World world;
    std::vector<std::unique_ptr<CLayerElement>> pool;
    LayerIdMap<CLayerElement*> byElement, byInstance;
    int nextElementId = 0;
    auto place = [&](std::vector<CLayerElement*>& list, CInstance* instance, int layerId, int depth) {
        std::unique_ptr<CLayerElement> owned;
        if (pool.empty()) {
            owned = std::make_unique<CLayerElement>();
        } else {
            owned = std::move(pool.back());
            pool.pop_back();
        }
        CLayerElement* e = owned.release();
        e->type = kElementInstance;
        e->id = nextElementId++;
        e->instanceId = instance->id;
        e->instance = instance;
        e->built = true;
        byElement.Set(e->id, e);
        byInstance.Set(instance->id, e);
        instance->instanceFlags |= kInstanceFlagOnLayer;
        instance->layer = layerId;
        instance->depth = float(depth);
        list.push_back(e);
    };
    auto giveBack = [&](CLayerElement* e) {
        byElement.EraseIf(e->id, e);
        byInstance.EraseIf(e->instanceId, e);
        e->instance->instanceFlags &= ~kInstanceFlagOnLayer;
        e->instance->layer = -1;
        *e = CLayerElement{};
        pool.emplace_back(e);
    };
    for (auto _ : state) {
        std::vector<std::vector<CLayerElement*>> layers(kLayers);
        std::map<int, std::vector<CLayerElement*>> dynamic;
        for (int i = 0; i < kPlaced; ++i)
            place(layers[size_t(i % kLayers)], world.instances[size_t(i)], i % kLayers, (i % kLayers) * 100);
        for (int i = 0; i < kMoved; ++i)
            place(dynamic[kMovedBase + 2 * i], world.instances[size_t(kPlaced + i)], kMovedBase + 2 * i,
                  kMovedBase + 2 * i);
        std::vector<int> at(kMoved);
        for (int i = 0; i < kMoved; ++i)
            at[size_t(i)] = kMovedBase + 2 * i;
        for (int i = 0; i < kMoved; ++i) {
            CInstance* mover = world.instances[size_t(kPlaced + i)];
            auto& from = dynamic[at[size_t(i)]];
            auto found = std::find_if(from.begin(), from.end(), [&](CLayerElement* e) { return e->instance == mover; });
            CLayerElement* element = *found;
            from.erase(found);
            const bool alone = from.empty();
            if (alone) dynamic.erase(at[size_t(i)]);
            const int target = LayersBench_Target(i);
            if (alone) {
                // The layer follows (merging there): the element goes along.
                mover->layer = target;
                mover->depth = float(target);
                dynamic[target].push_back(element);
            } else {
                giveBack(element);
                place(dynamic[target], mover, target, target);
            }
            if (i % 2 == 0) at[size_t(i + 1)] = target;
        }
        state.PauseTiming();
        for (auto& list : layers)
            for (CLayerElement* e : list)
                giveBack(e);
        for (auto& [depth, list] : dynamic)
            for (CLayerElement* e : list)
                giveBack(e);
        if (byElement.Size() != 0 || byInstance.Size() != 0) state.SkipWithError("an element was not given back");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VectorPlaceAndMoveKept)->Unit(benchmark::kMicrosecond);

void BM_LayersLinkSprites(benchmark::State& state) {
    LayersBench_World world;
    for (auto _ : state) {
        state.PauseTiming();
        auto room = std::make_unique<RoomModel>();
        CLayer* layer = Layer_Create(room.get(), 0, "Crowd");
        for (int i = 0; i < kPlaced; ++i)
            Layer_AddInstanceToLayer(room.get(), layer, world.instances[size_t(i)]);
        state.ResumeTiming();
        for (int i = 0; i < kSprites; ++i) {
            auto sprite = std::make_unique<CLayerElement>();
            sprite->type = kElementSprite;
            Layer_AddElement(room.get(), layer, std::move(sprite), false);
        }
        state.PauseTiming();
        if (layer->elements.size() != size_t(kPlaced + kSprites) ||
            layer->elements[size_t(kPlaced)]->type != kElementSprite)
            state.SkipWithError("the sprites are not behind the instances");
        room.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayersLinkSprites)->Unit(benchmark::kMicrosecond);

void BM_VectorInsertSprites(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<CLayerElement>> list;
        for (int i = 0; i < kPlaced; ++i) {
            list.push_back(std::make_unique<CLayerElement>());
            list.back()->type = kElementInstance;
        }
        state.ResumeTiming();
        for (int i = 0; i < kSprites; ++i) {
            auto sprite = std::make_unique<CLayerElement>();
            sprite->type = kElementSprite;
            list.insert(list.begin() + kPlaced, std::move(sprite));
        }
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_VectorInsertSprites)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Goal: within 2x of the plain vectors (a speed-up of at least 0.5).
    return bench::RunWithRatios(
        argc, argv,
        {{"place 10,000 and move 1,000 on layers", "BM_LayersPlaceAndMove", "BM_VectorPlaceAndMove", 0.5},
         {"the same against vectors keeping ids and maps", "BM_LayersPlaceAndMove", "BM_VectorPlaceAndMoveKept",
          0.0},
         {"link 1,000 sprites behind 10,000 instances", "BM_LayersLinkSprites", "BM_VectorInsertSprites",
          0.0}});
}
