// The constants scripts pass to the audio built-ins are in the built-in
// constants table with the values the engine reads.
#include "core/code/ConstantTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Finds each expected name by a linear search through the rows that Code_Constant_BuiltinRows
// returns, then compares the row's value and its availability field, so the order of the table
// does not matter.
TEST(AudioConstants, TheBuiltInTableHoldsTheAudioConstants) {
    const struct {
        const char* name;
        double value;
    } expected[] = {
        {"audio_falloff_none", 0},
        {"audio_falloff_inverse_distance", 1},
        {"audio_falloff_inverse_distance_clamped", 2},
        {"audio_falloff_linear_distance", 3},
        {"audio_falloff_linear_distance_clamped", 4},
        {"audio_falloff_exponent_distance", 5},
        {"audio_falloff_exponent_distance_clamped", 6},
        {"audio_old_system", 0},
        {"audio_new_system", 1},
        {"audio_mono", 0},
        {"audio_stereo", 1},
        {"audio_3d", 2},
        {"buffer_u8", 1},
        {"buffer_s16", 4},
    };
    int count = 0;
    const ConstantRow* rows = Code_Constant_BuiltinRows(&count);
    for (const auto& e : expected) {
        // Reset for each name, so an absent constant fails at the check below instead of passing
        // because no comparison ran.
        bool found = false;
        for (int i = 0; i < count; ++i) {
            // Wrapping one side in std::string compares characters; two char pointers would
            // compare addresses. A second row of the same name is checked too.
            if (std::string(rows[i].name) != e.name) continue;
            found = true;
            EXPECT_EQ(rows[i].value, e.value) << e.name;
            EXPECT_EQ(rows[i].when, kConstantAlways) << e.name;
        }
        EXPECT_TRUE(found) << e.name;
    }
}

} // namespace
