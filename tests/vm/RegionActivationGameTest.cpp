// Deactivating and reactivating instances by region as the shipped runner
// does it: with the inside flag the instances whose box touches or overlaps
// the region go, without it those wholly outside it; notme spares the
// caller; reactivation tests the box of an instance with a sprite and the
// position of one without.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

class RegionActivationGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"region-activation-game"};
};

// obj_box (object 1) shows the 4 x 4 sprite (box 0..3); obj_bare (object 2)
// has none. The caller, obj_main, stands at (0, 0).
TEST_F(RegionActivationGame, RegionsTakeBoxesOrPositionsAndNotmeSparesTheCaller) {
    std::ofstream(dir.Path() / "create.asm") << callscript::Assemble({
        "a = instance_create_depth(20, 0, 0, 1)",
        "f = instance_create_depth(100, 0, 0, 1)",
        "n = instance_create_depth(50, 50, 0, 2)",
        "show \"inside\"",
        // The region 0..20 x 0..10: a's box starts at its right edge.
        "instance_deactivate_region(0, 0, 20, 10, 1, 1)",
        "show instance_number(0)",
        "show instance_exists(a)",
        "show instance_exists(f)",
        "show instance_exists(n)",
        "instance_activate_all()",
        "show \"outside\"",
        // Without the inside flag: f and n lie wholly outside 0..30 x 0..10.
        "instance_deactivate_region(0, 0, 30, 10, 0, 1)",
        "show instance_number(0)",
        "show instance_exists(a)",
        "show instance_exists(f)",
        "show instance_exists(n)",
        "instance_activate_all()",
        "show \"activate\"",
        // b's position (42, 42) is outside 45..55, its box 42..45 reaches it.
        "b = instance_create_depth(42, 42, 0, 1)",
        // m's position 55.5 is past the region's right edge 55, its box (the
        // position cut to whole pixels) is not.
        "m = instance_create_depth(55.5, 50, 0, 2)",
        "instance_deactivate_object(1)",
        "instance_deactivate_object(2)",
        "instance_activate_region(45, 45, 10, 10, 1)",
        "show instance_exists(b)",
        "show instance_exists(n)",
        "show instance_exists(m)",
        "show instance_exists(a)",
        "show instance_number(1)",
    });
    std::string chunks =
        assemblygame::MainEventChunks({{0, 0, "create.asm"}}, assemblygame::kSpriteAndTileset);
    const std::string last = "]}]},\n";
    ASSERT_EQ(chunks.substr(chunks.size() - last.size()), last);
    chunks.replace(chunks.size() - last.size(), last.size(),
                   "]},\n    {\"name\": \"obj_box\", \"sprite\": 0, \"events\": []},\n"
                   "    {\"name\": \"obj_bare\", \"events\": []}]},\n");
    assemblygame::Build(dir.Path(),
                        assemblygame::ManifestHead() + chunks + assemblygame::MainRoom("rm_region"));
    const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"inside", "1", "0", "1", "1",  //
                                    "outside", "1", "1", "0", "0", //
                                    "activate", "1", "1", "0", "0", "1"});
}

} // namespace
