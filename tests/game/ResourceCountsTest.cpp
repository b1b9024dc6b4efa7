// debug_event("ResourceCounts") in the running game: every kind the report
// lists comes from the area that owns it, so the game's own sprites, fonts
// and rooms show as the project file has them, and surfaces, motion grids
// and paths the game makes or frees move their lines.

#include "GameHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;
using Counts = std::map<std::string, int>;

// Every report in the console text, in order, as "name: count" pairs.
std::vector<Counts> Reports(const std::string& console) {
    std::vector<Counts> reports;
    std::istringstream lines(console);
    std::string line;
    bool inReport = false;
    while (std::getline(lines, line)) {
        if (line == "Resource Counts") {
            reports.emplace_back();
            inReport = true;
            continue;
        }
        const size_t colon = line.find(": ");
        if (!inReport || colon == std::string::npos) {
            inReport = false;
            continue;
        }
        reports.back()[line.substr(0, colon)] = std::stoi(line.substr(colon + 2));
        // The report ends with the particle emitters.
        if (line.rfind("Particle Emitters: ", 0) == 0) inReport = false;
    }
    return reports;
}

size_t ProjectCount(const nlohmann::json& project, const char* kind) {
    return project.contains(kind) ? project[kind].size() : 0;
}

TEST(GameData, ResourceCountsListTheGamesAssetsAndWhatItMakesAndFrees) {
    std::ifstream projectFile(DRIFTLING_PROJECT_FILE);
    const nlohmann::json project = nlohmann::json::parse(projectFile);

    GameHarness game;
    game.frames = 5;
    bool done = false;
    game.Hang("qvl_Object_obj_titlescreen_Step_0", [&](CInstance* self) {
        if (done) return;
        done = true;
        const auto report = [self] { GameHarness::Call("debug_event", self, {GameHarness::Text("ResourceCounts")}); };
        report();
        const double a = GameHarness::CallNumber("surface_create", self, {GameHarness::Real(32), GameHarness::Real(16)});
        const double b = GameHarness::CallNumber("surface_create", self, {GameHarness::Real(8), GameHarness::Real(8)});
        const double grid = GameHarness::CallNumber(
            "mp_grid_create", self,
            {GameHarness::Real(0), GameHarness::Real(0), GameHarness::Real(10), GameHarness::Real(10),
             GameHarness::Real(16), GameHarness::Real(16)});
        const double path = GameHarness::CallNumber("path_add", self, {});
        report();
        GameHarness::Call("surface_free", self, {GameHarness::Real(a)});
        GameHarness::Call("mp_grid_destroy", self, {GameHarness::Real(grid)});
        GameHarness::Call("path_delete", self, {GameHarness::Real(path)});
        report();
        GameHarness::Call("surface_free", self, {GameHarness::Real(b)});
        GameHarness::Call("game_end", self, {});
    });
    ASSERT_EQ(game.Run(), 0) << game.Console();
    const std::vector<Counts> reports = Reports(game.Console());
    ASSERT_EQ(reports.size(), 3u) << game.Console();

    // The data file's own assets, as the project file lists them.
    const Counts& before = reports[0];
    EXPECT_EQ(before.at("Sprites"), int(ProjectCount(project, "sprites")));
    EXPECT_EQ(before.at("Fonts"), int(ProjectCount(project, "fonts")));
    EXPECT_EQ(before.at("Rooms"), int(ProjectCount(project, "rooms")));
    EXPECT_EQ(before.at("Paths"), int(ProjectCount(project, "paths")));
    EXPECT_EQ(before.at("MP Grids"), 0);
    EXPECT_GE(before.at("Instances"), 1); // the title screen itself

    // What the game made, then freed again.
    struct Change {
        const char* kind;
        int made;
        int freed;
    } changes[] = {{"Surfaces", 2, 1}, {"MP Grids", 1, 1}, {"Paths", 1, 1}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(reports[1].at(c.kind) - before.at(c.kind), c.made);
        EXPECT_EQ(reports[1].at(c.kind) - reports[2].at(c.kind), c.freed);
    }
    // The assets of the data file stay as they were.
    for (const char* kind : {"Sprites", "Fonts", "Rooms"}) EXPECT_EQ(reports[2].at(kind), before.at(kind)) << kind;
}

} // namespace
