// Values no machine number holds (NaN, or far past the int range) that a
// built-in keeps and uses later: on the streaming side of the mix, in the
// mixer's gains, on the draw path. Games built by the databuild tool, run by
// the shipped runner for some frames, drawn and mixed.

#include "support/CallScript.h"
#include "support/RenderedWav.h"
#include "support/TableGame.h"

#include "AudioChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class StoredValuesGame : public ::testing::Test {
protected:
    // 0.25 s of a 1000 Hz sine of amplitude 0.5 at 48000 Hz beside the game.
    void WriteTone() {
        const std::vector<uint8_t> ogg =
            databuilder::MakeOgg(1, 48000, databuilder::SineSamples(1, 48000, 12000, 1000, 0.5));
        ASSERT_FALSE(ogg.empty());
        std::ofstream(dir.Path() / "tone.ogg", std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    }

    // The frames of the rendered mix's left channel louder than 200.
    long HeardFrames(const assemblygame::Run& run) {
        const std::vector<std::vector<int>> mix = renderedwav::StereoChannels(dir.Path() / "mix.wav");
        EXPECT_EQ(mix.size(), 2u) << run.output;
        if (mix.size() != 2) return -1;
        return long(std::count_if(mix[0].begin(), mix[0].end(), [](int v) { return std::abs(v) > 200; }));
    }

    assemblygame::GameDirectory dir{"stored-values-game"};
};

const char* const kAudioOn = "  {\"id\": \"OPTN\", \"flags\": 4},\n";

// A streamed voice sent far past its end or to NaN seconds: the streaming
// side turns the position into whole milliseconds, which must exist. NaN
// reads as 0 (a negative position's answer): the tone is heard whole.
TEST_F(StoredValuesGame, AStreamedVoiceSeekedPastTheIntRangeOrToNaN) {
    WriteTone();
    const struct {
        const char* what;
        const char* seconds;
        long heard; // frames, within 15 ms (a seek starts with a 5 ms fade-in); -1 not judged
    } cases[] = {
        {"3e9 s", "3e9", -1},
        {"-3e9 s", "-3e9", 12000},
        {"NaN s", "builtin.NaN", 12000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.Path() / "mix.wav");
        tablegame::Check(dir.Path(),
                         {{c.what,
                           {"t = audio_create_stream(\"tone.ogg\")", "v = audio_play_sound(t, 1, 0)",
                            std::string("audio_sound_set_track_position(v, ") + c.seconds + ")"},
                           {"create stream 300000"},
                           {"RUNNER_FRAMES=30", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
                           kAudioOn}},
                         [&](const assemblygame::Run& run) {
                             const long heard = HeardFrames(run);
                             if (c.heard >= 0) {
                                 EXPECT_NEAR(double(heard), double(c.heard), 720) << run.output;
                             }
                         });
    }
}

// A NaN gain is taken as 0, as a negative one is: read back as 0 and
// silent, where the mixer refused it on every update and the voice went on
// at its old gain. A fade towards NaN fades to silence within its
// millisecond (the first frames are heard), where it went on whole.
TEST_F(StoredValuesGame, ANaNGainIsSilence) {
    WriteTone();
    const struct {
        const char* what;
        const char* call;
        const char* voiceGain; // read back at once
        const char* soundGain;
        long heardAtMost;
        std::vector<std::string> step = {};
        std::vector<std::string> stepLines = {};
    } cases[] = {
        {"the voice's gain", "audio_sound_gain(v, builtin.NaN, 0)", "0", "1", 0},
        {"the sound's gain", "audio_sound_gain(t, builtin.NaN, 0)", "1", "0", 0},
        // A fade starts from the gain the voice has.
        {"the voice's gain faded",
         "audio_sound_gain(v, builtin.NaN, 1)",
         "1",
         "1",
         4800,
         {"show \"gain\"", "show audio_sound_get_gain(v)"},
         {"gain", "0", "gain", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.Path() / "mix.wav");
        tablegame::Check(dir.Path(),
                         {{c.what,
                           {"t = audio_create_stream(\"tone.ogg\")", "v = audio_play_sound(t, 1, 0)", c.call,
                            "show audio_sound_get_gain(v)", "show audio_sound_get_gain(t)"},
                           {"create stream 300000", c.voiceGain, c.soundGain},
                           {"RUNNER_FRAMES=30", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
                           kAudioOn,
                           false,
                           c.step,
                           c.stepLines}},
                         [&](const assemblygame::Run& run) {
                             EXPECT_LE(HeardFrames(run), c.heardAtMost) << run.output;
                             EXPECT_EQ(run.output.find("AL Error"), std::string::npos) << run.output;
                         });
    }
}

// Particles far past the int range or at NaN, of a shape drawn into the
// batch at the position cut to whole numbers, are drawn in every frame:
// made by an effect, by a system of the game's own, or moved there by a
// system's position.
TEST_F(StoredValuesGame, ParticlesPastTheIntRangeOrAtNaNAreDrawn) {
    const struct {
        const char* what;
        std::vector<std::string> statements;
    } cases[] = {
        {"effects",
         {"effect_create_above(0, 3e9, 10, 1, 255)", "effect_create_above(0, builtin.NaN, 10, 1, 255)",
          "effect_create_below(3, 10, -3e9, 2, 255)"}},
        {"a system's particles",
         {"ps = part_system_create()", "pt = part_type_create()", "part_type_shape(pt, 1)",
          "part_type_life(pt, 100, 100)", "part_particles_create(ps, 3e9, 0, pt, 3)",
          "part_particles_create(ps, 0, builtin.NaN, pt, 3)", "part_particles_create(ps, 10, 10, pt, 1)"}},
        {"a system moved away",
         {"ps = part_system_create()", "pt = part_type_create()", "part_type_shape(pt, 2)",
          "part_type_life(pt, 100, 100)", "part_particles_create(ps, 10, 10, pt, 2)",
          "part_system_position(ps, 1e10, -1e10)"}},
    };
    for (const auto& c : cases)
        tablegame::Check(dir.Path(), {{c.what, c.statements, {}, {"RUNNER_FRAMES=4"}}});
}

// A particle type's life and colour bounds at the int range's end: the
// drawn bound comes back from float as 2^31, past every int. A life of
// INT_MAX lives on (the particle is still there steps later), and colour
// bounds that high, RGB and HSV alike, make and draw their particle.
TEST_F(StoredValuesGame, ParticleBoundsAtTheIntRangesEndLiveAndColour) {
    const std::vector<std::string> made = {"ps = part_system_create()", "pt = part_type_create()",
                                           "part_type_shape(pt, 1)"};
    const struct {
        const char* what;
        const char* bound;
    } cases[] = {
        {"life", "part_type_life(pt, 2147483647, 2147483647)"},
        {"rgb", "part_type_colour_rgb(pt, 2147483647, 2147483647, 0, 0, 2147483584, 2147483647)"},
        {"hsv", "part_type_colour_hsv(pt, 2147483647, 2147483647, 2147483647, 2147483647, 0, 0)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> statements = made;
        statements.push_back(c.bound);
        if (std::string(c.what) != "life") statements.push_back("part_type_life(pt, 100, 100)");
        statements.push_back("part_particles_create(ps, 10, 10, pt, 1)");
        tablegame::Check(dir.Path(), {{c.what, statements, {}, {"RUNNER_FRAMES=4"}, {}, false,
                                       {"show part_particles_count(ps)"}, {"1", "1", "1", "1"}}});
    }
}

} // namespace

namespace {

// A target read by the built-ins' 32-bit argument reader keeps the low 32
// bits of the real truncated to 64 bits: past the int range it wraps onto
// another number, and NaN, the infinities and reals past the 64-bit range
// read as 0, object 0 (the game's one object, whose instance holds x 7).
// Each wrapped target reads what its low bits name.
TEST(StoredValuesTargets, ARealTargetPastTheIntRangeKeepsItsLowBits) {
    assemblygame::GameDirectory dir("stored-values-targets");
    const struct {
        const char* target;
        const char* named; // the target its low 32 bits give
    } cases[] = {
        {"4294967296", "0"},   {"-4294967296", "0"},      {"builtin.NaN", "0"},
        {"1e300", "0"},        {"builtin.infinity", "0"}, {"4294967297", "1"},
        {"3e10", "-64771072"}, {"4295067297", "100001"},  {"8589934592.5", "0"},
    };
    std::vector<std::string> statements = {"builtin.x = 7", "show \"targets\""};
    for (const auto& c : cases) {
        statements.push_back(std::string("show variable_instance_get(") + c.named + ", \"x\")");
        statements.push_back(std::string("show variable_instance_get(") + c.target + ", \"x\")");
    }
    const assemblygame::Run run = callscript::RunStatements(dir.Path(), statements);
    assemblygame::ExpectOrderlyEnd(run, false);
    const auto at = std::find(run.lines.begin(), run.lines.end(), "targets");
    ASSERT_GE(run.lines.end() - at, 1 + 2 * long(std::size(cases))) << run.output;
    EXPECT_EQ(at[1], "7") << "object 0's instance";
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(at[2 + 2 * i], at[1 + 2 * i]) << cases[i].target << " reads as " << cases[i].named;
}

} // namespace
