/*
 * Runs the whole game inside a test process and lets the test look in while it runs. The
 * constructor redirects environment, save folder and launcher, Hang stores probes by function
 * number, and Run starts the runner with a fake window and a null GPU device. While the module is
 * being filled, the chosen functions are swapped for trampolines that call the game's body and
 * then the probe. Probes, table and bodies are file-level state shared by whichever harness is
 * current, so harnesses must not overlap. The destructor restores what the constructor changed.
 */
#include "GameHarness.h"

#include "core/base/Console.h"
#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableAccess.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"
#include "core/value/ValueConversion.h"
#include "module/GameModule.h"
#include "net/platformservices/PlatformBackend.h"
#include "shell/Runner.h"
#include "shell/RunnerAreas.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include <unistd.h>

namespace gameharness {

std::string DataFilePath() {
    return DRIFTLING_DATA_FILE;
}

namespace {

constexpr const char* kListenPortVariable = "DRIFTLING_JAMSITE_LISTEN_PORT";
GameHarness* g_harness = nullptr;
// These three arrays share one index, the function's number in the game's table. The runner keeps
// using g_table after the fill has returned, so it needs static storage.
std::array<GameHarness::Probe, game::kGameFunctionCount> g_probes;
std::array<CompiledFunctionEntry, game::kGameFunctionCount> g_table;
std::array<CompiledFunction, game::kGameFunctionCount> g_bodies;

// A compiled function receives nothing that tells which one it is, so the number is baked into a
// separate instantiation for each. The body runs before the probe, so a probe sees the state the
// function left behind.
template <int I>
RValue* GameHarness_Trampoline(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                               RValue** args) {
    g_bodies[I](self, other, result, argc, args);
    // Layer scripts run with a self that is no instance: the probe gets the
    // pointer as is and reads it through the base only.
    if (g_probes[I]) g_probes[I](reinterpret_cast<CInstance*>(self));
    return result;
}

// Expands to one trampoline per function number: for three functions it gives the instantiations
// 0, 1 and 2, in that order.
template <size_t... I>
constexpr std::array<CompiledFunction, sizeof...(I)> GameHarness_Trampolines(std::index_sequence<I...>) {
    return {GameHarness_Trampoline<int(I)>...};
}
constexpr auto kGameHarnessTrampolines =
    GameHarness_Trampolines(std::make_index_sequence<game::kGameFunctionCount>());

// The game's own fill, then every entry (or every hung one) routed through
// its trampoline.
void GameHarness_Fill(LinkDescriptor* d) {
    game::FillModule(d);
    // Routing is decided here, once per run. A probe hung later, while the game is running, fires
    // only if its function was already routed, which probeEveryFunction ensures for the whole
    // table.
    const bool every = !g_harness || g_harness->probeEveryFunction;
    for (int i = 0; i < game::kGameFunctionCount; ++i) {
        g_table[size_t(i)] = d->module.functions[i];
        // The body has to be saved before the next line replaces the entry's function, or the
        // trampoline would have nothing of the game's to call. The entry's other fields stay as
        // the game filled them.
        g_bodies[size_t(i)] = d->module.functions[i].function;
        if (every || g_probes[size_t(i)]) g_table[size_t(i)].function = kGameHarnessTrampolines[size_t(i)];
    }
    d->module.functions = g_table.data();
}

// A game under test never starts a real browser: url_open reaches this
// unless the test installed a launcher of its own.
bool GameHarness_NoBrowser(const std::vector<std::string>&) {
    return true;
}

void GameHarness_Capture(const tagIConsole*, const char* text, void* user) {
    static_cast<std::string*>(user)->append(text);
}

// The folder of the harness alive now: a game that ends the process on an
// error (the exit tests' children) never reaches the destructor.
std::filesystem::path g_liveDir;

// Does nothing after a normal end, because the destructor has emptied the path. It runs on exit(),
// but not on _Exit().
void GameHarness_RemoveLiveDir() {
    if (g_liveDir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_liveDir, ignored);
}

} // namespace

// Leaves the value undefined after freeing it, so the variable can be filled again.
void Release(RValue& value) {
    value.Free();
    RValue_MakeUndefined(&value);
}

GameHarness::GameHarness() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name plus process id keeps parallel runs apart: test Foo in process 4321 gets
    // driftling_Foo_4321. The exit tests rebuild this name from the child's id to check that the
    // folder is gone, so both places must change together.
    const std::string unique =
        std::string("driftling_") + (info ? info->name() : "run") + "_" + std::to_string(::getpid());
    m_dir = std::filesystem::temp_directory_path() / unique;
    m_save = m_dir / "save";
    std::filesystem::create_directories(m_save);
    // The static registers the handler once per process, however many harnesses are made.
    // g_liveDir is constructed before that, so it is still alive when the handler runs.
    static const bool s_cleanupAtExit = std::atexit(GameHarness_RemoveLiveDir) == 0;
    (void)s_cleanupAtExit;
    g_liveDir = m_dir;
    for (const char* name : {"XDG_DATA_HOME", "RUNNER_FAKE_CLOCK", "RUNNER_FRAMES", "RUNNER_SEED",
                             "SDL_AUDIODRIVER", "RUNNER_AUDIO_WAV"}) {
        // Only variables that were set are remembered; the destructor takes a missing entry to
        // mean the variable must be unset again.
        if (const char* v = std::getenv(name)) m_savedEnv[name] = v;
        unsetenv(name);
    }
    setenv("XDG_DATA_HOME", m_save.string().c_str(), 1);
    setenv("RUNNER_FAKE_CLOCK", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Offline audio: sounds play and end by the fake clock, without a device.
    setenv("RUNNER_AUDIO_WAV", (m_dir / "audio.wav").string().c_str(), 1);
    // A sign-in listens on a port the system picks, so runs side by side
    // never meet on the game's own port; a test may name one.
    if (const char* v = std::getenv(kListenPortVariable))
        m_savedEnv[kListenPortVariable] = v;
    else
        setenv(kListenPortVariable, "0", 1);
    Platform_ResetSavePrePend();
    // A desktop large enough for the game's 1280x720 window at 1:1.
    m_window.desktopWidth = 1920;
    m_window.desktopHeight = 1080;
    for (auto& probe : g_probes)
        probe = nullptr;
    g_harness = this;
    // A launcher the test installed beforehand stays in place, and m_ownLauncher makes the
    // destructor remove only the one set here.
    if (!PlatformUrl_Launcher()) {
        PlatformUrl_SetLauncher(&GameHarness_NoBrowser);
        m_ownLauncher = true;
    }
}

GameHarness::~GameHarness() {
    // Probes usually capture the test's locals by reference, so none may outlive the harness.
    for (auto& probe : g_probes)
        probe = nullptr;
    g_harness = nullptr;
    if (m_ownLauncher) PlatformUrl_SetLauncher(nullptr);
    for (const char* name : {"XDG_DATA_HOME", "RUNNER_FAKE_CLOCK", "RUNNER_FRAMES", "RUNNER_SEED",
                             "SDL_AUDIODRIVER", "RUNNER_AUDIO_WAV", kListenPortVariable}) {
        auto it = m_savedEnv.find(name);
        if (it != m_savedEnv.end())
            setenv(name, it->second.c_str(), 1);
        else
            unsetenv(name);
    }
    Platform_ResetSavePrePend();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
    if (g_liveDir == m_dir) g_liveDir.clear();
}

// Gives back the runner's exit code. Frames and seed are read here, not in the constructor, so a
// test can set them between construction and the run.
int GameHarness::Run(const std::vector<std::string>& options) {
    setenv("RUNNER_FRAMES", std::to_string(frames).c_str(), 1);
    if (seed)
        setenv("RUNNER_SEED", std::to_string(*seed).c_str(), 1);
    else
        unsetenv("RUNNER_SEED");
    m_console.clear();
    Console_SetSink(GameHarness_Capture, &m_console);
    platform::WindowSystem_Set(&m_window);
    // The program's areas, the GPU renderer over the null device (installed
    // again at every run, which changes nothing).
    RunnerAreaOptions areas;
    areas.gpuDevice = []() -> std::unique_ptr<gpu::Device> {
        static auto stats = std::make_shared<gpu::NullDeviceStats>();
        auto device = std::make_unique<gpu::NullDevice>(stats, 1280, 720);
        if (g_harness) {
            // The runner owns the device; the harness only borrows the pointer, and Run clears it
            // once the runner has returned.
            g_harness->m_device = device.get();
            device->SetRecording(g_harness->recordDeviceCalls);
            // Runs too long to keep every call read no pixels either.
            device->SetKeepPixels(g_harness->recordDeviceCalls);
        }
        return device;
    };
    Runner_InstallAreas(areas);
    std::vector<std::string> words = {"driftling", "-game", DataFilePath()};
    words.insert(words.end(), options.begin(), options.end());
    // argv points into the strings of words, so words must not change from here on. The closing
    // null is not counted: with two extra options argc is 5 and argv holds 6 entries.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int code = Runner_Main(int(words.size()), argv.data(), GameHarness_Fill);
    m_device = nullptr;
    // The window and the console text are members of this harness, so the process-wide hooks to
    // them are taken down before Run returns.
    platform::WindowSystem_Set(nullptr);
    Console_SetSink(nullptr, nullptr);
    Variable_BuiltIn_Free();
    CoreBootstrap_SetVariableCounts(0, 0);
    return code;
}

// The position in game::Functions() is used as the index into the table the runner gets, so both
// must list the functions in the same order. A second probe on the same function replaces the
// first; an unknown name fails the test but does not stop it.
void GameHarness::Hang(const std::string& function, Probe probe) {
    const CompiledFunctionEntry* table = game::Functions();
    for (int i = 0; i < game::kGameFunctionCount; ++i)
        if (function == table[i].name) {
            g_probes[size_t(i)] = std::move(probe);
            return;
        }
    ADD_FAILURE() << "no compiled function " << function;
}

void GameHarness::Key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    // The held state and the event are changed together, so code that polls keys and code that
    // reads events see the same thing.
    m_window.keys[code] = down ? 1 : 0;
    m_window.PushEvent(e);
}

void GameHarness::Button(int button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = uint8_t(button);
    // The click lands where the last Pointer call put the mouse, so move first and press
    // afterwards.
    e.button.x = m_window.globalMouseX;
    e.button.y = m_window.globalMouseY;
    m_window.PushEvent(e);
}

void GameHarness::Pointer(int x, int y) {
    m_window.globalMouseX = x;
    m_window.globalMouseY = y;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    m_window.PushEvent(e);
}

// Calls a built-in by name with self as both self and other. The caller owns the result and must
// release it; an unknown name fails the test and gives undefined.
RValue GameHarness::CallBuiltin(const char* name, CInstance* self, std::initializer_list<RValue> args) {
    RValue result;
    RValue_MakeUndefined(&result);
    int id = -1;
    if (!Code_Function_Find(name, &id)) {
        ADD_FAILURE() << "no built-in " << name;
        return result;
    }
    const char* registered = nullptr;
    BuiltinRoutine routine = nullptr;
    int count = 0;
    Code_Function_GetArguments(id, &registered, &routine, &count);
    if (!routine) {
        ADD_FAILURE() << "built-in " << name << " has no routine";
        return result;
    }
    // The arguments are the harness's to release once the call is over.
    std::vector<RValue> list(args);
    routine(&result, self, self, int(list.size()), list.data());
    for (RValue& arg : list)
        Release(arg);
    return result;
}

void GameHarness::Call(const char* name, CInstance* self, std::initializer_list<RValue> args) {
    RValue v = CallBuiltin(name, self, args);
    Release(v);
}

double GameHarness::CallNumber(const char* name, CInstance* self, std::initializer_list<RValue> args) {
    RValue v = CallBuiltin(name, self, args);
    const RValueKind kind = v.Kind();
    const bool number = kind == RValueKind::Real || kind == RValueKind::Int32 || kind == RValueKind::Int64 ||
                        kind == RValueKind::Bool;
    EXPECT_TRUE(number) << name << " gave no number (kind " << int(kind) << ")";
    // NaN equals nothing, so a result of the wrong kind also fails the caller's own comparison
    // instead of passing as some number.
    const double value = number ? RValue_ToReal(&v) : std::nan("");
    Release(v);
    return value;
}

// Takes over the value and releases it, so the result of Global or Variable can be passed straight
// in. Unlike CallNumber it reports no failure itself: a value that is no number just becomes NaN.
double GameHarness::Number(RValue value) {
    const RValueKind kind = value.Kind();
    const bool number = kind == RValueKind::Real || kind == RValueKind::Int32 || kind == RValueKind::Int64 ||
                        kind == RValueKind::Bool;
    const double result = number ? RValue_ToReal(&value) : std::nan("");
    Release(value);
    return result;
}

std::string GameHarness::CallText(const char* name, CInstance* self, std::initializer_list<RValue> args) {
    RValue v = CallBuiltin(name, self, args);
    // The text is copied into a std::string before the release below, since the C string belongs
    // to the value.
    std::string text = v.Kind() == RValueKind::String ? RValue_GetCString(&v) : std::string("<not text>");
    Release(v);
    return text;
}

RValue GameHarness::Global(const char* name) {
    RValue out;
    RValue_MakeUndefined(&out);
    const int id = Code_Variable_Find(name);
    // A name that is not found and a read that fails both end as undefined, which Number turns
    // into NaN.
    if (id < 0 || !Variable_GetGlobal(id, kVariableNoIndex, &out, false, false)) Release(out);
    return out;
}

RValue GameHarness::Variable(CInstance* self, const char* name) {
    RValue out;
    RValue_MakeUndefined(&out);
    // Built-in names are tried first, so a name known to both lookups means the built-in variable.
    int id = Variable_BuiltIn_Find(name);
    if (id < 0) id = Code_Variable_Find(name);
    if (id < 0 || !Variable_GetValueFromObject(self, id, kVariableNoIndex, &out, false, false)) Release(out);
    return out;
}

RValue GameHarness::Real(double value) {
    RValue v;
    RValue_MakeReal(&v, value);
    return v;
}

// The string belongs to the returned value; used as an argument, it is released by CallBuiltin
// after the call.
RValue GameHarness::Text(const char* text) {
    RValue v;
    RValue_MakeUndefined(&v);
    RValue_MakeString(&v, text);
    return v;
}

} // namespace gameharness
