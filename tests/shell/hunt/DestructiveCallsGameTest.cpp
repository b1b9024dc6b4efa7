// The hunt for destructive calls made from the callbacks that use the
// thing: every event and callback the runner raises while it holds
// something, crossed with every built-in that frees, replaces or reassigns
// something, aimed at the thing the callback is using, at its owner and at
// its copies (HuntTables.h). Each pair is played by the shipped runner
// (sanitizer build) on one data file; the game must go on, or end with a
// reported error, and never with a sanitizer's report or a signal.
//
// `make test` plays a seeded sample of the pairs (HUNT_PAIRS_COUNT, default
// below; HUNT_SEED picks another sample); `make hunt` plays all of them
// (HUNT_PAIRS_COUNT=all), HUNT_JOBS runs at once.

#include "shell/hunt/HuntGame.h"

#include "assets/header/GameHeader.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/ConstantTable.h"
#include "core/services/BuiltinVariables.h"
#include "shell/Runner.h"
#include "shell/RunnerAreas.h"
#include "shell/services/ShellHooks.h"
#include "support/AssemblyGame.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Pairs `make test` plays, and the seed it draws them with.
constexpr size_t kDestructiveCallsSample = 700;
constexpr uint64_t kDestructiveCallsSeed = 133;

// Pairs whose fault another branch mends (named with it): left out until
// it lands, so that `make test` judges the rest.
struct DestructiveCalls_Elsewhere {
    const char* callback;
    const char* row;
    const char* why;
};
// None now: a skeleton's sprite changed in its own events (branch h-world)
// has landed.
const std::vector<DestructiveCalls_Elsewhere> kDestructiveCallsElsewhere = {};

bool DestructiveCalls_IsElsewhere(const hunt::Pair& pair) {
    const std::string& callback = hunt::Callbacks()[size_t(pair.callback)].name;
    const std::string& call = hunt::Rows()[size_t(pair.row)].call;
    for (const DestructiveCalls_Elsewhere& e : kDestructiveCallsElsewhere)
        if (callback.find(e.callback) != std::string::npos && call.find(e.row) != std::string::npos)
            return true;
    return false;
}

size_t DestructiveCalls_SampleSize(size_t all) {
    const char* given = std::getenv("HUNT_PAIRS_COUNT");
    if (!given) return kDestructiveCallsSample;
    if (std::string(given) == "all") return all;
    return size_t(std::strtoull(given, nullptr, 10));
}

uint64_t DestructiveCalls_Seed() {
    const char* given = std::getenv("HUNT_SEED");
    return given ? std::strtoull(given, nullptr, 10) : kDestructiveCallsSeed;
}

// Fails with each pair that ended the run with a signal or a sanitizer's
// report, or whose callback never came.
void DestructiveCalls_Expect(const std::vector<hunt::Pair>& pairs,
                             const std::vector<hunt::Outcome>& outcomes) {
    size_t finished = 0, errors = 0;
    std::map<std::string, size_t> reported;
    double cpu = 0;
    for (const hunt::Outcome& o : outcomes) {
        if (std::getenv("HUNT_SHOW")) std::printf("%s\n", o.output.c_str());
        finished += o.finished.size();
        cpu += o.cpuSeconds;
        for (int p : o.notRaised)
            ADD_FAILURE() << "never raised: " << hunt::Describe(pairs[size_t(p)]);
        if (o.stoppedAt < 0 && o.stop.empty()) continue;
        if (o.reportedError) {
            ++errors;
            ++reported[o.error.empty() ? o.stop : o.error];
            continue;
        }
        const std::string what = o.stoppedAt >= 0 ? hunt::Describe(pairs[size_t(o.stoppedAt)]) : "a run";
        ADD_FAILURE() << what << ": " << o.stop << "\nthe run's pairs: HUNT_PAIRS_TEXT=\"" << o.pairsText
                      << "\"\n"
                      << o.output.substr(o.output.size() > 20000 ? o.output.size() - 20000 : 0);
    }
    std::printf("hunt: %zu pairs, %zu finished, %zu ended the game, %zu runs, %.1f s of processor time\n",
                pairs.size(), finished, errors, outcomes.size(), cpu);
    for (const auto& [message, count] : reported)
        std::printf("hunt: %zu ended with \"%s\"\n", count, message.c_str());
}

// Registers every built-in as the runner does for a game (every area
// installed) and checks the classification against the registry: every
// built-in classified, one with a destructive word in its name by a row of
// its own name, no row naming a built-in the registry lacks, every
// destructive row calling its own built-in, every variable row a built-in
// variable. Writes each fault into the file; exits with 1 when there is one.
void DestructiveCalls_CheckClassification(const std::string& folder, const std::string& report) {
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    Runner_InstallAreas();
    Game_Header().newMode = true;
    Runner_FreeBuiltins();
    if (Shell_Hooks().cameraRegisterFunctions) Shell_Hooks().cameraRegisterFunctions();
    InitQVLFunctions(2);
    Variable_BuiltIn_Init();
    std::string problems;
    std::set<std::string> registered;
    for (int i = 0; i < Builtin_Count(); ++i) {
        const char* name = nullptr;
        Code_Function_GetArguments(i, &name, nullptr, nullptr);
        if (name) registered.insert(name);
    }
    if (registered.size() < 2000) problems += "only " + std::to_string(registered.size()) + " built-ins\n";
    for (const std::string& name : registered) {
        const hunt::BuiltinClass* row = hunt::Classify(name);
        if (!row) {
            problems += "unclassified: " + name + "\n";
            continue;
        }
        const bool byFamily = row->name[std::strlen(row->name) - 1] == '*';
        for (const char* word : hunt::DestructiveWords())
            if (byFamily && name.find(word) != std::string::npos) {
                problems += "classified by the family " + std::string(row->name) + " alone (\"" + word +
                            "\"): " + name + "\n";
                break;
            }
    }
    for (const hunt::BuiltinClass& row : hunt::BuiltinClasses()) {
        const std::string name = row.name;
        if (name.back() == '*') {
            const std::string prefix = name.substr(0, name.size() - 1);
            const auto at = registered.lower_bound(prefix);
            if (at == registered.end() || at->compare(0, prefix.size(), prefix) != 0)
                problems += "a family row matching nothing: " + name + "\n";
            continue;
        }
        if (!registered.count(name)) problems += "a row naming no built-in: " + name + "\n";
        if (*row.kind && std::string(row.call).find(name) == std::string::npos)
            problems += "a destructive row not calling its built-in: " + name + "\n";
    }
    for (const hunt::VariableClass& row : hunt::VariableClasses())
        if (Variable_BuiltIn_Find(row.name) < 0)
            problems += "a row naming no built-in variable: " + std::string(row.name) + "\n";
    std::ofstream(report) << problems;
    std::_Exit(problems.empty() ? 0 : 1);
}

TEST(DestructiveCallsGame, EveryBuiltinIsClassified) {
    assemblygame::GameDirectory dir("hunt-classes");
    const std::string report = (dir.Path() / "problems.txt").string();
    // The runner's registration in a child: the rest of the shell's tests
    // keep the bare shell.
    EXPECT_EXIT(DestructiveCalls_CheckClassification(dir.Path().string(), report),
                ::testing::ExitedWithCode(0), "")
        << childprogram::ReadText(report);
}

// Every event constant of the runner's table is raised by a callback of the
// hunt or listed as not raised with its reason; neither list names a
// constant the table lacks.
TEST(DestructiveCallsGame, EveryEventConstantIsRaisedOrListed) {
    int count = 0;
    const ConstantRow* rows = Code_Constant_BuiltinRows(&count);
    std::set<std::string> constants, covered;
    for (int i = 0; i < count; ++i)
        if (std::strncmp(rows[i].name, "ev_", 3) == 0) constants.insert(rows[i].name);
    ASSERT_GT(constants.size(), 100u);
    for (const hunt::Callback& cb : hunt::Callbacks())
        for (const std::string& c : cb.constants) {
            EXPECT_TRUE(constants.count(c)) << cb.name << " names no constant " << c;
            covered.insert(c);
        }
    for (const hunt::NotRaised& n : hunt::NotRaisedConstants()) {
        std::string name = n.constant;
        const bool family = name.back() == '*';
        if (family) name.pop_back();
        size_t matched = 0;
        for (const std::string& c : constants) {
            if (family ? c.compare(0, name.size(), name) != 0 : c != name) continue;
            ++matched;
            EXPECT_FALSE(covered.count(c)) << "raised and listed as not raised: " << c;
            covered.insert(c);
        }
        EXPECT_GT(matched, 0u) << "listed as not raised, no constant: " << n.constant;
    }
    for (const std::string& c : constants)
        EXPECT_TRUE(covered.count(c)) << "an event constant no callback raises and no row lists: " << c;
}

TEST(DestructiveCallsGame, ASeededSampleOfThePairsRunsWithoutAFault) {
    assemblygame::GameDirectory dir("hunt");
    hunt::BuildHuntGame(dir.Path());
    std::vector<hunt::Pair> all;
    size_t elsewhere = 0;
    for (const hunt::Pair& p : hunt::AllPairs()) {
        if (DestructiveCalls_IsElsewhere(p))
            ++elsewhere;
        else
            all.push_back(p);
    }
    std::printf("hunt: %zu pairs left to another branch\n", elsewhere);
    std::vector<hunt::Pair> pairs =
        hunt::SamplePairs(all, DestructiveCalls_SampleSize(all.size()), DestructiveCalls_Seed());
    if (std::getenv("HUNT_LIST")) {
        for (size_t i = 0; i < hunt::Callbacks().size(); ++i)
            std::printf("callback %zu: %s\n", i, hunt::Callbacks()[i].name.c_str());
        for (size_t i = 0; i < hunt::Rows().size(); ++i)
            std::printf("row %zu: %s\n", i, hunt::Rows()[i].call.c_str());
        for (size_t i = 0; i < hunt::Kinds().size(); ++i)
            std::printf("kind %zu: %s\n", i, hunt::Kinds()[i].name);
        return;
    }
    // HUNT_PAIRS_TEXT=...: one run of exactly those pairs, as a failure names them.
    if (const char* text = std::getenv("HUNT_PAIRS_TEXT")) {
        const hunt::Outcome o = hunt::RunText(dir.Path(), text);
        std::printf("%s\n%.2f s of processor time\n", o.output.c_str(), o.cpuSeconds);
        EXPECT_TRUE(o.stop.empty()) << o.stop;
        return;
    }
    // HUNT_FILTER=text: the pairs whose description holds the text.
    if (const char* filter = std::getenv("HUNT_FILTER")) {
        pairs.clear();
        for (const hunt::Pair& p : all)
            if (hunt::Describe(p).find(filter) != std::string::npos) pairs.push_back(p);
    }
    std::printf("hunt: %zu pairs of %zu\n", pairs.size(), all.size());
    if (std::getenv("HUNT_SHOW"))
        for (size_t i = 0; i < pairs.size(); ++i)
            std::printf("%zu: %s\n", i, hunt::Describe(pairs[i]).c_str());
    DestructiveCalls_Expect(pairs, hunt::RunPairs(dir.Path(), pairs));
}

// Faults the hunt found, each as the pairs of the table that met it: every
// callback crossed with the call at that aim, played whole on every commit
// (the sample alone may miss them).
struct DestructiveCalls_Found {
    const char* pairs; // a text the pairs' descriptions hold
    const char* fault;
};
const DestructiveCalls_Found kDestructiveCallsFound[] = {
    {"x layer_destroy(T) at the Layer's thing",
     "a layer destroyed by its own begin or end script, or by an event raised while the draw walks it (a draw "
     "event, a skeleton's animation update or event), was freed under the walk; a sequence's create event "
     "destroying its layer freed the element layer_sequence_create was returning"},
    {"code x room_",
     "(the hunt's own) a room's records assigned or cleared stay so: the pair ends its run"},
};

TEST(DestructiveCallsGame, ThePairsOfEachFaultFoundRunWithoutAFault) {
    for (const DestructiveCalls_Found& found : kDestructiveCallsFound) {
        SCOPED_TRACE(found.fault);
        // A folder of its own: runs leave their saves behind.
        assemblygame::GameDirectory dir("hunt-found-pairs");
        hunt::BuildHuntGame(dir.Path());
        std::vector<hunt::Pair> pairs;
        for (const hunt::Pair& p : hunt::AllPairs())
            if (hunt::Describe(p).find(found.pairs) != std::string::npos && !DestructiveCalls_IsElsewhere(p))
                pairs.push_back(p);
        ASSERT_GT(pairs.size(), 20u) << found.pairs;
        DestructiveCalls_Expect(pairs, hunt::RunPairs(dir.Path(), pairs));
    }
}

} // namespace

namespace {

using hunt::SmallObject;

// What the hunt found, each a game of its own that failed before its mend.
class DestructiveCallsFound : public ::testing::Test {
protected:
    // Ended by itself without a report, the lines printed in this order
    // (other lines between them).
    static void ExpectClean(const assemblygame::Run& run, const std::vector<std::string>& lines) {
        assemblygame::ExpectOrderlyEnd(run, false);
        auto at = run.lines.begin();
        for (const std::string& line : lines) {
            at = std::find(at, run.lines.end(), line);
            ASSERT_NE(at, run.lines.end()) << "no line \"" << line << "\" in order\n" << run.output;
            ++at;
        }
    }
    assemblygame::GameDirectory dir{"hunt-found"};
};

// An object whose parent changes while it has instances: they leave the
// old ancestors' instance lists and join the new ones', so an ancestor
// never lists an instance the collector has freed, and a new ancestor's
// with-block and count see them.
TEST_F(DestructiveCallsFound, InstancesFollowTheirObjectToItsNewAncestors) {
    const std::string create = R"(
        global.leaving = instance_create_depth(0, 0, 0, obj_leaf);
        global.joining = instance_create_depth(0, 0, 0, obj_orphan);
        object_set_parent(obj_mid, -1);
        object_set_parent(obj_orphan, obj_base);
        show_debug_message("base " + string(instance_number(obj_base)));
        show_debug_message("mid " + string(instance_number(obj_mid)));
        instance_destroy(global.leaving);
        global.leaving = 0;
        global.frames = 0;
    )";
    const std::string step = R"(
        global.frames = global.frames + 1;
        gc_collect();
        if (global.frames == 3) {
            global.seen = 0;
            with (obj_base) global.seen = global.seen + 1;
            show_debug_message("with base " + string(global.seen));
            instance_destroy(obj_base);
            show_debug_message("after " + string(instance_number(obj_base)));
            game_end();
        }
    )";
    const auto run =
        hunt::RunSmallGame(dir.Path(), {{"obj_main", "", "", false, {{0, 0, create}, {3, 0, step}}},
                                        {"obj_base"},
                                        {"obj_mid", "obj_base"},
                                        {"obj_leaf", "obj_mid"},
                                        {"obj_orphan"}});
    ExpectClean(run, {"base 1", "mid 1", "with base 1", "after 0"});
}

} // namespace

namespace {

// An object made at run time gets its new parent's step and alarm events:
// the per-event lists are built once it has inherited them.
TEST_F(DestructiveCallsFound, AnObjectMadeAtRunTimeStepsByTheEventsItInherits) {
    const std::string create = R"(
        global.child = object_add();
        object_set_parent(global.child, obj_stepper);
        global.made = instance_create_depth(0, 0, 0, global.child);
        with (global.made) alarm[1] = 2;
        global.frames = 0;
    )";
    const std::string step = R"(
        global.frames = global.frames + 1;
        if (global.frames == 4) game_end();
    )";
    const auto run = hunt::RunSmallGame(
        dir.Path(),
        {{"obj_main", "", "", false, {{0, 0, create}, {3, 0, step}}},
         {"obj_stepper",
          "",
          "",
          false,
          {{3, 0, "show_debug_message(\"stepped\");"}, {2, 1, "show_debug_message(\"alarm\");"}}}});
    ExpectClean(run, {"stepped", "alarm", "stepped"});
}

} // namespace

namespace {

// A camera destroyed by its own begin, update or end script: the draw goes
// on with it to the end of the view and frees it after the draw. Its id is
// free at once: the camera the script makes next takes it.
TEST_F(DestructiveCallsFound, ACameraDestroyedByItsOwnScriptLastsToTheEndOfTheDraw) {
    for (const char* stage : {"begin", "update", "end"}) {
        SCOPED_TRACE(stage);
        const std::string create = std::string(R"(
            global.cam = camera_create_view(0, 0, 32, 32);
            view_enabled = true; view_visible[0] = true; view_camera[0] = global.cam;
            camera_set_)") + stage +
                                   R"(_script(global.cam, scr_kill);
            global.frames = 0;
        )";
        const std::string step = R"(
            global.frames = global.frames + 1;
            if (global.frames == 4) {
                show_debug_message("width " + string(camera_get_view_width(global.cam)));
                game_end();
            }
        )";
        const auto run = hunt::RunSmallGame(
            dir.Path(),
            {{"obj_main", "", "spr_a", false, {{0, 0, create}, {3, 0, step}, {8, 0, "draw_self();"}}}},
            {{"scr_kill", R"(
                camera_destroy(global.cam);
                gc_collect();
                camera_create_view(0, 0, 16, 16);
                show_debug_message("killed");
            )"}});
        ExpectClean(run, {"killed", "width 16"});
    }
}

} // namespace

namespace {

// A sequence on one of the room's own layers whose create event, raised as
// the room builds its layers, destroys that layer: the build goes on past
// the layer's other elements (gone with it) to the rest of the room.
TEST_F(DestructiveCallsFound, ARoomSequenceThatDestroysItsLayerAsItIsBuiltEndsThatLayerOnly) {
    const std::string step = R"(
        show_debug_message("assets " + string(layer_exists("Assets")));
        show_debug_message("instances " + string(layer_exists("Instances")));
        game_end();
    )";
    const std::string sequences =
        R"(  {"id": "SEQN", "sequences": [{"name": "seq_kill", "length": 8, "loopMode": 1, "speed": 1,
     "speedType": 1, "events": [{"event": 0, "function": "scr_kill"}]}]},
)";
    const std::string layers =
        R"([{"name": "Instances", "id": 1, "type": 2, "depth": 0, "instances": [100001]},
           {"name": "Assets", "id": 2, "type": 3, "depth": 100,
            "sequences": [{"sequence": 0}, {"sequence": 0}, {"sequence": 0}],
            "sprites": [{"sprite": 0}, {"sprite": 1}]}])";
    const auto run = hunt::RunSmallGame(dir.Path(), {{"obj_main", "", "", false, {{3, 0, step}}}},
                                        {{"scr_kill", R"(
            show_debug_message("killed " + string(layer_exists("Assets")));
            layer_destroy(layer_get_id("Assets"));
            gc_collect();
            show_debug_message("destroyed " + string(layer_exists("Assets")));
        )"}},
                                        10, {}, sequences, layers);
    ExpectClean(run, {"killed 1", "destroyed 0", "assets 0", "instances 1"});
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "killed 1"), 1) << run.output;
}

} // namespace
