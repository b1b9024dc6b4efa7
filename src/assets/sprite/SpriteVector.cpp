// Vector sprites: their frames read from vector data, gradient textures and
// the release of it all.
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/VectorData.h"

#include <algorithm>
#include <cmath>

namespace {

// A gradient's texture: 256 x 1 for linear, 64 x 64 for radial.
int BuildGradientTexture(const VectorFill& fill) {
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
                const float d = std::sqrt(float((j - 31) * (j - 31) + (i - 31) * (i - 31)));
                pixels.push_back(Vector_GradientColour(fill, int32_t(d / 31.0f * 255.0f)));
            }
    } else {
        return -1;
    }
    return Texture_CreateFromData(w, h, pixels.data(), pixels.size() * 4);
}

int32_t Side(float v) {
    return std::clamp(Sprite_FloatToInt(v), 0, kSpriteMaxSide);
}

} // namespace

bool CSprite::LoadVector(const uint8_t* data, size_t length, int32_t originX, int32_t originY, const char** error) {
    *error = "no vector data";
    if (!data) return false;
    auto vector = std::make_unique<VectorData>();
    if (!VectorData_Read(data, length, vector.get(), error)) return false;
    FreeVectorData();
    m_vector = std::move(vector);
    for (VectorCharacter& ch : m_vector->characters)
        for (VectorSubshape& s : ch.subshapes)
            for (auto& fill : s.fills)
                if (fill && fill->kind == VectorFill::Gradient) fill->gradientTexture = BuildGradientTexture(*fill);
    const VectorTimeline& t = m_vector->timeline;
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
    m_frameCount = int32_t(std::min<size_t>(t.frames.size(), 0x7FFFFFFF));
    m_transparent = true;
    float largest = 0.0f;
    for (int64_t cx : {int64_t(m_bbox.left), int64_t(m_bbox.right)})
        for (int64_t cy : {int64_t(m_bbox.top), int64_t(m_bbox.bottom)}) {
            const float dx = float(cx - m_originX), dy = float(cy - m_originY);
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy));
        }
    m_cullRadius = Sprite_FloatToInt(largest);
    return true;
}

void CSprite::FreeVectorData() {
    if (!m_vector) return;
    for (VectorCharacter& ch : m_vector->characters) {
        for (VectorSubshape& s : ch.subshapes)
            for (auto& fill : s.fills)
                if (fill && fill->gradientTexture >= 0) Texture_Free(fill->gradientTexture);
        if (ch.texture >= 0) Texture_Free(ch.texture);
    }
    m_vector.reset();
}
