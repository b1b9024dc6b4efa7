// The game's data file as the runner sees it: every asset index the game's
// code uses names the asset the project says, object parents, the play
// room's layers found ignoring case, and a 300-frame run of the title room.

#include "GameHarness.h"
#include "audio/engine/AudioEngine.h"

#include "core/value/ValueConversion.h"
#include "render/font/Font.h"
#include "render/font/FontRegistry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include <string>
#include <vector>

namespace {

using gameharness::GameHarness;

constexpr const char* kTitleStep = "qvl_Object_obj_titlescreen_Step_0";

// Every sprite number the game's code passes, with what the code draws
// with it (the asset's name says so) and its frame count.
const struct {
    int index;
    const char* name;
    int frames;
} kCodeSprites[] = {
    {2, "spr_raft_maiden", 1},      // a raft's spear-maiden cargo
    {3, "spr_item_plank", 1},       // the plank: icon, held, thrown, loot
    {5, "spr_coconut_held", 1},     // the coconut in the player's hand
    {6, "spr_item_katana", 1},      // the katana: icon, held, strike, thrown
    {9, "spr_item_book", 1},        // the book: icon, held, loot
    {10, "spr_item_fullheal", 1},   // the full heal: icon, held, thrown
    {13, "spr_island", 4},          // the island piece a raft leaves, by its heading; its beach, its foam
    {14, "spr_maiden_hurt", 1},     // spear maiden recovering from a hit
    {15, "spr_maiden_walk", 2},     // spear maiden walking
    {16, "spr_raft_house", 1},      // a raft's house cargo
    {17, "spr_title_logo", 1},      // the title's logo
    {19, "spr_maiden_attack", 1},   // spear maiden attacking
    {20, "spr_coin", 1},            // the score icon and a raft's gold cargo
    {26, "spr_item_spear", 1},      // the spear: icon, held, strikes, loot
    {27, "spr_firemage_hurt", 1},   // fire mage recovering from a hit
    {30, "spr_fireball", 1},        // the fire mage's shot and the thrown book
    {32, "spr_player_hurt", 4},     // the player hurt, frame by pain
    {34, "spr_chest", 1},           // a raft's chest cargo; the chest bleeds no blood
    {35, "spr_player_stand", 1},    // the player standing
    {37, "spr_sleep", 1},           // the sleep particle
    {38, "spr_firemage_attack", 1}, // fire mage attacking
    {39, "spr_raft_firemage", 1},   // a raft's fire-mage cargo
    {40, "spr_item_coconut", 1},    // the coconut: icon, thrown
    {41, "spr_firemage_walk", 2},   // fire mage walking
    {42, "spr_player_walk", 2},     // the player walking
};

// Every sound number the game's code plays.
const struct {
    int index;
    const char* name;
} kCodeSounds[] = {
    {0, "snd_title_music"}, {1, "snd_strike"},   {2, "snd_select"},  {3, "snd_throw"},   {4, "snd_hurt"},
    {5, "snd_footstep"},    {6, "snd_fire_shot"}, {7, "snd_coin"},    {8, "snd_grab"},    {9, "snd_blip"},
    {10, "snd_wake_up"},    {11, "snd_heal"},     {12, "snd_game_music"},
};

// Objects by index as the code numbers them, and their parents (-1 none).
const struct {
    const char* name;
    int parent;
} kObjects[] = {
    {"obj_walkable", -1},   {"obj_SpearMaiden", 18},   {"obj_projectile", -1},  {"obj_titlegirl", -1},
    {"obj_house", 18},      {"obj_heavy", 18},         {"obj_gold", -1},        {"obj_blap", -1},
    {"obj_Tree", -1},       {"obj_island", 0},         {"obj_firemage", 18},    {"obj_marrow", -1},
    {"obj_item", -1},       {"obj_GenericObject", -1}, {"obj_titlescreen", -1}, {"obj_Chest", 18},
    {"obj_part_spark", -1}, {"obj_part_sleep", -1},    {"obj_EnemyParent", -1}, {"obj_part_heal", -1},
    {"obj_qv48", -1},       {"obj_raft", -1},          {"obj_part_blood", -1},  {"obj_Player", -1},
};

TEST(GameData, AssetIndexesNameTheProjectsAssets) {
    GameHarness game;
    game.frames = 10;
    int checked = 0;
    game.Hang(kTitleStep, [&](CInstance* self) {
        if (checked++) return;
        for (const auto& s : kCodeSprites) {
            EXPECT_EQ(GameHarness::CallText("sprite_get_name", self, {GameHarness::Real(s.index)}), s.name)
                << "sprite " << s.index;
            EXPECT_EQ(GameHarness::CallNumber("sprite_get_number", self, {GameHarness::Real(s.index)}),
                      s.frames)
                << "sprite " << s.index;
        }
        EXPECT_EQ(GameHarness::CallNumber("sprite_exists", self, {GameHarness::Real(43)}), 0.0);
        EXPECT_EQ(Audio_GetSoundCount(), 13);
        for (const auto& s : kCodeSounds) {
            const char* name = Audio_GetSoundName(s.index);
            EXPECT_STREQ(name ? name : "<none>", s.name) << "sound " << s.index;
        }
        // Sound 10 holds the dialogue back for exactly three seconds.
        EXPECT_FLOAT_EQ(Audio_SoundLength(10), 3.0f);
        for (int i = 0; i < int(std::size(kObjects)); ++i) {
            EXPECT_EQ(GameHarness::CallText("object_get_name", self, {GameHarness::Real(i)}),
                      kObjects[i].name);
            EXPECT_EQ(GameHarness::CallNumber("object_get_parent", self, {GameHarness::Real(i)}),
                      kObjects[i].parent)
                << kObjects[i].name;
        }
        // The walkable marker collides with its whole 256 x 256 cell; the
        // service object outlives its room.
        EXPECT_EQ(GameHarness::CallNumber("object_get_mask", self, {GameHarness::Real(0)}), 0.0);
        EXPECT_EQ(GameHarness::CallNumber("sprite_get_width", self, {GameHarness::Real(0)}), 256.0);
        EXPECT_EQ(GameHarness::CallNumber("sprite_get_height", self, {GameHarness::Real(0)}), 256.0);
        EXPECT_EQ(GameHarness::CallNumber("object_get_persistent", self, {GameHarness::Real(20)}), 1.0);
        EXPECT_EQ(GameHarness::CallNumber("object_get_persistent", self, {GameHarness::Real(23)}), 0.0);
        // Fonts 1 to 3: the menu, the title's texts and the dialogue, each
        // with Latin-1 and the ellipsis of "Sending your score…".
        const char* fonts[] = {"fnt_small", "fnt_menu", "fnt_title", "fnt_dialogue"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(GameHarness::CallText("font_get_name", self, {GameHarness::Real(i)}), fonts[i]);
            const CFontQV* font = Font_Get(i);
            ASSERT_NE(font, nullptr);
            std::set<uint32_t> characters;
            for (const FontGlyph& g : font->glyphs)
                characters.insert(g.character);
            for (uint32_t c : {uint32_t('g'), uint32_t('p'), 0xE9u, 0xFCu, 0xDFu, 0xBFu, 0x2026u})
                EXPECT_TRUE(characters.count(c)) << fonts[i] << " lacks U+" << std::hex << c;
        }
        EXPECT_EQ(GameHarness::CallNumber("font_exists", self, {GameHarness::Real(4)}), 0.0);
        // Shader 0 is the wave, with its float "time"; 1 and 2 draw the shore.
        const char* shaders[] = {"sh_wave", "sh_shore_dark", "sh_shore_foam"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(GameHarness::CallText("shader_get_name", self, {GameHarness::Real(i)}), shaders[i]);
        EXPECT_GE(GameHarness::CallNumber("shader_get_uniform", self,
                                          {GameHarness::Real(0), GameHarness::Text("time")}),
                  0.0);
        // The title room's sea, "#1a4a80" in the project, is kept red-low.
        const double background = GameHarness::CallNumber(
            "layer_background_get_id", self,
            {GameHarness::Real(GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text("Background")}))});
        EXPECT_EQ(GameHarness::CallNumber("layer_background_get_blend", self, {GameHarness::Real(background)}),
                  double(0x804A1A));
        EXPECT_EQ(GameHarness::CallText("room_get_name", self, {GameHarness::Real(0)}), "rm_title");
        EXPECT_EQ(GameHarness::CallText("room_get_name", self, {GameHarness::Real(1)}), "rm_game");
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(checked, 1) << game.Console();
}

TEST(GameData, ThePlayRoomsLayersAreFoundIgnoringCase) {
    GameHarness game;
    game.frames = 20;
    bool sent = false, seen = false;
    game.Hang(kTitleStep, [&](CInstance* self) {
        if (!sent) GameHarness::Call("room_goto", self, {GameHarness::Real(1)});
        sent = true;
    });
    game.Hang("qvl_Object_obj_Player_Step_0", [&](CInstance* self) {
        if (seen) return;
        seen = true;
        EXPECT_EQ(GameHarness::Number(GameHarness::Variable(self, "room")), 1.0);
        for (const char* name : {"Assets_1", "Instances_1", "Items", "Particles", "Rafts", "Bloop"}) {
            std::string lower = name, upper = name;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            const double id = GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text(name)});
            EXPECT_NE(id, -1.0) << name;
            EXPECT_EQ(GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text(lower.c_str())}), id)
                << name;
            EXPECT_EQ(GameHarness::CallNumber("layer_get_id", self, {GameHarness::Text(upper.c_str())}), id)
                << name;
        }
        EXPECT_EQ(GameHarness::Number(GameHarness::Variable(self, "depth")), 100.0);
        // One tree and one captain stand on the island with the player.
        EXPECT_EQ(GameHarness::CallNumber("instance_number", self, {GameHarness::Real(8)}), 1.0);
        EXPECT_EQ(GameHarness::CallNumber("instance_number", self, {GameHarness::Real(11)}), 1.0);
        EXPECT_EQ(GameHarness::CallNumber("instance_number", self, {GameHarness::Real(23)}), 1.0);
        // The service object came along from the title room.
        EXPECT_EQ(GameHarness::CallNumber("instance_number", self, {GameHarness::Real(20)}), 1.0);
        GameHarness::Call("game_end", self, {});
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_TRUE(seen) << game.Console();
}

TEST(GameData, ThreeHundredFramesOfTheTitleRoomEndWithZero) {
    GameHarness game;
    game.frames = 300;
    int steps = 0;
    double room = -1, loggedin = -1; // NaN: not a number
    game.Hang(kTitleStep, [&](CInstance* self) {
        ++steps;
        room = GameHarness::Number(GameHarness::Variable(self, "room"));
        loggedin = GameHarness::Number(GameHarness::Global("loggedin"));
    });
    EXPECT_EQ(game.Run(), 0) << game.Console();
    EXPECT_EQ(steps, 300);
    EXPECT_EQ(room, 0.0);
    // The service object's create event cleared the login flag.
    EXPECT_EQ(loggedin, 0.0);
    EXPECT_NE(game.Console().find("Entering main loop."), std::string::npos);
}

} // namespace
