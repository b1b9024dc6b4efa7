// The back end that answers while none is installed (tests of the areas
// below rendering): there is no texture table, no texture is created and
// nothing is drawn.
#include "assets/services/RenderServices.h"

namespace {

// Overrides the interface's pure virtual methods and inherits its defaults for the rest. A new
// pure virtual method in RenderServices needs an override here too, or the static instance below
// no longer compiles.
class NoRenderer final : public RenderServices {
public:
    int TextureCreate(const uint8_t*, size_t, bool) override { return -1; }
    int TextureCreateFromData(int32_t, int32_t, const uint32_t*, size_t) override { return -1; }
    // This answer makes the textured Texture_Draw wrappers return false before they reach the
    // empty draw bodies.
    bool TextureExists(int) const override { return false; }
    void TextureFree(int) override {}
    void TexturePreload(int) override {}
    void TextureSetMipmaps(int, int) override {}
    int TextureTopIndex() const override { return -1; }
    // Width and height are left unwritten, so callers must test the result before using them.
    bool TextureSize(int, int32_t*, int32_t*) const override { return false; }
    uint32_t DrawColour() const override { return 0xFFFFFFFF; }
    float DrawDepth() const override { return m_depth; }
    void DrawLineStrip(const ColourVertex*, size_t) override {}
    void Draw(const TextureSource&, float, float) override {}
    void DrawExt(const TextureSource&, float, float, float, float, float, float, float, uint32_t,
                 float) override {}
    void DrawGeneral(const TextureSource&, float, float, float, float, float, float, float, float, float,
                     uint32_t, uint32_t, uint32_t, uint32_t, float) override {}
    void DrawPart(const TextureSource&, float, float, float, float, float, float, float, float, uint32_t,
                  float) override {}
    void DrawTiled(const TextureSource&, float, float, float, float, bool, bool, float, float, float, float,
                   uint32_t, float) override {}
    void DrawPos(const TextureSource&, const float*, uint32_t, float) override {}
    void DrawTriangles(const TextureSource&, const TriangleVertex*, size_t) override {}
    bool TextureGrabRegion(int, int32_t, int32_t, int32_t, int32_t, std::vector<uint32_t>*) override {
        return false;
    }
    // The default rectangle runs from -0x40000000 to 0x3FFFFFFF both ways, so sprites at ordinary
    // coordinates fall inside it.
    ViewCullState CullState() override { return {}; }
    void DrawColouredTriangles(const TriangleVertex*, size_t) override {}
    // Unlike the depth test and draw depth, stencil settings are dropped: reading back gives the
    // defaults, with the stencil disabled and function 8.
    StencilState Stencil() const override { return {}; }
    void SetStencil(const StencilState&) override {}
    bool VectorAntiAlias() const override { return false; }
    float VectorAntiAliasLevel() const override { return 1.0f; }
    void FlushBatch() override {}
    // Nothing is drawn, yet the state reads back as set.
    void SetDepthTest(bool on) override { m_depthTest = on; }
    bool DepthTest() const override { return m_depthTest; }
    void SetDrawDepth(float depth) override { m_depth = depth; }

private:
    bool m_depthTest = false;
    // Kept so that code which saves, changes and restores the depth reads back what it set.
    float m_depth = 0.0f;
};

} // namespace

// The single instance is made on first use and lives until the program ends, so its depth settings
// survive while another back end is installed.
RenderServices& RenderServices_Inert() {
    static NoRenderer none;
    return none;
}
