// Bad values reaching a raft or the spawner end the event with the runtime's
// own error, named at the statement's line, instead of crashing or guessing.

#include "RaftTestSupport.h"
#include "objects/PlayerSpawner.h"

#include <string>
#include <vector>

namespace {

using rafttest::GameHarness;

// Takes over the value it is given: once the field is set, the caller's reference is freed here.
// Pass a temporary, and do not use or free it again afterwards.
void ErrorsTest_SetValue(CInstance* instance, int v, RValue value) {
    game::SetSelf(instance, v, &value);
    value.Free();
}
// The same hand-over for a global, used for the strings and arrays that SetGlobalReal cannot
// write.
void ErrorsTest_SetGlobalValue(int v, RValue value) {
    game::SetGlobal(v, &value);
    value.Free();
}

// Each case makes a sound raft, spoils one thing, fires one event by hand and records the error it
// raises. All cases share one game and one step, so whatever a case leaves behind is still there
// for the next.
TEST(GameRaftErrors, BadValuesAreReportedAtTheirLine) {
    struct ErrorCase {
        // More than a label: the loop below compares two of these names to decide when to read the
        // raft's state back, so renaming such a case here alone would leave the -1 in place and
        // fail the test.
        const char* name;
        std::function<void(CInstance* player, CInstance* raft)> spoil;
        // Also decides which instance the event runs on: the player's step runs on the player,
        // everything else on the raft.
        rafttest::EventBody event;
        const char* message; // contained in the error's message
        const char* frame;
    };
    // Destroyed layers are not restored between cases, so the order is part of the test. In the
    // first case direction 4 asks for element 2 * 4 = 8, one past the table's last index 7.
    const ErrorCase cases[] = {
        {"direction outside the table", [](CInstance*, CInstance* r) { rafttest::Set(r, game::kVar_dir, 4); },
         qvl_Object_obj_raft_Step_0, "index out of bounds", "qvl_Object_obj_raft_Step_0 (line 3)"},
        {"direction unset",
         [](CInstance*, CInstance* r) { ErrorsTest_SetValue(r, game::kVar_dir, game::Undefined()); },
         qvl_Object_obj_raft_Step_0, "", "qvl_Object_obj_raft_Step_0 (line 3)"},
        {"movement table not an array",
         [](CInstance*, CInstance* r) { rafttest::Set(r, game::kVar_movetable, 4); }, qvl_Object_obj_raft_Step_0,
         "not an array", "qvl_Object_obj_raft_Step_0 (line 3)"},
        {"wave not a number",
         [](CInstance*, CInstance*) { ErrorsTest_SetGlobalValue(game::kVar_Wave, game::Str("many")); },
         qvl_Object_obj_raft_Create_0, "", "qvl_Object_obj_raft_Create_0 (line 14)"},
        {"cargo table not an array",
         [](CInstance*, CInstance*) { game::SetGlobalReal(game::kVar_cargo_random_table, 5); },
         qvl_Object_obj_raft_Create_0, "not an array", "qvl_Object_obj_raft_Create_0 (line 14)"},
        {"cargo table without the row",
         [](CInstance* p, CInstance*) {
             // An empty outer table has no row for any wave, so the first of the two lookups
             // fails.
             ErrorsTest_SetGlobalValue(game::kVar_cargo_random_table, rafttest::NewArray(p, std::vector<double>{}));
         },
         qvl_Object_obj_raft_Create_0, "index out of bounds", "qvl_Object_obj_raft_Create_0 (line 14)"},
        {"cargo row not an array",
         [](CInstance* p, CInstance*) {
             // Here row 0 exists but is the number 7. The first lookup succeeds and the second,
             // into the row, is the one that fails. This needs a wave that selects row 0, since
             // any other row would be out of bounds instead.
             ErrorsTest_SetGlobalValue(game::kVar_cargo_random_table, rafttest::NewArray(p, std::vector<double>{7}));
         },
         qvl_Object_obj_raft_Create_0, "not an array", "qvl_Object_obj_raft_Create_0 (line 14)"},
        {"no splash layer",
         [](CInstance* p, CInstance* r) {
             GameHarness::Call("layer_destroy", p, {GameHarness::Text("Bloop")});
             // The landing state makes the very next step event the landing, which is where the
             // splash layer is needed.
             rafttest::Set(r, game::kVar_state, 1);
             rafttest::Set(r, game::kVar_cargo, 0);
         },
         qvl_Object_obj_raft_Step_0, "specified layer \"Bloop\" does not exist",
         "qvl_Object_obj_raft_Step_0 (line 19)"},
        {"raft sprite that names none", [](CInstance*, CInstance* r) { rafttest::Set(r, game::kVar_sprite_index, 9999); },
         qvl_Object_obj_raft_Draw_0, "Trying to draw non-existing sprite.", "qvl_Object_obj_raft_Draw_0 (line 1)"},
        // The player's step (run on the player) meets a missing layer where it
        // creates: the timed coconut, the blood of a hit, a wave. "Rafts" goes
        // last, since every case begins with a raft on it.
        {"coconut due without the item layer",
         [](CInstance* p, CInstance*) {
             GameHarness::Call("layer_destroy", p, {GameHarness::Text("Items")});
             rafttest::Set(p, game::kVar_lore, 7);
             // Sets the timer directly to the point where the coconut is due, so a single step
             // event is enough and the test does not have to wait for it.
             rafttest::Set(p, game::kVar_coconut_timer, 600);
         },
         qvl_Object_obj_Player_Step_0, "instance_create_layer :: specified layer \"Items\" does not exist",
         "qvl_Object_obj_Player_Step_0 (line 92)"},
        {"hit without the particle layer",
         [](CInstance* p, CInstance*) {
             GameHarness::Call("layer_destroy", p, {GameHarness::Text("Particles")});
             // The weapon is created exactly at the player's position so that the two touch in the
             // event fired right after. It lies on a layer that no case destroys.
             CInstance* weapon = rafttest::Create(p, rafttest::Get(p, "x"), rafttest::Get(p, "y"), "Instances_1", 2);
             for (int v : {game::kVar_evil, game::kVar_projectile_damage, game::kVar_pierce})
                 rafttest::Set(weapon, v, 1);
             // With no cooldown left the touch counts as a hit, and the hit is what needs the
             // particle layer.
             rafttest::Set(p, game::kVar_damage_cooldown, 0);
         },
         qvl_Object_obj_Player_Step_0, "instance_create_layer :: specified layer \"Particles\" does not exist",
         "qvl_Object_obj_Player_Step_0 (line 54)"},
        {"wave due without the raft layer",
         [](CInstance* p, CInstance*) {
             GameHarness::Call("layer_destroy", p, {GameHarness::Text("Rafts")});
             // The weapon of the case before still touches.
             rafttest::Set(p, game::kVar_damage_cooldown, 30);
             // The cooldown of 30 set above stops the touching weapon from hitting again. Without
             // it the step would end at the missing particle layer, as in the case before, and
             // would not get as far as the wave.
             rafttest::Set(p, game::kVar_lore, 7);
             rafttest::Set(p, game::kVar_raft_timer, 300);
         },
         qvl_Object_obj_Player_Step_0, "instance_create_layer :: specified layer \"Rafts\" does not exist",
         "qvl_Object_obj_Player_Step_0 (line 127)"},
    };
    GameHarness game;
    std::vector<rafttest::RaisedError> errors;
    double landingStateAfter = -1;
    double wrongTableMovetable = -1;
    rafttest::Run(game, 20, [&](CInstance* self, int) {
        for (const ErrorCase& c : cases) {
            // Runs again for each case, ahead of the creation below. Some cases leave a wrong wave
            // or cargo table in the globals, and the next raft's own create event would fail on it
            // outside the error check.
            rafttest::InstallRaidGlobals(self);
            CInstance* raft = rafttest::Create(self, 512, 512, "Rafts", 21);
            // What the create sets anew, if it gets that far.
            if (c.event == qvl_Object_obj_raft_Create_0) rafttest::Set(raft, game::kVar_movetable, 0);
            // From here on the raft is complete. The create cases therefore run the create event a
            // second time on it, now with the spoiled globals.
            c.spoil(self, raft);
            CInstance* target = c.event == qvl_Object_obj_Player_Step_0 ? self : raft;
            // ErrorOf catches what the event raises and keeps the message and the frame, so the
            // loop can go on to the next case within the same step.
            errors.push_back(rafttest::ErrorOf(self, [&] { rafttest::Fire(c.event, target, target); }));
            if (std::string(c.name) == "cargo table not an array")
                wrongTableMovetable = rafttest::Get(raft, "movetable");
            // Read after the error, to see how far the landing got before it stopped.
            if (std::string(c.name) == "no splash layer") landingStateAfter = rafttest::Get(raft, "state");
        }
        return false;
    });
    ASSERT_EQ(errors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NE(errors[i].message, "") << "no error was raised";
        EXPECT_NE(errors[i].message.find(cases[i].message), std::string::npos) << errors[i].message;
        // The frame must match exactly, with the event's name and the line, while the message only
        // has to contain the expected text.
        EXPECT_EQ(errors[i].frame, cases[i].frame);
    }
    // The failed create stops before the movement table; the failed landing
    // leaves the raft in its landing state.
    EXPECT_EQ(wrongTableMovetable, 0.0);
    EXPECT_EQ(landingStateAfter, 1.0);
}

// The foam and beach under a landed piece are drawn only where the room has
// their layers: a room without one (or both) still lands the raft whole,
// with no error: its two pieces (the landing's and the cluster pass's, the
// lander being of its own cluster), the cargo, the raft gone, and the
// shore layer that is there gets a part for each piece.
TEST(GameRaftErrors, LandingInARoomWithoutAShoreLayerCompletes) {
    // The layers in missing are destroyed before the landing, and those in kept are counted before
    // and after it. Together they cover both shore layers in each case.
    struct ShoreCase {
        std::vector<const char*> missing;
        std::vector<const char*> kept;
    };
    const ShoreCase cases[] = {
        {{"Foam"}, {"Beach"}},
        {{"Beach"}, {"Foam"}},
        {{"Foam", "Beach"}, {}},
    };
    for (const ShoreCase& c : cases) {
        SCOPED_TRACE(std::string("without ") + c.missing.front() + (c.missing.size() > 1 ? " and more" : ""));
        // Each case gets a game of its own, because a layer destroyed for one case would still be
        // missing in the next.
        GameHarness game;
        // Starts out as an error, so a body that did not run cannot be mistaken for a landing
        // without one.
        rafttest::RaisedError err{"not run", ""};
        double islands = -1, gold = -1, raftLeft = -1;
        std::vector<double> shoreParts;
        rafttest::Run(game, 20, [&](CInstance* self, int) {
            rafttest::InstallRaidGlobals(self);
            // Counts the elements on a layer found by its name. It is called for the kept layers
            // alone, as a destroyed one has no elements to ask for.
            auto elements = [&](const char* layer) {
                const double id = GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text(layer)});
                RValue all = GameHarness::CallBuiltin("layer_get_all_elements", self, {GameHarness::Real(id)});
                return GameHarness::CallNumber("array_length", self, {all});
            };
            CInstance* raft = rafttest::Create(self, 512, 512, "Rafts", 21);
            // Taken before the landing, which destroys the raft; its absence is then checked by id
            // and not through the old pointer.
            const double raftId = raft->id;
            for (const char* layer : c.missing)
                GameHarness::Call("layer_destroy", self, {GameHarness::Text(layer)});
            rafttest::Set(raft, game::kVar_state, 1);
            rafttest::Set(raft, game::kVar_cargo, 2);
            // The room may already hold pieces and gold, so both are counted before and after the
            // landing and the difference is what the raft left.
            const double islandsBefore = GameHarness::CallNumber("instance_number", self, {rafttest::Real(9)});
            const double goldBefore = GameHarness::CallNumber("instance_number", self, {rafttest::Real(6)});
            std::vector<double> partsBefore;
            for (const char* layer : c.kept)
                partsBefore.push_back(elements(layer));
            err = rafttest::ErrorOf(self, [&] { rafttest::Fire(qvl_Object_obj_raft_Step_0, raft, raft); });
            islands = GameHarness::CallNumber("instance_number", self, {rafttest::Real(9)}) - islandsBefore;
            gold = GameHarness::CallNumber("instance_number", self, {rafttest::Real(6)}) - goldBefore;
            raftLeft = rafttest::Exists(self, raftId) ? 1 : 0;
            for (size_t i = 0; i < c.kept.size(); ++i)
                shoreParts.push_back(elements(c.kept[i]) - partsBefore[i]);
            return false;
        });
        EXPECT_EQ(err.message, "") << err.frame;
        EXPECT_EQ(islands, 2.0);
        EXPECT_EQ(gold, 1.0);
        EXPECT_EQ(raftLeft, 0.0);
        // Two pieces give two parts on each kept layer. With both layers missing the two vectors
        // are empty and compare equal, so that case rests on the other checks.
        EXPECT_EQ(shoreParts, std::vector<double>(c.kept.size(), 2.0));
    }
}

// Calls the spawner directly instead of through the player's step. An instance of object 13
// carries the variables it reads, and the number 3 takes the place of the arrangement table.
TEST(GameRaftErrors, SpawnerTablesThatAreNoArraysAreReported) {
    GameHarness game;
    rafttest::RaisedError error;
    double rafts = -1;
    rafttest::Run(game, 20, [&](CInstance* self, int) {
        rafttest::InstallRaidGlobals(self);
        CInstance* h = rafttest::Create(self, 100, 100, "Instances_1", 13);
        // A timer of 300 makes the wave due at once, as in the player's case above, so the spawner
        // goes on to read its tables.
        rafttest::Set(h, game::kVar_raft_timer, 300);
        rafttest::Set(h, game::kVar_lore, 7);
        for (int v : {game::kVar_raft_direction, game::kVar_raft_choice, game::kVar_raft_cluster_spawn_index})
            rafttest::Set(h, v, 0);
        rafttest::Set(h, game::kVar_raft_arrangements, 3);
        error = rafttest::ErrorOf(self, [&] {
            RValue result = game::Undefined();
            // The error reports the name given to this frame, which is how the check tells that it
            // arose inside the spawner call. The result is declared first so that it outlives the
            // frame pointing to it.
            CompiledFrame frame("spawner_errors_test", h, &result);
            game::Player_RaftWaveSpawner(frame, h);
        });
        rafts = GameHarness::CallNumber("instance_number", self, {rafttest::Real(21)});
        return false;
    });
    EXPECT_NE(error.message.find("not an array"), std::string::npos) << error.message;
    EXPECT_EQ(error.frame, "spawner_errors_test (line 125)");
    // The table is read before a raft is created, so the failure leaves none behind.
    EXPECT_EQ(rafts, 0.0);
}

// Takes two steps: the first destroys all ground and the second calls the spawner with valid
// arrangements, so it gets past the table and fails only when it needs a ground piece to place the
// raft by.
TEST(GameRaftErrors, SpawnerWithoutGroundReportsTheMissingAnchor) {
    GameHarness game;
    rafttest::RaisedError error;
    double rafts = -1, anchor = -1;
    rafttest::Run(game, 20, [&](CInstance* self, int k) {
        if (k == 1) {
            rafttest::InstallRaidGlobals(self);
            for (CInstance* ground : rafttest::All(self, 0))
                GameHarness::Call("instance_destroy", ground, {});
            return true;
        }
        // The ground is gone once the step that destroyed it has ended.
        CInstance* h = rafttest::Create(self, 100, 100, "Instances_1", 13);
        for (int v : {game::kVar_raft_timer, game::kVar_raft_direction, game::kVar_raft_choice,
                      game::kVar_raft_cluster_spawn_index})
            rafttest::Set(h, v, 0);
        // Has to follow the loop above, which also sets the timer to 0; in the other order the
        // wave would not be due.
        rafttest::Set(h, game::kVar_raft_timer, 300);
        rafttest::Set(h, game::kVar_lore, 7);
        for (int v : {game::kVar_raft_offsets, game::kVar_raft_dir_spawn_offsets})
            rafttest::Set(h, v, 0);
        // A single arrangement of nine entries with just index 4 set, so one raft is asked for. As
        // the table has one row, 0 is its only valid row index.
        std::vector<RValue> rows = {rafttest::NewArray(self, std::vector<double>{0, 0, 0, 0, 1, 0, 0, 0, 0})};
        RValue table = rafttest::NewArray(self, rows);
        game::SetSelf(h, game::kVar_raft_arrangements, &table);
        // The local references to the table and its row are dropped only after the variable has
        // been set. From then on the instance holds the table that the spawner reads.
        table.Free();
        rows[0].Free();
        error = rafttest::ErrorOf(self, [&] {
            RValue result = game::Undefined();
            CompiledFrame frame("spawner_ground_test", h, &result);
            game::Player_RaftWaveSpawner(frame, h);
        });
        // The instance survives the caught error, so the anchor the spawner stored before failing
        // can still be read from it.
        anchor = GameHarness::CallNumber("instance_exists", h, {GameHarness::Variable(h, "spobj")});
        rafts = GameHarness::CallNumber("instance_number", self, {rafttest::Real(21)});
        return false;
    });
    // No ground: the anchor names no instance, and reading its position fails
    // at the raft's creation instead of placing a raft anywhere.
    EXPECT_EQ(anchor, 0.0);
    EXPECT_NE(error.message, "");
    EXPECT_EQ(error.frame, "spawner_ground_test (line 127)");
    EXPECT_EQ(rafts, 0.0);
}

} // namespace
