// Each acceptance program runs twice: as assembled bytecode through the
// interpreter, and as its twin written against the compiled-code interface.
// Their results, printed lines and error texts must agree. The operator
// tables: every operation over typed pairs with its exact result or error,
// and the script-object comparisons against the abstract comparison
// compiled code calls.

#include "../core/support/ObjectTestSupport.h"
#include "../core/support/RegistryTestSupport.h"

#include "support/RunnableProgram.h"

#include "vm/Interpreter.h"
#include "vm/VMCode.h"
#include "vm/VMInstall.h"
#include "vm/VMFormat.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CompiledCalls.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/services/GameDataInfo.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueOperators.h"
#include "script/object/Exceptions.h"
#include "script/object/ObjectModel.h"
#include "script/standard/GlobalObject.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace regtest;

// Formats the first argument's text into a runtime error: "boom" gives "fail: boom", and a call
// without arguments gives "fail: " followed by nothing. The bytecode and the twin both reach it
// through the registered name, so both error texts come from this one format string.
void F_Fail(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Error_Report("fail: %s", argc > 0 ? RValue_GetCString(&args[0]) : "");
}
// What one run gave.
struct Outcome {
    // Held as the text ValueText gives, so runs are compared by text and not by payload bits. The
    // text of a 64-bit integer starts with an l and a string stands in quotes, so those kinds
    // still differ from a real.
    std::string result;
    std::vector<std::string> printed;
    // Empty when the run raised nothing.
    std::string error;
};

// One program in both its forms. The entry becomes code entry 0 and the scripts follow in the
// map's name order; the twin loads no scripts and works out their effects itself.
struct Program {
    std::string name;
    std::string assembly;                      // the entry code
    std::map<std::string, std::string> scripts; // scr_* bodies
    // The compiled twin: (result, arguments) → writes into result.
    std::function<void(RValue*, int, RValue*)> twin;
    // Numbers only, because each run turns them into fresh reals of its own. A list of {20} makes
    // argument0 the real 20.
    std::vector<double> arguments;
};

// Prepares the registry and the interpreter for each test, and offers two levels of running:
// RunBytecode and RunTwin for whole programs, which give an Outcome with printed lines, and Run
// for a single piece of assembly, which gives only a value or an error.
class BytecodeDifferential : public RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        // The base fixture has to be set up first, since these rows go into its registry. A count
        // of -1 lets the number of arguments vary: the programs call print with one and with two.
        Builtin_RegisterRow({"print", runprog::F_Print, -1});
        Builtin_RegisterRow({"fail", F_Fail, -1});
        Builtin_RegisterRow({"throw", runprog::F_Raise, -1});
        // The exceptions program calls these three by name from its assembly, so the names and
        // argument counts must match its call.i lines.
        Builtin_RegisterRow({"@@try_hook@@", F_JS_TryHook, 2});
        Builtin_RegisterRow({"@@try_unhook@@", F_JS_TryUnhook, 0});
        Builtin_RegisterRow({"@@finish_catch@@", F_JS_FinishCatch, 0});
        VM_Install();
        VM_SetStringSource(&runprog::StringSource());
        // The list of printed lines is shared by all runs, so a test must not start with lines of
        // an earlier one.
        runprog::Printed().clear();
    }
    void TearDown() override {
        JS_ResetExceptionState();
        // The interpreter is detached from the string source before the strings are cleared, so it
        // is not left pointing at a source whose contents are gone.
        VM_SetStringSource(nullptr);
        runprog::Strings().clear();
        CCode_SetEntryReader(nullptr);
        RegistryFixture::TearDown();
    }

    // Runs the program's bytecode: scripts first (code entries 1..), the
    // entry as code entry 0.
    // The program's arguments as values, released when the run is over.
    struct Arguments {
        std::vector<RValue> values;
        explicit Arguments(const std::vector<double>& numbers) {
            for (double d : numbers)
                values.push_back(Real(d));
        }
        ~Arguments() {
            // Runs also when the scope is left by an exception.
            for (RValue& v : values)
                v.Free();
        }
    };

    // Builds a small data image in memory, loads its scripts through Script_Load and
    // Script_Prepare, and then executes code entry 0. The caller must release the scripts and code
    // entries afterwards, as the programs test does, before the next program is loaded.
    Outcome RunBytecode(const Program& p) {
        std::vector<std::string> names;
        // Holds one element more than names: names[i] belongs to entries[i + 1], because the entry
        // code comes first and is no script.
        std::vector<std::pair<std::string, std::string>> entries = {{p.name, p.assembly}};
        for (const auto& [name, body] : p.scripts) {
            names.push_back(name);
            entries.emplace_back(name, body);
        }
        runprog::SetEntries(entries, names);
        CCode_SetEntryReader(runprog::Reader);
        GameData_Info().hasCodeEntries = true;
        GameData_Info().compiledMode = false;
        DataImage image;
        std::vector<uint32_t> records;
        // The + 1 skips the entry code. In the "arguments" program the map sorts the scripts as
        // scr_exit, scr_noret, scr_two, which become code entries 1, 2 and 3.
        for (size_t i = 0; i < names.size(); ++i)
            records.push_back(image.Script(names[i].c_str(), uint32_t(i + 1)));
        std::vector<uint8_t> chunk;
        // The chunk is a count followed by one word for each script record, as returned by
        // image.Script.
        Word(chunk, uint32_t(records.size()));
        for (uint32_t r : records)
            Word(chunk, r);
        EXPECT_TRUE(Script_Load(chunk.data(), chunk.size(), image.bytes.data(), image.bytes.size(), 0));
        EXPECT_TRUE(Script_Prepare());
        CCode code(0, false);
        Outcome o;
        runprog::Printed().clear();
        Arguments args(p.arguments);
        // Lives outside the lambda, so its text can still be read after an error has cut the run
        // short. The result is therefore compared for failed runs too.
        HeldValue result;
        o.error = ReportOf([&] {
            VM_ExecuteCode(&code, nullptr, nullptr, &result.value, nullptr, int(args.values.size()),
                           args.values.data(), 0, nullptr);
        });
        o.result = runprog::ValueText(&result.value);
        o.printed = runprog::Printed();
        // Exception state is global; without the reset, what one run threw could still be there in
        // the next.
        JS_ResetExceptionState();
        return o;
    }

    // Assembles text into a code object and runs it with the given
    // arguments: the value it returns, or the error it raised.
    struct Result {
        std::string value;
        std::string error;
    };
    // The value text is filled in even when an error was raised, so callers must look at the error
    // first. Run does not free the arguments itself; a caller that passes an object keeps the job
    // of disposing of it.
    Result Run(const std::string& text, std::vector<RValue> arguments = {}) {
        HeldValue result;
        Result r;
        r.error = ReportOf([&] { runprog::RunAssembly(text, nullptr, nullptr, &arguments, &result.value); });
        r.value = runprog::ValueText(&result.value);
        return r;
    }

    // Takes the same steps as RunBytecode around the call, with fresh arguments and a cleared
    // print list, so that any difference comes from the program itself. No script needs to be
    // loaded, since the twins call only built-ins.
    Outcome RunTwin(const Program& p) {
        Outcome o;
        runprog::Printed().clear();
        Arguments args(p.arguments);
        HeldValue result;
        o.error = ReportOf([&] { p.twin(&result.value, int(args.values.size()), args.values.data()); });
        o.result = runprog::ValueText(&result.value);
        o.printed = runprog::Printed();
        JS_ResetExceptionState();
        return o;
    }
};

// --- The compiled twins' helpers -------------------------------------------------

int Fn(const char* name) {
    // Stays -1 if the lookup stores no id for the name.
    int id = -1;
    Code_Function_Find(name, &id);
    return id;
}

// Calls a built-in by name and takes over the values: they are freed on return, and also when the
// built-in leaves by an exception. Callers can thus pass a new Str(...) directly, but must not
// free or reuse an owning value afterwards.
void Call(const char* name, std::initializer_list<RValue> values, RValue* out = nullptr) {
    struct Values {
        std::vector<RValue> list;
        ~Values() {
            for (RValue& v : list)
                v.Free();
        }
    } held{values};
    // Built-ins are called by index with an array of pointers, not a row of values. The pointers
    // are taken only once the list is complete, because growing the vector would invalidate them.
    std::vector<RValue*> pointers;
    for (RValue& v : held.list)
        pointers.push_back(&v);
    HeldValue result;
    Builtin_CallByIndex(nullptr, nullptr, &result.value, int(held.list.size()), Fn(name), pointers.data());
    // Copied out before result goes out of scope and releases what it holds.
    if (out) out->Assign(&result.value);
}

// The caller owns the string; passing it to Call hands that over.
RValue Str(const char* text) {
    return String(text);
}

// Most twins state the outcome the language prescribes instead of repeating each instruction. The
// recursion twin, for instance, uses the closed form 10000 * 10001 / 2 = 50005000, so it cannot
// share a fault with the recursive bytecode.
std::vector<Program> Programs() {
    std::vector<Program> list;
    // Arithmetic over vars: promotion, concatenation, comparison with the
    // epsilon, integer division and the remainder.
    list.push_back({"arithmetic",
                    ".locals 2\n"
                    "    push.d 0.1\n    push.d 0.2\n    add.d.d\n    push.d 0.3\n    set.d.d eq\n    conv.b.v\n"
                    "    call.i print 1\n    popz.v\n"
                    "    push.i 7\n    push.i 2\n    div.i.i\n    conv.i.v\n    call.i print 1\n    popz.v\n"
                    "    push.d 7.9\n    push.d 2.5\n    rem.d.d\n    conv.d.v\n    call.i print 1\n    popz.v\n"
                    "    push.d 7.5\n    push.i 2\n    mod.i.d\n    conv.d.v\n    call.i print 1\n    popz.v\n"
                    "    push.i.e 3\n    push.s \"ab\"\n    conv.s.v\n    mul.v.i\n    call.i print 1\n    popz.v\n"
                    "    push.d 1.5\n    push.s \"2.7\"\n    add.s.d\n    conv.d.v\n    call.i print 1\n    popz.v\n"
                    "    push.v args.argument0\n    push.i.e 2\n    conv.i.v\n    mul.v.v\n    pop.v.v local.s\n"
                    "    push.v local.s\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    ret.v\n",
                    {},
                    [](RValue* result, int, RValue* args) {
                        // 0.1 + 0.2 differs from 0.3 by about 5.5e-17, so an exact comparison
                        // would say false; within the epsilon of 1e-5 the two are equal and the
                        // value is 1.
                        RValue b = Real(0.1 + 0.2 - 0.3 <= 1e-5 ? 1 : 0);
                        // Relabels the real payload as a bool, the counterpart of conv.b.v in the
                        // bytecode, so that print sees a bool and not the number 1.
                        b.kind = uint32_t(RValueKind::Bool);
                        Call("print", {b});
                        RValue i;
                        RValue_MakeUndefined(&i);
                        i.kind = uint32_t(RValueKind::Int32);
                        i.i32 = 3;
                        // Integer division drops the fraction: 7 / 2 gives 3. The bytecode prints
                        // an int32 here and the twin a real, so the two kinds must print alike.
                        Call("print", {Real(3)});
                        // The remainder operation gives the whole quotient: 7.9 and 2.5 count as 7
                        // and 2, and 7 / 2 is 3.
                        Call("print", {Real(3)});
                        // Modulo keeps the fraction: 7.5 - 3 * 2 = 1.5.
                        Call("print", {Real(1.5)});
                        Call("print", {Str("ababab")});
                        // A string added to a typed double counts as a whole number, so "2.7" adds
                        // 2 to 1.5.
                        Call("print", {Real(3.5)});
                        (void)i;
                        // Works on a copy, so the argument itself is not changed by the assigning
                        // operators. With argument0 = 20 the result is 20 * 2 + 1 = 41.
                        HeldValue s;
                        s.value.Assign(&args[0]);
                        RValue two = Real(2), one = Real(1);
                        s.value.MulAssign(&two);
                        s.value.AddAssign(&one);
                        result->Assign(&s.value);
                    },
                    {20}});
    // Missing and extra arguments, return without ret, exit.
    list.push_back({"arguments",
                    "    push.i.e 1\n    conv.i.v\n    call.i scr_two 1\n    call.i print 1\n    popz.v\n"
                    "    push.i.e 3\n    conv.i.v\n    push.i.e 2\n    conv.i.v\n    push.i.e 1\n    conv.i.v\n"
                    "    call.i scr_two 3\n    call.i print 1\n    popz.v\n"
                    "    call.i scr_noret 0\n    call.i print 1\n    popz.v\n"
                    "    call.i scr_exit 0\n    call.i print 1\n    popz.v\n"
                    "    push.d 4\n    ret.d\n",
                    {{"scr_two", ".arguments 2\n    push.v args.argument1\n    push.v args.argument0\n"
                                 "    call.i print 2\n    popz.v\n    push.v args.argument0\n    ret.v\n"},
                     {"scr_noret", "    push.i.e 5\n    popz.i\n"},
                     {"scr_exit", "    exit.i\n"}},
                    [](RValue* result, int, RValue*) {
                        RValue undefined;
                        RValue_MakeUndefined(&undefined);
                        // scr_two got one argument, so its argument1 reads as undefined. The
                        // script pushes argument1 before argument0: the value pushed last becomes
                        // the first argument of a call.
                        Call("print", {Real(1), undefined});
                        Call("print", {Real(1)});
                        // The caller pushes 3, 2, 1, so the script receives 1, 2, 3. The third is
                        // accepted and has no named use.
                        Call("print", {Real(1), Real(2)});
                        Call("print", {Real(1)});
                        // A script that runs off its end gives 0, whereas one that leaves by exit
                        // gives undefined, as the next line shows.
                        Call("print", {Real(0)});
                        Call("print", {undefined});
                        RValue_MakeReal(result, 4);
                    },
                    {}});
    // try/catch across a script frame and from a built-in's runtime error.
    list.push_back({"exceptions",
                    "    push.i.e -1\n    conv.i.v\n    push.i.e 56\n    conv.i.v\n    call.i @@try_hook@@ 2\n"
                    "    popz.v\n"                                       // 40
                    "    push.s \"deep\"\n    conv.s.v\n    call.i scr_thrower 1\n    popz.v\n" // 44..68
                    "    b done\n"                                        // 64
                    "catch:\n"
                    "    call.i print 1\n    popz.v\n"                    // 68
                    "    call.i @@try_unhook@@ 0\n    popz.v\n"
                    "    call.i @@finish_catch@@ 0\n    popz.v\n"
                    "done:\n"
                    "    push.d 1\n    ret.d\n",
                    {{"scr_thrower", ".arguments 1\n    push.v args.argument0\n    call.i throw 1\n    popz.v\n"
                                     "    push.s \"unreached\"\n    conv.s.v\n    call.i print 1\n    popz.v\n"}},
                    [](RValue* result, int, RValue*) {
                        // Only the catch block prints. The thrown value is already on the stack at
                        // the catch label, so the bytecode calls print there without a push, and
                        // "unreached" must not appear.
                        Call("print", {Str("deep")});
                        RValue_MakeReal(result, 1);
                    },
                    {}});
    // A runtime error with no try block reaches the caller with its text.
    list.push_back({"uncaught",
                    "    push.s \"boom\"\n    conv.s.v\n    call.i fail 1\n    popz.v\n    push.d 2\n    ret.d\n",
                    {},
                    [](RValue* result, int, RValue*) {
                        Call("fail", {Str("boom")});
                        RValue_MakeReal(result, 2);
                    },
                    {}});
    // Deep recursion across block growth: sum(n) = n + sum(n - 1).
    list.push_back({"recursion",
                    "    push.i 10000\n    conv.i.v\n    call.i scr_sum 1\n    ret.v\n",
                    {{"scr_sum", ".arguments 1\n    push.v args.argument0\n    push.i.e 0\n    conv.i.v\n"
                                 "    set.v.v le\n    bf more\n    push.d 0\n    ret.d\nmore:\n"
                                 "    push.v args.argument0\n    push.v args.argument0\n    push.i.e 1\n"
                                 "    conv.i.v\n    sub.v.v\n    call.i scr_sum 1\n    add.v.v\n    ret.v\n"}},
                    [](RValue* result, int, RValue*) { RValue_MakeReal(result, 10000.0 * 10001.0 / 2.0); },
                    {}});
    return list;
}

// --- Operator tables ---------------------------------------------------------------

// Left and right operands as the assembler pushes them.
const std::map<char, std::string> kPush = {
    {'d', "push.d %s\n"}, {'f', "push.f %s\n"}, {'i', "push.i %s\n"}, {'l', "push.l %s\n"},
    {'b', "push.b %s\n"}, {'s', "push.s \"%s\"\n"}, {'v', "push.d %s\nconv.d.v\n"},
};

// Fills the operand into the push line for its type. Type v is pushed as a double and then
// converted to a var. A letter missing from kPush makes at() throw, and text beyond 127 characters
// would be cut off.
std::string PushOf(char type, const char* value) {
    char text[128];
    std::snprintf(text, sizeof text, kPush.at(type).c_str(), value);
    return text;
}

// The position in the string is the type's number: d is 0, i is 2, b is 4, v is 5 and s is 6. The
// same string must be used to turn a number back into a letter in the arithmetic test.
uint32_t TypeCode(char type) {
    return uint32_t(std::string("dfilbvs").find(type));
}

// Assembles a tiny program for each row: push left, push right, apply the operator, convert the
// outcome to a var and return it. The conversion needs the static result type, which is asked of
// VM_BinaryResultType.
TEST_F(BytecodeDifferential, TypedArithmeticGivesItsResultsAndErrors) {
    struct Case {
        const char* op; // mnemonic, with the kind for set
        char left, right;
        const char* a;
        const char* b;
        const char* result; // the returned value, or the error text
    };
    // Edge rows worth knowing: int32 2147483647 + 1 wraps to the minimum, and the minimum divided
    // by -1 stays the minimum with a modulo of 0. Shift counts wrap at the width of the left
    // operand: an int64 shifted by 65 moves one bit, as does an int32 shifted by 33. Dividing
    // doubles by 0 gives inf, but 1 rem 0.5 is a division by zero because the divisor becomes the
    // integer 0.
    const std::vector<Case> cases = {
        {"add", 'i', 'i', "2147483647", "1", "-2147483648"},
        {"add", 'd', 'i', "1.5", "2", "3.5"},
        {"add", 'l', 'i', "9", "1", "l10"},
        {"add", 's', 's', "ab", "cd", "\"abcd\""},
        {"add", 'd', 's', "1.5", "2.7", "3.5"},
        {"add", 'i', 's', "1", "2.7", "3"},
        {"add", 's', 'i', "a", "1", "DoAdd :: Execution Error"},
        {"add", 'v', 'v', "1", "2", "3"},
        {"sub", 'i', 'i', "5", "7", "-2"},
        {"sub", 's', 'd', "x", "1", "unable to convert string \"x\" to float"},
        {"mul", 'i', 's', "3", "ab", "\"ababab\""},
        {"mul", 'i', 's', "-1", "ab", "\"\""},
        {"mul", 'd', 'd', "1.5", "2", "3"},
        {"div", 'i', 'i', "7", "2", "3"},
        {"div", 'd', 'i', "7", "2", "3.5"},
        {"div", 'i', 'i', "1", "0", "DoDiv :: Divide by zero"},
        {"div", 'i', 'i', "-2147483648", "-1", "-2147483648"},
        {"div", 'l', 'l', "-9223372036854775808", "-1", "l-9223372036854775808"},
        {"div", 'd', 'd', "1", "0", "inf"},
        {"rem", 'd', 'd', "7.9", "2.5", "3"},
        {"rem", 'i', 'i', "-2147483648", "-1", "-2147483648"},
        {"rem", 'd', 'd', "1", "0.5", "DoRem :: Divide by zero"},
        {"mod", 'd', 'i', "7.5", "2", "1.5"},
        {"mod", 'i', 'i', "-2147483648", "-1", "0"},
        {"mod", 'l', 'l', "-9223372036854775808", "-1", "l0"},
        {"mod", 'i', 'i', "1", "0", "DoMod :: Divide by zero"},
        {"and", 'b', 'b', "true", "false", "false"},
        {"or", 'd', 'b', "4", "true", "5"},
        {"xor", 'i', 'i', "6", "3", "5"},
        {"xor", 'd', 'b', "1", "true", "DoXor :: Execution Error"},
        {"shl", 'l', 'i', "1", "64", "l1"},
        {"shl", 'l', 'i', "1", "65", "l2"},
        {"shl", 'i', 'i', "1", "33", "2"},
        {"shr", 'd', 'd', "-8", "1", "-4"},
        {"and", 'v', 'd', "nan", "1", "0"},
        {"set eq", 'd', 'd', "0.3", "0.30000001", "true"},
        {"set lt", 'd', 'd', "nan", "1", "false"},
        {"set eq", 'd', 'd', "inf", "inf", "true"},
        {"set ne", 's', 'i', "x", "1", "true"},
        {"set lt", 's', 's', "a", "b", "true"},
    };
    const std::map<std::string, uint32_t> opcodes = {{"mul", 8},  {"div", 9},  {"rem", 10}, {"mod", 11},
                                                     {"add", 12}, {"sub", 13}, {"and", 14}, {"or", 15},
                                                     {"xor", 16}, {"shl", 19}, {"shr", 20}, {"set", 21}};
    for (const Case& c : cases) {
        const std::string op = c.op;
        const std::string mnemonic = op.substr(0, op.find(' '));
        // Keeps the leading space, so it can be appended as it is: "set ne" on s and i becomes
        // "set.i.s ne". An operator without a kind adds nothing.
        const std::string kind = op.find(' ') == std::string::npos ? "" : op.substr(op.find(' '));
        // Type 1 is the right operand: "add.<right>.<left>".
        std::string text = PushOf(c.left, c.a) + PushOf(c.right, c.b) + mnemonic + "." + c.right + "." + c.left +
                           kind + "\n";
        const uint32_t left = TypeCode(c.left), right = TypeCode(c.right);
        // A comparison gives a bool, type 4, whatever its operands are; for the others the result
        // type depends on both operands.
        const uint32_t type = mnemonic == "set" ? 4 : VM_BinaryResultType(opcodes.at(mnemonic), left, right, 0);
        // ret.v takes a var, so a typed result is converted first: int plus int has type 2 and
        // gets "conv.i.v". A result of type 5 is a var already.
        if (type != 5) text += std::string("conv.") + "dfilbvs"[type] + ".v\n";
        text += "ret.v\n";
        const Result r = Run(text);
        // One column serves both outcomes: if an error was raised its text is compared, otherwise
        // the value.
        EXPECT_EQ(r.error.empty() ? r.value : r.error, c.result)
            << op << " " << c.left << c.right << " " << c.a << ", " << c.b;
    }
}

// An operand pushed as the assembler writes it: a number or a string, as
// a var.
std::string Push(const std::string& operand) {
    // The operand carries its own quotes, which the assembler needs too. It must not be empty,
    // because front() is read without a check.
    if (operand.front() == '"') return "push.s " + operand + "\nconv.s.v\n";
    return "push.d " + operand + "\nconv.d.v\n";
}

RValue Value(const std::string& operand) {
    RValue v;
    // Builds the same operand as Push does, but directly as a value: the quotes are stripped here,
    // and strtod also reads "nan", "inf" and "-inf". The caller frees the value.
    if (operand.front() == '"')
        RValue_MakeString(&v, operand.substr(1, operand.size() - 2).c_str());
    else
        RValue_MakeReal(&v, std::strtod(operand.c_str(), nullptr));
    return v;
}

// What compiled code gets for the operator: the abstract relational
// comparison, an undefined outcome counting as false.
bool Compiled(int kind, const RValue* a, const RValue* b) {
    RValue outcome;
    RValue_MakeUndefined(&outcome);
    // All four comparisons come from one less-than. Kinds 8 and 9 ask b < a, and kinds 9 and 10
    // negate the answer, so 7 is a < b, 8 is a > b, 9 is a <= b and 10 is a >= b.
    const bool swapped = kind == 8 || kind == 9;
    JS_AbstractLessThan(&outcome, swapped ? b : a, swapped ? a : b, !swapped);
    // Must come before the negation below: with nan the outcome is undefined, and negating it as
    // if it were false would make nan <= 1 true.
    if (outcome.Kind() == RValueKind::Undefined) return false;
    // For 2 and 2 with kind 9, b < a is false, real is 0, and so 2 <= 2 is true.
    return (kind == 7 || kind == 8) ? outcome.real != 0 : outcome.real == 0;
}

TEST_F(BytecodeDifferential, ObjectComparisonsAgreeWithTheAbstractComparison) {
    // Two strings compare as text, so "10" is less than "9", while "10" against the number 9
    // compares as numbers. "x" against 1 has no order, like nan, so all four kinds must give
    // false.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"1", "2"},       {"2", "1"},         {"2", "2"},      {"\"a\"", "\"b\""}, {"\"b\"", "\"a\""},
        {"\"10\"", "9"},  {"\"10\"", "\"9\""}, {"nan", "1"},    {"1", "nan"},       {"\"x\"", "1"},
        {"inf", "-inf"},  {"-inf", "inf"},
    };
    for (int kind = 7; kind <= 10; ++kind)
        for (const auto& [left, right] : pairs) {
            // The kind is written as its number, so one loop covers the four operators; with
            // twelve pairs that makes 48 programs.
            const std::string text = Push(left) + Push(right) + "set.v.v " + std::to_string(kind) +
                                     "\nconv.b.v\nret.v\n";
            const Result r = Run(text);
            RValue a = Value(left), b = Value(right);
            const bool expected = Compiled(kind, &a, &b);
            a.Free();
            b.Free();
            EXPECT_EQ(r.error, "") << kind << " " << left << " " << right;
            EXPECT_EQ(r.value, expected ? "true" : "false") << kind << " " << left << " " << right;
        }
}

TEST_F(BytecodeDifferential, InNeedsAnObjectOnTheRight) {
    // Neither a number nor a string may stand on the right, even a string equal to the name looked
    // for.
    for (const char* right : {"push.d 1\nconv.d.v\n", "push.s \"hp\"\nconv.s.v\n"}) {
        const Result r = Run(std::string("push.s \"hp\"\nconv.s.v\n") + right + "set.v.v 11\nexit.i\n");
        // Searches for the sentence within the message, so text around it does not matter. Without
        // any error the search fails and so does the check.
        EXPECT_NE(r.error.find("right-hand side of in operator must be an object"), std::string::npos)
            << right << ": " << r.error;
    }
}

// The in operator against structs: a property the struct holds itself, one
// only its prototype holds, and one neither holds.
TEST_F(BytecodeDifferential, InFindsPropertiesOfTheStructAndItsPrototypes) {
    RValue parentValue, childValue, bareValue;
    RValue_MakeUndefined(&parentValue);
    RValue_MakeUndefined(&childValue);
    RValue_MakeUndefined(&bareValue);
    KXObjectBase* parent = JS_NewPlainObject(&parentValue);
    KXObjectBase* child = JS_NewPlainObject(&childValue);
    KXObjectBase* bare = JS_NewPlainObject(&bareValue);
    ASSERT_TRUE(parent && child && bare);
    // The property names are kept apart, speed only on the parent and hp only on the child, so
    // each answer shows where the lookup went.
    parent->AddReal("speed", 2, 7);
    child->AddReal("hp", 5, 7);
    child->prototype = parent;
    struct Case {
        const char* name;
        RValue* object;
        const char* result;
    };
    // Lookup goes from a struct to its prototype and not back: the child has speed through the
    // parent, but the parent has no hp. The bare struct shows that properties do not leak between
    // unrelated structs.
    const std::vector<Case> cases = {
        {"hp", &childValue, "true"},   {"speed", &childValue, "true"}, {"mp", &childValue, "false"},
        {"hp", &bareValue, "false"},   {"speed", &parentValue, "true"}, {"hp", &parentValue, "false"},
    };
    for (const Case& c : cases) {
        // The name is pushed first and the object second, which puts the object on the right of
        // the operator.
        const Result r = Run(std::string(".arguments 1\npush.s \"") + c.name +
                                 "\"\nconv.s.v\npush.v args.argument0\nset.v.v 11\nconv.b.v\nret.v\n",
                             {*c.object});
        EXPECT_EQ(r.error, "") << c.name;
        EXPECT_EQ(r.value, c.result) << c.name;
    }
    // Cuts the link before disposal, so the child does not refer to the parent while either is
    // being torn down.
    child->prototype = nullptr;
    objtest::DisposeNow(child);
    objtest::DisposeNow(parent);
    objtest::DisposeNow(bare);
}

// The twin runs first, before the program's scripts are loaded. Result, printed lines and error
// are checked separately, so a failure shows which of them differs.
TEST_F(BytecodeDifferential, ProgramsAgreeWithTheirCompiledTwins) {
    for (const Program& p : Programs()) {
        const Outcome twin = RunTwin(p);
        const Outcome bytecode = RunBytecode(p);
        EXPECT_EQ(bytecode.result, twin.result) << p.name;
        EXPECT_EQ(bytecode.printed, twin.printed) << p.name;
        EXPECT_EQ(bytecode.error, twin.error) << p.name;
        // Each program numbers its code entries from 0 again, so the scripts and entries of this
        // one must go before the next is loaded.
        Script_Free();
        Code_FreeEntries();
    }
}

} // namespace
