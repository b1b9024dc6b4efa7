// Games made by the databuild tool from a manifest (their code as assembly
// text) and run by the shipped runner with RUNNER_BYTECODE=1, as a game's
// data file runs: the test's own directory, the build, the run and what it
// printed. Needs RUNNER_PROGRAM and RUNNER_DATABUILD defined.
#pragma once

#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace assemblygame {

namespace afs = std::filesystem;

// A program file: the create event of obj_main first, then the scripts,
// each after a line ";; script <name>" (script ids 0, 1 ... in that order),
// and obj_main's step event after a line ";; step". A script name ending in
// "!" marks a constructor.
struct Program {
    std::string main, step;
    std::vector<std::pair<std::string, std::string>> scripts;
};

inline Program ReadProgram(const afs::path& path) {
    Program p;
    std::istringstream in(childprogram::ReadText(path));
    std::string line;
    std::string* into = &p.main;
    while (std::getline(in, line)) {
        if (line == ";; step") {
            into = &p.step;
            continue;
        }
        if (line.rfind(";; script ", 0) == 0) {
            p.scripts.emplace_back(line.substr(10), "");
            into = &p.scripts.back().second;
            continue;
        }
        *into += line + "\n";
    }
    return p;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Run {
    int status = -1;
    std::string output;
    std::vector<std::string> lines;
    long peakKilobytes = 0; // the runner's peak resident set
    double cpuSeconds = 0;  // and its processor time
};

// A temporary directory of the running test's own, named by the prefix,
// the suite (when asked for), the test and the process, removed afterwards.
class GameDirectory {
public:
    explicit GameDirectory(const std::string& prefix = "vm-game", bool withSuite = true) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = afs::temp_directory_path() /
                (prefix + "-" + (withSuite ? std::string(info->test_suite_name()) + "-" : std::string()) +
                 info->name() + "-" + std::to_string(::getpid()));
        afs::remove_all(m_dir);
        afs::create_directories(m_dir);
    }
    ~GameDirectory() { afs::remove_all(m_dir); }
    GameDirectory(const GameDirectory&) = delete;
    GameDirectory& operator=(const GameDirectory&) = delete;
    const afs::path& Path() const { return m_dir; }

private:
    afs::path m_dir;
};

// No display, no devices, a save area of the run's own and bytecode even
// where compiled code is linked, plus the extra entries ("NAME=value").
inline std::vector<std::string> Environment(const afs::path& dir,
                                            const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"RUNNER_BYTECODE=1"};
    env.insert(env.end(), extra.begin(), extra.end());
    return childprogram::QuietEnvironment(dir / "save", env);
}

// Runs databuild on dir/game.json into dir/data.win; its exit status (what
// it printed is in dir/databuild.txt).
inline int BuildData(const afs::path& dir, const std::string& manifest) {
    std::ofstream(dir / "game.json") << manifest;
    // The build tool exits as soon as the file is written: its leak check at
    // exit, a third of its run under the sanitizers, finds nothing a game
    // keeps, and every game of the tests is built by it.
    std::vector<std::string> extra;
    if (const char* options = std::getenv("ASAN_OPTIONS"))
        extra.push_back(std::string("ASAN_OPTIONS=") + options + ":detect_leaks=0");
    return childprogram::RunToEnd(
        {RUNNER_DATABUILD, (dir / "game.json").string(), "-o", (dir / "data.win").string()},
        Environment(dir, extra), dir / "databuild.txt");
}

// As BuildData, failing the test when the build fails; the data file.
inline std::string Build(const afs::path& dir, const std::string& manifest) {
    const int built = BuildData(dir, manifest);
    EXPECT_TRUE(WIFEXITED(built) && WEXITSTATUS(built) == 0) << childprogram::ReadText(dir / "databuild.txt");
    return (dir / "data.win").string();
}

// Runs the runner on dir/data.win with the options after "-game <file>"
// and the extra environment; what it printed is in dir/runner.txt.
inline Run RunData(const afs::path& dir, const std::vector<std::string>& arguments = {},
                   const std::vector<std::string>& environment = {},
                   const std::vector<std::string>& launcher = {}) {
    std::vector<std::string> argv = launcher;
    for (const std::string& a :
         {std::string(RUNNER_PROGRAM), std::string("-game"), (dir / "data.win").string()})
        argv.push_back(a);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Run run;
    run.status = childprogram::RunToEnd(argv, Environment(dir, environment), dir / "runner.txt",
                                        &run.peakKilobytes, &run.cpuSeconds);
    run.output = childprogram::ReadText(dir / "runner.txt");
    run.lines = Lines(run.output);
    return run;
}

// What a run of a one-room game may add: options after "-game <file>",
// environment entries, and the header's info flags.
struct RunOptions {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    uint32_t infoFlags = 0;
    // The game's global variable count.
    int globals = 0;
    // Words in place of the create event's assembly, when given.
    std::vector<uint32_t> mainWords;
    // A program the runner is started through (its argv before the runner's).
    std::vector<std::string> launcher;
    // Manifest chunks put before the objects (each followed by a comma), and
    // the sprite obj_main draws (-1 none).
    std::string chunks;
    int mainSprite = -1;
    // Manifest chunks put right after the header (each followed by a comma):
    // those the code's function names are resolved against (EXTN).
    std::string leadingChunks;
    // The header's store app id (0: the game uses no store).
    uint32_t steamAppId = 0;
};

// The environment of a run drawn by OpenGL on llvmpipe without a display,
// then the extra entries.
inline std::vector<std::string> GlEnvironment(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"RUNNER_GPU=gl", "SDL_VIDEODRIVER=offscreen", "GALLIUM_DRIVER=llvmpipe",
                                    "LIBGL_ALWAYS_SOFTWARE=1"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A run on the GL renderer whose output lacks the marker and speaks of
// OpenGL: the machine gave it no context, so the case cannot be judged.
inline bool NoGlContext(const Run& run, const std::string& marker = "\nend\n") {
    return run.output.find(marker) == std::string::npos && run.output.find("OpenGL") != std::string::npos;
}

// The first lines of a manifest: its header chunk, a 64 x 64 game of one
// room with these info flags (and this store app id).
inline std::string ManifestHead(uint32_t infoFlags = 0, uint32_t steamAppId = 0) {
    return R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": )" +
           std::to_string(infoFlags) + R"(, "steamAppId": )" + std::to_string(steamAppId) +
           R"(, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
)";
}

// The last chunks of a manifest: obj_main, whose create event is code entry
// 0, as the only instance (100001) of a 64 x 64 room, then the strings.
inline std::string OneRoomOfMain() {
    return R"(  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})";
}

// Chunks of a 4 x 4 sprite (box 0..3) and a tileset of four 16 x 16 tiles
// on one page.
inline constexpr const char* kSpriteAndTileset = R"(
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 4, "height": 4, "pixels": [1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4,
                                                                        5, 6, 7, 8]}}]},
  {"id": "BGND", "backgrounds": [{"name": "ts", "pageEntry": 0, "tilesetFormat": 2, "tileWidth": 16,
                                  "tileHeight": 16, "columns": 1, "framesPerTile": 1, "tileCount": 4,
                                  "tiles": [0, 1, 2, 3]}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
                                               "frames": [0]}]},)";

// An event of obj_main and the assembly file that is its code.
struct MainEvent {
    int type = 0; // 0 create, 3 step, 8 draw
    int subtype = 0;
    std::string file;
};

// The chunks of a manifest that give obj_main these events: no scripts,
// code entry i for events[i], no variables or functions, then the chunks
// given as between (sprites, pages), then the objects chunk.
inline std::string MainEventChunks(const std::vector<MainEvent>& events, const std::string& between = "") {
    std::string entries, list;
    for (size_t i = 0; i < events.size(); ++i) {
        const MainEvent& e = events[i];
        const char* kind = e.type == 0 ? "Create" : e.type == 3 ? "Step" : e.type == 8 ? "Draw" : nullptr;
        if (kind == nullptr) ADD_FAILURE() << "no name for event type " << e.type;
        const std::string separator = i ? ",\n     " : "";
        entries += separator + R"({"name": "qvl_Object_obj_main_)" + (kind ? kind : "") + "_" +
                   std::to_string(e.subtype) + R"(", "assembly": ")" + e.file + R"("})";
        list += separator + R"({"type": )" + std::to_string(e.type) + R"(, "subtype": )" +
                std::to_string(e.subtype) + R"(, "code": )" + std::to_string(i) + "}";
    }
    return R"(  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [)" +
           entries + R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
)" + between +
           R"(  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [)" + list + R"(]}]},
)";
}

// The last chunks of a manifest: a 64 x 64 room of this name (with these
// fields besides) whose only instance is obj_main (100001), then the strings.
inline std::string MainRoom(const std::string& name = "rm_only", const std::string& fields = "") {
    return R"(  {"id": "ROOM", "rooms": [{"name": ")" + name + R"(", "width": 64, "height": 64, )" + fields +
           R"("instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})";
}

// The manifest of a one-room game under these names whose obj_main runs
// create.asm, step.asm and the asynchronous event file (networking, 68, by
// default; HTTP is 62) as its create, step and asynchronous events.
inline std::string NetworkGameManifest(const std::string& fileName, const std::string& projectName,
                                       const std::string& displayName, int asyncSubtype = 68,
                                       const std::string& asyncFile = "network.asm") {
    const std::string subtype = std::to_string(asyncSubtype);
    return R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": ")" +
           fileName + R"(", "configName": "Default",
   "projectName": ")" +
           projectName + R"(", "displayName": ")" + displayName + R"(", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "CODE", "layout": "new", "entries": [
     {"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Step_0", "assembly": "step.asm"},
     {"name": "qvl_Object_obj_main_Other_)" +
           subtype + R"(", "assembly": ")" + asyncFile + R"("}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
     {"type": 3, "subtype": 0, "code": 1}, {"type": 7, "subtype": )" +
           subtype + R"(, "code": 2}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})";
}

// Builds the program into a one-room game (three instances of obj_three,
// ids 100001-100003, two of obj_two, 100004-100005, then obj_main, 100006,
// whose create and step events are the program) and runs it for two frames
// at most. Runs in one directory share the save area.
inline Run BuildAndRun(const afs::path& dir, const Program& p, const RunOptions& options = {}) {
    std::ofstream(dir / "main.asm") << p.main;
    std::string entries = R"({"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"})";
    if (!options.mainWords.empty()) {
        entries = R"({"name": "qvl_Object_obj_main_Create_0", "bytecode": [)";
        for (size_t i = 0; i < options.mainWords.size(); ++i)
            entries += (i ? ", " : "") + std::to_string(options.mainWords[i]);
        entries += "]}";
    }
    std::string scripts;
    for (size_t i = 0; i < p.scripts.size(); ++i) {
        // A name ending in "!" marks a constructor.
        std::string script = p.scripts[i].first;
        const bool constructor = !script.empty() && script.back() == '!';
        if (constructor) script.pop_back();
        std::ofstream(dir / (script + ".asm")) << p.scripts[i].second;
        const uint32_t code = static_cast<uint32_t>(i + 1) | (constructor ? 0x80000000u : 0u);
        scripts += std::string(i ? ", " : "") + R"({"name": ")" + script + R"(", "code": )" +
                   std::to_string(code) + "}";
        entries += R"(, {"name": "qvl_Script_)" + script + R"(", "assembly": ")" + script + R"(.asm"})";
    }
    std::string events = R"({"type": 0, "subtype": 0, "code": 0})";
    if (!p.step.empty()) {
        std::ofstream(dir / "step.asm") << p.step;
        entries += R"(, {"name": "qvl_Object_obj_main_Step_0", "assembly": "step.asm"})";
        events += R"(, {"type": 3, "subtype": 0, "code": )" + std::to_string(p.scripts.size() + 1) + "}";
    }
    Build(dir, ManifestHead(options.infoFlags, options.steamAppId) + options.leadingChunks + R"(
  {"id": "SCPT", "scripts": [)" +
                   scripts +
                   R"(]},
  {"id": "CODE", "layout": "new", "entries": [)" +
                   entries +
                   R"(]},
  {"id": "VARI", "layout": "new", "globals": )" +
                   std::to_string(options.globals) + R"(, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  )" + options.chunks +
                   R"(
  {"id": "OBJT", "objects": [{"name": "obj_main", "sprite": )" +
                   std::to_string(options.mainSprite) + R"(, "events": [)" + events + R"(]},
                             {"name": "obj_three"}, {"name": "obj_two"}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 1, "id": 100001}, {"x": 0, "y": 0, "object": 1, "id": 100002},
     {"x": 0, "y": 0, "object": 1, "id": 100003}, {"x": 0, "y": 0, "object": 2, "id": 100004},
     {"x": 0, "y": 0, "object": 2, "id": 100005}, {"x": 0, "y": 0, "object": 0, "id": 100006}]}]},
  {"id": "STRG"}
]})");
    // Two frames unless the options give their own count.
    std::vector<std::string> environment = options.environment;
    if (std::none_of(environment.begin(), environment.end(),
                     [](const std::string& e) { return e.rfind("RUNNER_FRAMES=", 0) == 0; }))
        environment.insert(environment.begin(), "RUNNER_FRAMES=2");
    return RunData(dir, options.arguments, environment, options.launcher);
}

inline Run BuildAndRun(const afs::path& dir, const afs::path& programFile, const RunOptions& options = {}) {
    return BuildAndRun(dir, ReadProgram(programFile), options);
}

// The expected lines, one after the other, somewhere in the output.
inline void ExpectLines(const Run& run, const std::vector<std::string>& expected) {
    auto first = std::find(run.lines.begin(), run.lines.end(), expected.front());
    ASSERT_NE(first, run.lines.end()) << run.output;
    ASSERT_GE(size_t(run.lines.end() - first), expected.size()) << run.output;
    EXPECT_EQ(std::vector<std::string>(first, first + long(expected.size())), expected) << run.output;
}

inline void ExpectNoSanitizerReport(const std::string& output) {
    EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error:"), std::string::npos) << output;
}

// Ended by itself, without a sanitizer's report.
inline void ExpectOrderlyEnd(const Run& run, bool failed) {
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status) != 0, failed) << run.output;
    ExpectNoSanitizerReport(run.output);
}

} // namespace assemblygame
