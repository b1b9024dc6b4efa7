// debug_get_callstack in a game run as bytecode: the frames of the scripts
// that made the call, with their source lines, behind the record of each
// built-in call on the way. Built by the databuild tool with the source
// lines beside the data file, and run by the shipped runner.

#include "support/GameBuild.h"

#include <gtest/gtest.h>

namespace {

using CallStackGame = vmgame::GameFixture;

// The create event calls scr_outer (its line 1), which calls scr_middle
// (line 1), which calls scr_inner (line 1), which asks for the stack on its
// lines 1 and 2 (two entries deep); scr_middle then, on its line 2, runs
// scr_executed through script_execute, a run of its own, which asks on its
// line 1.
TEST_F(CallStackGame, TheBytecodeFramesFollowTheRecordOfEachBuiltinCall) {
    const Run run = BuildAndRun("callstack_nested");
    ExpectOrderlyEnd(run, false);
    ExpectLines(
        run, {
                 R"([ "debug_get_callstack","qvl_Script_scr_inner:1","qvl_Script_scr_middle:1",)"
                 R"("qvl_Script_scr_outer:1","qvl_Object_obj_main_Create_0:1",0 ])",
                 R"([ "debug_get_callstack","qvl_Script_scr_inner:2",0 ])",
                 R"([ "debug_get_callstack","qvl_Script_scr_executed:1","script_execute",)"
                 R"("qvl_Script_scr_middle:2","qvl_Script_scr_outer:1","qvl_Object_obj_main_Create_0:1",0 ])",
             });
}

} // namespace
