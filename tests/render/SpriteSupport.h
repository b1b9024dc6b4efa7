#pragma once
// Fixture of the sprite tests: data files built with sprites over one
// 16 x 16 "RAW " page, loaded with a render back end installed (the
// recording one, or either back end for tests typed over both).

#include "assets/support/LoaderTestSupport.h"

#include "assets/datafile/DataFileLoader.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "RenderBackends.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace spritetest {

using namespace loadertest;

// Words of a vector sprite's data, written in order.
struct Words {
    std::vector<uint32_t> w;
    Words& U(uint32_t v) {
        w.push_back(v);
        return *this;
    }
    Words& F(float v) { return U(std::bit_cast<uint32_t>(v)); }
    // a, c, tx, b, d, ty and two reserved words.
    Words& Matrix(float a, float d) { return F(a).F(0).F(0).F(0).F(d).F(0).U(0).U(0); }
    // Bytes padded to whole words.
    Words& Block(const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> padded = bytes;
        padded.resize((padded.size() + 3) & ~size_t(3));
        for (size_t i = 0; i < padded.size(); i += 4) {
            uint32_t v = 0;
            std::memcpy(&v, &padded[i], 4);
            U(v);
        }
        return *this;
    }
};

// Page pixel (x, y) is 0xFF000000 | y << 8 | x, so read-back is checkable.
inline std::vector<uint32_t> PagePixels() {
    std::vector<uint32_t> pixels(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            pixels[y * 16 + x] = 0xFF000000u | y << 8 | x;
    return pixels;
}

inline HeaderFields ModeHeader(bool newMode) {
    HeaderFields h;
    h.majorVersion = newMode ? 2 : 1;
    return h;
}

template <class Backend>
class SpriteFixtureOn : public LoaderFixture {
protected:
    void TearDown() override {
        Sprite_Init();
        LoaderFixture::TearDown();
    }

    // A file with the page entries, one page and the sprites.
    bool LoadSprites(const std::vector<SpriteFields>& sprites, bool newMode = true,
                     const std::vector<PageEntryFields>& entries = {Frame(4, 4), Frame(4, 4, 4),
                                                                    Frame(4, 4, 8)}) {
        DataFileBuilder file;
        AddHeader(file, ModeHeader(newMode));
        AddTexturePageEntries(file, entries);
        TexturesFields pages;
        pages.newMode = newMode;
        pages.pages = {{0, 0, RawPage(16, 16, PagePixels()), {}}};
        AddTextures(file, pages);
        SpritesFields fields;
        fields.newMode = newMode;
        fields.sprites = sprites;
        AddSprites(file, fields);
        file.StringChunk();
        return Load(file);
    }

    Backend backend;
};

class SpriteFixture : public SpriteFixtureOn<RecordingBackend> {
protected:
    RecordingRenderer& renderer = backend.renderer;
};

using RenderBackendTypes = ::testing::Types<RecordingBackend, GpuBackend>;

// A bitmap with alpha where bits is 1 (row by row), colour from position.
inline CBitmap32 MaskBitmap(int32_t width, int32_t height, const std::vector<uint8_t>& bits) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (bits[i] ? 0xFF000000u : 0u) | uint32_t(i);
    return CBitmap32::FromPixels(pixels.data(), width, height);
}

} // namespace spritetest
