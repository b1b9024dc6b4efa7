/*
 * Runs the Device interface on an OpenGL 3.3 core context, made through SDL on a window or,
 * failing that, through EGL with no surface. GlDevice_Create builds the device, and Start makes
 * the context, reads its limits and binds the back buffer; after that callers hold handles, which
 * Find turns into objects with GL names. Many setters compare with a copy of what GL last got and
 * skip repeats, while Draw settles what was put off: an owed depth clear, the program and the
 * vertex attributes. Clears and resolves borrow scratch framebuffers and then bind the current
 * target again. The context must be current on the calling thread.
 */
#include "platform/gpu/GlDevice.h"

#include "platform/gpu/PixelRows.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace gpu {
namespace {

// The observer and its user pointer are shared by the devices of the whole process. CountFrame
// reads them at each Present, and a null observer turns the counting off.
GlFrameObserver s_frameObserver = nullptr;
void* s_frameObserverUser = nullptr;
// Why the last GlDevice_Create failed. GlDevice_LastFailure hands out this string's own buffer, so
// its pointer holds only until the next create.
std::string s_glFailure;

// Turns the factor numbers of a BlendDesc into GL's. Numbers without a case, 1, 12 and 13 among
// them, become GL_ZERO, which drops that term from the blend.
GLenum GlDevice_BlendFactor(int f) {
    switch (f) {
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
    }
}

// Serves the depth and the stencil test alike. 8 has no case of its own and falls to GL_ALWAYS
// together with unknown numbers, so a bad value lets pixels through rather than hiding them.
GLenum GlDevice_Compare(int f) {
    switch (f) {
    case 1: return GL_NEVER;
    case 2: return GL_LESS;
    case 3: return GL_EQUAL;
    case 4: return GL_LEQUAL;
    case 5: return GL_GREATER;
    case 6: return GL_NOTEQUAL;
    case 7: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// Operations 4 and 5 stop at the ends of the range (255 stays 255), while 7 and 8 wrap (255
// becomes 0). 1 and unlisted numbers keep the stored value.
GLenum GlDevice_StencilOp(int op) {
    switch (op) {
    case 2: return GL_ZERO;
    case 3: return GL_REPLACE;
    case 4: return GL_INCR;
    case 5: return GL_DECR;
    case 6: return GL_INVERT;
    case 7: return GL_INCR_WRAP;
    case 8: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// internal is how GL stores the texels; format and type describe the caller's memory in an upload.
struct GlFormat {
    GLenum internal, format, type;
};

// On false out is left as it was, so a caller must stop there and not read it.
bool GlDevice_FormatOf(Format format, GlFormat* out) {
    switch (format) {
    case Format::RGBA8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
    // The reversed type puts the first component in the lowest bits. With GL_BGRA a texel of
    // 0xF123 therefore has alpha 15, red 1, green 2 and blue 3.
    case Format::RGBA4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
    case Format::R16F: *out = {GL_R16F, GL_RED, GL_HALF_FLOAT}; return true;
    case Format::R32F: *out = {GL_R32F, GL_RED, GL_FLOAT}; return true;
    case Format::D24S8: *out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8}; return true;
    default: return false; // block-compressed formats are not offered
    }
}

// Objects live in m_objects by handle, and members shadow much of the state GL holds. Code added
// here that changes such state directly has to update the shadow as well, or a later setter will
// skip a call that is needed. The destructor also copes with a device whose Start stopped half
// way.
class GlDevice final : public Device {
public:
    ~GlDevice() override;
    bool Start(SDL_Window* window, int width, int height);
    bool StartSurfaceless();
    bool Fail(const std::string& tried);

    const char* Name() const override { return "opengl"; }
    const char* Vendor() const override { return m_vendor.c_str(); }
    const char* Renderer() const override { return m_renderer.c_str(); }
    const char* Version() const override { return m_version.c_str(); }
    int MaxTextureSize() const override { return m_maxTexture; }
    uint32_t MsaaSupportMask() const override { return m_msaaMask; }
    float DisplayRefreshRate() const override;
    void BackBufferSize(int* width, int* height) const override;
    // Both halves are needed: the buffer must have enough alpha, depth and stencil bits, and its
    // surface must have taken the window's size. ResizeBackBuffer can change the answer.
    bool BackBufferCanBeTarget() const override { return m_backDepthStencil && m_surfaceFollows; }
    int32_t ResizeBackBuffer(int width, int height) override;

    int32_t CreateTexture(const TextureDesc& desc, Handle* out) override;
    void UpdateTexture(Handle texture, uint32_t level, int x, int y, int width, int height, const void* data,
                       size_t rowPitch) override;
    int32_t ReadTexture(Handle texture, int x, int y, int width, int height, void* out) override;
    void ResolveTexture(Handle multisampled, Handle target) override;
    void ReleaseTexture(Handle texture) override;
    // Pixels of the window's own framebuffer, top-down R, G, B, A rows.
    void ReadWindow(int x, int y, int width, int height, uint8_t* out);
    // Read-backs of the window go by bands of about this many pixels.
    static constexpr int kReadBandPixels = 64 << 10;

    int32_t CreateVertexBuffer(size_t bytes, bool dynamic, Handle* out) override;
    int32_t CreateConstantBuffer(size_t bytes, Handle* out) override;
    void* MapBuffer(Handle buffer, bool discard) override;
    void UnmapBuffer(Handle buffer) override;
    void UpdateBuffer(Handle buffer, const void* data, size_t bytes) override;
    bool WriteDynamicBuffer(Handle buffer, bool discard, size_t offset, const void* data, size_t bytes) override;
    void ReleaseBuffer(Handle buffer) override;

    int32_t CreateBlendState(const BlendDesc& desc, Handle* out) override;
    int32_t CreateDepthStencilState(const DepthStencilDesc& desc, Handle* out) override;
    int32_t CreateRasterState(const RasterDesc& desc, Handle* out) override;
    int32_t CreateSampler(const SamplerDesc& desc, Handle* out) override;
    void ReleaseState(Handle state) override;
    void SetBlendState(Handle state) override;
    void SetBlendBypass(bool on) override;
    void ApplyBlendEnable();
    void SetDepthStencilState(Handle state, uint32_t stencilRef) override;
    void SetRasterState(Handle state) override;
    void SetSamplers(int first, int count, const Handle* samplers) override;
    void SetTexture(int stage, Handle texture) override;
    void SetConstantBuffer(ShaderStage stage, int slot, Handle buffer) override;

    int32_t CreateProgram(const char* vertexSource, const char* pixelSource, Handle* out) override;
    void ReleaseProgram(Handle program) override;
    int32_t CreateInputLayout(Handle program, const VertexElement* elements, int count, uint32_t stride,
                              Handle* out) override;
    void ReleaseInputLayout(Handle layout) override;

    void SetRenderTargets(const Handle colour[4], Handle depth) override;
    void SetViewport(int x, int y, int width, int height) override;
    void SetScissor(int left, int top, int right, int bottom) override;
    void ClearColour(Handle target, const float rgba[4]) override;
    void ClearDepthStencil(Handle target, float depth, uint8_t stencil) override;
    void Draw(Topology topology, Handle program, Handle layout, Handle buffer, uint32_t stride, uint32_t offset,
              uint32_t count) override;

    int32_t Present(int syncInterval) override;
    // Ends the frame's fragment query (waiting for its result) and starts
    // the next one, while a frame observer is set.
    void CountFrame();
    // The blank is waited for by the swap (its interval), never on its own.
    bool WaitForVerticalBlank() override { return false; }
    bool HasVerticalBlank() const override { return false; }

private:
    enum class Kind { Texture, Buffer, Blend, DepthStencil, Raster, Sampler, Program, Layout };
    // One record serves all kinds, and kind tells which members count. name is the GL name; it
    // stays 0 for blend, depth-stencil, raster and layout objects, which exist only as
    // descriptions.
    struct Object {
        Kind kind;
        GLuint name = 0;
        TextureDesc texture;
        // For a texture its texture target, for a buffer the bind point it is worked on through.
        GLenum target = GL_TEXTURE_2D;
        size_t bytes = 0;
        // True between MapBuffer and UnmapBuffer. A second map and WriteDynamicBuffer without
        // discard are refused meanwhile.
        bool mapped = false;
        BlendDesc blend;
        DepthStencilDesc depthStencil;
        RasterDesc raster;
        std::vector<VertexElement> elements;
    };

    Handle Add(Object object);
    Object* Find(Handle handle, Kind kind);
    void DestroyObject(Object& object);
    bool OnBackBuffer() const { return m_onBackBuffer; }
    void BindTargetFramebuffer(Handle colour, GLuint fbo);
    void SpecifyAttributes(const Object& layout, GLuint buffer, uint32_t stride, uint32_t offset);
    void ApplyViewport();
    void ApplyScissorRect();
    void ClearDepthStencilNow(Handle target, float depth, uint8_t stencil);
    // Waits, once kFramesInFlight frames are queued, for the oldest, as a
    // swap chain holds its frame latency. A rasteriser that runs behind with
    // no swap that blocks (llvmpipe's threads offscreen) otherwise gets a
    // queue without end, every frame of it in memory never touched before.
    void LimitFramesInFlight();

    SDL_Window* m_window = nullptr;
    // True for the hidden window Start makes for itself, which the destructor destroys. A window
    // passed in stays the caller's.
    bool m_ownWindow = false;
    SDL_GLContext m_context = nullptr;
    // Both are set only on the way without a surface. The display is shared by later devices, the
    // context belongs to this one.
    EGLDisplay m_eglDisplay = EGL_NO_DISPLAY;
    EGLContext m_eglContext = EGL_NO_CONTEXT;
    // On a window m_backFbo stays 0, which is also GL's name for the window's framebuffer. Binding
    // m_backFbo thus reaches the back buffer either way, and testing it tells the two cases apart.
    GLuint m_backFbo = 0, m_backColour = 0, m_backDepth = 0; // surfaceless back buffer
    bool m_backDepthStencil = false;
    // Whether the window's drawing surface has the size asked of it: a
    // pbuffer (the headless driver's) keeps its first size however the
    // window is resized, and a frame drawn straight into it would be cut.
    bool m_surfaceFollows = true;
    bool m_textureStorage = false; // glTexStorage2D is there
    bool m_floatViewport = false;  // glViewportIndexedf is there
    // m_drawFbo has no attachments and stands in when the bound target is released. The two
    // scratch framebuffers have a texture attached just for a clear, a read-back or a resolve.
    GLuint m_drawFbo = 0, m_scratchFbo = 0, m_scratchFbo2 = 0, m_vao = 0;
    GLuint m_usedProgram = 0; // what glUseProgram last got; 0: unknown
    // One framebuffer per set of attachments: switching targets binds a
    // framebuffer that is already complete instead of re-attaching (and
    // re-validating) one shared framebuffer every time.
    struct TargetFramebuffer {
        // Colour 0 to 3, then depth, with kNone for an empty place. The whole set in this order is
        // the key of the cache.
        Handle attachments[5];
        GLuint fbo;
    };
    // Past this many sets the one made first is dropped, however recently it was used.
    static constexpr size_t kTargetFramebufferLimit = 32;
    std::vector<TargetFramebuffer> m_targetFbos;
    // The framebuffer of the last texture targets, remembered even while the back buffer is bound.
    // Code that borrows the binding returns to it unless m_onBackBuffer is set.
    GLuint m_currentFbo = 0;
    // What the vertex array's attributes point at (handles are never reused).
    struct AttributeSetup {
        Handle buffer, layout;
        uint32_t stride, offset;
        bool operator==(const AttributeSetup&) const = default;
    };
    AttributeSetup m_attributes{};
    // False until the first draw and again once the recorded buffer is released; Draw then sets
    // the attributes up whatever m_attributes holds.
    bool m_attributesValid = false;
    // The buffer bound at each uniform block binding: the vertex stage's
    // slots, then the pixel stage's.
    GLuint m_uniformBindings[2 * kConstantBufferSlots] = {};
    // The clip origin and front face, set only when they change.
    GLenum m_clipOrigin = GL_UPPER_LEFT, m_frontFace = GL_CCW;
    // The members start at what GL has after Start, the upper-left origin it sets and GL's default
    // counter-clockwise front, so the comparison is right from the first call.
    void SetOrigin(GLenum origin, GLenum frontFace) {
        if (origin != m_clipOrigin) glClipControl(origin, GL_ZERO_TO_ONE);
        if (frontFace != m_frontFace) glFrontFace(frontFace);
        m_clipOrigin = origin, m_frontFace = frontFace;
    }
    // Texture units 0-7 are the stages; while one of these lives, binds go
    // to the unit after them.
    struct ScratchUnit {
        ScratchUnit() { glActiveTexture(GL_TEXTURE0 + 8); }
        // Unit 0 is the active one between calls; SetTexture goes back to it as well.
        ~ScratchUnit() { glActiveTexture(GL_TEXTURE0); }
        ScratchUnit(const ScratchUnit&) = delete;
        ScratchUnit& operator=(const ScratchUnit&) = delete;
    };
    GLuint TargetFramebufferFor(const Handle colour[4], Handle depth);
    void ForgetTargetFramebuffers(Handle texture);
    std::string m_vendor, m_renderer, m_version;
    int m_width = 1, m_height = 1;
    int m_maxTexture = 2048;
    // Bit n stands for n samples per pixel: 0x14 means that 2 and 4 are offered.
    uint32_t m_msaaMask = 0;
    int m_swapInterval = -1;
    GLuint m_fragmentQuery = 0;
    bool m_fragmentQueryOpen = false;
    // A fence after each of the last frames presented, oldest next.
    static constexpr size_t kFramesInFlight = 3;
    GLsync m_frameFences[kFramesInFlight] = {};
    size_t m_frameFenceNext = 0;
    bool m_onBackBuffer = true;
    // The back buffer's depth and stencil are seen only by a draw that tests
    // them, so their clear waits for one: on a software rasteriser a clear
    // nothing reads costs as much as the frame's own colour clear.
    bool m_backDepthOwed = false;
    float m_owedDepth = 1.0f;
    uint8_t m_owedStencil = 0;
    // Read only when a rectangle is turned over for the window's bottom-up rows.
    int m_targetHeight = 1;
    // Kept as asked for, with y counted from the top: x, y, width, height here, but left, top,
    // right, bottom in the scissor below.
    int m_viewport[4] = {0, 0, 1, 1};
    int m_scissor[4] = {0, 0, 1, 1};
    // The rectangles last given to GL (its own row order). Both are context
    // state kept across framebuffer binds, and the driver revalidates its
    // viewport and scissor on every call: a target switch sets them twice.
    int m_glViewport[4] = {-1, -1, -1, -1};
    int m_glScissor[4] = {-1, -1, -1, -1};
    // What the raster state wants for draws. Clears and resolves switch the test off and put it
    // back from this flag.
    bool m_scissorOn = true;
    BlendDesc m_blend;
    bool m_blendApplied = false; // m_blend's factors and mask are what GL has
    bool m_blendBypass = false;
    int m_glBlendOn = -1; // GL_BLEND as last set; -1 before the first
    // The state last set. Clears restore the write masks from it, and Draw reads it to see whether
    // an owed clear is due.
    DepthStencilDesc m_depth;
    // Adding an entry does not move the others, so a pointer from Find holds until its own entry
    // is erased.
    std::unordered_map<Handle, Object> m_objects;
    // Counts up only, so a stale handle finds nothing instead of a newer object.
    Handle m_next = 1;
};

// Gives false so that Start can return it directly.
bool GlDevice::Fail(const std::string& tried) {
    s_glFailure = "no OpenGL 3.3 core context could be made (tried " + tried + ")";
    return false;
}

// EGL without any surface: each entry point is looked up before it is
// called, since calling one the library lacks ends the process.
bool GlDevice::StartSurfaceless() {
    if (!epoxy_has_egl()) return false;
    using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLAttrib*);
    using GetPlatformDisplayExt = EGLDisplay (*)(EGLenum, void*, const EGLint*);
    // The display stays initialised for the run, like the SDL library.
    static EGLDisplay s_surfacelessDisplay = [] {
        EGLDisplay display = EGL_NO_DISPLAY;
        // The core entry point comes first and the EXT one only if it is missing. They differ in
        // the type of the attribute list, which is null here.
        if (auto get = reinterpret_cast<GetPlatformDisplay>(eglGetProcAddress("eglGetPlatformDisplay")))
            display = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        else if (auto ext = reinterpret_cast<GetPlatformDisplayExt>(eglGetProcAddress("eglGetPlatformDisplayEXT")))
            display = ext(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // A display that does not initialise counts as none. The outcome is kept in the static
        // either way, so a failure is not tried again in this process.
        return display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr) ? display : EGL_NO_DISPLAY;
    }();
    m_eglDisplay = s_surfacelessDisplay;
    if (m_eglDisplay == EGL_NO_DISPLAY) return false;
    // EGL starts out bound to OpenGL ES, and the context made below would be one of those without
    // this call.
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config;
    EGLint found = 0;
    if (!eglChooseConfig(m_eglDisplay, configAttribs, &config, 1, &found) || found < 1) return false;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    m_eglContext = eglCreateContext(m_eglDisplay, config, EGL_NO_CONTEXT, contextAttribs);
    // With no surface there is no default framebuffer to draw into, which is why Start then builds
    // a back buffer from renderbuffers.
    return m_eglContext != EGL_NO_CONTEXT &&
           eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext);
}

// Tries SDL first, on the given window or a hidden one, and then EGL without a surface, gathering
// the ways in tried for the failure text. It gives false when neither makes a context, when clip
// control or version 3.3 is lacking, or when a GL error is left at the end.
bool GlDevice::Start(SDL_Window* window, int width, int height) {
    std::string tried;
    m_width = std::max(1, width);
    m_height = std::max(1, height);
    // SDL's video part is started only if no window came in and nothing started it before. A
    // failure is not final: the next test then passes over SDL and the surfaceless way gets its
    // turn.
    if (!window && SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) window = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        // One extra hold on the GL library for the whole run, so closing a
        // window never unloads the driver (a device reset reuses it).
        static bool s_glLibraryHeld = SDL_GL_LoadLibrary(nullptr) == 0;
        (void)s_glLibraryHeld;
        // SDL reads these attributes when a window and its context are made, so they have to be
        // set before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Depth and stencil in the window's own buffer let frames be drawn
        // straight into it.
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        if (!window) {
            window = SDL_CreateWindow("", 0, 0, m_width, m_height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            m_ownWindow = window != nullptr;
        }
        tried = std::string("SDL on the \"") + (SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?") +
                "\" video driver";
        if (window) {
            m_context = SDL_GL_CreateContext(window);
            if (m_context) {
                m_window = window;
                SDL_GL_MakeCurrent(window, m_context);
                // The drawable can be larger than the window on dense displays, so its size
                // replaces the one asked for. A zero size is ignored, which keeps both sides at 1
                // or more.
                int w = 0, h = 0;
                SDL_GL_GetDrawableSize(window, &w, &h);
                if (w > 0 && h > 0) m_width = w, m_height = h;
            } else if (m_ownWindow) {
                // Destroyed at once, because m_window was not set and the destructor would not
                // find it.
                SDL_DestroyWindow(window);
                m_ownWindow = false;
            }
        }
    }
    // If SDL had a window but no context, m_window is still null. The device then draws into
    // renderbuffers of its own and Present swaps nothing.
    if (!m_context) {
        tried += tried.empty() ? "" : ", ";
        tried += "EGL without a surface";
        if (!StartSurfaceless()) return Fail(tried);
    }
    // epoxy gives 3.3 as 33. Clip control is core from 4.5 and an extension before that; without
    // it neither the upper-left origin nor the 0 to 1 clip depth can be had.
    if (epoxy_gl_version() < 33 || (epoxy_gl_version() < 45 && !epoxy_has_gl_extension("GL_ARB_clip_control")))
        return Fail(tried + " (no OpenGL 3.3 core with clip control)");
    // glGetString may give null, which a std::string must not be built from.
    auto text = [](GLenum name) {
        const GLubyte* value = glGetString(name);
        return std::string(value ? reinterpret_cast<const char*>(value) : "");
    };
    m_vendor = text(GL_VENDOR);
    m_renderer = text(GL_RENDERER);
    m_version = text(GL_VERSION);
    // Clip depth runs from 0 to 1 instead of GL's -1 to 1. SetOrigin later changes the origin only
    // and passes the same depth range.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glDepthRange(0.0, 1.0);
    glEnable(GL_SCISSOR_TEST);
    m_textureStorage = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
    m_floatViewport = epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_viewport_array");
    // The core profile does not draw without a vertex array bound.
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenFramebuffers(1, &m_drawFbo);
    m_currentFbo = m_drawFbo;
    glGenFramebuffers(1, &m_scratchFbo);
    glGenFramebuffers(1, &m_scratchFbo2);
    // GL's default alignment of 4 would take a row of three 2-byte texels as 8 bytes long instead
    // of 6, so rows are declared as unpadded both ways.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLint maxTexture = 2048, maxSamples = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // A larger limit is cut to 16384. CreateTexture checks width and height against the result.
    m_maxTexture = std::min<int>(maxTexture, 16384);
    // Tries 2, 4, 8 and 16. With a limit of 8 samples the mask becomes 4 + 16 + 256, or 0x114.
    for (int count = 2; count <= 16; count *= 2)
        if (count <= maxSamples) m_msaaMask |= 1u << count;
    if (!m_context) {
        glGenFramebuffers(1, &m_backFbo);
        glGenRenderbuffers(1, &m_backColour);
        glGenRenderbuffers(1, &m_backDepth);
        // This makes the first storage as well as later ones, so the three names must exist before
        // it.
        ResizeBackBuffer(m_width, m_height);
        m_backDepthStencil = true;
    } else {
        GLint alphaBits = 0, depthBits = 0, stencilBits = 0;
        // The attributes given to SDL were requests; what the framebuffer really has decides
        // whether frames may go straight into it. 16 bits of depth are enough.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                              &alphaBits);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depthBits);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                              &stencilBits);
        // A query on a buffer that is not there may raise an error. It is taken off here so that
        // the last check of Start does not count it, and the bits of that buffer stay 0.
        while (glGetError() != GL_NO_ERROR) {
        }
        m_backDepthStencil = alphaBits >= 8 && depthBits >= 16 && stencilBits >= 8;
    }
    // Binds the back buffer and sends origin, winding, viewport and scissor for the first time, so
    // that GL and the shadows agree before a caller's first command.
    const Handle none[4] = {};
    SetRenderTargets(none, kNone);
    return glGetError() == GL_NO_ERROR;
}

// The order matters: GL objects go while their context is current, then the context, then the
// window it was made on. Names that were not made are 0, which the delete calls ignore.
GlDevice::~GlDevice() {
    if (m_context || m_eglContext != EGL_NO_CONTEXT) {
        for (auto& [handle, object] : m_objects) DestroyObject(object);
        GLuint fbos[] = {m_drawFbo, m_scratchFbo, m_scratchFbo2, m_backFbo};
        glDeleteFramebuffers(4, fbos);
        if (m_fragmentQueryOpen) glEndQuery(GL_SAMPLES_PASSED);
        if (m_fragmentQuery) glDeleteQueries(1, &m_fragmentQuery);
        for (GLsync fence : m_frameFences)
            if (fence) glDeleteSync(fence);
        for (const TargetFramebuffer& target : m_targetFbos) glDeleteFramebuffers(1, &target.fbo);
        if (m_backColour) glDeleteRenderbuffers(1, &m_backColour);
        if (m_backDepth) glDeleteRenderbuffers(1, &m_backDepth);
        if (m_vao) glDeleteVertexArrays(1, &m_vao);
    }
    if (m_context) SDL_GL_DeleteContext(m_context);
    if (m_ownWindow && m_window) SDL_DestroyWindow(m_window);
    if (m_eglContext != EGL_NO_CONTEXT) {
        // A context that is still current is not really destroyed until it is released, so it is
        // unbound first. The display stays initialised for the next device.
        eglMakeCurrent(m_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_eglDisplay, m_eglContext);
    }
}

// Without a window, or when SDL reports a rate of 0 for unknown, the answer is 60.
float GlDevice::DisplayRefreshRate() const {
    SDL_DisplayMode mode;
    if (m_window && SDL_GetWindowDisplayMode(m_window, &mode) == 0 && mode.refresh_rate > 0)
        return float(mode.refresh_rate);
    return 60.0f;
}

void GlDevice::BackBufferSize(int* width, int* height) const {
    *width = m_width;
    *height = m_height;
}

// Sizes below 1 become 1. Surfaceless buffers get new storage and lose their contents; a window is
// not resized here, its drawable size is read and replaces the one given.
int32_t GlDevice::ResizeBackBuffer(int width, int height) {
    m_width = std::max(1, width);
    m_height = std::max(1, height);
    if (m_backFbo) {
        glBindRenderbuffer(GL_RENDERBUFFER, m_backColour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
        glBindRenderbuffer(GL_RENDERBUFFER, m_backDepth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, m_width, m_height);
        glBindFramebuffer(GL_FRAMEBUFFER, m_backFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_backColour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_backDepth);
    } else if (m_window) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        if (w > 0 && h > 0) m_width = w, m_height = h;
        m_surfaceFollows = true;
        // On EGL the surface itself is asked. With a window of 800 by 600 and a surface still at
        // 640 by 480, m_surfaceFollows becomes false; with no EGL surface, or a query that fails,
        // it stays true.
        const EGLDisplay display = eglGetCurrentDisplay();
        const EGLSurface surface = display != EGL_NO_DISPLAY ? eglGetCurrentSurface(EGL_DRAW) : EGL_NO_SURFACE;
        EGLint surfaceWidth = 0, surfaceHeight = 0;
        if (surface != EGL_NO_SURFACE && eglQuerySurface(display, surface, EGL_WIDTH, &surfaceWidth) &&
            eglQuerySurface(display, surface, EGL_HEIGHT, &surfaceHeight))
            m_surfaceFollows = surfaceWidth == m_width && surfaceHeight == m_height;
    }
    // A bound back buffer needs the new height for turning rectangles over. If a texture is bound,
    // SetRenderTargets picks it up on the way back.
    if (m_onBackBuffer) m_targetHeight = m_height;
    return glGetError() == GL_NO_ERROR ? kOk : kFailed;
}

Handle GlDevice::Add(Object object) {
    Handle handle = m_next++;
    m_objects.emplace(handle, std::move(object));
    return handle;
}

// Null both for an unknown handle and for one of another kind, so a single check covers both for
// the caller.
GlDevice::Object* GlDevice::Find(Handle handle, Kind kind) {
    auto it = m_objects.find(handle);
    return it != m_objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// Frees the GL side only; the caller erases the map entry afterwards. Kinds without a GL name fall
// to the default.
void GlDevice::DestroyObject(Object& object) {
    switch (object.kind) {
    case Kind::Texture: glDeleteTextures(1, &object.name); break;
    case Kind::Buffer: glDeleteBuffers(1, &object.name); break;
    case Kind::Sampler: glDeleteSamplers(1, &object.name); break;
    case Kind::Program:
        // GL may hand the name out again.
        if (object.name == m_usedProgram) m_usedProgram = 0;
        glDeleteProgram(object.name);
        break;
    default: break;
    }
}

// Formats not offered, sides of zero or above the limit, and zero levels are refused before GL is
// touched. An error from GL after that counts as out of memory, and the name is deleted. out stays
// kNone unless a texture was made.
int32_t GlDevice::CreateTexture(const TextureDesc& desc, Handle* out) {
    *out = kNone;
    GlFormat format;
    if (!GlDevice_FormatOf(desc.format, &format) || desc.width == 0 || desc.height == 0 ||
        desc.width > uint32_t(m_maxTexture) || desc.height > uint32_t(m_maxTexture) || desc.mipLevels == 0)
        return kInvalidArg;
    Object object{};
    object.kind = Kind::Texture;
    object.texture = desc;
    glGenTextures(1, &object.name);
    // Made on a unit no stage samples: the stages keep what SetTexture gave
    // them, which the renderer relies on to skip binds it has made.
    ScratchUnit scratch;
    // GL gives multisampled textures a target of their own, with a single level. The object
    // remembers it because attaching has to name it, and uploads and SetTexture refuse it.
    if (desc.samples > 1) {
        object.target = GL_TEXTURE_2D_MULTISAMPLE;
        glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, object.name);
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, GLsizei(desc.samples), format.internal,
                                GLsizei(desc.width), GLsizei(desc.height), GL_TRUE);
    } else {
        glBindTexture(GL_TEXTURE_2D, object.name);
        if (m_textureStorage) {
            // The whole chain in one call: made a level at a time, the
            // storage of a large mipped texture took Mesa's software
            // rasteriser some thirty times as long.
            GLsizei chain = 1;
            // Counts the levels of a full chain: a largest side of 256 halves eight times down to
            // 1, which makes 9. glTexStorage2D refuses more levels than that, so a larger
            // mipLevels is cut.
            for (uint32_t largest = std::max(desc.width, desc.height); largest > 1; largest >>= 1) chain++;
            glTexStorage2D(GL_TEXTURE_2D, std::min(GLsizei(desc.mipLevels), chain), format.internal,
                           GLsizei(desc.width), GLsizei(desc.height));
        } else {
            uint32_t w = desc.width, h = desc.height;
            // A side that reaches 1 stays there: 8 by 2 is followed by 4 by 1, 2 by 1 and 1 by 1.
            for (uint32_t level = 0; level < desc.mipLevels; level++) {
                glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(format.internal), GLsizei(w), GLsizei(h), 0,
                             format.format, format.type, nullptr);
                w = std::max(1u, w / 2), h = std::max(1u, h / 2);
            }
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // GL otherwise expects levels all the way down to 1 by 1. A shorter chain made with
        // glTexImage2D would be incomplete for mipmapped sampling.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(desc.mipLevels - 1));
        if (desc.format == Format::R16F || desc.format == Format::R32F) {
            // Single-channel formats read as red, like their source format.
            GLint swizzle[4] = {GL_RED, GL_ZERO, GL_ZERO, GL_ONE};
            // A stored 0.5 is sampled as (0.5, 0, 0, 1).
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
    }
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &object.name);
        return kOutOfMemory;
    }
    *out = Add(std::move(object));
    return kOk;
}

// Does nothing for an unknown handle, a multisampled texture, null data or an empty rectangle.
// Whether the level and the rectangle fit the texture is left for GL to check.
void GlDevice::UpdateTexture(Handle texture, uint32_t level, int x, int y, int width, int height, const void* data,
                             size_t rowPitch) {
    Object* object = Find(texture, Kind::Texture);
    if (!object || object->target != GL_TEXTURE_2D || !data || width <= 0 || height <= 0) return;
    GlFormat format;
    if (!GlDevice_FormatOf(object->texture.format, &format)) return;
    size_t bpp = size_t(Format_UploadBytes(object->texture.format));
    ScratchUnit scratch;
    glBindTexture(GL_TEXTURE_2D, object->name);
    // GL wants the step between rows in texels: a pitch of 1024 bytes at 4 bytes each gives 256.
    // The pitch must be a whole number of texels, since the division drops a remainder.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowPitch / bpp));
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), x, y, width, height, format.format, format.type, data);
    // This setting belongs to the context, so it goes back to tightly packed rows for the next
    // upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Writes R, G, B, A bytes, width * 4 to a row with no gap. kNone stands for the back buffer; other
// handles must name a single-sampled RGBA8 texture, so a multisampled one has to go through
// ResolveTexture first.
int32_t GlDevice::ReadTexture(Handle texture, int x, int y, int width, int height, void* out) {
    if (width <= 0 || height <= 0) return kInvalidArg;
    if (texture == kNone) {
        // Compared by subtraction, as x + width could overflow. In a buffer 640 wide, a width of
        // 100 allows x up to 540.
        if (x < 0 || y < 0 || x > m_width - width || y > m_height - height) return kInvalidArg;
        // The surfaceless buffer is drawn with its origin at the top, so GL's row 0 is already the
        // top one and plain glReadPixels will do. The window needs ReadWindow.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_backFbo);
        if (m_backFbo)
            glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        else
            ReadWindow(x, y, width, height, static_cast<uint8_t*>(out));
    } else {
        Object* object = Find(texture, Kind::Texture);
        if (!object || object->texture.format != Format::RGBA8 || object->target != GL_TEXTURE_2D) return kInvalidArg;
        if (x < 0 || y < 0 || uint32_t(x + width) > object->texture.width ||
            uint32_t(y + height) > object->texture.height)
            return kInvalidArg;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchFbo);
        // A clear may have left a target's depth buffer here: a multisampled
        // one would make the framebuffer incomplete for this single sample.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, object->name, 0);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        // Detached again, because an attachment would keep the storage of a texture released
        // later.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    return glGetError() == GL_NO_ERROR ? kOk : kFailed;
}

// A window keeps its pixels as B, G, R, A (X11's order, and that of Mesa's
// offscreen surfaces), rows bottom-up. Asked for that order the driver
// copies them straight; asked for R, G, B, A it converts pixel by pixel,
// some ten times slower. So the rows come as they are, a band at a time,
// and are turned round here while the band is still in cache.
void GlDevice::ReadWindow(int x, int y, int width, int height, uint8_t* out) {
    const size_t rowBytes = size_t(width) * 4;
    // A width of 640 gives bands of 65536 / 640 = 102 rows. Rows wider than a whole band go one at
    // a time.
    const int band = std::max(1, kReadBandPixels / width);
    for (int top = 0; top < height; top += band) {
        // The last band takes what is left: 480 rows end with one of 72. For the first, on a
        // window 480 high with y 0, GL reads from row 480 - 102 = 378 up.
        const int rows = std::min(band, height - top);
        uint8_t* first = out + size_t(top) * rowBytes;
        // GL counts rows from the bottom: the band's lowest row lands first.
        glReadPixels(x, m_height - (y + top + rows), width, rows, GL_BGRA, GL_UNSIGNED_BYTE, first);
        // The test is i <= j because with an odd number of rows the middle one is paired with
        // itself and still needs its red and blue traded. Five rows go as 0 and 4, 1 and 3, 2 and
        // 2.
        for (int i = 0, j = rows - 1; i <= j; i++, j--)
            PixelRows_SwapRedBlue(first + size_t(i) * rowBytes, first + size_t(j) * rowBytes, size_t(width));
    }
}

// Blits the colour of level 0 from one texture to the other, which brings the samples of each
// pixel down to one. If either handle is unknown nothing happens.
void GlDevice::ResolveTexture(Handle multisampled, Handle target) {
    Object* from = Find(multisampled, Kind::Texture);
    Object* to = Find(target, Kind::Texture);
    if (!from || !to) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, from->target, from->name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratchFbo2);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to->name, 0);
    // A blit obeys the scissor, so one left over from drawing would cut the copy.
    glDisable(GL_SCISSOR_TEST);
    // The target's size is used on both sides, because GL does not scale while it resolves.
    GLint w = GLint(to->texture.width), h = GLint(to->texture.height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (m_scissorOn) glEnable(GL_SCISSOR_TEST);
    // GL_FRAMEBUFFER sets the read and the draw binding together, and both were borrowed above.
    glBindFramebuffer(GL_FRAMEBUFFER, m_onBackBuffer ? m_backFbo : m_currentFbo);
}

void GlDevice::ReleaseTexture(Handle texture) {
    Object* object = Find(texture, Kind::Texture);
    if (!object) return;
    // The cached framebuffers go first: they are found by this handle, and their attachments would
    // keep the texture's storage alive after its name is deleted.
    ForgetTargetFramebuffers(texture);
    DestroyObject(*object);
    m_objects.erase(texture);
}

void GlDevice::ForgetTargetFramebuffers(Handle texture) {
    for (size_t i = 0; i < m_targetFbos.size();) {
        const TargetFramebuffer& target = m_targetFbos[i];
        if (std::find(std::begin(target.attachments), std::end(target.attachments), texture) ==
            std::end(target.attachments)) {
            // i moves on only when nothing is erased, since an erase brings the next entry to
            // place i.
            ++i;
            continue;
        }
        if (target.fbo == m_currentFbo) {
            // The bound target goes: drawing now reaches no texture.
            m_currentFbo = m_drawFbo;
            if (!m_onBackBuffer) glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
        }
        glDeleteFramebuffers(1, &target.fbo);
        m_targetFbos.erase(m_targetFbos.begin() + std::ptrdiff_t(i));
    }
}

// Finds the framebuffer made for exactly this set or builds one, and leaves it bound in both
// cases.
GLuint GlDevice::TargetFramebufferFor(const Handle colour[4], Handle depth) {
    const Handle key[5] = {colour[0], colour[1], colour[2], colour[3], depth};
    for (const TargetFramebuffer& target : m_targetFbos)
        if (std::equal(std::begin(key), std::end(key), std::begin(target.attachments))) {
            glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
            return target.fbo;
        }
    // The entry dropped may be the one now in m_currentFbo. The new framebuffer is bound below and
    // the caller stores its name there, so the old name is not used again.
    if (m_targetFbos.size() >= kTargetFramebufferLimit) {
        glDeleteFramebuffers(1, &m_targetFbos.front().fbo);
        m_targetFbos.erase(m_targetFbos.begin());
    }
    TargetFramebuffer made{};
    std::copy(std::begin(key), std::end(key), std::begin(made.attachments));
    glGenFramebuffers(1, &made.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, made.fbo);
    GLenum buffers[4];
    for (int i = 0; i < 4; i++) {
        Object* object = Find(colour[i], Kind::Texture);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i),
                               object ? object->target : GL_TEXTURE_2D, object ? object->name : 0, 0);
        // An empty place gets GL_NONE and the others keep their numbers: textures at 0 and 2 give
        // attachment 0, none, attachment 2, none. The list is stored in the framebuffer, so it is
        // set once per set.
        buffers[i] = object ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GL_NONE;
    }
    glDrawBuffers(4, buffers);
    Object* depthObject = Find(depth, Kind::Texture);
    // The combined attachment suits D24S8, the one depth format CreateTexture accepts.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                           depthObject ? depthObject->target : GL_TEXTURE_2D, depthObject ? depthObject->name : 0, 0);
    m_targetFbos.push_back(made);
    return made.fbo;
}

// The contents are undefined until they are written. dynamic is only a hint to GL about how often
// they will be replaced; a static buffer can still be updated.
int32_t GlDevice::CreateVertexBuffer(size_t bytes, bool dynamic, Handle* out) {
    *out = kNone;
    Object object{};
    object.kind = Kind::Buffer;
    object.bytes = bytes;
    object.target = GL_ARRAY_BUFFER;
    glGenBuffers(1, &object.name);
    // Attribute pointers remember the buffer they were set up with, so changing this bind point
    // leaves the recorded vertex setup intact.
    glBindBuffer(GL_ARRAY_BUFFER, object.name);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &object.name);
        return kOutOfMemory;
    }
    *out = Add(std::move(object));
    return kOk;
}

int32_t GlDevice::CreateConstantBuffer(size_t bytes, Handle* out) {
    *out = kNone;
    Object object{};
    object.kind = Kind::Buffer;
    object.bytes = bytes;
    object.target = GL_UNIFORM_BUFFER;
    glGenBuffers(1, &object.name);
    // This is the general bind point. The numbered ones that m_uniformBindings shadows are not
    // touched.
    glBindBuffer(GL_UNIFORM_BUFFER, object.name);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &object.name);
        return kOutOfMemory;
    }
    *out = Add(std::move(object));
    return kOk;
}

// Null for an unknown buffer, for one already mapped and when GL fails. The memory is for writing
// only; what is read through the pointer is undefined.
void* GlDevice::MapBuffer(Handle buffer, bool discard) {
    Object* object = Find(buffer, Kind::Buffer);
    if (!object || object->mapped) return nullptr;
    glBindBuffer(object->target, object->name);
    // A discard gives up the old contents, so GL need not wait for draws still using them. Without
    // it GL does not wait either, and the caller must keep off the bytes that queued draws still
    // read.
    GLbitfield access = GL_MAP_WRITE_BIT | (discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    void* mapped = glMapBufferRange(object->target, 0, GLsizeiptr(object->bytes), access);
    object->mapped = mapped != nullptr;
    return mapped;
}

void GlDevice::UnmapBuffer(Handle buffer) {
    Object* object = Find(buffer, Kind::Buffer);
    // Nothing happens for a buffer that is not mapped, so the call may also follow a MapBuffer
    // that gave null.
    if (!object || !object->mapped) return;
    glBindBuffer(object->target, object->name);
    glUnmapBuffer(object->target);
    object->mapped = false;
}

void GlDevice::UpdateBuffer(Handle buffer, const void* data, size_t bytes) {
    Object* object = Find(buffer, Kind::Buffer);
    if (!object) return;
    glBindBuffer(object->target, object->name);
    // Starts at the first byte and cuts what does not fit: 300 bytes given to a buffer of 256
    // write 256. After a shorter write the rest stays as it was.
    glBufferSubData(object->target, 0, GLsizeiptr(std::min(bytes, object->bytes)), data);
}

// A write past the start is one call instead of a map, a copy and an unmap:
// GL orders it after the draws already made from the buffer, so no region
// needs a fence. A discard keeps the mapped way, whose invalidation lets the
// driver hand out fresh storage.
bool GlDevice::WriteDynamicBuffer(Handle buffer, bool discard, size_t offset, const void* data, size_t bytes) {
    if (discard) return Device::WriteDynamicBuffer(buffer, discard, offset, data, bytes);
    Object* object = Find(buffer, Kind::Buffer);
    // Compares with the room left after offset, since offset + bytes could overflow. In a buffer
    // of 1024 bytes at offset 1000, 24 bytes fit and 25 give false.
    if (!object || object->mapped || offset > object->bytes || bytes > object->bytes - offset) return false;
    glBindBuffer(object->target, object->name);
    glBufferSubData(object->target, GLintptr(offset), GLsizeiptr(bytes), data);
    return true;
}

void GlDevice::ReleaseBuffer(Handle buffer) {
    Object* object = Find(buffer, Kind::Buffer);
    if (!object) return;
    if (m_attributes.buffer == buffer) m_attributesValid = false;
    // GL may hand the name out again.
    for (GLuint& bound : m_uniformBindings)
        if (bound == object->name) bound = 0;
    // GL also takes a deleted buffer off the points it was bound to, which the zeros set above
    // mirror.
    DestroyObject(*object);
    m_objects.erase(buffer);
}

// GL has no object for this, so the description is stored as given and SetBlendState sends it
// later. Depth-stencil and raster states are handled the same way.
int32_t GlDevice::CreateBlendState(const BlendDesc& desc, Handle* out) {
    Object object{};
    object.kind = Kind::Blend;
    object.blend = desc;
    *out = Add(std::move(object));
    return kOk;
}

int32_t GlDevice::CreateDepthStencilState(const DepthStencilDesc& desc, Handle* out) {
    Object object{};
    object.kind = Kind::DepthStencil;
    object.depthStencil = desc;
    *out = Add(std::move(object));
    return kOk;
}

int32_t GlDevice::CreateRasterState(const RasterDesc& desc, Handle* out) {
    Object object{};
    object.kind = Kind::Raster;
    object.raster = desc;
    *out = Add(std::move(object));
    return kOk;
}

int32_t GlDevice::CreateSampler(const SamplerDesc& desc, Handle* out) {
    *out = kNone;
    Object object{};
    object.kind = Kind::Sampler;
    glGenSamplers(1, &object.name);
    GLuint s = object.name;
    // GL's minification filter names two choices at once, within a level and between levels:
    // minLinear without mipLinear gives GL_LINEAR_MIPMAP_NEAREST. A texture with one level works
    // with these too, thanks to the highest level CreateTexture sets.
    GLenum minFilter = desc.minLinear ? (desc.mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                      : (desc.mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    GLenum magFilter = desc.magLinear ? GL_LINEAR : GL_NEAREST;
    // Overrides the three linear flags. Where the extension is missing, filtering comes down to
    // plain trilinear.
    if (desc.anisotropic) minFilter = GL_LINEAR_MIPMAP_LINEAR, magFilter = GL_LINEAR;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, desc.wrapU ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, desc.wrapV ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc.maxLod);
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, desc.lodBias);
    if (desc.anisotropic && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::max(1, desc.maxAnisotropy)));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteSamplers(1, &object.name);
        return kInvalidArg;
    }
    *out = Add(std::move(object));
    return kOk;
}

// One call serves all the state kinds, so the kind is not checked. Do not pass a texture or a
// buffer: the clean-up in their own release calls would be skipped.
void GlDevice::ReleaseState(Handle state) {
    auto it = m_objects.find(state);
    if (it == m_objects.end()) return;
    DestroyObject(it->second);
    m_objects.erase(it);
}

// An unknown handle sets the default description. Only what differs from m_blend is sent, except
// on the first call, when m_blend does not yet tell what GL has.
void GlDevice::SetBlendState(Handle state) {
    Object* object = Find(state, Kind::Blend);
    BlendDesc d = object ? object->blend : BlendDesc{};
    const bool all = !m_blendApplied;
    if (all || d.src != m_blend.src || d.dst != m_blend.dst || d.srcAlpha != m_blend.srcAlpha ||
        d.dstAlpha != m_blend.dstAlpha)
        glBlendFuncSeparate(GlDevice_BlendFactor(d.src), GlDevice_BlendFactor(d.dst),
                            GlDevice_BlendFactor(d.srcAlpha), GlDevice_BlendFactor(d.dstAlpha));
    if (all) glBlendEquation(GL_FUNC_ADD);
    // Bits 0 to 3 are red, green, blue and alpha, so a mask of 7 writes the colour and leaves
    // alpha alone.
    if (all || d.writeMask != m_blend.writeMask)
        glColorMask(d.writeMask & 1, (d.writeMask >> 1) & 1, (d.writeMask >> 2) & 1, (d.writeMask >> 3) & 1);
    m_blend = d;
    m_blendApplied = true;
    ApplyBlendEnable();
}

void GlDevice::SetBlendBypass(bool on) {
    m_blendBypass = on;
    // Before the first SetBlendState the flag is only stored, and that call then takes it into
    // account.
    if (m_blendApplied) ApplyBlendEnable();
}

// Blending is on when the state asks for it and no bypass holds. The factors are still tracked
// during a bypass, so ending it brings the state's blending back without another SetBlendState.
void GlDevice::ApplyBlendEnable() {
    const int on = m_blend.enable && !m_blendBypass ? 1 : 0;
    if (on == m_glBlendOn) return;
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    m_glBlendOn = on;
}

// Sent whole on every call, with no comparison against the last state. An unknown handle sets the
// default description.
void GlDevice::SetDepthStencilState(Handle state, uint32_t stencilRef) {
    Object* object = Find(state, Kind::DepthStencil);
    DepthStencilDesc d = object ? object->depthStencil : DepthStencilDesc{};
    if (d.depthEnable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(GlDevice_Compare(d.depthFunc));
    if (d.stencilEnable)
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    // The reference is cut to the 8 bits a stencil value has, so 0x1FF becomes 0xFF. GL applies
    // readMask to the reference and the stored value alike.
    glStencilFunc(GlDevice_Compare(d.stencilFunc), GLint(stencilRef & 0xFF), d.readMask);
    glStencilMask(d.writeMask);
    glStencilOp(GlDevice_StencilOp(d.failOp), GlDevice_StencilOp(d.depthFailOp), GlDevice_StencilOp(d.passOp));
    m_depth = d;
}

void GlDevice::SetRasterState(Handle state) {
    Object* object = Find(state, Kind::Raster);
    RasterDesc d = object ? object->raster : RasterDesc{};
    glPolygonMode(GL_FRONT_AND_BACK, d.wireframe ? GL_LINE : GL_FILL);
    // 0 culls nothing, 1 the front faces and any other number the back ones. Which faces are the
    // front ones is set through SetOrigin.
    if (d.cull == 0) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(d.cull == 1 ? GL_FRONT : GL_BACK);
    }
    m_scissorOn = d.scissor;
    if (d.scissor)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

// A sampler bound to a unit overrides the sampling parameters of the texture there. An unknown
// handle binds 0, which hands the choice back to the texture.
void GlDevice::SetSamplers(int first, int count, const Handle* samplers) {
    for (int i = 0; i < count; i++) {
        Object* object = Find(samplers[i], Kind::Sampler);
        glBindSampler(GLuint(first + i), object ? object->name : 0);
    }
}

void GlDevice::SetTexture(int stage, Handle texture) {
    if (stage < 0 || stage > 7) return;
    Object* object = Find(texture, Kind::Texture);
    glActiveTexture(GLenum(GL_TEXTURE0 + stage));
    // A multisampled texture cannot be bound to GL_TEXTURE_2D, so it empties the stage just as an
    // unknown handle does.
    glBindTexture(GL_TEXTURE_2D, object && object->target == GL_TEXTURE_2D ? object->name : 0);
    glActiveTexture(GL_TEXTURE0);
}

void GlDevice::SetConstantBuffer(ShaderStage stage, int slot, Handle buffer) {
    if (slot < 0 || slot >= kConstantBufferSlots) return;
    Object* object = Find(buffer, Kind::Buffer);
    // GL has one row of bindings for both stages, so the pixel stage's follow the vertex stage's:
    // with 4 slots each, pixel slot 1 would be binding 5. CreateProgram ties the shaders' blocks
    // to the same numbers.
    const GLuint binding = GLuint(stage == ShaderStage::Vertex ? slot : kConstantBufferSlots + slot);
    const GLuint name = object ? object->name : 0;
    // Rebinding the same buffer still makes the driver take in new constants.
    if (m_uniformBindings[binding] == name) return;
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, name);
    m_uniformBindings[binding] = name;
}

// A vertex stage that does not compile gives kInvalidArg; a pixel stage that does not, or a failed
// link, gives kPixelStageRefused, so the caller can tell the two apart. GL's log goes to stderr,
// cut to the 1024 bytes of the buffer, and out stays kNone.
int32_t GlDevice::CreateProgram(const char* vertexSource, const char* pixelSource, Handle* out) {
    *out = kNone;
    auto compile = [](GLenum type, const char* source) -> GLuint {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            std::fprintf(stderr, "shader compile failed: %s\n", log);
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
    if (!vs) return kInvalidArg;
    GLuint ps = compile(GL_FRAGMENT_SHADER, pixelSource);
    if (!ps) {
        glDeleteShader(vs);
        return kPixelStageRefused;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    // An attached shader is only marked for deletion and goes away with the program, so nothing
    // more has to be remembered for it.
    glDeleteShader(vs);
    glDeleteShader(ps);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader link failed: %s\n", log);
        glDeleteProgram(program);
        // The stages compiled alone: what they do not agree on is taken as
        // the pixel stage's, as the builder does.
        return kPixelStageRefused;
    }
    char name[16];
    // Blocks are matched by name, such as VSCB0 or PSCB1. A block the linked program does not have
    // gives GL_INVALID_INDEX and is passed over.
    for (int slot = 0; slot < kConstantBufferSlots; slot++) {
        std::snprintf(name, sizeof name, "VSCB%d", slot);
        GLuint index = glGetUniformBlockIndex(program, name);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, GLuint(slot));
        std::snprintf(name, sizeof name, "PSCB%d", slot);
        index = glGetUniformBlockIndex(program, name);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, GLuint(kConstantBufferSlots + slot));
    }
    // glUniform1i writes to the program in use, so the new one is made current and left so.
    // m_usedProgram has to follow, or Draw could skip a switch it needs.
    glUseProgram(program);
    m_usedProgram = program;
    // tex0 to tex7 read the texture units of the same number, which are SetTexture's stages.
    // Uniform values stay with the program, so once is enough.
    for (int stage = 0; stage < 8; stage++) {
        std::snprintf(name, sizeof name, "tex%d", stage);
        GLint location = glGetUniformLocation(program, name);
        if (location >= 0) glUniform1i(location, stage);
    }
    Object object{};
    object.kind = Kind::Program;
    object.name = program;
    *out = Add(std::move(object));
    return kOk;
}

void GlDevice::ReleaseProgram(Handle program) {
    Object* object = Find(program, Kind::Program);
    if (!object) return;
    DestroyObject(*object);
    m_objects.erase(program);
}

// Copies the elements, so the caller's array may go afterwards. The program need only exist, and
// the stride is ignored because Draw brings its own.
int32_t GlDevice::CreateInputLayout(Handle program, const VertexElement* elements, int count, uint32_t, Handle* out) {
    *out = kNone;
    if (!Find(program, Kind::Program) || count <= 0) return kInvalidArg;
    Object object{};
    object.kind = Kind::Layout;
    object.elements.assign(elements, elements + count);
    *out = Add(std::move(object));
    return kOk;
}

void GlDevice::ReleaseInputLayout(Handle layout) {
    if (Find(layout, Kind::Layout)) m_objects.erase(layout);
}

// With no colour and no depth target given, drawing goes to the back buffer; a depth target alone
// is enough to leave it.
void GlDevice::SetRenderTargets(const Handle colour[4], Handle depth) {
    bool any = depth != kNone;
    for (int i = 0; i < 4; i++) any = any || colour[i] != kNone;
    m_onBackBuffer = !any;
    if (!any) {
        glBindFramebuffer(GL_FRAMEBUFFER, m_backFbo);
        // The window's framebuffer keeps GL's bottom-up rows.
        SetOrigin(m_backFbo ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_CW);
        m_targetHeight = m_height;
    } else {
        m_currentFbo = TargetFramebufferFor(colour, depth);
        // Rows run top-down as on screen, which turns GL's winding round:
        // faces clockwise on screen are the front ones.
        SetOrigin(GL_UPPER_LEFT, GL_CW);
        const Object* first = Find(colour[0], Kind::Texture);
        m_targetHeight = first ? int(first->texture.height) : 1;
    }
    // The same rectangle lies on other GL rows in the window than in a texture, so both are worked
    // out anew after a switch. Those that come out unchanged are not sent.
    ApplyViewport();
    ApplyScissorRect();
}

void GlDevice::ApplyViewport() {
    int y = m_viewport[1];
    // Turns the rectangle over for bottom-up rows: on a window 480 high, a viewport at y 10 and
    // 100 high starts at GL row 480 - 10 - 100 = 370.
    if (m_onBackBuffer && !m_backFbo) y = m_targetHeight - m_viewport[1] - m_viewport[3];
    // GL refuses negative sizes, so they become 0.
    const int rect[4] = {m_viewport[0], y, std::max(0, m_viewport[2]), std::max(0, m_viewport[3])};
    if (std::equal(std::begin(rect), std::end(rect), std::begin(m_glViewport))) return;
    glViewport(rect[0], rect[1], rect[2], rect[3]);
    std::copy(std::begin(rect), std::end(rect), std::begin(m_glViewport));
}

void GlDevice::ApplyScissorRect() {
    int x = m_scissor[0], y = m_scissor[1];
    // Edges become a size: left 10, top 20, right 110, bottom 70 give 100 by 50, and on a window
    // 480 high the GL row is 480 - 20 - 50 = 410. Crossed edges give an empty rectangle, which
    // lets nothing through.
    int w = std::max(0, m_scissor[2] - m_scissor[0]), h = std::max(0, m_scissor[3] - m_scissor[1]);
    if (m_onBackBuffer && !m_backFbo) y = m_targetHeight - y - h;
    const int rect[4] = {x, y, w, h};
    if (std::equal(std::begin(rect), std::end(rect), std::begin(m_glScissor))) return;
    glScissor(x, y, w, h);
    std::copy(std::begin(rect), std::end(rect), std::begin(m_glScissor));
}

void GlDevice::SetViewport(int x, int y, int width, int height) {
    m_viewport[0] = x, m_viewport[1] = y, m_viewport[2] = width, m_viewport[3] = height;
    ApplyViewport();
}

void GlDevice::SetScissor(int left, int top, int right, int bottom) {
    m_scissor[0] = left, m_scissor[1] = top, m_scissor[2] = right, m_scissor[3] = bottom;
    ApplyScissorRect();
}

// Binds what a clear is to write to: the back buffer for kNone, otherwise fbo with this one
// texture attached. The caller has to bind the current target again afterwards.
void GlDevice::BindTargetFramebuffer(Handle target, GLuint fbo) {
    if (target == kNone) {
        glBindFramebuffer(GL_FRAMEBUFFER, m_backFbo);
        return;
    }
    Object* object = Find(target, Kind::Texture);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum attachment = object && object->texture.format == Format::D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                          : GL_COLOR_ATTACHMENT0;
    // Both places are emptied first, as a texture left by an earlier clear may have another sample
    // count and make the framebuffer incomplete.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    if (object) glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, object->target, object->name, 0);
    // A depth texture leaves the colour place empty. Naming an empty place as draw buffer can make
    // the framebuffer incomplete, hence GL_NONE.
    GLenum buffer = attachment == GL_COLOR_ATTACHMENT0 ? GL_COLOR_ATTACHMENT0 : GL_NONE;
    glDrawBuffers(1, &buffer);
}

void GlDevice::ClearColour(Handle target, const float rgba[4]) {
    // Clears open the scissor and the write masks for their own duration.
    BindTargetFramebuffer(target, m_scratchFbo);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // The mask must go back to m_blend's here: SetBlendState compares with m_blend and would not
    // send an unchanged mask again.
    glColorMask(m_blend.writeMask & 1, (m_blend.writeMask >> 1) & 1, (m_blend.writeMask >> 2) & 1,
                (m_blend.writeMask >> 3) & 1);
    if (m_scissorOn) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_onBackBuffer ? m_backFbo : m_currentFbo);
}

// A clear of the back buffer is only noted, and a later one replaces its values. Textures are
// cleared at once.
void GlDevice::ClearDepthStencil(Handle target, float depth, uint8_t stencil) {
    if (target == kNone) {
        m_backDepthOwed = true;
        m_owedDepth = depth;
        m_owedStencil = stencil;
        return;
    }
    ClearDepthStencilNow(target, depth, stencil);
}

void GlDevice::ClearDepthStencilNow(Handle target, float depth, uint8_t stencil) {
    BindTargetFramebuffer(target, m_scratchFbo);
    glDisable(GL_SCISSOR_TEST);
    // glClear obeys the depth and stencil write masks, so both are opened and afterwards restored
    // from m_depth.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(depth);
    glClearStencil(stencil);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDepthMask(m_depth.depthWrite ? GL_TRUE : GL_FALSE);
    glStencilMask(m_depth.writeMask);
    if (m_scissorOn) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_onBackBuffer ? m_backFbo : m_currentFbo);
}

// Brings GL up to date with what earlier calls left open and then issues one glDrawArrays. A
// missing program, layout or buffer, or a count of 0, drops the draw without a word.
void GlDevice::Draw(Topology topology, Handle program, Handle layout, Handle buffer, uint32_t stride,
                    uint32_t offset, uint32_t count) {
    Object* p = Find(program, Kind::Program);
    Object* l = Find(layout, Kind::Layout);
    Object* b = Find(buffer, Kind::Buffer);
    if (!p || !l || !b || count == 0) return;
    // With its test off GL neither reads nor writes depth, and the same holds for stencil, so such
    // a draw leaves the clear owed. The flag is dropped first, then the clear runs before any
    // pixel of this draw.
    if (m_backDepthOwed && m_onBackBuffer && (m_depth.depthEnable || m_depth.stencilEnable)) {
        m_backDepthOwed = false;
        ClearDepthStencilNow(kNone, m_owedDepth, m_owedStencil);
    }
    // The one vertex array stays bound from the start (the attribute setup
    // above relies on it); the program is sent only when it changes.
    if (p->name != m_usedProgram) {
        glUseProgram(p->name);
        m_usedProgram = p->name;
    }
    // Vertices at a whole number of strides into the buffer are reached by
    // the draw's first vertex, so the attribute pointers stay as they were:
    // re-pointing them makes the driver take in a new vertex setup per draw.
    const bool whole = stride > 0 && offset % stride == 0;
    // With a stride of 24, an offset of 240 becomes first vertex 10 over base 0. An offset of 250
    // is no whole number of strides and stays a byte offset with first vertex 0.
    const uint32_t base = whole ? 0 : offset;
    const GLint first = whole ? GLint(offset / stride) : 0;
    // Holds handles rather than GL names, because GL may give a deleted buffer's name to a new one
    // and the comparison would then wrongly match.
    const AttributeSetup setup{buffer, layout, stride, base};
    if (!m_attributesValid || !(setup == m_attributes)) {
        SpecifyAttributes(*l, b->name, stride, base);
        m_attributes = setup;
        m_attributesValid = true;
    }
    // A topology without a case below is drawn as points.
    GLenum mode = GL_POINTS;
    switch (topology) {
    case Topology::Lines: mode = GL_LINES; break;
    case Topology::LineStrip: mode = GL_LINE_STRIP; break;
    case Topology::Triangles: mode = GL_TRIANGLES; break;
    case Topology::TriangleStrip: mode = GL_TRIANGLE_STRIP; break;
    default: break;
    }
    // Points and lines at whole coordinates (the usual case) lie on pixel
    // edges. GL gives such a tie to the pixel below, as it counts rows
    // upwards; while rows run top-down that puts a point at (3, 3) on
    // pixel (3, 4) and a rectangle's top edge a row below its corners.
    // Raised by less than the 0.01 the shapes add to their far edges, they
    // take the pixel above as on the window's own rows; across, GL already
    // takes the left one. Triangles are left alone: their edges tie only at
    // half pixels, and a shift would move every sprite's texels.
    const bool raise = (mode == GL_POINTS || mode == GL_LINES || mode == GL_LINE_STRIP) && m_floatViewport &&
                       m_clipOrigin == GL_UPPER_LEFT;
    // 1/128 is about 0.0078, just under that 0.01. m_glViewport is not changed, so the
    // whole-number viewport set after the draw matches the shadow again.
    if (raise)
        glViewportIndexedf(0, float(m_glViewport[0]), float(m_glViewport[1]) - 1.0f / 128.0f,
                           float(m_glViewport[2]), float(m_glViewport[3]));
    glDrawArrays(mode, first, GLsizei(count));
    if (raise) glViewport(m_glViewport[0], m_glViewport[1], m_glViewport[2], m_glViewport[3]);
}

// Points the vertex array at this layout in buffer. All eight locations are switched off first, so
// that none left on from the last layout is read; element locations are expected to be 0 to 7.
void GlDevice::SpecifyAttributes(const Object& l, GLuint buffer, uint32_t stride, uint32_t offset) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (GLuint location = 0; location < 8; location++) glDisableVertexAttribArray(location);
    for (const VertexElement& e : l.elements) {
        GLuint location = GLuint(e.location);
        glEnableVertexAttribArray(location);
        // While a buffer is bound GL takes the pointer argument as a byte offset into it.
        const void* at = reinterpret_cast<const void*>(uintptr_t(offset) + e.offset);
        switch (e.type) {
        case ElementType::Float1: glVertexAttribPointer(location, 1, GL_FLOAT, GL_FALSE, GLsizei(stride), at); break;
        case ElementType::Float2: glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), at); break;
        case ElementType::Float3: glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at); break;
        case ElementType::Float4: glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), at); break;
        // GL_TRUE scales the bytes, so 255 reaches the shader as 1.0. UByte4 goes through the
        // integer call instead and arrives as 255.
        case ElementType::UByte4Norm:
            glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at);
            break;
        case ElementType::UByte4: glVertexAttribIPointer(location, 4, GL_UNSIGNED_BYTE, GLsizei(stride), at); break;
        }
    }
}

// The frame is counted before the swap, while its query is still open. Without a window nothing is
// shown: the flush sends the commands off, and the pixels can be had through ReadTexture.
int32_t GlDevice::Present(int syncInterval) {
    CountFrame();
    if (!m_window) {
        glFlush();
        LimitFramesInFlight();
        return kOk;
    }
    // The interval stays set between swaps, so it is sent only when it changes.
    if (syncInterval != m_swapInterval) {
        SDL_GL_SetSwapInterval(syncInterval);
        m_swapInterval = syncInterval;
    }
    SDL_GL_SwapWindow(m_window);
    LimitFramesInFlight();
    return kOk;
}

void GlDevice::LimitFramesInFlight() {
    // The slot next in the ring holds the fence of three presents ago: the fourth Present waits
    // for the first frame. Being a reference, it also puts the new fence into the array below.
    GLsync& oldest = m_frameFences[m_frameFenceNext];
    // Empty during the first three presents, which therefore do not wait. The flush bit sees to it
    // that the fence itself has been sent, as one still queued would not signal.
    if (oldest) {
        // A frame that never ends (a lost device) costs a second, not the run.
        glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        glDeleteSync(oldest);
    }
    oldest = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    m_frameFenceNext = (m_frameFenceNext + 1) % kFramesInFlight;
}

void GlDevice::CountFrame() {
    // Once the observer is taken away, the open query is ended and its result dropped. Its name is
    // kept for the next time counting starts.
    if (!s_frameObserver) {
        if (m_fragmentQueryOpen) glEndQuery(GL_SAMPLES_PASSED);
        m_fragmentQueryOpen = false;
        return;
    }
    GLuint fragments = 0;
    if (m_fragmentQueryOpen) {
        glEndQuery(GL_SAMPLES_PASSED);
        // Asks for the result itself and not whether it is there, so this returns only when the
        // GPU has finished counting the frame.
        glGetQueryObjectuiv(m_fragmentQuery, GL_QUERY_RESULT, &fragments);
    } else {
        if (!m_fragmentQuery) glGenQueries(1, &m_fragmentQuery);
        // When counting starts there is no query to wait for. glFinish waits for the earlier work
        // instead, and the observer is given 0.
        glFinish();
    }
    s_frameObserver(fragments, s_frameObserverUser);
    // The new query runs until the next Present. It counts samples that pass the depth and stencil
    // tests, so a multisampled pixel can count more than once.
    glBeginQuery(GL_SAMPLES_PASSED, m_fragmentQuery);
    m_fragmentQueryOpen = true;
}

} // namespace

// Takes effect at the next Present of whichever device presents. user is handed back as it is, so
// what it points to must last as long as the observer is set.
void GlDevice_SetFrameObserver(GlFrameObserver observer, void* user) {
    s_frameObserver = observer;
    s_frameObserverUser = user;
}

// Gives null on failure, and the half-made device is then destroyed with its pointer. The old
// failure text is cleared before Start, which may write a new one.
std::unique_ptr<Device> GlDevice_Create(SDL_Window* window, int width, int height) {
    auto device = std::make_unique<GlDevice>();
    s_glFailure.clear();
    if (!device->Start(window, width, height)) {
        // Start can also fail on a GL error left at its end, which does not go through Fail and
        // leaves no text.
        if (s_glFailure.empty()) s_glFailure = "the OpenGL device could not be set up";
        return nullptr;
    }
    return device;
}

// An empty string after a create that succeeded, not null.
const char* GlDevice_LastFailure() {
    return s_glFailure.c_str();
}

} // namespace gpu
