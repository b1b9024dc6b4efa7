/*
 * Tests how named exports of a shared library are defined, called and freed through the DLL_
 * functions, using a fixture library copied into a test game's folder. A definition yields an
 * index, and that index leads to the signature code, the loaded path and the call itself.
 * Arguments and results travel as RValues, which a helper turns into text so that numbers and
 * strings compare alike. Refusals are checked by their return value and, for several, by the
 * captured log. The last test also covers events raised from a library's own thread: they reach a
 * handler only when the pump runs, and the handler copies the event's map for later comparison.
 */
#include "net/extension/ExtensionTestSupport.h"

#include "core/value/RefCountedString.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"

#include <map>
#include <string>
#include <vector>

namespace {

using exttest::ExtensionWorld;

class ExtensionCalls : public ExtensionWorld {
protected:
    void SetUp() override {
        ExtensionWorld::SetUp();
        library = PlaceLibrary("fixture.so");
    }
    // The copy's path, in the same form DLL_LoadedPath reports once the library is loaded.
    std::string library;
};

// Numbers print with %g, so 6.5 gives "6.5" and 1496 gives "1496". A string without a body gives
// "", and any kind other than string or real shows up as "-999".
std::string ExtensionCallsTest_Text(const RValue& v) {
    if (v.Kind() == RValueKind::String) return v.str ? v.str->Text() : "";
    char text[64];
    std::snprintf(text, sizeof text, "%g", v.Kind() == RValueKind::Real ? v.real : -999.0);
    return text;
}

// Each call shape: its code, and the arguments arriving in order with the
// result coming back in its kind.
TEST_F(ExtensionCalls, EachSignatureCallsWithItsArgumentsAndResultKinds) {
    struct Case {
        const char* name;
        std::vector<int> types; // 1 string, 0 real
        bool resultIsString;
        // Decimal digits, 1 for a real and 2 for a string. The units digit is the result, the tens
        // digit the first argument, and so on leftwards: (string, real) returning a string is 2 +
        // 2*10 + 1*100 = 122. Sixteen reals have the code 0.
        int code;
        std::vector<std::string> arguments; // a number unless its type is 1
        std::string expected;
    };
    // Argument i has the value i and is expected to be weighted by i, so the sum is 1 + 4 + ... +
    // 256 = 1496. Two arguments changing places would lower it: 1 and 2 swapped add 4 instead of
    // 5.
    std::vector<std::string> sixteen;
    double weighted = 0;
    for (int i = 1; i <= 16; ++i) {
        sixteen.push_back(std::to_string(i));
        weighted += i * i;
    }
    const Case cases[] = {
        {"fixture_constant", {}, false, 1, {}, "42"},
        {"fixture_nothing", {}, true, 2, {}, ""},
        {"fixture_add", {0, 0}, false, 111, {"2.5", "4"}, "6.5"},
        {"fixture_pair_text", {0, 0}, true, 112, {"2", "3"}, "2:3"},
        {"fixture_length", {1}, false, 21, {"hello"}, "5"},
        {"fixture_greeting", {1, 0}, true, 122, {"hi", "2"}, "hi!hi!"},
        {"fixture_join", {0, 1, 0, 1}, true, 21212, {"1.5", "b", "-3", "d"}, "1.5|b|-3|d"},
        {"fixture_weighted", std::vector<int>(16, 0), false, 0, sixteen, std::to_string(int(weighted))},
    };
    for (const Case& c : cases) {
        bool isString[kExternalMaxArguments] = {};
        for (size_t i = 0; i < c.types.size(); ++i)
            isString[i] = c.types[i] == 1;
        const int index =
            DLL_Define(library.c_str(), c.name, 0, int(c.types.size()), isString, c.resultIsString);
        ASSERT_GE(index, 0) << c.name;
        EXPECT_EQ(DLL_FunctionSignature(index), c.code) << c.name;
        // The code worked out from the types alone must agree with the one stored at definition.
        EXPECT_EQ(DLL_SignatureCode(int(c.types.size()), isString, c.resultIsString), c.code) << c.name;
        RValue args[kExternalMaxArguments];
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            RValue_MakeUndefined(&args[i]);
            if (isString[i])
                RValue_MakeString(&args[i], c.arguments[i].c_str());
            else
                RValue_MakeReal(&args[i], std::stod(c.arguments[i]));
        }
        RValue result;
        RValue_MakeUndefined(&result);
        EXPECT_TRUE(DLL_Call(index, int(c.arguments.size()), args, &result)) << c.name;
        EXPECT_EQ(result.Kind(), c.resultIsString ? RValueKind::String : RValueKind::Real) << c.name;
        EXPECT_EQ(ExtensionCallsTest_Text(result), c.expected) << c.name;
        // The result and the arguments may hold strings, so each is released before the next case.
        result.Free();
        for (size_t i = 0; i < c.arguments.size(); ++i)
            args[i].Free();
    }
}

TEST_F(ExtensionCalls, DefinitionsOutsideTheLimitsAreRefusedWithTheirMessage) {
    bool strings[kExternalMaxArguments + 1] = {};
    // Makes the fifth argument a string. Four arguments may mix kinds, as fixture_join does above;
    // from five on they must all be numbers.
    strings[4] = true;
    // A null type array stands for all reals, so here the count of 17 alone causes the refusal.
    EXPECT_EQ(DLL_Define(library.c_str(), "fixture_add", 0, 17, nullptr, false), -1);
    EXPECT_NE(filetest::CapturedLog().find(
                  "ERROR :: DLL_Define :: function fixture_add has too many parameters (limit 16) - has 17\n"),
              std::string::npos);
    EXPECT_EQ(DLL_Define(library.c_str(), "fixture_add", 0, 5, strings, false), -1);
    EXPECT_NE(filetest::CapturedLog().find("ERROR :: DLL_Define :: function fixture_add has more than 4 "
                                           "parameters and they are not all numbers\n"),
              std::string::npos);
    EXPECT_EQ(DLL_Define(library.c_str(), "no_such_export", 0, 0, nullptr, false), -1);
    EXPECT_EQ(DLL_Define((game + "/missing.dll").c_str(), "fixture_add", 0, 2, nullptr, false), -1);
    EXPECT_NE(filetest::CapturedLog().find("LoadLibraryW " + game + "/missing.dll failed"), std::string::npos);
}

// A name the game gives that does not load is looked for under the
// platform's forms of its stem, in a fixed order.
TEST_F(ExtensionCalls, AlternativeNamesAreTriedInTheirOrder) {
    // Each row places files of which the expected one comes first in the search. Together the rows
    // give foo.so, libfoo.so, foo_x64.so, libfoo_x64.so, and for the other suffixes foo_arm.so
    // before libfoo_arm64.so, libfoo_arm.so before foo_arm64.so, and that before libfoo_arm64.so.
    struct Case {
        std::vector<std::string> present;
        std::string loaded;
    } cases[] = {
        {{"libfoo_x64.so"}, "libfoo_x64.so"},
        {{"foo.so", "libfoo.so"}, "foo.so"},
        {{"libfoo.so", "foo_x64.so"}, "libfoo.so"},
        {{"libfoo_x64.so", "foo_x64.so"}, "foo_x64.so"},
        {{"foo_arm.so", "libfoo_arm64.so"}, "foo_arm.so"},
        {{"libfoo_arm.so", "foo_arm64.so"}, "libfoo_arm.so"},
        {{"libfoo_arm64.so", "foo_arm64.so"}, "foo_arm64.so"},
        {{"libfoo_arm64.so"}, "libfoo_arm64.so"},
    };
    for (const Case& c : cases) {
        const std::string dir = game + "/alt";
        // A file left from the previous row could win the search, so the folder starts empty.
        std::filesystem::remove_all(dir);
        for (const std::string& name : c.present)
            PlaceLibrary(dir + "/" + name);
        // The stem ends at the first dot: "foo.version.dll" is searched for as "foo", not
        // "foo.version".
        const int index = DLL_Define((dir + "/foo.version.dll").c_str(), "fixture_add", 0, 2, nullptr, false);
        ASSERT_GE(index, 0) << c.loaded;
        EXPECT_EQ(std::string(DLL_LoadedPath(index)), dir + "/" + c.loaded);
        RValue result = CallReals(index, {1, 2});
        EXPECT_EQ(result.real, 3);
        // Every row defines the same name and export, and a repeated definition keeps its index,
        // so all libraries are released before the next row.
        DLL_FreeAll();
    }
}

// A game's name is looked for on its read side; a library only in the save
// area is not loaded from there.
TEST_F(ExtensionCalls, LibrariesLoadFromTheReadSideNeverTheSaveArea) {
    PlaceLibrary(save + "/saved.so");
    EXPECT_EQ(DLL_Define("saved.so", "fixture_add", 0, 2, nullptr, false), -1);
    EXPECT_NE(filetest::CapturedLog().find("saved.so in the save area is not loaded"), std::string::npos);
    const int index = DLL_Define("fixture.so", "fixture_add", 0, 2, nullptr, false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(std::string(DLL_LoadedPath(index)), library);
    // external_free names the library as the game does.
    DLL_Free("fixture.so");
    // The index outlives the library, but its path is now empty.
    EXPECT_EQ(std::string(DLL_LoadedPath(index)), "");
}

TEST_F(ExtensionCalls, ASecondDefinitionKeepsItsIndexAndTakesTheNewTypes) {
    const int first = DLL_Define(library.c_str(), "fixture_add", 0, 2, nullptr, false);
    const int other = DLL_Define(library.c_str(), "fixture_constant", 0, 0, nullptr, false);
    // Same library and export as the first definition, now with three arguments instead of two.
    const int second = DLL_Define(library.c_str(), "fixture_add", 1, 3, nullptr, false);
    ASSERT_GE(first, 0);
    EXPECT_NE(other, first);
    EXPECT_EQ(second, first);
    // Three reals and a real result: 1 + 10 + 100 + 1000.
    EXPECT_EQ(DLL_FunctionSignature(first), 1111);
    EXPECT_EQ(CallReals(first, {1, 2}).real, 0) << "two arguments no longer fit";
    // The export adds its first two arguments, so the 100 leaves the sum at 3.
    EXPECT_EQ(CallReals(first, {1, 2, 100}).real, 3);
}

// Calls that call nothing answer the real 0 and never reach the library.
TEST_F(ExtensionCalls, CallsThatDoNotFitOrAreSwitchedOffCallNothing) {
    const int add = DLL_Define(library.c_str(), "fixture_add", 0, 2, nullptr, false);
    ASSERT_GE(add, 0);
    struct Case {
        const char* what;
        int index;
        std::vector<double> arguments;
        bool off;
    } cases[] = {
        {"three arguments to a function of two", add, {1, 2, 3}, false},
        {"one argument to a function of two", add, {1}, false},
        {"an index never defined", add + 100, {1, 2}, false},
        {"a negative index", -1, {1, 2}, false},
        {"-ext", add, {1, 2}, true},
    };
    for (const Case& c : cases) {
        // Read before the switch is set and compared after it is cleared, so calls are on for both
        // readings.
        const double before = LibraryCalls(library.c_str());
        ExternalCallsOff = c.off;
        RValue args[4];
        for (size_t i = 0; i < c.arguments.size(); ++i)
            RValue_MakeReal(&args[i], c.arguments[i]);
        RValue result;
        // Starting from a string shows that a refused call overwrites the result with the real 0
        // instead of leaving it alone.
        RValue_MakeString(&result, "old");
        EXPECT_FALSE(DLL_Call(c.index, int(c.arguments.size()), args, &result)) << c.what;
        ExternalCallsOff = false;
        EXPECT_EQ(result.Kind(), RValueKind::Real) << c.what;
        EXPECT_EQ(result.real, 0) << c.what;
        EXPECT_EQ(LibraryCalls(library.c_str()), before) << c.what;
    }
    DLL_Free(library.c_str());
    EXPECT_EQ(CallReals(add, {1, 2}).real, 0) << "a freed library";
}

struct ExtensionCallsEvent {
    int subtype = -1;
    std::map<std::string, std::string> map;
};

// Runs inside Async_DispatchPending; user is the test's vector. The map's pairs are copied as text
// so the test can compare them after the pump has returned. An event without a map is still
// recorded, with no pairs.
void ExtensionCallsTest_OnEvent(int subtype, void* user) {
    auto* events = static_cast<std::vector<ExtensionCallsEvent>*>(user);
    ExtensionCallsEvent event;
    event.subtype = subtype;
    // Held from the lookup to the end of the walk, since library threads build maps as well.
    DsLockScope lock;
    if (CDS_Map* map = DS_FindMap(AsyncLoad_Get()))
        for (DsMapNode* node = map->FindFirst(); node; node = map->Next(node))
            event.map[ExtensionCallsTest_Text(node->key)] = ExtensionCallsTest_Text(node->value);
    events->push_back(event);
}

// A library that registered for the callbacks raises an asynchronous event
// from a thread of its own; the step's pump delivers it with its map.
TEST_F(ExtensionCalls, ALibraryThreadRaisesAnEventThroughTheCallbacks) {
    // The test never calls this export itself; defining it has to be enough for the library to
    // receive the callbacks.
    ASSERT_GE(DLL_Define(library.c_str(), "fixture_RegisterCallbacks", 0, 4, nullptr, false), 0);
    const int raise = DLL_Define(library.c_str(), "fixture_raise_event", 0, 1, nullptr, false);
    const int wait = DLL_Define(library.c_str(), "fixture_wait_event", 0, 0, nullptr, false);
    ASSERT_GE(raise, 0);
    ASSERT_GE(wait, 0);
    std::vector<ExtensionCallsEvent> events;
    Async_SetEventHandler(ExtensionCallsTest_OnEvent, &events);
    ASSERT_EQ(CallReals(raise, {21}).real, 1);
    // The pump may run while the thread fills its map.
    Async_DispatchPending();
    // Waits for the thread's event to be ready, so the second pump is certain to find it.
    // Whichever pump delivers it, exactly one event must arrive.
    const double map = CallReals(wait, {}).real;
    EXPECT_GE(map, 0);
    Async_DispatchPending();
    // The handler points at the local vector, so it is removed before a failing ASSERT below can
    // leave the test.
    Async_SetEventHandler(nullptr, nullptr);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].subtype, 70);
    const std::map<std::string, std::string> expected{
        {"event_type", "fixture"}, {"value", "21"}, {"twice", "42"}, {"from", "thread"}};
    EXPECT_EQ(events[0].map, expected);
}

} // namespace
