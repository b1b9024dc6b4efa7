/*
 * Tests support helpers that read environment variables, cut the directory part from a path and
 * show a message box. The first two return new texts from MemoryManager, which MMText frees when
 * it leaves scope. The message tests change process-wide settings, so their fixture saves and
 * restores them.
 */
#include "core/base/Support.h"

#include "core/memory/MemoryManager.h"
#include "core/services/ShellServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Texts from MemoryManager must go back to it; the default deleter of unique_ptr would call delete
// on them.
struct MMFree {
    void operator()(char* p) const { MemoryManager::Free(p); }
};
using MMText = std::unique_ptr<char, MMFree>;

// Null means the variable is unset, while a variable set to the empty text gives an allocated
// empty text. The unset row comes after rows that set the variable, so unsetenv has real work to
// do.
TEST(SupportEnvironment, ReadsSetValuesAsNewTextsAndNullWhenUnset) {
    struct Case {
        const char* label;
        const char* value; // null: unset
    } cases[] = {
        {"plain", "hello"},
        {"empty but set", ""},
        {"UTF-8 passes through", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac"},
        {"unset", nullptr},
    };
    const char* name = "RUNNER_SUPPORT_TEST_VARIABLE";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.value)
            setenv(name, c.value, 1);
        else
            unsetenv(name);
        MMText got(Support_GetEnvironmentVariable(name));
        if (!c.value) {
            EXPECT_EQ(got, nullptr);
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got.get(), c.value);
        EXPECT_TRUE(MemoryManager::IsAllocated(got.get()));
    }
    unsetenv(name);
}

// The variable is overwritten before the result is read, so a pointer into the environment block
// could show the new value or be invalid.
TEST(SupportEnvironment, ValueIsACopyThatOutlivesTheEnvironment) {
    const char* name = "RUNNER_SUPPORT_TEST_COPY";
    setenv(name, "first", 1);
    MMText got(Support_GetEnvironmentVariable(name));
    setenv(name, "second value", 1);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got.get(), "first");
    unsetenv(name);
}

TEST(SupportEnvironment, NullNameGivesNull) {
    EXPECT_EQ(Support_GetEnvironmentVariable(nullptr), nullptr);
}

TEST(SupportExtractFilePath, DirectoryPartWithAndWithoutSeparator) {
    struct Case {
        const char* path;
        const char* withoutSeparator;
        const char* withSeparator;
    } cases[] = {
        {"a/b\\file.txt", "a/b", "a/b\\"},
        {"a\\b/file.txt", "a\\b", "a\\b/"},
        {"file.txt", "", ""},
        {"", "", ""},
        {"dir/", "dir", "dir/"},
        {"/file", "", "/"},
        {"C:\\games\\save.ini", "C:\\games", "C:\\games\\"},
        // Multi-byte characters on both sides of the separator.
        {"\xc3\xa9t\xc3\xa9/\xe2\x82\xac.txt", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MMText without(Support_ExtractFilePath(c.path, false));
        MMText with(Support_ExtractFilePath(c.path, true));
        ASSERT_NE(without, nullptr);
        ASSERT_NE(with, nullptr);
        EXPECT_STREQ(without.get(), c.withoutSeparator);
        EXPECT_STREQ(with.get(), c.withSeparator);
    }
}

TEST(SupportExtractFilePath, ResultIsANewTextEvenWhenEmpty) {
    const char* path = "file.txt";
    MMText empty(Support_ExtractFilePath(path, true));
    ASSERT_NE(empty, nullptr);
    // An empty result must still be a text of its own, because the caller frees whatever it gets.
    EXPECT_NE(empty.get(), path);
    EXPECT_TRUE(MemoryManager::IsAllocated(empty.get()));
    MMText fromNull(Support_ExtractFilePath(nullptr, true));
    ASSERT_NE(fromNull, nullptr);
    EXPECT_STREQ(fromNull.get(), "");
}

// Saves the headless flag and the caption before each test and puts them back in TearDown, which
// runs even after a failed assertion, so later tests see the original settings.
class SupportShowMessage : public ::testing::Test {
protected:
    void SetUp() override {
        savedHeadless = Runner_Options().headless;
        savedCaption = Platform_MessageCaption();
    }
    void TearDown() override {
        Runner_Options().headless = savedHeadless;
        Platform_SetMessageCaption(savedCaption.c_str());
    }
    bool savedHeadless = false;
    std::string savedCaption;
};

TEST_F(SupportShowMessage, ShowsTextUnderTheCaptionAndReturnsOk) {
    Runner_Options().headless = false;
    Platform_SetMessageCaption("My Game");
    testing::internal::CaptureStderr();
    int result = Support_ShowMessage("Something happened");
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_NE(shown.find("My Game"), std::string::npos);
    EXPECT_NE(shown.find("Something happened"), std::string::npos);
}

TEST_F(SupportShowMessage, HeadlessShowsNothing) {
    Runner_Options().headless = true;
    Platform_SetMessageCaption("My Game");
    // Capture starts just before the call so that only the message's own output is compared; the
    // result is 1 in headless mode too.
    testing::internal::CaptureStderr();
    int result = Support_ShowMessage("Something happened");
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, "");
}

} // namespace
