#pragma once
// Fixture of the texture table and drawing tests: the renderer on a null
// device with its render seam installed, every submitted batch observed.

#include "render/gpu/GpuTestSupport.h"
#include "render/RenderBackends.h"

#include "assets/header/GameHeader.h"
#include "render/draw/Colour.h"
#include "render/draw/DrawState.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureDraw.h"
#include "render/texture/TextureTable.h"

#include <cstring>
#include <vector>

class TextureGpuTest : public GpuNullTest {
protected:
    void SetUp() override {
        savedViewArea = Graphics_ViewArea();
        GpuNullTest::SetUp();
        render::Texture_ClearTable();
        GpuRenderServices_Install();
        Graphics_ResetDrawState();
        Colour_SetCornerIdEnabled(false);
        Colour_ResetCornerCache();
        render::TextureDraw_ResetTileCapLog();
    }
    void TearDown() override {
        render::Texture_FreeAll();
        render::TextureDraw_SetPerspectiveCameraQuery(nullptr);
        render::TextureDraw_SetTileQuadCap(render::kTextureDraw_MaxTiledQuads);
        RenderServices_Install(nullptr);
        Colour_SetCornerIdEnabled(false);
        Graphics_ResetDrawState();
        GpuNullTest::TearDown();
        RenderTest_SetViewArea(savedViewArea);
    }
    ViewRect savedViewArea{};

    // Submits the batch and returns every 24-byte vertex drawn since the last call.
    std::vector<TriangleVertex> Drawn24() {
        VertexBuilder_Submit();
        std::vector<TriangleVertex> out;
        for (const BatchObservation& b : GpuTest_Batches()) {
            if (b.stride != 24) continue;
            const size_t n = b.bytes.size() / 24;
            const size_t at = out.size();
            out.resize(at + n);
            std::memcpy(out.data() + at, b.bytes.data(), n * 24);
        }
        GpuTest_Batches().clear();
        return out;
    }
    // A texture of width x height opaque pixels, pixel (x, y) = x | y << 8.
    static int MakeTexture(int width, int height) {
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | uint32_t(x & 0xFF) | uint32_t(y & 0xFF) << 8;
        return render::Texture_CreateFromData(width, height, pixels.data(), pixels.size() * 4);
    }
};
