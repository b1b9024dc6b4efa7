#pragma once
// The draw batch: drawing code reserves room for vertices of a primitive
// kind, texture and layout, writes them in place, and the batch is submitted
// only when one of those changes, a render state changes, a strip was
// started, or room runs out. Fans of the same texture and layout share one
// batch, each turned into its own triangles at submission. Submission copies
// into a ring of dynamic vertex buffers and draws with a built-in shader
// pair.

#include "platform/gpu/GpuDevice.h"
#include "render/gpu/StateCache.h"

#include <cstdint>
#include <string>
#include <vector>

struct GR_Texture;

enum PrimitiveKind : int { PR_POINTLIST = 1, PR_LINELIST = 2, PR_LINESTRIP = 3, PR_TRIANGLELIST = 4,
                           PR_TRIANGLESTRIP = 5, PR_TRIANGLEFAN = 6 };

constexpr uint32_t kVertexFormatIdBit = 0x1000000;
// Usage bits of a vertex format.
constexpr uint32_t kVertexUsagePosition = 2, kVertexUsageColour = 4, kVertexUsageNormal = 8,
                   kVertexUsageTexCoord = 16;

// Null (and "Invalid vertex format" logged) for a format id that names no
// format: the caller skips its drawing.
void* VertexBuilder_AllocVerts(int kind, GR_Texture* texture, uint32_t layout, int count);
void VertexBuilder_Unreserve(int count);
// Submits the pending batch (the renderer's flush); VertexBuilder_Flush of
// the asset seam reaches it once the renderer is installed.
void VertexBuilder_Submit();
constexpr int VertexBuilder_MaxVerts() { return 0x4000; }
constexpr size_t VertexBuilder_MinBufferBytes() { return 0x90000; }
constexpr bool VertexBuilder_FanSupported(int kind) { return kind != PR_TRIANGLEFAN; }
void VertexBuilder_Draw(int kind, uint32_t count, uint32_t offset, uint32_t layout, gpu::Handle buffer);
// A vertex buffer of the game's own drawn whole: the batch submitted, the
// texture bound at the base stage, the draw, counted as a draw call.
void VertexBuilder_DrawBuffer(int kind, uint32_t count, uint32_t offset, uint32_t layout, GR_Texture* texture,
                              gpu::Handle buffer);
void VertexBuilder_EndFrame();
void VertexBuilder_ReleaseAll();
void GR_CreateBuiltinShaders();
// The batch forgets texture (its pending vertices then draw untextured).
void VertexBuilder_ForgetTexture(GR_Texture* texture);

// Draws and clears made since start-up, whatever their target: a pass that
// leaves it unchanged wrote no pixels.
uint64_t VertexBuilder_TargetWork();
void VertexBuilder_CountTargetWork();
uint32_t VertexBuilder_DrawCalls();
void VertexBuilder_ResetDrawCalls();
uint64_t VertexBuilder_FrameNumber();
size_t VertexBuilder_ArrayBytes();
int VertexBuilder_PendingCount();
int VertexBuilder_DynamicBufferCount();

// Vertex formats of game code (their table arrives later): stride and
// usage mask of an id, false for none.
struct VertexFormatInfo {
    uint32_t stride;
    uint32_t usageMask;
};
void VertexBuilder_SetFormatLookup(bool (*lookup)(uint32_t id, VertexFormatInfo* out));

// Which program and input layout draw a batch, asked after the state cache
// is applied: the current user shader's, or a built-in pair's layout for a
// vertex format. It changes what it wants to and leaves the rest.
using VertexBuilderProgramHook = void (*)(uint32_t layout, gpu::Handle* program, gpu::Handle* inputLayout);
// Answers the hook it replaces.
VertexBuilderProgramHook VertexBuilder_SetProgramHook(VertexBuilderProgramHook hook);
gpu::Handle VertexBuilder_BuiltinProgram(int pair);
// The pair's program without alpha test and fog (plain), without the
// texture fetch (untextured) and with its colour not interpolated (flat);
// 0 when it has no such variant.
gpu::Handle VertexBuilder_BuiltinVariant(int pair, bool plain, bool untextured, bool flat = false);

// Every submitted batch as drawing tests see it.
struct BatchObservation {
    int kind;                  // as given (a fan stays 6)
    GR_Texture* texture;
    uint32_t layout;
    uint32_t stride;
    uint32_t vertexCount;      // vertices drawn (the fans' triangles)
    StateCacheValues states;   // the state cache's values at the draw
    std::vector<uint8_t> bytes; // the vertices drawn
    std::vector<int> fanSizes;  // a fan batch: the vertex count of each fan, in order
};
using BatchObserver = void (*)(const BatchObservation& batch, void* user);
void VertexBuilder_SetObserver(BatchObserver observer, void* user);

// Built-in shader pairs.
enum BuiltinPair : int { PAIR_FULL = 0, PAIR_LIT = 1, PAIR_COLOUR = 2, PAIR_TEXTURED = 3 };
const char* BuiltinShader_VertexSource(int pair);
const char* BuiltinShader_PixelSource(int pair);
// The pixel shader for draws with alpha test and fog both off.
const char* BuiltinShader_PlainPixelSource(int pair);
// A built-in shader's source with its colour passed flat (not interpolated)
// when flat is set; as it is otherwise.
std::string BuiltinShader_FlatColour(const char* source, bool flat);
