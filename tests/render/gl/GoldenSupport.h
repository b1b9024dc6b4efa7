/*
 * Encodes the frame a test has drawn as a PNG, then takes one of two paths chosen by the
 * environment: store it as the new reference, or decode the stored one and compare pixels. Check
 * does all of this in one call at the end of a scene. On a mismatch the drawn frame is left in the
 * temporary directory.
 */
#pragma once
// The golden-frame fixture: a scene drawn on llvmpipe is compared with its
// image in tests/golden/ within the tolerance of tools/pngdiff, or written
// there when RUNNER_UPDATE_GOLDENS=1 (scripts/update-goldens.sh).

#include "GlTestSupport.h"

#include "assets/image/ImageDecode.h"
#include "assets/image/PngWrite.h"
#include "../../../tools/pngdiff/PngDiff.h"

#include <epoxy/gl.h>

#include <filesystem>
#include <fstream>
#include <iterator>

inline std::filesystem::path Golden_Dir() {
    // Three steps up from tests/render/gl/GoldenSupport.h give tests, hence tests/golden, whatever
    // the working directory is.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "golden";
}

class Golden : public GlDeviceTest {
protected:
    void Check(const char* name) {
        // Vertices still waiting in the builder would be missing from the frame read next.
        VertexBuilder_Submit();
        std::vector<uint32_t> frame = ReadScreen();
        // A failed read gives an empty vector and stops here. The assertion leaves Check only; the
        // calling test goes on.
        ASSERT_EQ(frame.size(), size_t(kWidth * kHeight));
        std::vector<uint8_t> png;
        ASSERT_TRUE(PNG_Encode(reinterpret_cast<const uint8_t*>(frame.data()), kWidth, kHeight, &png));
        std::filesystem::path expected = Golden_Dir() / (std::string(name) + ".png");
        const char* update = std::getenv("RUNNER_UPDATE_GOLDENS");
        // Only the first character is looked at, so a value of 10 also updates.
        if (update && *update == '1') {
            std::ofstream(expected, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                           std::streamsize(png.size()));
            // glGetString may return null, which must not be streamed as a string.
            const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            std::ofstream(Golden_Dir() / "MESA_VERSION") << (version ? version : "") << "\n";
            return;
        }
        std::ifstream in(expected, std::ios::binary);
        ASSERT_TRUE(in) << "missing golden " << expected;
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DecodedImage golden = PNG_Decode(bytes.data(), bytes.size(), false);
        ASSERT_TRUE(golden) << expected;
        PngDiffResult r = PngDiff_Compare(static_cast<const uint8_t*>(golden.pixels.get()), golden.width,
                                          golden.height, reinterpret_cast<const uint8_t*>(frame.data()), kWidth,
                                          kHeight);
        if (!r.Passes()) {
            std::filesystem::path actual = std::filesystem::temp_directory_path() / (std::string(name) + "-actual.png");
            std::ofstream(actual, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                         std::streamsize(png.size()));
            ADD_FAILURE() << name << ": max channel difference " << r.maxChannelDifference << ", "
                          << r.pixelsDiffering << " of " << r.pixels << " pixels differ; frame written to " << actual;
        }
    }
};
