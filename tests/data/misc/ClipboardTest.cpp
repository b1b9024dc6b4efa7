/*
 * Runs the clipboard routines of the runner once with a scripted window installed and once with
 * none. Three helpers wrap the calls in plain C++ strings and numbers and free the strings they
 * create. The first test compares the text with the window's own clipboard field, the second can
 * check only what the routines hand back.
 */
#include "data/misc/MiscBuiltins.h"
#include "data/misc/MiscServices.h"
#include "platform/WindowScripted.h"

#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ClipboardTest_Get() {
    RValue result;
    RValue_MakeUndefined(&result);
    F_ClipboardGetText(&result, nullptr, nullptr, 0, nullptr);
    // The marker makes a wrong result kind show up as a text mismatch instead of a read through
    // the wrong union member.
    std::string text = result.Kind() == RValueKind::String ? result.str->Text() : "<not a string>";
    result.Free();
    return text;
}

double ClipboardTest_Has() {
    RValue result;
    RValue_MakeUndefined(&result);
    F_ClipboardHasText(&result, nullptr, nullptr, 0, nullptr);
    return result.real;
}

void ClipboardTest_Set(const char* text) {
    RValue arg, result;
    RValue_MakeString(&arg, text);
    RValue_MakeUndefined(&result);
    F_ClipboardSetText(&result, nullptr, nullptr, 1, &arg);
    arg.Free();
    result.Free();
}

TEST(Clipboard, OpenWindowsClipboardSpeaksUtf8) {
    platform::WindowScripted windows;
    platform::WindowSystem_Set(&windows);
    ASSERT_TRUE(windows.Open(platform::WindowDesc{0, 0, 64, 48}));
    const char* text = "Grüße, \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    ClipboardTest_Set(text);
    EXPECT_EQ(windows.clipboard, text);
    EXPECT_EQ(ClipboardTest_Has(), 1.0);
    EXPECT_EQ(ClipboardTest_Get(), text);
    // Writing the field directly bypasses the set routine, so a copy remembered from the earlier
    // call would be noticed.
    windows.clipboard = "from another program";
    EXPECT_EQ(ClipboardTest_Get(), "from another program");
    ClipboardTest_Set("");
    EXPECT_EQ(ClipboardTest_Has(), 0.0);
    EXPECT_EQ(ClipboardTest_Get(), "");
    windows.Close();
    // The window lives on this stack frame, so the global pointer to it is cleared before the
    // frame ends.
    platform::WindowSystem_Set(nullptr);
}

// Without a window the text stays in the process.
TEST(Clipboard, WithoutAWindowTheProcessKeepsIt) {
    ClipboardTest_Set("kept here");
    EXPECT_EQ(ClipboardTest_Has(), 1.0);
    EXPECT_EQ(ClipboardTest_Get(), "kept here");
    ClipboardTest_Set("");
    EXPECT_EQ(ClipboardTest_Has(), 0.0);
}

} // namespace
