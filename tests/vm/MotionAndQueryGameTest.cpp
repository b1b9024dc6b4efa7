// Motion, shape-query, instance-by-place, grid and stepping built-ins, and
// going back a room and sleeping, each family a game built by the databuild
// tool and run by the shipped runner: the instances stand where the
// statements put them and what the built-ins answer or change is printed
// and checked line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/TableGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The 4 x 4 sprite 0 (box 0..3, origin 0, 0) and sprite 1 of the same box,
// origin (2, 2) and rotated collision.
std::string MotionAndQuery_Sprites() {
    std::string chunks = assemblygame::kSpriteAndTileset;
    const std::string last = R"("frames": [0]}]},)";
    chunks.replace(chunks.find(last), last.size(),
                   R"("frames": [0]}, {"name": "spr_turned", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
                                      "collisionKind": 2, "originX": 2, "originY": 2, "frames": [0]}]},)");
    return chunks;
}

class MotionAndQueryGame : public ::testing::Test {
protected:
    // Every game carries the sprites, which the objects are given at run
    // time so their instances have boxes to meet.
    void Check(std::vector<tablegame::Case> cases) {
        for (tablegame::Case& c : cases)
            c.chunks = MotionAndQuery_Sprites();
        tablegame::Check(dir.Path(), cases);
    }

    assemblygame::GameDirectory dir{"motion-and-query-game"};
};

// The motion vector set, added to and aimed at a point, snapped to a grid,
// and the point and box tests of the caller. obj_main (the caller) shows the
// sprite from the middle on, so its box is (x, y) .. (x + 3, y + 3).
TEST_F(MotionAndQueryGame, MotionVectorSnapAndDistances) {
    Check({{"motion",
            {// Direction 90 at speed 5: straight up, the cosine's residue snapped away.
             "motion_set(90, 5)", "show builtin.hspeed", "show builtin.vspeed", "show builtin.direction",
             // A negative direction wraps into 0..360.
             "motion_set(-90, 2)", "show builtin.direction", "show builtin.vspeed",
             // From rest, 3 right then 3 up: direction 45, speed sqrt(18).
             "motion_set(0, 0)", "motion_add(0, 3)", "motion_add(90, 3)", "show builtin.direction",
             "show string_format(builtin.speed, 1, 4)", "show builtin.vspeed",
             // Towards (10, 0) from (0, 0) at speed 2.
             "move_towards_point(10, 0, 2)", "show builtin.direction", "show builtin.hspeed",
             // Towards (0, 10) at speed 4: straight down.
             "move_towards_point(0, 10, 4)", "show builtin.direction", "show builtin.vspeed",
             "show builtin.speed",
             // Towards its own place: hspeed and vspeed become 0, which sets
             // direction 0, and the speed is then given in that direction.
             "move_towards_point(0, 0, 3)", "show builtin.direction", "show builtin.hspeed",
             "show builtin.speed", "motion_set(0, 0)",
             // Snapping: 24 on 16 is 1.5 (rounds to 2), 8 on 16 is 0.5 (to 0).
             "builtin.x = 24", "builtin.y = 8", "move_snap(16, 16)", "show builtin.x", "show builtin.y",
             // A grid of 0 leaves its axis alone; 7 on 5 is 1.4 (to 1).
             "builtin.x = 13", "builtin.y = 7", "move_snap(0, 5)", "show builtin.x", "show builtin.y",
             // Distance to the box 10..13 x 10..13.
             "builtin.sprite_index = 0", "builtin.x = 10", "builtin.y = 10", "show distance_to_point(16, 17)",
             "show distance_to_point(11, 12)", "show distance_to_point(4, 10)",
             "show distance_to_point(10, 13)",
             // Edges belong to the rectangle, which is not put in order.
             "show point_in_rectangle(5, 5, 0, 0, 10, 10)", "show point_in_rectangle(10, 10, 0, 0, 10, 10)",
             "show point_in_rectangle(5, 5, 10, 10, 0, 0)", "show point_in_rectangle(11, 5, 0, 0, 10, 10)",
             "show point_in_rectangle(5, -0.5, 0, 0, 10, 10)"},
            {"0", "-5", "90",          // set up
             "270", "2",               // negative direction
             "45", "4.2426", "-3",     // added
             "0", "2",                 // towards a point
             "270", "4", "4",          // straight down
             "0", "3", "3",            // towards its own place
             "32", "0", "13", "5",     // snapped
             "5", "0", "6", "0",       // distances
             "1", "1", "0", "0", "0"}}});
}

// Free places and moves out of, and bounces off, other instances: w is a
// solid obj_three at (30, 30), n a plain obj_two at (50, 50), each with the
// box of sprite 0; the caller shows the sprite too.
TEST_F(MotionAndQueryGame, PlacesFreeOfSolidsAndMovesOutAndBouncesOff) {
    const std::vector<std::string> world = {"object_set_sprite(1, 0)", "object_set_solid(1, 1)",
                                            "object_set_sprite(2, 0)", "w = instance_create_depth(30, 30, 0, 1)",
                                            "n = instance_create_depth(50, 50, 0, 2)", "builtin.sprite_index = 0",
                                            "builtin.x = 10", "builtin.y = 10"};
    auto with = [&](std::vector<std::string> statements) {
        statements.insert(statements.begin(), world.begin(), world.end());
        return statements;
    };
    Check({{"place free",
            with({// The box 28..31 overlaps w's 30..33; 26..29 does not.
                  "show place_free(28, 28)", "show place_free(26, 26)", "show place_free(34, 30)",
                  // n is not solid: free, though not empty.
                  "show place_free(50, 50)", "show place_empty(50, 50)", "show place_free(10, 10)"}),
            {"0", "1", "1", "1", "0", "1"}},
           {"move outside",
            with({// Out of w to the right, one pixel a step: clear at 34.
                  "builtin.x = 28", "builtin.y = 30", "move_outside_solid(0, 10)", "show builtin.x",
                  // At most 3 steps: still inside.
                  "builtin.x = 28", "move_outside_solid(0, 3)", "show builtin.x",
                  // Upwards, with no limit.
                  "builtin.x = 31", "builtin.y = 31", "move_outside_solid(90, 0)", "show builtin.x",
                  "show builtin.y",
                  // n is not solid: the solid form stays, the all form moves left to 46.
                  "builtin.x = 48", "builtin.y = 50", "move_outside_solid(180, 0)", "show builtin.x",
                  "move_outside_all(180, 0)", "show builtin.x", "show builtin.y"}),
            {"34", "31", "31", "26", "48", "46", "50"}},
           {"bounce",
            with({// Moving right into w's side: hspeed turns.
                  "builtin.x = 24", "builtin.y = 30", "builtin.hspeed = 4", "move_bounce_solid(0)",
                  "show builtin.hspeed", "show builtin.vspeed",
                  // Moving down onto w's top: vspeed turns.
                  "builtin.hspeed = 0", "builtin.x = 30", "builtin.y = 24", "builtin.vspeed = 4",
                  "move_bounce_solid(0)", "show builtin.hspeed", "show builtin.vspeed",
                  // Diagonally into w's corner, both sides free: both turn.
                  "builtin.x = 24", "builtin.y = 24", "builtin.hspeed = 4", "builtin.vspeed = 4",
                  "move_bounce_solid(0)", "show builtin.hspeed", "show builtin.vspeed",
                  // n is not solid: only the all form bounces off it.
                  "builtin.x = 44", "builtin.y = 50", "builtin.vspeed = 0", "builtin.hspeed = 4",
                  "move_bounce_solid(0)", "show builtin.hspeed", "move_bounce_all(0)", "show builtin.hspeed",
                  // Nothing in the way: nothing changes.
                  "builtin.x = 10", "builtin.y = 10", "move_bounce_all(0)", "show builtin.hspeed",
                  // Advanced, straight down onto the middle of w's top: the free
                  // directions found either side are symmetric, so it turns back up.
                  "builtin.x = 30", "builtin.y = 24", "motion_set(270, 4)", "move_bounce_solid(1)",
                  "show builtin.direction",
                  // Advanced with room to move: unchanged.
                  "builtin.x = 10", "builtin.y = 10", "motion_set(30, 4)", "move_bounce_all(1)",
                  "show builtin.direction"}),
            {"-4", "0", "0", "-4", "-4", "-4", "4", "-4", "-4", "90", "30"}}});
}

// The list forms of the shape queries: a at (10, 10), b at (15, 10) and c
// at (40, 40) are obj_three with boxes 10..13, 15..18 and 40..43 square.
// Each query clears the list, then its count and the places of a and b in
// it are printed (-1 when missing); ordered lists go by the distance from
// the query's point to each instance's position.
TEST_F(MotionAndQueryGame, ShapeQueryListsCountAndOrderTheirFinds) {
    std::vector<std::string> s = {"object_set_sprite(1, 0)", "a = instance_create_depth(10, 10, 0, 1)",
                                  "b = instance_create_depth(15, 10, 0, 1)",
                                  "c = instance_create_depth(40, 40, 0, 1)", "l = ds_list_create()"};
    auto query = [&](const std::string& call) {
        s.push_back("ds_list_clear(l)");
        s.push_back("show " + call);
        s.push_back("show ds_list_find_index(l, a)");
        s.push_back("show ds_list_find_index(l, b)");
    };
    query("collision_point_list(16, 11, 1, 0, 0, l, 0)");
    query("collision_point_list(14, 11, 1, 0, 0, l, 0)");
    // Centre (8, 7): a is nearer; centre (15, 7.5): b is.
    query("collision_rectangle_list(0, 0, 16, 14, 1, 0, 0, l, 1)");
    query("collision_rectangle_list(0, 0, 30, 15, 1, 0, 0, l, 1)");
    // About (17, 12), radius 5: a's nearest corner is 4 away.
    query("collision_circle_list(17, 12, 5, 1, 0, 0, l, 1)");
    query("collision_circle_list(17, 12, 3, 1, 0, 0, l, 1)");
    // Centre (16.5, 11.5), half-axes 7.5 and 2.5: both boxes reached.
    query("collision_ellipse_list(9, 9, 24, 14, 1, 0, 0, l, 1)");
    // The circle in 0..11 square passes a's corner (10, 10) by.
    query("collision_ellipse_list(0, 0, 11, 11, 1, 0, 0, l, 0)");
    // Ordered from the line's first end.
    query("collision_line_list(0, 11, 30, 11, 1, 0, 0, l, 1)");
    query("collision_line_list(30, 11, 0, 11, 1, 0, 0, l, 1)");
    query("collision_line_list(14, 0, 14, 30, 1, 0, 0, l, 1)");
    query("instance_position_list(11, 11, 1, l, 0)");
    query("instance_position_list(14, 11, -3, l, 0)");
    // The caller shows the sprite at (12, 10): box 12..15 meets a and b.
    s.insert(s.end(), {"builtin.sprite_index = 0", "builtin.x = 30", "builtin.y = 30"});
    query("instance_place_list(12, 10, 1, l, 1)");
    query("instance_place_list(20, 20, 1, l, 1)");
    // The caller stays where it stood.
    s.insert(s.end(), {"show builtin.x", "show builtin.y"});
    // Without clearing: the count is of the new finds only.
    s.insert(s.end(), {"collision_rectangle_list(0, 0, 20, 14, 1, 0, 0, l, 0)",
                       "show collision_point_list(41, 41, 1, 0, 0, l, 0)", "show ds_list_size(l)",
                       "show ds_list_find_index(l, c)"});
    // The single circle query: the square 15..17 x 10..12 reaches b only.
    s.push_back("show variable_instance_get(collision_circle(16, 11, 1, 1, 0, 0), \"x\")");
    s.push_back("show collision_circle(30, 30, 2, 1, 0, 0)");
    Check({{"lists",
            s,
            {"1", "-1", "0",   // point in b
             "0", "-1", "-1",  // point between them
             "2", "0", "1",    // rectangle, a nearer
             "2", "1", "0",    // rectangle, b nearer
             "2", "1", "0",    // circle, b nearer
             "1", "-1", "0",   // smaller circle
             "2", "1", "0",    // ellipse
             "0", "-1", "-1",  // ellipse passing a corner
             "2", "0", "1",    // line from the left
             "2", "1", "0",    // line from the right
             "0", "-1", "-1",  // line between them
             "1", "0", "-1",   // position in a
             "0", "-1", "-1",  // position between them
             "2", "0", "1",    // place meeting both
             "0", "-1", "-1",  // place meeting none
             "30", "30",       // caller unmoved
             "1", "3", "2",    // appended
             "15", "-4"}}});
}

// Instances found, changed and destroyed by place: a at (10, 10) and b at
// (30, 30) are obj_three with sprite 0; the room's three obj_three and two
// obj_two (100004, 100005) stand at (0, 0) with no sprite.
TEST_F(MotionAndQueryGame, InstancesFoundChangedAndDestroyedByPlace) {
    Check({{"instances",
            {"object_set_sprite(1, 0)", "a = instance_create_depth(10, 10, 0, 1)",
             "b = instance_create_depth(30, 30, 0, 1)",
             // Furthest from (0, 0) and from (31, 31).
             "show variable_instance_get(instance_furthest(0, 0, 1), \"x\")",
             "show variable_instance_get(instance_furthest(31, 31, 1), \"x\")",
             // Both obj_two at the point: distance 0 beats the start, the first wins.
             "show instance_furthest(0, 0, 2)",
             // An instance id names that instance: its own furthest.
             "show instance_furthest(0, 0, 100004)",
             // obj_main into obj_three and back; into its own object nothing happens.
             "instance_change(1, 0)", "show builtin.object_index", "show instance_number(1)",
             "show instance_number(0)", "instance_change(0, 0)", "show builtin.object_index",
             "instance_change(0, 1)", "show builtin.object_index", "show instance_number(1)",
             // The point (11, 11) is in a's box only.
             "show position_empty(11, 11)", "show position_empty(20, 20)", "position_change(11, 11, 2, 0)",
             "show variable_instance_get(a, \"object_index\")", "show variable_instance_get(b, \"object_index\")",
             "show instance_number(2)", "show instance_number(1)",
             // A point in no box destroys nothing; one in b's destroys b.
             "position_destroy(20, 20)", "show instance_exists(a)", "show instance_exists(b)",
             "position_destroy(33, 33)", "show instance_exists(b)", "show instance_exists(a)",
             "show position_empty(31, 31)"},
            {"30", "0",            // furthest
             "100004", "100004",   // ties and ids
             "1", "6", "0",        // changed into obj_three
             "0", "0", "5",        // back, then unchanged
             "0", "1",             // position_empty
             "2", "1", "3", "4",   // a changed into obj_two
             "1", "1", "0", "1",   // b destroyed
             "1"}}});
}

// Grids of cells marked and cleared by rectangles and instance boxes, and
// walks towards a goal recorded into a path or taken one step at a time.
// The grid is 4 x 4 cells of 10 x 10 from (0, 0); the caller shows sprite 0
// at (0, 0) facing direction 0.
TEST_F(MotionAndQueryGame, GridsAndStepsTowardsAGoal) {
    Check({{"planning",
            {"object_set_sprite(1, 0)", "object_set_sprite(2, 0)", "builtin.sprite_index = 0",
             "g = mp_grid_create(0, 0, 4, 4, 10, 10)", "mp_grid_add_rectangle(g, 0, 0, 39, 39)",
             // Columns 0..2, rows 0..1.
             "mp_grid_clear_rectangle(g, 5, 5, 25, 15)", "show mp_grid_get_cell(g, 0, 0)",
             "show mp_grid_get_cell(g, 2, 1)", "show mp_grid_get_cell(g, 3, 1)", "show mp_grid_get_cell(g, 2, 2)",
             "mp_grid_clear_all(g)", "show mp_grid_get_cell(g, 3, 3)", "show mp_grid_get_cell(g, 3, 0)",
             // Corners in any order, the low ends raised to the grid: columns
             // 0..1 (-50 gives 0), rows 0..2 (-3 / 10 truncates to 0).
             "mp_grid_add_rectangle(g, 0, 0, 39, 39)", "mp_grid_clear_rectangle(g, 15, 25, -50, -3)",
             "show mp_grid_get_cell(g, 1, 2)", "show mp_grid_get_cell(g, 0, 0)", "show mp_grid_get_cell(g, 2, 2)",
             "show mp_grid_get_cell(g, 1, 3)", "mp_grid_clear_all(g)",
             // w's box 18..21 x 28..31 covers columns 1..2, rows 2..3.
             "w = instance_create_depth(18, 28, 0, 1)", "mp_grid_add_instances(g, w, 0)",
             "show mp_grid_get_cell(g, 1, 2)", "show mp_grid_get_cell(g, 2, 3)", "show mp_grid_get_cell(g, 0, 2)",
             "show mp_grid_get_cell(g, 1, 1)", "show mp_grid_get_cell(g, 3, 3)",
             // A free walk of steps of 10 to (30, 0): four points, the caller
             // left where it stood.
             "p = path_add()", "show mp_linear_path(p, 30, 0, 10, 0)", "show path_get_number(p)",
             "show path_get_point_x(p, 2)", "show path_get_point_x(p, 3)", "show builtin.x",
             // No step size: nothing recorded.
             "show mp_linear_path(p, 30, 0, 0, 0)", "show path_get_number(p)",
             // s (obj_two, not solid) stands in the way of the step to (20, 0).
             "s = instance_create_depth(18, -2, 0, 2)", "show mp_linear_path(p, 30, 0, 10, 0)",
             "show path_get_number(p)", "show mp_linear_path(p, 30, 0, 10, 1)", "show path_get_number(p)",
             "show mp_linear_path_object(p, 30, 0, 10, 2)", "show path_get_number(p)",
             "show path_get_point_x(p, 1)", "show builtin.x",
             // One step of 4 is taken.
             "show mp_linear_step_object(30, 0, 4, 2)", "show builtin.x", "builtin.x = 0",
             // The same walk by the potential field.
             "show mp_potential_path(p, 30, 0, 10, 4, 0)", "show path_get_number(p)",
             "show path_get_point_x(p, 1)", "show mp_potential_path_object(p, 30, 0, 10, 4, 1)",
             "show path_get_number(p)", "show builtin.x", "show builtin.direction",
             // A factor below 1 records nothing.
             "show mp_potential_path(p, 20, 0, 10, 0.5, 0)", "show path_get_number(p)",
             "show path_get_point_x(p, 3)",
             // n (obj_two) at (12, 20) blocks the look-ahead straight on and
             // 10 degrees either side; 20 degrees clockwise (tried first) passes.
             "n = instance_create_depth(12, 20, 0, 2)", "builtin.y = 20",
             "show mp_potential_step_object(40, 20, 4, 2)", "show builtin.direction",
             "show string_format(builtin.x, 1, 2)", "show string_format(builtin.y, 1, 2)"},
            {"0", "0", "-1", "-1",          // cleared rectangle
             "0", "0",                      // all cleared
             "0", "0", "-1", "-1",          // corners in any order
             "-1", "-1", "0", "0", "0",     // an instance's box
             "1", "4", "20", "30", "0",     // linear path
             "0", "4",                      // no step size
             "1", "4", "0", "2",            // solid only, then all
             "0", "2", "10", "0",           // against obj_two
             "0", "4",                      // one step
             "1", "4", "10", "1", "4", "0", "0",  // potential path
             "0", "4", "30",                // factor below 1
             "0", "340", "3.76", "21.37"}}});
}

// Going back a room: rm_first's obj_main prints the room and goes on to
// rm_second, whose obj_back prints it and goes back; each move is taken
// after its frame, so the rooms alternate.
TEST_F(MotionAndQueryGame, GoingBackARoomReturnsToThePreviousInTheOrder) {
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble({"show builtin.room", "room_goto(1)"});
    std::ofstream(dir.Path() / "back.asm") << callscript::Assemble({"show builtin.room", "room_goto_previous()"});
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "bcgame", "configName": "Default",
   "projectName": "BytecodeGame", "displayName": "Bytecode Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0, 1], "gameSpeed": 30},
  {"id": "CODE", "layout": "new", "entries": [
     {"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"},
     {"name": "qvl_Object_obj_back_Create_0", "assembly": "back.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]},
                             {"name": "obj_back", "events": [{"type": 0, "subtype": 0, "code": 1}]}]},
  {"id": "ROOM", "rooms": [
     {"name": "rm_first", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]},
     {"name": "rm_second", "width": 64, "height": 64, "instances": [{"x": 0, "y": 0, "object": 1, "id": 100002}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=4"});
    assemblygame::ExpectOrderlyEnd(run, false);
    // The start-up banner comes between the first room and the next.
    std::vector<std::string> rooms;
    std::copy_if(run.lines.begin(), run.lines.end(), std::back_inserter(rooms),
                 [](const std::string& line) { return line == "0" || line == "1"; });
    ASSERT_GE(rooms.size(), 4u) << run.output;
    for (size_t i = 0; i < rooms.size(); ++i)
        EXPECT_EQ(rooms[i], i % 2 ? "1" : "0") << run.output;
}

// In the first room of the order there is no room before it: the error is
// reported and the game goes no further.
TEST_F(MotionAndQueryGame, GoingBackFromTheFirstRoomIsAnError) {
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), {"show \"going\"", "room_goto_previous()"});
    assemblygame::ExpectOrderlyEnd(run, true);
    EXPECT_NE(run.output.find("Moving to previous room before the first room."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("going\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
}

// The microsecond timer read around each wait: 0 and a negative wait return
// at once, 150 blocks for at least 150 ms, and 5000 is cut to 3 seconds.
TEST_F(MotionAndQueryGame, SleepBlocksForItsMillisecondsUpToThreeSeconds) {
    const assemblygame::Run run = callscript::RunStatements(
        dir.Path(), {"show \"timer\"", "show get_timer()", "sleep(0)", "sleep(-20)", "show get_timer()",
                     "sleep(150)", "show get_timer()", "sleep(5000)", "show get_timer()"});
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto at = std::find(run.lines.begin(), run.lines.end(), "timer");
    ASSERT_GE(run.lines.end() - at, 5) << run.output;
    std::vector<double> t;
    for (auto line = at + 1; line != at + 5; ++line)
        t.push_back(std::stod(*line));
    EXPECT_LT(t[1] - t[0], 100000) << run.output;
    EXPECT_GE(t[2] - t[1], 150000) << run.output;
    EXPECT_GE(t[3] - t[2], 3000000) << run.output;
    EXPECT_LT(t[3] - t[2], 4500000) << run.output;
}

// Shapes against an instance whose sprite has rotated collision: r shows
// sprite 1 at (20, 20) stretched 4 times across and turned by 45 degrees,
// a bar 16 long and 4 wide from about (13.8, 25.2) to (25.2, 13.8). Its box
// is the square around the bar; the points of the square off the bar meet
// nothing.
TEST_F(MotionAndQueryGame, ShapesMeetOnlyTheTurnedRectangleOfARotatedSprite) {
    Check({{"turned",
            {"object_set_sprite(1, 1)", "r = instance_create_depth(20, 20, 0, 1)",
             "variable_instance_set(r, \"image_xscale\", 4)", "variable_instance_set(r, \"image_angle\", 45)",
             // On the bar, then in the box but off the bar.
             "show instance_exists(collision_point(23, 16, 1, 0, 0))",
             "show instance_exists(collision_point(23, 23, 1, 0, 0))",
             "show instance_exists(collision_point(15, 15, 1, 0, 0))",
             // Across the bar, then beside it.
             "show instance_exists(collision_line(12, 12, 27, 27, 1, 0, 0))",
             "show instance_exists(collision_line(22, 22, 27, 27, 1, 0, 0))",
             // A circle on the bar's end, then one beside the bar.
             "show instance_exists(collision_circle(23, 16, 2, 1, 0, 0))",
             "show instance_exists(collision_ellipse(22, 22, 26, 26, 1, 0, 0))",
             "show instance_exists(collision_rectangle(22, 22, 26, 26, 1, 0, 0))",
             "show instance_exists(collision_rectangle(19, 19, 21, 21, 1, 0, 0))"},
            {"1", "0", "0", "1", "0", "1", "0", "0", "1"}}});
}

// A side of no length gives no direction to test along: the other sides
// decide. The bar above, met by rectangles of no width, of no height and of
// neither where it crosses them, and missed by one of no width beside it
// inside its box; a second turned instance at (45, 45) squashed to no width
// (a line 4 long) is met by a rectangle and a line across it.
TEST_F(MotionAndQueryGame, ASideOfNoLengthSeparatesNothing) {
    Check({{"collapsed",
            {"object_set_sprite(1, 1)", "r = instance_create_depth(20, 20, 0, 1)",
             "variable_instance_set(r, \"image_xscale\", 4)", "variable_instance_set(r, \"image_angle\", 45)",
             "show instance_exists(collision_rectangle(20, 10, 20, 30, 1, 0, 0))",
             "show instance_exists(collision_rectangle(10, 20, 30, 20, 1, 0, 0))",
             "show instance_exists(collision_rectangle(20, 20, 20, 20, 1, 0, 0))",
             "show instance_exists(collision_rectangle(15, 14, 15, 16, 1, 0, 0))", "instance_destroy(r)",
             "q = instance_create_depth(45, 45, 0, 1)", "variable_instance_set(q, \"image_xscale\", 0)",
             "variable_instance_set(q, \"image_angle\", 45)",
             "show instance_exists(collision_rectangle(40, 40, 50, 50, 1, 0, 0))",
             "show instance_exists(collision_line(40, 45, 50, 45, 1, 0, 0))",
             "show instance_exists(collision_rectangle(48, 40, 50, 42, 1, 0, 0))"},
            {"1", "1", "1", "0", "1", "1", "0"}}});
}

// Clearing an object's own event leaves its handler in place: obj_main's
// step event still runs after its step (and a step it lacks) were cleared.
TEST_F(MotionAndQueryGame, ClearingAnEventKeepsItsHandler) {
    tablegame::Case c{"cleared", {"object_event_clear(0, 3, 0)", "object_event_clear(0, 3, 2)"}, {}};
    c.step = {"show \"stepped\""};
    c.stepLines = {"stepped", "stepped"};
    Check({c});
}

// A body's position, angle and spin written through the instance's physics
// variables read back as written: a circle body of a physics room without
// gravity, 0.1 metres a pixel, at (16, 16).
TEST_F(MotionAndQueryGame, PhysicsVariablesMoveTurnAndSpinTheBody) {
    std::ofstream(dir.Path() / "main.asm") << callscript::Assemble(
        {"builtin.phy_position_x = 30", "builtin.phy_position_y = 12", "builtin.phy_rotation = 45",
         "builtin.phy_angular_velocity = 90", "show round(builtin.phy_position_x)",
         "show round(builtin.phy_position_y)", "show round(builtin.phy_rotation)",
         "show round(builtin.phy_angular_velocity)", "show \"end\""});
    assemblygame::Build(dir.Path(), R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "physgame", "configName": "Default",
   "projectName": "PhysicsGame", "displayName": "Physics Game", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_body_Create_0", "assembly": "main.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "TPAG", "entries": [{"sourceWidth": 1, "sourceHeight": 1, "page": 0}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 1, "height": 1, "pixels": [4294967295]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr_dot", "width": 1, "height": 1, "frames": [0]}]},
  {"id": "OBJT", "objects": [
    {"name": "obj_body", "sprite": 0, "physics": {"shape": "circle", "points": [[8, 8], [8, 0]], "density": 1},
     "events": [{"type": 0, "subtype": 0, "code": 0}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_physics", "width": 64, "height": 64, "speed": 30, "physics": true,
     "gravity": [0, 0], "pixelsToMetres": 0.1, "instances": [{"x": 16, "y": 16, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1", "RUNNER_FAKE_CLOCK=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"30", "12", "45", "90", "end"});
}

} // namespace
