// Built-ins of buffers kept as files, secure maps, external libraries,
// arrays of arrays, seeding, a few math and type built-ins, the support
// built-ins compiled code calls, and the methods of the standard Array,
// String, Object and Math objects: each a game built by the databuild tool
// and run by the shipped runner, its printed lines checked.

#include "support/AsmText.h"
#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/GameBuild.h"
#include "support/TableGame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The header flag that builds the standard objects.
constexpr uint32_t kScriptDataObjects = 0x8000;

std::string ScriptData_Local(const std::string& name) {
    return "    push.v local." + name + "\n";
}
std::string ScriptData_Store(const std::string& name, const std::string& value) {
    return value + "    pop.v.v local." + name + "\n";
}
std::string ScriptData_Global(const std::string& name) {
    return asmtext::Member(asmtext::Call("@@Global@@"), name);
}
// A String object holding the value's text.
std::string ScriptData_StringObject(const std::string& value) {
    return asmtext::Call("@@new@@", {ScriptData_Global("String"), value});
}
// Calls the named method of the object held in the local.
std::string ScriptData_Method(const std::string& local, const std::string& name,
                              const std::vector<std::string>& args = {}) {
    return asmtext::CallValue(ScriptData_Local(local), asmtext::Member(ScriptData_Local(local), name), args);
}
// Calls a method of a String object of the text.
std::string ScriptData_OnText(const std::string& text, const std::string& name,
                              const std::vector<std::string>& args = {}) {
    const std::string object = ScriptData_StringObject(asmtext::Text(text));
    return asmtext::CallValue(object, asmtext::Member(object, name), args);
}
// Calls a method of a String object of the value's text.
std::string ScriptData_OnValue(const std::string& value, const std::string& name) {
    const std::string object = ScriptData_StringObject(value);
    return asmtext::CallValue(object, asmtext::Member(object, name), {});
}
// A text of pieces joined: a piece of digits is that character code.
std::string ScriptData_Chars(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        const bool code = !piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos;
        const std::string value = code ? asmtext::Call("chr", {asmtext::Real(piece)}) : asmtext::Text(piece);
        out = out.empty() ? value : asmtext::Join(out, value);
    }
    return out;
}
// Calls a static function of the global Object.
std::string ScriptData_ObjectStatic(const std::string& name, const std::vector<std::string>& args) {
    return asmtext::CallValue(ScriptData_Global("Object"), asmtext::Member(ScriptData_Global("Object"), name),
                              args);
}
std::string ScriptData_Show(const std::string& value) {
    return asmtext::Discard(asmtext::Call("show_debug_message", {asmtext::Call("string", {value})}));
}

// array_equals of [bool(b)] and [text].
std::string ScriptData_BoolAgainstText(const std::string& b, const std::string& text) {
    return asmtext::Call("array_equals",
                         {asmtext::Call("@@NewQVLArray@@", {asmtext::Call("bool", {asmtext::Real(b)})}),
                          asmtext::Call("@@NewQVLArray@@", {asmtext::Text(text)})});
}

struct ScriptData_Printed {
    std::string code;
    std::vector<std::string> lines;
};

class ScriptAndDataGame : public ::testing::Test {
protected:
    void Check(const std::vector<tablegame::Case>& cases,
               const std::function<void(const assemblygame::Run&)>& then = {}) {
        tablegame::Check(tableDir.Path(), cases, then);
    }

    vmgame::Run Play(const std::string& body, uint32_t infoFlags, const std::string& scripts = "") {
        const std::filesystem::path file = asmDir.Path() / "script-data.asm";
        std::ofstream(file) << body << "    exit.i\n" << scripts;
        vmgame::RunOptions options;
        options.infoFlags = infoFlags;
        return vmgame::BuildAndRun(asmDir.Path(), file, options);
    }

    // Every case in one game with the standard objects, lines in order.
    void ExpectPrints(const std::vector<ScriptData_Printed>& cases, const std::string& scripts = "") {
        std::string body;
        std::vector<std::string> lines;
        for (const ScriptData_Printed& c : cases) {
            body += c.code;
            lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        }
        const vmgame::Run run = Play(body, kScriptDataObjects, scripts);
        EXPECT_EQ(run.output.find("refused"), std::string::npos) << run.output;
        vmgame::ExpectOrderlyEnd(run, false);
        vmgame::ExpectLines(run, lines);
    }

    assemblygame::GameDirectory tableDir{"script-data-table"};
    vmgame::GameDirectory asmDir;
};

// Four bytes 10, 20, 30, 40 saved whole and in part, then loaded whole at an
// offset, in part, and as a new buffer; the save area is the run's own.
TEST_F(ScriptAndDataGame, BuffersSavedAndLoadedWholeAndInPart) {
    Check({{"buffer files",
            {"b = buffer_create(4, 1, 1)", "buffer_write(b, 1, 10)", "buffer_write(b, 1, 20)",
             "buffer_write(b, 1, 30)", "buffer_write(b, 1, 40)", "show buffer_save(b, \"all.bin\")",
             "buffer_save_ext(b, \"mid.bin\", 1, 2)", "c = buffer_create(8, 0, 1)",
             "buffer_load_ext(c, \"all.bin\", 2)", "show buffer_peek(c, 1, 1)", "show buffer_peek(c, 2, 1)",
             "show buffer_peek(c, 5, 1)", "buffer_load_partial(c, \"all.bin\", 1, 2, 6)",
             "show buffer_peek(c, 6, 1)", "show buffer_peek(c, 7, 1)", "show buffer_peek(c, 2, 1)",
             "d = buffer_load(\"mid.bin\")", "show buffer_get_size(d)", "show buffer_peek(d, 0, 1)",
             "show buffer_peek(d, 1, 1)", "show typeof(buffer_get_address(b))",
             "show is_ptr(buffer_get_address(c))",
             // a save into folders not made yet makes them
             "show buffer_save(b, \"deep/er/all.bin\")", "e = buffer_load(\"deep/er/all.bin\")",
             "show buffer_peek(e, 3, 1)",
             // the copy reads the whole size, unused bytes too
             "f = buffer_create(4, 0, 1)", "buffer_copy(c, 5, 3, f, 1)", "show buffer_peek(f, 0, 1)",
             "show buffer_peek(f, 1, 1)", "show buffer_peek(f, 2, 1)", "show buffer_peek(f, 3, 1)",
             // half precision: 1.5 and -2.25 are exact, 0.1 rounds to 0.0999755859375
             "h = buffer_create(6, 0, 1)", "buffer_write(h, 7, 1.5)", "buffer_write(h, 7, -2.25)",
             "buffer_write(h, 7, 0.1)", "show buffer_peek(h, 0, 7)", "show buffer_peek(h, 2, 7)",
             "show string_format(buffer_peek(h, 4, 7), 1, 13)"},
            {"0", "0",  "10", "40",  "20",   "30",    "10",
             "2", "20", "30", "ptr", "1",    "0",     "40",
             "0", "40", "20", "30",  "1.50", "-2.25", "0.0999755859375"}}});
}

TEST_F(ScriptAndDataGame, SecureMapFilesAndExternalCalls) {
    Check({{"secure map file",
            {"m = ds_map_create()", "ds_map_add(m, \"k\", 5)", "ds_map_add(m, \"t\", \"text\")",
             "ds_map_secure_save(m, \"m.dat\")", "n = ds_map_secure_load(\"m.dat\")",
             "show ds_map_find_value(n, \"k\")", "show ds_map_find_value(n, \"t\")", "show ds_map_size(n)",
             "show ds_map_secure_load(\"missing.dat\")"},
            {"5", "text", "2", "-1"}},
           // a negative id names no function; freeing an unknown library is harmless
           {"external",
            {"show external_call(-1)", "show external_call(-5, 1, \"a\")", "external_free(\"nothing.so\")"},
            {"-1", "-1"}},
           // a map holding a list goes out as JSON and back
           {"list in json",
            {"m = ds_map_create()", "l = ds_list_create()", "ds_list_add(l, 4)", "ds_list_add(l, \"w\")",
             "ds_map_add_list(m, \"l\", l)", "n = json_decode(json_encode(m))",
             "k = ds_map_find_value(n, \"l\")", "show ds_list_size(k)", "show ds_list_find_value(k, 0)",
             "show ds_list_find_value(k, 1)"},
            {"2", "4", "w"}}});
}

// The 2D forms grow the outer array and make its element an array; the pre
// form answers the stored value, the post form the one it replaced.
TEST_F(ScriptAndDataGame, ArraysOfArraysSetWithTheirOldOrNewValue) {
    Check({{"2D pre and post",
            {"a = array_create(2, 0)", "show array_set_2D_pre(a, 1, 2, 7)", "show array_get_2D(a, 1, 2)",
             "show array_length(array_get(a, 1))", "show array_set_2D_post(a, 1, 2, 9)",
             "show array_get_2D(a, 1, 2)", "show array_set_2D_pre(a, 3, 0, \"x\")", "show array_length(a)",
             "show array_get(a, 0)", "show array_get_2D(a, 3, 0)"},
            {"7", "7", "3", "7", "9", "x", "4", "0", "x"}},
           // the owner switch takes any number and answers nothing
           {"array owner",
            {"show @@array_set_owner@@(0)", "a = array_create(2, 3)", "show array_get(a, 1)"},
            {"undefined", "3"}}});
}

// The clock's seed is the one random_get_seed reports, a whole unsigned
// 32-bit number, and it starts the same sequence random_set_seed does.
TEST_F(ScriptAndDataGame, SeedingFromTheClockAndMath) {
    Check(
        {{"randomize",
          {"s = randomize()",
           "show real(array_equals(array_create(1, s), array_create(1, random_get_seed())))",
           "show real(array_equals(array_create(1, s), array_create(1, floor(s))))",
           "show real(array_equals(array_create(1, s), array_create(1, clamp(s, 0, 4294967295))))",
           "r = random(1000000)", "random_set_seed(s)",
           "show real(array_equals(array_create(1, r), array_create(1, random(1000000))))", "t = randomise()",
           "show real(array_equals(array_create(1, t), array_create(1, random_get_seed())))",
           "r = irandom(1000000)", "random_set_seed(t)",
           "show real(array_equals(array_create(1, r), array_create(1, irandom(1000000))))"},
          {"1", "1", "1", "1", "1", "1"}},
         {"logs and arccos",
          {"show log10(1000)", "show log10(0.01)", "show log10(1)", "show arccos(1)",
           "show string_format(arccos(0.5), 1, 3)", "show string_format(arccos(-1), 1, 3)",
           "show string_format(arccos(0), 1, 3)"},
          {"3", "-2", "0", "0", "1.047", "3.142", "1.571"}},
         // a real is true above 0.5; a text is a number or true/false in
         // any case; a bool's text is 1 or 0
         {"bool",
          {"show typeof(bool(1))", "show string(bool(0.6))", "show string(bool(0.5))",
           "show string(bool(-3))", "show string(bool(\"TRUE\"))", "show string(bool(\"false\"))",
           "show string(bool(\"0.7\"))", "show string(bool(\"1xyz\"))"},
          {"bool", "1", "0", "0", "1", "0", "1", "1"}},
         {"kxAsm", {"show kxAsm(\"push.v self.x\")"}, {"undefined"}}});
}

TEST_F(ScriptAndDataGame, ArccosOutsideItsDomainStopsTheGame) {
    const vmgame::Run run = Play(asmtext::Discard(asmtext::Call("arccos", {asmtext::Real("1.1")})), 0);
    EXPECT_NE(run.output.find("Error in function arccos()."), std::string::npos) << run.output;
    vmgame::ExpectOrderlyEnd(run, true);
}

// "testFailed" stops the game with its text taken literally.
TEST_F(ScriptAndDataGame, TestFailedStopsTheGameWithItsText) {
    const vmgame::Run run =
        Play(asmtext::Discard(asmtext::Call("testFailed", {asmtext::Text("broke at %d %s")})) +
                 ScriptData_Show(asmtext::Text("not reached")),
             0);
    EXPECT_NE(run.output.find("broke at %d %s"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
    vmgame::ExpectOrderlyEnd(run, true);
}

TEST_F(ScriptAndDataGame, SupportBuiltinsOfCompiledCode) {
    using asmtext::Call;
    using asmtext::Real;
    using asmtext::Text;
    const std::vector<ScriptData_Printed> cases = {
        {ScriptData_Show(Call("@@typeof@@", {Real("5")})) +
             ScriptData_Show(Call("@@typeof@@", {Call("int64", {Real("5")})})) +
             ScriptData_Show(Call("@@typeof@@", {Text("s")})) +
             ScriptData_Show(Call("@@typeof@@", {Call("array_create", {Real("1")})})) +
             ScriptData_Show(Call("@@typeof@@", {Call("bool", {Real("1")})})) +
             ScriptData_Show(Call("@@typeof@@", {Call("@@Null@@")})) +
             ScriptData_Show(Call("@@typeof@@", {Call("@@NullObject@@")})) +
             ScriptData_Show(Call("@@typeof@@", {ScriptData_Global("Array")})) +
             ScriptData_Show(Call("@@typeof@@", {Call("array_pop", {Call("@@NewQVLArray@@")})})),
         {"number", "number", "string", "[[unknown]]", "boolean", "object", "object", "function",
          "undefined"}},
        // @@delete@@ answers nothing
        {ScriptData_Show(Call("@@typeof@@", {Call("@@delete@@", {Text("gone")})})), {"undefined"}},
        // the instance running the event, by its id and as other of its create event
        {ScriptData_Show(Call("instanceof", {Call("@@GetInstance@@", {Call("@@This@@")})})) +
             ScriptData_Show(Call("instanceof", {Call("@@GetInstance@@", {"    push.b.v id\n"})})) +
             ScriptData_Show(Call("@@typeof@@", {Call("@@GetInstance@@", {Real("999999")})})) +
             ScriptData_Show(Call("instanceof", {Call("@@Other@@")})),
         {"instance", "instance", "object", "instance"}},
        // the global scope holds the global variables
        {ScriptData_Show(Call("@@typeof@@", {Call("@@GlobalScope@@")})) +
             asmtext::Discard(Call("variable_global_set", {Text("seen"), Real("42")})) +
             ScriptData_Show(Call("variable_struct_get", {Call("@@GlobalScope@@"), Text("seen")})),
         {"object", "42"}},
        // the global and built-in variable pushes
        {ScriptData_Show("    push.g.v seen\n") +
             ScriptData_Show(Call("instance_exists", {"    push.b.v id\n"})),
         {"42", "1"}},
        {ScriptData_Store("na", Call("@@NewArray@@", {Real("4"), Text("b"), Real("6")})) +
             ScriptData_Show(asmtext::Member(ScriptData_Local("na"), "length")) +
             ScriptData_Show(ScriptData_Method("na", "join", {Text("-")})) +
             ScriptData_Show(Call("instanceof", {ScriptData_Local("na")})) +
             ScriptData_Show(Call("@@instanceof@@", {ScriptData_Global("Array"), ScriptData_Local("na")})) +
             ScriptData_Show(Call("@@instanceof@@", {ScriptData_Global("String"), ScriptData_Local("na")})) +
             ScriptData_Show(Call("@@instanceof@@", {Call("@@NullObject@@"), ScriptData_Local("na")})),
         {"3", "4-b-6", "Array", "1", "0", "0"}},
        // a method bound to the instance, itself or by its id, gives its id;
        // bound to a struct, the struct
        {ScriptData_Show(
             Call("array_equals",
                  {Call("@@NewQVLArray@@",
                        {Call("method_get_self", {Call("method", {Call("@@This@@"), Real("100000")})}),
                         Call("method_get_self", {Call("method", {"    push.b.v id\n", Real("100000")})})}),
                   Call("@@NewQVLArray@@", {"    push.b.v id\n", "    push.b.v id\n"})})) +
             ScriptData_Show(Call(
                 "typeof", {Call("method_get_self", {Call("method", {Call("@@This@@"), Real("100000")})})})) +
             ScriptData_Store("bs", Call("@@NewObject@@", {Text("tag"), Text("mine")})) +
             ScriptData_Show(asmtext::Member(
                 Call("method_get_self", {Call("method", {ScriptData_Local("bs"), Real("100000")})}),
                 "tag")) +
             ScriptData_Show(Call("method_get_self", {Real("5")})),
         {"1", "number", "mine", "undefined"}},
        {ScriptData_Show(Call("script_get_name", {Real("100000")})), {"scr_helper"}},
        // array_equals compares a bool with a text by reading the text as a bool
        {ScriptData_Show(ScriptData_BoolAgainstText("1", "true")) +
             ScriptData_Show(ScriptData_BoolAgainstText("1", "0.2")) +
             ScriptData_Show(ScriptData_BoolAgainstText("0", "FALSE")) +
             ScriptData_Show(ScriptData_BoolAgainstText("1", "0.7")),
         {"1", "0", "1", "1"}},
        // a built-in variable read by the name's own scope
        {ScriptData_Show(Call("instance_exists", {"    push.v builtin.id\n"})), {"1"}},
        // a number times a text repeats the text
        {ScriptData_Show(Real("3") + Text("ab") + "    mul.v.v\n") +
             ScriptData_Show(Real("0") + Text("ab") + "    mul.v.v\n"),
         {"ababab", ""}},
        {ScriptData_Show(Call("json_stringify",
                              {Call("@@NewQVLArray@@",
                                    {Call("bool", {Real("1")}), Call("array_pop", {Call("@@NewQVLArray@@")}),
                                     Call("bool", {Real("0")})})})),
         {"[ true, null, false ]"}},
    };
    ExpectPrints(cases, ";; script scr_helper\n    exit.i\n");
}

TEST_F(ScriptAndDataGame, ArrayObjectWalksAndReorders) {
    using asmtext::Real;
    using asmtext::Text;
    const std::string number = ScriptData_Global("Number");
    const std::string boolean = ScriptData_Global("Boolean");
    const auto array = [](const std::vector<std::string>& items) {
        return asmtext::Call("@@NewArray@@", items);
    };
    const std::vector<ScriptData_Printed> cases = {
        {ScriptData_Store("r", array({Real("1"), Real("2"), Real("3")})) +
             asmtext::Discard(ScriptData_Method("r", "reverse")) +
             ScriptData_Show(ScriptData_Method("r", "join")),
         {"3,2,1"}},
        {ScriptData_Store("s", array({Text("a"), Text("b"), Text("c")})) +
             ScriptData_Show(ScriptData_Method("s", "shift")) +
             ScriptData_Show(ScriptData_Method("s", "join")) +
             ScriptData_Show(asmtext::Member(ScriptData_Local("s"), "length")) +
             ScriptData_Store("e", array({})) + ScriptData_Show(ScriptData_Method("e", "shift")),
         {"a", "b,c", "2", "undefined"}},
        {ScriptData_Store("u", array({Real("3")})) +
             ScriptData_Show(ScriptData_Method("u", "unshift", {Real("1"), Real("2")})) +
             ScriptData_Show(ScriptData_Method("u", "join")),
         {"3", "1,2,3"}},
        // Boolean reads 0 as false; Number gives back its first argument,
        // the accumulator, so a fold answers its starting value
        {ScriptData_Store("w", array({Real("0"), Real("1"), Real("2")})) +
             ScriptData_Show(ScriptData_Method("w", "every", {boolean})) +
             ScriptData_Show(ScriptData_Method("w", "some", {boolean})) +
             ScriptData_Store("z", array({Real("0"), Real("0")})) +
             ScriptData_Show(ScriptData_Method("z", "some", {boolean})) +
             ScriptData_Show(ScriptData_Method("e", "every", {boolean})) +
             ScriptData_Show(ScriptData_Method("w", "forEach", {boolean})) +
             ScriptData_Store("f", array({Real("5"), Real("6"), Real("7")})) +
             ScriptData_Show(ScriptData_Method("f", "reduce", {number})) +
             ScriptData_Show(ScriptData_Method("f", "reduceRight", {number})) +
             ScriptData_Show(ScriptData_Method("f", "reduce", {number, Real("9")})) +
             ScriptData_Show(ScriptData_Method("f", "reduceRight", {number, Real("8")})),
         {"0", "1", "0", "1", "undefined", "5", "7", "9", "8"}},
        // each present value's own toLocaleString, joined by commas
        {ScriptData_Store("l", array({Real("1"), Text("x"), Real("2")})) +
             ScriptData_Show(ScriptData_Method("l", "toLocaleString")),
         {"1,x,2"}},
    };
    ExpectPrints(cases);
}

TEST_F(ScriptAndDataGame, StringObjectMethodsByUtf16Units) {
    using asmtext::Real;
    using asmtext::Text;
    const std::vector<ScriptData_Printed> cases = {
        {ScriptData_Show(ScriptData_OnText("hello", "charAt", {Real("1")})) +
             ScriptData_Show(ScriptData_OnText("hello", "charAt", {Real("9")})) +
             ScriptData_Show(ScriptData_OnText("hello", "charCodeAt", {Real("0")})) +
             ScriptData_Show(ScriptData_OnText("hello", "charCodeAt", {Real("5")})) +
             ScriptData_Show(ScriptData_OnText("\xc3\xa9t\xc3\xa9", "charCodeAt", {Real("2")})),
         {"e", "", "104", "0", "233"}},
        {ScriptData_Show(ScriptData_OnText("apple", "localeCompare", {Text("banana")})) +
             ScriptData_Show(ScriptData_OnText("pear", "localeCompare", {Text("pear")})) +
             ScriptData_Show(ScriptData_OnText("b", "localeCompare", {Text("B")})),
         {"-1", "0", "1"}},
        {ScriptData_Show(ScriptData_OnText("abcde", "substring", {Real("3"), Real("1")})) +
             ScriptData_Show(ScriptData_OnText("abcde", "substring", {Real("1"), Real("3")})) +
             ScriptData_Show(ScriptData_OnText("abcde", "substring", {Real("-4"), Real("2")})) +
             ScriptData_Show(ScriptData_OnText("abcde", "substring", {Real("2")})),
         {"bc", "bc", "ab", "cde"}},
        // simple case mappings: the sharp s keeps its one letter
        {ScriptData_Show(ScriptData_OnText("MiXeD \xce\x91", "toLowerCase")) +
             ScriptData_Show(ScriptData_OnText("stra\xc3\x9f"
                                               "e \xce\xb1",
                                               "toUpperCase")),
         {"mixed \xce\xb1", "STRA\xc3\x9f"
                            "E \xce\x91"}},
        // tab, carriage return, line feed and no-break space are cut; a
        // vertical tab is kept
        {ScriptData_Show(
             ScriptData_OnValue(ScriptData_Chars({" ", "9", "13", "10", " pad ", "160"}), "trim")) +
             ScriptData_Show(ScriptData_OnValue(ScriptData_Chars({"11", "keep "}), "trim")) +
             ScriptData_Show(ScriptData_OnValue(ScriptData_Chars({" ", "9", " "}), "trim")),
         {"pad", "\x0bkeep", ""}},
        {ScriptData_Show(ScriptData_OnText("a1b2", "search", {Text("[0-9]")})) +
             ScriptData_Show(ScriptData_OnText("abc", "search", {Text("z")})) +
             // a byte offset: the two-byte letter counts twice
             ScriptData_Show(ScriptData_OnText("\xc3\xa9"
                                               "1",
                                               "search", {Text("[0-9]")})) +
             ScriptData_Store("mt", ScriptData_OnText("a1b22", "match", {Text("[0-9]+")})) +
             ScriptData_Show(ScriptData_Method("mt", "join")) +
             // no match gives null, whose text is empty
             ScriptData_Show(ScriptData_OnText("abc", "match", {Text("z")})) +
             ScriptData_Show(asmtext::Call("typeof", {ScriptData_OnText("abc", "match", {Text("z")})})),
         {"1", "-1", "2", "1", "", "null"}},
        {ScriptData_Store("sp", ScriptData_OnText("a,b,c,d", "split", {Text(","), Real("2")})) +
             ScriptData_Show(ScriptData_Method("sp", "join", {Text("|")})) +
             ScriptData_Show(ScriptData_OnText("abcb", "replace", {Text("b"), Text("x")})),
         {"a|b", "axcb"}},
        {ScriptData_Show(
             asmtext::CallValue(asmtext::Call("@@Null@@"), ScriptData_Global("isFinite"), {Real("5")})) +
             ScriptData_Show(asmtext::CallValue(asmtext::Call("@@Null@@"), ScriptData_Global("isFinite"),
                                                {Real("inf")})) +
             ScriptData_Show(
                 asmtext::CallValue(asmtext::Call("@@Null@@"), ScriptData_Global("isFinite"), {Real("nan")})),
         {"1", "0", "0"}},
        // Object called as a function wraps a number in a Number object
        {ScriptData_Store(
             "wn", asmtext::CallValue(asmtext::Call("@@Null@@"), ScriptData_Global("Object"), {Real("5")})) +
             ScriptData_Show(asmtext::Call("instanceof", {ScriptData_Local("wn")})) +
             ScriptData_Show(ScriptData_Method("wn", "valueOf")),
         {"Number", "5"}},
    };
    ExpectPrints(cases);
}

// Throws that nothing catches stop the game with the error's type and text:
// the locale case mappings are not there, and RegExp flags are g, i and m,
// each at most once.
TEST_F(ScriptAndDataGame, UncaughtThrowsOfTheStandardObjectsStopTheGame) {
    const auto regexp = [](const char* flags) {
        return asmtext::Call("@@new@@",
                             {ScriptData_Global("RegExp"), asmtext::Text("a"), asmtext::Text(flags)});
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {ScriptData_OnText("Ab", "toLocaleLowerCase"), "ReferenceError: unimplemented function"},
        {ScriptData_OnText("Ab", "toLocaleUpperCase"), "ReferenceError: unimplemented function"},
        {regexp("gg"), "SyntaxError: malformed flags in RegExp"},
        {regexp("x"), "SyntaxError: malformed flags in RegExp"},
    };
    for (const auto& [code, message] : cases) {
        SCOPED_TRACE(message);
        const vmgame::Run run =
            Play(asmtext::Discard(code) + ScriptData_Show(asmtext::Text("not reached")), kScriptDataObjects);
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("not reached"), std::string::npos) << run.output;
        vmgame::ExpectOrderlyEnd(run, true);
    }
    // the three flags once each are taken
    const vmgame::Run run =
        Play(asmtext::Discard(regexp("gim")) + ScriptData_Show(asmtext::Text("made")), kScriptDataObjects);
    vmgame::ExpectOrderlyEnd(run, false);
    vmgame::ExpectLines(run, {"made"});
}

TEST_F(ScriptAndDataGame, ObjectExtensibilityAndMathFunctions) {
    using asmtext::Real;
    using asmtext::Text;
    const std::string math = ScriptData_Global("Math");
    const auto mathCall = [&](const std::string& name, const std::vector<std::string>& args) {
        return asmtext::CallValue(math, asmtext::Member(math, name), args);
    };
    const auto fresh = [](const std::string& local) {
        return ScriptData_Store(local, asmtext::Call("@@NewObject@@", {Text("a"), Real("1")}));
    };
    const auto state = [](const std::string& local) {
        return ScriptData_Show(ScriptData_ObjectStatic("isExtensible", {ScriptData_Local(local)})) +
               ScriptData_Show(ScriptData_ObjectStatic("isSealed", {ScriptData_Local(local)})) +
               ScriptData_Show(ScriptData_ObjectStatic("isFrozen", {ScriptData_Local(local)}));
    };
    const std::vector<ScriptData_Printed> cases = {
        // bools print as 1 and 0
        {fresh("o") + state("o"), {"1", "0", "0"}},
        // a writable, configurable member keeps it neither sealed nor frozen
        {asmtext::Discard(ScriptData_ObjectStatic("preventExtensions", {ScriptData_Local("o")})) + state("o"),
         {"0", "0", "0"}},
        {fresh("p") + asmtext::Discard(ScriptData_ObjectStatic("seal", {ScriptData_Local("p")})) + state("p"),
         {"0", "1", "0"}},
        {fresh("q") + asmtext::Discard(ScriptData_ObjectStatic("freeze", {ScriptData_Local("q")})) +
             state("q"),
         {"0", "1", "1"}},
        // an empty object without extensions is sealed and frozen
        {ScriptData_Store("v", asmtext::Call("@@NewObject@@")) +
             asmtext::Discard(ScriptData_ObjectStatic("preventExtensions", {ScriptData_Local("v")})) +
             state("v"),
         {"0", "1", "1"}},
        {ScriptData_Show(asmtext::Call("string_format",
                                       {mathCall("atan2", {Real("1"), Real("-1")}), Real("1"), Real("3")})) +
             ScriptData_Show(mathCall("atan2", {Real("0"), Real("1")})) +
             ScriptData_Show(asmtext::Call("is_nan", {mathCall("atan2", {Real("1")})})),
         {"2.356", "0", "1"}},
        {ScriptData_Show(mathCall("pow", {Real("2"), Real("10")})) +
             ScriptData_Show(mathCall("pow", {Real("nan"), Real("0")})) +
             ScriptData_Show(asmtext::Call("is_nan", {mathCall("pow", {Real("-8"), Real("0.5")})})) +
             ScriptData_Show(mathCall("pow", {Real("-2"), Real("3")})) +
             ScriptData_Show(asmtext::Call("is_nan", {mathCall("pow", {Real("1"), Real("inf")})})),
         {"1024", "1", "1", "-8", "1"}},
    };
    ExpectPrints(cases);
}

} // namespace
