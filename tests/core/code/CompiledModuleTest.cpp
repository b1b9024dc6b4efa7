// The hand-written compiled module run end to end: loaded like a game, its
// built-ins registered and its function names linked, then its scripts
// performed.

#include "core/support/CompiledTestModule.h"
#include "core/support/ObjectTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/CallStack.h"
#include "core/code/ScriptRegistry.h"
#include "core/object/Array.h"
#include "core/object/ScriptRef.h"
#include "core/services/GameDataInfo.h"
#include "core/services/Instance.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

// The folder's test files compile as one unit: this file's helpers and
// using-directives stay in a namespace of its own.
namespace compiled_module_cases {

using namespace testmodule;

namespace {

// --- The built-ins the module calls, as a registration function adds them.

struct Visit {
    KXObjectBase* self;
    KXObjectBase* other;
    // Set when module_record was called with at least one argument. The compiled script does so
    // once, after its with statement has ended.
    bool after; // recorded after the with statement
};
// Grows across script runs within a test. SetUp empties it, and a test that runs with more than
// once must clear it in between.
std::vector<Visit> g_visits;

// Reads the real field without looking at the kind, so the module has to pass reals. All three
// fields of the result are written, as nothing is assumed about what the slot held.
void ModuleAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0;
    for (int i = 0; i < argc; ++i)
        sum += args[i].real;
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = sum;
}

// A missing, non-string or null-string argument gives an empty text after the prefix. The result
// is left untouched because the report normally leaves by exception.
void ModuleFail(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text =
        argc > 0 && args[0].Kind() == RValueKind::String && args[0].str ? args[0].str->Text() : "";
    Error_Report("module_fail: %s", text);
}

// Only the number of arguments matters, not their values: none means a record from inside the with
// body, one or more means the record after it.
void ModuleRecord(RValue*, CInstance* self, CInstance* other, int argc, RValue*) {
    g_visits.push_back(
        {reinterpret_cast<KXObjectBase*>(self), reinterpret_cast<KXObjectBase*>(other), argc > 0});
}

// An argument count of -1 goes with the routines that are called with varying numbers of
// arguments, such as module_record with none in the body and some after it.
void RegisterModuleBuiltins() {
    const struct {
        const char* name;
        BuiltinRoutine function;
        int argc;
    } builtins[] = {
        {"module_add", ModuleAdd, 2},
        {"module_fail", ModuleFail, 1},
        {"module_record", ModuleRecord, -1},
        {"debug_get_callstack", debug_get_callstack, -1},
    };
    for (const auto& b : builtins) {
        int number = -1;
        // The fixture runs this before each test, so a name that is already in the table is
        // skipped and not added twice.
        if (!Code_Function_Find(b.name, &number)) {
            ASSERT_TRUE(Builtin_RegisterRow({b.name, b.function, b.argc}));
        }
    }
}

RValue Real(double d) {
    return objtest::Real(d);
}

// A missing object, a missing member and a non-string all answer the same marker, so a failed
// comparison prints something readable where a direct read would crash.
std::string MemberText(KXObjectBase* object, const char* name) {
    RValue* slot = object ? object->FindSlotByName(name) : nullptr;
    return slot && slot->Kind() == RValueKind::String && slot->str ? slot->str->Text() : "<none>";
}

// Tells an index past the end from an element of another kind. The index must not be negative,
// since only the upper bound is checked.
std::string ElementText(const RValue* array, int i) {
    if (array->Kind() != RValueKind::Array || !array->array || i >= array->array->length) return "<none>";
    const RValue& e = array->array->items[i];
    return e.Kind() == RValueKind::String && e.str ? e.str->Text() : "<not a string>";
}

// Loads the module as the game loader does and unloads it afterwards.
class CompiledModule : public ::testing::Test {
protected:
    void SetUp() override {
        // The process-wide state is saved before anything below changes it, and TearDown writes it
        // back, so tests in the same binary do not see each other's settings.
        m_savedInstanceCount = Instance_VariableCount();
        m_savedInfo = GameData_Info();
        m_savedOwner = ArrayOwner;
        m_savedSuppressed = Error_Suppressed;
        Error_Suppressed = false;
        g_visits.clear();
        Object_ClearAll();
        Instance_RestoreDefaultResourceHooks();
        Run_SetCurrentRoom(nullptr);

        // Built-ins must be in the table before the module is linked, because linking looks up its
        // function names there. A name found nowhere keeps the id -1.
        RegisterModuleBuiltins();
        GameData_Info().compiledMode = true;
        GameData_Info().hasCodeEntries = false;
        GameData_Info().globalInitCode = g_globalInitCode;
        GameData_Info().globalInitCount = 1;
        CoreBootstrap_SetVariableCounts(0, 0);
        // The module has to be set before loading begins, as the load works on the module that is
        // current.
        CoreBootstrap_SetModule(&g_module);
        ASSERT_TRUE(CoreBootstrap_BeginLoad());
        Script_Init();
        // A script chunk that lists no script: every script is one of the
        // module's extra functions.
        const uint8_t chunk[4] = {0, 0, 0, 0};
        // Scripts are loaded next, then names are linked, then the scripts are prepared. The tests
        // rely on the linked ids and on the module's scripts being findable by bare name once this
        // is done.
        ASSERT_TRUE(Script_Load(chunk, sizeof chunk, chunk, sizeof chunk, 0));
        Module_Link();
        ASSERT_TRUE(Script_Prepare());
        CoreBootstrap_EndLoad();

        // A distinctive value, so that ExpectUnwound can tell an owner that was restored from one
        // that was merely reset.
        ArrayOwner = 0x5eed;
        // Taken after loading, because the global initialisation code has already run by then.
        // Later checks compare against this mark and not against an empty stack.
        m_rootTop = GC_RootStackTop();
    }

    void TearDown() override {
        // Results go first, while the instances, objects and scripts they may refer to still
        // exist.
        for (RValue& v : m_results)
            v.Free();
        for (CInstance* instance : m_instances)
            objtest::DisposeNow(instance);
        // The room belongs to the fixture object in the with tests, so the global pointer must be
        // dropped before that fixture is destroyed.
        Run_SetCurrentRoom(nullptr);
        Run_PendingChangeList().Clear();
        Object_ClearAll();
        Script_Free();
        CoreBootstrap_Shutdown();
        CoreBootstrap_SetModule(nullptr);
        CoreBootstrap_SetVariableCounts(0, m_savedInstanceCount);
        GameData_Info() = m_savedInfo;
        // The name table is static and outlives the test. Resetting the ids keeps the next link
        // from starting with numbers of the scripts just freed.
        for (CompiledNameRecord& record : g_functionNames)
            record.id = -1;
        // A failing test may leave a frame linked here, and its storage is gone by the next test.
        g_callStackHead = nullptr;
        ArrayOwner = m_savedOwner;
        Error_Suppressed = m_savedSuppressed;
    }

    // Performs a script of the module by its bare name; the result lives
    // until the end of the test.
    RValue* Perform(const char* name, KXObjectBase* self, KXObjectBase* other,
                    std::vector<RValue> args = {}) {
        // Looks the script up by name on each call, so tests need not know its number.
        const int id = Script_FindIdByName(name);
        EXPECT_GE(id, kFunctionNumberScriptBase) << name;
        // The slot is stored before the script runs, so if an error is thrown out of the call the
        // value is still owned by the fixture and freed in TearDown.
        m_results.emplace_back();
        RValue* result = &m_results.back();
        RValue_InitUnset(result);
        // The list points into the by-value vector, which stays alive until the script has
        // returned. An empty vector is passed as null with a count of 0.
        ScriptArguments list{args.empty() ? nullptr : args.data(), static_cast<int>(args.size())};
        EXPECT_TRUE(Script_Perform(id, self, other, list.count, result, &list)) << name;
        return result;
    }

    // The message of the error a script run reported.
    std::string ErrorOf(const char* name, KXObjectBase* self, std::vector<RValue> args = {}) {
        // Runs the script with one object as both self and other. If nothing is thrown the marker
        // text is returned, which makes the caller's message comparison fail visibly.
        try {
            Perform(name, self, self, std::move(args));
        } catch (const KXQVLException& e) {
            return e.Message();
        }
        return "<no error>";
    }

    // What every way out of compiled code leaves behind.
    void ExpectUnwound() {
        // The head must be null because tests start scripts from C++ with no compiled frame below
        // them. The other two are compared with what SetUp left.
        EXPECT_EQ(g_callStackHead, nullptr);
        EXPECT_EQ(ArrayOwner, 0x5eed);
        EXPECT_EQ(GC_RootStackTop(), m_rootTop);
    }

    // Tests register the object before making instances with its index.
    CObject* AddObject(int index, const char* name) {
        auto* object = new CObject(index, name, -1);
        Object_Add(object);
        return object;
    }
    // Enters the instance in the id table and its object's instance list but in no room; InRoom
    // adds that. The fixture keeps the pointer and disposes of the instance in TearDown.
    CInstance* MakeInstance(int objectIndex, double hp) {
        auto* instance = new CInstance(objectIndex);
        m_instances.push_back(instance);
        Instance_Table().Insert(instance->id, instance);
        Object_AddInstance(instance);
        RValue value = Real(hp);
        Variable_SetValueOnObject(instance, kHp, kVariableNoIndex, &value);
        return instance;
    }

    double ReadReal(KXObjectBase* object, int id) {
        RValue* slot = object->FindSlot(id);
        EXPECT_NE(slot, nullptr);
        // A missing slot has already failed the test, so this returns an unlikely number and lets
        // the remaining checks run.
        if (!slot) return -12345;
        EXPECT_EQ(slot->Kind(), RValueKind::Real);
        return slot->real;
    }

    // Growing a deque at its end leaves existing elements where they are. With a vector, a pointer
    // from an earlier Perform would dangle after the next one, as with first and second in the
    // scr_add test.
    std::deque<RValue> m_results; // stable addresses
    std::vector<CInstance*> m_instances;
    KXObjectBase* m_rootTop = nullptr;

private:
    int m_savedInstanceCount = 0;
    GameDataInfo m_savedInfo;
    int64_t m_savedOwner = 0;
    bool m_savedSuppressed = false;
};

TEST_F(CompiledModule, LinkResolvesBuiltinsAndBothScriptNameForms) {
    const int add = g_functionNames[F_MODULE_ADD].id;
    ASSERT_NE(Builtin_Get(add), nullptr);
    EXPECT_STREQ(Builtin_Get(add)->name, "module_add");
    EXPECT_EQ(Builtin_Get(add)->function, &ModuleAdd);

    const int script = g_functionNames[F_SCR_ADD].id;
    EXPECT_GE(script, kFunctionNumberScriptBase);
    // The bare and the prefixed name must lead to the same number, so compiled code may use either
    // form.
    EXPECT_EQ(g_functionNames[F_SCR_ADD_FULL].id, script);
    EXPECT_STREQ(Script_GetName(script), "scr_add");
    // Script_Get takes an index counted from zero, while linked ids include the script base, hence
    // the subtraction.
    EXPECT_EQ(Script_Get(script - kFunctionNumberScriptBase)->compiledEntry->function, &qvl_Script_scr_add);

    EXPECT_EQ(g_functionNames[F_UNKNOWN].id, -1);
}

TEST_F(CompiledModule, GlobalInitialisationCodeRanWhileLoading) {
    // ReadReal fails when the slot is missing, so a zero here shows that the initialisation code
    // really assigned the variable.
    EXPECT_EQ(ReadReal(GC_GlobalObject(), kTotal), 0.0);
}

// The results are 2 + 3 = 5 and 10 - 4 = 6, and the global keeps the running total of both, 5 + 6
// = 11.
TEST_F(CompiledModule, ScriptCallsABuiltinByIndexAndAddsToAGlobal) {
    KXObjectBase* global = GC_GlobalObject();
    RValue* first = Perform("scr_add", global, global, {Real(2), Real(3)});
    EXPECT_EQ(first->real, 5.0);
    RValue* second = Perform("scr_add", global, global, {Real(10), Real(-4)});
    EXPECT_EQ(second->real, 6.0);
    EXPECT_EQ(ReadReal(global, kTotal), 11.0);
    ExpectUnwound();
}

// Linking left this id at -1 without failing the load. The error appears only when the call is
// made, and the frame of the calling script must still be unwound.
TEST_F(CompiledModule, CallingAnUnresolvedFunctionIsARuntimeError) {
    // Pins a departure: the message "attempting to call invalid built-in function with index" is the runner's own.
    EXPECT_EQ(ErrorOf("scr_call_unknown", GC_GlobalObject()),
              "attempting to call invalid built-in function with index -1");
    ExpectUnwound();
}

TEST_F(CompiledModule, ConstructorGivesItsStructsTheStaticStructAsPrototype) {
    RValue constructor;
    RValue_InitUnset(&constructor);
    Method_Create(&constructor, qvl_Script_Player, nullptr);
    ASSERT_EQ(constructor.Kind(), RValueKind::Object);
    auto* method = static_cast<CScriptRef*>(constructor.obj);
    EXPECT_NE(method->flags & kScriptRefFlagConstructible, 0);
    KXObjectBase* statics = Script_GetStatic(g_functionNames[F_PLAYER].id);
    // The static struct is found through the linked number, while the method was created from the
    // function pointer. Both routes must arrive at the same struct.
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(method->staticStruct, statics);

    // new Player(hp), as the support built-in does it: a new struct as self.
    KXObjectBase* made[2] = {};
    const double hps[2] = {30, 45};
    for (int i = 0; i < 2; ++i) {
        RValue object;
        RValue_InitUnset(&object);
        RValue_SetNewStruct(&object);
        m_results.push_back(object); // keeps the struct named by the test
        RValue hp = Real(hps[i]);
        RValue* args[1] = {&hp};
        // The constructor fills in its self, so the return value is not needed and is only
        // released.
        RValue ignored;
        RValue_InitUnset(&ignored);
        Method_Call(object.obj, GC_GlobalObject(), &ignored, 1, &constructor, args);
        ignored.Free();
        made[i] = object.obj;
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ(made[i]->className, "qvl_Script_Player");
        EXPECT_EQ(made[i]->prototype, statics);
        EXPECT_EQ(ReadReal(made[i], kHp), hps[i]);
        EXPECT_EQ(MemberText(made[i], "label"), "player");
    }
    // Each construction raises the count once, giving 2. A static struct made anew per call would
    // show 1.
    EXPECT_EQ(ReadReal(statics, kCount), 2.0); // one static shared by both
    ExpectUnwound();
}

// The target has hp 7 and the caller hp 3, so the two numbers in the returned struct tell which
// object each method ran on.
TEST_F(CompiledModule, BoundMethodRunsOnItsObjectAndUnboundOnTheCaller) {
    AddObject(3, "obj_caller");
    CInstance* caller = MakeInstance(3, 3);
    KXObjectBase* target = objtest::NewStruct();
    RValue hp = Real(7);
    Variable_SetValueOnObject(target, kHp, kVariableNoIndex, &hp);

    RValue* result = Perform("scr_methods", caller, caller, {objtest::Object(target)});
    ASSERT_EQ(result->Kind(), RValueKind::Object);
    EXPECT_EQ(ReadReal(result->obj, kBound), 7.0);
    EXPECT_EQ(ReadReal(result->obj, kUnbound), 3.0);
    ExpectUnwound();
}

TEST_F(CompiledModule, VariablesOfSelfOtherTargetsGlobalsAndLocals) {
    AddObject(3, "obj_self");
    AddObject(7, "obj_target");
    // The three hp values 4, 6 and 10 differ, so a read from the wrong instance changes the
    // outcome. The script gets 7, the target's object index, and the total becomes 0 + 10 + 6 =
    // 16.
    CInstance* self = MakeInstance(3, 4);
    CInstance* other = MakeInstance(3, 6);
    CInstance* target = MakeInstance(7, 10);
    RValue* result = Perform("scr_vars", self, other, {Real(7)});
    EXPECT_EQ(ReadReal(self, kSpeed), 6.0);               // local n * 2
    EXPECT_EQ(ReadReal(target, kSpeed), 6.0);             // other.hp
    EXPECT_EQ(ReadReal(GC_GlobalObject(), kTotal), 16.0); // 0 + target.hp + speed
    EXPECT_EQ(result->real, 16.0);
    EXPECT_EQ(ReadReal(other, kHp), 6.0);
    ExpectUnwound();
}

TEST_F(CompiledModule, FailedVariableReadsReportTheAccessMessages) {
    AddObject(7, "obj_target");
    AddObject(8, "obj_empty");
    CInstance* target = MakeInstance(7, 0);
    RValue two = Real(2);
    // Writing element 1 of a variable that held a plain real turns it into an array of length 2.
    // Index 5 is therefore out of range below while index 1 reads back 2.
    Variable_SetValueOnObject(target, kHp, 1, &two); // hp is now an array of length 2

    // Object 8 is registered but has no instances, so the message can give its name while the
    // lookup still fails.
    KXObjectBase* global = GC_GlobalObject();
    EXPECT_EQ(ErrorOf("scr_read", global, {Real(8)}),
              "Unable to find any instance for object index '8' name 'obj_empty'");
    ExpectUnwound();
    EXPECT_EQ(ErrorOf("scr_read", global, {Real(7), Real(5)}),
              "Variable Index [5] out of range [2] - 7.100002(100002,5)");
    ExpectUnwound();
    // A valid read after two failures shows that neither error left state behind that disturbs the
    // next call.
    RValue* element = Perform("scr_read", global, global, {Real(7), Real(1)});
    EXPECT_EQ(element->real, 2.0);
}

TEST_F(CompiledModule, DebugGetCallstackListsTheFramesFromTheInnermost) {
    KXObjectBase* global = GC_GlobalObject();
    RValue* full = Perform("scr_stack_outer", global, global);
    ASSERT_EQ(full->Kind(), RValueKind::Array);
    // Three frames plus a closing real 0 make four elements. With a limit of 2 the outermost frame
    // is dropped but the 0 stays, which gives three.
    ASSERT_EQ(full->array->length, 4);
    EXPECT_EQ(ElementText(full, 0), "qvl_Script_scr_stack_inner:12");
    EXPECT_EQ(ElementText(full, 1), "qvl_Script_scr_stack_mid:5");
    EXPECT_EQ(ElementText(full, 2), "qvl_Script_scr_stack_outer:1");
    EXPECT_EQ(full->array->items[3].Kind(), RValueKind::Real);
    EXPECT_EQ(full->array->items[3].real, 0.0);

    RValue* two = Perform("scr_stack_outer", global, global, {Real(2)});
    ASSERT_EQ(two->Kind(), RValueKind::Array);
    ASSERT_EQ(two->array->length, 3);
    EXPECT_EQ(ElementText(two, 0), "qvl_Script_scr_stack_inner:12");
    EXPECT_EQ(ElementText(two, 1), "qvl_Script_scr_stack_mid:5");
    EXPECT_EQ(two->array->items[2].real, 0.0);
    ExpectUnwound();
}

TEST_F(CompiledModule, ErrorRaisedInACalleeIsCaughtByTheCompiledCaller) {
    KXObjectBase* global = GC_GlobalObject();
    // Remembered because the failing built-in becomes current during the call and leaves by
    // exception, so nothing but the unwinding can put the old one back.
    BuiltinFunction* builtinBefore = Builtin_Current;
    RValue* result = Perform("scr_catcher", global, global);
    // Inside the handler the caller's own frame was the head again and its
    // ArrayOwner and the current built-in were back.
    EXPECT_EQ(result->real, 1.0);
    EXPECT_EQ(Builtin_Current, builtinBefore);
    ExpectUnwound();
    EXPECT_EQ(ReadReal(global, kTotal), 0.0); // the statement after the failure never ran

    RValue* caught = global->FindSlot(kCaught);
    ASSERT_NE(caught, nullptr);
    ASSERT_EQ(caught->Kind(), RValueKind::Object);
    KXObjectBase* error = caught->obj;
    RValue message;
    RValue_InitUnset(&message);
    ASSERT_TRUE(Variable_GetValueFromObject(error, kMessage, kVariableNoIndex, &message, false, false));
    ASSERT_EQ(message.Kind(), RValueKind::String);
    EXPECT_STREQ(message.str->Text(), "module_fail: held while failing");
    // The read handed out a string value of its own, which the test must release. The error struct
    // stays reachable through the global.
    message.Free();
    EXPECT_EQ(MemberText(error, "script"), "qvl_Script_scr_thrower");
    RValue* stack = error->FindSlotByName("stacktrace");
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->Kind(), RValueKind::Array);
    // The trace is taken where the error is raised, so it still lists the thrower first and then
    // the catcher, although the thrower's frame is gone when the handler runs.
    ASSERT_EQ(stack->array->length, 2);
    EXPECT_EQ(ElementText(stack, 0), "qvl_Script_scr_thrower (line 3)");
    EXPECT_EQ(ElementText(stack, 1), "qvl_Script_scr_catcher (line 2)");
}

// No compiled handler takes part here. The exception travels to the C++ catch in ErrorOf, so the
// frame, array owner and roots must be restored by unwinding alone.
TEST_F(CompiledModule, UncaughtErrorUnwindsEveryCompiledFrame) {
    EXPECT_EQ(ErrorOf("scr_thrower", GC_GlobalObject()), "module_fail: held while failing");
    ExpectUnwound();
}

// --- with

class CompiledModuleWith : public CompiledModule {
protected:
    void SetUp() override {
        // The base goes first, since it clears the object table and the current room and would
        // undo the lines that follow.
        CompiledModule::SetUp();
        AddObject(5, "obj_enemy");
        AddObject(6, "obj_other");
        Run_SetCurrentRoom(&m_room);
        caller = objtest::NewStruct();
        callerOther = objtest::NewStruct();
        // Both start at 1 and the with body adds 1 to hp, so a 2 afterwards means the body ran
        // exactly once on that object.
        RValue hp = Real(1);
        Variable_SetValueOnObject(caller, kHp, kVariableNoIndex, &hp);
        Variable_SetValueOnObject(callerOther, kHp, kVariableNoIndex, &hp);
    }
    void TearDown() override {
        // Instances leave the room before the base disposes of them, so its active list never
        // holds a freed pointer. The loop also passes instances that were never added to the room.
        for (CInstance* instance : m_instances)
            m_room.RemoveActive(instance);
        CompiledModule::TearDown();
    }
    CInstance* InRoom(int objectIndex, double hp) {
        CInstance* instance = MakeInstance(objectIndex, hp);
        m_room.AddActive(instance);
        return instance;
    }
    // Runs scr_with on target; answers what With_Begin counted.
    int RunWith(RValue target) {
        // The count can be positive, 0 when a valid target matches no live instance, or -1 for
        // noone. Callers can tell the last two apart although the body is skipped in both.
        return static_cast<int>(Perform("scr_with", caller, callerOther, {target})->real);
    }
    // The selves the body ran with, checking that other was the caller
    // throughout and that self and other came back afterwards.
    std::vector<KXObjectBase*> BodySelves() {
        std::vector<KXObjectBase*> selves;
        EXPECT_FALSE(g_visits.empty());
        if (g_visits.empty()) return selves;
        // The bound leaves out the final entry, which must be the one recorded after the
        // statement. Two runs without clearing g_visits would put such an entry in the middle and
        // fail here.
        for (size_t i = 0; i + 1 < g_visits.size(); ++i) {
            EXPECT_FALSE(g_visits[i].after);
            selves.push_back(g_visits[i].self);
        }
        const Visit& last = g_visits.back();
        EXPECT_TRUE(last.after);
        EXPECT_EQ(last.self, caller);
        EXPECT_EQ(last.other, callerOther);
        return selves;
    }
    // Skips the record made after the statement, whose other is callerOther again.
    std::vector<KXObjectBase*> Others() {
        std::vector<KXObjectBase*> others;
        for (const Visit& v : g_visits)
            if (!v.after) others.push_back(v.other);
        return others;
    }

    CRoom m_room;
    KXObjectBase* caller = nullptr;
    KXObjectBase* callerOther = nullptr;
};

TEST_F(CompiledModuleWith, SelfAndOtherRunTheBodyOnce) {
    EXPECT_EQ(RunWith(Real(-1)), 1);
    EXPECT_EQ(BodySelves(), std::vector<KXObjectBase*>{caller});
    // BodySelves expects a single run, so the records of the first must go.
    g_visits.clear();
    EXPECT_EQ(RunWith(Real(-2)), 1);
    EXPECT_EQ(BodySelves(), std::vector<KXObjectBase*>{callerOther});
    // With -2 the roles swap inside the body: self is the caller's other, and other is the caller.
    EXPECT_EQ(Others(), std::vector<KXObjectBase*>{caller});
    EXPECT_EQ(ReadReal(callerOther, kHp), 2.0);
    ExpectUnwound();
}

TEST_F(CompiledModuleWith, AllVisitsTheActiveListFromItsEnd) {
    CInstance* a = InRoom(5, 1);
    CInstance* b = InRoom(6, 1);
    CInstance* c = InRoom(5, 1);
    CInstance* gone = InRoom(5, 1);
    // The deactivated instance stays on the active list at its end, where the visit starts, so it
    // must be passed over and not end the walk.
    gone->instanceFlags |= kInstanceFlagDeactivated;
    EXPECT_EQ(RunWith(Real(-3)), 3);
    EXPECT_EQ(BodySelves(), (std::vector<KXObjectBase*>{c, b, a}));
    EXPECT_EQ(Others(), (std::vector<KXObjectBase*>{caller, caller, caller}));
    for (CInstance* i : {a, b, c})
        EXPECT_EQ(ReadReal(i, kHp), 2.0);
    EXPECT_EQ(ReadReal(gone, kHp), 1.0);
    ExpectUnwound();
}

TEST_F(CompiledModuleWith, AllInARoomWithoutLiveInstancesSkipsTheBodyAndRestoresSelf) {
    CInstance* asleep = InRoom(5, 1);
    asleep->instanceFlags |= kInstanceFlagDeactivated;
    // Every instance is asleep, so the count is 0. The statement must still restore self and
    // other, which BodySelves checks through the record made afterwards.
    EXPECT_EQ(RunWith(Real(-3)), 0);
    EXPECT_TRUE(BodySelves().empty());
    ExpectUnwound();
}

TEST_F(CompiledModuleWith, ObjectIndexVisitsAnInstanceOnTwoListsOnce) {
    CInstance* first = InRoom(5, 1);
    CInstance* both = InRoom(5, 1);
    // Built by hand because MakeInstance would also enter it in the object's list, and this
    // instance must be found through the pending list alone.
    CInstance* pendingOnly = new CInstance(5);
    m_instances.push_back(pendingOnly);
    Instance_Table().Insert(pendingOnly->id, pendingOnly);
    RValue hp = Real(1);
    Variable_SetValueOnObject(pendingOnly, kHp, kVariableNoIndex, &hp);
    Run_PendingChangeList().Add(pendingOnly);
    Run_PendingChangeList().Add(both);
    InRoom(6, 1); // another object's instance

    // Collected: first, both (object list), pendingOnly, then both moves to
    // the end; visited from the end.
    EXPECT_EQ(RunWith(Real(5)), 3);
    EXPECT_EQ(BodySelves(), (std::vector<KXObjectBase*>{both, pendingOnly, first}));
    // This instance is on both lists. A second visit would have raised its hp to 3.
    EXPECT_EQ(ReadReal(both, kHp), 2.0);
    ExpectUnwound();
}

TEST_F(CompiledModuleWith, InstanceIdStructAndNoone) {
    CInstance* a = InRoom(5, 1);
    // A second instance of the same object, so that treating the id as its object would give 2
    // visits instead of 1.
    InRoom(5, 1);
    EXPECT_EQ(RunWith(Real(a->id)), 1);
    EXPECT_EQ(BodySelves(), std::vector<KXObjectBase*>{a});

    g_visits.clear();
    KXObjectBase* target = objtest::NewStruct();
    RValue hp = Real(1);
    Variable_SetValueOnObject(target, kHp, kVariableNoIndex, &hp);
    EXPECT_EQ(RunWith(objtest::Object(target)), 1);
    EXPECT_EQ(BodySelves(), std::vector<KXObjectBase*>{target});
    EXPECT_EQ(ReadReal(target, kHp), 2.0);

    g_visits.clear();
    // The result is -1 and not 0, which sets noone apart from a target without live instances. The
    // only record left is the one after the statement, made with the caller's own self and other.
    EXPECT_EQ(RunWith(Real(-4)), -1);
    EXPECT_TRUE(BodySelves().empty());
    ExpectUnwound();
}

} // namespace

} // namespace compiled_module_cases
