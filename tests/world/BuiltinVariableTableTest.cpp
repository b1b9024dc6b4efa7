// The built-in variable table: registration order and indexes, the name
// index, the cap, routing between instances and structs through the
// variable layer, read-only variables and the setters' conversion rules.

#include "core/support/SlotTestSupport.h"

#include "core/code/GlobalVariables.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "world/WorldInstall.h"
#include "world/variables/BuiltinVariableTable.h"
#include "world/variables/VariableConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace slottest;
using objtest::Real;

// Each test starts from a freshly registered table with the collector on and the runner headless.
// The tests change process-wide state, so whatever SetUp switches is saved in members and put back
// in TearDown.
class VariableTable : public SlotFixture {
protected:
    void SetUp() override {
        SlotFixture::SetUp();
        World_Install();
        // The old collector and headless settings have to be read before they are overwritten,
        // since TearDown restores them from these members.
        m_gcWasEnabled = GC_IsEnabled();
        GC_SetEnabled(true);
        Code_Variable_Init(0, 8, 0);
        Variable_BuiltIn_Init();
        m_wasHeadless = Runner_Options().headless;
        Runner_Options().headless = true;
    }
    // Undoes SetUp roughly in reverse: instances go first, while the built-in table still exists
    // and the collector is still on, and the base fixture goes last.
    void TearDown() override {
        for (CInstance* i : m_instances)
            objtest::DisposeNow(i);
        Variable_BuiltIn_Free();
        // Later suites run as the runner was: headless, GC_CollectAll does
        // nothing, and the camera suites found their objects uncollected.
        Runner_Options().headless = m_wasHeadless;
        GC_SetEnabled(m_gcWasEnabled);
        // Some tests write to the shared event context directly, so it is replaced by a default
        // one here.
        Event_Context() = EventContext{};
        SlotFixture::TearDown();
    }
    // The fixture keeps the pointer and disposes of the instance in TearDown, so a test must not
    // dispose of it itself.
    CInstance* Make(int objectIndex) {
        auto* i = new CInstance(objectIndex);
        m_instances.push_back(i);
        return i;
    }
    bool m_gcWasEnabled = false;
    bool m_wasHeadless = false;
    std::vector<CInstance*> m_instances;
};

// An index is a position in registration order, so inserting an entry anywhere but at the end
// shifts those after it. With 213 entries the last index is 212, and the global threshold of 89 is
// the index of argument_relative, right after sequence_instance at 88.
TEST_F(VariableTable, RegistrationOrderGivesTheIndexes) {
    EXPECT_EQ(Variable_BuiltIn_Count(), 213);
    EXPECT_EQ(Variable_BuiltIn_GlobalThreshold(), 89);
    struct {
        const char* name;
        int index;
    } cases[] = {{"x", 0},
                 {"gravity_direction", 12},
                 {"alarm", 16},
                 {"sequence_instance", 88},
                 {"argument_relative", 89},
                 {"argument15", 106},
                 {"font_texture_page_size", 206},
                 {"os_type", 207},
                 {"browser_height", 212}};
    for (const auto& c : cases) {
        EXPECT_EQ(Variable_BuiltIn_Find(c.name), c.index) << c.name;
        EXPECT_STREQ(Variable_BuiltIn_Name(c.index), c.name);
    }
    // Look-up by name is case-sensitive and gives -1 for a miss. Look-up by index answers with a
    // placeholder text, both for -1 and for 213, the first index past the end.
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);
    EXPECT_STREQ(Variable_BuiltIn_Name(-1), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_Name(213), "<unknown built-in variable>");
}

// Both spellings are registered separately, so the entry pointers differ while the accessor
// functions are the same. A change to one accessor has to reach both entries.
TEST_F(VariableTable, ColourAndColorAreTwoEntriesWithOneAccessorPair) {
    const BuiltinVariable* color = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("background_color"));
    const BuiltinVariable* colour = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("background_colour"));
    ASSERT_NE(color, nullptr);
    ASSERT_NE(colour, nullptr);
    EXPECT_NE(color, colour);
    EXPECT_EQ(color->getter, colour->getter);
    EXPECT_EQ(color->setter, colour->setter);
}

// Writability shows in two places that must agree: canSet is false and the setter pointer is null.
// A caller that checked only one of them would otherwise go wrong.
TEST_F(VariableTable, ReadOnlyVariablesHaveNoSetter) {
    for (const char* name : {"fps", "id", "object_index", "event_type", "os_type", "instance_count"}) {
        const BuiltinVariable* e = Variable_BuiltIn_Entry(Variable_BuiltIn_Find(name));
        ASSERT_NE(e, nullptr) << name;
        EXPECT_FALSE(e->canSet) << name;
        EXPECT_EQ(e->setter, nullptr) << name;
    }
    for (const char* name : {"x", "alarm", "score", "transition_steps", "room"})
        EXPECT_TRUE(Variable_BuiltIn_Entry(Variable_BuiltIn_Find(name))->canSet) << name;
}

// The smallest getter that satisfies the table, for entries whose value does not matter.
bool GetOne(KXObjectBase*, int, RValue* out) {
    *out = Real(1);
    return true;
}
// Accepts a write and drops it. The tests only need a setter that is not null.
bool SetNothing(KXObjectBase*, int, RValue*) {
    return true;
}

// Each registration passes a flag that contradicts its setter argument. The entry's canSet follows
// the presence of the setter: true with SetNothing and flag false, false with a null setter and
// flag true.
TEST_F(VariableTable, TheFlagArgumentHasNoEffectOnWritability) {
    Variable_BuiltIn_Add("with_setter_flag0", GetOne, SetNothing, false);
    Variable_BuiltIn_Add("no_setter_flag1", GetOne, nullptr, true);
    EXPECT_TRUE(Variable_BuiltIn_Entry(Variable_BuiltIn_Find("with_setter_flag0"))->canSet);
    EXPECT_FALSE(Variable_BuiltIn_Entry(Variable_BuiltIn_Find("no_setter_flag1"))->canSet);
}

// The table already holds score at 119. The second registration is appended at 213 and takes over
// the name index, while slot 119 still reports its name, so bytecode holding the old index keeps
// its meaning.
TEST_F(VariableTable, ALaterRegistrationOfANameWinsAndTheEarlierKeepsItsPlace) {
    Variable_BuiltIn_Add("score", GetOne, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Find("score"), 213);
    EXPECT_EQ(Variable_BuiltIn_Count(), 214);
    EXPECT_STREQ(Variable_BuiltIn_Name(119), "score");
}

// Fills the table from its present 213 entries up to the cap, which makes filler499 the last one
// accepted, at index 499.
TEST_F(VariableTable, TheFiveHundredFirstRegistrationIsDropped) {
    for (int i = Variable_BuiltIn_Count(); i < kBuiltinVariableMax; ++i)
        Variable_BuiltIn_Add(("filler" + std::to_string(i)).c_str(), GetOne, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Count(), 500);
    EXPECT_EQ(Variable_BuiltIn_Find("filler499"), 499);
    // The table is full, so this one must change neither the count nor the name index.
    Variable_BuiltIn_Add("dropped", GetOne, nullptr, false);
    EXPECT_EQ(Variable_BuiltIn_Count(), 500);
    EXPECT_EQ(Variable_BuiltIn_Find("dropped"), -1);
}

// The output starts as 5 so that the test can tell a value reset to unset from one that was merely
// left alone.
TEST_F(VariableTable, GetBeyondTheTableLeavesTheValueUnset) {
    RValue out = Real(5);
    EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, 10000, kBuiltinVariableNoIndex, &out));
    EXPECT_EQ(out.Kind(), RValueKind::Unset);
    out = Real(5);
    // 213 is the first index past the end, the place where an off-by-one in the range check would
    // show.
    EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, 213, kBuiltinVariableNoIndex, &out));
    EXPECT_EQ(out.Kind(), RValueKind::Unset);
    EXPECT_FALSE(Variable_BuiltIn_Get(nullptr, -3, kBuiltinVariableNoIndex, &out));
}

// The global flags are filled first, and checked to be non-empty, so that a length of zero
// afterwards proves that Free cleared them.
TEST_F(VariableTable, FreeEmptiesTheTableItsNamesAndTheGlobalFlags) {
    Variable_Global_InitFlags();
    ASSERT_GT(Variable_GlobalFlags().Length(), 0);
    Variable_BuiltIn_Free();
    EXPECT_EQ(Variable_GlobalFlags().Length(), 0);
    EXPECT_EQ(Variable_BuiltIn_Count(), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), -1);
    // Registration must work again after a Free and start from index 0. It also leaves TearDown a
    // filled table to free.
    Variable_BuiltIn_Init();
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 0);
}

// The renderer keeps the room in the application surface only for a game
// that can read it: one whose names, or whose reads by index, reach it.
TEST_F(VariableTable, ANameIsMarkedByALookupOrARead) {
    // This look-up marks the name too, so Init follows to clear the marks. The index stays valid
    // because registration gives the same order each time.
    const int index = Variable_BuiltIn_Find("application_surface");
    ASSERT_GE(index, 0);
    Variable_BuiltIn_Init();
    // Asked twice, because the question itself must not count as a use of the name.
    EXPECT_FALSE(Variable_BuiltIn_IsNamed("application_surface"));
    EXPECT_FALSE(Variable_BuiltIn_IsNamed("application_surface"));
    EXPECT_FALSE(Variable_BuiltIn_IsNamed("no_such_variable"));
    EXPECT_EQ(Variable_BuiltIn_Find("application_surface"), index);
    EXPECT_TRUE(Variable_BuiltIn_IsNamed("application_surface"));
    EXPECT_FALSE(Variable_BuiltIn_IsNamed("room"));

    Variable_BuiltIn_Init();
    EXPECT_FALSE(Variable_BuiltIn_IsNamed("application_surface"));
    RValue out;
    // The index was found before the last Init, so the read alone is what sets the mark here.
    ASSERT_TRUE(Variable_BuiltIn_Get(nullptr, index, kBuiltinVariableNoIndex, &out));
    EXPECT_TRUE(Variable_BuiltIn_IsNamed("application_surface"));
}

// For x, which lies below the global threshold, the variable layer turns the index into a member
// of the struct itself. The first read fails because the struct has no such member yet; after the
// write the same read gives 7.
TEST_F(VariableTable, AStructReadsItsOwnMemberForInstanceVariables) {
    KXObjectBase* s = NewStruct();
    const int x = Variable_BuiltIn_Find("x");
    RValue out;
    RValue_InitUnset(&out);
    EXPECT_FALSE(Variable_GetValueFromObject(s, x, kBuiltinVariableNoIndex, &out, false, false));
    EXPECT_EQ(out.Kind(), RValueKind::Unset);
    // A member named x, by the registry's id for the name.
    RValue seven = Real(7);
    ASSERT_TRUE(Variable_SetValueOnObject(s, x, kBuiltinVariableNoIndex, &seven));
    ASSERT_TRUE(Variable_GetValueFromObject(s, x, kBuiltinVariableNoIndex, &out, false, false));
    EXPECT_EQ(out.real, 7.0);
}

TEST_F(VariableTable, AStructReadsGlobalVariablesThroughTheirGetters) {
    KXObjectBase* s = NewStruct();
    // The struct has no event_type member, so the alarm value can only arrive through the getter,
    // which takes it from the event context.
    Event_Context().eventType = kEventAlarm;
    RValue out;
    RValue_InitUnset(&out);
    ASSERT_TRUE(Variable_GetValueFromObject(s, Variable_BuiltIn_Find("event_type"), kBuiltinVariableNoIndex,
                                            &out, false, false));
    EXPECT_EQ(out.real, double(kEventAlarm));
}

TEST_F(VariableTable, WritingAReadOnlyVariableRaisesTheError) {
    CInstance* self = Make(0);
    RValue v = Real(30);
    // Caught by hand instead of with EXPECT_THROW because the message is checked as well. FAIL is
    // reached only if the write returns normally.
    try {
        Variable_SetValueOnObject(self, Variable_BuiltIn_Find("fps"), kBuiltinVariableNoIndex, &v);
        FAIL() << "no error";
    } catch (const KXQVLException& e) {
        // The newline in the searched text pins the end of the variable name, so a longer name
        // starting with fps would not match.
        EXPECT_NE(std::string(e.Message()).find("unable to set built in variable fps\n"), std::string::npos)
            << e.Message();
    }
    // A global read-only variable on a struct raises the same error.
    KXObjectBase* s = NewStruct();
    EXPECT_THROW(
        Variable_SetValueOnObject(s, Variable_BuiltIn_Find("event_type"), kBuiltinVariableNoIndex, &v),
        KXQVLException);
}

// The table's accessors receive a plain object pointer, so each must find out whether self is an
// instance before using instance fields. The three calls show three outcomes: object_index fails
// and leaves the value unset, id succeeds with -1, and the alarm setter raises an error.
TEST_F(VariableTable, InstanceAccessorsRefuseAStructAsSelf) {
    KXObjectBase* s = NewStruct();
    RValue out;
    RValue_InitUnset(&out);
    // Compiled code reads by index with any self: nothing is reinterpreted.
    EXPECT_FALSE(
        Variable_BuiltIn_Get(s, Variable_BuiltIn_Find("object_index"), kBuiltinVariableNoIndex, &out));
    EXPECT_EQ(out.Kind(), RValueKind::Unset);
    s->className = "Object";
    ASSERT_TRUE(Variable_BuiltIn_Get(s, Variable_BuiltIn_Find("id"), kBuiltinVariableNoIndex, &out));
    EXPECT_EQ(out.real, -1.0);
    const BuiltinVariable* alarm = Variable_BuiltIn_Entry(Variable_BuiltIn_Find("alarm"));
    RValue v = Real(3);
    // The setter is called straight from its entry, which bypasses the variable layer, so the
    // refusal has to come from the setter itself.
    EXPECT_THROW(alarm->setter(s, 0, &v), KXQVLException);
}

// Alarm values are cut towards zero, not rounded: 2.9 gives 2 and -1.9 gives -1. The valid alarm
// indexes are 0 to 11, and both -1 and 12 land on alarm 0.
TEST_F(VariableTable, AlarmsTruncateAndAnIndexOutsideTwelveIsAlarmZero) {
    CInstance* self = Make(0);
    const int alarm = Variable_BuiltIn_Find("alarm");
    RValue v = Real(2.5);
    ASSERT_TRUE(Variable_SetValueOnObject(self, alarm, 3, &v));
    EXPECT_EQ(self->GetAlarm(3), 2);
    v = Real(2.9);
    ASSERT_TRUE(Variable_SetValueOnObject(self, alarm, 4, &v));
    EXPECT_EQ(self->GetAlarm(4), 2);
    v = Real(-1.9);
    ASSERT_TRUE(Variable_SetValueOnObject(self, alarm, 5, &v));
    EXPECT_EQ(self->GetAlarm(5), -1);
    v = Real(7);
    ASSERT_TRUE(Variable_SetValueOnObject(self, alarm, -1, &v));
    EXPECT_EQ(self->GetAlarm(0), 7);
    v = Real(9);
    ASSERT_TRUE(Variable_SetValueOnObject(self, alarm, 12, &v));
    EXPECT_EQ(self->GetAlarm(0), 9);
    RValue out;
    RValue_InitUnset(&out);
    // Reading falls back in the same way as writing: index -1 returns the 9 that was last stored
    // through index 12.
    ASSERT_TRUE(Variable_BuiltIn_Get(self, alarm, -1, &out));
    EXPECT_EQ(out.real, 9.0);
    ASSERT_TRUE(Variable_BuiltIn_Get(self, Variable_BuiltIn_Find("id"), kBuiltinVariableNoIndex, &out));
    EXPECT_EQ(out.real, double(self->id));
}

// One input with the result expected from each of the five conversion rules. The name becomes part
// of the test's name, so it must be unique and hold only characters that GoogleTest allows there.
struct RuleCase {
    const char* name;
    double in;
    int32_t nearest;
    int32_t truncate;
    bool atLeast1;
    bool nonZero;
    bool aboveHalf;
};

class ConversionRules : public ::testing::TestWithParam<RuleCase> {};

// Every rule sees the same value, so a row shows side by side where the rules part.
TEST_P(ConversionRules, ConvertAsNamed) {
    const RuleCase& c = GetParam();
    RValue v = Real(c.in);
    EXPECT_EQ(Variable_RuleNearest(&v), c.nearest);
    EXPECT_EQ(Variable_RuleTruncate(&v), c.truncate);
    EXPECT_EQ(Variable_RuleFlagAtLeast1(&v), c.atLeast1);
    EXPECT_EQ(Variable_RuleFlagNonZero(&v), c.nonZero);
    EXPECT_EQ(Variable_RuleFlagAboveHalf(&v), c.aboveHalf);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Nearest sends ties to the even number, so 0.5 gives 0 while both 1.5 and 2.5 give 2. NaN,
// infinity and values beyond 32 bits give 0 as integers, yet AboveHalf is still true for infinity
// and ten billion. NonZero is false for Int32Max although Nearest is 2147483647, so the flags
// cannot be derived from the integer columns.
INSTANTIATE_TEST_SUITE_P(Table, ConversionRules,
                         ::testing::Values(RuleCase{"Half", 0.5, 0, 0, false, false, false},
                                           RuleCase{"OneAndAHalf", 1.5, 2, 1, true, true, true},
                                           RuleCase{"TwoAndAHalf", 2.5, 2, 2, true, true, true},
                                           RuleCase{"MinusHalf", -0.5, 0, 0, false, false, false},
                                           RuleCase{"MinusOneAndAHalf", -1.5, -2, -1, false, true, false},
                                           RuleCase{"PointSix", 0.6, 1, 0, true, true, true},
                                           RuleCase{"PointNine", 0.9, 1, 0, true, true, true},
                                           RuleCase{"MinusPointNine", -0.9, -1, 0, false, true, false},
                                           RuleCase{"MinusOne", -1.0, -1, -1, false, true, false},
                                           RuleCase{"NaN", kNaN, 0, 0, false, false, false},
                                           RuleCase{"Infinity", kInf, 0, 0, false, false, true},
                                           RuleCase{"TenBillion", 1e10, 0, 0, false, false, true},
                                           RuleCase{"MinusTenBillion", -1e10, 0, 0, false, false, false},
                                           RuleCase{"Int32Max", 2147483647.0, 2147483647, 2147483647, true,
                                                    false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConversionRuleSingle, RoundsToSinglePrecisionFirst) {
    RValue v = Real(0.1);
    // 0.1 has no exact binary form, and its nearest single differs from its nearest double.
    // Widening the result back therefore no longer gives 0.1.
    EXPECT_EQ(Variable_RuleSingle(&v), 0.1f);
    EXPECT_NE(double(Variable_RuleSingle(&v)), 0.1);
    // 0.50000001 is above a half as a double but exactly a half as a single.
    v = Real(0.50000001);
    EXPECT_EQ(Variable_RuleNearest(&v), 1);
    // As a single the value is a tie, which goes to the even 0. Rounding the double directly gives
    // 1, so the two rules are not interchangeable.
    EXPECT_EQ(Variable_RuleSingleNearest(&v), 0);
}

} // namespace
