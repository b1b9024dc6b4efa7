// Vector sprites: their frames read from vector data, gradient textures and
// the release of it all.
#include "assets/image/ImageDecode.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/VectorData.h"
#include "core/base/Console.h"
#include "core/base/MemoryStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A gradient's texture: 256 x 1 for linear, 64 x 64 for radial.
int BuildGradientTexture(const VectorFill& fill) {
    // Pixels are gathered row by row. The loop index of the linear case is itself the gradient
    // ratio, so texel 0 holds the colour at ratio 0 and texel 255 the colour at ratio 255.
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (fill.gradientKind == 0) {
        w = 256, h = 1;
        for (int i = 0; i < 256; ++i)
            pixels.push_back(Vector_GradientColour(fill, i));
    } else if (fill.gradientKind == 1) {
        w = h = 64;
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                // Distance is measured from texel (31, 31), and 31 texels away is ratio 255. The
                // corner texel (63, 63) lies about 45.25 away and gives 372, which
                // Vector_GradientColour clamps to 255, so the corners take the outermost colour.
                const float d = std::sqrt(float((j - 31) * (j - 31) + (i - 31) * (i - 31)));
                pixels.push_back(Vector_GradientColour(fill, int32_t(d / 31.0f * 255.0f)));
            }
    } else {
        // Other gradient kinds get no texture. The -1 fits the test in FreeVectorTextures, which
        // frees ids from 0 up.
        return -1;
    }
    return Texture_CreateFromData(w, h, pixels.data(), pixels.size() * 4);
}

// The pixels of an older bitmap character (R, G, B, A bytes per word); false
// when its blocks do not hold the image its format and size promise.
bool DecodeBitmapPixels(const VectorCharacter& ch, const uint8_t* tables, uint32_t tablesLength,
                        std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
    const uint8_t* image = ch.image;
    const size_t length = ch.imageLength;
    DecodedImage decoded;
    std::vector<uint8_t> joined;
    // Formats 0 to 4 leave an encoded image in decoded and share the tail below the switch.
    // Formats 5 to 9 hold raw pixels, fill the outputs themselves and return from inside their
    // case.
    switch (ch.bitmapFormat) {
    case 0:
        if (tables && tablesLength > 0 && image) {
            joined.assign(tables, tables + tablesLength);
            // The tables end an image of their own: join them to this one
            // as one stream, or the decoder stops at the first end marker.
            if (joined.size() >= 2 && joined[joined.size() - 2] == 0xFF && joined.back() == 0xD9 &&
                length >= 2 && image[0] == 0xFF && image[1] == 0xD8) {
                joined.resize(joined.size() - 2);
                joined.insert(joined.end(), image + 2, image + length);
            } else {
                joined.insert(joined.end(), image, image + length);
            }
            decoded = JPEG_DecodeImage(joined.data(), joined.size());
            break;
        }
        // Format 0 without shared tables is decoded from its image bytes alone, the same way as
        // formats 1 and 2.
        [[fallthrough]];
    case 1:
    case 2:
        if (image) decoded = JPEG_DecodeImage(image, length);
        break;
    case 3:
        if (image) decoded = PNG_Decode(image, length, false);
        break;
    case 4:
        if (image) decoded = GIF_DecodeImage(image, length);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
        const int64_t w = ch.width, h = ch.height;
        // Both sides are bounded before they are multiplied, and in 64 bits, so the area cannot
        // overflow and a damaged size is refused before pixels is allocated.
        if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide ||
            uint64_t(w * h) > Image_PixelLimit())
            return false;
        pixels->assign(size_t(w * h), 0);
        if (ch.bitmapFormat == 5 || ch.bitmapFormat == 8) {
            // Palette rows are padded to a multiple of four bytes: a width of 5 gives a stride of
            // 8, so row 2 starts at byte 16.
            const int64_t stride = (w + 3) & ~int64_t(3);
            if (uint64_t(stride * h) > length) return false;
            // A palette entry is four bytes, copied whole into the pixel word. Left-over bytes are
            // ignored: 1022 bytes make 255 entries, and index 255 then stays transparent.
            const size_t entries = ch.paletteLength / 4;
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x) {
                    const size_t index = image[y * stride + x];
                    // An index past the palette stays transparent.
                    if (index < entries)
                        std::memcpy(&(*pixels)[size_t(y * w + x)], ch.palette + index * 4, 4);
                }
        } else {
            // Formats 6, 7 and 9 carry four bytes per pixel with no row padding, so the whole
            // image is one copy once its length is proven.
            if (uint64_t(w * h * 4) > length) return false;
            std::memcpy(pixels->data(), image, size_t(w * h * 4));
        }
        *width = int32_t(w);
        *height = int32_t(h);
        return true;
    }
    default:
        return false;
    }
    // Reached by the encoded formats when there was no image to decode or the decoder gave nothing
    // back.
    if (!decoded) return false;
    const size_t count = size_t(decoded.width) * size_t(decoded.height);
    if (ch.bitmapFormat == 2) {
        // Each pixel's alpha comes from the inflated alpha block, which must
        // cover the whole image.
        if (!ch.alpha) return false;
        // The block goes to the loader's stream inflater behind its length.
        MemoryStream packed(int64_t(4) + ch.alphaLength);
        // The four-byte length goes first and the stream is then wound back to the start, because
        // the inflater reads from the current position.
        packed.WriteInteger(int32_t(ch.alphaLength));
        packed.Write(ch.alpha, ch.alphaLength);
        packed.Seek(0, 0);
        std::unique_ptr<MemoryStream> alpha(ZDecompressStream(&packed, int64_t(count)));
        // A block longer than the image passes and only its first count bytes are used. A shorter
        // one is refused, or the loop below would read past its end.
        if (!alpha || alpha->Size() < int64_t(count)) return false;
        // Byte 3 of each four-byte pixel is its alpha, so colour bytes stay as the JPEG decoder
        // left them and only the opacity is replaced.
        for (size_t i = 0; i < count; ++i)
            decoded.pixels[i * 4 + 3] = alpha->Data()[i];
    }
    pixels->resize(count);
    std::memcpy(pixels->data(), decoded.pixels.get(), count * 4);
    *width = decoded.width;
    *height = decoded.height;
    return true;
}

// Decodes an older bitmap character into its texture. False when its data is
// broken; formats above 9 give no texture and are not an error.
bool DecodeVectorBitmap(VectorCharacter& ch, const VectorData& data) {
    // Negative formats are passed over in the same way. The character stays in the table without a
    // texture, so the indexes of the others do not shift.
    if (ch.bitmapFormat < 0 || ch.bitmapFormat > 9) return true;
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    // The size is taken from the decoded image and overwrites the one read from the data. For the
    // encoded formats the two need not agree, and the texture is made with the decoded one.
    if (!DecodeBitmapPixels(ch, data.jpegTables, data.jpegTablesLength, &pixels, &w, &h)) return false;
    ch.texture = Texture_CreateFromData(w, h, pixels.data(), pixels.size() * 4);
    ch.width = w;
    ch.height = h;
    return true;
}

// Frees the textures made by BuildGradientTexture and DecodeVectorBitmap and sets each id to -1,
// so a second call finds nothing to free. LoadVector relies on it for a half-built set as well:
// ids still below 0 are skipped. Texture page entries are named by index and are not touched here.
void FreeVectorTextures(VectorData& data) {
    for (VectorCharacter& ch : data.characters) {
        for (VectorSubshape& s : ch.subshapes)
            for (auto& fill : s.fills)
                if (fill && fill->gradientTexture >= 0) {
                    Texture_Free(fill->gradientTexture);
                    fill->gradientTexture = -1;
                }
        if (ch.texture >= 0) {
            Texture_Free(ch.texture);
            ch.texture = -1;
        }
    }
}

// Turns a bound into a sprite side. A negative bound gives 0 and a huge one kSpriteMaxSide, so the
// width and height taken from the timeline stay in range.
int32_t Side(float v) {
    return std::clamp(Sprite_FloatToInt(v), 0, kSpriteMaxSide);
}

} // namespace

// Builds the complete new VectorData with its textures before it touches the sprite, so a failed
// load leaves the old vector data and the sprite's fields as they were. On success error still
// holds the text set below; only the return value tells success from failure.
bool CSprite::LoadVector(const uint8_t* data, size_t length, int32_t originX, int32_t originY,
                         const char** error) {
    *error = "no vector data";
    if (!data) return false;
    auto vector = std::make_unique<VectorData>();
    // No texture exists yet at this point, so a refused read needs no cleanup beyond the
    // unique_ptr.
    if (!VectorData_Read(data, length, vector.get(), error)) return false;
    for (VectorCharacter& ch : vector->characters) {
        for (VectorSubshape& s : ch.subshapes)
            for (auto& fill : s.fills)
                if (fill && fill->kind == VectorFill::Gradient)
                    fill->gradientTexture = BuildGradientTexture(*fill);
        // Only data below version 8 carries bitmap images of its own; from version 8 on the reader
        // stores a page entry index instead. A failure here must release the textures built so
        // far, since their ids live only in this unfinished set.
        if (ch.kind == VectorCharacter::Bitmap && vector->version < 8 && !DecodeVectorBitmap(ch, *vector)) {
            FreeVectorTextures(*vector);
            *error = "a vector bitmap cannot be decoded";
            return false;
        }
    }
    // The old textures go only now, when the new set is complete. They must be freed before
    // m_vector is replaced, because their ids are kept in the old data.
    FreeVectorData();
    m_vector = std::move(vector);
    const VectorTimeline& t = m_vector->timeline;
    // With masks the sprite takes the size the masks were made for, so both agree. Without them
    // the size comes from the right and bottom bounds of the timeline.
    if (m_vector->maskCount != 0) {
        m_width = m_vector->maskWidth;
        m_height = m_vector->maskHeight;
        if (!m_vectorFromFile) m_precise = true;
        BuildVectorMasks(m_vector->maskBlocks.data(), m_vector->maskLengths.data(), m_vector->maskCount);
    } else {
        m_width = Side(t.maxX);
        m_height = Side(t.maxY);
        if (!m_vectorFromFile) m_precise = false;
    }
    // A sprite flagged m_vectorFromFile that is not precise keeps the bounding box and origin it
    // already has. In every other case both are set here, and they must be in place before the
    // cull radius is worked out below.
    if (!m_vectorFromFile || m_precise) {
        if (!m_vectorFromFile) {
            m_bboxMode = 0;
            m_preload = true;
        }
        m_bbox = SpriteRect{Sprite_FloatToInt(t.minX), Sprite_FloatToInt(t.minY), Sprite_FloatToInt(t.maxX),
                            Sprite_FloatToInt(t.maxY)};
        m_originX = originX;
        m_originY = originY;
    }
    // The count is capped so that it cannot turn negative in an int32_t.
    m_frameCount = int32_t(std::min<size_t>(t.frames.size(), 0x7FFFFFFF));
    m_transparent = true;
    // The cull radius is the distance from the origin to the farthest corner of the bounding box.
    // A box from (0, 0) to (100, 50) with its origin at (0, 0) gives about 111.8 before
    // conversion. The corners are widened to 64 bits so that subtracting the origin cannot
    // overflow.
    float largest = 0.0f;
    for (int64_t cx : {int64_t(m_bbox.left), int64_t(m_bbox.right)})
        for (int64_t cy : {int64_t(m_bbox.top), int64_t(m_bbox.bottom)}) {
            const float dx = float(cx - m_originX), dy = float(cy - m_originY);
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy));
        }
    m_cullRadius = Sprite_FloatToInt(largest);
    return true;
}

// Does nothing when no vector data is held, so it may be called repeatedly. The textures are freed
// first, as the ids are lost once the data is reset.
void CSprite::FreeVectorData() {
    if (!m_vector) return;
    FreeVectorTextures(*m_vector);
    m_vector.reset();
}

namespace {

// x' = a x + c y + tx, y' = b x + d y + ty; Then(A, B) applies A, then B.
VectorMatrix Then(const VectorMatrix& m, const VectorMatrix& n) {
    // Order matters: Then(Translate(1, 0), Scale(2, 2)) gives tx = 2, while Then(Scale(2, 2),
    // Translate(1, 0)) gives tx = 1.
    VectorMatrix r;
    r.a = n.a * m.a + n.c * m.b;
    r.c = n.a * m.c + n.c * m.d;
    r.tx = n.a * m.tx + n.c * m.ty + n.tx;
    r.b = n.b * m.a + n.d * m.b;
    r.d = n.b * m.c + n.d * m.d;
    r.ty = n.b * m.tx + n.d * m.ty + n.ty;
    return r;
}

// Sets only the offsets and takes the other four values from VectorMatrix's defaults. Scale and
// RotateZ lean on those defaults in the same way, so they must stay an identity matrix.
VectorMatrix Translate(float x, float y) {
    VectorMatrix m;
    m.tx = x, m.ty = y;
    return m;
}

VectorMatrix Scale(float x, float y) {
    VectorMatrix m;
    m.a = x, m.d = y;
    return m;
}

// Counter-clockwise on screen (y down).
VectorMatrix RotateZ(float degrees) {
    // At 90 degrees a and d are 0, c is 1 and b is -1, so the point (1, 0) goes to (0, -1), which
    // is up on a screen whose y grows downwards.
    const float t = degrees * 3.1415927f / 180.0f;
    VectorMatrix m;
    m.a = std::cos(t), m.c = std::sin(t), m.b = -std::sin(t), m.d = std::cos(t);
    return m;
}

// One pixel of the render target in object units. Clip space spans 2 across
// the target, so a unit that covers one pixel measures 2 once scaled by the
// target's size. Without a renderer the view is taken as 1:1.
float FringeWidth(const VectorMatrix& object, const RenderServices& render) {
    Matrix projection;
    int32_t width = 0, height = 0;
    const bool projected = render.TargetProjection(&projection, &width, &height);
    const float depth = render.DrawDepth();
    float ends[3][2];
    const float corners[3][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    // The object's zero point and the ends of its two unit axes are carried to the target. Only
    // the differences between them are used below, so the translation drops out of an affine view.
    for (int i = 0; i < 3; ++i) {
        const float px = corners[i][0], py = corners[i][1];
        const float room[3] = {object.a * px + object.c * py + object.tx,
                               object.b * px + object.d * py + object.ty, depth};
        if (projected) {
            float clip[4];
            Matrix_TransformPoint(projection, room, clip);
            ends[i][0] = clip[0] * float(width);
            ends[i][1] = clip[1] * float(height);
        } else {
            ends[i][0] = room[0] * 2.0f;
            ends[i][1] = room[1] * 2.0f;
        }
    }
    const float lx = std::hypot(ends[1][0] - ends[0][0], ends[1][1] - ends[0][1]);
    const float ly = std::hypot(ends[2][0] - ends[0][0], ends[2][1] - ends[0][1]);
    // The longer axis decides, so the fringe is one pixel wide where the object is stretched most
    // and no wider on the other axis. At 1:1 with a scale of 2 on both axes, l is 4 and the result
    // is half a unit.
    const float l = std::max(lx, ly);
    // An object scaled to nothing has l = 0; a width of 1 stands in and avoids the division by
    // zero.
    return l / 2.0f > 0.0f ? 2.0f / l : 1.0f;
}

// Inner colours the shape and the near side of its fringe, fringe the far side. The blend between
// the two gives the soft edge.
struct Colours {
    uint32_t inner, fringe; // 0xAABBGGRR
};

// Fill colour (bytes blue, green, red, alpha from the lowest) through the
// draw multipliers and the object's transform.
uint32_t Transform(uint32_t fill, const int32_t draw[4], const VectorDisplayObject& o,
                   const int32_t adds[4]) {
    // Both products drop their low 8 bits, so 256 is the neutral multiplier and 255 falls just
    // short. A channel of 200 with draw 128, multiplier 256 and add 10 gives 100, then 100, then
    // 110. A full 255 drawn with 255 comes out as 254. Multipliers come straight from the data,
    // hence 64 bits and a clamp at the end.
    int32_t out[4];
    for (int k = 0; k < 4; ++k) {
        const int64_t t = (int64_t((fill >> (8 * k)) & 0xFF) * draw[k]) >> 8;
        out[k] = int32_t(std::clamp<int64_t>(adds[k] + ((int64_t(o.multipliers[k]) * t) >> 8), 0, 255));
    }
    // Swaps blue and red on the way out: channel 0 lands in bits 16 to 23 and channel 2 in the
    // lowest byte, as Colours expects.
    return uint32_t(out[3]) << 24 | uint32_t(out[0]) << 16 | uint32_t(out[1]) << 8 | uint32_t(out[2]);
}

// Triangle and fringe indexes are 16 bits wide, so they reach points 0 to 65535 and no further.
constexpr size_t kMaxPoints = 65536;
constexpr int32_t kRepeat = 0, kClamp = 1;

// The state for drawing one display object. Emit appends triangles to out, so several fills and
// lines can share one draw call when they need no texture of their own. The pointers are borrowed
// from DrawVector and must not outlive the call.
struct ShapeDraw {
    VectorMatrix object;
    VectorMatrix gradientSpace;
    const int32_t* draw;
    const int32_t* fringeDraw;
    const VectorDisplayObject* o;
    float aa; // fringe width, 0 without anti-aliasing
    float depth;
    std::vector<TriangleVertex> out;

    // Places an object point on the target. Texture coordinates are not set here; Emit adds them
    // when it is given a texture matrix.
    TriangleVertex At(float x, float y, uint32_t colour) const {
        TriangleVertex v;
        v.x = object.a * x + object.c * y + object.tx;
        v.y = object.b * x + object.d * y + object.ty;
        v.z = depth;
        v.colour = colour;
        return v;
    }
    // Triangles of points (with fringe edges) in the colours.
    void Emit(const std::vector<float>& points, const std::vector<uint16_t>& triangles,
              const std::vector<uint16_t>& fringeEdges, const std::vector<float>& offsets, Colours colours,
              const VectorMatrix* texture) {
        auto vertex = [&](float px, float py, uint32_t colour) {
            TriangleVertex v = At(px, py, colour);
            if (texture) {
                v.u = texture->a * px + texture->c * py + texture->tx;
                v.v = texture->b * px + texture->d * py + texture->ty;
            }
            return v;
        };
        // Each pair of edge indexes becomes a quad of two triangles between the edge and its copy
        // pushed outwards. With aa = 0.5, the point (10, 4) and offset (0, 1) give an outer point
        // of (10, 4.5). The indexes are used unchecked; ReadGeometry has already held them below
        // both the points and the offsets.
        if (aa > 0.0f && !offsets.empty())
            for (size_t e = 0; e + 1 < fringeEdges.size(); e += 2) {
                const size_t i0 = fringeEdges[e], i1 = fringeEdges[e + 1];
                const TriangleVertex p0 = vertex(points[2 * i0], points[2 * i0 + 1], colours.inner);
                const TriangleVertex p1 = vertex(points[2 * i1], points[2 * i1 + 1], colours.inner);
                const TriangleVertex f0 =
                    vertex(points[2 * i0] + offsets[2 * i0] * aa,
                           points[2 * i0 + 1] + offsets[2 * i0 + 1] * aa, colours.fringe);
                const TriangleVertex f1 =
                    vertex(points[2 * i1] + offsets[2 * i1] * aa,
                           points[2 * i1 + 1] + offsets[2 * i1 + 1] * aa, colours.fringe);
                out.insert(out.end(), {p0, p1, f0, f0, p1, f1});
            }
        for (uint16_t i : triangles)
            out.push_back(vertex(points[2 * size_t(i)], points[2 * size_t(i) + 1], colours.inner));
    }
};

} // namespace

// Draws one frame: builds the sprite's matrix, walks the display objects in stored order, and
// opens and closes clip shapes in the stencil on the way. Stencil and sampler state are read first
// and put back at the end, so an early return added in between would leak them into later drawing.
void CSprite::DrawVector(int frame, float originX, float originY, float x, float y, float xscale,
                         float yscale, float angle, uint32_t colour, float alpha) {
    if (!m_vector || m_vector->timeline.frames.empty()) return;
    // The frame number may lie outside the timeline and is wrapped into it. The check for an empty
    // timeline has to come first, since the wrap needs a count above 0.
    const VectorFrame& f =
        m_vector->timeline.frames[size_t(Sprite_WrapIndex(frame, int32_t(m_vector->timeline.frames.size())))];
    RenderServices& render = Render_Services();
    const StencilState saved = render.Stencil();
    int32_t savedAddress[2] = {0, 0};
    render.SamplerAddress(&savedAddress[0], &savedAddress[1]);
    // The origin moves to zero first, so that scaling and rotation turn about it, and the position
    // comes last. It is divided by kVectorScale because the next step multiplies by it: an origin
    // of 10 ends up as -10 * xscale.
    const VectorMatrix sprite = Then(Then(Then(Translate(-originX / kVectorScale, -originY / kVectorScale),
                                               Scale(kVectorScale * xscale, kVectorScale * yscale)),
                                          RotateZ(angle)),
                                     Translate(x, y));
    // Maps the gradient square from -16384 to 16384 onto texture coordinates 0 to 1: -16384 /
    // 32768 + 0.5 is 0 and 16384 / 32768 + 0.5 is 1.
    VectorMatrix gradientSpace = Then(Scale(1.0f / 32768.0f, 1.0f / 32768.0f), Translate(0.5f, 0.5f));
    // The fraction is cut off, so an alpha of 0.5 becomes 127. Values outside 0 to 1 end at 0 or
    // 255.
    const int32_t a = std::clamp(int32_t(alpha * 255.0f), 0, 255);
    // The multipliers are ordered blue, green, red, alpha to match the channel order that
    // Transform walks through.
    const int32_t draw[4] = {int32_t((colour >> 16) & 0xFF), int32_t((colour >> 8) & 0xFF),
                             int32_t(colour & 0xFF), a};
    // The far side of a fringe has an alpha multiplier of 0, so its opacity is just the object's
    // fringeAdds value and fades out fully when that is 0.
    const int32_t fringeDraw[4] = {draw[0], draw[1], draw[2], 0};
    const bool antiAlias = render.VectorAntiAlias();
    const float level = std::clamp(render.VectorAntiAliasLevel(), 0.0f, 1.0f);
    // Under a game's shader, solid fills and lines sample the sprite's first
    // page entry at one fixed point, so that the shader has a texture.
    TexturePageEntry* solidEntry = nullptr;
    VectorMatrix solidUv;
    if (render.ShaderActive()) {
        TexturePageEntry* e = Entry(0);
        int32_t tw = 0, th = 0;
        if (e && Texture_Exists(e->texture) && render.TextureSize(e->texture, &tw, &th) && tw > 0 && th > 0) {
            solidEntry = e;
            // With the four factors at 0 each point gets the same coordinates. An entry at sourceX
            // 64 on a page 256 wide gives u = 0.25 everywhere.
            solidUv.a = solidUv.b = solidUv.c = solidUv.d = 0.0f;
            solidUv.tx = float(e->sourceX) / float(tw);
            solidUv.ty = float(e->sourceY) / float(th);
        }
    }
    const VectorMatrix* solidTexture = solidEntry ? &solidUv : nullptr;

    // Draws one shape object. Textured fills are drawn at once, each with its own texture and
    // address mode, while solid fills and lines collect in d.out and go out in a single call at
    // the end. Clip shapes pass through here too, with aa false.
    auto drawObject = [&](const VectorDisplayObject& o, bool aa) {
        // The reader checks the character index only for kinds other than 0, so kind 0 has to be
        // turned away before the index is used.
        if (o.kind == 0 || o.characterIndex < 0 || size_t(o.characterIndex) >= m_vector->characters.size())
            return;
        const VectorCharacter& ch = m_vector->characters[size_t(o.characterIndex)];
        if (ch.kind != VectorCharacter::Shape) return;
        // This list fills the fields of ShapeDraw by position, so it must follow any change in
        // their order. The object's own matrix applies first and the sprite's after it.
        ShapeDraw d{
            Then(o.matrix, sprite), gradientSpace, draw, fringeDraw, &o, 0.0f, render.DrawDepth(), {}};
        // The level from 0 to 1 narrows the fringe; at 0 Emit adds no fringe at all.
        if (aa) d.aa = FringeWidth(d.object, render) * level;
        // Textured fills: white under the colour transform, coordinates from
        // the untransformed points through uv.
        // address: 0 repeats the texture, 1 clamps it at its edges.
        auto drawTextured = [&](const VectorGeometry& g, const TextureSource& source, const VectorMatrix& uv,
                                int32_t address) {
            render.SetSamplerAddress(address, address);
            // Works on a copy with an empty vertex list. The solid triangles already waiting in
            // d.out would otherwise be drawn here with this fill's texture, and again at the end.
            ShapeDraw t = d;
            t.out.clear();
            t.Emit(g.fillPoints, g.fillTriangles, g.fillFringeEdges, g.fillFringeOffsets,
                   Colours{Transform(0xFFFFFFFFu, draw, o, o.adds),
                           Transform(0xFFFFFFFFu, fringeDraw, o, o.fringeAdds)},
                   &uv);
            Texture_DrawTriangles(source, t.out.data(), t.out.size());
        };
        // A page entry of the sprite with its texture size; none when the
        // entry or its texture is missing.
        auto entryTexture = [&](int32_t index, int32_t* tw, int32_t* th) -> TexturePageEntry* {
            TexturePageEntry* entry = Entry(index);
            if (!entry || !Texture_Exists(entry->texture) ||
                !Render_Services().TextureSize(entry->texture, tw, th) || *tw <= 0 || *th <= 0)
                return nullptr;
            return entry;
        };
        for (const VectorSubshape& s : ch.subshapes)
            for (const VectorGeometry& g : s.geometry) {
                // Set when a fill's page entry or its texture is missing. It drops the line of
                // this record and the rest of this subshape's geometry, but the next subshape is
                // still drawn.
                bool endSubshape = false;
                if (g.fillStyle >= 0 && !g.fillTriangles.empty()) {
                    // Only a fill that is drawn weighs its points; a record
                    // too large for the point buffers is skipped whole.
                    if (g.fillPoints.size() / 2 > kMaxPoints) {
                        g_LogConsole->Output("SWF subshape has too many verts!!\n");
                        continue;
                    }
                    if (aa && g.fillFringeOffsets.size() / 2 > kMaxPoints) {
                        g_LogConsole->Output("SWF subshape has too many aa verts!!\n");
                        continue;
                    }
                    // ReadGeometry has checked the style index, but the pointer can still be null:
                    // the reader leaves a fill of unknown kind empty. Such a fill draws nothing,
                    // and the record's line still follows.
                    const VectorFill* fill = s.fills[size_t(g.fillStyle)].get();
                    int32_t tw = 0, th = 0;
                    if (fill && fill->kind == VectorFill::Solid) {
                        d.Emit(g.fillPoints, g.fillTriangles, g.fillFringeEdges, g.fillFringeOffsets,
                               Colours{Transform(fill->colour, draw, o, o.adds),
                                       Transform(fill->colour, fringeDraw, o, o.fringeAdds)},
                               solidTexture);
                    } else if (fill && fill->kind == VectorFill::Gradient && fill->entryIndex >= 0) {
                        if (TexturePageEntry* e = entryTexture(fill->entryIndex, &tw, &th)) {
                            // One texel is taken off the width and height, so that coordinate 1
                            // lands on the entry's last texel and not on its neighbour on the
                            // page. An entry 256 wide at sourceX 64 on a page of 1024 spans 64 /
                            // 1024 to 319 / 1024.
                            const float w = float(tw), h = float(th);
                            const VectorMatrix uv =
                                Then(Then(Then(fill->matrix, d.gradientSpace),
                                          Scale((float(e->sourceWidth) - 1.0f) / w,
                                                (float(e->sourceHeight) - 1.0f) / h)),
                                     Translate(float(e->sourceX) / w, float(e->sourceY) / h));
                            drawTextured(g, TextureSource{e, -1}, uv, kClamp);
                        } else {
                            endSubshape = true;
                        }
                    } else if (fill && fill->kind == VectorFill::Gradient &&
                               Texture_Exists(fill->gradientTexture)) {
                        // A gradient without a page entry uses the texture built by LoadVector. It
                        // fills its whole texture, so the coordinates need no shift to a place on
                        // a page.
                        drawTextured(g, TextureSource{nullptr, fill->gradientTexture},
                                     Then(fill->matrix, d.gradientSpace), kClamp);
                    } else if (fill && fill->kind == VectorFill::Bitmap && fill->characterIndex >= 0) {
                        // The index was found by ReadFill among the characters read before this
                        // one, so it lies inside the table.
                        const VectorCharacter& bitmap = m_vector->characters[size_t(fill->characterIndex)];
                        // Bitmap kinds 0 and 2 tile their bitmap.
                        const int32_t address =
                            fill->bitmapKind == 0 || fill->bitmapKind == 2 ? kRepeat : kClamp;
                        if (bitmap.kind == VectorCharacter::Bitmap && bitmap.entryIndex >= 0) {
                            if (TexturePageEntry* e = entryTexture(bitmap.entryIndex, &tw, &th)) {
                                // A frame size of 0 is taken as the source size.
                                const float r1 =
                                    e->frameWidth ? float(e->sourceWidth) / float(e->frameWidth) : 1.0f;
                                const float r2 =
                                    e->frameHeight ? float(e->sourceHeight) / float(e->frameHeight) : 1.0f;
                                // The fill matrix gives frame pixels, which r1 and r2 turn into
                                // page texels. With a frame of 100, a source of 50 at sourceX 20
                                // and a page of 200, r1 is 0.5: frame pixel 60 becomes (60 + 40) *
                                // 0.5 / 200 = 0.25, the same as (20 + 30) / 200.
                                const VectorMatrix uv =
                                    Then(Then(fill->matrix,
                                              Translate(float(e->sourceX) / r1, float(e->sourceY) / r2)),
                                         Scale(r1 / float(tw), r2 / float(th)));
                                drawTextured(g, TextureSource{e, -1}, uv, address);
                            } else {
                                endSubshape = true;
                            }
                        } else if (bitmap.kind == VectorCharacter::Bitmap && Texture_Exists(bitmap.texture) &&
                                   Render_Services().TextureSize(bitmap.texture, &tw, &th) && tw > 0 &&
                                   th > 0) {
                            // For a bitmap with its own texture the matrix gives texels, so
                            // dividing by the size is enough: texel 32 of 64 is 0.5.
                            drawTextured(g, TextureSource{nullptr, bitmap.texture},
                                         Then(fill->matrix, Scale(1.0f / float(tw), 1.0f / float(th))),
                                         address);
                        }
                    }
                }
                if (endSubshape) break;
                // Lines are emitted after the fill of the same record, so they lie over a solid
                // fill in the batch. The style index was checked by ReadGeometry.
                if (g.lineStyle >= 0 && !g.lineTriangles.empty()) {
                    const uint32_t line = s.lineColours[size_t(g.lineStyle)];
                    d.Emit(g.linePoints, g.lineTriangles, g.lineFringeEdges, g.lineFringeOffsets,
                           Colours{Transform(line, draw, o, o.adds),
                                   Transform(line, fringeDraw, o, o.fringeAdds)},
                           solidTexture);
                }
            }
        // A solid entry means that a shader is active and the vertices carry its fixed
        // coordinates; otherwise the batch is drawn from vertex colours alone.
        if (solidEntry)
            Texture_DrawTriangles(TextureSource{solidEntry, -1}, d.out.data(), d.out.size());
        else
            Texture_DrawColouredTriangles(d.out.data(), d.out.size());
    };

    // Clip shapes now open, as pointers into the frame's objects. They stay valid because the
    // frame is not changed while it is drawn.
    std::vector<const VectorDisplayObject*> clips;
    // Takes one clip out of the stencil by drawing its shape again with colour and z writes off.
    // It is drawn without a fringe, just as when it was opened, so that both passes cover the same
    // pixels.
    auto close = [&](size_t index) {
        const VectorDisplayObject* clip = clips[index];
        StencilState s = render.Stencil();
        s.function = 8, s.passOperation = 8, s.colourWrite = false, s.zWrite = false;
        render.SetStencil(s);
        drawObject(*clip, false);
        // The closing clip is still in the list here, so the new reference is one less than the
        // size. Closing one of three leaves a reference of 2.
        s.reference = int(clips.size()) - 1, s.function = 3, s.passOperation = 1;
        s.colourWrite = saved.colourWrite, s.zWrite = saved.zWrite;
        render.SetStencil(s);
        clips.erase(clips.begin() + std::ptrdiff_t(index));
    };
    for (const VectorDisplayObject& o : f.objects) {
        // Every clip that ends below this depth closes, wherever it lies in
        // the stack: the stencil counts clips, not their order.
        for (size_t i = clips.size(); i-- > 0;)
            if (clips[i]->clipDepth < o.depth) close(i);
        const bool pushing = o.clipDepth > 0;
        if (pushing) {
            clips.push_back(&o);
            StencilState s = render.Stencil();
            // The clip shape goes into the stencil only; with both writes off it leaves nothing
            // visible on the target.
            s.enable = true, s.function = 8, s.passOperation = 7, s.colourWrite = false, s.zWrite = false;
            render.SetStencil(s);
        } else if (clips.empty() && render.Stencil().enable) {
            // Outside any clip the stencil test is off, even if the caller had it on. The saved
            // state returns at the end of the frame.
            StencilState s = render.Stencil();
            s.enable = false;
            render.SetStencil(s);
        }
        drawObject(o, antiAlias && !pushing);
        if (pushing) {
            StencilState s = render.Stencil();
            // Later objects are tested against the number of open clips, so one inside two nested
            // clips uses a reference of 2. The caller's own write flags return here, as the
            // following objects must be visible again.
            s.reference = int(clips.size()), s.function = 3, s.passOperation = 1;
            s.colourWrite = saved.colourWrite, s.zWrite = saved.zWrite;
            render.SetStencil(s);
        }
    }
    // Clips that no later object closed are taken out here, so their counts do not stay in the
    // stencil for the next drawing. There is no return to a drawing state between them, since the
    // saved state follows straight after.
    while (!clips.empty()) {
        StencilState s = render.Stencil();
        s.function = 8, s.passOperation = 8, s.colourWrite = false, s.zWrite = false;
        render.SetStencil(s);
        drawObject(*clips.back(), false);
        clips.pop_back();
    }
    if (!(render.Stencil() == saved)) render.SetStencil(saved);
    int32_t address[2] = {0, 0};
    render.SamplerAddress(&address[0], &address[1]);
    if (address[0] != savedAddress[0] || address[1] != savedAddress[1])
        render.SetSamplerAddress(savedAddress[0], savedAddress[1]);
}

// Repeats a frame over an area by calling DrawVector once per cell, without rotation. Each axis is
// laid out on its own, so a sprite can tile across and still be drawn once down.
void CSprite::DrawVectorTiled(int frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                              float areaLeft, float areaTop, float areaWidth, float areaHeight,
                              uint32_t colour, float alpha) {
    if (xscale == 0.0f || yscale == 0.0f) return;
    const float w = std::fabs(xscale) * float(m_width), h = std::fabs(yscale) * float(m_height);
    // The distance from a tile's left or top edge to its origin. A negative scale mirrors the tile
    // and measures from the other side: origin 10, width 64 and scale -1 give -10 + 64 = 54.
    float ox = float(m_originX) * xscale, oy = float(m_originY) * yscale;
    if (ox < 0.0f) ox += w;
    if (oy < 0.0f) oy += h;
    // One axis: its first position and its count.
    auto axis = [](bool tiled, float at, float areaStart, float size, float origin, float extent,
                   float* first, int* count) {
        if (!tiled) {
            *first = at;
            *count = 1;
            return;
        }
        float offset = at - areaStart - origin;
        // The second fmod brings negative offsets into the range from 0 to size: with size 32, 70
        // gives 6 and -10 gives 22. The first tile then starts one size earlier, at -26 or -10, so
        // it covers the area's edge. The extra tile in the count makes up for that: an extent of
        // 100 needs 4 + 1 = 5.
        if (size > 0.0f) offset = std::fmod(std::fmod(offset, size) + size, size);
        *first = origin + areaStart + (offset > 0.0f ? offset - size : offset);
        // Bounded: a tiny tile cannot ask for an endless loop.
        const float n = size > 0.0f ? std::ceil(extent / size) + 1.0f : 1.0f;
        *count = n > 0.0f && n < 100000.0f ? int(n) : 1;
    };
    float firstX = 0, firstY = 0;
    int columns = 1, rows = 1;
    axis(tileX, x, areaLeft, w, ox, areaWidth, &firstX, &columns);
    axis(tileY, y, areaTop, h, oy, areaHeight, &firstY, &rows);
    // The position handed over is where the origin falls, which is why the first position includes
    // it. Cells are spaced by the absolute scaled size, so mirrored tiles still advance to the
    // right and down.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            DrawVector(frame, float(m_originX), float(m_originY), firstX + float(c) * w,
                       firstY + float(r) * h, xscale, yscale, 0.0f, colour, alpha);
}
