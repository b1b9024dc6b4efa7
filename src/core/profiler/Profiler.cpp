/*
 * Times nested scopes and keeps them as a call tree, where a node stands for one path of scopes
 * rather than one function. BeginFrame turns recording on and empties the scope stack; Push finds
 * or adds the child node and stamps the start, Pop adds the elapsed time, and EndFrame closes the
 * frame's totals. Time spent in Push gathers in m_overhead and is subtracted from scope, step and
 * frame times, which are in microseconds. The tree leaves as a text report through Dump, or
 * through WriteToDebugger, which then empties it. Init must run first, since it creates the root
 * node.
 */
#include "core/profiler/Profiler.h"

#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>

bool g_ProfilerActive = false;
uint64_t g_ProfilerPreviousOverhead = 0;

namespace {

// Indexed by section id, so the order must match the section constants. A list shorter than
// kSectionCount would leave null entries, which RowName would then append to a string.
const char* const kSectionNames[kSectionCount] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

const char* const kPlatformNames[] = {
    "Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP",
};
// The platform back end's operating-system type, as os_type reads it.
constexpr int kOsType = 6;

constexpr size_t kInitialNodes = 128;
constexpr size_t kInitialStack = 10;
constexpr size_t kInitialSamples = 32768;

// Kind in the top 4 bits, id in the low 28: kind 2 with id 37 gives 0x20000025.
uint32_t KeyOf(int kind, int id) {
    return uint32_t(kind) << 28 | (uint32_t(id) & 0x0FFFFFFFu);
}

// A key as the debugger and the samples carry it.
uint32_t WireKey(uint32_t key) {
    // The same key in decimal form: 0x20000025 becomes 37 + 2 * 100000 = 200037.
    return (key & 0x0FFFFFFFu) + (key >> 28) * 100000u;
}

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void Append32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void AppendFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    Append32(out, bits);
}

// One report line: at most 1022 characters of the format, then a newline.
void Line(std::FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::FILE* file, const char* format, ...) {
    char text[1023];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, file);
    std::fputc('\n', file);
}

} // namespace

const char* Profiler_SectionName(int id) {
    return id >= 0 && id < kSectionCount ? kSectionNames[id] : "?";
}

Profiler& Profiler::Get() {
    static Profiler profiler;
    return profiler;
}

uint64_t Profiler::Now() const {
    return uint64_t(Timing_Time());
}

// A dump file name requests profiling at once; without one, nothing is recorded until
// SetEnabled(true).
void Profiler::Init(const char* dumpFile, int intervalSeconds, bool streamSamples) {
    m_initialised = true;
    m_requested = false;
    m_refusalLogged = false;
    m_paused = false;
    m_inFrame = false;
    m_dumpToFile = dumpFile != nullptr;
    m_streamSamples = streamSamples;
    m_lastDumpTime = 0;
    m_codeNames.clear();
    m_codeNamesBuilt = false;
    m_interval = intervalSeconds;
    m_stack.clear();
    m_stack.reserve(kInitialStack);
    m_samples.clear();
    if (m_streamSamples) m_samples.reserve(kInitialSamples);
    Reset();
    m_nodes.reserve(kInitialNodes);
    g_ProfilerActive = false;
    if (dumpFile) {
        m_requested = true;
        m_dumpFile = dumpFile;
    }
}

void Profiler::Reset() {
    m_frames = 0;
    m_totalFrameTime = 0;
    m_totalStepTime = 0;
    m_totalBetweenFrames = 0;
    m_stack.clear();
    m_nodes.clear();
    m_childIndex.clear();
    m_lastChild.clear();
    // Node 0 is the root above the outermost scopes. Pop never adds to it, and Dump starts at node
    // 1 to skip it.
    m_nodes.push_back(ProfileNode{0, 0, 0, -1, -1, 0});
    m_current = 0;
    m_callsLeftOut = 0;
}

void Profiler::BeginFrame() {
    // Without Init there is no root to hang scopes on.
    if (!m_initialised || !m_requested || m_paused) {
        g_ProfilerActive = false;
        // Zero marks a gap, so the first frame after a pause does not add the pause to
        // m_totalBetweenFrames.
        m_frameStart = 0;
        return;
    }
    g_ProfilerActive = true;
    m_inFrame = true;
    g_ProfilerPreviousOverhead = m_overhead;
    m_overhead = 0;
    // Drops scopes left open when recording stopped in mid-frame, whose pops were skipped.
    m_stack.clear();
    m_current = 0;
    const uint64_t now = Now();
    // Measures from one frame's start to the next frame's start, so it includes the frame itself.
    if (m_frameStart != 0) m_totalBetweenFrames += now - m_frameStart;
    m_frameStart = now;
}

void Profiler::BeginStep() {
    if (!g_ProfilerActive) return;
    // Taken with the overhead so far removed; EndStep removes the overhead at its end, so what
    // remains is the step without the cost of its pushes.
    m_stepStart = Now() - m_overhead;
    m_stepTime = 0;
    Push(kProfileSection, kSectionDoAStep);
}

void Profiler::EndStep() {
    if (!g_ProfilerActive) return;
    Pop();
    m_stepTime = Now() - m_overhead - m_stepStart;
    m_totalStepTime += m_stepTime;
}

// Children walked before a parent's children are indexed: most parents have
// a few, and a walk of a few beats a hash look-up.
constexpr int kProfilerChildWalk = 32;

// Enters all children of the parent, the walked ones too, and notes the last one so that ChildOf
// can append without a full walk.
void Profiler::IndexChildren(int32_t parent) {
    int32_t last = -1;
    for (int32_t child = m_nodes[size_t(parent)].firstChild; child >= 0; child = m_nodes[size_t(child)].nextSibling) {
        m_childIndex.emplace(ChildSlot(parent, m_nodes[size_t(child)].key), child);
        last = child;
    }
    m_lastChild[parent] = last;
}

int32_t Profiler::ChildOf(int32_t parent, uint32_t key) {
    // What a scope left out of the tree calls is left out with it.
    if (parent < 0) return -1;
    int32_t last = -1;
    int walked = 0;
    int32_t child = m_nodes[size_t(parent)].firstChild;
    for (; child >= 0 && walked < kProfilerChildWalk; child = m_nodes[size_t(child)].nextSibling, ++walked) {
        if (m_nodes[size_t(child)].key == key) return child;
        last = child;
    }
    // The loop stopped with a child left over, so the parent has more than 32. With exactly 32 the
    // walk ends at -1 and the 33rd child is linked without the index; the next look-up that misses
    // the first 32 builds it.
    const bool indexed = child >= 0;
    if (indexed) {
        // A parent with many children (a game that profiles many distinct
        // ids under one scope) is looked up by key, not walked each time.
        auto lastChild = m_lastChild.find(parent);
        if (lastChild == m_lastChild.end()) {
            IndexChildren(parent);
            lastChild = m_lastChild.find(parent);
        }
        if (auto found = m_childIndex.find(ChildSlot(parent, key)); found != m_childIndex.end()) return found->second;
        last = lastChild->second;
    }
    // A full table leaves a new path out: counted as its parent it would
    // add calls and time to a scope that did not make them.
    if (m_nodes.size() >= kMaxNodes) return -1;
    const int32_t index = int32_t(m_nodes.size());
    m_nodes.push_back(ProfileNode{key, 0, 0, -1, -1, 0});
    if (last < 0)
        m_nodes[size_t(parent)].firstChild = index;
    else
        m_nodes[size_t(last)].nextSibling = index;
    // Once a parent is indexed, each new child must be entered here, or the next look-up would
    // miss it and add a duplicate.
    if (indexed) {
        m_childIndex.emplace(ChildSlot(parent, key), index);
        m_lastChild[parent] = index;
    }
    return index;
}

void Profiler::Push(int kind, int id) {
    const uint64_t t0 = Now();
    m_current = ChildOf(m_current, KeyOf(kind, id));
    m_stack.push_back(StackEntry{kind, id, m_current, 0});
    const uint64_t t1 = Now();
    m_overhead += t1 - t0;
    // Example: t0 1000, t1 1003 and an earlier overhead of 7 give overhead 10 and start 993. If
    // nested pushes raise the overhead to 15 by the Pop at 1100, the scope gets 1100 - 15 - 993 =
    // 92: the 97 since t1 less the 5 of nested pushes.
    m_stack.back().start = t1 - m_overhead;
}

void Profiler_PushScope(int kind, int id) {
    Profiler::Get().Push(kind, id);
}

void Profiler_PopScope() {
    if (g_ProfilerActive) Profiler::Get().Pop();
}

void Profiler::Pop() {
    if (m_stack.empty()) return;
    const StackEntry entry = m_stack.back();
    m_stack.pop_back();
    // The enclosing scope becomes current again even when this one was left out, so later scopes
    // beside it still find their place.
    m_current = m_stack.empty() ? 0 : m_stack.back().node;
    if (entry.node < 0) {
        ++m_callsLeftOut;
        return;
    }
    const uint32_t elapsed = uint32_t(Now() - m_overhead - entry.start);
    ProfileNode& node = m_nodes[size_t(entry.node)];
    node.calls += 1;
    node.time += elapsed;
    node.frameTime = int32_t(uint32_t(node.frameTime) + elapsed);
}

void Profiler::EndFrame() {
    m_inFrame = false;
    // A frame in which recording was switched off is not counted, but m_inFrame is already
    // cleared, so the debugger can still read.
    if (!g_ProfilerActive) return;
    const uint64_t now = Now();
    m_frames += 1;
    const uint64_t frameTime = now - m_overhead - m_frameStart;
    m_totalFrameTime += frameTime;
    if (m_streamSamples) {
        m_samples.push_back(int32_t(frameTime));
        m_samples.push_back(int32_t(m_stepTime));
        // The tree may grow between frames, so each frame carries its own node count; it tells how
        // many three-word records follow, which is none for a lone root.
        m_samples.push_back(int32_t(m_nodes.size()));
        if (m_nodes.size() > 1) {
            for (ProfileNode& node : m_nodes) {
                m_samples.push_back(int32_t(WireKey(node.key)));
                m_samples.push_back(node.frameTime);
                node.frameTime = 0;
                // Links are cut to 16 bits each: next sibling 5 and no first child (-1) pack to
                // 0x0005FFFF.
                m_samples.push_back(int32_t(uint32_t(node.nextSibling & 0xFFFF) << 16 | uint32_t(node.firstChild & 0xFFFF)));
            }
        }
    }
    if (m_dumpToFile && m_interval >= 1) {
        // The first counted frame starts the interval, so with 5 seconds the first dump comes more
        // than 5,000,000 microseconds after it.
        if (m_lastDumpTime == 0) m_lastDumpTime = now;
        if (now - m_lastDumpTime > uint64_t(m_interval) * 1000000u) {
            Dump();
            m_lastDumpTime = now;
        }
    }
}

void Profiler::SetEnabled(bool on) {
    if (on && !m_initialised) {
        // A game whose header keeps the profiler off: said once per request
        // run, since a debugger repeats the switch with every status request.
        if (!m_refusalLogged)
            g_DebugConsole->Output("Profiler: not started for this game, profiling stays off\n");
        m_refusalLogged = true;
        return;
    }
    if (!on) m_refusalLogged = false;
    // Switching on takes effect at the next BeginFrame, switching off at once.
    m_requested = on;
    if (!on) g_ProfilerActive = false;
}

void Profiler::SetPaused(bool on) {
    m_paused = on;
    if (on) g_ProfilerActive = false;
}

void Profiler::Finish() {
    if (m_initialised && m_dumpToFile && !m_dumpFile.empty()) Dump();
}

void Profiler::Free() {
    m_refusalLogged = false;
    if (!m_initialised) return;
    m_initialised = false;
    g_ProfilerActive = false;
    m_stack = {};
    m_nodes = {};
    m_childIndex = {};
    m_lastChild = {};
    m_samples = {};
    m_codeNames = {};
    m_codeNamesBuilt = false;
    m_dumpFile.clear();
    m_dumpToFile = false;
    m_requested = false;
    // Nothing of this run may reach a debugger of the next.
    m_inFrame = false;
    m_frames = 0;
    m_frameStart = 0;
    m_totalFrameTime = 0;
    m_totalStepTime = 0;
    m_totalBetweenFrames = 0;
    m_overhead = 0;
    m_current = 0;
    m_callsLeftOut = 0;
}

// Code names come from the table Dump builds; unnamed code and ids past the current code count or
// that table get the placeholder.
std::string Profiler::RowName(uint32_t key) const {
    const int kind = int(key >> 28);
    const int id = int(key & 0x0FFFFFFFu);
    if (kind == kProfileSection) return std::string("[") + Profiler_SectionName(id) + "]";
    if (kind == kProfileCode) {
        if (id < CCode::Count() && size_t(id) < m_codeNames.size() && !m_codeNames[size_t(id)].empty())
            return m_codeNames[size_t(id)];
        return "<?>";
    }
    if (kind == kProfileBuiltin && id < Builtin_Count()) return Builtin_Get(id)->name;
    return "<?>";
}

void Profiler::Dump() {
    g_DebugConsole->Output("Dumping profile data to %s\n", m_dumpFile.c_str());
    std::FILE* file = m_open ? m_open(m_dumpFile.c_str(), "w") : std::fopen(m_dumpFile.c_str(), "w");
    if (!file) {
        g_DebugConsole->Output("...FAILED to open file\n");
        return;
    }
    if (!m_codeNamesBuilt) {
        m_codeNamesBuilt = true;
        // One name per code index, as many as there are code objects.
        m_codeNames.assign(size_t(CCode::Count()), std::string());
        for (CCode* code = CCode::First(); code; code = code->Next())
            if (code->codeIndex >= 0 && size_t(code->codeIndex) < m_codeNames.size() && code->name)
                m_codeNames[size_t(code->codeIndex)] = code->name;
    }
    struct Row {
        uint32_t key;
        uint64_t calls;
        uint64_t time;
    };
    std::vector<Row> rows;
    std::map<uint32_t, size_t> byKey;
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        const ProfileNode& node = m_nodes[i];
        // Nodes with the same key under different parents merge into one row: 300 and 500
        // microseconds give a row of 800.
        auto [at, added] = byKey.emplace(node.key, rows.size());
        if (added)
            rows.push_back(Row{node.key, node.calls, node.time});
        else {
            rows[at->second].calls += node.calls;
            rows[at->second].time += node.time;
        }
    }
    // Longest total first; rows of equal time keep the order in which their first nodes were
    // created.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });

    Line(file, "%s (%s)\n", m_gameFile.c_str(), kOsType >= 0 && kOsType <= 18 ? kPlatformNames[kOsType] : "?");
    Line(file, "%-30s %d", "Frame Count:", m_frames);
    Line(file, "%-30s %d", "Frame total ms:", int(float(m_totalFrameTime) / 1000.0f));
    // No frame counted (a run that ended in its first frame) and a scope
    // never closed have no average: 0, not the division's nan or inf.
    const double frames = m_frames;
    const double frameAverage = m_frames > 0 ? (double(m_totalFrameTime) / 1000.0) / frames : 0.0;
    const double stepAverage = m_frames > 0 ? (double(m_totalStepTime) / 1000.0) / frames : 0.0;
    Line(file, "%-30s %.2f", "Average frame time(ms):", frameAverage);
    Line(file, "%-30s %.2f", "Average step time(ms):", stepAverage);
    if (m_callsLeftOut > 0)
        Line(file, "%-30s %llu", "Calls left out (tree full):", static_cast<unsigned long long>(m_callsLeftOut));
    Line(file, "%s", "");
    Line(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Row& row : rows) {
        // Microseconds to milliseconds: 48000 over 60 frames is 0.8 ms a frame, and with 120 calls
        // 0.4 ms a call at 2 calls a frame.
        const float perFrame = m_frames > 0 ? float(row.time) / float(m_frames) * 0.001f : 0.0f;
        const float perCall = row.calls > 0 ? float(row.time) / float(row.calls) * 0.001f : 0.0f;
        const float callsPerFrame = m_frames > 0 ? float(row.calls) / float(m_frames) : 0.0f;
        Line(file, "%-50s %-12.3f %-12.3f %.3f", RowName(row.key).c_str(), double(perFrame), double(perCall),
             double(callsPerFrame));
    }
    std::fclose(file);
}

void Profiler::WriteToDebugger(std::vector<uint8_t>& out) {
    // Refuses in mid-frame because Reset below would clear the open scopes and the tree they point
    // into; a single zero stands for no data.
    if (!m_initialised || m_inFrame || m_frames == 0) {
        Append32(out, 0);
        return;
    }
    Append32(out, uint32_t(m_frames));
    AppendFloat(out, float(m_totalFrameTime) / 1000.0f);
    AppendFloat(out, float(m_totalStepTime) / 1000.0f);
    AppendFloat(out, float(m_totalBetweenFrames) / 1000.0f);
    Append32(out, uint32_t(m_nodes.size()));
    if (m_nodes.size() > 1) {
        for (const ProfileNode& node : m_nodes) {
            Append32(out, WireKey(node.key));
            Append32(out, uint32_t(node.calls));
            Append32(out, uint32_t(node.time));
            Append32(out, uint32_t(node.firstChild));
            Append32(out, uint32_t(node.nextSibling));
        }
    }
    if (m_streamSamples) {
        Append32(out, 1);
        // No word count precedes the samples; a reader can find their end from the frame count and
        // each frame's own node count.
        for (int32_t word : m_samples) Append32(out, uint32_t(word));
        m_samples.clear();
    } else {
        Append32(out, 0);
    }
    // Totals and nodes thus cover only the time since the last send. m_frameStart survives, so the
    // interval up to the next frame is still counted.
    Reset();
}
