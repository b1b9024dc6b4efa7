#pragma once
// The profiler: a call tree of timed scopes (built-in functions, code
// objects and named internal sections) per frame, written as a text report
// every few seconds and at the end of the run ("-profiledump"), and sent to
// an attached debugger. Main thread only. Callers push and pop only while
// g_ProfilerActive is set.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// Scope kinds (the top 4 bits of a key).
constexpr int kProfileBuiltin = 0;
constexpr int kProfileCode = 1;
constexpr int kProfileSection = 6;

// Internal sections, by id.
enum ProfileSection : int {
    kSectionHandleCollision = 0,
    kSectionCollisionInstance = 1,
    kSectionComputeBoundingBox = 2,
    kSectionPreciseCollision = 3,
    kSectionHandleStep = 4,
    kSectionHandleInstanceMovement = 5,
    kSectionPhysicsWorldUpdate = 6,
    kSectionUpdateActiveLists = 7,
    kSectionHandleAlarm = 8,
    kSectionHandleMouse = 9,
    kSectionHandleOther = 10,
    kSectionParticleSystemUpdateAll = 11,
    kSectionDrawRoom = 12,
    kSectionDrawTheRoom = 13,
    kSectionGraphicsFlush = 14,
    kSectionSpriteDraw = 15,
    kSectionSpriteDrawSimple = 16,
    kSectionSoundTick = 17,
    kSectionProcessMessages = 18,
    kSectionMainloopProcess = 19,
    kSectionRoomSpeedSync = 20,
    kSectionDoAStep = 21,
    kSectionRoundTrip = 22,
    kSectionProfileCode = 23,
    kSectionTickDebugger = 24,
    kSectionStartFrame = 25,
    kSectionEndFrame = 26,
    kSectionCount = 27,
};
const char* Profiler_SectionName(int id);

// True while the current frame is profiled.
extern bool g_ProfilerActive;
// The previous profiled frame's overhead (µs): the frame pacer leaves it out.
extern uint64_t g_ProfilerPreviousOverhead;

struct ProfileNode {
    uint32_t key;
    uint64_t calls;
    uint64_t time;
    int32_t firstChild;
    int32_t nextSibling;
    int32_t frameTime;
};

class Profiler {
public:
    static Profiler& Get();

    // dumpFile: the report's path already resolved (null: no report);
    // streamSamples: keep per-frame samples for a debugger.
    void Init(const char* dumpFile, int intervalSeconds, bool streamSamples);
    void BeginFrame();
    void BeginStep();
    void EndStep();
    void EndFrame();
    void Push(int kind, int id);
    // A pop on an empty stack changes nothing.
    void Pop();
    // Switching on a profiler that was never started (the game's header
    // keeps it off) is refused with a console line.
    void SetEnabled(bool on);
    void SetPaused(bool on);
    void Finish();
    void Free();
    void Reset();
    // Appends the profile block of a debugger status reply, then resets.
    void WriteToDebugger(std::vector<uint8_t>& out);
    // Writes the report now.
    void Dump();

    // Where the report opens and what its first line names (the shell's).
    using OpenFile = std::FILE* (*)(const char* path, const char* mode);
    void SetFileOpener(OpenFile open) { m_open = open; }
    void SetGameFile(const std::string& path) { m_gameFile = path; }

    bool Initialised() const { return m_initialised; }
    bool Requested() const { return m_requested; }
    int Frames() const { return m_frames; }
    const std::vector<ProfileNode>& Nodes() const { return m_nodes; }
    uint64_t TotalFrameTime() const { return m_totalFrameTime; }
    uint64_t TotalStepTime() const { return m_totalStepTime; }
    size_t SampleCount() const { return m_samples.size(); }
    const std::vector<int32_t>& Samples() const { return m_samples; }
    // Calls of scopes left out of a full tree since the last reset.
    uint64_t CallsLeftOut() const { return m_callsLeftOut; }
    // Distinct paths beyond this are left out of the tree (the samples'
    // links are 16 bits), and so are the scopes they call.
    static constexpr size_t kMaxNodes = 65536;

private:
    struct StackEntry {
        int32_t kind;
        int32_t id;
        int32_t node;
        uint64_t start;
    };
    uint64_t Now() const;
    int32_t ChildOf(int32_t parent, uint32_t key);
    std::string RowName(uint32_t key) const;

    // The children of a parent with many of them, by (parent, key), and its
    // last child, so a new path is found and appended without a walk.
    void IndexChildren(int32_t parent);
    static uint64_t ChildSlot(int32_t parent, uint32_t key) { return (uint64_t(uint32_t(parent)) << 32) | key; }

    uint64_t m_overhead = 0;
    std::vector<StackEntry> m_stack;
    std::vector<ProfileNode> m_nodes;
    std::unordered_map<uint64_t, int32_t> m_childIndex;
    std::unordered_map<int32_t, int32_t> m_lastChild;
    bool m_initialised = false;
    bool m_requested = false;
    bool m_refusalLogged = false;
    bool m_paused = false;
    bool m_inFrame = false;
    bool m_streamSamples = false;
    bool m_dumpToFile = false;
    std::string m_dumpFile;
    uint64_t m_lastDumpTime = 0;
    std::vector<std::string> m_codeNames;
    bool m_codeNamesBuilt = false;
    int32_t m_interval = 0;
    int32_t m_frames = 0;
    uint64_t m_frameStart = 0;
    uint64_t m_totalFrameTime = 0;
    uint64_t m_totalBetweenFrames = 0;
    uint64_t m_stepStart = 0;
    uint64_t m_totalStepTime = 0;
    uint64_t m_stepTime = 0;
    // The innermost open scope's node; -1 under a scope left out.
    int32_t m_current = 0;
    uint64_t m_callsLeftOut = 0;
    std::vector<int32_t> m_samples;
    OpenFile m_open = nullptr;
    std::string m_gameFile;
};

// Profiler::Pop when the active flag is set (the sections' exit paths).
inline void Profiler_PopIfEnabled() {
    if (g_ProfilerActive) Profiler::Get().Pop();
}

// A section's push and its pop while the profiler is still on, out of line
// and cold: with the profiler off a section costs its owner the test of the
// flag and nothing of the calls' set-up in line.
[[gnu::cold]] void Profiler_PushScope(int kind, int id);
[[gnu::cold]] void Profiler_PopScope();

// A section timed for the length of a scope while the frame is profiled.
class ProfileScope {
public:
    explicit ProfileScope(int section) : m_pushed(g_ProfilerActive) {
        if (m_pushed) [[unlikely]]
            Profiler_PushScope(kProfileSection, section);
    }
    ProfileScope(int kind, int id) : m_pushed(g_ProfilerActive) {
        if (m_pushed) [[unlikely]]
            Profiler_PushScope(kind, id);
    }
    ~ProfileScope() {
        if (m_pushed) [[unlikely]]
            Profiler_PopScope();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    bool m_pushed;
};
