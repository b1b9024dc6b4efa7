// One pass of the restart loop and the next: the start-up texts in their
// order, the shutdown steps and the hooks of the areas above in theirs, the
// built-in groups, and "-exit" running the named game in a second pass that
// starts from fresh run state.

#include "shell/CommandLine.h"
#include "shell/Runner.h"
#include "shell/services/ShellHooks.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CoreBootstrap.h"
#include "core/error/RuntimeError.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/ShellServices.h"
#include "world/run/RunState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace runner_pass_cases {

namespace {

// One list shared by the game's event functions, the hook recorders and the shutdown observer, so
// that a single comparison checks the order between all of them.
std::vector<std::string> g_events;
std::string g_console;
// Counts steps over all passes of a test; only SetUp returns it to zero.
int g_steps = 0;
int g_endAfter = 2;

void RunnerPass_Capture(const tagIConsole*, const char* text, void*) {
    g_console += text;
}

// What the game's code saw of the run state and the command line.
struct PassView {
    std::string captionScore;
    int score;
    std::vector<std::string> parameters;
};
std::vector<PassView> g_passes;

RValue* RunnerPass_Create(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    // The view copies the run state before the lines below overwrite it. With the order reversed,
    // each pass would record its own changes and leftovers from an earlier pass would go
    // unnoticed.
    RunState& state = Run_State();
    PassView view{state.captionScore, state.score, {}};
    for (int i = 0; i < Runner_ParameterCount(); ++i)
        view.parameters.push_back(Runner_Parameter(i));
    g_passes.push_back(view);
    // What a game leaves behind for the next pass to forget.
    state.captionScore = "Points: ";
    state.score = 77;
    g_events.push_back("create");
    return result;
}
RValue* RunnerPass_Step(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    // Asks for the end of the game on every second step. The remainder makes this work across
    // passes without a reset: the first pass ends at step 2, a second one at step 4.
    if (++g_steps % g_endAfter == 0) Run_SetPendingRoom(kRoomEndGame);
    return result;
}
RValue* RunnerPass_GameEnd(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    g_events.push_back("game end");
    return result;
}
// Off by default, so the event lists of most tests need no "clean up" entry; a test that is about
// clean-up events switches it on after SetUp.
bool g_noteCleanUp = false;
RValue* RunnerPass_CleanUp(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    if (g_noteCleanUp) g_events.push_back("clean up");
    return result;
}

CallStackFrame* g_head = nullptr;
// The order counts: RunnerPass_Build writes the code entries in this order, and the object's
// events refer to them by position, with Create at 0, Step at 1, the game end at 2 and CleanUp at
// 3.
CompiledFunctionEntry g_functions[] = {
    {"qvl_Object_pass_Create_0", RunnerPass_Create, nullptr},
    {"qvl_Object_pass_Step_0", RunnerPass_Step, nullptr},
    {"qvl_Object_pass_Other_3", RunnerPass_GameEnd, nullptr},
    {"qvl_Object_pass_CleanUp_0", RunnerPass_CleanUp, nullptr},
};

void RunnerPass_Fill(LinkDescriptor* d) {
    d->module.callStackHead = &g_head;
    d->module.functions = g_functions;
    // Taken from the array itself, so a function added to the table is linked without a second
    // edit.
    d->module.functionCount = int(sizeof g_functions / sizeof g_functions[0]);
}

void RunnerPass_Build(databuilder::DataFileBuilder& file) {
    databuilder::HeaderFields header;
    header.displayName = "Pass Game";
    header.gameFileName = "passgame";
    header.roomOrder = {0};
    // The same number as the id given to the room's single instance below.
    header.lastInstanceId = 100001;
    databuilder::AddHeader(file, header);
    databuilder::CodeFields code;
    // Names come from the module's own table, so the data file and the module cannot drift apart;
    // the four zero words are only a body for each entry.
    for (const CompiledFunctionEntry& f : g_functions)
        code.entries.push_back({f.name, std::vector<uint32_t>(4, 0)});
    databuilder::AddCode(file, code);
    databuilder::ObjectsFields objects;
    databuilder::ObjectFields o;
    o.name = "pass";
    // Makes slots 0 to 14 exist, so that the indices up to 12 used below are valid; slots left
    // alone stay empty.
    o.events.resize(15);
    // The slot is the event's kind, and each pair holds the number within that kind and the
    // position of the code entry. So events[7] = {{3, 2}} ties Other_3 to g_functions[2], and
    // events[12] = {{0, 3}} ties CleanUp_0 to g_functions[3].
    o.events[0] = {{0, 0}};
    o.events[3] = {{0, 1}};
    o.events[7] = {{3, 2}};
    o.events[12] = {{0, 3}};
    objects.objects.push_back(o);
    databuilder::AddObjects(file, objects);
    databuilder::RoomsFields rooms;
    databuilder::RoomFields room;
    room.name = "only";
    room.instances = {{10, 20, 0, 100001, -1}};
    rooms.rooms = {room};
    databuilder::AddRooms(file, rooms);
}

// Recording entries of the areas above the shell.
#define RUNNER_PASS_RECORDER(name)                                                                           \
    void RunnerPass_Hook_##name() {                                                                          \
        g_events.push_back("[" #name "]");                                                                   \
    }
// Defines RunnerPass_Hook_ioShutdown, which records "[ioShutdown]". The brackets tell a hook's
// entry from the plain step names that the observer records.
RUNNER_PASS_RECORDER(ioShutdown)
RUNNER_PASS_RECORDER(profilerFinish)
RUNNER_PASS_RECORDER(gestureShutdown)
RUNNER_PASS_RECORDER(socketsFreeAll)
RUNNER_PASS_RECORDER(particlesFreeAll)
RUNNER_PASS_RECORDER(texturesFreeAll)
RUNNER_PASS_RECORDER(windowDestroy)
RUNNER_PASS_RECORDER(audioStopAll)
RUNNER_PASS_RECORDER(registerGraphics)
RUNNER_PASS_RECORDER(registerAudio)
RUNNER_PASS_RECORDER(registerVertexBuffers)
RUNNER_PASS_RECORDER(registerShaders)
RUNNER_PASS_RECORDER(registerSteam)
RUNNER_PASS_RECORDER(registerLayers)
#undef RUNNER_PASS_RECORDER

void RunnerPass_Observe(const char* step, void*) {
    // Steps go into the same list as the hooks, which shows at which step a hook was called.
    g_events.push_back(step);
}

class RunnerPass : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_console.clear();
        g_passes.clear();
        g_steps = 0;
        g_noteCleanUp = false;
        Console_SetSink(RunnerPass_Capture, nullptr);
        // The test's name and the process id together keep tests that run at once in separate
        // processes out of each other's folders.
        const std::string unique =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid());
        m_dir = std::filesystem::temp_directory_path() / unique;
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / "pass.win").string();
        // Saves go below the test's own folder and vanish with it. The save path is reset only
        // after the variable has changed, here and again in TearDown; keep that order.
        setenv("XDG_DATA_HOME", (m_dir / "save").string().c_str(), 1);
        setenv("RUNNER_FAKE_CLOCK", "1", 1);
        setenv("RUNNER_FRAMES", "50", 1);
        Platform_ResetSavePrePend();
        databuilder::DataFileBuilder file;
        RunnerPass_Build(file);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a file that was not written.
        ASSERT_TRUE(file.WriteFile(m_path));
    }
    void TearDown() override {
        // The observer, the hooks, the environment and the console sink all belong to the process,
        // not to the fixture. Each has to be put back here, or the next test would record into its
        // lists from this one's settings.
        Runner_SetShutdownObserver(nullptr, nullptr);
        Shell_ResetHooks();
        unsetenv("RUNNER_FAKE_CLOCK");
        unsetenv("RUNNER_FRAMES");
        unsetenv("XDG_DATA_HOME");
        Platform_ResetSavePrePend();
        Console_SetSink(nullptr, nullptr);
        Variable_BuiltIn_Free();
        CoreBootstrap_SetVariableCounts(0, 0);
        std::filesystem::remove_all(m_dir);
    }
    // Takes the list by value because it adds the program name in front and hands out pointers
    // into its own copy of the strings.
    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "runner");
        // Filled only after the insertion above: inserting moves the strings, and pointers taken
        // earlier could be left dangling.
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        Runner_InstallFloors(); // as Runner_InstallAreas does first
        return Runner_Main(int(argv.size()), argv.data(), RunnerPass_Fill);
    }

    std::filesystem::path m_dir;
    std::string m_path;
};

TEST_F(RunnerPass, StartUpTextsComeInTheirOrder) {
    const std::string debugFile = (m_dir / "debug.txt").string();
    ASSERT_EQ(Run({"-game", m_path, "-headless", "-debugoutput", debugFile}), 0) << g_console;
    // Only the relative order is fixed; other console text may come between two entries.
    const char* const order[] = {
        "Setting scheduler resolution to 1\n",
        "Create Error Form\n",
        "Nimb Games Runner",
        "RunnerLoadGame: ",
        "Get Resolution\n",
        "InitQVLFunctions\n",
        "HighScore..\n",
        "Nimb..\n",
        "Fini\n",
        "Create Window\n",
        "Init Graphics\n",
        "IO Init\n",
        "Process Messages\n",
        "Splash!\n",
        "Start Frame\n",
        "Part Create Textures\n",
        "Debug Init Remote Interface\n",
        "VM Init\n",
        "Create Load Form\n",
        "Do The Work\n",
        "LoadGameData()\n",
        "PrepareGame()\n",
        "Run_Start\n",
        "Entering main loop.\n",
        "Not shutting down steam as it is not initialised\n",
        "Unsetting previous scheduler resolution of 1\n",
    };
    size_t at = 0;
    for (const char* text : order) {
        const size_t found = g_console.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << g_console;
        // The next search starts one character past this match, so a text that appears only
        // earlier in the log counts as missing.
        at = found + 1;
    }
    // The start-up console also appended every text to the file.
    std::FILE* f = std::fopen(debugFile.c_str(), "rb");
    // Stops the test here, since reading through a null file pointer would crash the whole test
    // process.
    ASSERT_NE(f, nullptr);
    // Reads at most 65536 bytes and then shrinks the string to what was really read, so no zero
    // padding is searched.
    std::string written(1 << 16, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    const size_t form = written.find("Create Error Form\n");
    ASSERT_NE(form, std::string::npos) << written;
    // The search starts at the earlier text, which checks the order in the file as well as the
    // presence.
    EXPECT_NE(written.find("Do The Work\n", form), std::string::npos) << written;
}

TEST_F(RunnerPass, ShutdownFreesEverySubsystemInItsFixedOrder) {
    // Value-initialised, so each hook that is not assigned below is null.
    ShellHooks hooks{};
    hooks.ioShutdown = RunnerPass_Hook_ioShutdown;
    hooks.profilerFinish = RunnerPass_Hook_profilerFinish;
    hooks.gestureShutdown = RunnerPass_Hook_gestureShutdown;
    hooks.socketsFreeAll = RunnerPass_Hook_socketsFreeAll;
    hooks.particlesFreeAll = RunnerPass_Hook_particlesFreeAll;
    hooks.texturesFreeAll = RunnerPass_Hook_texturesFreeAll;
    hooks.windowDestroy = RunnerPass_Hook_windowDestroy;
    hooks.audioStopAll = RunnerPass_Hook_audioStopAll;
    // Run calls Runner_InstallFloors after this, and the recorders have to survive it, or
    // "[profilerFinish]" would be missing from the list below.
    Shell_SetHooks(hooks);
    Runner_SetShutdownObserver(RunnerPass_Observe, nullptr);
    // Runs without "-headless", so the Step function ends the game and "game end" is recorded
    // before any shutdown step.
    ASSERT_EQ(Run({"-game", m_path}), 0) << g_console;
    // Plain names come from the observer, bracketed ones from the hooks. Most hooks follow the
    // name of their step, but "[ioShutdown]" and "[profilerFinish]" come before the first named
    // step. A step added to the shutdown needs its line here at the right place.
    const std::vector<std::string> expected = {
        "create",
        "game end",
        "[ioShutdown]",
        "[profilerFinish]",
        "gestures",
        "[gestureShutdown]",
        "platform services",
        "sockets",
        "[socketsFreeAll]",
        "steam",
        "sequence manager",
        "highscores",
        "constants",
        "built-in functions",
        "value and variable hooks",
        "motion grids",
        "rooms",
        "instances",
        "persistent instances",
        "object lists",
        "objects",
        "particles",
        "[particlesFreeAll]",
        "sprites",
        "file hook",
        "vertex formats",
        "display",
        "backgrounds",
        "textures",
        "[texturesFreeAll]",
        "scripts",
        "built-in variables",
        "fonts",
        "text",
        "push notifications",
        "files",
        "sequence assets",
        "game data",
        "[audioStopAll]",
        "profiler",
        "graphics",
        "window",
        "[windowDestroy]",
        "gdi",
        "collector hook",
        "buffers",
        "collector roots",
        "data structures",
        "full collection",
        "collector reset",
    };
    EXPECT_EQ(g_events, expected);
    // Counting the observer's names alone, from "gestures" as the first, "built-in functions" is
    // the eighth.
    EXPECT_EQ(Builtin_Count(), 0); // the table went with step 8
}

TEST_F(RunnerPass, ExitRunsTheNamedGameInASecondPassFromAFreshRunState) {
    // Twice: a second process-like run starts as clean as the first.
    for (int run = 0; run < 2; ++run) {
        // Adds the round's number to each failure message, since both rounds fail on the same
        // lines.
        SCOPED_TRACE(run);
        g_events.clear();
        g_passes.clear();
        // Both options name the same file, so the two passes can differ only in their command line
        // and in what the first pass left behind.
        ASSERT_EQ(Run({"-game", m_path, "-exit", m_path}), 0) << g_console;
        EXPECT_EQ(g_events, (std::vector<std::string>{"create", "game end", "create", "game end"}));
        // Has to be fatal, because the lines below index both passes.
        ASSERT_EQ(g_passes.size(), 2u);
        EXPECT_EQ(g_passes[0].parameters,
                  (std::vector<std::string>{"runner", "-game", m_path, "-exit", m_path}));
        // The second pass's command line is the game alone.
        EXPECT_EQ(g_passes[1].parameters, (std::vector<std::string>{"-game", m_path}));
        // Create leaves "Points: " and 77 behind, so a second pass that inherited the run state
        // would show those values here.
        for (const PassView& pass : g_passes) {
            EXPECT_EQ(pass.captionScore, "Score: '");
            EXPECT_EQ(pass.score, 0);
        }
        // The second pass had no "-exit" on its command line, so no third pass is pending.
        EXPECT_FALSE(Runner_RestartFlag());
    }
}

TEST_F(RunnerPass, AFailedStartEndsThePassWithStatusOneAndStillSwitches) {
    // The same missing file is named for both passes, so each leaves an identical message and the
    // two can be counted.
    const std::string missing = (m_dir / "missing.win").string();
    EXPECT_EQ(Run({"-game", missing, "-exit", missing}), 1);
    EXPECT_TRUE(g_events.empty());
    // The switch still happens: the second pass fails the same way.
    const size_t first = g_console.find("FAILED to load File " + missing);
    ASSERT_NE(first, std::string::npos) << g_console;
    // Searching from just past the first match finds only a second message, which proves that the
    // second pass took place.
    EXPECT_NE(g_console.find("FAILED to load File " + missing, first + 1), std::string::npos) << g_console;
}

TEST_F(RunnerPass, BuiltinGroupsRegisterInTheirOrderEachAfterItsText) {
    ShellHooks hooks{};
    hooks.registerGraphics = RunnerPass_Hook_registerGraphics;
    hooks.registerAudio = RunnerPass_Hook_registerAudio;
    hooks.registerVertexBuffers = RunnerPass_Hook_registerVertexBuffers;
    hooks.registerShaders = RunnerPass_Hook_registerShaders;
    hooks.registerSteam = RunnerPass_Hook_registerSteam;
    hooks.registerLayers = RunnerPass_Hook_registerLayers;
    Shell_SetHooks(hooks);
    // This test calls the registration directly, without Runner_Main, and depends on the group
    // texts reaching the sink, so it turns the start-up output on itself.
    Console_EnableStartupOutput();
    // Each group text marks where the table stood when the group began.
    static std::vector<int> s_countAtText;
    // The vector is static so that the sink below can use it without a capture; only a lambda
    // without captures converts to a plain function pointer. Being static, it also keeps old
    // values and must be emptied.
    s_countAtText.clear();
    Console_SetSink(
        [](const tagIConsole*, const char* text, void*) {
            std::string line = text;
            // Group texts are recognised by their ending: "Game..\n" is recorded as "Game.." with
            // the newline cut off, together with the table's size at that moment.
            if (line.size() > 3 && line.compare(line.size() - 3, 3, "..\n") == 0) {
                g_events.push_back(line.substr(0, line.size() - 1));
                s_countAtText.push_back(Builtin_Count());
            } else if (line == "Fini\n") {
                // Closes the last group: its count is the end of that group's range, as each
                // following text is for the group before it.
                g_events.push_back("Fini");
                s_countAtText.push_back(Builtin_Count());
            }
        },
        nullptr);
    // Empties the table first, so that the counts describe this registration and not built-ins
    // left from an earlier one.
    Runner_FreeBuiltins();
    InitQVLFunctions(2);
    // A bracketed entry shows the group text during which an area's hook ran. "[registerSteam]"
    // has no text of its own and runs after the shaders' hook, before "Nimb..".
    const std::vector<std::string> expected = {
        "HighScore..",
        "Game..",
        "Math..",
        "Graphic..",
        "[registerGraphics]",
        "Action..",
        "File..",
        "Resource..",
        "Interaction..",
        "3D..",
        "Particle..",
        "Misc..",
        "DS..",
        "Sound..",
        "[registerAudio]",
        "Physics..",
        "Gamepad..",
        "Buffers..",
        "[registerVertexBuffers]",
        "Networking..",
        "Shaders..",
        "[registerShaders]",
        "[registerSteam]",
        "Nimb..",
        "[registerLayers]",
        "Fini",
    };
    EXPECT_EQ(g_events, expected);
    // Nineteen group texts and "Fini" give twenty counts. The index arithmetic below relies on
    // this, hence the fatal check.
    ASSERT_EQ(s_countAtText.size(), size_t(kBuiltinGroupCount + 1));
    // Which group a built-in was registered in.
    auto groupOf = [](const char* name) {
        int id = -1;
        if (!Code_Function_Find(name, &id)) return std::string("none");
        int group = -1;
        // Finds the last group that began at or before this id. If the counts start 0, 0, 99, then
        // id 98 stops at index 1, "Game..", and id 99 belongs to index 2, "Math..". Groups that
        // registered nothing share a count with the next one and are passed over.
        for (size_t g = 0; g < s_countAtText.size() && s_countAtText[g] <= id; ++g)
            group = int(g);
        // The count taken at "Fini" has no group, so an id at or beyond it is reported as "after".
        return group >= 0 && group < kBuiltinGroupCount ? std::string(Runner_BuiltinGroupText(group))
                                                        : std::string("after");
    };
    const struct {
        const char* builtin;
        const char* group;
    } pinned[] = {
        {"game_end", "Game.."},          {"room_goto", "Game.."},
        {"is_bool", "Math.."},           {"file_text_open_read", "File.."},
        {"sprite_exists", "Resource.."}, {"show_debug_message", "Misc.."},
        {"ds_list_create", "DS.."},      {"buffer_create", "Buffers.."},
    };
    for (const auto& p : pinned)
        EXPECT_EQ(groupOf(p.builtin), p.group) << p.builtin;
    // The highscore group only loads the table: its built-ins belong to the
    // interaction family.
    EXPECT_EQ(s_countAtText[0], s_countAtText[1]);
    // The sizes of the groups whose areas exist.
    const struct {
        const char* group;
        int count;
    } sizes[] = {{"Game..", 99}, {"Math..", 138}, {"File..", 64},
                 {"Misc..", 90}, {"DS..", 136},   {"Buffers..", 40}};
    for (const auto& size : sizes)
        for (int g = 0; g < kBuiltinGroupCount; ++g)
            if (std::string(Runner_BuiltinGroupText(g)) == size.group) {
                // The difference between a group's count and the next text's count is what the
                // group registered. A built-in added to one of these groups needs its number
                // raised here.
                EXPECT_EQ(s_countAtText[size_t(g) + 1] - s_countAtText[size_t(g)], size.count) << size.group;
            }
    // Groups whose areas are not installed register nothing.
    for (const char* empty : {"Graphic..", "Action..", "Interaction..", "3D..", "Particle..", "Sound..",
                              "Physics..", "Gamepad..", "Networking..", "Shaders..", "Nimb.."}) {
        for (int g = 0; g < kBuiltinGroupCount; ++g)
            if (std::string(Runner_BuiltinGroupText(g)) == empty) {
                // The hooks set above only record their names, so even groups whose hook ran, such
                // as "Graphic..", leave the count unchanged.
                EXPECT_EQ(s_countAtText[size_t(g) + 1], s_countAtText[size_t(g)]) << empty;
            }
    }
}

} // namespace

namespace {

TEST_F(RunnerPass, ARelativeGamePathIsMadeAbsoluteBeforeTheFileIsRead) {
    // The working directory belongs to the process. It is restored before the checks and before
    // TearDown, which deletes the folder the test has moved into.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    // No folder "sub" is ever created, so the path opens only if "sub/.." is removed from the text
    // before the file is read.
    const int code = Run({"-game", "./sub/../pass.win", "-headless"});
    std::filesystem::current_path(previous);
    EXPECT_EQ(code, 0) << g_console;
    EXPECT_NE(g_console.find("Game file: " + m_path + "\n"), std::string::npos) << g_console;
}

} // namespace

namespace {

std::string g_dataDirectorySeen;
RValue* RunnerPass_NoteDataDirectory(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    // Asked from inside the game's Create event, because the value is expected to hold only while
    // the pass runs.
    g_dataDirectorySeen = Platform_GetDataDirectory();
    return result;
}

TEST_F(RunnerPass, TheGamesFolderIsTheDataDirectoryForTheLengthOfItsPass) {
    g_dataDirectorySeen.clear();
    const CompiledFunctionEntry saved = g_functions[0];
    // Only the function pointer changes; the name stays, so the entry still matches the data file.
    // The table is shared by all tests here, so the saved entry goes back before anything is
    // checked.
    g_functions[0].function = RunnerPass_NoteDataDirectory;
    const int code = Run({"-game", m_path, "-headless"});
    g_functions[0] = saved;
    EXPECT_EQ(code, 0) << g_console;
    // The directory is reported with a trailing slash, which m_dir itself does not have.
    EXPECT_EQ(g_dataDirectorySeen, m_dir.string() + "/");
    EXPECT_NE(std::string(Platform_GetDataDirectory()), m_dir.string() + "/"); // forgotten afterwards
}

} // namespace

namespace {

// A headless pass never ends its game: its room goes at shutdown, after the
// built-ins, without running any more of the game's code.
TEST_F(RunnerPass, AHeadlessPassFreesItsRoomWithoutCleanUpEvents) {
    // Recording is switched on so that the missing "clean up" below means the event did not run,
    // not that nobody noted it.
    g_noteCleanUp = true;
    EXPECT_EQ(Run({"-game", m_path, "-headless"}), 0) << g_console;
    EXPECT_EQ(g_events, (std::vector<std::string>{"create"}));
    // A pass that ends its game cleans up as its room ends.
    g_events.clear();
    // The same file without "-headless": the Step function now ends the game, so the instance's
    // clean-up runs while the game's code can still be called.
    EXPECT_EQ(Run({"-game", m_path}), 0) << g_console;
    EXPECT_EQ(g_events, (std::vector<std::string>{"create", "game end", "clean up"}));
}

} // namespace

namespace {

TEST_F(RunnerPass, TheSwitchToTheNextGameForgetsAnAbortingError) {
    // Clears options that an earlier test may have left, because this test drives the switch
    // directly without going through Runner_Main.
    Shell_ResetOptions();
    Runner_ParseCommandLine("r -exit next.win");
    Error_Aborting = true;
    Runner_SwitchGame();
    EXPECT_FALSE(Error_Aborting);
    EXPECT_TRUE(Runner_RestartFlag());
    // The new command line holds the game alone, in quotes and without "-exit", which is what
    // keeps the next pass from switching again.
    EXPECT_EQ(Runner_CommandLine(), "-game \"next.win\"");
    // Without "-exit" nothing changes and no pass follows.
    Runner_RestartFlag() = false;
    // Raised again to show that a switch with no game to go to leaves the error alone.
    Error_Aborting = true;
    Runner_SwitchGame();
    EXPECT_TRUE(Error_Aborting);
    EXPECT_FALSE(Runner_RestartFlag());
    // The error flag, the options and the command line are process-wide and TearDown does not
    // touch them, so the test puts them back itself.
    Error_Aborting = false;
    Shell_ResetOptions();
    CommandLine_Release();
}

} // namespace

} // namespace runner_pass_cases
