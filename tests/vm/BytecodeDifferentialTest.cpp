// Each acceptance program runs twice: as assembled bytecode through the
// interpreter, and as its twin written against the compiled-code interface.
// Their results, printed lines and error texts must agree.

#include "../core/support/RegistryTestSupport.h"

#include "support/RunnableProgram.h"

#include "vm/Interpreter.h"
#include "vm/VMCode.h"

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

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace regtest;

void F_Fail(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Error_Report("fail: %s", argc > 0 ? RValue_GetCString(&args[0]) : "");
}
// What one run gave.
struct Outcome {
    std::string result;
    std::vector<std::string> printed;
    std::string error;
};

struct Program {
    std::string name;
    std::string assembly;                      // the entry code
    std::map<std::string, std::string> scripts; // scr_* bodies
    // The compiled twin: (result, arguments) → writes into result.
    std::function<void(RValue*, int, RValue*)> twin;
    std::vector<double> arguments;
};

class BytecodeDifferential : public RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        Code_Function_Add("print", runprog::F_Print, -1, false);
        Code_Function_Add("fail", F_Fail, -1, false);
        Code_Function_Add("throw", runprog::F_Raise, -1, false);
        Code_Function_Add("@@try_hook@@", F_JS_TryHook, 2, false);
        Code_Function_Add("@@try_unhook@@", F_JS_TryUnhook, 0, false);
        Code_Function_Add("@@finish_catch@@", F_JS_FinishCatch, 0, false);
        VM_Install();
        VM_SetStringSource(&runprog::StringSource());
        runprog::Printed().clear();
    }
    void TearDown() override {
        JS_ResetExceptionState();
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
            for (RValue& v : values)
                v.Free();
        }
    };

    Outcome RunBytecode(const Program& p) {
        std::vector<std::string> names;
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
        for (size_t i = 0; i < names.size(); ++i)
            records.push_back(image.Script(names[i].c_str(), uint32_t(i + 1)));
        std::vector<uint8_t> chunk;
        Word(chunk, uint32_t(records.size()));
        for (uint32_t r : records)
            Word(chunk, r);
        EXPECT_TRUE(Script_Load(chunk.data(), chunk.size(), image.bytes.data(), image.bytes.size(), 0));
        EXPECT_TRUE(Script_Prepare());
        CCode code(0, false);
        Outcome o;
        runprog::Printed().clear();
        Arguments args(p.arguments);
        HeldValue result;
        o.error = ReportOf([&] {
            VM_ExecuteCode(&code, nullptr, nullptr, &result.value, nullptr, int(args.values.size()),
                           args.values.data(), 0, nullptr);
        });
        o.result = runprog::ValueText(&result.value);
        o.printed = runprog::Printed();
        JS_ResetExceptionState();
        return o;
    }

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
    int id = -1;
    Code_Function_Find(name, &id);
    return id;
}

void Call(const char* name, std::initializer_list<RValue> values, RValue* out = nullptr) {
    struct Values {
        std::vector<RValue> list;
        ~Values() {
            for (RValue& v : list)
                v.Free();
        }
    } held{values};
    std::vector<RValue*> pointers;
    for (RValue& v : held.list)
        pointers.push_back(&v);
    HeldValue result;
    Builtin_CallByIndex(nullptr, nullptr, &result.value, int(held.list.size()), Fn(name), pointers.data());
    if (out) out->Assign(&result.value);
}

RValue Str(const char* text) {
    return String(text);
}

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
                        RValue b = Real(0.1 + 0.2 - 0.3 <= 1e-5 ? 1 : 0);
                        b.kind = uint32_t(RValueKind::Bool);
                        Call("print", {b});
                        RValue i;
                        RValue_MakeUndefined(&i);
                        i.kind = uint32_t(RValueKind::Int32);
                        i.i32 = 3;
                        Call("print", {Real(3)});
                        Call("print", {Real(3)});
                        Call("print", {Real(1.5)});
                        Call("print", {Str("ababab")});
                        Call("print", {Real(3.5)});
                        (void)i;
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
                        Call("print", {Real(1), undefined});
                        Call("print", {Real(1)});
                        Call("print", {Real(1), Real(2)});
                        Call("print", {Real(1)});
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

TEST_F(BytecodeDifferential, ProgramsAgreeWithTheirCompiledTwins) {
    for (const Program& p : Programs()) {
        const Outcome twin = RunTwin(p);
        const Outcome bytecode = RunBytecode(p);
        EXPECT_EQ(bytecode.result, twin.result) << p.name;
        EXPECT_EQ(bytecode.printed, twin.printed) << p.name;
        EXPECT_EQ(bytecode.error, twin.error) << p.name;
        Script_Free();
        Code_FreeEntries();
    }
}

} // namespace
