// Buffers as a game's data file reaches them: short games of built-in
// calls built by the databuild tool and run by the shipped runner.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BufferGame : public ::testing::Test {
protected:
    assemblygame::Run RunStatements(std::vector<std::string> statements) {
        return callscript::RunStatements(dir.Path(), std::move(statements));
    }

    assemblygame::GameDirectory dir{"buffer-game"};
};

TEST_F(BufferGame, AlignmentGrowthWrapSeekAndTheReadersDefaults) {
    const assemblygame::Run run = RunStatements({
        "a = buffer_create(8, 1, 4)",
        "show a",
        "buffer_write(a, 1, 255)",
        "buffer_write(a, 5, 7)",
        "show buffer_tell(a)",
        "show buffer_peek(a, 1, 1)",
        "f = buffer_create(4, 0, 1)",
        "buffer_seek(f, 0, 1)",
        "show buffer_write(f, 5, 1)",
        "show buffer_tell(f)",
        "w = buffer_create(6, 2, 4)",
        "buffer_write(w, 5, 1)",
        "buffer_write(w, 5, 2)",
        "show buffer_tell(w)",
        "g = buffer_create(0, 1, 1)",
        "buffer_write(g, 5, 1)",
        "show buffer_get_size(g)",
        "buffer_write(g, 5, 1)",
        "show buffer_get_size(g)",
        "s = buffer_create(16, 1, 1)",
        "show buffer_write(s, 11, \"ab\")",
        "show buffer_tell(s)",
        "buffer_write(s, 13, \"ab\")",
        "show buffer_tell(s)",
        "u = buffer_create(4, 0, 1)",
        "buffer_poke(u, 0, 5, 4294967295)",
        "show typeof(buffer_peek(u, 0, 5))",
        "show buffer_peek(u, 0, 5)",
        "show buffer_peek(u, 0, 6)",
        "t = buffer_create(10, 0, 1)",
        "show buffer_seek(t, 2, 3)",
        "show buffer_seek(t, 2, 20)",
        "show buffer_seek(t, 0, -5)",
        "q = buffer_create(4, 3, 1)",
        "show buffer_write(q, 5, 1)",
        "buffer_seek(q, 0, 10)",
        "show buffer_read(q, 1)",
        "k = buffer_create(4, 1, 512)",
        "show buffer_get_alignment(k)",
        "show buffer_exists(ds_list_find_value(ds_list_create(), 0))",
        "show buffer_exists(array_create(1))",
        "show buffer_get_type(\"x\")",
        "show buffer_read(u, 99)",
        "show buffer_base64_decode(\"\")",
        "show buffer_sizeof(5)",
        "show buffer_sizeof(11)",
        "z = buffer_create(0, 2, 1)",
        "show buffer_write(z, 1, 1)",
        "c = buffer_compress(a, 0, 8)",
        "d = buffer_decompress(c)",
        "show buffer_get_size(d)",
        "show buffer_get_type(d)",
        "show buffer_get_alignment(d)",
        "show buffer_peek(d, 4, 5)",
    });
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run,
                              {"0",     "8",          "0",  "-2", "1", "2",  "4",  "8", "0", "3", "5",
                               "int64", "4294967295", "-1", "7",  "0", "0",  "-4", "0", "1", "0", "0",
                               "-1",    "0",          "-1", "4",  "0", "-2", "8",  "1", "4", "7", "end"});
}

TEST_F(BufferGame, MisuseRaisesItsOwnMessage) {
    struct BufferError {
        const char* statement;
        const char* message;
    };
    const BufferError cases[] = {
        {"buffer_create(4, 1, 0)", "buffer_create: Illegal alignment size 0"},
        {"buffer_create(4, 1, 1025)", "buffer_create: Illegal alignment size 1025"},
        {"buffer_create(4, 5, 1)", "Unknown buffer type, should be one of buffer_fixed, buffer_grow, "
                                   "buffer_wrap, buffer_fast, buffer_vbuffer"},
        {"buffer_create(-1, 1, 1)", "buffer_create: Illegal size -1"},
        {"buffer_get_size(55)", "Illegal Buffer Index 55"},
        {"buffer_read(buffer_create(4, 0, 1), 12)",
         "Attempting to read from outside the buffer, returning 0"},
        // A wrap buffer without bytes refuses the read and does not hang.
        {"buffer_read(buffer_create(0, 2, 1), 1)", "Attempting to read from outside the buffer, returning 0"},
        {"buffer_copy(0, 0, 1, 0, 0)", "Source and Destination buffers can't be the same"},
        {"buffer_compress(77, 0, 1)", "Error in buffer_compress(): Illegal Buffer Index"},
        {"buffer_decompress(77)", "Illegal Buffer Index 77"},
    };
    for (const BufferError& c : cases) {
        SCOPED_TRACE(c.statement);
        const assemblygame::Run run =
            RunStatements({"b = buffer_create(1, 1, 1)", std::string("show ") + c.statement});
        assemblygame::ExpectOrderlyEnd(run, true);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\nend\n"), std::string::npos) << run.output;
    }
}

} // namespace
