/*
 * Tests how the core state is built for a compiled module and taken down again: variable names and
 * counts, the global object with its object container, and the collector state. The fixture
 * describes a small module, and tests alter that description before CoreBootstrap_BeginLoad, which
 * reads it. Loading allocates in generation 4 until CoreBootstrap_EndLoad switches back to
 * generation 0. Shutdown or Reset then ends the load. All of this state is global to the process,
 * so each test must leave it as the fixture found it.
 */
#include "core/code/CoreBootstrap.h"

#include "core/code/CCode.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/gc/GCGeneration.h"
#include "core/gc/GCObjectTable.h"
#include "core/gc/GCState.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ObjectContainer.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// The tests look only at the positions of the built-ins in their table, so a getter that delivers
// no value is enough.
bool ReadsNothing(KXObjectBase*, int, RValue*) {
    return false;
}

// Plays the module's own head variable. The descriptor stores its address, so later changes to it
// are seen without setting the module again.
CallStackFrame* g_moduleCallStackHead = nullptr;

// A compiled module with three variables of its own (the first two global)
// and two built-ins its code names.
class Bootstrap : public ::testing::Test {
protected:
    // The order of the two additions matters: "x" gets table index 0 and "room" index 1, and the
    // first test checks both.
    void SetUp() override {
        Variable_BuiltIn_Init();
        Variable_BuiltIn_Add("x", ReadsNothing, nullptr, false);
        Variable_BuiltIn_Add("room", ReadsNothing, nullptr, false);
        // Saved before the counts are zeroed, so that TearDown can put it back.
        savedInstanceCount = Instance_VariableCount();
        CoreBootstrap_SetVariableCounts(0, 0);
        // Objects left by earlier tests may still be in the table, so the shutdown test compares
        // against this count and not against zero.
        liveBefore = g_GCObjectTable.liveCount;

        module.callStackHead = &g_moduleCallStackHead;
        module.globalVariableCount = 2;
        module.instanceVariableCount = 3;
        module.variableNames = names;
        // Larger than the instance count on purpose: the last three entries are names the code
        // refers to, not variables of the module.
        module.variableNameCount = 6;
        // The descriptor is kept by address, which is why tests may still change its fields after
        // this call and before loading.
        CoreBootstrap_SetModule(&module);
    }
    void TearDown() override {
        // Tests that ended their own load, or never began one, have no global object left to shut
        // down.
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
        // The descriptor and its names are members of the fixture, so the pointer to them must be
        // dropped before they go away.
        CoreBootstrap_SetModule(nullptr);
        CoreBootstrap_SetVariableCounts(0, savedInstanceCount);
        Variable_BuiltIn_Free();
        g_moduleCallStackHead = nullptr;
    }

    // Not const, because loading writes resolved ids back into the records. An id of -1 marks a
    // name not yet resolved.
    CompiledNameRecord names[6] = {{"alpha", 100000}, {"beta", 100001}, {"gamma", 100002},
                                   {"room", -1},      {"nosuch", -1},   {"x", -1}};
    CompiledModuleDescriptor module;
    int savedInstanceCount = 0;
    int liveBefore = 0;
};

// Ids and global positions are separate numberings: "beta" has id 100001 but global position 1.
TEST_F(Bootstrap, ModuleNamesGetTheirIdsAndTheGlobalsTheirPositions) {
    ASSERT_TRUE(CoreBootstrap_BeginLoad());
    EXPECT_EQ(Code_Variable_Find("alpha"), 100000);
    EXPECT_EQ(Code_Variable_Find("beta"), 100001);
    EXPECT_EQ(Code_Variable_Find("gamma"), 100002);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, 0, 100002), "gamma");
    EXPECT_EQ(Code_Variable_FindGlobal("alpha"), 0);
    EXPECT_EQ(Code_Variable_FindGlobal("beta"), 1);
    EXPECT_EQ(Code_Variable_FindGlobal("gamma"), -1); // only the first two are globals
    EXPECT_EQ(Code_Variable_GlobalNameCount(), 2);
    // Built-ins named by compiled code get their table index; unknown stay -1.
    EXPECT_EQ(names[3].id, 1);
    EXPECT_EQ(names[4].id, -1);
    EXPECT_EQ(names[5].id, 0);
    // Names past the instance count are not registered as module variables.
    EXPECT_EQ(Code_Variable_Find("room"), -1);
    EXPECT_EQ(CoreBootstrap_GlobalVariableCount(), 2);
    EXPECT_EQ(Instance_VariableCount(), 3);
}

TEST_F(Bootstrap, GlobalObjectIsAPlainStructHoldingTheContainer) {
    ASSERT_TRUE(CoreBootstrap_BeginLoad());
    KXObjectBase* global = GC_GlobalObject();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->objectKind, kObjectKindStruct);
    EXPECT_EQ(global->fixedSlotCount, 3); // max(2 globals, 3 instance variables)
    // The count is set although no slot array exists; the container below is found by name
    // instead.
    EXPECT_EQ(global->fixedSlots, nullptr);
    EXPECT_EQ(global->defaultSlotKind, RValueKind::Unset);
    // The global object is created between BeginLoad and EndLoad, so it carries the generation
    // used for loading.
    EXPECT_EQ(global->generation, 4);
    EXPECT_EQ(GC_CurrentAllocGeneration(), 4);

    GCObjectContainer* container = ObjectContainer_Global();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->objectKind, kObjectKindContainer);
    // The container hangs on the global object as an ordinary named member, and that link is what
    // keeps it reachable for the collector.
    RValue* slot = global->FindSlotByName("ObjectContainer");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Kind(), RValueKind::Object);
    EXPECT_EQ(slot->obj, container);
    EXPECT_EQ(slot->flags, 0u);

    for (int g = 0; g < kGCGenerationCount; ++g)
        EXPECT_EQ(g_GCGenerations[g].number, g);
    // The remembered set is checked only while the collector is enabled.
    if (GC_IsEnabled()) {
        EXPECT_TRUE(g_GCGenerations[4].Remembers(global));
    }

    CoreBootstrap_EndLoad();
    EXPECT_EQ(GC_CurrentAllocGeneration(), 0);
}

// A count of 0 or -2 in the descriptor does not overwrite what was set before, so 4 globals and 5
// instance variables stand, and the global object gets max(4, 5) = 5 slots.
TEST_F(Bootstrap, DescriptorCountsBelowOneKeepTheEarlierCounts) {
    CoreBootstrap_SetVariableCounts(4, 5); // as the data file's variable chunk said
    module.globalVariableCount = 0;
    module.instanceVariableCount = -2;
    ASSERT_TRUE(CoreBootstrap_BeginLoad());
    EXPECT_EQ(CoreBootstrap_GlobalVariableCount(), 4);
    EXPECT_EQ(Instance_VariableCount(), 5);
    EXPECT_EQ(GC_GlobalObject()->fixedSlotCount, 5);
    // Five instance positions, but the table has six names: the first five
    // are registered, "x" is not.
    EXPECT_EQ(Code_Variable_Find("nosuch"), 100004);
    EXPECT_EQ(Code_Variable_Find("x"), -1);
    EXPECT_EQ(Code_Variable_GlobalNameCount(), 4);
}

// The name table, not the count, limits what is registered: one name gives one global although the
// descriptor says two. The capacity still follows the instance count of 50.
TEST_F(Bootstrap, ShortNameTableRegistersOnlyWhatItHas) {
    module.variableNameCount = 1;
    module.instanceVariableCount = 50;
    ASSERT_TRUE(CoreBootstrap_BeginLoad());
    EXPECT_EQ(Code_Variable_Find("alpha"), 100000);
    EXPECT_EQ(Code_Variable_Find("beta"), -1);
    EXPECT_EQ(Code_Variable_GlobalNameCount(), 1);
    EXPECT_EQ(Code_Variable_NameCapacity(), 50);
}

// Needs no load, since the head is looked up through the descriptor at each call.
TEST_F(Bootstrap, CallStackIsReadThroughTheModulesHeadVariable) {
    CallStackFrame outer{nullptr, "qvl_Script_outer", 3};
    CallStackFrame inner{&outer, "qvl_Script_inner", -1};
    g_moduleCallStackHead = &inner;
    EXPECT_EQ(CoreBootstrap_CallStackHead(), &inner);
    g_moduleCallStackHead = &outer;
    EXPECT_EQ(CoreBootstrap_CallStackHead(), &outer);
    // The head variable still points to a frame here, so the null result comes from the missing
    // module alone.
    CoreBootstrap_SetModule(nullptr);
    EXPECT_EQ(CoreBootstrap_CallStackHead(), nullptr);
}

TEST_F(Bootstrap, ContainerKeepsRunTimeObjectsAliveThroughTheGlobalObject) {
    ASSERT_TRUE(CoreBootstrap_BeginLoad());
    // Ending the load first makes the two objects below run-time allocations of generation 0.
    CoreBootstrap_EndLoad();
    KXObjectBase* kept = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    KXObjectBase* dropped = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    // The only difference between the two objects: without this call neither would be referenced.
    ObjectContainer_Add(kept);
    GC_CollectAll();
    // Compaction may move survivors to lower indices; the table is scanned
    // for the dropped pointer without dereferencing it.
    ASSERT_GE(kept->tableIndex, 0);
    EXPECT_EQ(g_GCObjectTable.At(kept->tableIndex), kept);
    for (int i = 0; i < g_GCObjectTable.capacity; ++i)
        EXPECT_NE(g_GCObjectTable.objects[i], dropped);
    // Looking an object up by its own index shows that its stored position still matches the table
    // after compaction.
    EXPECT_EQ(g_GCObjectTable.At(GC_GlobalObject()->tableIndex), GC_GlobalObject());
    EXPECT_EQ(g_GCObjectTable.At(ObjectContainer_Global()->tableIndex), ObjectContainer_Global());
}

// A game whose code runs as bytecode although a module is linked: the first
// pass read the variable chunk and patched the code with its ids, six
// globals at 100000..100005, more than the module has names.
TEST_F(Bootstrap, BytecodeKeepsTheVariableChunksIdsAndItsGlobalsLeaveTheContainerAlone) {
    // Restores the preference in a destructor because a failed ASSERT returns from the test early.
    struct RestorePreference {
        bool was = Code_BytecodePreferred();
        ~RestorePreference() { Code_SetBytecodePreferred(was); }
    } restore;
    const char* const chunkGlobals[] = {"score", "steps", "clocks", "contacts", "voice", "asked"};
    const int chunkCount = int(std::size(chunkGlobals));
    // Stands in for the first pass: names are registered and counts set before the load begins,
    // and the load must not replace them.
    Code_Variable_Init(chunkCount, 2, 0);
    for (int p = 0; p < chunkCount; ++p)
        ASSERT_EQ(Code_Variable_AddEntry(chunkGlobals[p], kVariableScopeGlobal, p), kVariableIdScriptBase + p);
    CoreBootstrap_SetVariableCounts(chunkCount, 2);
    Code_SetBytecodePreferred(true);

    ASSERT_TRUE(CoreBootstrap_BeginLoad());
    CoreBootstrap_EndLoad();
    for (int p = 0; p < chunkCount; ++p)
        EXPECT_EQ(Code_Variable_Find(chunkGlobals[p]), kVariableIdScriptBase + p) << chunkGlobals[p];
    EXPECT_EQ(Code_Variable_Find("alpha"), -1); // the module's tables are not bound
    EXPECT_EQ(CoreBootstrap_GlobalVariableCount(), chunkCount);
    EXPECT_EQ(Instance_VariableCount(), 2);

    // The running code writes every global by the id it was patched with;
    // the container must stay reachable and keep what it holds.
    KXObjectBase* kept = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    ObjectContainer_Add(kept);
    for (int p = 0; p < chunkCount; ++p) {
        // If the container's slot shared an id with one of the six globals, one of these writes
        // would replace it with a number, which the kind check below would reveal.
        RValue value;
        RValue_MakeReal(&value, double(p));
        Variable_SetGlobal(kVariableIdScriptBase + p, kVariableNoIndex, &value);
    }
    const RValue* slot = GC_GlobalObject()->FindSlotByName("ObjectContainer");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Kind(), RValueKind::Object);
    EXPECT_EQ(slot->obj, ObjectContainer_Global());
    // Remembered before collecting, so that a container freed and created anew would be noticed.
    const KXObjectBase* container = ObjectContainer_Global();
    ASSERT_NE(container, nullptr);
    GC_CollectAll();
    EXPECT_EQ(ObjectContainer_Global(), container);
    // Scanned for without dereferencing: freed, it would be gone.
    const KXObjectBase* survivors[] = {container, kept};
    for (const KXObjectBase* object : survivors) {
        bool found = false;
        for (int i = 0; i < g_GCObjectTable.capacity; ++i)
            found = found || g_GCObjectTable.objects[i] == object;
        EXPECT_TRUE(found);
    }
}

TEST_F(Bootstrap, ShutdownAndResetLeaveNoGlobalObjectContainerOrCache) {
    struct Case {
        const char* name;
        void (*end)();
        bool threadStays;
    };
    // The two ways of ending a load differ here in the collector thread alone: shutdown stops it,
    // reset leaves it running.
    for (const Case& c : {Case{"shutdown", CoreBootstrap_Shutdown, false}, Case{"reset", CoreBootstrap_Reset, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CoreBootstrap_BeginLoad());
        CoreBootstrap_EndLoad();
        // The thread may not be running at all, so the later check compares with this state
        // instead of expecting true.
        const bool threadAtLoad = GC_ThreadRunning();
        KXObjectBase* member = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
        // The three objects are held in different ways: as a member of the global object, through
        // the container, and not at all. All must be gone afterwards.
        GC_GlobalObject()->AddObject("member", member, 0);
        KXObjectBase* contained = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
        ObjectContainer_Add(contained);
        KXObjectBase* garbage = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
        // Noted before the end call, after which the global object and the container can no longer
        // be asked for.
        const KXObjectBase* made[] = {GC_GlobalObject(), ObjectContainer_Global(), member, contained, garbage};

        c.end();
        EXPECT_EQ(GC_ThreadRunning(), c.threadStays && threadAtLoad);
        EXPECT_EQ(GC_GlobalObject(), nullptr);
        EXPECT_EQ(ObjectContainer_Global(), nullptr);
        // Freed objects may be kept in a list per kind for reuse; those lists must be empty too.
        for (int kind = 0; kind < kObjectKindCacheCount; ++kind)
            EXPECT_EQ(KXObjectBase_FreeCacheHead(kind), nullptr) << kind;
        for (int g = 0; g < kGCGenerationCount; ++g)
            EXPECT_EQ(g_GCGenerations[g].remembered.Count(), 0) << g;
        // Every object the load and the game made is reclaimed (the table is
        // scanned for the pointers; none is dereferenced). Garbage left by
        // earlier tests of this process may go as well.
        for (const KXObjectBase* object : made)
            for (int i = 0; i < g_GCObjectTable.capacity; ++i)
                EXPECT_NE(g_GCObjectTable.objects[i], object);
        EXPECT_LE(g_GCObjectTable.liveCount, liveBefore);
    }
    // The reset case runs last and may leave the thread running, which must not carry over into
    // other tests.
    GC_StopThread();
}

TEST_F(Bootstrap, ASecondLoadAfterShutdownOrResetStartsAfresh) {
    for (void (*end)() : {CoreBootstrap_Shutdown, CoreBootstrap_Reset}) {
        // The previous round left "delta" in the record, so the first name is put back before
        // loading.
        names[0].name = "alpha";
        ASSERT_TRUE(CoreBootstrap_BeginLoad());
        CoreBootstrap_EndLoad();
        end();
        names[0].name = "delta";
        ASSERT_TRUE(CoreBootstrap_BeginLoad());
        EXPECT_EQ(Code_Variable_Find("delta"), 100000);
        // The new name takes over id 100000, and the old one must no longer be found, so the
        // registry was rebuilt and not added to.
        EXPECT_EQ(Code_Variable_Find("alpha"), -1);
        ASSERT_NE(GC_GlobalObject(), nullptr);
        EXPECT_NE(ObjectContainer_Global(), nullptr);
        CoreBootstrap_EndLoad();
        // Ends the second load, so that the next round begins without a global object.
        CoreBootstrap_Shutdown();
    }
}

} // namespace
