// Random object graphs mutated between incremental collection steps. A model
// of the graph (kept by the test, independent of the collector) says which
// objects are reachable from the roots; after every cycle that ends, each
// reachable object must still be registered with its contents intact, and
// after a complete collection every unreachable one must be gone.
#include "core/support/GCTestSupport.h"

#include "core/object/Array.h"
#include "core/object/WeakRef.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace gctest;

namespace {

constexpr int kIdBase = 500000; // member ids clear of the registry's
constexpr int kRefSlots = 4;    // members 1..4 of structs, elements 1..4 of arrays
constexpr int kGlobalSlots = 16;

enum class NodeKind { Struct, Array, Weak };

struct Node {
    KXObjectBase* obj = nullptr;
    NodeKind kind = NodeKind::Struct;
    int refs[kRefSlots] = {-1, -1, -1, -1};
    int weakTarget = -1;
    bool alive = true; // not yet seen freed
};

struct Param {
    unsigned seed;
    bool thread;
};

class GCRandomGraph : public GCFixture, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        rng.seed(GetParam().seed);
        container = new GCObjectContainer();
        ObjectContainer_SetGlobal(container);
        global->AddObject("ObjectContainer", container, 0);
        Run_SetCurrentRoom(&room);
        // Objects a weak reference brings along besides itself (its "ref" accessor).
        const int before = g_GCObjectTable.liveCount;
        KXObjectBase* probeTarget = NewStruct();
        WeakRef_Create(probeTarget);
        weakExtra = g_GCObjectTable.liveCount - before - 2;
        GC_CollectAll();
        baseline = g_GCObjectTable.liveCount;
        if (GetParam().thread) {
            GameSpeedTimer::SetFPS(2000.0); // short turns keep the test quick
            GC_StartThread();
        } else {
            GC_SetThreadEnabled(false);
        }
    }
    void TearDown() override {
        Run_SetCurrentRoom(nullptr);
        GameSpeedTimer::SetFPS(0.0);
        GCFixture::TearDown();
    }

    int Rand(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

    // --- The model ----------------------------------------------------------

    // Strong: what scripts can reach from the roots. With weak lists: also
    // the weak references whose target is reached, which a collection that
    // marks the target keeps (a younger collection may free them: nothing
    // but the target's own list refers to them).
    // The model is walked before every mutation: the answer lives in a
    // buffer of the fixture (one per kind of walk), valid until the next
    // walk of that kind, so the walks allocate nothing.
    const std::vector<char>& Reachable(bool withWeakLists = false) const {
        std::vector<char>& seenList = withWeakLists ? keptScratch : reachableScratch;
        seenList.assign(nodes.size(), 0);
        std::vector<std::vector<int>> weakOf(withWeakLists ? nodes.size() : 0);
        for (size_t i = 0; withWeakLists && i < nodes.size(); ++i)
            if (nodes[i].alive && nodes[i].kind == NodeKind::Weak && nodes[i].weakTarget >= 0)
                weakOf[nodes[i].weakTarget].push_back(static_cast<int>(i));
        // Plain pointers in the walk: the test code is built without
        // optimisation, where every container call stays a call.
        workScratch.resize(nodes.size());
        char* seen = seenList.data();
        int* work = workScratch.data();
        const Node* node = nodes.data();
        size_t top = 0; // each node is pushed at most once
        auto visit = [&](int n) {
            if (n >= 0 && !seen[n]) {
                seen[n] = 1;
                work[top++] = n;
            }
        };
        for (int n : globalRefs)
            visit(n);
        for (int n : containerSet)
            visit(n);
        visit(extraRoot);
        while (top > 0) {
            const int n = work[--top];
            for (int s = 0; s < kRefSlots; ++s) {
                const int r = node[n].refs[s];
                if (r >= 0 && !seen[r]) {
                    seen[r] = 1;
                    work[top++] = r;
                }
            }
            if (withWeakLists)
                for (int w : weakOf[n])
                    visit(w);
        }
        return seenList;
    }

    // Fills `list` with the reachable nodes, in index order.
    void ReachableList(std::vector<int>& list) const {
        const std::vector<char>& seenList = Reachable();
        const char* seen = seenList.data();
        const size_t count = seenList.size();
        list.resize(count);
        int* out = list.data();
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i)
            if (seen[i]) out[kept++] = static_cast<int>(i);
        list.resize(kept);
    }

    // --- Writes as runtime code makes them -----------------------------------

    static RValue ValueOf(const Node* node) {
        if (!node) return ObjectValue(nullptr);
        RValue v;
        v.flags = 0;
        if (node->kind == NodeKind::Array) {
            v.kind = static_cast<uint32_t>(RValueKind::Array);
            v.array = static_cast<RefDynamicArrayOfRValue*>(node->obj);
        } else {
            v.kind = static_cast<uint32_t>(RValueKind::Object);
            v.obj = node->obj;
        }
        return v;
    }

    void WriteRef(int holder, int slot, int target) {
        RValue v = ValueOf(target >= 0 ? &nodes[target] : nullptr);
        if (holder < 0) {
            Store(global, kIdBase + slot, v);
            globalRefs[slot] = target;
            return;
        }
        Node& h = nodes[holder];
        if (h.kind == NodeKind::Array) {
            auto* array = static_cast<RefDynamicArrayOfRValue*>(h.obj);
            GC_PushRoot(array);
            array->ElementAt(1 + slot)->Assign(&v);
            GC_PopRoots(1);
        } else {
            Store(h.obj, kIdBase + 1 + slot, v);
        }
        h.refs[slot] = target;
    }

    int Adopt(KXObjectBase* obj, NodeKind kind) {
        // Memory of a freed object may come back: the old node was freed.
        auto old = byPointer.find(obj);
        if (old != byPointer.end()) {
            EXPECT_FALSE(Reachable()[old->second]) << "a reachable object's memory was handed out again";
            MarkFreed(old->second);
        }
        Node node;
        node.obj = obj;
        node.kind = kind;
        nodes.push_back(node);
        const int id = static_cast<int>(nodes.size()) - 1;
        byPointer[obj] = id;
        return id;
    }

    void MarkFreed(int n) {
        nodes[n].alive = false;
        byPointer.erase(nodes[n].obj);
        for (Node& other : nodes)
            if (other.weakTarget == n) other.weakTarget = -1;
    }

    int NewNode() {
        const int choice = Rand(10);
        if (choice < 6) {
            KXObjectBase* s = NewStruct();
            const int id = Adopt(s, NodeKind::Struct);
            RValue* tag = s->GetOrAllocSlot(kIdBase);
            tag->kind = static_cast<uint32_t>(RValueKind::Real);
            tag->real = id;
            return id;
        }
        if (choice < 9) {
            RefDynamicArrayOfRValue* array = RefArray_Create();
            EXPECT_TRUE(array->Grow(1 + kRefSlots));
            array->ElementAt(0)->real = 0; // set below
            const int id = Adopt(array, NodeKind::Array);
            array->ElementAt(0)->real = id;
            return id;
        }
        std::vector<int>& live = weakTargetScratch;
        ReachableList(live);
        const int target = live.empty() ? -1 : live[Rand(static_cast<int>(live.size()))];
        if (target < 0) return -1;
        CWeakRef* weak = WeakRef_Create(nodes[target].obj);
        const int id = Adopt(weak, NodeKind::Weak);
        nodes[id].weakTarget = target;
        return id;
    }

    // A holder that can be written: -1 the global object, else a reachable
    // struct or array.
    int PickHolder(const std::vector<int>& live) {
        std::vector<int>& holders = holderScratch;
        holders.clear();
        for (int n : live)
            if (nodes[n].kind != NodeKind::Weak) holders.push_back(n);
        if (holders.empty() || Rand(4) == 0) return -1;
        return holders[Rand(static_cast<int>(holders.size()))];
    }

    void Mutate() {
        std::vector<int>& live = liveScratch;
        ReachableList(live);
        auto pick = [&]() { return live.empty() ? -1 : live[Rand(static_cast<int>(live.size()))]; };
        const int op = Rand(100);
        if (op < 35) {
            const int n = NewNode();
            if (n >= 0 && Rand(10) < 7) {
                const int holder = PickHolder(live);
                WriteRef(holder, Rand(holder < 0 ? kGlobalSlots : kRefSlots), n);
            }
        } else if (op < 55) {
            // Move a reference: the classic way to hide an object from an
            // incremental marker (stored into a scanned holder, dropped from
            // the holder the marker has yet to visit).
            const int from = PickHolder(live);
            if (from < 0) return;
            const int slot = Rand(kRefSlots);
            const int moved = nodes[from].refs[slot];
            if (moved < 0) return;
            const int to = PickHolder(live);
            WriteRef(to, Rand(to < 0 ? kGlobalSlots : kRefSlots), moved);
            WriteRef(from, slot, -1);
        } else if (op < 75) {
            const int holder = PickHolder(live);
            const int target = Rand(4) == 0 ? -1 : pick();
            WriteRef(holder, Rand(holder < 0 ? kGlobalSlots : kRefSlots), target);
        } else if (op < 85) {
            // Read a weak reference and store what it still points at.
            std::vector<int>& weaks = holderScratch;
            weaks.clear();
            for (int n : live)
                if (nodes[n].kind == NodeKind::Weak) weaks.push_back(n);
            if (weaks.empty()) return;
            Node& w = nodes[weaks[Rand(static_cast<int>(weaks.size()))]];
            KXObjectBase* target = static_cast<CWeakRef*>(w.obj)->target;
            if (!target) {
                if (w.weakTarget >= 0) {
                    EXPECT_FALSE(Reachable()[w.weakTarget]) << "a weak reference lost a reachable target";
                    if (nodes[w.weakTarget].alive) MarkFreed(w.weakTarget);
                }
                return;
            }
            ASSERT_GE(w.weakTarget, 0);
            ASSERT_EQ(target, nodes[w.weakTarget].obj);
            const int holder = PickHolder(live);
            WriteRef(holder, Rand(holder < 0 ? kGlobalSlots : kRefSlots), w.weakTarget);
        } else if (op < 93) {
            const int n = pick();
            if (n < 0) return;
            if (containerSet.count(n) && Rand(2) == 0) {
                ObjectContainer_Remove(nodes[n].obj);
                containerSet.erase(n);
            } else {
                ObjectContainer_Add(nodes[n].obj);
                containerSet.insert(n);
            }
        } else {
            const int n = Rand(3) == 0 ? -1 : pick();
            GC_SetExtraRoot(0, n >= 0 ? nodes[n].obj : nullptr);
            extraRoot = n;
        }
    }

    // --- Checks -------------------------------------------------------------

    void CheckAfterCycle(bool complete) {
        const std::vector<char>& reachable = Reachable();
        const std::vector<char>& kept = Reachable(true);
        const auto table = TableContents();
        int keptCount = 0;
        int keptWeak = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            Node& node = nodes[i];
            if (!node.alive) continue;
            const bool present = table.count(node.obj) != 0;
            if (reachable[i]) {
                ASSERT_TRUE(present) << "reachable node " << i << " was freed"
                                     << Describe(static_cast<int>(i));
                ASSERT_TRUE(Registered(node.obj)) << i;
            } else if (!kept[i] || !present) {
                if (complete && !kept[i]) {
                    EXPECT_FALSE(present) << "unreachable node " << i << " survived a complete collection";
                }
                if (!present || complete) MarkFreed(static_cast<int>(i));
                continue;
            }
            CheckIntact(static_cast<int>(i));
            ++keptCount;
            if (node.kind == NodeKind::Weak) ++keptWeak;
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            const Node& node = nodes[i];
            if (!node.alive || !kept[i] || node.kind != NodeKind::Weak) continue;
            KXObjectBase* real = static_cast<CWeakRef*>(node.obj)->target;
            if (node.weakTarget >= 0) {
                EXPECT_EQ(real, nodes[node.weakTarget].obj) << "weak node " << i;
            } else {
                EXPECT_EQ(real, nullptr) << "weak node " << i << " kept a freed target";
            }
        }
        for (int s = 0; s < kGlobalSlots; ++s)
            EXPECT_EQ(SlotObject(global->FindSlot(kIdBase + s)),
                      globalRefs[s] >= 0 ? nodes[globalRefs[s]].obj : nullptr);
        if (complete) {
            EXPECT_EQ(g_GCObjectTable.liveCount, baseline + keptCount + keptWeak * weakExtra)
                << "a complete collection leaves exactly what is reachable";
        }
        ++checks;
    }

    std::string Describe(int n) const {
        std::string d = " kind " + std::to_string(int(nodes[n].kind));
        for (int s = 0; s < kGlobalSlots; ++s)
            if (globalRefs[s] == n) d += " global" + std::to_string(s);
        if (containerSet.count(n)) d += " container";
        if (extraRoot == n) d += " extra";
        for (size_t i = 0; i < nodes.size(); ++i)
            for (int r : nodes[i].refs)
                if (r == n)
                    d += " from" + std::to_string(i) + "(kind" + std::to_string(int(nodes[i].kind)) + ")";
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].weakTarget == n) d += " weak" + std::to_string(i);
        return d;
    }

    static KXObjectBase* SlotObject(const RValue* slot) {
        if (!slot) return nullptr;
        if (slot->Kind() == RValueKind::Array) return slot->array;
        if (slot->Kind() == RValueKind::Object) return slot->obj;
        return nullptr;
    }

    void CheckIntact(int n) {
        const Node& node = nodes[n];
        if (node.kind == NodeKind::Weak) {
            EXPECT_EQ(node.obj->objectKind, kObjectKindWeakRef);
            return;
        }
        if (node.kind == NodeKind::Array) {
            auto* array = static_cast<RefDynamicArrayOfRValue*>(node.obj);
            ASSERT_EQ(node.obj->objectKind, kObjectKindArray);
            ASSERT_EQ(array->length, 1 + kRefSlots);
            EXPECT_EQ(array->ElementAt(0)->real, n);
            for (int s = 0; s < kRefSlots; ++s)
                EXPECT_EQ(SlotObject(array->ElementAt(1 + s)),
                          node.refs[s] >= 0 ? nodes[node.refs[s]].obj : nullptr);
            return;
        }
        ASSERT_EQ(node.obj->objectKind, kObjectKindStruct);
        RValue* tag = node.obj->FindSlot(kIdBase);
        ASSERT_NE(tag, nullptr) << n;
        EXPECT_EQ(tag->real, n);
        for (int s = 0; s < kRefSlots; ++s)
            EXPECT_EQ(SlotObject(node.obj->FindSlot(kIdBase + 1 + s)),
                      node.refs[s] >= 0 ? nodes[node.refs[s]].obj : nullptr);
    }

    std::mt19937 rng;
    CRoom room;
    GCObjectContainer* container = nullptr;
    std::vector<Node> nodes;
    std::unordered_map<KXObjectBase*, int> byPointer;
    int globalRefs[kGlobalSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::set<int> containerSet;
    int extraRoot = -1;
    int weakExtra = 0;
    int baseline = 0;
    int checks = 0;
    mutable std::vector<char> reachableScratch, keptScratch;
    mutable std::vector<int> workScratch;
    // Lists a mutation keeps while it runs (NewNode's own pick of a weak
    // target must not overwrite the caller's list of live nodes).
    std::vector<int> liveScratch, weakTargetScratch, holderScratch;
};

} // namespace

TEST_P(GCRandomGraph, ReachableObjectsSurviveAndUnreachableOnesGo) {
#ifdef RUNNER_TSAN
    // Without the collector's thread the run has one thread: nothing for the
    // race checker, and its other builds run it.
    if (!GetParam().thread) GTEST_SKIP() << "one thread only";
#endif
    for (int i = 0; i < 600; ++i) {
        const int n = NewNode();
        ReachableList(liveScratch);
        const int holder = PickHolder(liveScratch);
        if (n >= 0) WriteRef(holder, Rand(holder < 0 ? kGlobalSlots : kRefSlots), n);
    }
    FakeClock clock;
    clock.Install();
    GC_SetStepBudget(0); // cycles span many steps
    int cycles = 0;
    int completes = 0;
    for (int step = 0; step < 800 && !HasFatalFailure(); ++step) {
        const int ops = 1 + Rand(24);
        for (int k = 0; k < ops && !HasFatalFailure(); ++k)
            Mutate();
        if (step % 200 == 199) {
            GC_CollectAll();
            CheckAfterCycle(true);
            ++completes;
            continue;
        }
        GC_Collect(Rand(40) == 0 ? Rand(kGCGenerationCount) : -1);
        if (g_GC.stepFinished) {
            ++cycles;
            CheckAfterCycle(false);
        }
        if (GetParam().thread && GC_ThreadBusy()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    GC_CollectAll();
    CheckAfterCycle(true);
    EXPECT_GT(cycles, 10) << "the run should see many incremental cycles end";
    EXPECT_GT(nodes.size(), 500u);
}

INSTANTIATE_TEST_SUITE_P(GC, GCRandomGraph,
                         ::testing::Values(Param{1, false}, Param{2, false}, Param{3, false}, Param{4, false},
                                           Param{1, true}, Param{2, true}, Param{3, true}, Param{4, true}),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(info.param.thread ? "ThreadOn" : "ThreadOff") + "Seed" +
                                    std::to_string(info.param.seed);
                         });
