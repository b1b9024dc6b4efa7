// Drawing posed skeletons into the vertex batch: per-slot blend modes,
// slot and attachment colours, the dark-tint shader uniform and clipping
// attachments; the collision outlines; the slots under a point.
#include "assets/services/RenderServices.h"
#include "core/services/Instance.h"
#include "data/containers/DsList.h"
#include "data/containers/DsNative.h"
#include "render/draw/DrawPrimitives.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/VertexBuilder.h"
#include "render/shader/ShaderPrograms.h"
#include "render/shader/Shaders.h"
#include "render/texture/TextureTable.h"
#include "skeleton/SkeletonSprites.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

namespace skeleton_glue {

namespace {

// Turns a posed skeleton into textured triangles in the vertex batch, and answers which slots lie
// under a point. The drawing entry points pick the instance's own state or build a temporary one,
// set animation and skin, update the pose and pass the skeleton to DrawSkeleton, which relies on
// that pose being current. DrawSkeleton walks the draw order, sending plain regions through
// QuadRun and meshes or clipped shapes through WriteTriangles. The tint cache and the vertex
// scratch are shared by all draws and outlive them. FindSlotsAtPoint poses a state in the same way
// but tests the shapes instead of drawing them.
constexpr int kBlendStates[4] = {RS_SrcBlend, RS_DestBlend, RS_SrcBlendAlpha, RS_DestBlendAlpha};
// Source and destination factors per slot blend mode: normal, additive,
// multiply, screen.
constexpr int32_t kBlendFactors[4][2] = {{5, 6}, {5, 2}, {9, 6}, {2, 4}};

// The shader skeleton drawing last saw (by serial and program: a new shader
// may be made at a freed one's address), its tint uniform and the values
// last sent.
struct SkeletonTintCache {
    // Serial 0 and program -1 are what DrawSkeleton uses when no shader is set, so a fresh cache
    // already matches that case and leaves tinting off.
    uint64_t serial = 0;
    int program = -1;
    int uniform = -1;
    // Forces the next values out even if they equal the cached ones, because a newly seen shader
    // hasn't been given them here.
    bool send = false;
    float values[4] = {0, 0, 0, 0};
};
SkeletonTintCache s_tint;

// World positions, two floats per vertex; grows in powers of two, never shrinks.
struct SkeletonVertexScratch {
    float* data = nullptr;
    size_t capacity = 0; // vertices
    // The result is valid until a larger request, which frees the old block without copying it.
    // Callers therefore fill and use the vertices before reserving again.
    float* Reserve(size_t vertices) {
        if (vertices > capacity) {
            size_t grown = 1;
            while (grown < vertices)
                grown <<= 1;
            std::free(data);
            // Eight bytes hold one x, y pair. aligned_alloc wants a size that is a multiple of the
            // alignment, hence the minimum of 128: 4 vertices need 32 bytes and get 128, while 32
            // vertices need 256, which already fits.
            data = static_cast<float*>(std::aligned_alloc(128, std::max<size_t>(grown * 8, 128)));
            capacity = grown;
        }
        return data;
    }
    ~SkeletonVertexScratch() { std::free(data); }
};
// One buffer serves every attachment in turn, so each one's positions must reach the batch or the
// clipper before the next is computed.
SkeletonVertexScratch s_scratch;

// The same two triangles WriteRegionQuad writes, in index form for regions that must pass through
// the clipper.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 3, 0};

// Truncates, so 0.5 gives 127 and 1 gives 255. The step through int64_t keeps a negative value
// defined, as converting it straight to an unsigned type would not be. Nothing is clamped: the
// mask keeps the low eight bits, so inputs are expected within 0 to 1.
uint32_t ColourByte(float v) {
    return uint32_t(int64_t(v * 255.0f)) & 0xFFu;
}

// The same bits give the same packed colour; equal values in other bits
// (0 and -0) only work it out again.
bool SameColour(const skeleton::Color& a, const skeleton::Color& b) {
    // memcmp is a fair comparison only while the type is four floats with no padding between or
    // after them.
    static_assert(sizeof(skeleton::Color) == 4 * sizeof(float));
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Region quads of a draw go into one reserved run of the batch sized for
// the rest of the draw order; whatever must end the batch first (another
// texture, a blend or tint change, another kind of attachment) gives the
// unwritten rest back.
class QuadRun {
public:
    ~QuadRun() { Release(); }
    void Release() {
        // Each unwritten quad stands for six reserved vertices. This has to happen before anything
        // else allocates from the batch, or the count handed back would no longer match its end.
        if (m_left > 0) VertexBuilder_Unreserve(m_left * 6);
        m_left = 0;
        m_next = nullptr;
    }
    // Room for one quad on texture; null when the batch refuses.
    TriangleVertex* Next(GR_Texture* texture, size_t quadsWanted) {
        if (m_left == 0 || texture != m_texture) {
            Release();
            // Asks for at least one quad and at most what one batch holds. With 10 slots left to
            // draw it reserves 60 vertices, and slots that turn out not to need a quad are covered
            // by Release.
            const int quads =
                int(std::min<size_t>(std::max<size_t>(quadsWanted, 1), VertexBuilder_MaxVerts() / 6));
            m_next = static_cast<TriangleVertex*>(
                VertexBuilder_AllocVerts(PR_TRIANGLELIST, texture, 24, quads * 6));
            // Release has already set m_left to 0, so after a refusal the next call tries a new
            // reservation.
            if (!m_next) return nullptr;
            m_texture = texture;
            m_left = quads;
        }
        TriangleVertex* out = m_next;
        m_next += 6;
        --m_left;
        return out;
    }

private:
    TriangleVertex* m_next = nullptr;
    // Quads reserved but not yet handed out; m_next is meaningful only while this is above 0.
    int m_left = 0;
    GR_Texture* m_texture = nullptr;
};

// WriteRegionQuad stores raw bytes: 16 from u onward, then 8 from y onward, 24 in all. Reordering
// or padding the vertex would scramble those stores without any other compile error.
static_assert(sizeof(TriangleVertex) == 6 * sizeof(float) && offsetof(TriangleVertex, colour) == 8 &&
                  offsetof(TriangleVertex, x) == 12 && offsetof(TriangleVertex, y) == 16 &&
                  offsetof(TriangleVertex, z) == 20,
              "a region's vertices are written as u, v, colour, x then y, z");

// The two triangles (0, 1, 2) and (2, 3, 0) of a region, each vertex two
// stores: its corner's u, v, colour, x and then y, z, put together in
// registers (field by field, the stores were most of a region's cost).
void WriteRegionQuad(TriangleVertex* out, const skeleton::RegionAttachment& region,
                     const skeleton::Bone& bone, uint32_t colour, float z) {
    const skeleton::RegionCorners c = region.WorldCorners(bone);
    // Two corners per register: uv01 holds u0, v0, u1, v1 and uv23 holds the same for corners 2
    // and 3.
    const __m128 uv01 = _mm_loadu_ps(region.uvs), uv23 = _mm_loadu_ps(region.uvs + 4);
    const __m128 colours = _mm_castsi128_ps(_mm_set1_epi32(int32_t(colour)));
    // Interleaves to colour, x0, colour, x1, so that each half can be joined to one corner's u, v
    // below.
    const __m128 cx01 = _mm_unpacklo_ps(colours, c.x), cx23 = _mm_unpackhi_ps(colours, c.x);
    // head[k] is the finished first 16 bytes of corner k. movelh joins the low halves for corners
    // 0 and 2, the shuffle joins the high halves for corners 1 and 3.
    const __m128 head[4] = {_mm_movelh_ps(uv01, cx01), _mm_shuffle_ps(uv01, cx01, _MM_SHUFFLE(3, 2, 3, 2)),
                            _mm_movelh_ps(uv23, cx23), _mm_shuffle_ps(uv23, cx23, _MM_SHUFFLE(3, 2, 3, 2))};
    const __m128 zs = _mm_set1_ps(z);
    const __m128 yz01 = _mm_unpacklo_ps(c.y, zs), yz23 = _mm_unpackhi_ps(c.y, zs);
    // Writes corner k to vertex i. Corners are built once and stored as often as the triangles use
    // them.
    const auto write = [&](int i, int k) {
        _mm_storeu_ps(&out[i].u, head[k]);
        const __m128 yz = k < 2 ? yz01 : yz23;
        auto* tail = reinterpret_cast<__m64*>(&out[i].y);
        // yz01 holds y0, z, y1, z, so odd corners sit in the upper half and even ones in the
        // lower.
        if (k & 1)
            _mm_storeh_pi(tail, yz);
        else
            _mm_storel_pi(tail, yz);
    };
    // Corners 0 and 2 are written twice, since the list has no indices and both triangles share
    // them.
    write(0, 0);
    write(1, 1);
    write(2, 2);
    write(3, 2);
    write(4, 3);
    write(5, 0);
}

// The triangles as a list on the page's texture, in batch-sized runs.
void WriteTriangles(int texture, const float* vertices, const float* uvs, const uint16_t* indices, int count,
                    int vertexCount, uint32_t colour, float z) {
    GR_Texture* gpuTexture = render::Texture_GetTexture(texture);
    if (!gpuTexture) return;
    // Rounded down to a multiple of three so that no triangle is split between two allocations: a
    // limit of 100 vertices would give runs of 99.
    constexpr int kRun = VertexBuilder_MaxVerts() / 3 * 3;
    for (int first = 0; first < count; first += kRun) {
        const int n = std::min(kRun, count - first);
        auto* out =
            static_cast<TriangleVertex*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, gpuTexture, 24, n));
        // Runs already written stay in the batch; the remaining triangles are dropped.
        if (!out) return;
        for (int i = 0; i < n; ++i) {
            const int k = indices[first + i];
            // An index past the vertices would read outside the arrays. A vertex at the origin is
            // written in its place, because the run's n vertices are already reserved and each
            // must be filled to keep the groups of three in step.
            if (k >= vertexCount) {
                out[i] = TriangleVertex{0, 0, colour, 0, 0, z};
                continue;
            }
            out[i] =
                TriangleVertex{uvs[2 * k], uvs[2 * k + 1], colour, vertices[2 * k], vertices[2 * k + 1], z};
        }
    }
}

} // namespace

// Draws the slots in draw order with the bones as they stand; it doesn't pose anything. Blend
// states are saved on entry and put back at the end, but only when Skeleton_BlendModes is on, read
// once so that both ends agree.
void SkeletonSprite::DrawSkeleton(skeleton::Skeleton& skeleton, uint32_t colour, float alpha) {
    RenderStateManager& states = RenderStates();
    const bool blendModes = Skeleton_BlendModes;
    int32_t saved[4] = {};
    if (blendModes)
        for (int i = 0; i < 4; ++i)
            saved[i] = states.GetRenderState(kBlendStates[i]);
    // Red is the low byte of colour: 0x0080FF gives red 1, green about 0.5 and blue 0. Alpha comes
    // as its own argument, so the top byte is ignored.
    const float tintR = float(colour & 0xFF) / 255.0f, tintG = float((colour >> 8) & 0xFF) / 255.0f,
                tintB = float((colour >> 16) & 0xFF) / 255.0f;
    CShader* shader = Shader_Current();
    const uint64_t serial = shader ? shader->serial : 0;
    const int program = shader ? shader->program : -1;
    // The uniform is looked up by name only when the shader differs from the last one seen, not on
    // each draw.
    if (serial != s_tint.serial || program != s_tint.program) {
        s_tint.serial = serial;
        s_tint.program = program;
        s_tint.send = true;
        s_tint.uniform = shader ? GR_ShaderFindUniform(shader, "qv_SpineTintBlackColour") : -1;
    }
    // Without a shader, or with one that lacks the uniform, dark colours are skipped and cost no
    // flush.
    const bool tinting = shader && s_tint.uniform != -1;
    const float z = Render_Services().DrawDepth();
    // Slots mostly share one page, one blend mode and white colours: the
    // texture, states and packed colour are worked out again only on a change.
    const skeleton::Atlas* lastAtlas = nullptr;
    // The -1 values mean nothing looked up yet. A page whose texture is also -1 matches
    // lastTexture and finds lastGpuTexture still null, so it is skipped.
    int lastPage = -1;
    int lastTexture = -1;
    GR_Texture* lastGpuTexture = nullptr;
    int lastMode = -1;
    skeleton::Color lastSlotColour, lastAttachmentColour;
    bool haveColour = false;
    uint32_t vertexColour = 0;
    QuadRun quads;
    const size_t slotCount = skeleton.drawOrder.size();
    for (size_t slotIndex = 0; slotIndex < slotCount; ++slotIndex) {
        skeleton::Slot* slot = skeleton.drawOrder[slotIndex];
        skeleton::Attachment* attachment = slot->attachment;
        if (!attachment) continue;
        if (blendModes) {
            // Keeps an out-of-range mode from the data within the four rows of kBlendFactors.
            const int mode = std::clamp(int(slot->data->blendMode), 0, 3);
            if (mode != lastMode) {
                // Reserved but unwritten quads go back before the states change, so no later quad
                // is written into a run opened under the old blend mode.
                quads.Release();
                lastMode = mode;
                // kBlendStates alternates source and destination, so i & 1 picks the column:
                // colour and alpha get the same pair of factors.
                for (int i = 0; i < 4; ++i)
                    states.SetRenderState(kBlendStates[i], kBlendFactors[mode][i & 1]);
            }
        }
        static const skeleton::Color kWhite;
        const skeleton::Color& attachmentColour =
            attachment->type == skeleton::AttachmentType::Region
                ? static_cast<skeleton::RegionAttachment*>(attachment)->color
            : attachment->type == skeleton::AttachmentType::Mesh
                ? static_cast<skeleton::MeshAttachment*>(attachment)->color
                : kWhite;
        const skeleton::Color& slotColour = slot->color;
        // The skeleton's colour, the tint and alpha aren't compared, since they stay the same
        // throughout one draw. haveColour forces the first calculation, when there is no previous
        // colour to compare with.
        if (!haveColour || !SameColour(slotColour, lastSlotColour) ||
            !SameColour(attachmentColour, lastAttachmentColour)) {
            haveColour = true;
            lastSlotColour = slotColour;
            lastAttachmentColour = attachmentColour;
            const skeleton::Color& sc = skeleton.color;
            // Packed with red lowest and alpha highest, each channel the product of skeleton,
            // slot, attachment and draw colour. A half-transparent slot drawn at alpha 0.5, all
            // else 1, has 0.25 * 255 = 63.75, stored as 63.
            vertexColour = ColourByte(sc.r * slotColour.r * attachmentColour.r * tintR) |
                           ColourByte(sc.g * slotColour.g * attachmentColour.g * tintG) << 8 |
                           ColourByte(sc.b * slotColour.b * attachmentColour.b * tintB) << 16 |
                           ColourByte(sc.a * slotColour.a * attachmentColour.a * alpha) << 24;
        }
        if (tinting) {
            // A slot without a dark colour sends black, which replaces the value an earlier slot
            // may have left in the uniform.
            const skeleton::Color dark = slot->hasDark ? slot->dark : skeleton::Color{0, 0, 0, 1};
            const float values[4] = {dark.r * tintR, dark.g * tintG, dark.b * tintB, alpha};
            if (s_tint.send || std::memcmp(values, s_tint.values, sizeof values) != 0) {
                quads.Release();
                // A uniform applies to a whole batch. Vertices already waiting must be drawn with
                // the old tint, so they go out before the new value is set.
                VertexBuilder_Flush();
                std::memcpy(s_tint.values, values, sizeof values);
                const double sent[4] = {values[0], values[1], values[2], values[3]};
                GR_ShaderSetUniformF(s_tint.uniform, 4, sent);
                s_tint.send = false;
            }
        }
        // Taken before this slot is handled. A clip started by an earlier slot sends regions down
        // the general path, where their triangles can be cut.
        const bool clipping = m_clipper && m_clipper->IsClipping();
        if (attachment->type == skeleton::AttachmentType::Region && !clipping) {
            // The common case straight into the batch: one quad, two triangles.
            auto* region = static_cast<skeleton::RegionAttachment*>(attachment);
            const skeleton::Atlas* atlas = region->atlas;
            if (!atlas || !region->region) continue;
            const int page = region->region->page;
            // Neighbouring slots usually share a page, so the texture lookup is repeated only when
            // the atlas or page changes.
            if (atlas != lastAtlas || page != lastPage) {
                lastAtlas = atlas;
                lastPage = page;
                const int texture = atlas->pages[size_t(page)].texture;
                if (texture != lastTexture) {
                    lastTexture = texture;
                    lastGpuTexture = texture >= 0 ? render::Texture_GetTexture(texture) : nullptr;
                }
            }
            if (!lastGpuTexture) continue;
            // The slots still to come, this one included, are the most quads this draw can need.
            TriangleVertex* out = quads.Next(lastGpuTexture, slotCount - slotIndex);
            if (out) WriteRegionQuad(out, *region, *slot->bone, vertexColour, z);
            continue;
        }
        // Everything below allocates its own vertices or changes the clip, so the open run has to
        // end here.
        quads.Release();
        const float* vertices = nullptr;
        const float* uvs = nullptr;
        const uint16_t* indices = nullptr;
        int indexCount = 0, vertexCount = 0, texture = -1;
        if (attachment->type == skeleton::AttachmentType::Region) {
            auto* region = static_cast<skeleton::RegionAttachment*>(attachment);
            float* out = s_scratch.Reserve(4);
            region->ComputeWorldVertices(*slot->bone, out, 0, 2);
            vertices = out;
            uvs = region->uvs;
            indices = kQuadIndices;
            indexCount = 6;
            vertexCount = 4;
            // If there is no atlas or page, texture stays -1: nothing is written, but the slot
            // still reaches ClipEnd below.
            if (region->atlas && region->region)
                texture = region->atlas->pages[size_t(region->region->page)].texture;
        } else if (attachment->type == skeleton::AttachmentType::Mesh) {
            auto* mesh = static_cast<skeleton::MeshAttachment*>(attachment);
            // The length counts floats, so 8 means 4 vertices.
            vertexCount = mesh->worldVerticesLength / 2;
            // At least one vertex is reserved, so an empty mesh still asks for a valid size.
            float* out = s_scratch.Reserve(size_t(std::max(vertexCount, 1)));
            mesh->ComputeWorldVertices(*slot, 0, mesh->worldVerticesLength, out, 0, 2);
            vertices = out;
            uvs = mesh->uvs.data();
            indices = mesh->triangles.data();
            indexCount = int(mesh->triangles.size());
            if (mesh->atlas && mesh->region) texture = mesh->atlas->pages[size_t(mesh->region->page)].texture;
        } else if (attachment->type == skeleton::AttachmentType::Clipping) {
            // The clipper is made when a clipping attachment first turns up and is kept for later
            // draws. Skipping the rest of the loop leaves the new clip active for the slots that
            // follow.
            if (!m_clipper) m_clipper = skeleton::SkeletonRuntime_Get().CreateClipping();
            m_clipper->ClipStart(*slot, *static_cast<skeleton::ClippingAttachment*>(attachment));
            continue;
        }
        // From here on the clipper's arrays replace the attachment's own, with new vertices,
        // texture coordinates and indices. A shape cut away entirely leaves no indices and is
        // dropped by the check below.
        if (clipping && indexCount > 0) {
            m_clipper->ClipTriangles(vertices, vertexCount, indices, indexCount, uvs);
            vertices = m_clipper->clippedVertices.data();
            uvs = m_clipper->clippedUVs.data();
            indices = m_clipper->clippedTriangles.data();
            indexCount = int(m_clipper->clippedTriangles.size());
            vertexCount = int(m_clipper->clippedVertices.size() / 2);
        }
        if (vertexCount > 0 && indexCount > 0 && texture >= 0)
            WriteTriangles(texture, vertices, uvs, indices, indexCount, vertexCount, vertexColour, z);
        // Comes after the slot has been drawn, because the slot that ends a clip is itself still
        // clipped.
        if (m_clipper) m_clipper->ClipEnd(*slot);
    }
    // The destructor would run only after the blend states are restored, so the leftover quads are
    // returned here first.
    quads.Release();
    // The clipper outlives this call. Ending the clip here keeps one whose last slot never came up
    // from cutting the next skeleton.
    if (m_clipper) m_clipper->ClipEnd();
    if (blendModes)
        for (int i = 0; i < 4; ++i)
            states.SetRenderState(kBlendStates[i], saved[i]);
}

// Draws the bounds as last updated: the enclosing box first, then each polygon, with the wrapped
// index joining its last point to its first.
void Skeleton_DrawBounds(const skeleton::SkeletonBounds& b) {
    Graphics_DrawLine(b.minX, b.minY, b.minX, b.maxY);
    Graphics_DrawLine(b.minX, b.maxY, b.maxX, b.maxY);
    Graphics_DrawLine(b.maxX, b.maxY, b.maxX, b.minY);
    Graphics_DrawLine(b.maxX, b.minY, b.minX, b.minY);
    for (const std::vector<float>& polygon : b.polygons) {
        const size_t n = polygon.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            Graphics_DrawLine(polygon[2 * i], polygon[2 * i + 1], polygon[2 * j], polygon[2 * j + 1]);
        }
    }
}

// --- The drawing entry points -------------------------------------------------------

void SkeletonSprite::Draw(float frame, float x, float y, float xscale, float yscale, float angle,
                          uint32_t colour, float alpha) {
    const SkeletonWorkScope work;
    CSkeletonInstance* own = Skeleton_InstanceState(Skeleton_CurrentInstance);
    // The instance's state may belong to another sprite's skeleton, so it is used only if it was
    // made for this one.
    auto* state = own && own->Sprite() == this ? static_cast<SkeletonInstance*>(own) : nullptr;
    if (state && state->GetSkeleton()) {
        // Wrapped at the rate the pose update plays it at: the instance's
        // sprite's, not the game's.
        const float frames =
            state->GetAnimationFrameCount(Skeleton_CurrentInstance ? Skeleton_CurrentInstance->spriteIndex : -1, 0);
        SkeletonPose pose;
        // The second fmod folds negatives into range: with 10 frames, -3 becomes 7 and 12 becomes
        // 2. A count of 0 leaves the frame as given, as fmod by 0 would be NaN.
        pose.frame = frames > 0 ? std::fmod(std::fmod(frame, frames) + frames, frames) : frame;
        pose.x = x, pose.y = y, pose.xscale = xscale, pose.yscale = yscale, pose.angle = angle;
        state->UpdatePose(pose, Skeleton_CurrentInstance, -1);
        DrawSkeleton(*state->GetSkeleton(), colour, alpha);
        if (state->drawCollision && state->Bounds()) Skeleton_DrawBounds(*state->Bounds());
        return;
    }
    // With no owner, DrawAnimation builds a temporary state, so the current instance isn't
    // touched.
    DrawAnimation(nullptr, nullptr, int(std::floor(frame)), x, y, xscale, yscale, angle, colour, alpha,
                  nullptr);
}

// Applies the requested animation and skin to a state that may be in use already. Names equal to
// the current ones are left alone, so a repeated draw doesn't set them anew. With no animation
// named, the first one is restarted.
void SkeletonSprite::PrepareState(SkeletonInstance& state, const char* animation, const char* skin) {
    skeleton::Skeleton* s = state.GetSkeleton();
    if (animation && *animation) {
        if (std::strcmp(animation, state.GetAnimationName(0)) != 0) state.SetAnimation(animation);
    } else {
        state.RestartFirstAnimation();
    }
    if (!s) return;
    if (skin && *skin) {
        if (std::strcmp(skin, state.GetSkinName()) != 0) state.SetSkin(skin);
    } else if (m_data && m_data->defaultSkin) {
        // A skin set by an earlier draw would otherwise stay on the state. The slots are reset
        // afterwards so that their attachments are taken from the default skin.
        s->SetSkin(m_data->defaultSkin);
        s->SetSlotsToSetupPose();
    }
}

// An owner whose state belongs to this sprite is changed for good: animation, skin and pose stay
// as set here. In every other case a temporary state takes the changes and goes away on return.
void SkeletonSprite::DrawAnimation(const char* animation, const char* skin, int frame, float x, float y,
                                   float xscale, float yscale, float rotation, uint32_t colour, float alpha,
                                   CInstance* owner) {
    const SkeletonWorkScope work;
    CSkeletonInstance* own = owner ? Skeleton_InstanceState(owner) : nullptr;
    std::unique_ptr<SkeletonInstance> temporary;
    SkeletonInstance* state = own && own->Sprite() == this ? static_cast<SkeletonInstance*>(own) : nullptr;
    if (!state) {
        temporary = std::make_unique<SkeletonInstance>(this);
        state = temporary.get();
    }
    PrepareState(*state, animation, skin);
    SkeletonPose pose;
    pose.frame = float(frame), pose.x = x, pose.y = y, pose.xscale = xscale, pose.yscale = yscale;
    pose.angle = rotation;
    state->UpdatePose(pose, nullptr, -1);
    if (state->GetSkeleton()) DrawSkeleton(*state->GetSkeleton(), colour, alpha);
}

// Poses by time instead of frame. The state is local, so no instance's animation is disturbed, and
// an empty name counts the same as null.
void SkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y,
                              float xscale, float yscale, float rotation, uint32_t colour, float alpha) {
    const SkeletonWorkScope work;
    SkeletonInstance state(this);
    if (!state.GetSkeleton()) return;
    state.SetAnimation(animation && *animation ? animation : nullptr);
    if (skin && *skin)
        state.SetSkin(skin);
    else
        state.SetSkin(nullptr);
    SkeletonPose pose;
    pose.x = x, pose.y = y, pose.xscale = xscale, pose.yscale = yscale, pose.angle = rotation;
    state.UpdatePoseAtTime(time, pose);
    DrawSkeleton(*state.GetSkeleton(), colour, alpha);
}

// Draws only the outlines, never the skeleton, and ignores the colour argument. sprite is passed
// on to UpdatePose, where the other draws pass -1.
void SkeletonSprite::DrawCollision(const char* animation, int frame, float x, float y, float xscale,
                                   float yscale, float rotation, uint32_t, int sprite) {
    const SkeletonWorkScope work;
    SkeletonInstance state(this);
    if (!state.GetSkeleton()) return;
    state.SetAnimation(animation && *animation ? animation : nullptr);
    SkeletonPose pose;
    pose.frame = float(frame), pose.x = x, pose.y = y, pose.xscale = xscale, pose.yscale = yscale;
    pose.angle = rotation;
    state.UpdatePose(pose, nullptr, sprite);
    if (state.Bounds()) Skeleton_DrawBounds(*state.Bounds());
}

// Draws a copy of source with another animation, skin or pose, leaving source itself as it was.
// Nothing is drawn if either side has no skeleton.
void SkeletonSprite::DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin,
                                  int frame, float x, float y, float xscale, float yscale, float rotation,
                                  uint32_t colour, float alpha) {
    const SkeletonWorkScope work;
    auto* from = static_cast<SkeletonInstance*>(source);
    if (!from || !from->GetSkeleton()) return;
    SkeletonInstance state(this);
    state.CopyFrom(from);
    if (!state.GetSkeleton()) return;
    state.SetAnimation(animation && *animation ? animation : nullptr);
    state.SetSkin(skin && *skin ? skin : nullptr);
    SkeletonPose pose;
    pose.frame = float(frame), pose.x = x, pose.y = y, pose.xscale = xscale, pose.yscale = yscale;
    pose.angle = rotation;
    state.UpdatePose(pose, nullptr, -1);
    // Done after the pose update, so the attachments source shows now win over those the skin or
    // animation just put in. A slot that is empty in source is emptied here too.
    for (const skeleton::Slot& slot : from->GetSkeleton()->slots)
        state.SetAttachment(slot.data->name.c_str(),
                            slot.attachment ? slot.attachment->name.c_str() : nullptr, true);
    DrawSkeleton(*state.GetSkeleton(), colour, alpha);
}

// --- Slots under a point ------------------------------------------------------------

namespace {

// Tells the side of the line through the two points by sign. For the edge (0, 0) to (10, 0), the
// point (5, 5) gives 0 * 5 - 10 * 5 = -50, and a point on the line gives 0.
float Cross(float x0, float y0, float x1, float y1, float px, float py) {
    return (y1 - y0) * (px - x0) - (x1 - x0) * (py - y0);
}

// Every directed edge of the closed polygon (n x, y pairs) has the point on
// the side of sign: -1 for region and mesh winding, 1 for bounding boxes.
// A point on an edge is on neither side.
bool InsideEdges(const float* v, size_t n, float px, float py, float sign) {
    // Without this check an empty polygon would pass, as no edge would be there to refuse the
    // point.
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        // Written as a negated test so that a NaN coordinate counts as outside.
        if (!(Cross(v[2 * i], v[2 * i + 1], v[2 * j], v[2 * j + 1], px, py) * sign > 0)) return false;
    }
    return true;
}

// The slot must have an attachment; the caller filters out empty ones. Regions and bounding boxes
// are tested as one outline, a mesh triangle by triangle, so a point exactly on an edge shared by
// two triangles is in neither.
bool SlotContains(const skeleton::Slot& slot, float px, float py) {
    const skeleton::Attachment* a = slot.attachment;
    if (a->type == skeleton::AttachmentType::Region) {
        float v[8];
        static_cast<const skeleton::RegionAttachment*>(a)->ComputeWorldVertices(*slot.bone, v, 0, 2);
        return InsideEdges(v, 4, px, py, -1);
    }
    // The remaining attachment types are never hit. This check also makes the cast below valid.
    if (a->type != skeleton::AttachmentType::Mesh && a->type != skeleton::AttachmentType::BoundingBox)
        return false;
    const auto* vertices = static_cast<const skeleton::VertexAttachment*>(a);
    std::vector<float> v(size_t(vertices->worldVerticesLength));
    vertices->ComputeWorldVertices(slot, 0, vertices->worldVerticesLength, v.data(), 0, 2);
    if (a->type == skeleton::AttachmentType::BoundingBox)
        return InsideEdges(v.data(), v.size() / 2, px, py, 1);
    const auto* mesh = static_cast<const skeleton::MeshAttachment*>(a);
    const size_t count = v.size() / 2;
    // The bound skips an incomplete triangle at the end of the list.
    for (size_t t = 0; t + 2 < mesh->triangles.size(); t += 3) {
        float triangle[6];
        bool valid = true;
        for (size_t k = 0; k < 3; ++k) {
            const size_t index = mesh->triangles[t + k];
            // Once one index is out of range the whole triangle is ignored; its zeros merely keep
            // the array filled and are never tested.
            valid = valid && index < count;
            triangle[2 * k] = valid ? v[2 * index] : 0;
            triangle[2 * k + 1] = valid ? v[2 * index + 1] : 0;
        }
        if (valid && InsideEdges(triangle, 3, px, py, -1)) return true;
    }
    return false;
}

} // namespace

// Fills the list with the names of the hit slots and returns their number. The list is emptied
// before anything else can fail, so a skeleton that can't be made leaves it empty with a result of
// 0. A given state is posed in place and keeps any animation or skin named here.
int SkeletonSprite::FindSlotsAtPoint(SkeletonInstance* given, const char* animation, const char* skin,
                                     const SkeletonPose& pose, float px, float py, int list) {
    const SkeletonWorkScope work;
    CDS_List* l = DS_GetList(list);
    if (!l) return 0;
    l->Clear();
    std::unique_ptr<SkeletonInstance> temporary;
    SkeletonInstance* state = given && given->GetSkeleton() ? given : nullptr;
    if (state) {
        if (animation && *animation) state->SetAnimation(animation);
        if (skin && *skin) state->SetSkin(skin);
    } else {
        temporary = std::make_unique<SkeletonInstance>(this);
        state = temporary.get();
        if (!state->GetSkeleton()) return 0;
        state->SetAnimation(animation && *animation ? animation : nullptr);
        state->SetSkin(skin && *skin ? skin : nullptr);
    }
    // The current instance is passed along only with the given state; a temporary state belongs to
    // no instance.
    state->UpdatePose(pose, given == state ? Skeleton_CurrentInstance : nullptr, -1);
    std::vector<const skeleton::Slot*> hits;
    for (const skeleton::Slot* slot : state->GetSkeleton()->drawOrder)
        if (slot->attachment && SlotContains(*slot, px, py)) hits.push_back(slot);
    // Slots were collected in draw order, where later ones cover earlier ones, so the reverse
    // lists the topmost slot first.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        RValue v;
        RValue_MakeUndefined(&v);
        RValue_MakeString(&v, (*it)->data->name.c_str());
        l->Add(&v);
        v.Free();
    }
    return int(hits.size());
}

// Builds the pose from the current instance, wrapping its image index as Draw does, and falls back
// to a default pose when there is no instance. A null state is fine: FindSlotsAtPoint then makes
// its own.
void SkeletonSprite::FindSkeletonSlots(CSkeletonInstance* state, float x, float y, int list) {
    auto* own = static_cast<SkeletonInstance*>(state);
    CInstance* instance = Skeleton_CurrentInstance;
    SkeletonPose pose;
    if (instance) {
        const float frames = own ? own->GetAnimationFrameCount(instance->spriteIndex, 0) : 0.0f;
        const float image = instance->imageIndex;
        pose.frame = frames > 0 ? std::fmod(std::fmod(image, frames) + frames, frames) : image;
        pose.x = instance->x, pose.y = instance->y;
        pose.xscale = instance->imageXScale, pose.yscale = instance->imageYScale;
        pose.angle = instance->imageAngle;
    }
    // The null names leave the state's current animation and skin in place.
    FindSlotsAtPoint(own, nullptr, nullptr, pose, x, y, list);
}

} // namespace skeleton_glue
