/*
 * Answers the graphics interface in memory without drawing: calls are logged while recording is
 * on, setters store the handles and rectangles they get, and resources live in one map from handle
 * to Object. The create calls share one path: clear the output handle, record, ask Fails for a
 * planned or lost-device error, then build an Object and Add it. Uploads, clears, resolves and
 * reads work on real bytes unless pixel keeping is off, while Draw leaves them as they are.
 * Recording comes before the checks, so the log holds refused calls too.
 */
#include "platform/gpu/NullDevice.h"

#include <algorithm>
#include <cstring>

namespace gpu {

int Format_UploadBytes(Format format) {
    switch (format) {
    case Format::RGBA8:
    case Format::R32F:
    case Format::D24S8: return 4;
    case Format::R16F:
    case Format::RGBA4: return 2;
    // Unknown and the block-compressed formats BC1 to BC3 count as one byte per pixel.
    default: return 1;
    }
}

// Sizes below 1 become 1, so the back buffer has at least one pixel. It is zeroed RGBA8: 640 x 480
// takes 1,228,800 bytes. The stats may be null.
NullDevice::NullDevice(std::shared_ptr<NullDeviceStats> stats, int width, int height)
    : m_stats(std::move(stats)), m_width(std::max(1, width)), m_height(std::max(1, height)) {
    m_backBuffer.assign(size_t(m_width) * size_t(m_height) * 4, 0);
    if (m_stats) m_stats->devicesMade++;
}

NullDevice::~NullDevice() {
    if (m_stats) {
        m_stats->devicesDestroyed++;
        // Counted before the map itself is destroyed: anything above 0 is an object that was not
        // released. The stats are shared, so a test that holds them can read this after the device
        // is gone.
        m_stats->liveAtLastDestroy = m_objects.size();
    }
}

// Handles, flags and signed coordinates are all widened to int64_t so that one call type with six
// slots fits them.
void NullDevice::Record(const char* op, int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f) {
    if (!m_recording) return;
    NullCall call;
    call.op = op;
    call.args[0] = a;
    call.args[1] = b;
    call.args[2] = c;
    call.args[3] = d;
    call.args[4] = e;
    call.args[5] = f;
    m_calls.push_back(std::move(call));
}

size_t NullDevice::Count(const std::string& op) const {
    return size_t(std::count_if(m_calls.begin(), m_calls.end(), [&](const NullCall& c) { return c.op == op; }));
}

// A lost device answers first and leaves a planned failure in place. A planned code is used up by
// the call it hits: one set for "CreateTexture" fails the next CreateTexture, and the one after
// goes through.
int32_t NullDevice::Fails(const char* op) {
    if (m_lost) return kDeviceRemoved;
    auto it = m_failNext.find(op);
    if (it == m_failNext.end()) return kOk;
    int32_t code = it->second;
    m_failNext.erase(it);
    return code;
}

Handle NullDevice::Add(Object object) {
    // The counter moves on with each object and releases give nothing back to it, so a stale
    // handle does not soon name a newer object.
    Handle handle = m_next++;
    m_objects.emplace(handle, std::move(object));
    return handle;
}

void NullDevice::SetKeepPixels(bool on) {
    m_keepPixels = on;
    // Swapping with an empty vector gives the memory back, which clear() need not do. Turning
    // pixels on again does not refill the back buffer; ResizeBackBuffer does.
    if (!on) std::vector<uint8_t>().swap(m_backBuffer);
}

// The kind must match as well, so a buffer handle passed as a texture gives null just like an
// unknown one. The pointer must not be used once the object is released.
NullDevice::Object* NullDevice::Find(Handle handle, Kind kind) {
    auto it = m_objects.find(handle);
    return it != m_objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

const NullDevice::Object* NullDevice::Find(Handle handle, Kind kind) const {
    auto it = m_objects.find(handle);
    return it != m_objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

const std::vector<uint8_t>* NullDevice::TextureBytes(Handle texture, uint32_t level) const {
    // No texture means the back buffer, and the level is then ignored. When pixels are not kept
    // the vector is there but empty.
    if (texture == kNone) return &m_backBuffer;
    const Object* object = Find(texture, Kind::Texture);
    if (!object || level >= object->levels.size()) return nullptr;
    return &object->levels[level];
}

TextureDesc NullDevice::TextureDescOf(Handle texture) const {
    const Object* object = Find(texture, Kind::Texture);
    // The default description has width 0, which CreateTexture refuses, so it can be told from a
    // real texture's.
    return object ? object->texture : TextureDesc{};
}

const std::vector<uint8_t>* NullDevice::BufferBytes(Handle buffer) const {
    const Object* object = Find(buffer, Kind::Buffer);
    // A buffer keeps its whole store as level 0, the same field that holds a texture's mip levels.
    return object ? &object->levels[0] : nullptr;
}

const BlendDesc* NullDevice::BlendOf(Handle state) const {
    const Object* object = Find(state, Kind::Blend);
    return object ? &object->blend : nullptr;
}
const DepthStencilDesc* NullDevice::DepthStencilOf(Handle state) const {
    const Object* object = Find(state, Kind::DepthStencil);
    return object ? &object->depthStencil : nullptr;
}
const RasterDesc* NullDevice::RasterOf(Handle state) const {
    const Object* object = Find(state, Kind::Raster);
    return object ? &object->raster : nullptr;
}
const SamplerDesc* NullDevice::SamplerOf(Handle state) const {
    const Object* object = Find(state, Kind::Sampler);
    return object ? &object->sampler : nullptr;
}

Handle NullDevice::BoundConstantBuffer(ShaderStage stage, int slot) const {
    // An out-of-range slot reads like one with nothing bound.
    if (slot < 0 || slot >= kConstantBufferSlots) return kNone;
    return stage == ShaderStage::Vertex ? m_vsConstants[slot] : m_psConstants[slot];
}

// Copies out x, y, width and height, unlike Scissor, which gives left, top, right and bottom.
void NullDevice::Viewport(int out[4]) const {
    std::memcpy(out, m_viewport, sizeof m_viewport);
}
void NullDevice::Scissor(int out[4]) const {
    std::memcpy(out, m_scissor, sizeof m_scissor);
}

void NullDevice::BackBufferSize(int* width, int* height) const {
    *width = m_width;
    *height = m_height;
}

int32_t NullDevice::ResizeBackBuffer(int width, int height) {
    Record("ResizeBackBuffer", width, height);
    // Tested before anything changes, so a lost device keeps its old size and pixels. Fails is not
    // asked, so a failure planned under this name has no effect.
    if (m_lost) return kDeviceRemoved;
    m_width = std::max(1, width);
    m_height = std::max(1, height);
    if (m_keepPixels) m_backBuffer.assign(size_t(m_width) * size_t(m_height) * 4, 0);
    return kOk;
}

int32_t NullDevice::CreateTexture(const TextureDesc& desc, Handle* out) {
    *out = kNone;
    Record("CreateTexture", desc.width, desc.height, desc.mipLevels, int64_t(desc.format), desc.renderTarget,
           desc.samples);
    // Comes before the size checks, so a planned failure is used up even by a description that
    // would be refused anyway.
    if (int32_t code = Fails("CreateTexture")) return code;
    if (desc.width == 0 || desc.height == 0 || desc.width > uint32_t(m_maxTexture) ||
        desc.height > uint32_t(m_maxTexture) || desc.mipLevels == 0)
        return kInvalidArg;
    Object object{};
    object.kind = Kind::Texture;
    object.texture = desc;
    uint32_t w = desc.width, h = desc.height;
    size_t bpp = size_t(Format_UploadBytes(desc.format));
    // Each level halves both sides, down to 1: an 8 x 2 RGBA8 texture with 3 levels gets 64, 16
    // and 8 bytes. Without pixels the levels are still added, but empty, so level numbers can be
    // checked the same way.
    for (uint32_t level = 0; level < desc.mipLevels; level++) {
        object.levels.emplace_back(m_keepPixels ? size_t(w) * h * bpp : 0, uint8_t(0));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    *out = Add(std::move(object));
    return kOk;
}

void NullDevice::UpdateTexture(Handle texture, uint32_t level, int x, int y, int width, int height,
                               const void* data, size_t rowPitch) {
    Record("UpdateTexture", texture, level, x, y, width, height);
    Object* object = Find(texture, Kind::Texture);
    // An empty level means pixels are not kept, and the upload is dropped after being logged.
    if (!object || level >= object->levels.size() || object->levels[level].empty() || !data || width <= 0 ||
        height <= 0)
        return;
    uint32_t lw = std::max(1u, object->texture.width >> level);
    uint32_t lh = std::max(1u, object->texture.height >> level);
    // A rectangle that leaves the level is dropped whole, not clipped.
    if (x < 0 || y < 0 || uint32_t(x + width) > lw || uint32_t(y + height) > lh) return;
    size_t bpp = size_t(Format_UploadBytes(object->texture.format));
    // Level rows are packed while source rows are rowPitch bytes apart, so padding is skipped. In
    // an RGBA8 level 8 wide, x 2, y 1 starts at byte (1 * 8 + 2) * 4 = 40.
    for (int row = 0; row < height; row++)
        std::memcpy(object->levels[level].data() + ((size_t(y) + row) * lw + size_t(x)) * bpp,
                    static_cast<const uint8_t*>(data) + size_t(row) * rowPitch, size_t(width) * bpp);
}

int32_t NullDevice::ReadTexture(Handle texture, int x, int y, int width, int height, void* out) {
    Record("ReadTexture", texture, x, y, width, height);
    if (m_lost) return kDeviceRemoved;
    const std::vector<uint8_t>* bytes = nullptr;
    int tw = m_width, th = m_height;
    if (texture == kNone) {
        bytes = &m_backBuffer;
    } else {
        Object* object = Find(texture, Kind::Texture);
        // The output is RGBA8 and nothing is converted here, so other formats are refused.
        if (!object || object->texture.format != Format::RGBA8) return kInvalidArg;
        bytes = &object->levels[0];
        tw = int(object->texture.width);
        th = int(object->texture.height);
    }
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > tw || y + height > th) return kInvalidArg;
    // With no pixels kept the read still succeeds and gives zeros, so the caller's buffer is
    // filled either way.
    if (bytes->empty()) {
        std::memset(out, 0, size_t(width) * size_t(height) * 4);
        return kOk;
    }
    for (int row = 0; row < height; row++)
        std::memcpy(static_cast<uint8_t*>(out) + size_t(row) * size_t(width) * 4,
                    bytes->data() + ((size_t(y) + row) * size_t(tw) + size_t(x)) * 4, size_t(width) * 4);
    return kOk;
}

void NullDevice::ResolveTexture(Handle multisampled, Handle target) {
    Record("ResolveTexture", multisampled, target);
    Object* from = Find(multisampled, Kind::Texture);
    Object* to = Find(target, Kind::Texture);
    // CreateTexture stores one value per pixel whatever the sample count, so resolving is a plain
    // copy of level 0. The equal-size test also keeps the target's store at its own length.
    if (from && to && from->levels[0].size() == to->levels[0].size()) to->levels[0] = from->levels[0];
}

void NullDevice::ReleaseTexture(Handle texture) {
    Record("ReleaseTexture", texture);
    if (Find(texture, Kind::Texture)) m_objects.erase(texture);
    // The texture stages let go of the handle too, so none keeps naming a texture that is gone.
    for (Handle& bound : m_textures)
        if (bound == texture) bound = kNone;
}

int32_t NullDevice::CreateVertexBuffer(size_t bytes, bool dynamic, Handle* out) {
    *out = kNone;
    Record("CreateVertexBuffer", int64_t(bytes), dynamic);
    if (int32_t code = Fails("CreateVertexBuffer")) return code;
    Object object{};
    object.kind = Kind::Buffer;
    object.dynamic = dynamic;
    // Zero-filled, and allocated even when pixels are not kept, because MapBuffer has to hand out
    // memory that can be written.
    object.levels.emplace_back(bytes, uint8_t(0));
    *out = Add(std::move(object));
    return kOk;
}

int32_t NullDevice::CreateConstantBuffer(size_t bytes, Handle* out) {
    *out = kNone;
    Record("CreateConstantBuffer", int64_t(bytes));
    if (int32_t code = Fails("CreateConstantBuffer")) return code;
    Object object{};
    object.kind = Kind::Buffer;
    object.levels.emplace_back(bytes, uint8_t(0));
    *out = Add(std::move(object));
    return kOk;
}

// Gives the store itself. The discard flag is only logged: the old bytes stay and no fresh store
// is made. Null for a lost device or a handle that is not a buffer.
void* NullDevice::MapBuffer(Handle buffer, bool discard) {
    Record("MapBuffer", buffer, discard);
    Object* object = Find(buffer, Kind::Buffer);
    if (!object || m_lost) return nullptr;
    return object->levels[0].data();
}

// Writes through the mapped pointer have already landed in the store, so there is nothing to copy
// back.
void NullDevice::UnmapBuffer(Handle buffer) {
    Record("UnmapBuffer", buffer);
}

void NullDevice::UpdateBuffer(Handle buffer, const void* data, size_t bytes) {
    Record("UpdateBuffer", buffer, int64_t(bytes));
    Object* object = Find(buffer, Kind::Buffer);
    if (!object) return;
    // Cut to the store's size: 100 bytes into a 64-byte buffer copy the first 64.
    std::memcpy(object->levels[0].data(), data, std::min(bytes, object->levels[0].size()));
}

bool NullDevice::WriteDynamicBuffer(Handle buffer, bool discard, size_t offset, const void* data,
                                    size_t bytes) {
    // Going through MapBuffer and UnmapBuffer leaves the same pair of calls in the log as the base
    // class version.
    auto* mapped = static_cast<uint8_t*>(MapBuffer(buffer, discard));
    if (!mapped) return false;
    // Nothing draws from the bytes: they are only kept for read-back.
    const std::vector<uint8_t>& store = Find(buffer, Kind::Buffer)->levels[0];
    // The offset is tested first because the unsigned subtraction would wrap past the end. Writing
    // 16 bytes at offset 56 of a 64-byte store copies 8.
    if (m_keepPixels && offset < store.size())
        std::memcpy(mapped + offset, data, std::min(bytes, store.size() - offset));
    UnmapBuffer(buffer);
    return true;
}

void NullDevice::ReleaseBuffer(Handle buffer) {
    Record("ReleaseBuffer", buffer);
    // Vertex and constant buffers share one kind, so this releases both.
    if (Find(buffer, Kind::Buffer)) m_objects.erase(buffer);
}

int32_t NullDevice::CreateBlendState(const BlendDesc& desc, Handle* out) {
    *out = kNone;
    Record("CreateBlendState", desc.enable, desc.src, desc.dst, desc.srcAlpha, desc.dstAlpha, desc.writeMask);
    if (int32_t code = Fails("CreateBlendState")) return code;
    Object object{};
    object.kind = Kind::Blend;
    object.blend = desc;
    *out = Add(std::move(object));
    return kOk;
}

int32_t NullDevice::CreateDepthStencilState(const DepthStencilDesc& desc, Handle* out) {
    *out = kNone;
    // Only these four fields reach the log; DepthStencilOf gives the full description.
    Record("CreateDepthStencilState", desc.depthEnable, desc.depthWrite, desc.depthFunc, desc.stencilEnable);
    if (int32_t code = Fails("CreateDepthStencilState")) return code;
    Object object{};
    object.kind = Kind::DepthStencil;
    object.depthStencil = desc;
    *out = Add(std::move(object));
    return kOk;
}

int32_t NullDevice::CreateRasterState(const RasterDesc& desc, Handle* out) {
    *out = kNone;
    Record("CreateRasterState", desc.wireframe, desc.cull, desc.scissor);
    if (int32_t code = Fails("CreateRasterState")) return code;
    Object object{};
    object.kind = Kind::Raster;
    object.raster = desc;
    *out = Add(std::move(object));
    return kOk;
}

int32_t NullDevice::CreateSampler(const SamplerDesc& desc, Handle* out) {
    *out = kNone;
    // The level-of-detail limits, the mip filter and the anisotropy amount are not logged;
    // SamplerOf shows them.
    Record("CreateSampler", desc.minLinear, desc.magLinear, desc.wrapU, desc.wrapV, desc.anisotropic);
    if (int32_t code = Fails("CreateSampler")) return code;
    Object object{};
    object.kind = Kind::Sampler;
    object.sampler = desc;
    *out = Add(std::move(object));
    return kOk;
}

void NullDevice::ReleaseState(Handle state) {
    Record("ReleaseState", state);
    auto it = m_objects.find(state);
    // One release serves the four state kinds, which Find cannot look up at once. A texture,
    // buffer, program or layout handle passed here is left alive.
    if (it != m_objects.end() && (it->second.kind == Kind::Blend || it->second.kind == Kind::DepthStencil ||
                                  it->second.kind == Kind::Raster || it->second.kind == Kind::Sampler))
        m_objects.erase(it);
}

void NullDevice::SetBlendState(Handle state) {
    Record("SetBlendState", state);
    // The handle is stored without a lookup, so binding an unknown state is accepted.
    m_blend = state;
}
void NullDevice::SetBlendBypass(bool on) {
    Record("SetBlendBypass", on ? 1 : 0);
    // Held apart from m_blend, so the bound state is unchanged when the bypass ends.
    m_blendBypass = on;
}
void NullDevice::SetDepthStencilState(Handle state, uint32_t stencilRef) {
    Record("SetDepthStencilState", state, stencilRef);
    // The stencil reference goes to the log only.
    m_depthState = state;
}
void NullDevice::SetRasterState(Handle state) {
    Record("SetRasterState", state);
    m_raster = state;
}
void NullDevice::SetSamplers(int first, int count, const Handle* samplers) {
    Record("SetSamplers", first, count);
    // Slots outside 0 to 7 are skipped one by one: first 6 with count 4 sets slots 6 and 7 from
    // the first two handles.
    for (int i = 0; i < count; i++)
        if (first + i >= 0 && first + i < 8) m_samplers[first + i] = samplers[i];
}
void NullDevice::SetTexture(int stage, Handle texture) {
    Record("SetTexture", stage, texture);
    if (stage >= 0 && stage < 8) m_textures[stage] = texture;
}
void NullDevice::SetConstantBuffer(ShaderStage stage, int slot, Handle buffer) {
    Record("SetConstantBuffer", int64_t(stage), slot, buffer);
    if (slot < 0 || slot >= kConstantBufferSlots) return;
    (stage == ShaderStage::Vertex ? m_vsConstants : m_psConstants)[slot] = buffer;
}

// The sources are not looked at, so a refusal comes only from Fails.
int32_t NullDevice::CreateProgram(const char*, const char*, Handle* out) {
    *out = kNone;
    Record("CreateProgram");
    if (int32_t code = Fails("CreateProgram")) return code;
    Object object{};
    object.kind = Kind::Program;
    *out = Add(std::move(object));
    return kOk;
}

void NullDevice::ReleaseProgram(Handle program) {
    Record("ReleaseProgram", program);
    if (Find(program, Kind::Program)) m_objects.erase(program);
}

int32_t NullDevice::CreateInputLayout(Handle program, const VertexElement*, int count, uint32_t stride,
                                      Handle* out) {
    *out = kNone;
    Record("CreateInputLayout", program, count, stride);
    if (int32_t code = Fails("CreateInputLayout")) return code;
    // The program must be alive now, but the layout keeps no link to it and outlives its release.
    // The elements are not checked.
    if (!Find(program, Kind::Program)) return kInvalidArg;
    Object object{};
    object.kind = Kind::Layout;
    *out = Add(std::move(object));
    return kOk;
}

void NullDevice::ReleaseInputLayout(Handle layout) {
    Record("ReleaseInputLayout", layout);
    if (Find(layout, Kind::Layout)) m_objects.erase(layout);
}

void NullDevice::SetRenderTargets(const Handle colour[4], Handle depth) {
    Record("SetRenderTargets", colour[0], colour[1], colour[2], colour[3], depth);
    // Copies all four handles, so colour must point to four entries even when fewer targets are in
    // use.
    std::memcpy(m_colour, colour, sizeof m_colour);
    m_depth = depth;
}

void NullDevice::SetViewport(int x, int y, int width, int height) {
    Record("SetViewport", x, y, width, height);
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
}

void NullDevice::SetScissor(int left, int top, int right, int bottom) {
    Record("SetScissor", left, top, right, bottom);
    m_scissor[0] = left;
    m_scissor[1] = top;
    m_scissor[2] = right;
    m_scissor[3] = bottom;
}

void NullDevice::ClearColour(Handle target, const float rgba[4]) {
    // Logged as rounded 0 to 255 values but not clamped: 0.5 gives 128, and 2.0 gives 510 although
    // the stored byte is 255.
    Record("ClearColour", target, int64_t(rgba[0] * 255.0f + 0.5f), int64_t(rgba[1] * 255.0f + 0.5f),
           int64_t(rgba[2] * 255.0f + 0.5f), int64_t(rgba[3] * 255.0f + 0.5f));
    std::vector<uint8_t>* bytes = &m_backBuffer;
    if (target != kNone) {
        Object* object = Find(target, Kind::Texture);
        // Clearing a target of another format is logged and changes no bytes.
        if (!object || object->texture.format != Format::RGBA8) return;
        bytes = &object->levels[0];
    }
    uint8_t pixel[4];
    for (int i = 0; i < 4; i++) pixel[i] = uint8_t(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f + 0.5f);
    // One pixel, then the filled part copied onto the rest, doubling each
    // time: a frame clears several screen-sized targets, and a loop of one
    // call per pixel made long unoptimised test runs crawl.
    uint8_t* data = bytes->data();
    const size_t size = bytes->size() / 4 * 4;
    // Nothing to fill when pixels are not kept; the copy of the first pixel below needs at least 4
    // bytes.
    if (size == 0) return;
    std::memcpy(data, pixel, 4);
    // Each copy is no longer than the filled part, so source and target do not overlap. For 5
    // pixels, 20 bytes, the copies are 4, 8 and then the last 4.
    for (size_t filled = 4; filled < size; filled *= 2) std::memcpy(data + filled, data, std::min(filled, size - filled));
}

void NullDevice::ClearDepthStencil(Handle target, float depth, uint8_t stencil) {
    // No depth or stencil values are stored. Depth is logged in thousandths, cut to a whole
    // number: 1.0 becomes 1000.
    Record("ClearDepthStencil", target, int64_t(depth * 1000.0f), stencil);
}

void NullDevice::Draw(Topology topology, Handle program, Handle layout, Handle buffer, uint32_t stride,
                      uint32_t offset, uint32_t count) {
    // Seven values go into six slots, so program and layout share the last one, with the program
    // in the upper 32 bits: program 3 with layout 5 gives 12884901893. The log order also differs
    // from the parameters: count, offset and stride come before the buffer.
    Record("Draw", int64_t(topology), int64_t(count), int64_t(offset), int64_t(stride), int64_t(buffer),
           int64_t(program) << 32 | layout);
}

int32_t NullDevice::Present(int syncInterval) {
    Record("Present", syncInterval);
    // Kept even when the device is lost and the call answers kDeviceRemoved.
    m_lastSync = syncInterval;
    return m_lost ? kDeviceRemoved : kOk;
}

bool NullDevice::WaitForVerticalBlank() {
    Record("WaitForVerticalBlank");
    // Does not block: the hook, if set, runs in place of the wait. With m_vblank off it is not
    // called, and false tells the caller to pace itself by sleeping.
    if (m_vblank && m_vblankHook) m_vblankHook();
    return m_vblank;
}

} // namespace gpu
