// The 81 built-ins: names, argument counts and order as generated, and the
// answer of each while the service is not running.

#include "net/store/StoreTestSupport.h"

#include "net/store/StoreBuiltins.h"

#include <gtest/gtest.h>

namespace storetest {
namespace {

class StoreTables : public StoreWorld {};

struct Row {
    const char* name;
    int count;
    StoreAnswer answer;
};

const Row kRows[] = {
#define STORE_ROW(name, count, function, answer, ...) {name, count, answer},
#include "net/store/StoreBuiltinList.inc"
};

TEST_F(StoreTables, EveryNameAnswersItsFixedValueWithoutTheService) {
    ASSERT_EQ(std::size(kRows), 81u);
    fake->libraryPresent = false;
    Start();
    ASSERT_FALSE(Steam_IsInitialised());
    // Registered in the list's order, one after another.
    int first = -1;
    ASSERT_TRUE(Code_Function_Find(kRows[0].name, &first));
    for (size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(kRows[i].name);
        int number = -1;
        ASSERT_TRUE(Code_Function_Find(kRows[i].name, &number));
        EXPECT_EQ(number, first + int(i));
        EXPECT_EQ(Builtin_Get(number)->argumentCount, kRows[i].count);
        CapturedLog().clear();
        Args args; // arguments are not read (but one reads its first)
        args.Num(2);
        Result r;
        Call(r, kRows[i].name, args);
        EXPECT_EQ(CapturedLog(), "");
        switch (kRows[i].answer) {
        case kStoreAnswerMinusOne:
        case kStoreAnswerMinusOneAfterIndex: EXPECT_EQ(ValueText(&r.value), "-1"); break;
        case kStoreAnswerZero: EXPECT_EQ(ValueText(&r.value), "0"); break;
        case kStoreAnswerEmpty:
            EXPECT_EQ(r.value.Kind(), RValueKind::String);
            EXPECT_EQ(ValueText(&r.value), "");
            break;
        case kStoreAnswerInt64MinusOne:
            EXPECT_EQ(r.value.Kind(), RValueKind::Int64);
            EXPECT_EQ(r.value.i64, -1);
            break;
        case kStoreAnswerUndefined: EXPECT_TRUE(r.IsUndefined()); break;
        }
    }
    EXPECT_EQ(fake->Count("RunCallbacks"), 0);
}

TEST_F(StoreTables, AnswersWithoutTheServiceMatchTheGameFacingList) {
    // The cases scripts see most, spelled out.
    Start(0);
    EXPECT_EQ(Real("steam_initialised"), 0);
    EXPECT_EQ(Text("steam_get_persona_name"), "");
    Args overlay;
    overlay.Num(1);
    EXPECT_EQ(Real("steam_activate_overlay", overlay), -1);
    Args browser;
    browser.Str("https://example.org");
    EXPECT_EQ(Real("steam_activate_overlay_browser", browser), 0);
    Args upload;
    upload.Str("b").Num(1);
    EXPECT_EQ(Real("steam_upload_score", upload), -1);
    EXPECT_EQ(Text("steam_reset_all_stats"), "undefined");
}

} // namespace
} // namespace storetest
