// Drawing particle systems: sprites, embedded shape images, or the built-in
// shape textures written straight into the vertex batch; additive blending
// per type, normal blending restored afterwards.
#include "assets/image/BuiltinImages.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/texture/TextureGroups.h"
#include "layers/LayerStore.h"
#include "particles/Particles.h"
#include "render/draw/Colour.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/VertexBuilder.h"
#include "render/pipeline/TextureAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Indexed by shape number, as are the two tables below and the textures counted up from
// kBuiltinParticleFirst, so the order here must match the shape numbers stored in a type.
constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel",     "pt_shape_disk",  "pt_shape_square", "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle",    "pt_shape_ring",  "pt_shape_sphere", "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke",  "pt_shape_snow"};

// -1 means no texture yet. An entry left out of the list would start as 0 instead, so a new shape
// needs its own -1 here.
int s_shapeTextures[kParticleShapeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Borrowed pointers, never freed here. A non-null entry wins over the built-in texture of the same
// shape in DrawRange.
TexturePageEntry* s_shapeImages[kParticleShapeCount] = {};

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Built-in shapes go into reserved runs of the batch; a texture or blend
// change, or a sprite drawn in between, gives the unwritten rest back.
struct QuadWriter {
    TriangleVertex* v = nullptr;
    int left = 0;
    GR_Texture* texture = nullptr;
    // Harmless to repeat: with nothing left it only clears the pointer. With 5 quads unwritten it
    // hands back 30 vertices, and it has to run before anything else adds to the batch.
    void Release() {
        if (left > 0) VertexBuilder_Unreserve(left * 6);
        left = 0;
        v = nullptr;
    }
    // Hands out room for one quad, reserving a run when none is open or the texture differs. The
    // remaining count is only an upper limit, since skipped particles write nothing; Release
    // returns the surplus. If a batch held 6000 vertices, 2500 remaining particles would get runs
    // of at most 1000 quads.
    TriangleVertex* Next(GR_Texture* wanted, int64_t remaining) {
        if (left == 0 || wanted != texture) {
            Release();
            texture = wanted;
            const int quads = int(std::clamp<int64_t>(remaining, 1, VertexBuilder_MaxVerts() / 6));
            v = static_cast<TriangleVertex*>(
                VertexBuilder_AllocVerts(PR_TRIANGLELIST, wanted, 24, quads * 6));
            // The count is still 0 here, so a later Release has nothing to give back.
            if (!v) return nullptr;
            left = quads;
        }
        TriangleVertex* out = v;
        v += 6;
        --left;
        return out;
    }
};

// Two triangles share the diagonal from the first corner to the third. hx and hy are half extents,
// so hx = 32 gives a quad 64 wide.
void WriteQuad(TriangleVertex* v, float cx, float cy, float hx, float hy, float angle, uint32_t colour,
               float z) {
    const float dx[6] = {-hx, hx, hx, hx, -hx, -hx};
    const float dy[6] = {-hy, -hy, hy, hy, hy, -hy};
    const float u[6] = {0, 1, 1, 1, 0, 0};
    const float w[6] = {0, 0, 1, 1, 1, 0};
    if (std::fabs(angle) < 0.0001f) {
        for (int i = 0; i < 6; ++i)
            v[i] = {u[i], w[i], colour, cx + dx[i], cy + dy[i], z};
        return;
    }
    const double a = double(angle) * kDegToRad;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    // The angle is in degrees; at 90 the point (hx, 0) lands on (0, -hx), which is a
    // counter-clockwise turn where y grows downwards.
    for (int i = 0; i < 6; ++i)
        v[i] = {u[i], w[i], colour, cx + (dx[i] * c + dy[i] * s), cy + (-dx[i] * s + dy[i] * c), z};
}

// Walks from first up to but not including end, with step 1 or -1; a backward walk therefore ends
// at -1, which is why the indices are signed. Blending is taken to be normal on entry.
void DrawRange(const CParticleSystem& system, int64_t first, int64_t end, int64_t step) {
    bool additive = false;
    QuadWriter quads;
    const float z = Layer_DrawDepth();
    // Each shape's texture is looked up at most once per call. The separate flag lets a null
    // result be remembered too.
    GR_Texture* textures[kParticleShapeCount] = {};
    bool textureKnown[kParticleShapeCount] = {};
    for (int64_t i = first; i != end; i += step) {
        const CParticle& p = system.particles[size_t(i)];
        // Ends the whole walk, not just this particle, and guarantees a positive life for the
        // division below.
        if (p.life <= 0) break;
        const CParticleType* t = ParticleType_Get(p.type);
        if (!t) continue;
        // A type whose sprite no longer exists falls back to its shape.
        CSprite* sprite = t->sprite >= 0 && Sprite_Exists(t->sprite) ? Sprite_Get(t->sprite) : nullptr;
        int image = 0;
        if (sprite) {
            const int frames = sprite->FrameCount();
            if (frames <= 0) break;
            // Stretching spreads the frames over the whole life: age 15 of 60 with 8 frames gives
            // 15 * 8 / 60 = 2 past the start frame. The product is taken in 64 bits so that it
            // can't overflow.
            image = !t->animate  ? p.startFrame
                    : t->stretch ? p.startFrame + int(int64_t(p.age) * frames / p.life)
                                 : p.startFrame + p.age;
        } else if (t->shape < 0 || t->shape >= kParticleShapeCount) {
            break;
        }
        // The seed shifts the phase within a 16-step cycle, twice as far for the angle as for the
        // size. At age 20 with seed 3 the angle uses phase 10 and the size phase 7.
        const float angle = p.angle + (t->angleRelative ? p.direction : 0.0f) +
                            t->angleWiggle * Particle_Wobble((p.age + 2 * p.seed) % 16, 4);
        const float size = p.size + t->sizeWiggle * Particle_Wobble((p.age + p.seed) % 16, 4);
        // The unwritten reservation goes back before the blend state changes, and the state is
        // only touched when two neighbouring particles differ.
        if (t->additive != additive) {
            quads.Release();
            additive = t->additive;
            Graphics_SetBlendMode(additive ? 1 : 0);
        }
        const float x = p.x + system.x, y = p.y + system.y;
        if (sprite) {
            quads.Release();
            sprite->DrawExt(float(image), x, y, t->xscale * size, t->yscale * size, angle, p.colour, p.alpha);
        } else if (TexturePageEntry* entry = s_shapeImages[t->shape]) {
            // This call gets radians, while the sprite call above gets the angle unconverted.
            quads.Release();
            Texture_DrawPageEntryExt(entry, 32, 32, x, y, t->xscale * size, t->yscale * size,
                                     float(double(angle) * kDegToRad), p.colour, p.alpha);
        } else {
            // The quad's centre is the position cut to whole numbers: a
            // position past the int range (or NaN) has none, and no view
            // shows it.
            if (!(std::fabs(x) < 2147483648.0f && std::fabs(y) < 2147483648.0f)) continue;
            if (!textureKnown[t->shape]) {
                textures[t->shape] = TextureAccess_Get(s_shapeTextures[t->shape]);
                textureKnown[t->shape] = true;
            }
            // Counts the particles left including this one in either direction: i = 2, end = 10,
            // step 1 gives 8, and i = 7, end = -1, step -1 gives 8 as well.
            TriangleVertex* v = quads.Next(textures[t->shape], (end - i) * step);
            if (!v) break;
            // The casts cut towards zero, so -3.7 becomes -3. Half extents of 32 make a shape 64
            // wide at scale and size 1.
            WriteQuad(v, float(int(x)), float(int(y)), 32.0f * t->xscale * size, 32.0f * t->yscale * size,
                      angle, Colour_WithAlpha(p.colour, p.alpha), z);
        }
    }
    // Every break above also ends up here, so no reservation or additive blending outlasts the
    // walk.
    quads.Release();
    Graphics_SetBlendMode(0);
}

// Accepts null, so loops over the table can pass empty slots straight in.
bool DrawnAutomatically(const CParticleSystem* s) {
    return s && s->autoDraw;
}

} // namespace

// Does not look at autoDraw; the callers below test it. The order only decides from which end the
// particles are walked.
void ParticleSystem_Draw(int id) {
    const CParticleSystem* s = ParticleSystem_Get(id);
    if (!s || s->particles.empty()) return;
    const int64_t n = int64_t(s->particles.size());
    if (s->oldestFirst)
        DrawRange(*s, 0, n, 1);
    else
        DrawRange(*s, n - 1, -1, -1);
}

void ParticleSystem_DrawElement(int id) {
    if (DrawnAutomatically(ParticleSystem_Get(id))) ParticleSystem_Draw(id);
}

// Depths count as equal within 0.01. Systems sharing a depth are drawn in order of id.
void Particle_DrawAtDepth(double depth) {
    for (int id = 0; id < ParticleSystem_TableLength(); ++id) {
        const CParticleSystem* s = ParticleSystem_Get(id);
        if (DrawnAutomatically(s) && std::fabs(double(s->depth) - depth) < 0.01) ParticleSystem_Draw(id);
    }
}

// Gives -1e9 when no system draws itself.
double Particle_MaxDepth() {
    double best = -1e9;
    for (int id = 0; id < ParticleSystem_TableLength(); ++id) {
        const CParticleSystem* s = ParticleSystem_Get(id);
        if (DrawnAutomatically(s)) best = std::max(best, double(s->depth));
    }
    return best;
}

// The comparison is strict, so repeated calls step down through the distinct depths: with 100, 50,
// 50 and -10, starting from 100 gives 50, then -10, then -1e9 for none left.
double Particle_NextDepth(double depth) {
    double best = -1e9;
    for (int id = 0; id < ParticleSystem_TableLength(); ++id) {
        const CParticleSystem* s = ParticleSystem_Get(id);
        if (DrawnAutomatically(s) && double(s->depth) < depth) best = std::max(best, double(s->depth));
    }
    return best;
}

// Only fills in textures that don't exist, so calling it again keeps those still present.
void Particle_CreateShapeTextures() {
    for (int shape = 0; shape < kParticleShapeCount; ++shape)
        if (!TextureAccess_Exists(s_shapeTextures[shape]))
            s_shapeTextures[shape] = BuiltinImage_CreateTexture(kBuiltinParticleFirst + shape);
}

// A name not found stores null, which sends that shape to its built-in texture.
void Particle_FindShapeImages() {
    for (int shape = 0; shape < kParticleShapeCount; ++shape) {
        const EmbeddedImage* image = EmbeddedImage_Find(kShapeNames[shape], true);
        s_shapeImages[shape] = image ? image->entry : nullptr;
    }
}

// Resetting the ids to -1 lets Particle_CreateShapeTextures build them anew. The image entries are
// merely forgotten.
void Particle_FreeShapeTextures() {
    for (int& texture : s_shapeTextures) {
        if (TextureAccess_Exists(texture)) TextureAccess_Free(texture);
        texture = -1;
    }
    std::fill(std::begin(s_shapeImages), std::end(s_shapeImages), nullptr);
}
