// Element reads and stores of a local array indexed by a local or an
// argument ("push.v slot, conv.v.i" then the element's push.v or pop.v.v),
// which prepared code runs as one fused handler: each case against plain
// dispatch by opcode, which runs every instruction by its general handler.

#include "../core/support/RegistryTestSupport.h"

#include "support/RunnableProgram.h"

#include "vm/Interpreter.h"
#include "vm/VMInstall.h"

#include "core/object/Array.h"
#include "core/services/VMServices.h"
#include "core/value/HeldValue.h"
#include "core/value/RefCountedString.h"
#include "script/object/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Every test here assembles a small program as text, runs it through Outcome and compares one
// string that holds both the result and the printed lines. The builtin row, the string source, the
// dispatch mode and the exception state live outside the fixture object, so SetUp prepares them
// and TearDown puts them back for the next test.
class ElementHandlers : public regtest::RegistryFixture {
protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        // The programs below call record with one, two and three arguments, so the row gives -1
        // instead of a fixed count.
        Builtin_RegisterRow({"record", runprog::F_Print, -1});
        VM_Install();
        VM_SetStringSource(&runprog::StringSource());
        runprog::Printed().clear();
    }
    void TearDown() override {
        // Dispatch mode outlives a test. Left on, it would make the "fused" runs of later tests
        // plain ones too, and their comparisons would pass without testing the fused handlers.
        VM_SetPlainDispatch(false);
        JS_ResetExceptionState();
        // The VM lets go of the string source before the strings are cleared, so it does not keep
        // a source whose contents are gone.
        VM_SetStringSource(nullptr);
        runprog::Strings().clear();
        RegistryFixture::TearDown();
    }

    // The value returned, or the error reported, then what was printed.
    std::string Outcome(const std::string& text, std::vector<RValue>* arguments = nullptr) {
        // Callers run the same text twice in one test, so lines recorded by the first run must not
        // show up in the second outcome.
        runprog::Printed().clear();
        HeldValue result;
        // An empty report means that the run finished; any other text is the error that stopped
        // it.
        const std::string error = regtest::ReportOf(
            [&] { runprog::RunAssembly(text, nullptr, nullptr, arguments, &result.value); });
        // An error takes the place of the returned value, but lines printed before it still
        // follow. A program that ends with exit.i returns no value, so after kPrintA its outcome
        // reads like "undefined | 10 7.5 12".
        std::string out = error.empty() ? runprog::ValueText(&result.value) : error;
        for (const std::string& line : runprog::Printed())
            out += " | " + line;
        return out;
    }
};

// a = [10, 11, 12] by stores with constant indices (the general handler).
const std::string kThree = ".locals 4\n"
                           "push.i.e 10\nconv.i.v\npush.i.e 0\npop.v.v local.a[]\n"
                           "push.i.e 11\nconv.i.v\npush.i.e 1\npop.v.v local.a[]\n"
                           "push.i.e 12\nconv.i.v\npush.i.e 2\npop.v.v local.a[]\n";

// local.i := the value text pushes as a var.
std::string SetIndex(const std::string& push) {
    // The text in push must leave exactly one var on top of what was there. It may do other work
    // above that var, such as setting another local, as long as the var is back on top when the
    // pop runs.
    return push + "pop.v.v local.i\n";
}
// Leaves a[i] on the stack. The conversion to int happens on the stack only, so local.i keeps its
// own value and type.
const std::string kReadAI = "push.v local.i\nconv.v.i\npush.v local.a[]\n";
// Expects the value to be on the stack already: the index goes above it, then the pop takes both.
// For a[1] = 7.5 the stack holds 7.5, then 1.
const std::string kStoreAI = "push.v local.i\nconv.v.i\npop.v.v local.a[]\n";
// Prints a's elements 0-2.
// (record prints its arguments from the top of the stack down).
const std::string kPrintA = "push.i.e 2\npush.v local.a[]\npush.i.e 1\npush.v local.a[]\npush.i.e 0\n"
                            "push.v local.a[]\ncall.i record 3\npopz.v\n";

// One program with the outcome it must give in both dispatch modes. The label only names the case
// when a check fails.
struct ElementCase {
    const char* label;
    std::string text;
    const char* outcome;
};

// Runs each case twice, fused and then plain, through the outcome callback, which lets a test
// supply arguments of its own. Plain dispatch must be off on entry and is off again after each
// case.
void ExpectAlikeAndAsListed(const std::vector<ElementCase>& cases,
                            const std::function<std::string(const std::string&)>& outcome) {
    for (const ElementCase& c : cases) {
        const std::string fused = outcome(c.text);
        VM_SetPlainDispatch(true);
        const std::string plain = outcome(c.text);
        VM_SetPlainDispatch(false);
        // Both checks are needed. The listed outcome catches a mistake that the two modes share,
        // and the comparison below shows whether they differ. Neither stops the loop, so the
        // remaining cases still run.
        EXPECT_EQ(fused, c.outcome) << c.label;
        EXPECT_EQ(fused, plain) << c.label;
    }
}

TEST_F(ElementHandlers, ReadsMatchPlainDispatch) {
    // The index is cut towards zero: 2.75 reads a[2], which is 12, and -0.5 reads a[0], which is
    // 10. In the reports, the pair in brackets is the local's number and the index. Locals are
    // numbered as they first appear in the text, so a is 0 here. The 2-D cases put 7 at a[1][2],
    // which replaces the 11 with a row whose unset elements read as 0.
    const std::vector<ElementCase> cases = {
        {"an index within the array", kThree + SetIndex("push.i.e 1\nconv.i.v\n") + kReadAI + "ret.v\n", "11"},
        {"a fractional index truncates", kThree + SetIndex("push.d 2.75\nconv.d.v\n") + kReadAI + "ret.v\n", "12"},
        {"a small negative fraction reads element 0",
         kThree + SetIndex("push.d -0.5\nconv.d.v\n") + kReadAI + "ret.v\n", "10"},
        {"the index one past the end",
         kThree + SetIndex("push.i.e 3\nconv.i.v\n") + kReadAI + "ret.v\n",
         "Push :: Execution Error - Variable Index [3] out of range [3] - -7.<unknown built-in variable>(0,3)"},
        {"a negative index", kThree + SetIndex("push.i.e -1\nconv.i.v\n") + kReadAI + "ret.v\n",
         "Push :: Execution Error - Variable Index [-1] out of range [3] - -7.<unknown built-in variable>(0,-1)"},
        // NaN converts to the int that also means "no index": the whole array.
        {"a NaN index", kThree + SetIndex("push.d nan\nconv.d.v\n") + kReadAI + "ret.v\n", "<kind 2>"},
        {"a string as the index", kThree + SetIndex("push.s \"2\"\nconv.s.v\n") + kReadAI + "ret.v\n", "12"},
        {"a bool as the index", kThree + SetIndex("push.i.e 1\nconv.i.v\nconv.v.b\nconv.b.v\n") + kReadAI + "ret.v\n",
         "11"},
        {"a local that is no array",
         ".locals 4\npush.i.e 5\nconv.i.v\npop.v.v local.a\n" + SetIndex("push.i.e 0\nconv.i.v\n") + kReadAI +
             "ret.v\n",
         "trying to index a variable which is not an array"},
        {"an array local never set", ".locals 4\n" + SetIndex("push.i.e 0\nconv.i.v\n") + kReadAI + "ret.v\n",
         "trying to index a variable which is not an array"},
        {"a string element, read twice",
         ".locals 4\npush.s \"s\"\nconv.s.v\npush.i.e 0\npop.v.v local.a[]\n" +
             SetIndex("push.i.e 0\nconv.i.v\n") + kReadAI + kReadAI + "add.v.v\nret.v\n",
         "\"ss\""},
        {"an array element, then its element (2-D)",
         kThree + "push.i.e 7\nconv.i.v\npush.v local.a\npush.i.e 1\npushac\npush.i.e 2\npopaf\n" +
             SetIndex("push.i.e 1\nconv.i.v\n") + kReadAI + "push.i.e 2\npushaf\nret.v\n",
         "7"},
        {"an element of a 2-D array's row never set",
         kThree + "push.i.e 7\nconv.i.v\npush.v local.a\npush.i.e 1\npushac\npush.i.e 2\npopaf\n" +
             SetIndex("push.i.e 1\nconv.i.v\n") + kReadAI + "push.i.e 0\npushaf\nret.v\n",
         "0"},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) { return Outcome(text); });
}

// s = s + a[i], which prepared code runs as one handler when both are reals.
TEST_F(ElementHandlers, SumsIntoALocalMatchPlainDispatch) {
    // The left operand is pushed before the element is read, so an unset s is reported first. The
    // final push and ret hand back the new sum.
    const std::string sum = "push.v local.s\n" + kReadAI + "add.v.v\npop.v.v local.s\npush.v local.s\nret.v\n";
    // With kThree this makes a[i] the 11, which is the right operand in the cases that use both.
    const std::string i1 = SetIndex("push.i.e 1\nconv.i.v\n");
    // Only the case of two reals fits the combined handler; the bool and string operands check
    // that the other paths give the general result. Two cases overwrite a local the form has just
    // read: i = i + a[i] gives 1 + 11 = 12, and a = 0.5 + a[i] leaves 11.5 where the array was.
    // The unset s is reported as local 2, after a and i, with the smallest int32 standing for no
    // index.
    const std::vector<ElementCase> cases = {
        {"two reals", kThree + i1 + "push.d 0.5\nconv.d.v\npop.v.v local.s\n" + sum, "11.5"},
        {"a bool and an element", kThree + i1 + "push.i.e 1\nconv.i.v\nconv.v.b\nconv.b.v\npop.v.v local.s\n" + sum,
         "12"},
        {"a string and a string element",
         ".locals 4\npush.s \"y\"\nconv.s.v\npush.i.e 1\npop.v.v local.a[]\n" + i1 +
             "push.s \"x\"\nconv.s.v\npop.v.v local.s\n" + sum,
         "\"xy\""},
        {"a string and a real element", kThree + i1 + "push.s \"x\"\nconv.s.v\npop.v.v local.s\n" + sum,
         "DoAdd :: Execution Error"},
        {"a computed left operand", kThree + i1 + "push.d 0.5\nconv.d.v\n" + kReadAI +
                                        "add.v.v\npop.v.v local.s\npush.v local.s\nret.v\n",
         "11.5"},
        {"a sum of the index itself", kThree + i1 + "push.v local.i\n" + kReadAI +
                                          "add.v.v\npop.v.v local.i\npush.v local.i\nret.v\n",
         "12"},
        {"a left operand never set", kThree + i1 + sum,
         "Variable local.<unknown built-in variable>(2, -2147483648) not set before reading it."},
        {"into the array's own local", kThree + i1 + "push.d 0.5\nconv.d.v\n" + kReadAI +
                                           "add.v.v\npop.v.v local.a\npush.v local.a\nret.v\n",
         "11.5"},
        {"an index past the end", kThree + SetIndex("push.i.e 3\nconv.i.v\n") +
                                      "push.d 0.5\nconv.d.v\npop.v.v local.s\n" + sum,
         "Push :: Execution Error - Variable Index [3] out of range [3] - -7.<unknown built-in variable>(0,3)"},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) { return Outcome(text); });
}

TEST_F(ElementHandlers, StoresMatchPlainDispatch) {
    // The value goes on the stack before kStoreAI pushes the index, the order in which the store
    // expects them.
    const std::string store = "push.d 7.5\nconv.d.v\n" + kStoreAI;
    // Stores are more lenient than reads. Index 3 appends to the three elements, index 5 also
    // fills a[3] and a[4] with 0, and index -2 changes nothing and reports nothing, where a read
    // would stop the program. A local that holds a number or nothing becomes an array. Storing
    // over the string element checks an old value that is not a plain number.
    const std::vector<ElementCase> cases = {
        {"over an element", kThree + SetIndex("push.i.e 1\nconv.i.v\n") + store + kPrintA + "exit.i\n",
         "undefined | 10 7.5 12"},
        {"at a fractional index", kThree + SetIndex("push.d 0.9\nconv.d.v\n") + store + kPrintA + "exit.i\n",
         "undefined | 7.5 11 12"},
        {"appended", kThree + SetIndex("push.i.e 3\nconv.i.v\n") + store + "push.i.e 3\npush.v local.a[]\nret.v\n",
         "7.5"},
        {"past the end leaves a gap of zeros",
         kThree + SetIndex("push.i.e 5\nconv.i.v\n") + store + "push.i.e 4\npush.v local.a[]\nret.v\n", "0"},
        {"at a negative index stores nothing",
         kThree + SetIndex("push.i.e -2\nconv.i.v\n") + store + kPrintA + "exit.i\n", "undefined | 10 11 12"},
        {"a string value", kThree + SetIndex("push.i.e 0\nconv.i.v\n") + "push.s \"v\"\nconv.s.v\n" + kStoreAI +
                               kPrintA + "exit.i\n",
         "undefined | \"v\" 11 12"},
        {"over a string element", ".locals 4\npush.s \"old\"\nconv.s.v\npush.i.e 0\npop.v.v local.a[]\n" +
                                      SetIndex("push.i.e 0\nconv.i.v\n") + store +
                                      "push.i.e 0\npush.v local.a[]\nret.v\n",
         "7.5"},
        {"into a local holding a number", ".locals 4\npush.i.e 3\nconv.i.v\npop.v.v local.a\n" +
                                              SetIndex("push.i.e 1\nconv.i.v\n") + store +
                                              "push.i.e 1\npush.v local.a[]\nret.v\n",
         "7.5"},
        {"into a local never set", ".locals 4\n" + SetIndex("push.i.e 2\nconv.i.v\n") + store +
                                       "push.i.e 2\npush.v local.a[]\nret.v\n",
         "7.5"},
        {"a string as the index", kThree + SetIndex("push.s \"1\"\nconv.s.v\n") + store + kPrintA + "exit.i\n",
         "undefined | 10 7.5 12"},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) { return Outcome(text); });
}

// a[i] = x with x a local or an argument.
TEST_F(ElementHandlers, StoresOfASlotMatchPlainDispatch) {
    const std::string i1 = SetIndex("push.i.e 1\nconv.i.v\n");
    // The value comes straight from a local, without a constant or conversion before the index,
    // which is the shape this test is about.
    const std::string storeX = "push.v local.x\n" + kStoreAI + kPrintA + "exit.i\n";
    // Two cases use one local in two roles. Storing a into a[1] and then reading a[1][0] must
    // still find 10, and storing i at its own index puts 2 into a[2]. An unset x must be reported
    // before the array is touched.
    const std::vector<ElementCase> cases = {
        {"a real", kThree + i1 + "push.d 2.5\nconv.d.v\npop.v.v local.x\n" + storeX, "undefined | 10 2.5 12"},
        {"a string", kThree + i1 + "push.s \"q\"\nconv.s.v\npop.v.v local.x\n" + storeX,
         "undefined | 10 \"q\" 12"},
        {"a local never set", kThree + i1 + storeX,
         "Variable local.<unknown built-in variable>(2, -2147483648) not set before reading it."},
        {"the array into itself", kThree + i1 + "push.v local.a\n" + kStoreAI +
                                      "push.i.e 1\npush.v local.a[]\npush.i.e 0\npushaf\nret.v\n",
         "10"},
        {"the index into its own element", kThree + SetIndex("push.i.e 2\nconv.i.v\n") + "push.v local.i\n" +
                                               kStoreAI + kPrintA + "exit.i\n",
         "undefined | 10 11 2"},
        {"an append", kThree + SetIndex("push.i.e 3\nconv.i.v\n") + "push.d 2.5\nconv.d.v\npop.v.v local.x\n" +
                          "push.v local.x\n" + kStoreAI + "push.i.e 3\npush.v local.a[]\nret.v\n",
         "2.5"},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) { return Outcome(text); });
}

// A shared array the running context does not own is copied by a store:
// the other holder keeps its elements.
TEST_F(ElementHandlers, AStoreIntoASharedArrayCopiesIt) {
    // Assigning a to b makes both locals hold one array, and setowner with 77 changes the owner
    // the VM compares. The store of 9 into a[1] must then go to a copy. record prints from the top
    // of the stack down, so a[1] comes first: "9 11" means that b still has its 11.
    const std::string text = kThree + "push.v local.a\npop.v.v local.b\npush.i 77\nsetowner\n" +
                             SetIndex("push.i.e 1\nconv.i.v\n") + "push.d 9\nconv.d.v\n" + kStoreAI +
                             "push.i.e 1\npush.v local.b[]\npush.i.e 1\npush.v local.a[]\ncall.i record 2\n"
                             "popz.v\nexit.i\n";
    const std::vector<ElementCase> cases = {{"copy on write", text, "undefined | 9 11"}};
    ExpectAlikeAndAsListed(cases, [&](const std::string& t) { return Outcome(t); });
}

// Filling upwards crosses every block growth; the length cap stops it with
// the same report either way.
TEST_F(ElementHandlers, AnUpwardFillGrowsAndStopsAtTheLengthCap) {
    // Pins a departure: the message "elements requested, the limit is" is the runner's own.
    const std::string fill = ".locals 4\npush.i.e 0\nconv.i.v\npop.v.v local.i\n"
                             "fill:\npush.v local.i\npush.i 100\nconv.i.v\nset.v.v lt\nbf filled\n"
                             "push.v local.i\npush.v local.i\nconv.v.i\npop.v.v local.a[]\n"
                             "push.v local.i\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.i\nb fill\n"
                             "filled:\npush.i.e 0\nconv.i.v\npop.v.v local.s\npush.i.e 0\nconv.i.v\npop.v.v local.i\n"
                             "sum:\npush.v local.i\npush.i 100\nconv.i.v\nset.v.v lt\nbf done\n"
                             "push.v local.s\npush.v local.i\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.s\n"
                             "push.v local.i\npush.i.e 1\nconv.i.v\nadd.v.v\npop.v.v local.i\nb sum\n"
                             "done:\npush.v local.s\ncall.i record 1\n"
                             "popz.v\npush.v local.s\nret.v\n";
    // The cap is a global reached through a reference, so the old value is kept and written back
    // at the end. Otherwise later tests would run with a limit of 40.
    const int32_t savedCap = Array_LengthCap();
    // The program stores i at a[i] for 0 to 99 and adds the elements up again: 99 * 100 / 2 =
    // 4950. The sum is both returned and recorded, so it appears twice.
    std::vector<ElementCase> cases = {{"no cap", fill, "4950 | 4950"}};
    ExpectAlikeAndAsListed(cases, [&](const std::string& t) { return Outcome(t); });
    // Indices 0 to 39 fill the 40 allowed elements. The store at index 40 needs a length of 41 and
    // stops the program, so nothing has been recorded when the report comes.
    Array_LengthCap() = 40;
    cases = {{"capped at 40", fill,
              "Array length too large: 41 elements requested, the limit is 40"}};
    ExpectAlikeAndAsListed(cases, [&](const std::string& t) { return Outcome(t); });
    Array_LengthCap() = savedCap;
}

// A counting loop whose body is one element form runs whole in prepared
// code once its locals are cached: each case against plain dispatch, with
// the body's common case failing mid-loop and loops of other shapes.
// local.i counts from start while test holds, by step.
std::string CountingLoop(const std::string& body, const std::string& test = "push.i 100\nconv.i.v\nset.v.v lt\nbf out\n",
                         const std::string& step = "push.i.e 1\nconv.i.v\nadd.v.v\n",
                         const std::string& start = "push.i.e 0\nconv.i.v\n") {
    // Labels must be unique within a program, and several cases join a filling loop and a summing
    // loop. The running number gives them names such as top0 and out0, then top1 and out1.
    static int loops = 0;
    // top reads the number before out increments it, so both labels of one loop carry the same
    // number.
    const std::string top = "top" + std::to_string(loops), out = "out" + std::to_string(loops++);
    std::string t = test;
    // Only the first "out" in the test is renamed. A custom test must therefore contain that
    // label, with no earlier "out" in its text; without one, find returns npos and replace throws.
    t.replace(t.find("out"), 3, out);
    // The test comes before the body, so the body may run zero times. local.i is pushed ahead of
    // both the test and the step: the test supplies only the limit, the comparison and the exit
    // branch, and the step only the amount and the operation.
    return start + "pop.v.v local.i\n" + top + ":\npush.v local.i\n" + t + body + "push.v local.i\n" + step +
           "pop.v.v local.i\nb " + top + "\n" + out + ":\n";
}

TEST_F(ElementHandlers, CountingLoopsOverOneElementFormMatchPlainDispatch) {
    const std::string fillAI = "push.v local.i\n" + kStoreAI;
    // s must hold a value before this body runs, since an unset left operand is an error. Each
    // program that uses it therefore sets s to 0 first.
    const std::string sumAI = "push.v local.s\n" + kReadAI + "add.v.v\npop.v.v local.s\n";
    const std::string s0 = "push.i.e 0\nconv.i.v\npop.v.v local.s\n";
    const std::string retS = "push.v local.s\nret.v\n";
    // Fills a with 0 to 99, so that a[i] equals i, and then clears s. Summing all the elements
    // gives 4950. Here i is the first local and a the second, which is why the report for a sum
    // past the end shows (1,10).
    const std::string fill100 = ".locals 5\n" + CountingLoop(fillAI) + s0;
    // Several outcomes follow from a[i] = i. Filling by twos leaves a[17] at 0 between 16 and 18.
    // Steps of 100000 below 1000000 make ten passes that each add a[3], giving 30. When the sum
    // goes into the counter, each pass doubles i and adds 1: 0, 1, 3, 7, 15, 31, 63, 127, and 127
    // ends the loop. A string element as right operand reports a failed conversion, not the DoAdd
    // error.
    const std::vector<ElementCase> cases = {
        {"fill and sum 10,000, past the branch count's pump",
         ".locals 5\n" + CountingLoop(fillAI, "push.i 10000\nconv.i.v\nset.v.v lt\nbf out\n") + s0 +
             CountingLoop(sumAI, "push.i 10000\nconv.i.v\nset.v.v lt\nbf out\n") + retS,
         "49995000"},
        {"a string element mid-sum",
         fill100 + "push.s \"x\"\nconv.s.v\npush.i.e 50\npop.v.v local.a[]\n" + CountingLoop(sumAI) + retS,
         "unable to convert string \"x\" to float"},
        {"a sum past the end",
         ".locals 5\n" + CountingLoop(fillAI, "push.i.e 10\nconv.i.v\nset.v.v lt\nbf out\n") + s0 +
             CountingLoop(sumAI, "push.i.e 20\nconv.i.v\nset.v.v lt\nbf out\n") + retS,
         "Push :: Execution Error - Variable Index [10] out of range [10] - -7.<unknown built-in "
         "variable>(1,10)"},
        {"a fill by twos, never an append",
         ".locals 5\n" + CountingLoop(fillAI, "push.i.e 20\nconv.i.v\nset.v.v lt\nbf out\n", "push.i.e 2\nconv.i.v\nadd.v.v\n") +
             "push.i.e 18\npush.v local.a[]\npush.i.e 17\npush.v local.a[]\ncall.i record 2\npopz.v\n"
             "push.i.e 16\npush.v local.a[]\nret.v\n",
         "16 | 0 18"},
        {"counting down",
         fill100 + CountingLoop(sumAI, "push.i.e 0\nconv.i.v\nset.v.v ge\nbf out\n", "push.i.e 1\nconv.i.v\nsub.v.v\n",
                                "push.i.e 99\nconv.i.v\n") +
             retS,
         "4950"},
        {"a test that leaves by bt", fill100 + CountingLoop(sumAI, "push.i 100\nconv.i.v\nset.v.v ge\nbt out\n") + retS,
         "4950"},
        {"wide constants, the index another local",
         fill100 + "push.i.e 3\nconv.i.v\npop.v.v local.j\n" +
             CountingLoop("push.v local.s\npush.v local.j\nconv.v.i\npush.v local.a[]\nadd.v.v\npop.v.v local.s\n",
                          "push.i 1000000\nconv.i.v\nset.v.v lt\nbf out\n", "push.i 100000\nconv.i.v\nadd.v.v\n") +
             retS,
         "30"},
        {"the sum into the counter",
         fill100 + CountingLoop("push.v local.i\n" + kReadAI + "add.v.v\npop.v.v local.i\n") +
             "push.v local.i\nret.v\n",
         "127"},
        {"a string stored each time",
         ".locals 5\npush.s \"x\"\nconv.s.v\npop.v.v local.x\n" +
             CountingLoop("push.v local.x\n" + kStoreAI, "push.i.e 5\nconv.i.v\nset.v.v lt\nbf out\n") +
             "push.i.e 4\npush.v local.a[]\nret.v\n",
         "\"x\""},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) { return Outcome(text); });
}

// Once the frame's locals are cached, the forms take their slots from the
// cache: each case first runs its form with index 0 so that the cache holds
// every slot, then with the case's index and values (edge cases of a warm
// cache, not of the first look-up).
std::string Warmed(const std::string& setup, const std::string& form, const std::string& index,
                   const std::string& tail) {
    // The form text appears twice and so runs at two places in the program, with index 0 and then
    // with the case's index. The first run has its own effects: a store changes a[0] and a sum
    // already adds a[0], so the expected values include them.
    return setup + SetIndex("push.i.e 0\nconv.i.v\n") + form + SetIndex(index) + form + tail;
}

TEST_F(ElementHandlers, ReadsWithTheLocalsCachedMatchPlainDispatch) {
    // The element read is popped again, so that the two runs of the form leave the stack as they
    // found it. The tail reads once more to return the value.
    const std::string read = kReadAI + "popz.v\n";
    const std::string tail = kReadAI + "ret.v\n";
    // Puts 7 at a[1][2], so a[1] is a row while a[0] is still 10. The first run reads a number and
    // the second an array through the same cached slot.
    const std::string twoD =
        kThree + "push.i.e 7\nconv.i.v\npush.v local.a\npush.i.e 1\npushac\npush.i.e 2\npopaf\n";
    // Bad indices fail in the second run of the form, after the slots are cached. 2147483648 is
    // one more than the largest int32, and reading there gives the whole array, as a NaN index
    // does. Negative zero and -0.5 both read a[0].
    const std::vector<ElementCase> cases = {
        {"within", Warmed(kThree, read, "push.i.e 2\nconv.i.v\n", tail), "12"},
        {"fractional", Warmed(kThree, read, "push.d 1.75\nconv.d.v\n", tail), "11"},
        {"negative zero", Warmed(kThree, read, "push.d -0.0\nconv.d.v\n", tail), "10"},
        {"a small negative fraction", Warmed(kThree, read, "push.d -0.5\nconv.d.v\n", tail), "10"},
        {"one past the end", Warmed(kThree, read, "push.i.e 3\nconv.i.v\n", tail),
         "Push :: Execution Error - Variable Index [3] out of range [3] - -7.<unknown built-in "
         "variable>(0,3)"},
        {"negative", Warmed(kThree, read, "push.i.e -4\nconv.i.v\n", tail),
         "Push :: Execution Error - Variable Index [-4] out of range [3] - -7.<unknown built-in "
         "variable>(0,-4)"},
        {"2^31", Warmed(kThree, read, "push.d 2147483648\nconv.d.v\n", tail), "<kind 2>"},
        {"a bool", Warmed(kThree, read, "push.i.e 1\nconv.i.v\nconv.v.b\nconv.b.v\n", tail), "11"},
        {"a string element",
         Warmed(".locals 4\npush.s \"s\"\nconv.s.v\npush.i.e 0\npop.v.v local.a[]\n", read,
                "push.i.e 0\nconv.i.v\n", kReadAI + kReadAI + "add.v.v\nret.v\n"),
         "\"ss\""},
        {"an array element",
         Warmed(twoD, read, "push.i.e 1\nconv.i.v\n", kReadAI + "push.i.e 2\npushaf\nret.v\n"), "7"},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) { return Outcome(text); });
}

TEST_F(ElementHandlers, SumsWithTheLocalsCachedMatchPlainDispatch) {
    const std::string sum = "push.v local.s\n" + kReadAI + "add.v.v\npop.v.v local.s\n";
    const std::string tail = "push.v local.s\nret.v\n";
    // s starts at 0.5, so the first run with index 0 leaves it at 10.5.
    const std::string s0 = kThree + "push.d 0.5\nconv.d.v\npop.v.v local.s\n";
    // The same sum with a computed left operand (the form without the
    // first push).
    const std::string computed = "push.d 0.25\nconv.d.v\n" + kReadAI + "add.v.v\npop.v.v local.s\n";
    // With index 2 the sum is 10.5 + 12 = 22.5, and with -0.5 it adds a[0] again for 20.5. The
    // computed form starts from 0.25 each time, so only the second run counts: 0.25 + 12 = 12.25.
    // Storing into i leaves s at 0.5, hence 0.5 + 11 = 11.5. The case with a string on the left
    // keeps the index on the stack while it changes s; the pop into i then takes the index.
    const std::vector<ElementCase> cases = {
        {"two reals", Warmed(s0, sum, "push.i.e 2\nconv.i.v\n", tail), "22.5"},
        {"a computed left operand", Warmed(s0, computed, "push.i.e 2\nconv.i.v\n", tail), "12.25"},
        {"past the end", Warmed(s0, sum, "push.i.e 3\nconv.i.v\n", tail),
         "Push :: Execution Error - Variable Index [3] out of range [3] - -7.<unknown built-in "
         "variable>(0,3)"},
        {"a negative fraction", Warmed(s0, sum, "push.d -0.5\nconv.d.v\n", tail), "20.5"},
        {"the left operand turned string",
         Warmed(s0, sum, "push.i.e 1\nconv.i.v\npush.s \"x\"\nconv.s.v\npop.v.v local.s\n", tail),
         "DoAdd :: Execution Error"},
        {"a string element",
         Warmed(s0 + "push.s \"y\"\nconv.s.v\npush.i.e 1\npop.v.v local.a[]\n", sum, "push.i.e 1\nconv.i.v\n",
                tail),
         "unable to convert string \"y\" to float"},
        {"into the index",
         Warmed(s0, "push.v local.s\n" + kReadAI + "add.v.v\npop.v.v local.i\n", "push.i.e 1\nconv.i.v\n",
                "push.v local.i\nret.v\n"),
         "11.5"},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) { return Outcome(text); });
}

TEST_F(ElementHandlers, StoresWithTheLocalsCachedMatchPlainDispatch) {
    const std::string store = "push.d 7.5\nconv.d.v\n" + kStoreAI;
    const std::string storeX = "push.v local.x\n" + kStoreAI;
    // x holds 2.5 before the first run, so its slot is cached as a real. One case below turns it
    // into a string afterwards.
    const std::string x = kThree + "push.d 2.5\nconv.d.v\npop.v.v local.x\n";
    const std::string printed = kPrintA + "exit.i\n";
    const std::string third = "push.i.e 3\npush.v local.a[]\nret.v\n";
    // The first run has already stored into a[0], so printed arrays begin with the stored value,
    // even where the second store does nothing at index -2. At 2^31 the store replaces the whole
    // array by 7.5, and the print then fails. In the sharing case b is first set to 0 and becomes
    // a second holder only after the first run; the later store must still copy, leaving 11 in
    // b[1].
    const std::vector<ElementCase> cases = {
        {"over an element", Warmed(kThree, store, "push.i.e 2\nconv.i.v\n", printed),
         "undefined | 7.5 11 7.5"},
        {"a slot over an element", Warmed(x, storeX, "push.d 1.5\nconv.d.v\n", printed),
         "undefined | 2.5 2.5 12"},
        {"appended", Warmed(kThree, store, "push.i.e 3\nconv.i.v\n", third), "7.5"},
        {"a slot appended", Warmed(x, storeX, "push.i.e 3\nconv.i.v\n", third), "2.5"},
        {"past the end",
         Warmed(kThree, store, "push.i.e 5\nconv.i.v\n", "push.i.e 4\npush.v local.a[]\nret.v\n"), "0"},
        {"at a negative index", Warmed(kThree, store, "push.i.e -2\nconv.i.v\n", printed),
         "undefined | 7.5 11 12"},
        // The index that means none: the store replaces the array.
        {"at 2^31", Warmed(kThree, store, "push.d 2147483648\nconv.d.v\n", printed),
         "trying to index a variable which is not an array"},
        {"an int32 value",
         Warmed(kThree, "push.i.e 9\nconv.i.v\n" + kStoreAI, "push.i.e 1\nconv.i.v\n", printed),
         "undefined | 9 9 12"},
        {"a bool value",
         Warmed(kThree, "push.i.e 1\nconv.i.v\nconv.v.b\nconv.b.v\n" + kStoreAI, "push.i.e 1\nconv.i.v\n",
                printed),
         "undefined | true true 12"},
        {"a slot turned string",
         Warmed(x, storeX, "push.i.e 1\nconv.i.v\npush.s \"q\"\nconv.s.v\npop.v.v local.x\n", printed),
         "undefined | 2.5 \"q\" 12"},
        {"over a string element",
         Warmed(kThree + "push.s \"old\"\nconv.s.v\npush.i.e 2\npop.v.v local.a[]\n", store,
                "push.i.e 2\nconv.i.v\n", printed),
         "undefined | 7.5 11 7.5"},
        {"into an array now shared",
         Warmed(
             kThree + "push.i.e 0\nconv.i.v\npop.v.v local.b\n", store,
             "push.i.e 1\nconv.i.v\npush.v local.a\npop.v.v local.b\npush.i 77\nsetowner\n",
             "push.i.e 1\npush.v local.b[]\npush.i.e 1\npush.v local.a[]\ncall.i record 2\npopz.v\nexit.i\n"),
         "undefined | 7.5 11"},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) { return Outcome(text); });
}

// The value stored or added may be an argument (4.5 here).
TEST_F(ElementHandlers, AnArgumentStoredOrAddedWithTheLocalsCachedMatchesPlainDispatch) {
    // The argument takes the place of the constant or the local as the first push of the form.
    const std::string args = ".arguments 1\n" + kThree;
    const std::string add = "push.v args.argument0\n" + kReadAI + "add.v.v\npop.v.v local.s\n";
    // The store puts 4.5 at a[0] and then at a[2]. The sum overwrites s instead of adding to it,
    // so only the second run counts: 4.5 + 12 = 16.5.
    const std::vector<ElementCase> cases = {
        {"stored",
         Warmed(args, "push.v args.argument0\n" + kStoreAI, "push.i.e 2\nconv.i.v\n", kPrintA + "exit.i\n"),
         "undefined | 4.5 11 4.5"},
        {"added", Warmed(args, add, "push.i.e 2\nconv.i.v\n", "push.v local.s\nret.v\n"), "16.5"},
    };
    ExpectAlikeAndAsListed(cases, [&](const std::string& text) {
        // Built anew for each run, so the fused and the plain run start from the same argument.
        std::vector<RValue> arguments(1);
        RValue_MakeReal(&arguments[0], 4.5);
        return Outcome(text, &arguments);
    });
}

// A store over a string element releases it, whichever way it runs: the
// argument's string is held by the argument alone afterwards.
TEST_F(ElementHandlers, AStoreOverAStringElementReleasesIt) {
    // Puts the argument's string into a[2], which gives it a second holder, then stores 7.5 at
    // a[0] and at a[2]. The second store has to drop the array's reference.
    const std::string text =
        Warmed(".arguments 1\n" + kThree + "push.v args.argument0\npush.i.e 2\npop.v.v local.a[]\n",
               "push.d 7.5\nconv.d.v\n" + kStoreAI, "push.i.e 2\nconv.i.v\n", kPrintA + "exit.i\n");
    // The two modes run by hand here because the count must be read after each run, which the
    // shared helper does not do.
    for (const bool plain : {false, true}) {
        VM_SetPlainDispatch(plain);
        std::vector<RValue> arguments(1);
        RValue_MakeString(&arguments[0], "held");
        EXPECT_EQ(Outcome(text, &arguments), "undefined | 7.5 11 7.5") << plain;
        // A store that failed to release the old element would leave the count above 1, although
        // the printed array would look right.
        EXPECT_EQ(arguments[0].str->RefCount(), 1) << plain;
        // The test gives up its own reference only after the count has been read.
        arguments[0].Free();
    }
    VM_SetPlainDispatch(false);
}

// The index may come from an argument as well as a local.
TEST_F(ElementHandlers, AnArgumentIndexesAsALocalDoes) {
    // Stores 9 at the argument's index and reads it back at the same index, so the argument serves
    // as index for a store and for a read in one program.
    const std::string text = ".arguments 1\n" + kThree + "push.d 9\nconv.d.v\npush.v args.argument0\nconv.v.i\n"
                             "pop.v.v local.a[]\npush.v args.argument0\nconv.v.i\npush.v local.a[]\nret.v\n";
    // These indices cover an element in place, a fraction cut to 2, an append at 3 and a negative
    // index.
    for (const double index : {0.0, 2.5, 3.0, -1.0}) {
        std::string seen[2];
        for (const bool plain : {false, true}) {
            VM_SetPlainDispatch(plain);
            std::vector<RValue> arguments(1);
            RValue_MakeReal(&arguments[0], index);
            // plain also serves as the array index: seen[0] is the fused outcome and seen[1] the
            // plain one.
            seen[plain] = Outcome(text, &arguments);
        }
        VM_SetPlainDispatch(false);
        EXPECT_EQ(seen[0], seen[1]) << index;
        // At -1 the store changes nothing and the read reports an error, so the value 9 is
        // expected only for the other indices. For -1 it is enough that both modes agree.
        if (index >= 0) {
            EXPECT_EQ(seen[0], "9") << index;
        }
    }
}

} // namespace
