/*
 * Follows scripts from the data file to the call. The image collects records and names, Chunk
 * builds a counted table of record offsets, and loading turns these into registry entries,
 * followed by the module's extra functions. Script_Prepare then binds the entries to functions or
 * code objects, and Script_Perform runs them; a compiled script cannot be run before it is
 * prepared. The compiled functions below note their inputs in g_seen, where the tests read them
 * back. A script answers both to its index and to its index plus 100000.
 */
#include "core/support/RegistryTestSupport.h"

#include "core/code/CCode.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/object/ScriptRef.h"
#include "core/value/ValueText.h"

#include <string>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace script_registry_cases {

using namespace regtest;

namespace {

// What the compiled functions of the test module saw.
struct Seen {
    int calls = 0;
    KXObjectBase* self = nullptr;
    KXObjectBase* other = nullptr;
    // Stays -1 until a function has run, because 0 is a valid count.
    int argc = -1;
    // Keeps the pointers that were passed, not copies of the values, so tests can compare
    // addresses with their own arrays. They are usable only while those arrays live.
    std::vector<RValue*> args;
    // The kind found on entry, before the function writes its answer.
    RValueKind resultKind = RValueKind::Unset;
};
// Replaced in SetUp, so call counts start at 0 in each test. Within a test the later call
// overwrites the other fields.
Seen g_seen;

// Has to be called before the function writes its result, or resultKind would show the answer and
// not what the caller handed in.
void Record(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    ++g_seen.calls;
    g_seen.self = self;
    g_seen.other = other;
    g_seen.argc = argc;
    // With a null args the range is empty whatever argc says, so nothing is read through the null
    // pointer.
    g_seen.args.assign(args, args + (args ? argc : 0));
    g_seen.resultKind = result->Kind();
}

// Answers 7.
RValue* Authorized(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    Record(self, other, result, argc, args);
    *result = Real(7);
    return result;
}

// Sums its real arguments.
RValue* Add(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    Record(self, other, result, argc, args);
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += args[i]->real;
    *result = Real(sum);
    return result;
}

// Follows the protocol: the result becomes undefined first, then it gets a
// copy of the first argument.
RValue* Echo(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue** args) {
    Record(self, other, result, argc, args);
    *result = Undefined();
    // Runs after the result was cleared. If result and args[0] were the same value, the argument
    // would be gone by now, so the caller has to pass a separate result; a test below depends on
    // this.
    if (argc > 0) result->CopyFrom(args[0]);
    return result;
}

class ScriptRegistry : public RegistryFixture {
protected:
    // Describes a module of three functions and one extra, and registers it before anything is
    // loaded.
    void SetUp() override {
        RegistryFixture::SetUp();
        g_seen = Seen{};
        module.functions = functions;
        module.functionCount = 3;
        module.extraFunctions = extras;
        module.extraFunctionCount = 1;
        // The registry works with this very object: tests lower extraFunctionCount after this
        // call, and the next load follows the new count.
        CoreBootstrap_SetModule(&module);
    }

    // 0 "qvl_Script_authorized", 1 a hole, 2 "add" (stored bare), 3 the
    // constructor "qvl_Script_ctor", then the module's "qvl_Script_extra".
    void LoadStandard() {
        // The position in this list becomes the script index, and an offset of 0 makes a hole. In
        // 0x80000002 the top bit marks a constructor and the rest is code index 2.
        const std::vector<uint8_t> chunk =
            Chunk({image.Script("qvl_Script_authorized", 0), 0, image.Script("add", 1),
                   image.Script("qvl_Script_ctor", 0x80000002u)});
        ASSERT_TRUE(Load(chunk, image));
    }

    // Scripts are bound by position in this table, not by name. A script named "solo" with code
    // index 1, for example, gets Add.
    CompiledFunctionEntry functions[3] = {{"qvl_Script_authorized", Authorized, nullptr},
                                          {"qvl_Script_add", Add, nullptr},
                                          {"qvl_Script_ctor", Echo, nullptr}};
    // Holds the name, the code index and the extra word. This entry shares code index 1 with
    // "add".
    CompiledExtraFunction extras[1] = {{"qvl_Script_extra", 1, 77}};
    CompiledModuleDescriptor module;
    DataImage image;
};

TEST_F(ScriptRegistry, LoadKeepsChunkOrderHolesAndTheModulesExtraFunctions) {
    LoadStandard();
    // Four chunk entries, the hole included, plus one extra function.
    ASSERT_EQ(Script_Count(), 5);
    EXPECT_EQ(Script_Get(1), nullptr);
    EXPECT_STREQ(Script_GetFullName(0), "qvl_Script_authorized");
    EXPECT_STREQ(Script_GetFullName(2), "add");
    EXPECT_STREQ(Script_GetFullName(4), "qvl_Script_extra");
    EXPECT_STREQ(Script_GetFullName(1), "<undefined>");
    EXPECT_STREQ(Script_GetFullName(5), "<undefined>");
    ASSERT_NE(Script_Get(4), nullptr);
    // The extra function takes index 4, directly after the chunk's entries, so its id depends on
    // the chunk's length.
    EXPECT_EQ(Script_Get(4)->codeIndex, 1);
    EXPECT_EQ(Script_Get(4)->extraWord, 77);
    EXPECT_EQ(Script_Get(0)->extraWord, 0);
    EXPECT_TRUE(Script_Get(3)->IsConstructor());
    EXPECT_FALSE(Script_Get(0)->IsConstructor());
    // The names are the registry's copies, not the data file's bytes.
    const uint8_t* first = image.bytes.data();
    const uint8_t* last = first + image.bytes.size();
    const auto* name = reinterpret_cast<const uint8_t*>(Script_Get(0)->name);
    EXPECT_TRUE(name < first || name >= last);
    EXPECT_STREQ(Script_Get(0)->name, "qvl_Script_authorized");
}

TEST_F(ScriptRegistry, IdsAndIndexesNameTheSameScript) {
    LoadStandard();
    // Runs past both ends of the valid range 0 to 4. Index -1 pairs with id 99999, which must not
    // count as a script either.
    for (int index = -1; index <= 6; ++index)
        EXPECT_EQ(Script_Exists(index + 100000), Script_Exists(index)) << index;
    EXPECT_TRUE(Script_Exists(3));
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_FALSE(Script_Exists(5));
    // GetName drops the prefix that GetFullName keeps. A name stored bare, such as "add", comes
    // back unchanged.
    EXPECT_STREQ(Script_GetName(100000), "authorized");
    EXPECT_STREQ(Script_GetName(0), "authorized");
    EXPECT_STREQ(Script_GetName(2), "add");
    EXPECT_STREQ(Script_GetName(100001), "<undefined>");
    EXPECT_STREQ(Script_GetName(-1), "<undefined>");
}

TEST_F(ScriptRegistry, BothNameFormsResolveToOneId) {
    LoadStandard();
    // The stored name has the prefix, so the bare form matches only because the lookup allows for
    // the prefix as well.
    EXPECT_EQ(Script_FindIdByName("authorized"), 100000);
    EXPECT_EQ(Script_FindIdByName("qvl_Script_authorized"), 100000);
    EXPECT_STREQ(Script_GetName(Script_FindIdByName("authorized")), "authorized");
    EXPECT_EQ(Script_FindIdByName("add"), 100002);
    // "add" is stored bare: the prefixed form names nothing.
    EXPECT_EQ(Script_FindIdByName("qvl_Script_add"), -1);
    EXPECT_EQ(Script_FindIdByName("extra"), 100004);
    // Names are compared with regard to case.
    EXPECT_EQ(Script_FindIdByName("Authorized"), -1);
    EXPECT_EQ(Script_FindIdByName(""), -1);
    EXPECT_EQ(Script_FindIdByName(nullptr), -1);
    // Repeated after the failed lookups to show that a miss does not disturb later hits.
    EXPECT_EQ(Script_FindIdByName("qvl_Script_authorized"), 100000);
    EXPECT_EQ(Script_FindIdByName("add"), 100002);
}

TEST_F(ScriptRegistry, NamesakesFindTheHigherIndexButTheCompiledFunctionScanFromZero) {
    // The twins share both name and code index 0, so each kind of lookup has to choose between
    // them. Names are searched downwards and give index 1, while functions are searched upwards
    // and give index 0.
    const std::vector<uint8_t> chunk = Chunk(
        {image.Script("qvl_Script_twin", 0), image.Script("qvl_Script_twin", 0), image.Script("solo", 1)});
    ASSERT_TRUE(Load(chunk, image));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_FindIdByName("qvl_Script_twin"), 100001);
    EXPECT_EQ(Script_FindIdByName("twin"), 100001);
    EXPECT_EQ(Script_FindByCompiledFunction(Authorized), Script_Get(0));
    // The module's extra function at index 3 is bound to Add too; the upward scan reaches index 2
    // first.
    EXPECT_EQ(Script_FindByCompiledFunction(Add), Script_Get(2));
    // No script here has code index 2, so Echo is in the module but bound to nothing.
    EXPECT_EQ(Script_FindByCompiledFunction(Echo), nullptr);
    EXPECT_EQ(Script_FindByCompiledFunction(nullptr), nullptr);
}

TEST_F(ScriptRegistry, AHoleIsSkippedByEveryLookup) {
    // The hole is the last chunk entry and comes first in the downward scans.
    module.extraFunctionCount = 0;
    const std::vector<uint8_t> chunk = Chunk({image.Script("qvl_Script_a", 0), 0});
    ASSERT_TRUE(Load(chunk, image));
    ASSERT_TRUE(Script_Prepare());
    ASSERT_EQ(Script_Count(), 2);
    EXPECT_EQ(Script_FindIdByName("qvl_Script_a"), 100000);
    EXPECT_EQ(Script_FindIdByName("a"), 100000);
    EXPECT_EQ(Script_FindByCompiledFunction(Authorized), Script_Get(0));
    EXPECT_EQ(Script_FindByCodeIndex(0), nullptr); // compiled scripts have no code object
    EXPECT_FALSE(Script_Exists(100001));
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    RValue result = Undefined();
    EXPECT_FALSE(Script_Perform(100001, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_FALSE(Script_Perform(1, nullptr, nullptr, 0, &result, nullptr));
    // Neither the id nor the index of the hole led to a call.
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(ScriptRegistry, HostileChunksAreRefusedAndKeepTheLoadedScripts) {
    LoadStandard();
    const uint32_t name = image.Text("qvl_Script_bad");
    const uint32_t good = image.Record(name, 0);
    // The record itself lies inside the image, but its name offset points 100 bytes past the
    // image's end as it was before the record was added.
    const uint32_t badName = image.Record(uint32_t(image.bytes.size()) + 100, 0);
    // Taken after the last record was added, since each addition moves the end. The cases below
    // are built from this value.
    const uint32_t end = uint32_t(image.bytes.size());
    // The chunk lies apart from the image here, so offsets count from the chunk.
    struct Case {
        const char* label;
        std::vector<uint8_t> chunk;
        const char* problem;
        // The expected offset is that of the faulty word: the count sits at 0, the first record
        // offset at 4, the second at 8.
        const char* where;
    } cases[] = {
        {"empty chunk", {}, "no script count", "(chunk SCPT, offset 0)"},
        {"cut count", {1, 0}, "no script count", "(chunk SCPT, offset 0)"},
        {"count past the offsets", Chunk({good, good}), "script count larger than the chunk",
         "(chunk SCPT, offset 0)"},
        {"huge count", Chunk({}), "script count larger than the chunk", "(chunk SCPT, offset 0)"},
        {"record past the data", Chunk({end + 16}), "script record outside the data",
         "(chunk SCPT, offset 4)"},
        {"record across the end", Chunk({good, end - 4}), "script record outside the data",
         "(chunk SCPT, offset 8)"},
        {"record at the last byte", Chunk({0xFFFFFFFFu}), "script record outside the data",
         "(chunk SCPT, offset 4)"},
        {"name outside the data", Chunk({badName}), "script name or text outside the data",
         "(chunk SCPT, offset 4)"},
    };
    // Chunk writes a count that matches its list, so false counts are patched in afterwards. Here
    // 3 is claimed over two offsets.
    cases[2].chunk[0] = 3;
    // Computed in 32 bits, 0xFFFFFFFF * 4 + 4 wraps round to 0 and would seem to fit this chunk of
    // 4 bytes. The count has to be checked in a way that cannot wrap.
    cases[3].chunk = {0xFF, 0xFF, 0xFF, 0xFF};
    for (const Case& c : cases) {
        const std::string refusal = DataRefusalOf([&] { Load(c.chunk, image); });
        EXPECT_EQ(refusal.rfind("corrupt data file: ", 0), 0u) << c.label << ": " << refusal;
        EXPECT_NE(refusal.find(c.problem), std::string::npos) << c.label << ": " << refusal;
        EXPECT_NE(refusal.find(c.where), std::string::npos) << c.label << ": " << refusal;
        // The five standard scripts survive each refusal, so a chunk must be checked in full
        // before the old scripts are dropped.
        ASSERT_EQ(Script_Count(), 5) << c.label;
        EXPECT_STREQ(Script_GetFullName(4), "qvl_Script_extra") << c.label;
    }
    // Suppressed runtime errors do not let a damaged chunk through.
    Error_Suppressed = true;
    // Uses the record offset that lies past the data. The refusal is an exception of its own,
    // which Error_Suppressed does not hold back.
    EXPECT_THROW(Load(cases[4].chunk, image), DataFileError);
    // The refusal does not go through the runtime error state, so nothing is left pending.
    EXPECT_FALSE(Error_Pending);
    EXPECT_EQ(Script_Count(), 5);
}

TEST_F(ScriptRegistry, ARefusalInsideTheDataNamesTheFileOffset) {
    LoadStandard();
    // The chunk placed inside the image, as the loader hands it over.
    const std::vector<uint8_t> chunk = Chunk({image.Record(image.Text("qvl_Script_ok"), 0), 0x7FFFFFF0u});
    // Read before the insertion, when the image's size is exactly where the chunk will start.
    const auto chunkAt = uint32_t(image.bytes.size());
    image.bytes.insert(image.bytes.end(), chunk.begin(), chunk.end());
    const std::string refusal = DataRefusalOf([&] {
        // Called directly so that the chunk pointer lies within the image. Offsets in the message
        // then count from the image's start.
        Script_Load(image.bytes.data() + chunkAt, chunk.size(), image.bytes.data(), image.bytes.size(), 0);
    });
    // Skips the count (4 bytes) and the first, good offset (4 bytes) to reach the bad one, hence
    // chunkAt + 8.
    EXPECT_NE(refusal.find("(chunk SCPT, offset " + std::to_string(chunkAt + 8) + ")"), std::string::npos)
        << refusal;
    EXPECT_EQ(Script_Count(), 5);
}

TEST_F(ScriptRegistry, ANameWithoutTerminatorInsideTheDataIsRefused) {
    // Written with name offset 0 and patched below. The name has to come last in the image,
    // because data added after it could supply the zero byte that ends it.
    const uint32_t record = image.Record(0, 0);
    const auto nameOffset = uint32_t(image.bytes.size());
    image.bytes.insert(image.bytes.end(), {'a', 'b', 'c'}); // runs to the end unterminated
    // Changes only the lowest byte of the name offset, so the image must be shorter than 256 bytes
    // at this point.
    image.bytes[record] = uint8_t(nameOffset);
    const std::string refusal = DataRefusalOf([&] { Load(Chunk({record}), image); });
    EXPECT_NE(refusal.find("script name or text outside the data"), std::string::npos) << refusal;
    // Nothing was loaded before, so the refused chunk must leave the registry empty.
    EXPECT_EQ(Script_Count(), 0);
}

TEST_F(ScriptRegistry, SourceTextOutsideTheDataIsRefusedWithoutCodeEntries) {
    // With both switches off, the second word of a record is read as the offset of the source
    // text, where the other tests store a code index.
    GameData_Info().compiledMode = false;
    GameData_Info().hasCodeEntries = false;
    const uint32_t text = image.Text("return 1;");
    const std::vector<uint8_t> good = Chunk({image.Record(image.Text("qvl_Script_t"), text)});
    ASSERT_TRUE(Load(good, image));
    EXPECT_STREQ(Script_Get(0)->sourceText, "return 1;");
    // 1u << 30 lies far beyond this small image, while the name is valid, so the refusal can come
    // from the text alone.
    const std::vector<uint8_t> bad = Chunk({image.Record(image.Text("qvl_Script_u"), 1u << 30)});
    EXPECT_NE(DataRefusalOf([&] { Load(bad, image); }).find("script name or text outside the data"),
              std::string::npos);
    // The script of the earlier, good chunk is still there.
    EXPECT_STREQ(Script_GetFullName(0), "qvl_Script_t");
}

TEST_F(ScriptRegistry, PrepareBindsEveryScriptAndMakesTheMethodPrototype) {
    LoadStandard();
    ASSERT_TRUE(Script_Prepare());
    // Binding stores the address of the module's table entry, not of the function inside it.
    EXPECT_EQ(Script_Get(0)->compiledEntry, &functions[0]);
    EXPECT_EQ(Script_Get(2)->compiledEntry, &functions[1]);
    EXPECT_EQ(Script_Get(3)->compiledEntry, &functions[2]); // the constructor bit is not part of the index
    // The extra function has code index 1 and so shares its entry with "add".
    EXPECT_EQ(Script_Get(4)->compiledEntry, &functions[1]);
    EXPECT_EQ(Script_Get(0)->GetCode(), nullptr);

    KXObjectBase* prototype = Script_MethodPrototype();
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->className, "[[Method]]");
    EXPECT_EQ(prototype->prototype, nullptr);
    EXPECT_TRUE(prototype->IsExtensible());
    RValue* toString = prototype->FindSlotByName("toString");
    ASSERT_NE(toString, nullptr);
    // The enumerable flag is absent, so the method is not marked for listing with ordinary
    // members.
    EXPECT_EQ(toString->flags, kRValueFlagConfigurable | kRValueFlagWritable);
    ASSERT_EQ(toString->Kind(), RValueKind::Object);
    // Checked with ASSERT because the cast below is valid only for this kind of object.
    ASSERT_EQ(toString->obj->objectKind, kObjectKindScriptRef);
    EXPECT_EQ(static_cast<CScriptRef*>(toString->obj)->nativeCallback, Method_ToString);
    // A second prepare keeps the prototype.
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(Script_MethodPrototype(), prototype);
}

TEST_F(ScriptRegistry, ACodeIndexOutsideTheModuleIsACompilationError) {
    // The module has three functions, so 2 is the last valid index and 3 the first one outside.
    // Loading accepts both; the check comes when the scripts are bound.
    const std::vector<uint8_t> chunk =
        Chunk({image.Script("qvl_Script_near", 2), image.Script("qvl_Script_far", 3)});
    ASSERT_TRUE(Load(chunk, image));
    const std::string report = ReportOf([] { Script_Prepare(); });
    EXPECT_EQ(report.rfind("COMPILATION ERROR in Script: qvl_Script_far\n", 0), 0u) << report;
    EXPECT_NE(report.find("code index 3"), std::string::npos) << report;
    // The pending error text is part of the report, so it can still be read after the error was
    // raised.
    EXPECT_NE(report.find(Script_PendingErrorText()), std::string::npos);
    EXPECT_EQ(Script_Get(1)->compiledEntry, nullptr);

    // With errors suppressed, the same failure comes back as a false return value.
    Error_Suppressed = true;
    EXPECT_FALSE(Script_Prepare());
}

TEST_F(ScriptRegistry, WithoutAModuleCompiledScriptsCannotBeBound) {
    // Removed before loading, so neither extra functions nor a function table are available.
    // Loading still succeeds, and the failure shows in the prepare step.
    CoreBootstrap_SetModule(nullptr);
    ASSERT_TRUE(Load(Chunk({image.Script("qvl_Script_a", 0)}), image));
    const std::string report = ReportOf([] { Script_Prepare(); });
    EXPECT_EQ(report.rfind("COMPILATION ERROR in Script: qvl_Script_a\n", 0), 0u) << report;
}

TEST_F(ScriptRegistry, PrepareRunsTheGlobalInitialisationCodeOnTheGlobalObject) {
    ASSERT_TRUE(CoreBootstrap_BeginLoad());
    // These are code indexes into the module's table: 0 runs Authorized and 1 runs Add.
    // GameData_Info gets a pointer to this array, so it has to live until Script_Prepare is done.
    const int32_t init[] = {0, 1};
    GameData_Info().globalInitCode = init;
    GameData_Info().globalInitCount = 2;
    // An empty chunk, so the two recorded calls come from the initialisation code.
    ASSERT_TRUE(Load(Chunk({}), image));
    ASSERT_TRUE(Script_Prepare());
    EXPECT_EQ(g_seen.calls, 2);
    EXPECT_EQ(g_seen.self, GC_GlobalObject());
    EXPECT_EQ(g_seen.other, GC_GlobalObject());
    EXPECT_EQ(g_seen.argc, 0);

    // Index 1 is valid and 9 lies outside the three functions. The report names the offending
    // index.
    const int32_t far[] = {1, 9};
    GameData_Info().globalInitCode = far;
    const std::string report = ReportOf([] { Script_Prepare(); });
    EXPECT_NE(report.find("Global initialisation code 9"), std::string::npos) << report;
}

TEST_F(ScriptRegistry, ACompiledScriptGetsItsArgumentsByPointerAndLeavesThemIntact) {
    LoadStandard();
    ASSERT_TRUE(Script_Prepare());
    KXObjectBase* self = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    KXObjectBase* other = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
    RValue values[2] = {String("hello"), Real(2)};
    ScriptArguments list{values, 2};
    // Starts as a string to show that the compiled function does not see the old value of the
    // result.
    RValue result = String("previous");
    ASSERT_TRUE(Script_Perform(100000, self, other, 2, &result, &list));
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.other, other);
    ASSERT_EQ(g_seen.argc, 2);
    // Equal addresses mean the function works on the caller's own values, without copies.
    EXPECT_EQ(g_seen.args[0], &values[0]);
    EXPECT_EQ(g_seen.args[1], &values[1]);
    EXPECT_EQ(g_seen.resultKind, RValueKind::Undefined); // a fresh value, not "previous"
    EXPECT_EQ(TextOf(values[0]), "hello");
    // Still 1: the call has neither kept a reference nor given one back.
    EXPECT_EQ(values[0].str->RefCount(), 1);
    EXPECT_EQ(values[1].real, 2);
    ASSERT_EQ(result.Kind(), RValueKind::Real);
    EXPECT_EQ(result.real, 7);
    // By index as well as by id.
    ASSERT_TRUE(Script_Perform(2, self, other, 2, &result, &list));
    EXPECT_EQ(result.real, 2);
    // A compiled script leaves its arguments with the caller, who has to free them. A bytecode
    // script consumes them, as a later test shows.
    values[0].Free();
}

TEST_F(ScriptRegistry, AResultThatIsAlsoTheArgumentIsReadBeforeItIsReleased) {
    LoadStandard();
    ASSERT_TRUE(Script_Prepare());
    RValue values[1] = {String("same")};
    ScriptArguments list{values, 1};
    // Index 3 runs Echo, which clears its result before copying the argument. The function must
    // therefore write to a separate value, and the old string may be released only after the copy:
    // the count goes from 1 to 2 and back to 1.
    ASSERT_TRUE(Script_Perform(3, nullptr, nullptr, 1, &values[0], &list)); // x = ctor(x)
    EXPECT_EQ(TextOf(values[0]), "same");
    EXPECT_EQ(values[0].str->RefCount(), 1);
    values[0].Free();
}

TEST_F(ScriptRegistry, ManyArgumentsAndCountsBeyondTheListAreHandledSafely) {
    LoadStandard();
    ASSERT_TRUE(Script_Prepare());
    // Twenty arguments, each equal to its position plus one, so a lost or repeated argument would
    // change the sum.
    RValue values[20];
    for (int i = 0; i < 20; ++i)
        values[i] = Real(i + 1);
    ScriptArguments list{values, 20};
    RValue result = Undefined();
    ASSERT_TRUE(Script_Perform(2, nullptr, nullptr, 20, &result, &list));
    EXPECT_EQ(result.real, 210); // 1 + ... + 20
    EXPECT_EQ(g_seen.args[19], &values[19]);
    // A count larger than the list passes only the list.
    list.count = 3;
    // Ten are asked for but the list has three, so the smaller number is passed: 1 + 2 + 3 = 6.
    ASSERT_TRUE(Script_Perform(2, nullptr, nullptr, 10, &result, &list));
    EXPECT_EQ(g_seen.argc, 3);
    EXPECT_EQ(result.real, 6);
    // Without a list the count of 4 is ignored, and the function is called with no arguments.
    ASSERT_TRUE(Script_Perform(2, nullptr, nullptr, 4, &result, nullptr));
    EXPECT_EQ(g_seen.argc, 0);
    EXPECT_EQ(g_seen.args.size(), 0u);
}

TEST_F(ScriptRegistry, PerformOfAnUnknownOrUnboundScript) {
    LoadStandard();
    RValue result = Undefined();
    // In order: below the range, one past the last index, the same as an id, the hole at index 1,
    // and the id that stands for index -1.
    for (int id : {-1, 5, 100005, 100001, 99999})
        EXPECT_FALSE(Script_Perform(id, nullptr, nullptr, 0, &result, nullptr)) << id;
    // Loaded but not prepared: no compiled function to call.
    const std::string report = ReportOf([&] { Script_Perform(0, nullptr, nullptr, 0, &result, nullptr); });
    // Unlike an unknown id, which simply returns false, a known script that is not bound raises an
    // error naming it.
    EXPECT_NE(report.find("qvl_Script_authorized"), std::string::npos) << report;
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(ScriptRegistry, ABytecodeScriptReleasesItsArgumentsAfterTheRun) {
    // Pins a departure: the message "bytecode execution is not available" is the runner's own.
    CoreBootstrap_SetModule(nullptr);
    // In this mode scripts are bound to code objects, and the numbers 4 and 5 are their code
    // indexes. No module is needed.
    GameData_Info().compiledMode = false;
    GameData_Info().hasCodeEntries = true;
    ASSERT_TRUE(Load(Chunk({image.Script("qvl_Script_b", 4), image.Script("qvl_Script_empty", 5)}), image));
    ASSERT_TRUE(Script_Prepare());
    ASSERT_NE(Script_Get(0)->GetCode(), nullptr);
    EXPECT_EQ(Script_Get(0)->GetCode()->codeIndex, 4);
    EXPECT_EQ(Script_FindByCodeIndex(5), Script_Get(1));
    // The contents do not matter, as they are not executed here. Having some bytecode is what
    // makes Script_Perform start a run.
    const uint8_t words[4] = {1, 2, 3, 4};
    ASSERT_TRUE(Script_Get(0)->GetCode()->SetBytecode(words, 4));

    // Code without bytecode needs no run: the arguments stay.
    RValue values[2] = {String("kept"), Real(1)};
    ScriptArguments list{values, 2};
    RValue result = Undefined();
    // Returns true without consuming the arguments, because this script's code object was given no
    // bytecode.
    ASSERT_TRUE(Script_Perform(100001, nullptr, nullptr, 2, &result, &list));
    EXPECT_EQ(TextOf(values[0]), "kept");

    // No bytecode machine yet: the run is reported, the arguments are still
    // consumed and the argument globals restored.
    const std::string report = ReportOf([&] { Script_Perform(100000, nullptr, nullptr, 2, &result, &list); });
    EXPECT_EQ(report, "bytecode execution is not available");
    // Consumed arguments are released and left Undefined, even though the run ended in an error.
    EXPECT_EQ(values[0].Kind(), RValueKind::Undefined);
    EXPECT_EQ(values[1].Kind(), RValueKind::Undefined);
    // No other script was running, so restoring the argument globals brings them back to null and
    // 0.
    EXPECT_EQ(Script_ArgumentArray, nullptr);
    EXPECT_EQ(Script_ArgumentCount, 0);

    values[0] = String("again");
    Error_Suppressed = true;
    // The list still claims 2 values but the call asks for 1, so only the first is needed. With
    // errors suppressed the call returns true, and the failure shows in Error_Pending.
    EXPECT_TRUE(Script_Perform(100000, nullptr, nullptr, 1, &result, &list));
    EXPECT_TRUE(Error_Pending);
    EXPECT_EQ(values[0].Kind(), RValueKind::Undefined);
}

TEST_F(ScriptRegistry, InitAndFreeAnnounceThemselves) {
    Script_Init(); // nothing loaded: silent
    EXPECT_EQ(Console().debug, "");
    LoadStandard();
    Script_Init();
    // The message gives the number of scripts before they are dropped: the five of the standard
    // set.
    EXPECT_EQ(Console().debug, "Script_Init called with Script_Main_number 5\n");
    EXPECT_EQ(Script_Count(), 0);
    EXPECT_EQ(Script_Get(0), nullptr);
    // Clears the captured output, so the next check sees the text of Script_Free alone.
    Console() = Captured{};
    Script_Free();
    EXPECT_EQ(Console().debug, "Script_Free called\n");
}

TEST_F(ScriptRegistry, ASecondChunkReplacesEveryEarlierScript) {
    LoadStandard();
    module.extraFunctionCount = 0;
    // Index 0 is a hole this time. If an old entry survived the load, "authorized" would still be
    // found there.
    ASSERT_TRUE(Load(Chunk({0, image.Script("qvl_Script_new", 0)}), image));
    ASSERT_EQ(Script_Count(), 2);
    EXPECT_EQ(Script_Get(0), nullptr);
    EXPECT_EQ(Script_FindIdByName("authorized"), -1);
    EXPECT_EQ(Script_FindIdByName("new"), 100001);
}

TEST_F(ScriptRegistry, ThePendingErrorTextCanBeRebuiltFromItself) {
    Script_SetPendingErrorText("first");
    // The new text is the registry's own buffer. It has to be copied before the old buffer is
    // released or changed, or the source would vanish during the copy.
    Script_SetPendingErrorText(Script_PendingErrorText());
    EXPECT_STREQ(Script_PendingErrorText(), "first");
    Script_SetPendingErrorText("second");
    EXPECT_STREQ(Script_PendingErrorText(), "second");
}

} // namespace

} // namespace script_registry_cases
