// Drawing of sprite frames through the render seam: frame choice, culling
// against the current view and the hand-off by kind.
#include "assets/services/RenderServices.h"
#include "assets/sprite/NineSlice.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteDrawInstance.h"
#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/profiler/Profiler.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

float Radians(float degrees) {
    return degrees * 3.1415927f / 180.0f;
}

} // namespace

// Truncates toward zero, so -0.5 gives 0. Values too large for the range, infinities and NaN all
// give frame 0 instead of an undefined cast.
int64_t Sprite_FrameNumber(double value) {
    return value > -9.0e15 && value < 9.0e15 ? int64_t(value) : 0;
}

// Tests a circle around (cx, cy) against the view; true means the draw can be skipped. Only
// DrawScaledFrame passes test3D, which turns culling off in 3D mode.
bool CSprite::Culled(float cx, float cy, float radius, bool test3D) const {
    const ViewCullState view = Render_Services().CullState();
    if (view.cullingSuspended || m_kind == kSpriteSkeleton || view.perspectiveCamera) return false;
    if (test3D && view.mode3D) return false;
    // Each edge is tested alone, and touching counts as visible. With the view's left at 0 and cx
    // = -20, a radius of 16 is culled and one of 20 is kept.
    const bool reaches = radius >= float(view.top) - cy && radius >= cy - float(view.bottom) &&
                         radius >= float(view.left) - cx && radius >= cx - float(view.right);
    return !reaches;
}

bool CSprite::NineSliceEnabled() const {
    return m_nineSlice && m_nineSlice->enabled;
}

// Reports the error as a side effect, so callers put it last in their conditions: it is raised
// only for a sprite that would otherwise be drawn.
bool CSprite::RefuseNineSlice() const {
    if (!NineSliceEnabled()) return false;
    Error_Report("This function can't be used to draw sprites that have nine-slice drawing enabled");
    return true;
}

void CSprite::ReportDrawFailure(bool drawn) const {
    if (!drawn) g_LogConsole->Output("Error attempting to draw sprite %s\n", Name());
}

// Draws from a texture page entry or from a texture of the frame's own, as m_hasEntries says. The
// position is passed on as it is, so the caller has already subtracted the origin.
bool CSprite::DrawFrame(int frame, float x, float y) {
    if (m_hasEntries) return Texture_DrawPageEntry(Entry(frame), x, y);
    return Texture_Draw(TextureId(frame), x, y);
}

// Takes the angle in degrees and converts it here for the texture calls. Unlike in DrawFrame, the
// origin is a separate argument, because scale and rotation need it as their pivot.
bool CSprite::DrawFrameExt(int frame, float originX, float originY, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha) {
    if (m_hasEntries)
        return Texture_DrawPageEntryExt(Entry(frame), originX, originY, x, y, xscale, yscale, Radians(angle),
                                        colour, alpha);
    return Texture_DrawExt(TextureId(frame), originX, originY, x, y, xscale, yscale, Radians(angle), colour,
                           alpha);
}

// Expects a frame index that is already wrapped. Culling comes first, then the choice by kind; a
// kind other than vector or bitmap draws nothing and logs nothing.
void CSprite::DrawPlainFrame(int f, float x, float y) {
    if (Culled(x, y, float(m_cullRadius), false)) return;
    if (m_kind == kSpriteVector)
        return DrawVector(f, float(m_originX), float(m_originY), x, y, 1.0f, 1.0f, 0.0f, kWhite, 1.0f);
    if (m_kind != kSpriteBitmap) return;
    if (NineSliceEnabled()) {
        m_nineSlice->Draw(x, y, float(m_width), float(m_height), 0.0f, kWhite, 1.0f, f, this);
        return;
    }
    // With origin (16, 16), a draw at (100, 50) puts the frame's top left corner at (84, 34).
    ReportDrawFailure(DrawFrame(f, x - float(m_originX), y - float(m_originY)));
}

void CSprite::DrawScaledFrame(int f, float x, float y, float xscale, float yscale, float angle,
                              uint32_t colour, float alpha) {
    // The larger scaled radius covers both axes, and fabs keeps it positive for mirrored sprites.
    // A cull radius of 20 with scales -3 and 0.5 gives 60.
    const float radius =
        std::max(std::fabs(float(m_cullRadius) * xscale), std::fabs(float(m_cullRadius) * yscale));
    if (Culled(x, y, radius, true)) return;
    if (m_kind == kSpriteVector)
        return DrawVector(f, float(m_originX), float(m_originY), x, y, xscale, yscale, angle, colour, alpha);
    if (m_kind != kSpriteBitmap) return;
    if (NineSliceEnabled()) {
        // Nine-slice drawing takes a target size instead of scales: a width of 32 at xscale 2 is
        // passed as 64, and a negative scale passes a negative size.
        m_nineSlice->Draw(x, y, float(m_width) * xscale, float(m_height) * yscale, angle, colour, alpha, f,
                          this);
        return;
    }
    ReportDrawFailure(
        DrawFrameExt(f, float(m_originX), float(m_originY), x, y, xscale, yscale, angle, colour, alpha));
}

// A sprite with a sequence draws nothing for a negative frame. The skeleton branch must come
// before WrapFrame, since it needs the index unwrapped.
void CSprite::Draw(int frame, float x, float y) {
    const ProfileScope profile(kSectionSpriteDrawSimple);
    if (m_frameCount <= 0 || (m_sequence && frame < 0)) return;
    // The skeleton wraps the image index into its animation's frames itself.
    if (m_kind == kSpriteSkeleton) {
        if (m_skeleton) m_skeleton->Draw(float(frame), x, y, 1.0f, 1.0f, 0.0f, kWhite, 1.0f);
        return;
    }
    DrawPlainFrame(WrapFrame(frame), x, y);
}

// The skeleton receives the image index with its fraction; the other kinds need a whole frame.
void CSprite::DrawExt(float image, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha) {
    const ProfileScope profile(kSectionSpriteDraw);
    if (m_frameCount <= 0 || (m_sequence && image < 0.0f)) return;
    if (m_kind == kSpriteSkeleton) {
        if (m_skeleton) m_skeleton->Draw(image, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    // Floors before wrapping, so -0.5 becomes frame -1 and is then wrapped. DrawInstance truncates
    // instead, which makes the same index 0.
    DrawScaledFrame(WrapFrame(Sprite_FrameNumber(std::floor(double(image)))), x, y, xscale, yscale, angle, colour,
                    alpha);
}

void CSprite::DrawGeneral(int frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha) {
    if (m_frameCount <= 0 || (m_sequence && frame < 0)) return;
    const int f = WrapFrame(frame);
    // The part's own centre, each side scaled by its own scale with its sign:
    // one mirrored side lies on the other side of (x, y).
    const float c = std::cos(Radians(angle)), s = std::sin(Radians(angle));
    // The signs are kept on purpose: width 32 at xscale -1 gives halfX = -16, so at angle 0 and x
    // = 100 the centre lies at 84.
    const float halfX = width * xscale / 2.0f, halfY = height * yscale / 2.0f;
    // Positive angles turn counter-clockwise with y pointing down: at 90 degrees a halfX of 16
    // moves the centre 16 up, to y - 16.
    const float cx = x + c * halfX + s * halfY;
    const float cy = y - s * halfX + c * halfY;
    // Half the diagonal reaches every corner of the part, so the circle covers it at any rotation.
    const float r = std::sqrt(halfX * halfX + halfY * halfY);
    if (Culled(cx, cy, r, false)) return;
    // Comes after culling, so the nine-slice error is not raised for a part outside the view.
    if (m_kind != kSpriteBitmap || RefuseNineSlice()) return;
    bool drawn;
    if (m_hasEntries)
        drawn = Texture_DrawPageEntryGeneral(Entry(f), left, top, width, height, x, y, xscale, yscale,
                                             Radians(angle), c1, c2, c3, c4, alpha);
    else
        drawn = Texture_DrawGeneral(TextureId(f), left, top, width, height, x, y, xscale, yscale,
                                    Radians(angle), c1, c2, c3, c4, alpha);
    ReportDrawFailure(drawn);
}

// Does not cull, and takes neither a rotation nor an origin: the position goes to the texture call
// unchanged.
void CSprite::DrawPart(int frame, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha) {
    if (m_frameCount <= 0 || (m_sequence && frame < 0)) return;
    const int f = WrapFrame(frame);
    if (m_kind != kSpriteBitmap || RefuseNineSlice()) return;
    bool drawn;
    if (m_hasEntries)
        drawn = Texture_DrawPageEntryPart(Entry(f), left, top, width, height, x, y, xscale, yscale, colour,
                                          alpha);
    else
        drawn = Texture_DrawPart(TextureId(f), left, top, width, height, x, y, xscale, yscale, colour, alpha);
    ReportDrawFailure(drawn);
}

// Works only for bitmaps with page entries; others return without a log line. The corners are
// handed on as x, y pairs in argument order, with no origin applied.
void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, uint32_t colour, float alpha) {
    if (m_frameCount <= 0 || (m_sequence && frame < 0)) return;
    const int f = WrapFrame(frame);
    if (m_kind != kSpriteBitmap || !m_hasEntries || RefuseNineSlice()) return;
    const float corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    ReportDrawFailure(Texture_DrawPageEntryPos(Entry(f), corners, colour, alpha));
}

void CSprite::DrawStretched(int frame, float x, float y, float width, float height, uint32_t colour,
                            float alpha) {
    if (m_frameCount <= 0 || (m_sequence && frame < 0)) return;
    // Guards the divisions below against a zero frame size. Zero or negative target sizes draw
    // nothing, so stretching cannot mirror a sprite.
    if (width <= 0.0f || height <= 0.0f || m_width < 1 || m_height < 1) return;
    const int f = WrapFrame(frame);
    // A frame 64 wide stretched to 160 gets xscale 2.5. The origin is passed as 0, so (x, y) is
    // the top left corner whatever the sprite's own origin.
    const float xscale = width / float(m_width), yscale = height / float(m_height);
    if (m_kind == kSpriteVector) return DrawVector(f, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
    if (m_kind != kSpriteBitmap) return;
    if (NineSliceEnabled()) {
        m_nineSlice->Draw(x, y, width, height, 0.0f, colour, alpha, f, this);
        return;
    }
    ReportDrawFailure(DrawFrameExt(f, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha));
}

void CSprite::DrawTiled(int frame, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                        float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                        float alpha) {
    if (m_frameCount <= 0 || (m_sequence && frame < 0)) return;
    const int f = WrapFrame(frame);
    if (m_kind == kSpriteVector)
        return DrawVectorTiled(f, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop, areaWidth,
                               areaHeight, colour, alpha);
    if (m_kind != kSpriteBitmap || RefuseNineSlice()) return;
    bool drawn;
    if (m_hasEntries) {
        // The page-entry form tiles over the current view.
        const ViewCullState view = Render_Services().CullState();
        // The start moves back by the scaled origin: x = 100 with origin 8 and xscale 2 starts at
        // 84. The area arguments are not used in this branch.
        drawn = Texture_DrawPageEntryTiled(
            Entry(f), x - float(m_originX) * xscale, y - float(m_originY) * yscale, xscale, yscale, tileX,
            tileY, float(view.left), float(view.top), float(view.right), float(view.bottom), colour, alpha);
    } else {
        // The call takes right and bottom edges, so an area with left 10 and width 100 is passed
        // as 10 and 110.
        drawn = Texture_DrawTiled(TextureId(f), x - float(m_originX) * xscale, y - float(m_originY) * yscale,
                                  xscale, yscale, tileX, tileY, areaLeft, areaTop, areaLeft + areaWidth,
                                  areaTop + areaHeight, colour, alpha);
    }
    ReportDrawFailure(drawn);
}

// The result means "handled", not "drawn": a skeleton sprite without skeleton data still answers
// true, which stops the callers from going on to the bitmap path.
bool CSprite::DrawInstanceSkeleton(const SpriteDrawInstance& instance, bool simple) {
    if (m_kind != kSpriteSkeleton) return false;
    if (!m_skeleton) return true;
    // Must stay alive through the Draw call below, which runs with this instance as the current
    // one.
    const SkeletonCurrentInstanceScope scope(instance.instance);
    if (simple)
        m_skeleton->Draw(instance.imageIndex, instance.x, instance.y, 1.0f, 1.0f, 0.0f, kWhite, 1.0f);
    else
        m_skeleton->Draw(instance.imageIndex, instance.x, instance.y, instance.xscale, instance.yscale,
                         instance.angle, instance.blend, instance.alpha);
    return true;
}

void CSprite::DrawInstance(const SpriteDrawInstance& instance) {
    const ProfileScope profile(kSectionSpriteDraw);
    if (m_frameCount <= 0 || DrawInstanceSkeleton(instance, false)) return;
    // WrapFrame gets the index truncated toward zero, so 2.9 gives frame 2 and -0.5 gives frame 0.
    DrawScaledFrame(WrapFrame(Sprite_FrameNumber(double(instance.imageIndex))), instance.x, instance.y,
                    instance.xscale, instance.yscale, instance.angle, instance.blend, instance.alpha);
}

// Uses only the image index and position; the instance's scale, angle, blend and alpha are
// ignored, for skeletons as well.
void CSprite::DrawInstanceSimple(const SpriteDrawInstance& instance) {
    const ProfileScope profile(kSectionSpriteDrawSimple);
    if (m_frameCount <= 0 || DrawInstanceSkeleton(instance, true)) return;
    DrawPlainFrame(WrapFrame(Sprite_FrameNumber(double(instance.imageIndex))), instance.x, instance.y);
}
