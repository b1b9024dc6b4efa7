// The run-time image budget and what it is weighed with: the size an
// image's header claims, read without decoding; and the sprite that holds
// its share until it is reset.

#include "assets/image/TestImages.h"

#include "assets/image/Bitmap32.h"
#include "assets/image/ImageBudget.h"
#include "assets/image/ImageDecode.h"
#include "assets/sprite/Sprite.h"
#include "core/base/Console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace testimages;

// The sink is a plain function and gets no user pointer, so the text gathers in a global. A test
// that logs more than once clears it between cases.
std::string g_budgetLog;
// Text for consoles other than the log is dropped, which lets tests compare the whole of
// g_budgetLog with an exact line.
void CaptureBudgetLog(const tagIConsole* console, const char* text, void*) {
    if (console == g_LogConsole) g_budgetLog += text;
}

// The limits and the two environment variables belong to the whole process, so each test starts
// and ends with them withdrawn. A setting left behind would change what the next test is refused.
class ImageBudget : public ::testing::Test {
protected:
    void SetUp() override {
        g_budgetLog.clear();
        Console_SetSink(CaptureBudgetLog, nullptr);
        // A value inherited from the shell that starts the tests would otherwise replace the
        // defaults.
        unsetenv("RUNNER_IMAGE_BUDGET_MB");
        unsetenv("RUNNER_IMAGE_MAX_SIDE");
    }
    void TearDown() override {
        Console_SetSink(nullptr, nullptr);
        // Zero withdraws the limit the program set, so the environment or the default counts
        // again. The settings test depends on this, since a set limit wins over the environment.
        ImageBudget_SetLimit(0);
        ImageBudget_SetMaxSide(0);
        unsetenv("RUNNER_IMAGE_BUDGET_MB");
        unsetenv("RUNNER_IMAGE_MAX_SIDE");
    }
};

TEST_F(ImageBudget, SharesAreHeldUntilTheirTicketsGo) {
    ImageBudget_SetLimit(1000);
    // Shares are counted from this mark. The refusal text below still names 800 bytes outright, so
    // it matches only when nothing was held at the start.
    const uint64_t before = ImageBudget_InUse();
    ImageBudgetTicket a, b, c;
    ASSERT_TRUE(ImageBudget_Reserve("a.png", 10, 10, &a)); // 400 bytes
    ASSERT_TRUE(ImageBudget_Reserve("b.png", 10, 10, &b));
    EXPECT_EQ(ImageBudget_InUse() - before, 800u);
    // 800 + 400 = 1200 is over the limit of 1000. A refused ticket holds nothing, so it has no
    // share to give back later.
    EXPECT_FALSE(ImageBudget_Reserve("c.png", 10, 10, &c));
    EXPECT_EQ(c.Bytes(), 0u);
    EXPECT_EQ(g_budgetLog,
              "c.png: an image of 10 x 10 pixels (400 bytes) is refused: images loaded at run time "
              "already hold 800 of the 1000 bytes budgeted (RUNNER_IMAGE_BUDGET_MB)\n");
    {
        // The move carries the 400 bytes along and leaves the source at zero. They are returned
        // once, when this block ends: 800 becomes 400.
        ImageBudgetTicket moved = std::move(a);
        EXPECT_EQ(a.Bytes(), 0u);
    }
    EXPECT_EQ(ImageBudget_InUse() - before, 400u);
    EXPECT_TRUE(ImageBudget_Reserve("c.png", 10, 10, &c));
    // Taking a new share gives back the old one first.
    EXPECT_TRUE(ImageBudget_Reserve("c.png", 5, 5, &c));
    // 400 bytes for b and 5 x 5 x 4 = 100 for c. Had c kept its old share as well, this would be
    // 900.
    EXPECT_EQ(ImageBudget_InUse() - before, 500u);
}

TEST_F(ImageBudget, RefusalsNameTheFileAndTheSize) {
    // The budget is 1048576 bytes and 100 x 100 pixels need only 40000, so in the table only the
    // side limit can refuse.
    ImageBudget_SetLimit(1 << 20);
    ImageBudget_SetMaxSide(100);
    struct Case {
        int64_t width, height;
        const char* line;
    };
    // The largest side is inclusive: 100 passes and 101 fails, in either direction. A zero side is
    // refused with the same words. A null line marks a size that must be accepted in silence.
    const Case cases[] = {
        {101, 1, "f.gif: an image of 101 x 1 pixels is refused: the largest side loaded is 100 pixels\n"},
        {1, 101, "f.gif: an image of 1 x 101 pixels is refused: the largest side loaded is 100 pixels\n"},
        {0, 5, "f.gif: an image of 0 x 5 pixels is refused: the largest side loaded is 100 pixels\n"},
        {100, 100, nullptr},
    };
    for (const Case& c : cases) {
        g_budgetLog.clear();
        ImageBudgetTicket ticket;
        EXPECT_EQ(ImageBudget_Reserve("f.gif", c.width, c.height, &ticket), c.line == nullptr) << c.width;
        EXPECT_EQ(g_budgetLog, c.line ? c.line : "");
    }
    // With the limit of 100 still set, the side would be refused first and the budget message
    // never reached. 1024 x 1024 x 4 = 4194304 bytes, four times the budget.
    ImageBudget_SetMaxSide(0);
    ImageBudgetTicket ticket;
    EXPECT_FALSE(ImageBudget_Reserve("f.gif", 1024, 1024, &ticket));
    EXPECT_NE(
        g_budgetLog.find("f.gif: an image of 1024 x 1024 pixels (4194304 bytes) is refused: it is larger "
                         "than the budget of 1048576 bytes"),
        std::string::npos)
        << g_budgetLog;
}

TEST_F(ImageBudget, SettingsComeFromTheEnvironmentWhenNoneIsSet) {
    struct Case {
        const char* budget;
        const char* side;
        uint64_t limit;
        int32_t maxSide;
        bool complains;
    };
    // A value counts only if it is a plain whole number in range: "3" gives 3 << 20 = 3145728
    // bytes. Zero, a sign, a leading space, a trailing letter and one past the top (65537, 32769)
    // are reported and the default is used.
    const Case cases[] = {
        {nullptr, nullptr, kImageDefaultBudget, kImageDefaultMaxSide, false},
        {"3", "640", uint64_t(3) << 20, 640, false},
        {"0", "0", kImageDefaultBudget, kImageDefaultMaxSide, true},
        {"-3", "40000", kImageDefaultBudget, kImageDefaultMaxSide, true},
        {" 3", "64k", kImageDefaultBudget, kImageDefaultMaxSide, true},
        {"65537", "32769", kImageDefaultBudget, kImageDefaultMaxSide, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget ? c.budget : "unset");
        g_budgetLog.clear();
        // A null leaves the variable as it is, so the row of nulls has to come first, while the
        // unsetting done by SetUp still holds.
        if (c.budget) setenv("RUNNER_IMAGE_BUDGET_MB", c.budget, 1);
        if (c.side) setenv("RUNNER_IMAGE_MAX_SIDE", c.side, 1);
        // The variables change between rows, so both settings must be read anew here; a value kept
        // from the first row would fail the second. Complaints are logged by these two calls,
        // hence the log check after them.
        EXPECT_EQ(ImageBudget_Limit(), c.limit);
        EXPECT_EQ(ImageBudget_MaxSide(), c.maxSide);
        EXPECT_EQ(g_budgetLog.find("is not a whole number") != std::string::npos, c.complains) << g_budgetLog;
    }
    // A setting made by the program wins over the environment.
    ImageBudget_SetLimit(12345);
    EXPECT_EQ(ImageBudget_Limit(), 12345u);
}

TEST_F(ImageBudget, HeadersGiveTheSizeTheyClaimWithoutDecoding) {
    GifSpec gif;
    // The screen claims 65535 x 300 while its only frame is 1 x 1, so the expected size can only
    // come from the screen.
    gif.screenWidth = 65535;
    gif.screenHeight = 300;
    gif.width = gif.height = 1;
    gif.indexes = {1};
    Bytes png = MakeRgbaPng(1, 1, {1, 2, 3, 4});
    // PNG stores the width at byte 16 and the height at byte 20, high byte first, hence the swaps.
    // The header's checksum is not redone, so reading the size must not depend on it.
    Put32(png, 16, __builtin_bswap32(0x80000000u)); // past int32: read as its largest
    Put32(png, 20, __builtin_bswap32(70000));
    const Bytes jpeg = MakeJpeg(24, 8, 1, Bytes(24 * 8, 9));
    struct Case {
        const char* name;
        Bytes bytes;
        bool read;
        int32_t width, height;
    };
    // The cut PNG ends after its width and the cut GIF after its screen width, so each lacks a
    // height. The JPEG is a start marker followed at once by an end marker. BMP is not among the
    // formats read here.
    const Case cases[] = {
        {"gif screen", MakeGif(gif), true, 65535, 300},
        {"png header", png, true, INT32_MAX, 70000},
        {"jpeg frame", jpeg, true, 24, 8},
        {"png cut before its size", Bytes(png.begin(), png.begin() + 20), false, -1, -1},
        {"gif cut before its size", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, false, -1, -1},
        {"jpeg without a frame", {0xFF, 0xD8, 0xFF, 0xD9}, false, -1, -1},
        {"bitmap", MakeBmp(2, 2, 24, Bytes(12, 1)), false, -1, -1},
    };
    for (const Case& c : cases) {
        int32_t width = 0, height = 0;
        EXPECT_EQ(Image_ReadSize(c.bytes.data(), c.bytes.size(), &width, &height), c.read) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
}

TEST_F(ImageBudget, GifAndJpegFailuresSayWhyAndAreNotTriedAsPng) {
    GifSpec gif;
    gif.indexes.assign(16, 1);
    Bytes badGif = MakeGif(gif);
    badGif.resize(20);
    Bytes badJpeg = MakeJpeg(8, 8, 1, Bytes(64, 128));
    badJpeg.resize(badJpeg.size() / 2);
    for (const Bytes& bad : {badGif, badJpeg}) {
        g_budgetLog.clear();
        const DecodedImage image = Image_DecodeAny(bad.data(), bad.size());
        EXPECT_FALSE(image);
        EXPECT_FALSE(image.error.empty());
        // The reason travels in the image's error, not in the log. Falling through to the PNG
        // decoder would have logged a signature failure.
        EXPECT_EQ(g_budgetLog, "");
    }
    // A good one carries no reason.
    const Bytes good = MakeGif(gif);
    const DecodedImage image = Image_DecodeAny(good.data(), good.size());
    ASSERT_TRUE(image);
    EXPECT_TRUE(image.error.empty());
}

TEST_F(ImageBudget, ABitmapTakesTheDecodedPixelsOver) {
    const Bytes png = MakeRgbaPng(3, 2, Bytes(24, 9));
    DecodedImage image = PNG_Decode(png.data(), png.size(), false);
    ASSERT_TRUE(image);
    // Taken before the move, since the image gives its pixels up. Equal addresses afterwards show
    // that nothing was copied.
    const uint8_t* pixels = image.pixels.get();
    CBitmap32 bitmap = CBitmap32::FromDecoded(std::move(image));
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(static_cast<const void*>(bitmap.Pixels()), static_cast<const void*>(pixels));
    EXPECT_EQ(bitmap.GetWidth(), 3);
    EXPECT_EQ(bitmap.Pixel(2, 1), 0x09090909u);
    // Moved on, the pixels stay where they are; the bitmap left is invalid.
    CBitmap32 moved = std::move(bitmap);
    EXPECT_EQ(static_cast<const void*>(moved.Pixels()), static_cast<const void*>(pixels));
    EXPECT_FALSE(bitmap.IsValid());
    EXPECT_EQ(bitmap.Pixels(), nullptr);
    // A copy has pixels of its own.
    const CBitmap32 copy = moved;
    EXPECT_NE(copy.Pixels(), moved.Pixels());
    EXPECT_EQ(copy.Pixel(2, 1), moved.Pixel(2, 1));
}

TEST_F(ImageBudget, ASpriteHoldsItsImagesShareUntilItIsReset) {
    ImageBudget_SetLimit(1 << 20);
    const uint64_t before = ImageBudget_InUse();
    const Bytes png = MakeRgbaPng(8, 4, Bytes(128, 200));
    SpriteLoadOptions options;
    options.frames = 2;
    CSprite sprite;
    ASSERT_TRUE(sprite.LoadFromImageData(png.data(), png.size(), options, "strip.png"));
    EXPECT_EQ(sprite.BitmapCount(), 2);
    // 8 x 4 x 4 = 128 bytes: the share is that of the whole strip, however many frames it is cut
    // into.
    EXPECT_EQ(ImageBudget_InUse() - before, 8u * 4u * 4u);
    // Loaded again, the old share goes with the old frames.
    ASSERT_TRUE(sprite.LoadFromImageData(png.data(), png.size(), options, "strip.png"));
    EXPECT_EQ(ImageBudget_InUse() - before, 8u * 4u * 4u);
    sprite.Free();
    EXPECT_EQ(ImageBudget_InUse(), before);
    // Refused from the header: the sprite is left as it was.
    ImageBudget_SetLimit(100);
    // The 128 bytes needed exceed the limit of 100. The sprite was freed just before, so being
    // left as it was means no bitmaps and no share.
    EXPECT_FALSE(sprite.LoadFromImageData(png.data(), png.size(), options, "strip.png"));
    EXPECT_EQ(sprite.BitmapCount(), 0);
    EXPECT_EQ(ImageBudget_InUse(), before);
    EXPECT_NE(g_budgetLog.find("strip.png: an image of 8 x 4 pixels (128 bytes) is refused"),
              std::string::npos)
        << g_budgetLog;
}

} // namespace
