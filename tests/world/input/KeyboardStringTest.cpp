// The stored keyboard text: code points kept from UTF-8, handed back as the
// same UTF-8, and cut after 1024 characters (not bytes).

#include "world/input/InputState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class KeyboardString : public ::testing::Test {
protected:
    void TearDown() override { IO_SetKeyboardString(nullptr); }
};

TEST_F(KeyboardString, TextOfEveryEncodedLengthComesBackUnchanged) {
    // One, two, three and four bytes a character.
    const char* const cases[] = {"",
                                 "a",
                                 "key",
                                 "\xC3\xA9t\xC3\xA9",
                                 "\xE2\x82\xAC"
                                 "5",
                                 "\xF0\x9F\x98\x80",
                                 "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"};
    for (const char* text : cases) {
        IO_SetKeyboardString(text);
        EXPECT_EQ(std::string(IO_GetKeyboardString()), text) << text;
    }
}

TEST_F(KeyboardString, KeepsTheFirst1024CharactersOfMultiByteText) {
    std::string euros;
    for (int i = 0; i < 1030; ++i)
        euros += "\xE2\x82\xAC";
    IO_SetKeyboardString(euros.c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()), euros.substr(0, 3 * 1024));
}

TEST_F(KeyboardString, NullEmptiesIt) {
    IO_SetKeyboardString("abc");
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

} // namespace
