// The passes' entry: an error leaving a handler is reported as uncaught,
// naming the running event and its object, and the dispatch state is back
// to its resting values afterwards.

#include "core/code/CCode.h"
#include "core/support/ErrorTestSupport.h"
#include "core/support/ObjectTestSupport.h"
#include "world/GlobalObjectScope.h"
#include "world/WorldInstall.h"
#include "world/events/EventDispatch.h"
#include "world/objects/Objects.h"

#include <memory>

namespace {

using namespace errtest;

// A handler that reports an error with a text the test can look for in the dialog.
RValue* Fails(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    Error_Report("the handler failed");
    return result;
}
const CompiledFunctionEntry kFailsEntry = {"qvl_Object_obj_door_Alarm_3", Fails, nullptr};

// Sets up object 9 with a single handler, alarm 3, that fails, and one instance of it in a current
// room.
class EventCatch : public ErrorFixture {
protected:
    void SetUp() override {
        ErrorFixture::SetUp();
        m_global = std::make_unique<worldtest::GlobalObjectScope>();
        World_Install();
        Object_FreeAll();
        auto* door = new CObject(9, "obj_door", -1);
        Object_Add(door);
        // The count has to exceed the highest index in use, so index 9 needs a count of 10.
        Object_SetCount(10);
        auto* code = new CCode(-1, false);
        // The code object has index -1, so the compiled entry is what ties it to Fails.
        code->compiledEntry = &kFailsEntry;
        door->events.Insert(Event_Key(kEventAlarm, 3), Event_New(9, code));
        Run_SetCurrentRoom(&m_room);
        m_instance = new CInstance(9);
    }
    // The instance goes before the objects it refers to, and the global object stays until both
    // are gone.
    void TearDown() override {
        objtest::DisposeNow(m_instance);
        Run_SetCurrentRoom(nullptr);
        Object_FreeAll();
        m_global.reset();
        ErrorFixture::TearDown();
    }
    CRoom m_room;
    CInstance* m_instance = nullptr;
    std::unique_ptr<worldtest::GlobalObjectScope> m_global;
};

TEST_F(EventCatch, AnErrorInAHandlerIsReportedWithTheEventAndObjectNames) {
    // The recorder answers the error dialog with this value, so no one has to. The single recorded
    // exit code shows that the error was treated as uncaught.
    Rec().dialogAnswer = 1;
    PerformEventCatch(m_instance, m_instance, kEventAlarm, 3);
    ASSERT_EQ(Rec().exitCodes.size(), 1u);
    ASSERT_FALSE(Rec().dialogTexts.empty());
    const std::string& text = Rec().dialogTexts.back();
    EXPECT_NE(text.find("Alarm Event for alarm 3"), std::string::npos) << text;
    EXPECT_NE(text.find("for object obj_door"), std::string::npos) << text;
    EXPECT_NE(text.find("the handler failed"), std::string::npos) << text;
    // The error left the handler early, so depth and context must have been restored on that path
    // as well.
    EXPECT_EQ(Event_Depth(), 0);
    EXPECT_EQ(Event_Context().eventType, 0);
    EXPECT_EQ(Event_Context().eventObject, -1);
}

TEST_F(EventCatch, ANullInstanceRunsNothing) {
    PerformEventCatch(nullptr, nullptr, kEventAlarm, 3);
    EXPECT_TRUE(Rec().exitCodes.empty());
    EXPECT_TRUE(Rec().dialogTexts.empty());
}

TEST_F(EventCatch, InheritedCallWithoutARunningObjectDoesNothing) {
    // No object 123 is registered, so there is no parent to look for a handler in, and the call
    // must return without reporting anything.
    Event_Context().eventObject = 123;
    Event_PerformInherited(m_instance, m_instance);
    EXPECT_TRUE(Rec().dialogTexts.empty());
}

} // namespace
