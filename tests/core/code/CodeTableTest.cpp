/*
 * Code entries are added to a table and then run, with a module of two compiled functions behind
 * them. An entry's code index picks the module function it is bound to, and running the entry
 * calls that function, which records what it was given so that a test can compare it. The tests
 * also cover table growth, indexes outside the module, bytecode without a compiled function, the
 * struct of statics that a code object keeps, and the list that links all code objects. Because
 * binding uses the current module, the module has to be set before entries are added.
 */
#include "core/support/RegistryTestSupport.h"

#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/gc/GCObjectTable.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ScriptRef.h"

#include <string>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace code_table_cases {

using namespace regtest;

namespace {

// What the compiled body saw on its last run. The starting values differ from those a correct run
// leaves (argc -1, a non-null args, pending true), so a body that never ran cannot pass the
// checks.
struct Seen {
    int calls = 0;
    KXObjectBase* self = nullptr;
    KXObjectBase* other = nullptr;
    int argc = -1;
    RValue** args = reinterpret_cast<RValue**>(1);
    RValueKind resultKind = RValueKind::Unset;
    bool pendingDuringRun = true;
};
Seen g_seen;

// Records its call and answers the string "ran".
RValue* Body(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    ++g_seen.calls;
    g_seen.self = self;
    g_seen.other = other;
    g_seen.argc = argc;
    g_seen.args = args;
    // Read before the body writes its answer, so this is the state in which the caller handed the
    // result over.
    g_seen.resultKind = result->Kind();
    g_seen.pendingDuringRun = Error_Pending;
    *result = Undefined();
    RValue_SetString(result, "ran");
    return result;
}

class CodeTable : public RegistryFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first; the module is set on top of that, and the record of
        // the last run is cleared so that calls counts from 0 in each test.
        RegistryFixture::SetUp();
        g_seen = Seen{};
        module.functions = functions;
        module.functionCount = 2;
        CoreBootstrap_SetModule(&module);
    }

    // Adds entries until the table holds count of them.
    static void FillTo(int count) {
        // Code index -1 adds null entries, which count like others but make no code object. The
        // assertion leaves the loop when an add fails, since the count would then stop rising and
        // the loop would never end.
        while (Code_EntryCount() < count)
            ASSERT_GE(Code_AddEntry(-1, false), 0);
    }

    // The position in this array is the code index that entries are bound by: 0 is the object
    // event and 1 the script.
    CompiledFunctionEntry functions[2] = {{"qvl_Object_a_Create_0", Body, nullptr},
                                          {"qvl_Script_b", Body, nullptr}};
    CompiledModuleDescriptor module;
};

TEST_F(CodeTable, AnEmptyTableTakesTheLoadersCountThenGrowsByHalf) {
    GameData_Info().codeEntryCount = 10;
    EXPECT_EQ(Code_AddEntry(-1, false), 0);
    EXPECT_EQ(Code_EntryCapacity(), 10);
    // Filling the table to its last place does not grow it; only the add that finds no room does.
    FillTo(10);
    EXPECT_EQ(Code_EntryCapacity(), 10);
    EXPECT_EQ(Code_AddEntry(-1, false), 10);
    EXPECT_EQ(Code_EntryCapacity(), 15); // (10 x 3 + 1) / 2
    FillTo(15);
    EXPECT_EQ(Code_EntryCapacity(), 15);
    EXPECT_EQ(Code_AddEntry(-1, false), 15);
    EXPECT_EQ(Code_EntryCapacity(), 23); // (15 x 3 + 1) / 2
    EXPECT_EQ(Code_EntryCount(), 16);
}

TEST_F(CodeTable, WithoutALoaderCountTheTableStillStarts) {
    for (int declared : {0, -5}) {
        // Dropping the table first makes each pass start without a block, which is when the
        // declared count is read.
        Code_FreeEntries();
        GameData_Info().codeEntryCount = declared;
        EXPECT_EQ(Code_AddEntry(-1, false), 0) << declared;
        EXPECT_EQ(Code_EntryCapacity(), kCodeTableMinimumCapacity) << declared;
    }
    // A declared count of 1 grows 1 -> 2 -> 3 -> 5 like any other.
    Code_FreeEntries();
    GameData_Info().codeEntryCount = 1;
    // Capacity after each of five adds: 1, then (1 x 3 + 1) / 2 = 2, (2 x 3 + 1) / 2 = 3 and (3 x
    // 3 + 1) / 2 = 5, and the fifth add still fits in 5.
    const int expected[] = {1, 2, 3, 5, 5};
    for (int capacity : expected) {
        ASSERT_GE(Code_AddEntry(-1, false), 0);
        EXPECT_EQ(Code_EntryCapacity(), capacity);
    }
}

TEST_F(CodeTable, EntriesAreReadOnlyInsideTheTable) {
    GameData_Info().codeEntryCount = 4;
    EXPECT_EQ(Code_AddEntry(0, false), 0);
    EXPECT_EQ(Code_AddEntry(-1, false), 1);
    EXPECT_EQ(Code_AddEntry(1, true), 2);
    // The null entry has its place in the count, so the entries after it keep their numbers.
    ASSERT_EQ(Code_EntryCount(), 3);
    ASSERT_NE(Code_GetEntry(0), nullptr);
    EXPECT_EQ(Code_GetEntry(1), nullptr); // code index -1 leaves a null entry
    ASSERT_NE(Code_GetEntry(2), nullptr);
    EXPECT_TRUE(Code_GetEntry(2)->constructorFlag);
    EXPECT_EQ(Code_GetEntry(3), nullptr); // the count itself
    EXPECT_EQ(Code_GetEntry(-1), nullptr);
}

TEST_F(CodeTable, CodeIsBoundToTheModulesFunctionOfItsIndex) {
    GameData_Info().codeEntryCount = 4;
    CCode* code = Code_GetEntry(Code_AddEntry(1, false));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->codeIndex, 1);
    EXPECT_EQ(code->compiledEntry, &functions[1]);
    EXPECT_STREQ(code->name, "qvl_Script_b");
    EXPECT_EQ(code->kind, kCodeKindCode);

    // 2 is the first index past the module's two functions, and -7 is negative without being the
    // -1 that stands for no code. Both still give a code object, only with no function bound.
    for (int index : {2, -7}) {
        // Empties the log so that the message found belongs to this index and not to an earlier
        // pass.
        Console() = Captured{};
        CCode* outside = Code_GetEntry(Code_AddEntry(index, false));
        ASSERT_NE(outside, nullptr);
        EXPECT_EQ(outside->compiledEntry, nullptr) << index;
        EXPECT_NE(Console().log.find("Code entry " + std::to_string(index)), std::string::npos)
            << Console().log;
    }
}

TEST_F(CodeTable, ACompiledEntryRunsIntoAFreshResultWithoutArguments) {
    KXObjectBase* self = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    KXObjectBase* other = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    CCode* code = Code_GetEntry(Code_AddEntry(0, false));
    RValue result = String("old");
    RefCountedString* old = result.str;
    // The text now has two holders, the result and this test, so the count of 1 after the run
    // shows that exactly the result's share was released.
    old->AddRef(); // watch the old text's holders
    Error_Pending = true;
    EXPECT_TRUE(Code_Execute(self, other, code, &result, 0));
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.other, other);
    EXPECT_EQ(g_seen.argc, 0);
    EXPECT_EQ(g_seen.args, nullptr);
    // Pending was set to true just before the run, so it was cleared before the body was called
    // and not after it.
    EXPECT_FALSE(g_seen.pendingDuringRun);
    EXPECT_EQ(g_seen.resultKind, RValueKind::Undefined);
    EXPECT_EQ(TextOf(result), "ran");
    EXPECT_EQ(old->RefCount(), 1); // the result let go of it
    RefCountedString_Free(old);
    result.Free();
}

TEST_F(CodeTable, OldExecIsLoggedOnceAndCodeStillRuns) {
    Runner_Options().oldExec = true;
    CCode* code = Code_GetEntry(Code_AddEntry(0, false));
    RValue result = Undefined();
    Code_Execute(nullptr, nullptr, code, &result, 0);
    // The second run goes through the other entry point, so the single log line is shared by both.
    Code_ExecuteOrError(nullptr, nullptr, code, &result, 0);
    EXPECT_EQ(g_seen.calls, 2);
    const std::string& log = Console().log;
    const size_t first = log.find("-oldexec");
    ASSERT_NE(first, std::string::npos) << log;
    // Searching from one past the first match finds a second message if there is one.
    EXPECT_EQ(log.find("-oldexec", first + 1), std::string::npos) << log;
    result.Free();
}

TEST_F(CodeTable, BytecodeIsReportedUntilThereIsAMachine) {
    // Pins a departure: the message "bytecode execution is not available" is the runner's own.
    CoreBootstrap_SetModule(nullptr);
    CCode* code = Code_GetEntry(Code_AddEntry(0, false));
    const uint8_t words[8] = {};
    ASSERT_TRUE(code->SetBytecode(words, 8));
    RValue result = Real(5);
    EXPECT_EQ(ReportOf([&] { Code_Execute(nullptr, nullptr, code, &result, 0); }),
              "bytecode execution is not available");
    // With errors suppressed nothing is raised: the run returns true, the failure shows only in
    // Error_Pending, and the result keeps its 5.
    Error_Suppressed = true;
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result, 0));
    EXPECT_TRUE(Error_Pending);
    EXPECT_EQ(result.real, 5);
    // A negative size is refused and leaves the earlier bytecode size in place.
    EXPECT_FALSE(code->SetBytecode(words, -1));
    EXPECT_EQ(code->bytecodeSize, 8);
}

TEST_F(CodeTable, CodeOfNoKnownKindRunsNothing) {
    CCode* code = Code_GetEntry(Code_AddEntry(0, false));
    RValue result = Real(5);
    // None of these is a kind that can run. The call still returns true, so true means only that
    // no error stopped it and not that code ran; a null code object is treated the same way.
    for (int kind : {0, -1, 4}) {
        code->kind = kind;
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, code, &result, 0)) << kind;
    }
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, nullptr, &result, 0));
    EXPECT_EQ(result.real, 5);
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(CodeTable, TheStaticStructIsMadeOnceAndKeptAlive) {
    ASSERT_TRUE(CoreBootstrap_BeginLoad());
    CCode* code = Code_GetEntry(Code_AddEntry(0, false));
    KXObjectBase* statics = code->GetStatic();
    ASSERT_NE(statics, nullptr);
    // The first call makes the struct and later ones return the same object, so whatever is stored
    // in it lasts between runs.
    EXPECT_EQ(code->GetStatic(), statics);
    EXPECT_STREQ(statics->className, "[[Method]]");
    EXPECT_EQ(statics->prototype, nullptr);
    EXPECT_TRUE(statics->IsExtensible());
    RValue* toString = statics->FindSlotByName("toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, kRValueFlagConfigurable | kRValueFlagWritable);
    // The kind is asserted before the cast, because static_cast checks nothing at run time.
    ASSERT_EQ(toString->Kind(), RValueKind::Object);
    auto* function = static_cast<CScriptRef*>(toString->obj);
    ASSERT_NE(function->nativeCallback, nullptr);

    // Its toString lists the struct's members.
    RValue member = Real(3);
    statics->AddRValue("sx_a", &member, 7);
    RValue text = Undefined();
    function->nativeCallback(&text, statics, statics, 0, nullptr);
    EXPECT_NE(TextOf(text).find("sx_a : 3"), std::string::npos) << TextOf(text);
    text.Free();

    // The test registers no root for the struct, so surviving a full collection depends on the
    // hold its code object has on it.
    GC_CollectAll();
    // Checked before it is used as an index; finding the same pointer in that slot shows that the
    // object is still registered there.
    ASSERT_GE(statics->tableIndex, 0);
    EXPECT_EQ(g_GCObjectTable.objects[statics->tableIndex], statics);
    EXPECT_STREQ(statics->className, "[[Method]]");
}

TEST_F(CodeTable, CodeObjectsAreListedInOrderOfMaking) {
    // Made directly and not through the table, so the test owns these objects and deletes them
    // itself. Two share index 40, and the lookup gives the one made first.
    CCode* first = new CCode(40, false);
    CCode* second = new CCode(41, false);
    CCode* again = new CCode(40, true);
    EXPECT_EQ(CCode::FindByIndex(40), first);
    EXPECT_EQ(CCode::FindByIndex(41), second);
    EXPECT_EQ(CCode::FindByIndex(42), nullptr);
    delete first;
    // Deleting an object unlinks it, so the lookup moves on to the next one with the same index.
    EXPECT_EQ(CCode::FindByIndex(40), again);
    int seen = 0;
    // The list may hold code objects from elsewhere, so only the two still alive here are counted.
    for (CCode* code = CCode::First(); code; code = code->Next())
        if (code == second || code == again) ++seen;
    EXPECT_EQ(seen, 2);
    delete again;
    delete second;
    EXPECT_EQ(CCode::FindByIndex(40), nullptr);
}

} // namespace

} // namespace code_table_cases
