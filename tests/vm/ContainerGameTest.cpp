// The container built-ins as a game's data file reaches them: short games
// of built-in calls built by the databuild tool and run by the shipped
// runner, what they print checked line by line, and the runtime errors a
// game meets checked by their text.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs short lists of built-in call statements as complete games and compares what the ds_
// container built-ins print with expected text. Each test hands a table to one of two checkers.
// One expects a game to run to its end, the other expects it to stop with a given message. Both
// add a last statement to a row and pass it through one helper that assembles, builds and runs it.
// The marker shows whether the script got that far. A row is one separate run, so container ids
// and precision settings do not carry over to the next row.
struct ContainerCase {
    // Names the row in the trace of a failed expectation.
    const char* what;
    // Run in order within one game, so a later statement can use the variables and containers of
    // earlier ones.
    std::vector<std::string> statements;
    std::vector<std::string> lines; // printed in this order
};

struct ContainerErrorCase {
    // One of these has to raise the error, because the statement appended after them must not run.
    std::vector<std::string> statements;
    const char* message; // somewhere in the output of a failed run
};

// GoogleTest makes a new fixture object for each TEST_F, so a game directory belongs to one test,
// while the rows of that test's table are built in it one after another.
class ContainerGame : public ::testing::Test {
protected:
    // Turns the statements into the program's main code, then builds and runs the game in the
    // fixture's directory. It expects nothing by itself: callers judge the returned run, which is
    // why the same helper serves games that finish and games that fail.
    assemblygame::Run RunStatements(const std::vector<std::string>& statements) {
        assemblygame::Program program;
        program.main = callscript::Assemble(statements);
        return assemblygame::BuildAndRun(dir.Path(), program);
    }

    // Each row is extended by a statement that prints "end", and "end" is added to its expected
    // lines. A row that prints everything it should but stops early still fails, because its last
    // line is absent.
    void Check(const std::vector<ContainerCase>& cases) {
        for (const ContainerCase& c : cases) {
            SCOPED_TRACE(c.what);
            // The rows are const, so the marker goes onto copies of both vectors.
            std::vector<std::string> statements = c.statements;
            statements.push_back("show \"end\"");
            std::vector<std::string> lines = c.lines;
            lines.push_back("end");
            // A new run per row makes ids predictable. In the "grids" row the variables g, h, k, v
            // and r receive grids 0 to 4, which is why the out-of-bounds line for r says "Grid 4".
            // Another ds_grid_create put before r in that row would change the expected text.
            const assemblygame::Run run = RunStatements(statements);
            // The flag tells whether the game is expected to end with an error: false here, true
            // in CheckErrors.
            assemblygame::ExpectOrderlyEnd(run, false);
            assemblygame::ExpectLines(run, lines);
        }
    }

    // The counterpart of Check for games that must stop. Three things have to hold: the run ends
    // as a failed one, the message is in its output, and the statement after the failing one did
    // not run.
    void CheckErrors(const std::vector<ContainerErrorCase>& cases) {
        for (const ContainerErrorCase& c : cases) {
            // An error row has no label of its own, so its message serves as one. Rows that expect
            // the same message share a trace, and the output printed with a failure helps tell
            // them apart.
            SCOPED_TRACE(c.message);
            std::vector<std::string> statements = c.statements;
            statements.push_back("show \"not reached\"");
            const assemblygame::Run run = RunStatements(statements);
            assemblygame::ExpectOrderlyEnd(run, true);
            // A substring search, since the output may hold more text around the message, such as
            // what the game printed before it failed.
            EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
            // Without this, a built-in that logged its message and carried on could satisfy the
            // search above.
            EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
        }
    }

    // Shared by all runs of one test, and kept until the fixture object is destroyed.
    assemblygame::GameDirectory dir{"container-game"};
};

// An error ends the game, so every message needs a row of its own. Some rows have a milder
// relative in the next test: ds_list_set_post with index -1 stops the game here, while ds_list_set
// with the same index only prints a line there and leaves the list's size at 4.
TEST_F(ContainerGame, ABadIdOrArgumentRaisesItsOwnMessage) {
    // The suffix l makes an int64. In the row with 0l the list just created has id 0, yet
    // ds_map_add_list is expected to refuse the int64 id. ds_map_replace_list takes the same 0l in
    // the "int64 ids" row below and keeps its kind.
    CheckErrors({
        {{"s = ds_stack_create()", "ds_stack_push(s)"}, "Data structure with index does not exist."},
        {{"l = ds_list_create()", "ds_list_set_post(l, -1, 5)"}, "DS_LIST index is negative (-1)"},
        {{"m = ds_map_create()", "ds_map_replace_map(m, \"k\", m)"}, "Unable to use same map for replace"},
        {{"l = ds_list_create()", "m = ds_map_create()", "ds_map_add_list(m, \"k\", 0l)"},
         "Invalid list index for value"},
        {{"m = ds_map_create()", "ds_map_add_map(m, \"k\", 99)"}, "Invalid map index for value"},
        // The encoded text made before the write is released as the error leaves.
        {{"m = ds_map_create()", "ds_map_secure_save_buffer(m, 99)"}, "Illegal Buffer Index 99"},
        {{"m = ds_map_create()", "ds_map_add(m, 1, 1)", "ds_map_keys_to_array(m, 5)"},
         "expected array got number"},
        {{"g = ds_grid_create(1, 1)", "ds_grid_destroy(g)", "ds_grid_destroy(g)"},
         "Data structure with index does not exist."},
        {{"g = ds_stack_create()", "ds_stack_destroy(g)", "ds_stack_destroy(g)"},
         "Data structure with index does not exist."},
        {{"l = ds_list_create()", "ds_list_destroy(l)", "ds_list_destroy(l)", "show \"silent\"",
          "ds_list_destroy(1)"},
         "Data structure with index does not exist."},
    });
}

TEST_F(ContainerGame, IdsMarksPrecisionAndTheSequenceKinds) {
    // Several rows fix an order. Grid v holds 5 at (1,0) and (0,2), and the search reports (0,2),
    // so it goes down column 0 before column 1. The grid text runs the same way: in q, 2 wide and
    // 3 high, cell (0,1) is the second of six records. Copying columns 0 to 2 of r one to the
    // right gives 1, 2, 3, so an overlapping copy does not read cells it has already overwritten.
    // Of two equal highest priorities, the one added first, "b", is found.
    Check({
        {"int64 ids",
         {"show typeof(7l)", "l = ds_list_create()", "m = ds_map_create()",
          "show ds_map_replace_list(m, \"k\", 0l)", "show ds_map_is_list(m, \"k\")",
          "show typeof(ds_map_find_value(m, \"k\"))"},
         {"int64", "0", "1", "int64"}},
        {"ids",
         {"a = ds_list_create()",
          "b = ds_list_create()",
          "c = ds_list_create()",
          "ds_list_destroy(b)",
          "show ds_list_create()",
          "show ds_list_create()",
          "show ds_exists(5, 2)",
          "show ds_exists(0, 7)",
          "show ds_exists(3, 2)",
          "m = ds_map_create()",
          "ds_map_add_list(m, \"k\", c)",
          "ds_map_destroy(m)",
          "show ds_exists(c, 2)",
          "m = ds_map_create()",
          "l = ds_list_create()",
          "ds_list_add(l, m, m)",
          "ds_list_mark_as_map(l, 0)",
          "ds_list_mark_as_map(l, 1)",
          "ds_list_destroy(l)",
          "show ds_exists(m, 1)",
          "ds_set_precision(-0.5)",
          "l = ds_list_create()",
          "ds_list_add(l, 1)",
          "show ds_list_find_index(l, 1.4)",
          "ds_set_precision(0.1)",
          "show ds_list_find_index(l, 1.05)",
          "m = ds_map_create()",
          "ds_map_add(m, 1, 5)",
          "show ds_map_exists(m, 1.05)",
          "show ds_map_exists(m, 1)",
          "ds_set_precision(0.00000001)"},
         {"1", "3", "0", "0", "1", "0", "0", "0", "0", "0", "1"}},
        {"lists",
         {"l = ds_list_create()",
          "ds_list_add(l, 1, 2, 3)",
          "ds_list_insert(l, 3, 4)",
          "ds_list_insert(l, 5, 9)",
          "show ds_list_size(l)",
          "show ds_list_find_value(l, 3)",
          "e = ds_list_create()",
          "ds_list_set(e, 5, 7)",
          "show ds_list_size(e)",
          "show ds_list_find_value(e, 0)",
          "show typeof(ds_list_find_value(e, 4))",
          "ds_list_set(l, -1, 5)",
          "show ds_list_size(l)",
          "ds_list_add(e, 0.5)",
          "show ds_list_find_index(e, 0.500000001)",
          "show ds_list_mark_as_list(e, 50)",
          "show ds_list_is_list(e, 50)",
          "ds_list_mark_as_map(e, 6)",
          "show ds_list_find_value(e, 6)",
          "show ds_list_is_map(e, 6)",
          "show ds_list_is_list(e, 6)",
          "x = ds_list_create()",
          "ds_list_add(x, 1)",
          "ds_list_delete(x, 0)",
          "ds_list_set(x, 2, 5)",
          "show ds_list_find_value(x, 0)",
          "show ds_list_find_value(x, 1)",
          "show ds_list_write(ds_list_create())",
          "y = ds_list_create()",
          "ds_list_add(y, 1)",
          "show ds_list_write(y)"},
         {"4", "4", "6", "0", "number", "LIST 0 index is negative (-1)", "4", "6", "-1", "undefined", "0.50",
          "1", "0", "undefined", "0", "2F01000000000000", "2F0100000100000000000000000000000000F03F"}},
        {"maps",
         {"m = ds_map_create()",
          "ds_map_add(m, 1, \"real\")",
          "ds_map_add(m, \"1\", \"string\")",
          "show ds_map_size(m)",
          "show ds_map_find_value(m, 1l)",
          "show ds_map_add(m, 1, \"again\")",
          "show ds_map_find_value(m, 1)",
          "show ds_map_replace(m, 2, \"two\")",
          "show ds_map_find_value(m, 2)",
          "show ds_map_find_next(m, 77)",
          "n = ds_map_create()",
          "ds_map_add(n, \"only\", 1)",
          "show ds_map_find_next(n, \"only\")",
          "show ds_map_keys_to_array(ds_map_create())",
          "show array_length(ds_map_keys_to_array(ds_map_create(), array_create(2)))",
          "show ds_map_set_post(m, \"new\", 42)",
          "show ds_map_set_post(m, \"new\", 43)",
          "show ds_map_add_map(m, \"self\", m)",
          "show ds_map_is_list(m, \"missing\")",
          "show ds_map_is_list(m, 1)",
          "show ds_map_is_map(m, \"self\")",
          "show ds_map_replace_list(m, \"lst\", ds_list_create())"},
         {"2", "real", "0", "real", "0", "two", "undefined", "undefined", "undefined", "2", "42", "42", "1",
          "undefined", "0", "1", "0"}},
        {"grids",
         {"g = ds_grid_create(0, 3)",
          "show ds_grid_width(g)",
          "show ds_grid_height(g)",
          "show ds_grid_get_sum(g, 0, 0, 5, 5)",
          "show ds_grid_get_max(g, 0, 0, 5, 5)",
          "h = ds_grid_create(7, 7)",
          "ds_grid_set_region(h, 5, 5, 2, 2, 1)",
          "show ds_grid_get_sum(h, 0, 0, 6, 6)",
          "show ds_grid_value_exists(h, 10, 10, 20, 20, 0)",
          "ds_grid_clear(h, 0)",
          "ds_grid_set_disk(h, 1.5, 1.5, 0, 1)",
          "show ds_grid_get_sum(h, 0, 0, 6, 6)",
          "ds_grid_set_disk(h, 1, 1, 0, 1)",
          "show ds_grid_get_sum(h, 0, 0, 6, 6)",
          "show ds_grid_get(h, 1, 1)",
          "ds_grid_set(h, 0, 0, \"s\")",
          "ds_grid_add(h, 0, 0, 5)",
          "show ds_grid_get(h, 0, 0)",
          "ds_grid_set(h, 0, 0, \"a\")",
          "ds_grid_add(h, 0, 0, \"b\")",
          "show ds_grid_get(h, 0, 0)",
          "ds_grid_multiply(h, 0, 0, 3)",
          "show ds_grid_get(h, 0, 0)",
          "k = ds_grid_create(2, 1)",
          "ds_grid_set(k, 0, 0, 7l)",
          "ds_grid_set(k, 1, 0, 7)",
          "show typeof(ds_grid_get_max(k, 0, 0, 1, 0))",
          "v = ds_grid_create(3, 3)",
          "ds_grid_set(v, 1, 0, 5)",
          "ds_grid_set(v, 0, 2, 5)",
          "show ds_grid_value_x(v, 0, 0, 2, 2, 5)",
          "show ds_grid_value_y(v, 0, 0, 2, 2, 5)",
          "r = ds_grid_create(4, 1)",
          "ds_grid_set(r, 0, 0, 1)",
          "ds_grid_set(r, 1, 0, 2)",
          "ds_grid_set(r, 2, 0, 3)",
          "ds_grid_set_grid_region(r, r, 0, 0, 2, 0, 1, 0)",
          "show ds_grid_get(r, 1, 0)",
          "show ds_grid_get(r, 2, 0)",
          "show ds_grid_get(r, 3, 0)",
          "show ds_grid_get(r, -1, 0)",
          "z = ds_grid_create(3, 3)",
          "ds_grid_set(z, 1, 2, 9)",
          "ds_grid_set(z, 2, 2, 8)",
          "ds_grid_resize(z, 2, 4)",
          "show ds_grid_get(z, 1, 2)",
          "show ds_grid_get(z, 1, 3)",
          "show ds_grid_get_sum(z, 0, 0, 1, 3)",
          "q = ds_grid_create(2, 3)",
          "ds_grid_set(q, 0, 1, 1)",
          "show ds_grid_write(q)",
          "w = ds_grid_create(2, 1)",
          "ds_grid_set(w, 0, 0, \"s\")",
          "show ds_grid_get_max(w, 0, 0, 1, 0)",
          "show ds_grid_get_disk_max(w, 0, 0, 3)"},
         {"0",
          "3",
          "0",
          "undefined",
          "16",
          "0",
          "0",
          "1",
          "1",
          "5",
          "ab",
          "ab",
          "int64",
          "0",
          "2",
          "1",
          "2",
          "3",
          "Grid 4, index out of bounds writing [-1,0] - size is [4,1]",
          "undefined",
          "9",
          "0",
          "9",
          "5B0200000200000003000000" + std::string(24, '0') + "00000000000000000000F03F" +
              std::string(24 * 4, '0'),
          "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values",
          "s",
          "Warning:: ds_grid_get_disk_max called on grid with mix of strings and numerical values",
          "s"}},
        {"sequences",
         {"s = ds_stack_create()",
          "ds_stack_push(s, 1, 2, 3)",
          "show ds_stack_pop(s)",
          "show ds_stack_pop(s)",
          "show ds_stack_pop(s)",
          "show ds_stack_pop(s)",
          "q = ds_queue_create()",
          "ds_queue_enqueue(q)",
          "show ds_queue_size(q)",
          "p = ds_priority_create()",
          "ds_priority_add(p, \"a\", 5)",
          "ds_priority_add(p, \"b\", 9)",
          "ds_priority_add(p, \"c\", 9)",
          "show ds_priority_find_max(p)",
          "e = ds_priority_create()",
          "show ds_priority_delete_min(e)",
          "show ds_priority_find_min(e)",
          "ds_queue_enqueue(q, 1, 2, 3)",
          "ds_queue_dequeue(q)",
          "show ds_queue_write(q)",
          "ds_queue_clear(q)",
          "show ds_queue_size(q)"},
         {"3", "2", "1", "undefined", "0", "b", "0", "undefined",
          "CB000000030000000100000010000000"
          "00000000000000000000F03F"
          "000000000000000000000040"
          "000000000000000000000840" +
              std::string(13 * 24, '0'),
          "0"}},
    });
}

// ds_map_set_post hands out the old value as it was stored, its nested mark
// with it: stored again elsewhere, it is still the container it named.
TEST_F(ContainerGame, SetPostHandsOutTheOldValueWithItsMark) {
    // ds_map_set_post both returns the old value and stores 5 under the key. The first two lines
    // of each row therefore look at the value now in the list, and the third confirms that the key
    // in the map has lost its mark.
    Check({
        {"a nested map",
         {"m = ds_map_create()", "ds_map_add_map(m, \"k\", ds_map_create())", "l = ds_list_create()",
          "ds_list_add(l, ds_map_set_post(m, \"k\", 5))", "show ds_list_is_map(l, 0)",
          "show ds_list_is_list(l, 0)", "show ds_map_is_map(m, \"k\")"},
         {"1", "0", "0"}},
        {"a nested list",
         {"m = ds_map_create()", "ds_map_add_list(m, \"k\", ds_list_create())", "l = ds_list_create()",
          "ds_list_add(l, ds_map_set_post(m, \"k\", 5))", "show ds_list_is_list(l, 0)",
          "show ds_list_is_map(l, 0)", "show ds_map_is_list(m, \"k\")"},
         {"1", "0", "0"}},
    });
}

// A queue copied onto one that once held more takes the source's storage:
// its text is the source's, slot for slot, and it grows again as it fills.
TEST_F(ContainerGame, AQueueCopiedOntoALargerOneTakesTheSourcesCapacity) {
    // A record takes 24 characters in the text. The "one value" text has 1 filled record and 15 of
    // zeros, which makes 16 slots, while a queue that was never filled writes no slots at all. If
    // the copy kept the larger storage of big, the second text would be longer than the first.
    const struct {
        const char* what;
        std::vector<std::string> fill; // the source, q
        std::string text;              // what both write after the copy
    } cases[] = {
        {"one value",
         {"ds_queue_enqueue(q, 7)"},
         "CB000000010000000000000010000000"
         "000000000000000000001C40" +
             std::string(15 * 24, '0')},
        {"never filled", {}, "CB000000000000000000000000000000"},
    };
    // The statements come from loops and the expected size depends on the row, so this loop does
    // the work of Check itself, its "end" marker included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> statements = {"big = ds_queue_create()"};
        // Forty values are more than the 16 slots of a source holding one value, so big starts
        // with the larger storage.
        for (int i = 0; i < 40; ++i)
            statements.push_back("ds_queue_enqueue(big, " + std::to_string(i) + ")");
        // Must come before the fill statements, which refer to q.
        statements.push_back("q = ds_queue_create()");
        statements.insert(statements.end(), c.fill.begin(), c.fill.end());
        // The destination is the first argument. Writing both queues afterwards shows that the
        // source is unchanged and the copy equals it.
        statements.insert(statements.end(),
                          {"ds_queue_copy(big, q)", "show ds_queue_write(q)", "show ds_queue_write(big)"});
        // Filled past the source's capacity, the copy grows as any queue.
        for (int i = 0; i < 20; ++i)
            statements.push_back("ds_queue_enqueue(big, 5)");
        // The size shows that nothing of the forty old values is counted, and the tail that the
        // last value added after the copy is in place.
        statements.insert(statements.end(),
                          {"show ds_queue_size(big)", "show ds_queue_tail(big)", "show \"end\""});
        const assemblygame::Run run = RunStatements(statements);
        assemblygame::ExpectOrderlyEnd(run, false);
        // Each fill statement enqueues one value, so the number of statements is the number of
        // values copied: 20 + 1 = 21 for "one value", 20 for "never filled". The 21 do not fit in
        // 16 slots, so that row forces the copy to grow.
        const std::string size = std::to_string(20 + c.fill.size());
        assemblygame::ExpectLines(run, {c.text, c.text, size, "5", "end"});
    }
}

// The container texts as a game reads them back: a text that ends early
// reads zeros for what is missing (a count past the end is 0, a record past
// it the Real 0, a length word promises no more than is left); the oldest
// texts (version x01) carry no payload for the kinds other than Real,
// String and Array, which keep their kind with a zero payload. Two rows pin
// departures: a count the text cannot pay for (more than its bytes hold plus
// one zero record per byte) is refused, and a pointer, like a struct in the
// oldest texts, reads back as nothing (null, undefined).
TEST_F(ContainerGame, TextsReadZerosPastTheirEndAndTheOldestCarryNoPayloads) {
    // Each is one whole record of 12 bytes in hexadecimal. The rows below read them back as the
    // numbers 1 and 2.
    const std::string real1 = "00000000000000000000F03F", real2 = "000000000000000000000040";
    // A read replaces the old content: the header alone empties a list that held "kept". The map
    // text promises three pairs but holds one, 1 with 2. The other two read as key 0 with value 0
    // and fall together, so the size is 2. A refused text differs from a short one: it prints a
    // line, the game goes on, and the list keeps its two values, "hh" and "kept".
    Check({
        {"short texts",
         {"show \"short\"",
          "l = ds_list_create()",
          "ds_list_add(l, \"kept\")",
          "ds_list_read(l, \"2F010000\")",
          "show ds_list_size(l)",
          "ds_list_add(l, \"kept\")",
          "ds_list_read(l, \"2F01000002000000\")",
          "show ds_list_size(l)",
          "show ds_list_find_value(l, 1)",
          "ds_list_read(l, \"2F0100000100000001000000FFFFFF7F6868\")",
          "show ds_list_find_value(l, 0)",
          "s = ds_stack_create()",
          "ds_stack_read(s, \"6700000002000000" + real1 + "\")",
          "show ds_stack_size(s)",
          "show ds_stack_pop(s)",
          "show ds_stack_pop(s)",
          "g = ds_grid_create(1, 1)",
          "ds_grid_read(g, \"5B0200000200000002000000" + real1 + "\")",
          "show ds_grid_width(g)",
          "show ds_grid_get(g, 0, 0)",
          "show ds_grid_get(g, 1, 1)",
          "p = ds_priority_create()",
          "ds_priority_read(p, \"F701000001000000" + real1 + "\")",
          "show ds_priority_size(p)",
          "show ds_priority_find_max(p)",
          "m = ds_map_create()",
          "ds_map_read(m, \"9301000003000000" + real1 + real2 + "\")",
          "show ds_map_size(m)",
          "show ds_map_find_value(m, 1)",
          "q = ds_queue_create()",
          "ds_queue_read(q, \"CB000000010000000000000002000000" + real1 + "\")",
          "show ds_queue_size(q)",
          "show ds_queue_dequeue(q)",
          "ds_list_add(l, \"kept\")",
          "ds_list_read(l, \"2F01000000000001\")",
          "show ds_list_size(l)"},
         {"short", "0", "2", "0", "hh", "2", "0", "1", "2", "1", "0", "1", "0", "2", "2", "1", "1",
          "ds_list text form refused: it does not hold what its counts promise", "2"}},
        {"oldest texts",
         {"show \"oldest\"", "l = ds_list_create()", "ds_list_add(l, \"kept\")",
          "ds_list_read(l, \"2D010000020000000D000000" + real1 + "\")", "show ds_list_size(l)",
          "show typeof(ds_list_find_value(l, 0))", "show is_bool(ds_list_find_value(l, 0))",
          "show real(ds_list_find_value(l, 0))", "show ds_list_find_value(l, 1)",
          "ds_list_read(l, \"2D01000004000000030000000500000007000000" + real2 + "\")",
          "show typeof(ds_list_find_value(l, 0))", "show typeof(ds_list_find_value(l, 1))",
          "show typeof(ds_list_find_value(l, 2))", "show ds_list_find_value(l, 2)",
          "show ds_list_find_value(l, 3)", "ds_list_read(l, \"2D0100000100000006000000\")",
          "show ds_list_size(l)", "show typeof(ds_list_find_value(l, 0))"},
         {"oldest", "2", "bool", "1", "0", "1", "ptr", "undefined", "int32", "0", "2", "1", "undefined"}},
        {"pointers",
         {"show \"pointers\"", "l = ds_list_create()", "ds_list_add(l, ptr(305419896))",
          "t = ds_list_write(l)", "show t", "ds_list_read(l, t)", "show typeof(ds_list_find_value(l, 0))",
          "show ds_list_find_value(l, 0)"},
         {"pointers", "2F01000001000000030000007856341200000000", "ptr", "null"}},
    });
}

} // namespace
