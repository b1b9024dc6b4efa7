// What a frame costs on Mesa's llvmpipe at 1280 x 720, measured through the
// runner's own game loop (in-process, fake clock) against bare GL doing the
// same visible work in the same run:
// - an empty room against a frame that only clears and presents;
// - 2,000 moving 32 x 32 sprites (instances with a step event that bounces
//   them off the edges, drawn by their default draw) against the same quads
//   uploaded and drawn in one call;
// - Driftling's play room: frames per second and pixels shaded per frame.
// Fragments shaded are counted with an occlusion query around each whole
// frame by the GL device's frame counter, which also waits for each frame
// to be drawn, runner and reference alike, so that the rasteriser's work is
// inside the frame it belongs to.
// llvmpipe is held to two threads (LP_NUM_THREADS) unless the environment
// says otherwise, so the figures stand for a two-core machine.

#include "GameBenchRun.h"
#include "GlReferenceProgram.h"
#include "RatioReporter.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/VariableAccess.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/value/HeldValue.h"
#include "core/value/ValueConversion.h"
#include "module/GameFunctions.h"
#include "module/GameModule.h"
#include "support/GameNumbers.h"
#include "platform/gpu/GlDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "world/run/RunState.h"
#include "world/variables/BuiltinVariableTable.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using CostClock = std::chrono::steady_clock;

constexpr int kCostWidth = 1280, kCostHeight = 720;
constexpr int kCostSprites = 2000, kCostSpriteSize = 32;
constexpr int kCostWarmFrames = 10; // frames of a run that are not counted
constexpr int kCostFrames = 120;    // counted frames of the game-loop runs

// A smoke run's game-loop runs are a few frames long: their figures judge
// nothing, and a frame of 2,000 sprites on llvmpipe is costly.
int Cost_WarmFrames() {
    return bench::BenchUnit_Smoke() ? 2 : kCostWarmFrames;
}
int Cost_Frames() {
    return bench::BenchUnit_Smoke() ? 8 : kCostFrames;
}

// ---------------------------------------------------------------------------
// Per-frame figures from the GL device's frame counter: each present waits
// for the frame and reports the fragments it shaded.

struct CostFrame {
    double ms = 0;
    uint64_t fragments = 0;
    int room = -1;
};

struct CostRecorder {
    std::vector<CostFrame> frames;
    CostClock::time_point last{};
    bool started = false;
    bool inGame = false; // the room index is the running game's
};
CostRecorder g_cost;

void Cost_Presented(uint64_t fragments, void*) {
    const CostClock::time_point now = CostClock::now();
    if (g_cost.started)
        g_cost.frames.push_back({std::chrono::duration<double, std::milli>(now - g_cost.last).count(), fragments,
                                 g_cost.inGame ? Run_State().currentRoomIndex : -1});
    g_cost.started = true;
    g_cost.last = now;
}

void Cost_Reset(bool inGame) {
    g_cost.frames.clear();
    g_cost.started = false;
    g_cost.inGame = inGame;
    gpu::GlDevice_SetFrameObserver(Cost_Presented, nullptr);
}

// Means over the counted frames (of one room when room >= 0).
struct CostSummary {
    double ms = 0, fragments = 0;
    int frames = 0;
};
CostSummary Cost_Summary(int room) {
    CostSummary s;
    int seen = 0;
    for (const CostFrame& f : g_cost.frames) {
        if (room >= 0 && f.room != room) continue;
        if (seen++ < Cost_WarmFrames()) continue;
        s.ms += f.ms;
        s.fragments += double(f.fragments);
        ++s.frames;
    }
    if (s.frames) {
        s.ms /= s.frames;
        s.fragments /= s.frames;
    }
    return s;
}

// What the side-by-side lines after the run print.
struct CostFigures {
    std::vector<double> runnerEmptyRuns, runnerSpriteRuns; // ms per frame of each run
    double bareEmptyMs = -1, bareSpriteMs = -1;
    double runnerEmptyFragments = -1, bareEmptyFragments = -1;
    double runnerSpriteFragments = -1, bareSpriteFragments = -1;
    double playFps = -1, playFragments = -1;
};
CostFigures g_figures;

// ---------------------------------------------------------------------------
// A small game built with the data-file builder: one room of the window's
// size holding the given number of bouncing sprites.

int g_costX = -1, g_costY = -1, g_costHspeed = -1, g_costVspeed = -1;

double Cost_Get(KXObjectBase* self, int variable) {
    HeldValue out;
    Variable_GetValueFromObject(self, variable, kBuiltinVariableNoIndex, &out.value, false, false);
    return RValue_ToReal(&out.value);
}
void Cost_Set(KXObjectBase* self, int variable, double value) {
    RValue v;
    RValue_MakeReal(&v, value);
    Variable_SetValueOnObject(self, variable, kBuiltinVariableNoIndex, &v);
}

void Cost_FindVariables() {
    g_costX = Variable_BuiltIn_Find("x");
    g_costY = Variable_BuiltIn_Find("y");
    g_costHspeed = Variable_BuiltIn_Find("hspeed");
    g_costVspeed = Variable_BuiltIn_Find("vspeed");
}

// Create: a speed of its own from the instance's id.
RValue* Cost_BunnyCreate(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    if (g_costX < 0) Cost_FindVariables();
    const int id = static_cast<CInstance*>(self)->id;
    Cost_Set(self, g_costHspeed, 1.0 + double(id % 7));
    Cost_Set(self, g_costVspeed, 1.0 + double(id % 5));
    return result;
}

// Step: turn round at the edges.
RValue* Cost_BunnyStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    const double x = Cost_Get(self, g_costX), y = Cost_Get(self, g_costY);
    const double h = Cost_Get(self, g_costHspeed), v = Cost_Get(self, g_costVspeed);
    if ((x + h < 0 && h < 0) || (x + h > kCostWidth - kCostSpriteSize && h > 0)) Cost_Set(self, g_costHspeed, -h);
    if ((y + v < 0 && v < 0) || (y + v > kCostHeight - kCostSpriteSize && v > 0)) Cost_Set(self, g_costVspeed, -v);
    return result;
}

CallStackFrame* g_costStackHead = nullptr;
CompiledFunctionEntry g_costFunctions[] = {
    {"qvl_Object_bunny_Create_0", Cost_BunnyCreate, nullptr},
    {"qvl_Object_bunny_Step_0", Cost_BunnyStep, nullptr},
};

void Cost_BunnyFill(LinkDescriptor* d) {
    d->module.callStackHead = &g_costStackHead;
    d->module.functions = g_costFunctions;
    d->module.functionCount = 2;
    g_costX = -1;
}

// Where sprite i starts: spread over the room on a fixed pattern.
void Cost_Start(int i, int* x, int* y) {
    *x = (i * 37) % (kCostWidth - kCostSpriteSize);
    *y = (i * 91) % (kCostHeight - kCostSpriteSize);
}

std::vector<uint32_t> Cost_SpritePixels() {
    std::vector<uint32_t> pixels(size_t(kCostSpriteSize) * kCostSpriteSize);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    return pixels;
}

// The game's file; empty when it could not be written.
std::string Cost_BuildGame(int sprites) {
    databuilder::DataFileBuilder file;
    databuilder::HeaderFields header;
    header.projectName = "FrameCost";
    header.displayName = "Frame Cost";
    header.gameFileName = "framecost";
    header.windowWidth = kCostWidth;
    header.windowHeight = kCostHeight;
    header.roomOrder = {0};
    header.lastInstanceId = uint32_t(100000 + sprites);
    databuilder::AddHeader(file, header);
    databuilder::CodeFields code;
    for (const CompiledFunctionEntry& f : g_costFunctions) code.entries.push_back({f.name, std::vector<uint32_t>(4, 0)});
    databuilder::AddCode(file, code);
    databuilder::AddVariables(file, databuilder::VariablesFields{});
    databuilder::PageEntryFields entry;
    entry.sourceWidth = entry.sourceHeight = entry.targetWidth = entry.targetHeight = kCostSpriteSize;
    entry.frameWidth = entry.frameHeight = kCostSpriteSize;
    databuilder::AddTexturePageEntries(file, {entry});
    databuilder::TexturesFields textures;
    databuilder::PageFields page;
    page.image = databuilder::RawPage(kCostSpriteSize, kCostSpriteSize, Cost_SpritePixels());
    textures.pages = {page};
    databuilder::AddTextures(file, textures);
    databuilder::SpritesFields spriteChunk;
    databuilder::SpriteFields sprite;
    sprite.name = "spr_bunny";
    sprite.width = sprite.height = kCostSpriteSize;
    sprite.bboxRight = sprite.bboxBottom = kCostSpriteSize - 1;
    sprite.frames = {size_t(0)};
    spriteChunk.sprites = {sprite};
    databuilder::AddSprites(file, spriteChunk);
    databuilder::ObjectsFields objects;
    databuilder::ObjectFields bunny;
    bunny.name = "bunny";
    bunny.sprite = 0;
    bunny.events.resize(15);
    bunny.events[0] = {{0, 0}};
    bunny.events[3] = {{0, 1}};
    objects.objects = {bunny};
    databuilder::AddObjects(file, objects);
    databuilder::RoomsFields rooms;
    databuilder::RoomFields room;
    room.name = "room_cost";
    room.width = kCostWidth;
    room.height = kCostHeight;
    room.speed = 60;
    room.colour = 0x202020;
    for (int i = 0; i < sprites; i++) {
        databuilder::RoomInstanceFields instance;
        Cost_Start(i, &instance.x, &instance.y);
        instance.object = 0;
        instance.id = 100001 + i;
        room.instances.push_back(instance);
    }
    rooms.rooms = {room};
    databuilder::AddRooms(file, rooms);
    const std::filesystem::path path = GameBench_OwnTempPath("frame_cost_" + std::to_string(sprites), ".win");
    return file.WriteFile(path.string()) ? path.string() : std::string();
}

// One run of the small game; false when its frames were not all drawn.
bool Cost_RunBunnies(int sprites, CostSummary* out) {
    const std::string path = Cost_BuildGame(sprites);
    if (path.empty()) return false;
    setenv("RUNNER_FRAMES", std::to_string(Cost_WarmFrames() + Cost_Frames() + 1).c_str(), 1);
    Cost_Reset(true);
    const int code = GameBench_Run(path, Cost_BunnyFill);
    std::filesystem::remove(path);
    *out = Cost_Summary(-1);
    return code == 0 && out->frames >= Cost_Frames();
}

void BM_RunnerEmptyFrame(benchmark::State& state) {
    for (auto _ : state) {
        CostSummary s;
        if (!Cost_RunBunnies(0, &s)) {
            state.SkipWithError("the empty room did not run its frames (no OpenGL device?)");
            return;
        }
        state.SetIterationTime(s.ms / 1000.0);
        g_figures.runnerEmptyRuns.push_back(s.ms);
        g_figures.runnerEmptyFragments = s.fragments;
        state.counters["fragments"] = s.fragments;
    }
}

void BM_RunnerSprites(benchmark::State& state) {
    for (auto _ : state) {
        CostSummary s;
        if (!Cost_RunBunnies(kCostSprites, &s)) {
            state.SkipWithError("the sprite room did not run its frames (no OpenGL device?)");
            return;
        }
        state.SetIterationTime(s.ms / 1000.0);
        g_figures.runnerSpriteRuns.push_back(s.ms);
        g_figures.runnerSpriteFragments = s.fragments;
        state.counters["fragments"] = s.fragments;
    }
}

// ---------------------------------------------------------------------------
// Bare GL on the same kind of window: the device only opens the window and
// presents; everything else is GL calls.

bool Cost_OpenBareWindow() {
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([] { return gpu::GlDevice_Create(nullptr, kCostWidth, kCostHeight); });
    return GR_D3D_Init(kCostWidth, kCostHeight, 0) && GR_Device() && std::strcmp(GR_Device()->Name(), "opengl") == 0;
}

// The bare runs come after the game runs: the device factory they set stays.
void Cost_CloseBareWindow() {
    gpu::GlDevice_SetFrameObserver(nullptr, nullptr);
    Graphics_Shutdown();
}

// Milliseconds per frame since start; -1 without frames.
double Cost_MeanMs(CostClock::time_point start, int frames) {
    if (frames <= 0) return -1;
    return std::chrono::duration<double, std::milli>(CostClock::now() - start).count() / frames;
}

// Presents through the device, whose counter waits for the frame; the
// frame's fragments.
uint64_t Cost_BarePresent() {
    GR_Device()->Present(0);
    return g_cost.frames.empty() ? 0 : g_cost.frames.back().fragments;
}

void BM_BareGlEmptyFrame(benchmark::State& state) {
    if (!Cost_OpenBareWindow()) {
        state.SkipWithError("no OpenGL device (llvmpipe)");
        return;
    }
    Cost_Reset(false);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kCostWidth, kCostHeight);
    double fragments = 0;
    int frames = 0;
    GR_Device()->Present(0); // the first counted frame starts here
    const CostClock::time_point start = CostClock::now();
    for (auto _ : state) {
        glClearColor(0.125f, 0.125f, 0.125f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        fragments += double(Cost_BarePresent());
        frames++;
    }
    g_figures.bareEmptyMs = Cost_MeanMs(start, frames);
    g_figures.bareEmptyFragments = frames ? fragments / frames : -1;
    state.counters["fragments"] = g_figures.bareEmptyFragments;
    Cost_CloseBareWindow();
}

using CostVertex = GlReferenceVertex;

// The sprites' quads drawn straight into the window: positions stepped and
// bounced on the CPU, one upload and one draw per frame.
void BM_BareGlQuads(benchmark::State& state) {
    if (!Cost_OpenBareWindow()) {
        state.SkipWithError("no OpenGL device (llvmpipe)");
        return;
    }
    const GLuint program = GlReference_SpriteProgram();
    if (!program) {
        state.SkipWithError("the reference shaders did not build");
        Cost_CloseBareWindow();
        return;
    }
    const std::vector<uint32_t> pixels = Cost_SpritePixels();
    // Sampled as the runner samples the game's sprites (no interpolation):
    // linear filtering alone makes llvmpipe's quads about three times slower.
    const GLuint page = GlReference_Page(kCostSpriteSize, kCostSpriteSize, pixels.data(), false);
    GLuint vao = 0, vbo = 0;
    GlReference_SpriteArrays(&vao, &vbo);
    glUseProgram(program);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kCostWidth, kCostHeight);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    struct Bunny {
        float x, y, h, v;
    };
    std::vector<Bunny> bunnies(kCostSprites);
    for (int i = 0; i < kCostSprites; i++) {
        int x, y;
        Cost_Start(i, &x, &y);
        bunnies[size_t(i)] = {float(x), float(y), 1.0f + float((100001 + i) % 7), 1.0f + float((100001 + i) % 5)};
    }
    std::vector<CostVertex> quads(size_t(kCostSprites) * 6);
    Cost_Reset(false);
    GR_Device()->Present(0);
    double fragments = 0;
    int frames = 0;
    const CostClock::time_point start = CostClock::now();
    for (auto _ : state) {
        glClearColor(0.125f, 0.125f, 0.125f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        for (size_t i = 0; i < bunnies.size(); i++) {
            Bunny& b = bunnies[i];
            if ((b.x + b.h < 0 && b.h < 0) || (b.x + b.h > kCostWidth - kCostSpriteSize && b.h > 0)) b.h = -b.h;
            if ((b.y + b.v < 0 && b.v < 0) || (b.y + b.v > kCostHeight - kCostSpriteSize && b.v > 0)) b.v = -b.v;
            b.x += b.h;
            b.y += b.v;
            const float r = b.x + kCostSpriteSize, bottom = b.y + kCostSpriteSize;
            CostVertex* q = &quads[i * 6];
            q[0] = {0, 0, 0xFFFFFFFFu, b.x, b.y, 0};
            q[1] = {1, 0, 0xFFFFFFFFu, r, b.y, 0};
            q[2] = {1, 1, 0xFFFFFFFFu, r, bottom, 0};
            q[3] = q[2];
            q[4] = {0, 1, 0xFFFFFFFFu, b.x, bottom, 0};
            q[5] = q[0];
        }
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.size() * sizeof(CostVertex)), quads.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(quads.size()));
        fragments += double(Cost_BarePresent());
        frames++;
    }
    g_figures.bareSpriteMs = Cost_MeanMs(start, frames);
    g_figures.bareSpriteFragments = frames ? fragments / frames : -1;
    state.counters["fragments"] = g_figures.bareSpriteFragments;
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &page);
    glDeleteProgram(program);
    Cost_CloseBareWindow();
}

// ---------------------------------------------------------------------------
// Driftling's play room, the title room skipped.

std::array<CompiledFunctionEntry, game::kGameFunctionCount> g_costGameTable;
constexpr int kCostPlayRoom = 1;

RValue* Cost_TitleStep(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    game::CallDrop(self, self, game::kFn_room_goto, {kCostPlayRoom});
    return result;
}

void Cost_GameFill(LinkDescriptor* d) {
    game::FillModule(d);
    for (int i = 0; i < game::kGameFunctionCount; ++i) {
        g_costGameTable[size_t(i)] = d->module.functions[i];
        if (std::strcmp(g_costGameTable[size_t(i)].name, "qvl_Object_obj_titlescreen_Step_0") == 0)
            g_costGameTable[size_t(i)].function = Cost_TitleStep;
    }
    d->module.functions = g_costGameTable.data();
}

void BM_PlayRoomFrame(benchmark::State& state) {
    if (!std::filesystem::exists(DRIFTLING_DATA_FILE)) {
        state.SkipWithError("no Driftling data file (build driftling_data)");
        return;
    }
    for (auto _ : state) {
        setenv("RUNNER_FRAMES", std::to_string(2 * Cost_WarmFrames() + Cost_Frames()).c_str(), 1);
        Cost_Reset(true);
        const int code = GameBench_Run(DRIFTLING_DATA_FILE, Cost_GameFill);
        const CostSummary s = Cost_Summary(kCostPlayRoom);
        if (code != 0 || s.frames < Cost_Frames() / 2) {
            state.SkipWithError("the play room did not run its frames (no OpenGL device?)");
            return;
        }
        state.SetIterationTime(s.ms / 1000.0);
        g_figures.playFps = 1000.0 / s.ms;
        g_figures.playFragments = s.fragments;
        state.counters["fps"] = g_figures.playFps;
        state.counters["fragments"] = s.fragments;
    }
}

BENCHMARK(BM_RunnerEmptyFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerSprites)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayRoomFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGlEmptyFrame)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGlQuads)->Iterations(300)->Unit(benchmark::kMillisecond);

// A figure against its limit: "ours / reference <= limit".
void Cost_PrintAtMost(const char* label, double ours, double reference, double limit) {
    const bool measured = ours >= 0 && reference > 0;
    const double ratio = measured ? ours / reference : 0;
    std::printf("%-44s %12.3f %12.3f %8.2fx <= %.2fx %s\n", label, ours, reference, ratio, limit,
                bench::Verdict(measured, ratio <= limit));
}

// Fragments shaded per frame: the count, its ratio to the window's pixels
// and the goal against the reference's own (none for the play room).
void Cost_PrintPixels(const char* label, double ours, double reference, const char* goal, const char* verdict) {
    const double window = double(kCostWidth) * kCostHeight;
    char ref[32] = "-";
    if (reference >= 0) std::snprintf(ref, sizeof ref, "%.0f", reference);
    if (ours < 0)
        std::printf("%-30s %12s %12s %10s  %-28s not measured\n", label, "-", ref, "-", goal);
    else
        std::printf("%-30s %12.0f %12s %9.2fx  %-28s %s\n", label, ours, ref, ours / window, goal, verdict);
}

// The median of a game-loop figure's runs (a run slowed by a busy machine
// moves it least); -1 without runs.
double Cost_Median(std::vector<double> runs) {
    if (runs.empty()) return -1;
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void Cost_PrintSummary() {
    const CostFigures& f = g_figures;
    std::printf("\n%-44s %12s %12s %9s %s\n", "frame time (ms; ours the median run)", "ours", "reference", "ratio",
                "goal");
    Cost_PrintAtMost("empty frame vs bare clear and present", Cost_Median(f.runnerEmptyRuns), f.bareEmptyMs, 1.2);
    Cost_PrintAtMost("2,000 sprites vs bare GL quads", Cost_Median(f.runnerSpriteRuns), f.bareSpriteMs, 1.25);
    std::printf("%-44s %12.1f %12s %9s >= 60 %s\n", "Driftling play room, frames per second", f.playFps, "", "",
                bench::Verdict(f.playFps >= 0, f.playFps >= 60));
    std::printf("\n%-30s %12s %12s %10s  %-28s\n", "pixels shaded per frame", "ours", "reference", "x window",
                "goal");
    const double empty = f.runnerEmptyFragments, bare = f.bareEmptyFragments;
    const double sprites = f.runnerSpriteFragments, own = f.bareSpriteFragments;
    Cost_PrintPixels("empty frame", empty, bare, "<= the bare frame's own",
                     bench::Verdict(empty >= 0 && bare >= 0, empty <= bare));
    Cost_PrintPixels("2,000 sprites", sprites, own, "<= 1.10x the sprites' own",
                     bench::Verdict(sprites >= 0 && own > 0, sprites <= 1.1 * own));
    Cost_PrintPixels("Driftling play room", f.playFragments, -1, "no goal", "");
}

} // namespace

int main(int argc, char** argv) {
    setenv("LP_NUM_THREADS", "2", 0);
    GameBench_Headless(kCostWarmFrames + kCostFrames + 1, "frame_cost_bench");
    // Time goals as speed-ups (reference time / ours): the empty frame at
    // most 1.2 x the bare one, 2,000 sprites at most 1.25 x bare quads.
    const int code = bench::RunWithRatios(
        argc, argv,
        {{"empty frame vs bare clear and present", "BM_RunnerEmptyFrame/iterations:3/manual_time",
          "BM_BareGlEmptyFrame/iterations:300", 1 / 1.2},
         {"2,000 sprites vs bare GL quads", "BM_RunnerSprites/iterations:3/manual_time",
          "BM_BareGlQuads/iterations:300", 1 / 1.25}});
    Cost_PrintSummary();
    return code;
}
