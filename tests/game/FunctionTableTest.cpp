// The compiled-function table: 131 names in their pinned order, each the
// name of the data file's code entry of the same index.

#include "GameHarness.h"
#include "module/GameModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The table as the game's design numbers it: the four small script assets
// (top-level code, then the script), the login library with its two
// struct-literal constructors at 21 and 22, _ReadMe, the leaderboards, then
// the object events by object index.
std::vector<std::string> PinnedFunctionNames() {
    // The order of the push_back calls is the index, so a name added, dropped or moved here shifts
    // every later one. The blocks fill 0..7 with the small scripts, 8..37 with the login library,
    // 38 and 39 with _ReadMe, 40..49 with the leaderboards and 50..130 with the object events: 131
    // names.
    std::vector<std::string> names;
    for (const char* asset : {"WaveLayerStart", "WaveLayerEnd", "InitializeWaveLayer", "authorized"}) {
        names.push_back(std::string("qvl_GlobalScript_") + asset);
        names.push_back(std::string("qvl_Script_") + asset);
    }
    // The top-level entry takes 8 and the 29 functions after it take 9..37. Twelve names stand
    // before the first struct literal, which puts it at 9 + 12 = 21.
    names.push_back("qvl_GlobalScript_oauth");
    for (const char* f : {"qv48_oauth2_init",
                          "qv48_oauth2_enums",
                          "qv48_oauth2_macros",
                          "qv48_oauth2_globals",
                          "qv48_oauth2_keepalive",
                          "qv48_oauth2_reset",
                          "qv48_oauth2_authorize",
                          "qv48_oauth2_exchange_auth_code",
                          "qv48_oauth2_refresh_access_token",
                          "qv48_oauth2_authenticated_user",
                          "qv48_oauth2_localhost_create",
                          "qv48_oauth2_localhost_destroy",
                          "___struct___0_qv48_oauth2_http_qvl_GlobalScript_oauth",
                          "___struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth",
                          "qv48_oauth2_http",
                          "qv48_oauth2_networking",
                          "qv48_debug",
                          "qv48_get_game_api_token",
                          "qv48_set_game_api_token",
                          "qv48_isset_game_api_token",
                          "qv48_get_oauth2_access_token",
                          "qv48_set_oauth2_access_token",
                          "qv48_isset_oauth2_access_token",
                          "qv48_add_oauth2_request",
                          "qv48_get_oauth2_request",
                          "qv48_string_random",
                          "qv48_nonce",
                          "snipvault_string_parse",
                          "snipvault_string_trim"})
        names.push_back(std::string("qvl_Script_") + f);
    names.push_back("qvl_GlobalScript__ReadMe");
    names.push_back("qvl_Script__ReadMe");
    // This entry is 40 and the nine functions after it are 41..49, so the first object event lands
    // on 50.
    names.push_back("qvl_GlobalScript_lnostf");
    for (const char* f : {"qv48_leaderboards_init", "qv48_leaderboards_macros", "qv48_leaderboards_globals",
                          "qv48_leaderboards_add_score", "qv48_leaderboards_get_my_scores",
                          "qv48_leaderboards_get_all_scores", "qv48_leaderboards_http",
                          "qv48_add_leaderboards_request", "qv48_get_leaderboards_request"})
        names.push_back(std::string("qvl_Script_") + f);
    // Both the rows and the events inside a row are in table order. obj_walkable's two events take
    // 50 and 51, so obj_SpearMaiden's Create_0 is 52, as the test below checks by number.
    const struct {
        const char* object;
        std::vector<const char*> events;
    } objects[] = {
        {"obj_walkable", {"Step_1", "PreCreate_0"}},
        {"obj_SpearMaiden", {"Create_0", "Step_0", "PreCreate_0"}},
        {"obj_projectile", {"Create_0", "Step_0", "Draw_0", "PreCreate_0"}},
        {"obj_titlegirl", {"Create_0", "Step_0", "PreCreate_0"}},
        {"obj_house", {"Step_0", "PreCreate_0"}},
        {"obj_heavy", {"Step_0", "PreCreate_0"}},
        {"obj_gold", {"Create_0", "Collision_obj_Player", "PreCreate_0"}},
        {"obj_blap", {"Create_0", "Step_0", "Draw_0", "PreCreate_0"}},
        {"obj_Tree", {"Create_0", "Step_0", "PreCreate_0"}},
        {"obj_island", {"PreCreate_0"}},
        {"obj_firemage", {"Step_0", "PreCreate_0"}},
        {"obj_marrow", {"Create_0", "Step_0", "PreCreate_0"}},
        {"obj_item", {"Create_0", "Step_0", "Collision_obj_Player", "PreCreate_0"}},
        {"obj_GenericObject", {"Step_1", "PreCreate_0"}},
        {"obj_titlescreen", {"Create_0", "Step_0", "Keyboard_32", "Draw_64", "PreCreate_0"}},
        {"obj_Chest", {"Step_0", "PreCreate_0"}},
        {"obj_part_spark", {"Create_0", "Step_0", "PreCreate_0"}},
        {"obj_part_sleep", {"Create_0", "Step_0", "Draw_0", "PreCreate_0"}},
        {"obj_EnemyParent", {"Create_0", "Step_1", "Draw_0", "PreCreate_0"}},
        {"obj_part_heal", {"Create_0", "Step_0", "PreCreate_0"}},
        {"obj_qv48", {"Create_0", "Step_0", "Other_62", "Other_68", "KeyPress_115", "PreCreate_0"}},
        {"obj_raft", {"Create_0", "Alarm_0", "Step_0", "Draw_0", "PreCreate_0"}},
        {"obj_part_blood", {"Create_0", "Step_0", "PreCreate_0"}},
        {"obj_Player",
         {"Create_0", "Step_0", "Step_1", "Step_2", "Draw_0", "Draw_64", "KeyPress_113", "PreCreate_0"}},
    };
    for (const auto& o : objects)
        for (const char* e : o.events)
            names.push_back(std::string("qvl_Object_") + o.object + "_" + e);
    return names;
}

// Reads a little-endian word: bytes 02 01 00 00 give 2 + 256 = 258. Each byte is widened to
// uint32_t before the shift, since a byte promoted to int would reach the sign bit when shifted by
// 24.
uint32_t FunctionTable_U32(const std::vector<uint8_t>& bytes, size_t at) {
    // Offsets taken from the file are passed in unchecked, so this bound is what turns a bad one
    // into an exception instead of a read past the vector.
    if (at + 4 > bytes.size()) throw std::runtime_error("read past the data file at " + std::to_string(at));
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// The names of the CODE chunk's entries, read straight from the file.
std::vector<std::string> CodeEntryNames(const std::vector<uint8_t>& bytes) {
    // Stays empty when the file has no CODE chunk; the caller's size check then fails.
    std::vector<std::string> names;
    // The first 8 bytes are the outer header, an id and a size, and the chunks follow it one after
    // another.
    size_t at = 8;
    // A chunk needs 8 bytes for its own id and size, so fewer left over at the end stop the walk.
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        const uint32_t size = FunctionTable_U32(bytes, at + 4);
        if (id == "CODE") {
            const size_t body = at + 8;
            // The body is a count followed by that many offsets. Offsets here are counted from the
            // start of the file, not of the chunk, so they are used as they are.
            const uint32_t count = FunctionTable_U32(bytes, body);
            for (uint32_t i = 0; i < count; ++i) {
                // Two hops lead to a name: the list gives the entry's position, and the entry's
                // first word gives the position of its text.
                const uint32_t entry = FunctionTable_U32(bytes, body + 4 + 4 * i);
                const uint32_t text = FunctionTable_U32(bytes, entry);
                if (text >= bytes.size()) throw std::runtime_error("name outside the file");
                // The length is bounded by the bytes left in the file, so a name without a closing
                // zero cannot run past the end.
                names.emplace_back(reinterpret_cast<const char*>(&bytes[text]),
                                   strnlen(reinterpret_cast<const char*>(&bytes[text]), bytes.size() - text));
            }
        }
        // The size leaves out the 8 header bytes, so a chunk at 8 with size 100 is followed by one
        // at 116.
        at += 8 + size;
    }
    return names;
}

TEST(GameFunctionTable, HoldsThePinnedNamesInOrder) {
    const std::vector<std::string> pinned = PinnedFunctionNames();
    // Must be an ASSERT: the loop and the numbered checks below index pinned, and a shorter list
    // would be read out of bounds.
    ASSERT_EQ(pinned.size(), size_t(game::kGameFunctionCount));
    for (int i = 0; i < game::kGameFunctionCount; ++i)
        EXPECT_EQ(game::Functions()[i].name, pinned[size_t(i)]) << "entry " << i;
    // The ids the design gives by number.
    EXPECT_EQ(pinned[8], "qvl_GlobalScript_oauth");
    // Four underscores follow "Script" because the prefix ends in one and the constructor's name
    // begins with three.
    EXPECT_EQ(pinned[22], "qvl_Script____struct___1_qv48_oauth2_http_qvl_GlobalScript_oauth");
    EXPECT_EQ(pinned[38], "qvl_GlobalScript__ReadMe");
    EXPECT_EQ(pinned[52], "qvl_Object_obj_SpearMaiden_Create_0");
    EXPECT_EQ(pinned[103], "qvl_Object_obj_EnemyParent_Step_1");
    EXPECT_EQ(pinned[119], "qvl_Object_obj_raft_PreCreate_0");
}

// With the test above, this ties three lists together: the pinned names, the compiled table and
// the data file must agree at each index.
TEST(GameFunctionTable, EachNameIsItsCodeEntryInTheDataFile) {
    std::ifstream in(gameharness::DataFilePath(), std::ios::binary);
    // Stops here when the file cannot be opened, which would otherwise show up only as an empty
    // list of names.
    ASSERT_TRUE(in) << gameharness::DataFilePath();
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> code = CodeEntryNames(bytes);
    ASSERT_EQ(code.size(), size_t(game::kGameFunctionCount));
    for (int i = 0; i < game::kGameFunctionCount; ++i)
        EXPECT_EQ(code[size_t(i)], game::Functions()[i].name) << "code entry " << i;
}

} // namespace
