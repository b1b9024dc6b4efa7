// The list of texts a tag argument gives, and the array results.
#include "assets/builtins/ResourceValues.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "core/memory/MemoryManager.h"

#include <gtest/gtest.h>

namespace {

using restest::LogCapture;
using restest::R;
using restest::S;

// Checks how an argument becomes a list of texts and how results are written as arrays or names.
// ListOf runs Resource_GetStringList and copies the texts into strings of their own before it
// frees the list, so tests can compare them afterwards. ArrayOf builds the array arguments, and
// LogCapture collects the notices printed for unusable ones.
std::vector<std::string> ListOf(std::vector<RValue> args, int position, int* count) {
    const char** list = Resource_GetStringList(args.data(), int(args.size()), position, "probe", count);
    std::vector<std::string> texts;
    // A null list gives an empty vector, whatever the count says.
    for (int i = 0; list && i < *count; ++i)
        texts.emplace_back(list[i]);
    MemoryManager::Free(list);
    return texts;
}

RValue ArrayOf(std::vector<RValue> values) {
    RValue v;
    RValue_MakeUndefined(&v);
    v.kind = uint32_t(RValueKind::Array);
    v.array = RefArray_Create();
    // Without values Grow is skipped, which leaves an array value with no elements for the empty
    // array case.
    if (!values.empty()) v.array->Grow(int64_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        v.array->items[i].CopyFrom(&values[i]);
    return v;
}

TEST(ResourceStringList, AStringGivesOneTextAndAnArrayItsStringsInOrder) {
    // The count starts at -1 so that a call which fails to write it shows up.
    int count = -1;
    EXPECT_EQ(ListOf({R(0), S("solo")}, 1, &count), (std::vector<std::string>{"solo"}));
    EXPECT_EQ(count, 1);
    // The number 4 is passed over without a notice being needed: two texts remain of three
    // elements. An array of numbers alone gives a count of 0.
    EXPECT_EQ(ListOf({ArrayOf({R(4), S("x"), S("y")})}, 0, &count), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ListOf({ArrayOf({R(4), R(5)})}, 0, &count), (std::vector<std::string>{}));
    EXPECT_EQ(count, 0);
}

TEST(ResourceStringList, OtherKindsPrintANoticeWithTheOneBasedPosition) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        int position;
        const char* notice;
    };
    const Case cases[] = {
        {"a number", {R(1), R(2)}, 1, "probe: parameter 2 should be string or array of strings\n"},
        {"missing", {R(1)}, 3, "probe: parameter 4 should be string or array of strings\n"},
        {"an empty array", {ArrayOf({})}, 0, "probe: array parameter 1 invalid\n"},
    };
    for (const Case& c : cases) {
        // A new capture clears the text, so a case compares its own notice alone.
        LogCapture log;
        int count = -1;
        const char** list = Resource_GetStringList(const_cast<RValue*>(c.args.data()), int(c.args.size()),
                                                   c.position, "probe", &count);
        EXPECT_EQ(list, nullptr) << c.name;
        EXPECT_EQ(count, 0) << c.name;
        EXPECT_EQ(LogCapture::Text(), c.notice) << c.name;
    }
}

// One result value goes from a string to a real array, a string array and a name without being
// reset in between. A null text becomes an empty string inside an array, but a null name becomes
// "<undefined>".
TEST(ResourceArrays, ResultsAreNewArraysReplacingTheOldValue) {
    RValue result;
    RValue_MakeUndefined(&result);
    RValue_SetString(&result, "old");
    Resource_ReturnRealArray(&result, {3, -1, 2.5});
    EXPECT_EQ(restest::Reals(result), (std::vector<double>{3, -1, 2.5}));
    Resource_ReturnStringArray(&result, {"a", nullptr});
    EXPECT_EQ(restest::Strings(result), (std::vector<std::string>{"a", ""}));
    Resource_ReturnName(&result, nullptr);
    EXPECT_EQ(restest::Text(result), "<undefined>");
    result.Free();
}

} // namespace
