#include "render/gpu/VertexBuilder.h"

#include "core/base/Console.h"
#include "data/misc/TextSupport.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/RenderStates.h"
#include "render/gpu/Textures.h"

#include <cstring>

namespace {

struct DynamicVertexBuffer {
    DynamicVertexBuffer* next = nullptr;
    gpu::Handle buffer = 0;
    uint32_t flags = 2;
    uint32_t layout = 0;
    uint32_t stride = 0;
    size_t offset = 0;
    size_t size = 0;
    uint64_t lastFrame = 0;
};

struct VertexBatch {
    int kind = -1;
    GR_Texture* texture = nullptr;
    uint32_t layout = 0;
    uint32_t stride = 1;
    bool strip = true;
    int count = 0;
    size_t capacity = 0;        // the array's size in vertices of the stride
    std::vector<uint8_t> array; // grown, never shrunk
    // A fan batch holds whole fans one after another, each expanded to its
    // own triangles at submission; the first vertex of each.
    std::vector<int> fanStarts;
};

VertexBatch s_batch;
DynamicVertexBuffer* s_ringHead = nullptr;
DynamicVertexBuffer* s_ringCurrent = nullptr;
uint64_t s_frameNumber = 1;
uint32_t s_drawCalls = 0;
uint64_t s_targetWork = 0; // draws and clears ever made, never reset
bool (*s_formatLookup)(uint32_t, VertexFormatInfo*) = nullptr;
BatchObserver s_observer = nullptr;
void* s_observerUser = nullptr;
// Each pair's programs by variant: bit 1 without alpha test and fog, bit 2
// without the texture fetch (the pair's vertex shader with the colour pair's
// pixel shader), bit 4 the colour not interpolated (flat), for batches whose
// vertices all hold one colour. Index 0 is the pair itself; a missing
// variant is 0.
constexpr int kVariantPlain = 1, kVariantUntextured = 2, kVariantFlat = 4;
gpu::Handle s_programs[4][8] = {};
gpu::Handle s_layouts[3] = {}; // 16, 24, 36 bytes
std::vector<uint8_t> s_fanScratch;
VertexBuilderProgramHook s_programHook = nullptr;
// The vertices of the batch being drawn, for the opaque-draw test.
const uint8_t* s_drawVertices = nullptr;
uint32_t s_drawVertexCount = 0;

// Every vertex colour of a built-in layout has alpha 255.
bool VertexBuilder_AllOpaque(const uint8_t* vertices, uint32_t count, uint32_t layout) {
    size_t alpha = 0;
    switch (layout) {
    case 16: alpha = 12 + 3; break;
    case 24: alpha = 8 + 3; break;
    case 36: alpha = 24 + 3; break;
    default: return false;
    }
    for (uint32_t i = 0; i < count; i++, alpha += layout)
        if (vertices[alpha] != 0xFF) return false;
    return count > 0;
}

// Every vertex of a built-in layout holds the first one's colour.
bool VertexBuilder_OneColour(const uint8_t* vertices, uint32_t count, uint32_t layout) {
    size_t at = 0;
    switch (layout) {
    case 16: at = 12; break;
    case 24: at = 8; break;
    case 36: at = 24; break;
    default: return false;
    }
    if (count == 0) return false;
    const uint8_t* first = vertices + at;
    for (uint32_t i = 1; i < count; i++)
        if (std::memcmp(first, vertices + at + size_t(i) * layout, 4) != 0) return false;
    return true;
}

// Blending off draws the same only into 8-bit colour: a float target can
// hold an infinity or NaN that times zero is not zero.
bool VertexBuilder_TargetTakesOpaque() {
    const int top = GR_RenderTargetTop();
    for (int i = 1; i < 4; i++)
        if (GR_RenderTarget(top, i)) return false;
    const GR_Texture* target = GR_RenderTarget(top, 0);
    return !target || target->format == 6;
}

// The stride of a layout argument; false (logged) for an unknown format id.
bool VertexBuilder_StrideOf(uint32_t layout, uint32_t* stride, uint32_t* usage) {
    *usage = 0;
    if (layout & kVertexFormatIdBit) {
        VertexFormatInfo info{};
        if (!s_formatLookup || !s_formatLookup(layout, &info) || info.stride == 0) {
            g_DebugConsole->Output("Invalid vertex format: 0x%x\n", layout);
            *stride = 1;
            return false;
        }
        *stride = info.stride;
        *usage = info.usageMask;
        return true;
    }
    *stride = layout ? layout : 1;
    return true;
}

size_t VertexBuilder_Capacity() {
    return s_batch.capacity;
}

} // namespace

void VertexBuilder_SetFormatLookup(bool (*lookup)(uint32_t, VertexFormatInfo*)) {
    s_formatLookup = lookup;
}

VertexBuilderProgramHook VertexBuilder_SetProgramHook(VertexBuilderProgramHook hook) {
    VertexBuilderProgramHook previous = s_programHook;
    s_programHook = hook;
    return previous;
}

gpu::Handle VertexBuilder_BuiltinProgram(int pair) {
    return pair >= 0 && pair < 4 ? s_programs[pair][0] : 0;
}

gpu::Handle VertexBuilder_BuiltinVariant(int pair, bool plain, bool untextured, bool flat) {
    const int variant = (plain ? kVariantPlain : 0) | (untextured ? kVariantUntextured : 0) | (flat ? kVariantFlat : 0);
    return pair >= 0 && pair < 4 ? s_programs[pair][variant] : 0;
}

void VertexBuilder_SetObserver(BatchObserver observer, void* user) {
    s_observer = observer;
    s_observerUser = user;
}

void* VertexBuilder_AllocVerts(int kind, GR_Texture* texture, uint32_t layout, int n) {
    // A negative or absurd request would overflow the byte sizes below.
    if (n < 0 || n > (1 << 24)) return nullptr;
    VertexBatch& b = s_batch;
    // Room for a few hundred sprites before the first growth.
    if (b.array.empty()) {
        b.array.resize(0x10000);
        b.capacity = b.array.size() / b.stride;
    }
    bool keep = b.kind == kind && b.texture == texture && b.layout == layout && RenderStates().AnyDirty() == 0 &&
                !b.strip && size_t(b.count) + size_t(n) <= b.capacity;
    size_t needed;
    if (keep) {
        needed = (size_t(b.count) + size_t(n)) * b.stride;
        if (kind == PR_TRIANGLEFAN) b.fanStarts.push_back(b.count);
    } else {
        uint32_t stride = 1, usage = 0;
        bool known = VertexBuilder_StrideOf(layout, &stride, &usage);
        size_t before = size_t(b.count);
        bool overflowed = b.kind != -1 && before + size_t(n) > VertexBuilder_Capacity();
        VertexBuilder_Submit();
        if (!known) return nullptr;
        b.kind = kind;
        b.texture = texture;
        b.layout = layout;
        b.stride = stride;
        // Strips run on from one request to the next, so they never share a
        // draw; fans are expanded one by one and do.
        b.strip = kind == PR_LINESTRIP || kind == PR_TRIANGLESTRIP;
        b.fanStarts.clear();
        if (kind == PR_TRIANGLEFAN) b.fanStarts.push_back(0);
        b.capacity = b.array.size() / b.stride;
        size_t growth = overflowed && before + size_t(n) <= size_t(VertexBuilder_MaxVerts()) ? before : 0;
        needed = (growth + size_t(n)) * b.stride;
    }
    if (needed > b.array.size()) {
        size_t size = 1;
        while (size < needed) size <<= 1;
        b.array.resize(size);
        b.capacity = b.array.size() / b.stride;
    }
    void* at = b.array.data() + size_t(b.count) * b.stride;
    b.count += n;
    return at;
}

void VertexBuilder_Unreserve(int n) {
    if (n <= 0) return;
    s_batch.count = n > s_batch.count ? 0 : s_batch.count - n;
    // Fans that began in the dropped vertices go with them.
    while (s_batch.fanStarts.size() > 1 && s_batch.fanStarts.back() >= s_batch.count) s_batch.fanStarts.pop_back();
}

void VertexBuilder_ForgetTexture(GR_Texture* texture) {
    if (s_batch.texture == texture) s_batch.texture = nullptr;
}

void VertexBuilder_Submit() {
    VertexBatch& b = s_batch;
    if (b.kind == -1) {
        RenderStates().ApplyDirty();
        return;
    }
    gpu::Device* device = GR_Device();
    uint32_t vertices = uint32_t(b.count);
    bool fan = b.kind == PR_TRIANGLEFAN;
    const uint8_t* source = b.array.data();
    if (fan) {
        // Each fan of c vertices gives the triangles (first, i, i + 1): 3c - 6
        // vertices, none when it has fewer than three.
        vertices = 0;
        for (size_t f = 0; f < b.fanStarts.size(); f++) {
            const int end = f + 1 < b.fanStarts.size() ? b.fanStarts[f + 1] : b.count;
            const int c = end - b.fanStarts[f];
            if (c >= 3) vertices += uint32_t(3 * c - 6);
        }
    }
    if (fan && vertices) {
        s_fanScratch.resize(size_t(vertices) * b.stride);
        uint8_t* out = s_fanScratch.data();
        const size_t stride = b.stride;
        for (size_t f = 0; f < b.fanStarts.size(); f++) {
            const int first = b.fanStarts[f];
            const int end = f + 1 < b.fanStarts.size() ? b.fanStarts[f + 1] : b.count;
            const uint8_t* centre = source + size_t(first) * stride;
            for (int i = first + 1; i + 1 < end; i++) {
                std::memcpy(out, centre, stride);
                std::memcpy(out + stride, source + size_t(i) * stride, 2 * stride);
                out += 3 * stride;
            }
        }
        source = s_fanScratch.data();
    }
    size_t bytes = size_t(vertices) * b.stride;
    if (device && vertices) {
        DynamicVertexBuffer* chosen = nullptr;
        size_t offset = 0;
        if (s_ringCurrent) {
            size_t rounded = (s_ringCurrent->offset + b.stride - 1) / b.stride * b.stride;
            if (rounded + bytes <= s_ringCurrent->size) {
                chosen = s_ringCurrent;
                offset = rounded;
            } else {
                DynamicVertexBuffer* start = s_ringCurrent->next ? s_ringCurrent->next : s_ringHead;
                DynamicVertexBuffer* at = start;
                do {
                    if (at->size >= bytes && at->lastFrame < s_frameNumber) {
                        chosen = at;
                        break;
                    }
                    at = at->next ? at->next : s_ringHead;
                } while (at != start);
            }
        }
        if (!chosen) {
            auto* created = new DynamicVertexBuffer;
            size_t count = (bytes > VertexBuilder_MinBufferBytes() ? bytes : VertexBuilder_MinBufferBytes()) / b.stride;
            created->size = count * b.stride;
            created->layout = b.layout;
            created->stride = b.stride;
            int32_t code = device->CreateVertexBuffer(created->size, true, &created->buffer);
            if (code < 0) {
                GR_REPORT(code, "GR_D3D_Device->CreateBuffer");
                delete created;
                created = nullptr;
            } else {
                DynamicVertexBuffer** tail = &s_ringHead;
                while (*tail) tail = &(*tail)->next;
                *tail = created;
                chosen = created;
                offset = 0;
            }
        }
        if (chosen && chosen->size >= offset + bytes) {
            s_ringCurrent = chosen;
            chosen->lastFrame = s_frameNumber;
            if (device->WriteDynamicBuffer(chosen->buffer, offset == 0, offset, source, bytes)) {
                GR_SetTexture(GR_BaseTextureStage(), b.texture);
                if (s_observer) {
                    BatchObservation seen{b.kind, b.texture, b.layout, b.stride, vertices, StateCache().Values(),
                                          std::vector<uint8_t>(source, source + bytes), {}};
                    for (size_t f = 0; fan && f < b.fanStarts.size(); f++)
                        seen.fanSizes.push_back((f + 1 < b.fanStarts.size() ? b.fanStarts[f + 1] : b.count) -
                                                b.fanStarts[f]);
                    s_observer(seen, s_observerUser);
                }
                s_drawVertices = source, s_drawVertexCount = vertices;
                VertexBuilder_Draw(b.kind, vertices, uint32_t(offset), b.layout, chosen->buffer);
                s_drawVertices = nullptr, s_drawVertexCount = 0;
            } else {
                GR_REPORT(gpu::kFailed, "GR_D3D_Context->Map");
            }
            chosen->offset = offset + bytes;
            s_drawCalls++;
        }
    }
    b.kind = -1;
    b.count = 0;
    b.strip = true;
    b.fanStarts.clear();
    RenderStates().ApplyDirty();
}

void VertexBuilder_Draw(int kind, uint32_t count, uint32_t offset, uint32_t layout, gpu::Handle buffer) {
    gpu::Device* device = GR_Device();
    if (!device) return;
    uint32_t stride = 1, usage = 0;
    VertexBuilder_StrideOf(layout, &stride, &usage);
    bool lit = StateCache().LightingOn();
    int pair = PAIR_COLOUR;
    gpu::Handle inputLayout = s_layouts[2];
    if (layout & kVertexFormatIdBit) {
        // Formats get their own layouts with the vertex-format table; until
        // then only the colour pair over the 36-byte layout is offered.
        pair = PAIR_COLOUR;
        inputLayout = s_layouts[2];
    } else if (stride == 16) {
        pair = PAIR_COLOUR, inputLayout = s_layouts[0];
    } else if (stride == 24) {
        pair = PAIR_TEXTURED, inputLayout = s_layouts[1];
    } else if (stride == 36) {
        pair = lit ? PAIR_LIT : PAIR_FULL, inputLayout = s_layouts[2];
    }
    StateCache().Apply(true);
    gpu::Handle program = s_programs[pair][0];
    if (s_programHook) s_programHook(layout, &program, &inputLayout);
    // A software rasteriser runs every branch and fetch for every fragment:
    // a built-in pair takes the variant that leaves out what cannot change
    // the colour. The white texture samples exactly 1.0.
    const StateCacheValues& values = StateCache().Values();
    const bool white = GR_StageSamplesWhite(0);
    // One colour in every vertex: interpolating it gives that colour at each
    // fragment, which the flat variant hands over without the per-fragment
    // interpolation a software rasteriser does. Only draws that take the
    // colour pixel shader have flat variants, so only they look.
    const bool colourShaded = white || program == s_programs[PAIR_COLOUR][0];
    const bool oneColour = colourShaded && s_drawVertices &&
                           VertexBuilder_OneColour(s_drawVertices, s_drawVertexCount, layout);
    const int wanted = (!values.alphaTest && !values.fog ? kVariantPlain : 0) | (white ? kVariantUntextured : 0) |
                       (oneColour ? kVariantFlat : 0);
    bool builtin = false;
    for (int p = 0; p < 4; p++)
        if (program && program == s_programs[p][0]) builtin = true;
    // A built-in pair over the white texture gives each fragment its vertex
    // alpha; when all are 255 the usual blend leaves the source as it is, and
    // a software rasteriser saves reading and mixing the destination.
    StateCache().BindOpaqueBlend(builtin && white && s_drawVertices && StateCache().BlendReplacesOpaque() &&
                                 VertexBuilder_TargetTakesOpaque() &&
                                 VertexBuilder_AllOpaque(s_drawVertices, s_drawVertexCount, layout));
    for (int p = 0; p < 4 && wanted; p++) {
        if (program != s_programs[p][0]) continue;
        for (int variant : {wanted, wanted & ~kVariantUntextured, wanted & ~kVariantFlat, wanted & kVariantPlain,
                            wanted & kVariantUntextured})
            if (variant && s_programs[p][variant]) {
                program = s_programs[p][variant];
                break;
            }
        break;
    }
    if (!inputLayout || !program) {
        g_DebugConsole->Output("Draw failed due to invalid input layout\n");
        return;
    }
    gpu::Topology topology = gpu::Topology::Points;
    switch (kind) {
    case PR_LINELIST: topology = gpu::Topology::Lines; break;
    case PR_LINESTRIP: topology = gpu::Topology::LineStrip; break;
    case PR_TRIANGLELIST:
    case PR_TRIANGLEFAN: topology = gpu::Topology::Triangles; break;
    case PR_TRIANGLESTRIP: topology = gpu::Topology::TriangleStrip; break;
    default: break;
    }
    ++s_targetWork;
    device->Draw(topology, program, inputLayout, buffer, stride, offset, count);
}

uint64_t VertexBuilder_TargetWork() {
    return s_targetWork;
}

void VertexBuilder_CountTargetWork() {
    ++s_targetWork;
}

void VertexBuilder_EndFrame() {
    s_frameNumber++;
    s_batch.kind = -1;
    s_batch.count = 0;
    s_batch.fanStarts.clear();
}

void VertexBuilder_ReleaseAll() {
    gpu::Device* device = GR_Device();
    while (s_ringHead) {
        DynamicVertexBuffer* next = s_ringHead->next;
        if (device && s_ringHead->buffer) device->ReleaseBuffer(s_ringHead->buffer);
        delete s_ringHead;
        s_ringHead = next;
    }
    s_ringCurrent = nullptr;
    for (gpu::Handle& layout : s_layouts) {
        if (device && layout) device->ReleaseInputLayout(layout);
        layout = 0;
    }
    for (gpu::Handle(&variants)[8] : s_programs)
        for (gpu::Handle& program : variants) {
            if (device && program) device->ReleaseProgram(program);
            program = 0;
        }
}

void GR_CreateBuiltinShaders() {
    VertexBuilder_ReleaseAll();
    gpu::Device* device = GR_Device();
    if (!device) return;
    for (int pair = 0; pair < 4; pair++) {
        gpu::Handle* variants = s_programs[pair];
        int32_t code = device->CreateProgram(BuiltinShader_VertexSource(pair), BuiltinShader_PixelSource(pair),
                                             &variants[0]);
        if (code < 0) GR_REPORT(code, "GR_D3D_Device->CreateVertexShader"), variants[0] = 0;
        // Without a variant a pair draws with its general program. The colour
        // pair fetches no texture, so it has no untextured variants. Flat
        // variants come only with the colour pixel shader (a fetch costs far
        // more than the interpolation) and not for the lit pair, whose lights
        // give each vertex a colour of its own.
        for (int variant = 1; variant < 8; variant++) {
            if (pair == PAIR_COLOUR && (variant & kVariantUntextured)) continue;
            const int pixelPair = variant & kVariantUntextured ? PAIR_COLOUR : pair;
            const bool flat = variant & kVariantFlat;
            if (flat && (pixelPair != PAIR_COLOUR || pair == PAIR_LIT)) continue;
            const char* pixel = variant & kVariantPlain ? BuiltinShader_PlainPixelSource(pixelPair)
                                                        : BuiltinShader_PixelSource(pixelPair);
            const std::string vertexSource = BuiltinShader_FlatColour(BuiltinShader_VertexSource(pair), flat);
            const std::string pixelSource = BuiltinShader_FlatColour(pixel, flat);
            if (device->CreateProgram(vertexSource.c_str(), pixelSource.c_str(), &variants[variant]) < 0)
                variants[variant] = 0;
        }
    }
    using gpu::ElementType;
    const gpu::VertexElement colour16[] = {{0, ElementType::Float3, 0}, {1, ElementType::UByte4Norm, 12}};
    const gpu::VertexElement textured24[] = {
        {2, ElementType::Float2, 0}, {1, ElementType::UByte4Norm, 8}, {0, ElementType::Float3, 12}};
    const gpu::VertexElement full36[] = {{0, ElementType::Float3, 0},
                                         {3, ElementType::Float3, 12},
                                         {1, ElementType::UByte4Norm, 24},
                                         {2, ElementType::Float2, 28}};
    struct {
        const gpu::VertexElement* elements;
        int count;
        uint32_t stride;
        int pair;
    } layouts[3] = {{colour16, 2, 16, PAIR_COLOUR}, {textured24, 3, 24, PAIR_TEXTURED}, {full36, 4, 36, PAIR_FULL}};
    for (int i = 0; i < 3; i++) {
        if (!s_programs[layouts[i].pair][0]) continue;
        int32_t code = device->CreateInputLayout(s_programs[layouts[i].pair][0], layouts[i].elements, layouts[i].count,
                                                 layouts[i].stride, &s_layouts[i]);
        if (code < 0) GR_REPORT(code, "GR_D3D_Device->CreateInputLayout"), s_layouts[i] = 0;
    }
}

void VertexBuilder_DrawBuffer(int kind, uint32_t count, uint32_t offset, uint32_t layout, GR_Texture* texture,
                              gpu::Handle buffer) {
    VertexBuilder_Submit();
    if (!buffer) return;
    GR_SetTexture(GR_BaseTextureStage(), texture);
    VertexBuilder_Draw(kind, count, offset, layout, buffer);
    s_drawCalls++;
}

uint32_t VertexBuilder_DrawCalls() {
    return s_drawCalls;
}
void VertexBuilder_ResetDrawCalls() {
    s_drawCalls = 0;
}
uint64_t VertexBuilder_FrameNumber() {
    return s_frameNumber;
}
size_t VertexBuilder_ArrayBytes() {
    return s_batch.array.size();
}
int VertexBuilder_PendingCount() {
    return s_batch.count;
}
int VertexBuilder_DynamicBufferCount() {
    int n = 0;
    for (DynamicVertexBuffer* at = s_ringHead; at; at = at->next) n++;
    return n;
}
