/*
 * Exercises a console that gathers formatted output in one growing text buffer, from its starting
 * capacity through growth, cutting of long pieces and a zero byte inside the text. The tests print
 * through Output and then compare text, length and capacity with values worked out independently.
 */
#include "core/base/ErrStreamConsole.h"

#include "core/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ErrStreamConsole, StartsEmptyWithDefaultCapacity) {
    TErrStreamConsole console;
    EXPECT_STREQ(console.Text(), "");
    EXPECT_EQ(console.Capacity(), 102400u);
    EXPECT_GE(MemoryManager::BlockCapacity(console.Text()), 102400u);
}

TEST(ErrStreamConsole, AppendsFormattedPieces) {
    TErrStreamConsole console;
    tagIConsole& base = console;
    base.Output("%s %d", "line", 1);
    // The format pads with zeros to five characters, so 2.5 prints as 002.5.
    base.Output("\n%05.1f|", 2.5);
    EXPECT_STREQ(console.Text(), "line 1\n002.5|");
}

TEST(ErrStreamConsole, TwoHundredThousandCharactersInOrderWithGrowthRule) {
    TErrStreamConsole console;
    std::string expected;
    // Tracks the expected capacity beside the console's own. The rule looks at the length before
    // the piece is appended, so it is applied ahead of each call.
    size_t capacity = 102400;
    for (int i = 0; i < 200; ++i) {
        const std::string piece(1000, static_cast<char>('A' + i % 26));
        // Grows only when the piece would not fit with two bytes to spare.
        if (expected.size() + piece.size() + 2 >= capacity) capacity += piece.size() + 1024;
        console.Output("%s", piece.c_str());
        expected += piece;
        ASSERT_EQ(console.Capacity(), capacity) << "after piece " << i;
    }
    EXPECT_EQ(console.Length(), 200000u);
    EXPECT_EQ(std::string(console.Text()), expected);
    EXPECT_GE(MemoryManager::BlockCapacity(console.Text()), console.Capacity());
}

TEST(ErrStreamConsole, FirstGrowthHappensOnPiece103) {
    // Hand count: 102 pieces make 102000 bytes; 102000 + 1000 + 2 >= 102400,
    // so piece 103 grows the capacity by 1000 + 1024 to 104424.
    TErrStreamConsole console;
    const std::string piece(1000, 'x');
    for (int i = 0; i < 102; ++i)
        console.Output("%s", piece.c_str());
    EXPECT_EQ(console.Capacity(), 102400u);
    console.Output("%s", piece.c_str());
    EXPECT_EQ(console.Capacity(), 104424u);
}

TEST(ErrStreamConsole, LongOutputIsCutToFormatBuffer) {
    TErrStreamConsole console;
    const std::string longText(20000, 'q');
    console.Output("%s", longText.c_str());
    // One byte of the 16384-byte format buffer goes to the terminator, so 20000 characters are cut
    // to 16383 and the next output starts at index 16383.
    EXPECT_EQ(console.Length(), TErrStreamConsole::kFormatBufferSize - 1);
    EXPECT_EQ(std::string(console.Text()), longText.substr(0, 16383));
    console.Output("!");
    EXPECT_EQ(console.Text()[16383], '!');
}

TEST(ErrStreamConsole, EmbeddedNulDoesNotHideLaterText) {
    TErrStreamConsole console;
    // The zero byte ends the text after "a". The next piece is appended at that point, so "b" is
    // lost and "c" follows directly.
    console.Output("a%cb", 0);
    console.Output("c");
    EXPECT_STREQ(console.Text(), "ac");
}

} // namespace
