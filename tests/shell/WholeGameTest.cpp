// A whole game through the runner entry and its main loop, on a data file
// made by the builder: room entry order, a persistent instance carried into
// the next room by room_goto, game_restart, and game_save / game_load.

#include "shell/Runner.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "core/base/Console.h"
#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/VariableAccess.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "core/value/HeldValue.h"
#include "core/value/ValueConversion.h"
#include "world/camera/Camera.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/variables/BuiltinVariableTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace whole_game_cases {

namespace {

std::string g_console;
void Capture(const tagIConsole*, const char* text, void*) {
    g_console += text;
}

std::vector<std::string> g_log;
// Run in every step event, with the instance's id and the room's index.
std::function<void(CInstance*)> g_onStep;

void Note(KXObjectBase* self, const char* what) {
    auto* instance = static_cast<CInstance*>(self);
    // Room creation code runs on the global object or a temporary instance.
    const bool stored = instance && instance->objectIndex >= 0 && instance->id >= 100000;
    g_log.push_back((stored ? std::to_string(instance->id) + " " : std::string()) + what);
}

template <int N> RValue* Body(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**);

// Code entry i: its name in the file and what it writes to the log.
struct Entry {
    const char* name;
    const char* note;
};
constexpr Entry kEntries[] = {
    {"qvl_Object_any_PreCreate_0", "pre-create"},
    {"qvl_Object_any_Create_0", "create"},
    {"qvl_Object_any_Other_2", "game start"},
    {"qvl_Object_any_Other_4", "room start"},
    {"qvl_Object_any_Step_0", nullptr},
    {"qvl_Room_first_Create", "room 0 creation code"},
    {"qvl_Room_second_Create", "room 1 creation code"},
    {"qvl_RoomCC_first_0", "creation code"},
    {"qvl_RoomCC_first_1", "creation code"},
    {"qvl_RoomCC_first_2", "creation code"},
    {"qvl_RoomCC_second_0", "creation code"},
    {"qvl_RoomPCC_first_0", "pre-create code"},
    {"qvl_Object_any_Other_5", "room end"},
    {"qvl_Object_any_Other_3", "game end"},
    {"qvl_Object_any_Other_6", "no more lives"},
};
constexpr int kStepCode = 4;
constexpr int kEntryCount = int(sizeof kEntries / sizeof kEntries[0]);

template <int N> RValue* Body(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    if (N == kStepCode) {
        if (g_onStep) g_onStep(static_cast<CInstance*>(self));
    } else {
        Note(self, kEntries[N].note);
    }
    return result;
}

CallStackFrame* g_head = nullptr;
CompiledFunctionEntry g_functions[] = {
    {kEntries[0].name, Body<0>, nullptr},   {kEntries[1].name, Body<1>, nullptr},
    {kEntries[2].name, Body<2>, nullptr},   {kEntries[3].name, Body<3>, nullptr},
    {kEntries[4].name, Body<4>, nullptr},   {kEntries[5].name, Body<5>, nullptr},
    {kEntries[6].name, Body<6>, nullptr},   {kEntries[7].name, Body<7>, nullptr},
    {kEntries[8].name, Body<8>, nullptr},   {kEntries[9].name, Body<9>, nullptr},
    {kEntries[10].name, Body<10>, nullptr}, {kEntries[11].name, Body<11>, nullptr},
    {kEntries[12].name, Body<12>, nullptr}, {kEntries[13].name, Body<13>, nullptr},
    {kEntries[14].name, Body<14>, nullptr},
};
static_assert(sizeof g_functions / sizeof g_functions[0] == kEntryCount);
CompiledNameRecord g_names[] = {{"hp", 100000}};

void Fill(LinkDescriptor* d) {
    d->module.callStackHead = &g_head;
    d->module.functions = g_functions;
    d->module.functionCount = kEntryCount;
    d->module.instanceVariableCount = 1;
    d->module.variableNames = g_names;
    d->module.variableNameCount = 1;
}

void Call(const char* builtin, CInstance* self, std::vector<RValue> args) {
    int id = -1;
    ASSERT_TRUE(Code_Function_Find(builtin, &id)) << builtin;
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int count = 0;
    Code_Function_GetArguments(id, &name, &routine, &count);
    ASSERT_NE(routine, nullptr) << builtin;
    HeldValue result;
    routine(&result.value, self, self, int(args.size()), args.data());
}
RValue Real(double value) {
    RValue v;
    RValue_MakeReal(&v, value);
    return v;
}

double Read(KXObjectBase* object, int variable) {
    HeldValue out;
    if (!Variable_GetValueFromObject(object, variable, kBuiltinVariableNoIndex, &out.value, false, false))
        return -12345;
    return RValue_ToReal(&out.value);
}
void Write(KXObjectBase* object, int variable, double value) {
    RValue v = Real(value);
    Variable_SetValueOnObject(object, variable, kBuiltinVariableNoIndex, &v);
}

// Objects 0, 1 and 3 are plain, object 2 is persistent; each answers
// pre-create, create, game start, room start, room end, game end and step. Room 0 holds one
// instance of objects 0, 1 and 2 (ids 100001 to 100003) with creation code
// (the first also with pre-create code) and has creation code itself; room
// 1 holds one instance of object 3 (id 100004). Both rooms have views
// enabled with one visible view.
void BuildGame(databuilder::DataFileBuilder& file, bool firstRoomPersistent, const std::string& projectName) {
    databuilder::HeaderFields header;
    header.projectName = projectName;
    header.displayName = "Whole Game";
    header.gameFileName = "wholegame";
    header.roomOrder = {0, 1};
    header.lastInstanceId = 100004;
    databuilder::AddHeader(file, header);
    databuilder::CodeFields code;
    for (const Entry& e : kEntries)
        code.entries.push_back({e.name, std::vector<uint32_t>(4, 0)});
    databuilder::AddCode(file, code);
    databuilder::VariablesFields variables;
    variables.instances = 1;
    variables.variables.push_back({"hp", -1, 0, {}});
    databuilder::AddVariables(file, variables);
    databuilder::ObjectsFields objects;
    for (int i = 0; i < 4; ++i) {
        databuilder::ObjectFields o;
        o.name = "obj" + std::to_string(i);
        o.persistent = i == 2;
        o.events.resize(15);
        o.events[0] = {{0, 1}};
        o.events[3] = {{0, kStepCode}};
        o.events[7] = {{2, 2}, {3, 13}, {4, 3}, {5, 12}, {6, 14}};
        o.events[14] = {{0, 0}};
        objects.objects.push_back(o);
    }
    databuilder::AddObjects(file, objects);
    databuilder::RoomsFields rooms;
    databuilder::RoomViewFields view;
    view.visible = true;
    view.viewX = 8;
    view.viewWidth = 320;
    view.viewHeight = 240;
    databuilder::RoomFields first;
    first.name = "first";
    first.creationCode = 5;
    first.persistent = firstRoomPersistent;
    first.flags = 1;
    first.views = {view};
    first.instances = {{10, 20, 0, 100001, 7}, {30, 40, 1, 100002, 8}, {50, 60, 2, 100003, 9}};
    first.instances[0].preCreateCode = 11;
    databuilder::RoomFields second;
    second.name = "second";
    second.creationCode = 6;
    second.flags = 1;
    second.views = {view};
    second.instances = {{70, 80, 3, 100004, 10}};
    rooms.rooms = {first, second};
    databuilder::AddRooms(file, rooms);
}

class WholeGame : public ::testing::Test {
protected:
    void SetUp() override {
        g_console.clear();
        g_log.clear();
        g_onStep = nullptr;
        Console_SetSink(Capture, nullptr);
        const std::string unique =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(::getpid());
        m_dir = std::filesystem::temp_directory_path() / unique;
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / "game.win").string();
        const char* xdg = std::getenv("XDG_DATA_HOME");
        m_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
        setenv("XDG_DATA_HOME", (m_dir / "save").string().c_str(), 1);
        setenv("RUNNER_FAKE_CLOCK", "1", 1);
        setenv("RUNNER_FRAMES", "40", 1);
        Platform_ResetSavePrePend();
    }
    void TearDown() override {
        g_onStep = nullptr;
        unsetenv("RUNNER_FAKE_CLOCK");
        unsetenv("RUNNER_FRAMES");
        if (m_xdg)
            setenv("XDG_DATA_HOME", m_xdg->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        Platform_ResetSavePrePend();
        Console_SetSink(nullptr, nullptr);
        Variable_BuiltIn_Free();
        CoreBootstrap_SetVariableCounts(0, 0);
        std::filesystem::remove_all(m_dir);
    }
    int Run(bool headless = false) {
        databuilder::DataFileBuilder file;
        BuildGame(file, m_firstRoomPersistent, m_projectName);
        EXPECT_TRUE(file.WriteFile(m_path));
        char program[] = "runner";
        char game[] = "-game";
        char headlessOption[] = "-headless";
        char* argv[] = {program, game, m_path.data(), headlessOption};
        Runner_InstallFloors(); // as Runner_InstallAreas does first
        return Runner_Main(headless ? 4 : 3, argv, Fill);
    }

    std::filesystem::path m_dir;
    std::string m_path;
    std::optional<std::string> m_xdg;
    bool m_firstRoomPersistent = false;
    std::string m_projectName = "Game";
};

// What entering the first room logs.
const std::vector<std::string> kFirstRoomEntry = {
    "100001 pre-create", "100001 pre-create code", "100001 create",        "100001 creation code",
    "100002 pre-create", "100002 create",          "100002 creation code", "100003 pre-create",
    "100003 create",     "100003 creation code",   "100001 game start",    "100002 game start",
    "100003 game start", "room 0 creation code",   "100001 room start",    "100002 room start",
    "100003 room start",
};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(WholeGame, RoomsAreEnteredInOrderAPersistentInstanceIsCarriedAndRestartGoesBack) {
    int frame = 0;
    int xSeen = -1;
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex != 2) return; // the persistent one steers
        const int xVariable = Variable_BuiltIn_Find("x");
        ++frame;
        g_log.push_back("frame " + std::to_string(frame) + " in room " +
                        std::to_string(int(Read(self, Variable_BuiltIn_Find("room")))));
        if (frame == 1) Write(self, xVariable, 123);
        if (frame == 2) Call("room_goto", self, {Real(1)});
        if (frame == 3) xSeen = int(Read(self, xVariable));
        if (frame == 4) Call("game_restart", self, {});
        if (frame == 5) Call("game_end", self, {});
    };
    EXPECT_EQ(Run(), 0) << g_console;
    const std::vector<std::string> expected = Concat({
        kFirstRoomEntry,
        {"frame 1 in room 0", "frame 2 in room 0"},
        {"100001 room end", "100002 room end", "100003 room end"},
        // Only the stored instance of the second room is created; the
        // carried one joins the active list after it and gets the room
        // start only.
        {"100004 pre-create", "100004 create", "100004 creation code", "room 1 creation code",
         "100004 room start", "100003 room start"},
        {"frame 3 in room 1", "frame 4 in room 1"},
        // The restart ends the game (the persistent instance goes too) and
        // starts it again.
        {"100004 room end", "100003 room end", "100004 game end", "100003 game end"},
        kFirstRoomEntry,
        {"frame 5 in room 0"},
        {"100001 room end", "100002 room end", "100003 room end", "100001 game end", "100002 game end",
         "100003 game end"},
    });
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(xSeen, 123);
}

TEST_F(WholeGame, ASavedGameIsBackAfterTheNextFrame) {
    int frame = 0;
    struct Seen {
        int room = -1;
        std::vector<int> ids;
        double x = 0, score = 0, hp = 0, scoreRightAfterLoad = 0;
        int camera = -1;
        float cameraX = 0;
    } seen;
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex != 2) return;
        // The runner builds the variable table when it starts.
        const int xVariable = Variable_BuiltIn_Find("x");
        const int scoreVariable = Variable_BuiltIn_Find("score");
        ++frame;
        if (frame == 1) {
            Write(self, xVariable, 77);
            Write(self, scoreVariable, 15);
            Write(self, g_names[0].id, 4);
            Camera_Get(Room_Current()->views[0].camera)->x = 40;
        }
        if (frame == 2) {
            RValue name;
            RValue_MakeString(&name, "slot.sav");
            Call("game_save", self, {name});
            name.Free();
        }
        if (frame == 3) {
            Write(self, xVariable, 5);
            Write(self, scoreVariable, 99);
            Write(self, g_names[0].id, 1);
            Call("room_goto", self, {Real(1)});
        }
        if (frame == 4) {
            RValue name;
            RValue_MakeString(&name, "slot.sav");
            Call("game_load", self, {name});
            name.Free();
            // Nothing is applied before the frame ends.
            seen.scoreRightAfterLoad = Read(self, scoreVariable);
        }
        if (frame == 5) {
            RoomModel* room = Room_Current();
            seen.room = int(Read(self, Variable_BuiltIn_Find("room")));
            for (CInstance* i = room->activeFirst; i; i = i->nextActive)
                seen.ids.push_back(i->id);
            seen.x = Read(self, xVariable);
            seen.score = Read(self, scoreVariable);
            seen.hp = Read(self, g_names[0].id);
            seen.camera = room->views[0].camera;
            if (CCamera* camera = Camera_Get(seen.camera)) seen.cameraX = camera->x;
            Call("game_end", self, {});
        }
    };
    EXPECT_EQ(Run(), 0) << g_console;
    EXPECT_EQ(frame, 5) << g_console;
    EXPECT_EQ(seen.scoreRightAfterLoad, 99.0);
    EXPECT_EQ(seen.room, 0);
    EXPECT_EQ(seen.ids, (std::vector<int>{100001, 100002, 100003}));
    EXPECT_EQ(seen.x, 77.0);
    EXPECT_EQ(seen.score, 15.0);
    EXPECT_EQ(seen.hp, 4.0);
    EXPECT_GE(seen.camera, 0);
    EXPECT_EQ(seen.cameraX, 40.0f);
}

// What the persistent instance saw in each frame of a run.
struct FrameRecord {
    std::vector<double> times, deltas, seeds, draws;
};

double CallForNumber(const char* builtin, CInstance* self, std::vector<RValue> args) {
    int id = -1;
    if (!Code_Function_Find(builtin, &id)) return -1;
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int count = 0;
    Code_Function_GetArguments(id, &name, &routine, &count);
    if (!routine) return -1;
    HeldValue result;
    routine(&result.value, self, self, int(args.size()), args.data());
    return RValue_ToReal(&result.value);
}

TEST_F(WholeGame, TheEnvironmentSetsTheFrameLimitTheFakeClockAndTheSeed) {
    FrameRecord record;
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex != 2) return;
        record.times.push_back(Read(self, Variable_BuiltIn_Find("current_time")));
        record.deltas.push_back(Read(self, Variable_BuiltIn_Find("delta_time")));
        record.seeds.push_back(CallForNumber("random_get_seed", self, {}));
        record.draws.push_back(CallForNumber("irandom", self, {Real(1000000)}));
    };
    const auto runWithSeed = [&](const char* seed) {
        record = FrameRecord{};
        setenv("RUNNER_FRAMES", "3", 1);
        setenv("RUNNER_SEED", seed, 1);
        EXPECT_EQ(Run(), 0) << g_console;
        unsetenv("RUNNER_SEED");
        return record;
    };
    const FrameRecord first = runWithSeed("42");
    // Three frames on the fake clock, each one period of the header's game
    // speed of 60 (the game is in new mode): 16666 us, in milliseconds.
    EXPECT_EQ(first.times, (std::vector<double>{16, 33, 49}));
    ASSERT_EQ(first.deltas.size(), 3u);
    // The steps' starts are 16666 us apart (whole microseconds of a 60th).
    EXPECT_EQ(first.deltas[1], 16666.0);
    EXPECT_EQ(first.deltas[2], 16666.0);
    EXPECT_EQ(first.seeds, (std::vector<double>{42, 42, 42}));
    ASSERT_EQ(first.draws.size(), 3u);
    EXPECT_EQ(runWithSeed("42").draws, first.draws);
    EXPECT_NE(runWithSeed("43").draws, first.draws);
    // An unreadable value is reported and the limit not taken.
    setenv("RUNNER_FRAMES", "many", 1);
    int frames = 0;
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex == 2 && ++frames == 7) Call("game_end", self, {});
    };
    g_console.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(frames, 7);
    EXPECT_NE(g_console.find("Ignoring RUNNER_FRAMES=\"many\""), std::string::npos) << g_console;
}

// A persistent room left and entered again keeps its instances as they were
// and runs only the room start; the carried instance joins after them.
TEST_F(WholeGame, APersistentRoomIsFoundAgainWithoutCreationEvents) {
    m_firstRoomPersistent = true;
    int frame = 0;
    double xAfter = 0;
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex != 2) return;
        const int xVariable = Variable_BuiltIn_Find("x");
        ++frame;
        g_log.push_back("frame " + std::to_string(frame) + " in room " +
                        std::to_string(int(Read(self, Variable_BuiltIn_Find("room")))));
        if (frame == 1) {
            RValue x = Real(55);
            Variable_SetValueOnId(100001, xVariable, kBuiltinVariableNoIndex, &x);
            Call("room_goto", self, {Real(1)});
        }
        if (frame == 2) Call("room_goto", self, {Real(0)});
        if (frame == 3) {
            xAfter = Read(Instance_FindById(100001), xVariable);
            Call("game_end", self, {});
        }
    };
    EXPECT_EQ(Run(), 0) << g_console;
    const std::vector<std::string> expected = Concat({
        kFirstRoomEntry,
        {"frame 1 in room 0", "100001 room end", "100002 room end", "100003 room end"},
        {"100004 pre-create", "100004 create", "100004 creation code", "room 1 creation code",
         "100004 room start", "100003 room start"},
        {"frame 2 in room 1", "100004 room end", "100003 room end"},
        {"100001 room start", "100002 room start", "100003 room start"},
        {"frame 3 in room 0", "100001 room end", "100002 room end", "100003 room end", "100001 game end",
         "100002 game end", "100003 game end"},
    });
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(xAfter, 55.0);
}

// A saved game keeps a persistent room that is not current: loading it and
// going back there finds the room's instances as they were at the save.
TEST_F(WholeGame, ASavedGameKeepsAPersistentRoomThatIsNotCurrent) {
    m_firstRoomPersistent = true;
    int frame = 0;
    struct Seen {
        int roomAfterLoad = -1;
        double x = 0;
        std::vector<int> ids;
    } seen;
    const auto file = [] {
        RValue name;
        RValue_MakeString(&name, "persistent.sav");
        return name;
    };
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex != 2) return;
        const int xVariable = Variable_BuiltIn_Find("x");
        ++frame;
        if (frame == 1) {
            RValue x = Real(55);
            Variable_SetValueOnId(100001, xVariable, kBuiltinVariableNoIndex, &x);
            Call("room_goto", self, {Real(1)});
        }
        if (frame == 2) {
            RValue name = file();
            Call("game_save", self, {name});
            name.Free();
            Call("room_goto", self, {Real(0)});
        }
        if (frame == 3) {
            RValue x = Real(1);
            Variable_SetValueOnId(100001, xVariable, kBuiltinVariableNoIndex, &x);
            RValue name = file();
            Call("game_load", self, {name});
            name.Free();
        }
        if (frame == 4) {
            seen.roomAfterLoad = int(Read(self, Variable_BuiltIn_Find("room")));
            Call("room_goto", self, {Real(0)});
        }
        if (frame == 5) {
            for (CInstance* i = Room_Current()->activeFirst; i; i = i->nextActive)
                seen.ids.push_back(i->id);
            seen.x = Read(Instance_FindById(100001), xVariable);
            Call("game_end", self, {});
        }
    };
    EXPECT_EQ(Run(), 0) << g_console;
    EXPECT_EQ(frame, 5);
    EXPECT_EQ(seen.roomAfterLoad, 1);
    EXPECT_EQ(seen.ids, (std::vector<int>{100001, 100002, 100003}));
    EXPECT_EQ(seen.x, 55.0);
}

// The save folder is named from the project name in the data file's header,
// made safe as one folder name, so two games never read each other's saves.
TEST_F(WholeGame, EachGameSavesIntoTheFolderOfItsOwnName) {
    const struct {
        const char* projectName;
        const char* folder;
    } games[] = {{"Alpha", "Alpha"}, {"Beta", "Beta"}, {"../Up/Out", ".._Up_Out"}};
    for (const auto& game : games) {
        SCOPED_TRACE(game.projectName);
        m_projectName = game.projectName;
        g_onStep = [&](CInstance* self) {
            if (self->objectIndex != 2) return;
            RValue file, section, key, value;
            RValue_MakeString(&file, "progress.ini");
            RValue_MakeString(&section, "game");
            RValue_MakeString(&key, "name");
            RValue_MakeString(&value, game.projectName);
            Call("ini_open", self, {file});
            Call("ini_write_string", self, {section, key, value});
            Call("ini_close", self, {});
            Call("game_end", self, {});
            for (RValue* v : {&file, &section, &key, &value})
                v->Free();
        };
        EXPECT_EQ(Run(), 0) << g_console;
        const std::filesystem::path saved = m_dir / "save" / game.folder / "progress.ini";
        ASSERT_TRUE(std::filesystem::exists(saved)) << g_console;
        std::FILE* f = std::fopen(saved.string().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char text[256] = {};
        const size_t got = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        EXPECT_NE(std::string(text, got).find(std::string("name=\"") + game.projectName + "\""), std::string::npos);
        EXPECT_NE(g_console.find(std::string("SavePrePend = ") + (m_dir / "save" / game.folder).string() + "/\n"),
                  std::string::npos)
            << g_console;
    }
    size_t folders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "save")) {
        (void)entry;
        ++folders;
    }
    EXPECT_EQ(folders, 3u) << "no folder shared, none left under the runner's own name";
}

// A load of a file that is missing or damaged is refused with a warning;
// the game goes on where it was.
TEST_F(WholeGame, ALoadOfAMissingOrDamagedFileLeavesTheGameRunning) {
    const struct {
        const char* name;
        std::string bytes; // empty: no file
        const char* warning;
    } cases[] = {
        // A name found nowhere leaves the path empty in the message.
        {"missing", "", "WARNING: Game load failed,  not found\n"},
        {"damaged", std::string("\x54\x03\x00\x00garbage", 11), "WARNING: Game load failed, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_console.clear();
        const std::filesystem::path dir = m_dir / "save" / "Game";
        std::filesystem::create_directories(dir);
        const std::string fileName = std::string(c.name) + ".sav";
        std::filesystem::remove(dir / fileName);
        if (!c.bytes.empty()) {
            std::FILE* f = std::fopen((dir / fileName).string().c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
            std::fclose(f);
        }
        int frame = 0;
        double score = 0;
        int room = -1;
        g_onStep = [&](CInstance* self) {
            if (self->objectIndex != 2) return;
            ++frame;
            const int scoreVariable = Variable_BuiltIn_Find("score");
            if (frame == 1) {
                Write(self, scoreVariable, 8);
                RValue name;
                RValue_MakeString(&name, fileName.c_str());
                Call("game_load", self, {name});
                name.Free();
            }
            if (frame == 3) {
                score = Read(self, scoreVariable);
                room = int(Read(self, Variable_BuiltIn_Find("room")));
                Call("game_end", self, {});
            }
        };
        EXPECT_EQ(Run(), 0) << g_console;
        EXPECT_EQ(frame, 3);
        EXPECT_EQ(score, 8.0);
        EXPECT_EQ(room, 0);
        EXPECT_NE(g_console.find(c.warning), std::string::npos) << g_console;
    }
}

// game_save_buffer and game_load_buffer: the load waits for the start of
// the next step.
TEST_F(WholeGame, ABufferSaveIsLoadedAtTheStartOfTheNextStep) {
    int frame = 0;
    double buffer = -1;
    std::vector<double> scores;
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex != 2) return;
        const int score = Variable_BuiltIn_Find("score");
        ++frame;
        if (frame == 1) {
            Write(self, score, 12);
            buffer = CallForNumber("buffer_create", self, {Real(256), Real(1), Real(1)});
            Call("game_save_buffer", self, {Real(buffer)});
            Write(self, score, 3);
        }
        if (frame == 2) {
            Call("game_load_buffer", self, {Real(buffer)});
            scores.push_back(Read(self, score));
        }
        if (frame == 3) {
            scores.push_back(Read(self, score));
            Call("game_end", self, {});
        }
    };
    EXPECT_EQ(Run(), 0) << g_console;
    EXPECT_GE(buffer, 0.0);
    EXPECT_EQ(scores, (std::vector<double>{3, 12}));
}

// lives going from above 0 to below 1 raises no more lives on every
// instance at once, in the middle of the step that wrote it; going up again
// or staying down raises nothing.
TEST_F(WholeGame, LosingTheLastLifeRaisesNoMoreLivesOnEveryInstance) {
    int frame = 0;
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex != 2) return;
        const int lives = Variable_BuiltIn_Find("lives");
        ++frame;
        g_log.push_back("frame " + std::to_string(frame));
        const double written[] = {1, 0, -1, 2, 0};
        if (frame <= 5) Write(self, lives, written[frame - 1]);
        g_log.push_back("lives " + std::to_string(int(Read(self, lives))));
        if (frame == 5) Call("game_end", self, {});
    };
    EXPECT_EQ(Run(), 0) << g_console;
    std::vector<std::string> log(g_log.begin() + std::ptrdiff_t(kFirstRoomEntry.size()), g_log.end());
    const std::vector<std::string> expected = {
        "frame 1",
        "lives 1",
        "frame 2",
        "100001 no more lives",
        "100002 no more lives",
        "100003 no more lives",
        "lives 0",
        "frame 3",
        "lives -1",
        "frame 4",
        "lives 2",
        "frame 5",
        "100001 no more lives",
        "100002 no more lives",
        "100003 no more lives",
        "lives 0",
        "100001 room end",
        "100002 room end",
        "100003 room end",
        "100001 game end",
        "100002 game end",
        "100003 game end",
    };
    EXPECT_EQ(log, expected);
}

// fps is the number of frames of the last whole second: frames start every
// 16666 us on the fake clock, so the 61st (at 1016626 us) is the first of
// the second second and sees the 60 before it.
TEST_F(WholeGame, FpsCountsTheFramesOfTheLastWholeSecond) {
    std::vector<double> fps;
    g_onStep = [&](CInstance* self) {
        if (self->objectIndex == 2) fps.push_back(Read(self, Variable_BuiltIn_Find("fps")));
    };
    setenv("RUNNER_FRAMES", "62", 1);
    EXPECT_EQ(Run(), 0) << g_console;
    ASSERT_EQ(fps.size(), 62u);
    EXPECT_EQ(fps[0], 0.0);
    EXPECT_EQ(fps[59], 0.0);
    EXPECT_EQ(fps[60], 60.0);
    EXPECT_EQ(fps[61], 60.0);
}

// Headless starts the game as any run does (the first room is entered with
// its events) but runs no frame and no game end: shutdown follows at once.
TEST_F(WholeGame, HeadlessEntersTheFirstRoomButRunsNoFrameAndNoGameEnd) {
    int steps = 0;
    g_onStep = [&](CInstance*) { ++steps; };
    EXPECT_EQ(Run(true), 0) << g_console;
    EXPECT_EQ(g_log, kFirstRoomEntry);
    EXPECT_EQ(steps, 0);
    EXPECT_NE(g_console.find("Loaded \"Whole Game\""), std::string::npos) << g_console;
}

} // namespace

} // namespace whole_game_cases
