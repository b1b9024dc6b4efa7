// A game whose sequence chunk follows chunks of any length: built by the
// databuild tool from a manifest and run by the shipped runner (its code as
// bytecode), it loads and reads back the keyframes written, wherever the
// chunk before left the sequence's key blocks.

#include "support/AssemblyGame.h"
#include "support/ChildProgram.h"
#include "vm/support/CallScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace gfs = std::filesystem;

using childprogram::ReadText;

// The create event: the sequence's one track, the number of its keyframes,
// then the second keyframe's frame and its key's value.
const char* const kSequenceLayoutProgram = R"(.locals 2
    push.i.e 0
    conv.i.v
    call.i sequence_get 1
    push.i.e -9
    push.i.e 0
    push.v stack.tracks[]
    push.i.e -9
    push.v stack.keyframes
    pop.v.v local.keyframes
    push.v local.keyframes
    call.i array_length 1
    call.i show_debug_message 1
    popz.v
    push.i.e 1
    push.v local.keyframes[]
    pop.v.v local.keyframe
    push.v local.keyframe
    push.i.e -9
    push.v stack.frame
    call.i show_debug_message 1
    popz.v
    push.v local.keyframe
    push.i.e -9
    push.i.e 0
    push.v stack.channels[]
    push.i.e -9
    push.v stack.value
    call.i show_debug_message 1
    popz.v
    exit.i
)";

// The sequence's properties by name through variable_struct_get: "name",
// "length" and "tracks" are accessors of the shared prototype, read on the
// sequence itself; then the first track's "name", the own member
// "event_step" and a name the sequence does not have.
const char* const kStructGetProgram = R"(.locals 2
    push.i.e 0
    conv.i.v
    call.i sequence_get 1
    pop.v.v local.seq
    push.s "name"
    conv.s.v
    push.v local.seq
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.s "length"
    conv.s.v
    push.v local.seq
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.s "tracks"
    conv.s.v
    push.v local.seq
    call.i variable_struct_get 2
    pop.v.v local.tracks
    push.v local.tracks
    call.i array_length 1
    call.i show_debug_message 1
    popz.v
    push.s "name"
    conv.s.v
    push.i.e 0
    push.v local.tracks[]
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.s "event_step"
    conv.s.v
    push.v local.seq
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.s "nothing"
    conv.s.v
    push.v local.seq
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    exit.i
)";

class SequenceLayoutGame : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(dir / "main.asm") << kSequenceLayoutProgram; }

    struct Run {
        size_t sequencesAt = 0;
        int built = -1;
        int status = -1;
        std::string output;
        std::vector<std::string> lines;
    };

    // What a game adds to the first sequence, the sequences, the code, the
    // objects, the room's instances and the room (each text put after that
    // record's or list's last member, so starting with a comma).
    struct Extra {
        std::string sequence, sequences, codeEntries, objects, instances, room;
    };

    // Builds a one-room game whose chunks before SEQN are `before` (manifest
    // entries, each followed by a comma; the string pool goes last unless
    // they place it) and runs it for two frames.
    Run BuildAndRun(const std::string& before, const std::string& displayName, const Extra& extra = {}) {
        const bool poolPlaced = before.find(R"("STRG")") != std::string::npos;
        std::ostringstream manifest;
        manifest << R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "seqgame", "configName": "Default",
   "projectName": "SequenceGame", "displayName": ")" << displayName << R"(", "majorVersion": 2, "windowWidth": 64,
   "windowHeight": 64, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30, "lastInstanceId": 100002},
  )" << before << R"(
  {"id": "SEQN", "sequences": [{"name": "seq_fade", "length": 20, "tracks": [
     {"type": 3, "name": "alpha", "interpolation": 1, "keyframes": [
        {"position": 0, "length": 1, "keys": [{"channel": 0, "value": 0.25}]},
        {"position": 10, "length": 1, "keys": [{"channel": 0, "value": 0.75}]}]}])"
                 << extra.sequence << "}" << extra.sequences << R"(]},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"})"
                 << extra.codeEntries << R"(]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0}]})"
                 << extra.objects << R"(]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 64, "height": 64, "instances": [
     {"x": 0, "y": 0, "object": 0, "id": 100001})"
                 << extra.instances << "]" << extra.room << R"(}]})"
                                         << (poolPlaced ? "" : R"(,
  {"id": "STRG"})") << R"(
]})";
        Run run;
        run.built = assemblygame::BuildData(dir, manifest.str());
        run.sequencesAt = ChunkBodyAt(ReadText(dir / "data.win"), "SEQN");
        run.status = assemblygame::RunData(dir, {}, {"RUNNER_FRAMES=2"}).status;
        run.output = ReadText(dir / "databuild.txt") + ReadText(dir / "runner.txt");
        run.lines = assemblygame::Lines(run.output);
        return run;
    }

    // Where a chunk's body starts in the file (0: no such chunk).
    static size_t ChunkBodyAt(const std::string& file, const char* id) {
        auto word = [&](size_t at) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i)
                v = v << 8 | uint8_t(file[at + size_t(i)]);
            return v;
        };
        for (size_t at = 8; at + 8 <= file.size(); at += 8 + word(at + 4))
            if (file.compare(at, 4, id) == 0) return at + 8;
        return 0;
    }

private:
    assemblygame::GameDirectory m_dir{"sequence-layout-game", false};

protected:
    gfs::path dir = m_dir.Path();
};

TEST_F(SequenceLayoutGame, ASequenceAfterAChunkOfAnyLengthLoadsWithItsKeyframes) {
    const std::string pool = R"({"id": "STRG"},)";
    const struct {
        const char* what;
        std::string before;
        std::string displayName;
    } cases[] = {
        {"nothing between the header and the sequences", "", "Sequence Game"},
        {"a texture page list of one entry, 30 bytes", R"({"id": "TPAG", "entries": [{"sourceWidth": 4}]},)",
         "Sequence Game"},
        {"a texture page list of two entries, 56 bytes",
         R"({"id": "TPAG", "entries": [{"sourceWidth": 4}, {"sourceWidth": 2}]},)", "Sequence Game"},
        // The pool's length moves by one with each character of a text.
        {"the string pool", pool, "Sequence Game"},
        {"the string pool, one character longer", pool, "Sequence Game!"},
        {"the string pool, two characters longer", pool, "Sequence Game!!"},
        {"the string pool, three characters longer", pool, "Sequence Game!!!"},
    };
    std::vector<size_t> offsets;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Run run = BuildAndRun(c.before, c.displayName);
        EXPECT_TRUE(WIFEXITED(run.built) && WEXITSTATUS(run.built) == 0) << run.output;
        ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status) << "\n" << run.output;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_EQ(run.output.find("does not fit the file"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
        // Two keyframes, the second at frame 10 with the value 0.75.
        const std::vector<std::string> expected = {"2", "10", "0.75"};
        const auto first = std::find(run.lines.begin(), run.lines.end(), expected.front());
        ASSERT_NE(first, run.lines.end()) << run.output;
        ASSERT_GE(size_t(run.lines.end() - first), expected.size()) << run.output;
        EXPECT_EQ(std::vector<std::string>(first, first + long(expected.size())), expected) << run.output;
        offsets.push_back(run.sequencesAt % 4);
    }
    // The cases put the sequence chunk's body at every offset modulo 4.
    for (size_t residue = 0; residue < 4; ++residue)
        EXPECT_NE(std::find(offsets.begin(), offsets.end(), residue), offsets.end()) << residue;
}

// Also played from the room's sequence list: the message keyframe on frame
// 0 of the looping sequence is crossed in the first step, and each of its
// two texts reaches the listener's broadcast event with a map of its own in
// event_data, which reads -1 again after the dispatch; a second sequence's
// instance track makes an instance of obj_actor, which its position
// sub-track places at (5, 7) before the step events.
TEST_F(SequenceLayoutGame, VariableStructGetReadsTheSequencesPropertiesByName) {
    std::ofstream(dir / "main.asm") << kStructGetProgram;
    std::ofstream(dir / "listen.asm") << callscript::Assemble(
        {"show ds_map_find_value(builtin.event_data, \"event_type\")",
         "show ds_map_find_value(builtin.event_data, \"message\")"});
    std::ofstream(dir / "after.asm") << callscript::Assemble({"show builtin.event_data"});
    std::ofstream(dir / "actor.asm") << callscript::Assemble({"show \"actor\"", "show builtin.x", "show builtin.y"});
    Extra extra;
    extra.sequence = R"(, "loopMode": 1, "messages": [{"position": 0, "texts": ["hello", "world"]}])";
    extra.sequences = R"(, {"name": "seq_actor", "loopMode": 1, "length": 20, "tracks": [
      {"type": 14, "name": "obj_actor", "keyframes": [{"position": 0, "length": 20,
         "keys": [{"channel": 0, "ints": [2]}]}],
       "tracks": [{"type": 3, "name": "position", "parameter": 14, "keyframes": [{"position": 0, "length": 20,
         "keys": [{"channel": 0, "value": 5}, {"channel": 1, "value": 7}]}]}]}]})";
    extra.codeEntries = R"(, {"name": "qvl_Object_obj_listen_Other_76", "assembly": "listen.asm"},
      {"name": "qvl_Object_obj_listen_Step_0", "assembly": "after.asm"},
      {"name": "qvl_Object_obj_actor_Step_0", "assembly": "actor.asm"})";
    extra.objects = R"(, {"name": "obj_listen", "events": [{"type": 7, "subtype": 76, "code": 1},
      {"type": 3, "subtype": 0, "code": 2}]}, {"name": "obj_actor", "events": [{"type": 3, "subtype": 0, "code": 3}]})";
    extra.instances = R"(, {"x": 0, "y": 0, "object": 1, "id": 100002})";
    extra.room = R"(, "level": 3, "sequences": [0, 1])";
    const Run run = BuildAndRun("", "Sequence Game", extra);
    EXPECT_TRUE(WIFEXITED(run.built) && WEXITSTATUS(run.built) == 0) << run.output;
    const assemblygame::Run ran{run.status, run.output, run.lines};
    assemblygame::ExpectOrderlyEnd(ran, false);
    assemblygame::ExpectLines(ran, {"seq_fade", "20", "1", "alpha", "-1", "undefined"});
    assemblygame::ExpectLines(ran, {"sequence event", "hello", "sequence event", "world"});
    assemblygame::ExpectLines(ran, {"actor", "5", "7"});
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "-1"), 3) << run.output;
}

} // namespace
