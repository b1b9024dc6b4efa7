// A whole game with gamepads and virtual buttons: the player reads pad 0's
// left stick and the arrow keys each step. A virtual Xbox-type pad pushes
// it right; then the two buttons of the game's "options.ini" are pressed by
// queued pointer events, left arrow and right arrow in turn.

#include "shell/Runner.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "Manifest.h"
#include "core/base/Console.h"
#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/ConstantTable.h"
#include "core/code/CoreBootstrap.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "core/value/HeldValue.h"
#include "core/value/ValueConversion.h"
#include "platform/Gamepads.h"
#include "platform/Joystick.h"
#include "platform/WindowSystem.h"
#include "shell/Window.h"
#include "shell/WindowInstall.h"
#include "shell/services/ShellHooks.h"
#include "support/RoomRunListeners.h"
#include "world/input/InputState.h"
#include "world/room/RoomRun.h"
#include "world/step/WorldStep.h"
#include "world/variables/BuiltinVariableTable.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string g_padGameConsole;
void PadGameCapture(const tagIConsole*, const char* text, void*) {
    g_padGameConsole += text;
}

std::function<void(CInstance*)> g_padGameStep;

RValue* PadGameStepBody(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    if (g_padGameStep) g_padGameStep(static_cast<CInstance*>(self));
    return result;
}

CallStackFrame* g_padGameHead = nullptr;
CompiledFunctionEntry g_padGameFunctions[] = {{"qvl_Object_player_Step_0", PadGameStepBody, nullptr}};

void PadGameFill(LinkDescriptor* d) {
    d->module.callStackHead = &g_padGameHead;
    d->module.functions = g_padGameFunctions;
    d->module.functionCount = 1;
}

double PadGameCall(const char* builtin, CInstance* self, std::vector<double> numbers) {
    int id = -1;
    if (!Code_Function_Find(builtin, &id)) {
        ADD_FAILURE() << builtin;
        return 0;
    }
    BuiltinRoutine routine = nullptr;
    Code_Function_GetArguments(id, nullptr, &routine, nullptr);
    RValue args[4];
    for (size_t i = 0; i < numbers.size(); ++i) RValue_MakeReal(&args[i], numbers[i]);
    HeldValue result;
    routine(&result.value, self, self, int(numbers.size()), args);
    return result.value.kind == uint32_t(RValueKind::Real) ? result.value.real : 0.0;
}

void PadGameBuild(databuilder::DataFileBuilder& file) {
    databuilder::HeaderFields header;
    header.projectName = "PadGame";
    header.displayName = "Pad Game";
    header.gameFileName = "padgame";
    header.roomOrder = {0};
    header.lastInstanceId = 100001;
    header.featureFlags = 4; // the game may use pads
    databuilder::AddHeader(file, header);
    databuilder::RoomFields room;
    room.name = "field";
    databuilder::AddStepObjectInRoom(file, g_padGameFunctions[0].name, "player", room, 200, 100);
}

void PadGamePointer(bool down, int x, int y) {
    // The pointer follows the mouse: it moves there first.
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = x;
    move.motion.y = y;
    platform::WindowSystem_Get().PushEvent(move);
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    platform::WindowSystem_Get().PushEvent(e);
}

// What the virtual pad's motors were told: (low, high) speeds.
std::vector<std::pair<int, int>> g_padGameRumble;

// A virtual Xbox-type pad, opened so the test can move it.
SDL_Joystick* PadGameAttach(int* index) {
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x045E;
    desc.product_id = 0x028E;
    desc.Rumble = [](void*, Uint16 low, Uint16 high) {
        g_padGameRumble.push_back({low, high});
        return 0;
    };
    *index = SDL_JoystickAttachVirtualEx(&desc);
    return *index >= 0 ? SDL_JoystickOpen(*index) : nullptr;
}

// Runs the game at path in this process with the window installed;
// everything the install changes goes back after the run. keyConstants
// registers the key constants an options file names.
int PadGameMain(const std::string& path, bool keyConstants = true) {
    const StepHooks savedStep = WorldStep_Hooks();
    const InputWindowHooks savedInput = IO_WindowHooks();
    const RoomRunHooks savedRoom = RoomRun_Hooks();
    const SavedRoomRunListeners savedListeners;
    const ShellHooks savedShell = Shell_Hooks();
    Window_Install();
    if (keyConstants) {
        // The networking area's install sets this in the program.
        ShellHooks hooks = Shell_Hooks();
        hooks.constantsInit = [] { Code_Constant_Init(ConstantFlags{}); };
        Shell_SetHooks(hooks);
    }
    char program[] = "runner";
    char game[] = "-game";
    char* argv[] = {program, game, const_cast<char*>(path.c_str())};
    Runner_InstallFloors(); // as Runner_InstallAreas does first
    const int code = Runner_Main(3, argv, PadGameFill);
    g_padGameStep = nullptr;
    Shell_SetHooks(savedShell);
    WorldStep_SetHooks(savedStep);
    IO_SetWindowHooks(savedInput);
    RoomRun_SetHooks(savedRoom);
    platform::Gamepads_Set(nullptr);
    platform::Joystick_SetDevice(nullptr);
    Window_Info() = WindowInfo{};
    return code;
}

// The environment of a pad game's run of frames in dir, its console
// captured.
void PadGameSetUp(const std::filesystem::path& dir, const char* frames) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("RUNNER_FAKE_CLOCK", "1", 1);
    setenv("RUNNER_FRAMES", frames, 1);
    setenv("XDG_DATA_HOME", (dir / "save").string().c_str(), 1);
    g_padGameConsole.clear();
    Console_SetSink(PadGameCapture, nullptr);
}

// Undoes what a pad game's run leaves in the environment and the process,
// the virtual pad (when there is one) included.
void PadGameTidy(const std::filesystem::path& dir, SDL_Joystick* pad = nullptr, int index = -1) {
    Console_SetSink(nullptr, nullptr);
    if (pad != nullptr) {
        SDL_JoystickClose(pad);
        SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    unsetenv("RUNNER_FAKE_CLOCK");
    unsetenv("RUNNER_FRAMES");
    unsetenv("XDG_DATA_HOME");
    Platform_ResetSavePrePend();
    Variable_BuiltIn_Free();
    CoreBootstrap_SetVariableCounts(0, 0);
    std::filesystem::remove_all(dir);
}

TEST(GamepadGame, StickAndOptionsButtonsMoveThePlayer) {
    const std::string unique = "padgame_" + std::to_string(::getpid());
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / unique;
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "game.win").string();
    std::ofstream(dir / "options.ini") << "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n"
                                          "[IO_BUTTON_0]\nX=0\nY=0\nW=40\nH=40\nKEY=VK_LEFT\n"
                                          "[IO_BUTTON_1]\nX=50\nY=0\nW=40\nH=40\nKEY=VK_RIGHT\n";
    databuilder::DataFileBuilder file;
    PadGameBuild(file);
    ASSERT_TRUE(file.WriteFile(path));

    PadGameSetUp(dir, "60");
    int index = -1;
    SDL_Joystick* pad = PadGameAttach(&index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();

    std::vector<double> xs;
    int frame = 0;
    double slots = 0;
    g_padGameStep = [&](CInstance* player) {
        ++frame;
        if (frame == 1) {
            slots = PadGameCall("gamepad_get_device_count", player, {});
            SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
        }
        const double stick = PadGameCall("gamepad_axis_value", player, {0, 32785});
        const double right = PadGameCall("keyboard_check", player, {39});
        const double left = PadGameCall("keyboard_check", player, {37});
        player->x += float(4.0 * stick + 4.0 * (right - left));
        xs.push_back(player->x);
        // The window's queue is read before the next step.
        if (frame == 5) SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
        if (frame == 8) PadGamePointer(true, 70, 20);  // right arrow
        if (frame == 13) PadGamePointer(false, 70, 20);
        if (frame == 16) PadGamePointer(true, 20, 20); // left arrow
        if (frame == 19) PadGamePointer(false, 20, 20);
        if (frame == 22) PadGameCall("game_end", player, {});
    };
    const int code = PadGameMain(path);
    PadGameTidy(dir, pad, index);

    ASSERT_EQ(code, 0) << g_padGameConsole;
    EXPECT_EQ(slots, 12.0);
    ASSERT_GE(xs.size(), 21u) << g_padGameConsole;
    std::vector<double> steps;
    for (size_t i = 1; i < xs.size(); ++i) steps.push_back(std::round(xs[i] - xs[i - 1]));
    // Steps 1..5 by the stick (32767 / 32768 of 4 pixels, rounded), none
    // while nothing is held, a button's first step only pressed (not held),
    // then 4 pixels a step while it is held.
    const std::vector<double> expected = {4, 4, 4, 4, 0, 0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 0, -4, -4, 0, 0};
    EXPECT_EQ(std::vector<double>(steps.begin(), steps.begin() + 20), expected) << g_padGameConsole;
}

// A game built from a manifest that does not give the header's feature
// word gets its pads: the stick moves the player and the vibration it asks
// for reaches the motors.
TEST(GamepadGame, AManifestGameWithoutAFeatureWordGetsItsPad) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("padgame_manifest_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "game.win").string();
    const std::string manifest = R"({"chunks": [
      {"id": "GEN8", "gameFileName": "padgame", "projectName": "PadGame", "displayName": "Pad Game",
       "roomOrder": [0], "lastInstanceId": 100001},
      {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_player_Step_0", "bytecode": [0, 0, 0, 0]}]},
      {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
      {"id": "OBJT", "objects": [{"name": "player", "events": [{"type": 3, "subtype": 0, "code": 0}]}]},
      {"id": "ROOM", "rooms": [{"name": "field", "width": 640, "height": 480, "instances": [
         {"x": 200, "y": 100, "object": 0, "id": 100001}]}]}
    ]})";
    databuilder::DataFileBuilder file;
    databuild::AddManifestText(file, manifest, dir.string() + "/");
    ASSERT_TRUE(file.WriteFile(path));

    PadGameSetUp(dir, "30");
    int index = -1;
    g_padGameRumble.clear();
    SDL_Joystick* pad = PadGameAttach(&index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    std::vector<double> connected, xs;
    g_padGameStep = [&](CInstance* player) {
        if (connected.empty()) {
            SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
            PadGameCall("gamepad_set_vibration", player, {0, 1, 0.5});
        }
        connected.push_back(PadGameCall("gamepad_is_connected", player, {0}));
        player->x += float(4.0 * PadGameCall("gamepad_axis_value", player, {0, 32785}));
        xs.push_back(player->x);
        if (connected.size() == 4) PadGameCall("game_end", player, {});
    };
    const int code = PadGameMain(path);
    PadGameTidy(dir, pad, index);

    ASSERT_EQ(code, 0) << g_padGameConsole;
    EXPECT_EQ(connected, (std::vector<double>{1, 1, 1, 1})) << g_padGameConsole;
    ASSERT_EQ(xs.size(), 4u);
    EXPECT_EQ(std::round(xs[3] - xs[1]), 8.0) << "the stick pushes the player 4 pixels a step";
    ASSERT_FALSE(g_padGameRumble.empty()) << "no vibration reached the pad";
    EXPECT_EQ(g_padGameRumble.front(), (std::pair<int, int>{65535, 32767}));
}

// Mappings load while the built-ins are registered, from the data file's
// header pass: the game's own save folder is already known then, so a
// mapping file the game wrote there is read, and the save folder is named
// once, as the game's.
TEST(GamepadGame, TheMappingFileInTheGamesOwnSaveFolderIsRead) {
    const std::string unique = "padgame_mappings_" + std::to_string(::getpid());
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / unique;
    const std::filesystem::path own = dir / "save" / "PadGame";
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(dir / "save" / "runner");
    const std::string path = (dir / "game.win").string();
    std::ofstream(own / "gamecontrollerdb.txt") << "# the game's own pad\n"
                                                   "0123456789abcdef0123456789abcdef,Own Pad,a:b3,platform:Windows,\n";
    std::ofstream(dir / "save" / "runner" / "gamecontrollerdb.txt")
        << "fedcba9876543210fedcba9876543210,Generic Folder Pad,a:b1,\n";
    databuilder::DataFileBuilder file;
    PadGameBuild(file);
    ASSERT_TRUE(file.WriteFile(path));

    PadGameSetUp(dir, "5");
    Platform_ResetSavePrePend();
    std::string mappings;
    g_padGameStep = [&](CInstance* player) {
        if (!mappings.empty()) return;
        int id = -1;
        ASSERT_TRUE(Code_Function_Find("gamepad_get_hardware_mappings", &id));
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(id, nullptr, &routine, nullptr);
        HeldValue result;
        routine(&result.value, player, player, 0, nullptr);
        mappings = RValue_GetCString(&result.value);
        PadGameCall("game_end", player, {});
    };
    const int code = PadGameMain(path, false);
    PadGameTidy(dir);

    ASSERT_EQ(code, 0) << g_padGameConsole;
    // Latest first: the file's line heads the database.
    EXPECT_EQ(mappings.rfind("0123456789abcdef0123456789abcdef,Own Pad,platform:Windows,a:b3,\n", 0), 0u)
        << mappings;
    EXPECT_EQ(mappings.find("Generic Folder Pad"), std::string::npos) << "another game's folder is not read";
    const std::string line = "SavePrePend = " + own.string() + "/\n";
    const size_t at = g_padGameConsole.find(line);
    ASSERT_NE(at, std::string::npos) << g_padGameConsole;
    EXPECT_EQ(g_padGameConsole.find("SavePrePend = "), at) << g_padGameConsole;
    EXPECT_EQ(g_padGameConsole.find("SavePrePend = ", at + 1), std::string::npos) << "named once: " << g_padGameConsole;
}

} // namespace
