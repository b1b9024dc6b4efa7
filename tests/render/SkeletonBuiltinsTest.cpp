// The skeleton built-ins: their pinned rows, the defaults while no skeleton
// layer answers, and what reaches an installed animation state and sprite
// data (recorded by fakes) over sprites of a built data file.
#include "SpriteSupport.h"
#include "render/BuiltinRows.h"

#include "assets/builtins/ResourceTestSupport.h"
#include "core/code/BuiltinRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/Instance.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsList.h"
#include "platform/Skeleton.h"
#include "render/builtins/GraphicsRegistration.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace spritetest;
using restest::LogCapture;
using restest::R;
using restest::S;

// Every call as "Name(arg,arg)"; answers as set.
class SkeletonTest_FakeState : public CSkeletonInstance {
public:
    // Tests compare this whole list, so an extra call, a missing one or a changed order fails
    // them.
    std::vector<std::string> calls;
    // Returned by the animation setters, the bone methods and GetMinMax, so one flag plays both
    // success and failure for them.
    bool answer = false;
    // What FindAttachment reports; it decides whether the built-in has to create the attachment
    // before setting it.
    bool hasAttachment = false;
    // Handed out whole by GetEventFrames; leaving it empty plays an animation without the asked
    // event.
    std::vector<float> eventFrames;
    // Serves both as the reported count and as the upper limit for the index in GetBoundsShape, so
    // the two cannot disagree.
    int boundsCount = 0;

    // Only methods that call this appear in calls. Plain getters such as GetSkinName do not, so
    // the tests check those by their answers instead.
    void Log(const std::string& text) { calls.push_back(text); }
    static std::string N(const char* text) { return text ? text : "<none>"; }
    // %g keeps six significant digits and drops trailing zeros: 3.0 reads "3", 0.25 reads "0.25",
    // and the colour 0xFFFFFFFF reads "4.29497e+09". Large values that differ only in later digits
    // therefore look the same in the log.
    static std::string F(double x) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", x);
        return b;
    }

    bool SetAnimation(const char* name) override {
        Log("SetAnimation(" + N(name) + ")");
        return answer;
    }
    bool SetAnimationOnTrack(const char* name, int track) override {
        Log("SetAnimationOnTrack(" + N(name) + "," + F(track) + ")");
        return answer;
    }
    void SetAnimationFrame(int track, float frame) override {
        Log("SetAnimationFrame(" + F(track) + "," + F(frame) + ")");
    }
    // The track is part of the value, so the answer shows which track was asked for: track 2 gives
    // 42.
    float GetAnimationFrame(int track) override { return float(40 + track); }
    // Posing, copying and collision belong to the instance and draw paths.
    float GetAnimationFrameCount(int, int) override { return 0; }
    float GetLastFrame() override { return 0; }
    void SetLastFrame(float) override {}
    void UpdatePose(const SkeletonPose&, CInstance*, int) override {}
    void CopyFrom(CSkeletonInstance*) override {}
    const CSkeletonSprite* Sprite() const override { return nullptr; }
    bool GetBoundingBox(int[4], const SkeletonPose&) override { return false; }
    bool CollisionPoint(const SkeletonPose&, float, float) override { return false; }
    bool CollisionLine(const SkeletonPose&, float, float, float, float) override { return false; }
    bool CollisionRectangle(const SkeletonPose&, float, float, float, float) override { return false; }
    bool CollisionEllipse(const SkeletonPose&, int, int, int, int) override { return false; }
    bool CollisionSkeleton(const SkeletonPose&, CSkeletonInstance*, const SkeletonPose&) override { return false; }
    bool CollisionSpriteMask(const SkeletonPose&, int, const int[4], const SkeletonPose&) override { return false; }
    // Track 2 has a name of its own, so a built-in that dropped its track argument would answer
    // "idle" and be noticed.
    const char* GetAnimationName(int track) override { return track == 2 ? "run" : "idle"; }
    void SetMix(const char* from, const char* to, float duration) override {
        Log("SetMix(" + N(from) + "," + N(to) + "," + F(duration) + ")");
    }
    void ClearTrack(int track) override { Log("ClearTrack(" + F(track) + ")"); }
    float GetAnimationDuration(const char*) override { return 1.5f; }
    int GetAnimationFrames(const char*) override { return 45; }
    void GetEventFrames(const char* animation, const char* event, std::vector<float>* frames) override {
        Log("GetEventFrames(" + N(animation) + "," + N(event) + ")");
        *frames = eventFrames;
    }
    void SetSkin(const char* name) override { Log("SetSkin(" + N(name) + ")"); }
    const char* GetSkinName() override { return "blue"; }
    // Echoes the slot, so the answer itself proves that the slot name came through.
    const char* GetAttachmentName(const char* slot) override { return slot; }
    bool FindAttachment(const char* slot, const char* name) override {
        Log("FindAttachment(" + N(slot) + "," + N(name) + ")");
        return hasAttachment;
    }
    void SetAttachment(const char* slot, const char* name) override {
        Log("SetAttachment(" + N(slot) + "," + N(name) + ")");
    }
    // Logs its ten arguments in order, so a swapped offset or scale changes the text. It succeeds
    // whatever answer says.
    bool CreateAttachmentFromSprite(const char* name, int sprite, int frame, float xoffset, float yoffset,
                                    float xscale, float yscale, float rotation, uint32_t colour,
                                    float alpha) override {
        Log("Create(" + N(name) + "," + F(sprite) + "," + F(frame) + "," + F(xoffset) + "," + F(yoffset) +
            "," + F(xscale) + "," + F(yscale) + "," + F(rotation) + "," + F(colour) + "," + F(alpha) + ")");
        return true;
    }
    bool GetBoneData(const char* bone, int map) override { return Bone("GetBoneData", bone, map); }
    bool SetBoneData(const char* bone, int map) override { return Bone("SetBoneData", bone, map); }
    bool GetBoneState(const char* bone, int map) override { return Bone("GetBoneState", bone, map); }
    bool SetBoneState(const char* bone, int map) override { return Bone("SetBoneState", bone, map); }
    // Shared by the four bone overrides; the first argument keeps them apart in the log, since all
    // four take the same parameters.
    bool Bone(const char* what, const char* bone, int map) {
        Log(std::string(what) + "(" + N(bone) + "," + F(map) + ")");
        return answer;
    }
    void SetSlotColour(const char* slot, uint32_t colour) override {
        Log("SetSlotColour(" + N(slot) + "," + F(colour) + ")");
    }
    void SetSlotAlpha(const char* slot, float alpha) override {
        Log("SetSlotAlpha(" + N(slot) + "," + F(alpha) + ")");
    }
    uint32_t GetSlotColour(const char*) override { return 0x00FF00; }
    float GetSlotAlpha(const char*) override { return 0.25f; }
    void FillSlotData(int list) override { Log("FillSlotData(" + F(list) + ")"); }
    // The box is filled in even when false is returned. A built-in that ignored the result would
    // then show -1,-2,3,4 instead of its default zeros.
    bool GetMinMax(float box[4]) override {
        box[0] = -1, box[1] = -2, box[2] = 3, box[3] = 4;
        return answer;
    }
    int GetBoundsCount() override { return boundsCount; }
    // An index outside 0 to boundsCount - 1 leaves both outputs untouched. The six floats are x, y
    // pairs, so the shape has 3 points.
    bool GetBoundsShape(int index, std::string* name, std::vector<float>* points) override {
        if (index < 0 || index >= boundsCount) return false;
        *name = "hitbox";
        *points = {1, 2, 3, 4, 5, 6};
        return true;
    }
};

// Stands in for the data of one skeleton sprite. Drawing and listing calls are logged as text; the
// owner and state pointers are kept in fields of their own, because a test has to compare them by
// identity.
class SkeletonTest_FakeSprite : public CSkeletonSprite {
public:
    std::vector<std::string> calls;
    // Starts as a value that is neither null nor a real instance, so a draw that passes a null
    // owner can be told from no draw at all. It is only compared, never dereferenced.
    CInstance* lastOwner = reinterpret_cast<CInstance*>(1);
    CSkeletonInstance* lastState = nullptr;

    bool IsLoaded() const override { return true; }
    int GetPageCount() const override { return 0; }
    int GetPageTexture(int) const override { return -1; }
    float FirstAnimationDuration() const override { return 0; }
    float FirstAnimationFrames(int) const override { return 0; }
    void Draw(float, float, float, float, float, float, uint32_t, float) override {}
    // The three unnamed floats between y and colour are left out of the text, so the tests say
    // nothing about them.
    void DrawAnimation(const char* animation, const char* skin, int frame, float x, float y, float, float,
                       float, uint32_t colour, float alpha, CInstance* owner) override {
        lastOwner = owner;
        calls.push_back("DrawAnimation(" + std::string(animation) + "," + skin + "," + std::to_string(frame) +
                        "," + SkeletonTest_FakeState::F(x) + "," + SkeletonTest_FakeState::F(y) + "," +
                        SkeletonTest_FakeState::F(colour) + "," + SkeletonTest_FakeState::F(alpha) + ")");
    }
    void DrawTime(const char* animation, const char*, float time, float, float, float, float, float, uint32_t,
                  float) override {
        calls.push_back("DrawTime(" + std::string(animation) + "," + SkeletonTest_FakeState::F(time) + ")");
    }
    // The sprite index is logged last, because the built-in passes it on besides using it to find
    // this object.
    void DrawCollision(const char* animation, int frame, float, float, float, float, float, uint32_t,
                       int sprite) override {
        calls.push_back("DrawCollision(" + std::string(animation) + "," + std::to_string(frame) + "," +
                        std::to_string(sprite) + ")");
    }
    void DrawInstance(CSkeletonInstance* state, const char* animation, const char*, int frame, float, float,
                      float, float, float, uint32_t, float) override {
        lastState = state;
        calls.push_back("DrawInstance(" + std::string(animation) + "," + std::to_string(frame) + ")");
    }
    void ListAnimations(int list) override {
        calls.push_back("ListAnimations(" + std::to_string(list) + ")");
    }
    void ListSkins(int list) override { calls.push_back("ListSkins(" + std::to_string(list) + ")"); }
    void ListBones(int list) override { calls.push_back("ListBones(" + std::to_string(list) + ")"); }
    void ListSlots(int list) override { calls.push_back("ListSlots(" + std::to_string(list) + ")"); }
    void FillSlotData(int list) override { calls.push_back("FillSlotData(" + std::to_string(list) + ")"); }
    // The state arrives as an argument: the search runs on the sprite's data but needs the pose of
    // one instance.
    void FindSkeletonSlots(CSkeletonInstance* state, float x, float y, int list) override {
        lastState = state;
        calls.push_back("FindSkeletonSlots(" + SkeletonTest_FakeState::F(x) + "," +
                        SkeletonTest_FakeState::F(y) + "," + std::to_string(list) + ")");
    }
};

// The hook lambdas capture nothing and reach the fakes through these globals. InstallFakes sets
// them and TearDown clears them, as the objects behind them die with the fixture.
SkeletonTest_FakeState* g_SkeletonTest_State = nullptr;
SkeletonTest_FakeSprite* g_SkeletonTest_Sprite = nullptr;
// Read by the hook at the time of the call, so a test can change the owner after installing and
// self then has no state.
CInstance* g_SkeletonTest_Owner = nullptr;

// Sprites: 0 bitmap "hat" (origin 3, 2), 1 vector "vec", 2 skeleton "hero".
class SkeletonBuiltinsTest : public SpriteFixture {
protected:
    // The base fixture goes first, then the sprites are loaded, and the instance comes last. The
    // order of the LoadSprites list fixes the indices 0, 1 and 2 that the tests write as plain
    // numbers.
    void SetUp() override {
        SpriteFixture::SetUp();
        SpriteFields bitmap;
        bitmap.name = "hat";
        bitmap.width = bitmap.height = 4;
        // Uneven origin values, so that x and y cannot be swapped unnoticed; they come back as
        // "3,2" in the attachment test.
        bitmap.originX = 3;
        bitmap.originY = 2;
        // Two frames, which makes frame 1 a valid choice when an attachment is created from this
        // sprite.
        bitmap.frames = {0, 1};
        SpriteFields vector;
        vector.name = "vec";
        vector.versioned = true;
        vector.kind = 1;
        vector.vectorEntries = {0, 1};
        vector.vectorWords = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        SpriteFields skeleton;
        skeleton.name = "hero";
        skeleton.versioned = true;
        skeleton.kind = 2;
        skeleton.skeleton.textures = {{1, 2, 3}};
        ASSERT_TRUE(LoadSprites({bitmap, vector, skeleton})) << DataFile_LastError();
        // Empties the table before registering, so that the names looked up later can only be the
        // skeleton rows.
        Code_Function_Free();
        GraphicsBuiltins_RegisterSkeletons();
        self = new CInstance(-1, 90210);
        // The instance shows the skeleton sprite itself, which the drawing built-ins look at when
        // they choose an owner and skeleton_find_slot needs to reach the data.
        self->spriteIndex = 2;
        // Not zero, so that a reset to the first frame can be seen, as can its absence.
        self->imageIndex = 5.0f;
        // Built-ins that take an instance id, such as draw_skeleton_instance, find the instance
        // through this table.
        Instance_Table().Insert(self->id, self);
        list = DS_ListCreate();
    }
    void TearDown() override {
        // Empty hooks go in first: the installed ones hand out pointers to state and data, which
        // are members of this fixture.
        SkeletonRuntime_Install({});
        // The switch is a global that one test turns on; without the reset, the check that it
        // starts off would depend on the order of the tests.
        Skeleton_BlendModes = false;
        g_SkeletonTest_State = nullptr;
        g_SkeletonTest_Sprite = nullptr;
        g_SkeletonTest_Owner = nullptr;
        DS_ListDestroyById(list);
        // The instance is deleted through the table by its id, and only while the table still
        // holds this very instance under that id.
        if (Instance_Table().Find(self->id) == self) Instance_Table().Delete(self->id);
        Code_Function_Free();
        GC_CollectAll();
        SpriteFixture::TearDown();
    }

    // Installs the fakes: self (only) has the state; sprite 2 has the data.
    void InstallFakes() {
        g_SkeletonTest_State = &state;
        g_SkeletonTest_Sprite = &data;
        g_SkeletonTest_Owner = self;
        SkeletonRuntimeHooks hooks;
        // Any instance but the owner gets null, which is also how an instance without a skeleton
        // looks to the built-ins.
        hooks.instanceState = [](CInstance* i) -> CSkeletonInstance* {
            return i == g_SkeletonTest_Owner ? g_SkeletonTest_State : nullptr;
        };
        // Answers for sprite 2 alone, the only one loaded as a skeleton.
        hooks.spriteData = [](int sprite) -> CSkeletonSprite* {
            return sprite == 2 ? g_SkeletonTest_Sprite : nullptr;
        };
        SkeletonRuntime_Install(hooks);
    }

    // An unknown name is reported as a test failure and gives null, which Call checks before
    // invoking, so a missing row does not crash the run.
    static BuiltinRoutine Routine(const char* name) {
        int number = -1;
        if (!Code_Function_Find(name, &number)) {
            ADD_FAILURE() << name << " is not registered";
            return nullptr;
        }
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        return routine;
    }
    // The result; a raised error's text in raised.
    RValue Call(const char* name, std::vector<RValue> args, CInstance* caller) {
        // Cleared on each call, so raised speaks for the latest call only and has to be read
        // before the next one.
        raised.clear();
        RValue result;
        // If the routine throws, the assignment below never happens and the caller gets this
        // undefined value.
        RValue_MakeUndefined(&result);
        BuiltinRoutine routine = Routine(name);
        if (!routine) return result;
        try {
            result = restest::Invoke(routine, name, std::move(args), caller);
        } catch (const KXQVLException& e) {
            raised = e.Message();
        }
        return result;
    }
    // Most calls come from self; the longer overload is for a test that needs another caller, or
    // none.
    RValue Call(const char* name, std::vector<RValue> args) { return Call(name, std::move(args), self); }
    double Num(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        // A result that is not a real becomes -12345, a value that no test expects as a proper
        // answer. After a raised error the result is undefined, so this is the number that comes
        // back.
        const double x = r.Kind() == RValueKind::Real ? r.real : -12345.0;
        r.Free();
        return x;
    }
    // Text of a result: strings as they are, reals as %g, arrays bracketed.
    static std::string Show(const RValue& v) {
        // The kinds stay distinguishable as text: the string "1" is shown in quotes and the real 1
        // without them, and undefined is a bare word.
        switch (v.Kind()) {
        case RValueKind::Real:
            return SkeletonTest_FakeState::F(v.real);
        case RValueKind::String:
            return "\"" + restest::Text(v) + "\"";
        case RValueKind::Undefined:
            return "undefined";
        case RValueKind::Array: {
            std::string out = "[";
            // Items are shown by the same function, so nested arrays nest their brackets. An array
            // value without storage is shown as [].
            for (int i = 0; v.array && i < v.array->length; ++i)
                out += (i ? "," : "") + Show(v.array->items[i]);
            return out + "]";
        }
        default:
            return "?";
        }
    }
    std::string Answer(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        // The text has to be made before Free, since strings and arrays are read through the
        // result.
        std::string text = Show(r);
        r.Free();
        return text;
    }

    SkeletonTest_FakeState state;
    SkeletonTest_FakeSprite data;
    CInstance* self = nullptr;
    int list = -1;
    std::string raised;
};

std::vector<std::pair<std::string, int>> SkeletonTest_Rows() {
    // BuiltinRows_Of empties the table before it registers, so the rows added in SetUp are not
    // counted twice. It leaves the table empty, so no built-in can be looked up after it in the
    // same test.
    return BuiltinRows_Of(GraphicsBuiltins_RegisterSkeletons);
}

TEST_F(SkeletonBuiltinsTest, RowsAreNamedAndCountedInOrder) {
    // Comparing the vectors checks names, argument counts, order and total at once. A new row
    // belongs at its registered place here, and both spellings of colour are rows in their own
    // right.
    const std::vector<std::pair<std::string, int>> expected = {
        {"skeleton_animation_set", 1},
        {"skeleton_animation_set_ext", 2},
        {"skeleton_animation_get", 0},
        {"skeleton_animation_get_ext", 1},
        {"skeleton_animation_mix", 3},
        {"skeleton_animation_clear", 1},
        {"skeleton_animation_get_frame", 1},
        {"skeleton_animation_set_frame", 2},
        {"skeleton_animation_get_duration", 1},
        {"skeleton_animation_get_frames", 1},
        {"skeleton_animation_get_event_frames", 2},
        {"skeleton_skin_set", 2},
        {"skeleton_skin_get", 2},
        {"skeleton_attachment_get", 2},
        {"skeleton_attachment_set", 2},
        {"skeleton_attachment_create", 8},
        {"skeleton_attachment_create_colour", 10},
        {"skeleton_attachment_create_color", 10},
        {"skeleton_collision_draw_set", 1},
        {"skeleton_bone_data_get", 2},
        {"skeleton_bone_data_set", 2},
        {"skeleton_bone_state_get", 2},
        {"skeleton_bone_state_set", 2},
        {"skeleton_slot_colour_set", 3},
        {"skeleton_slot_color_set", 3},
        {"skeleton_slot_colour_get", 1},
        {"skeleton_slot_color_get", 1},
        {"skeleton_slot_alpha_get", 1},
        {"skeleton_slot_data_instance", 1},
        {"skeleton_get_minmax", 0},
        {"skeleton_get_num_bounds", 0},
        {"skeleton_get_bounds", 1},
        {"skeleton_find_slot", 3},
        {"skeleton_animation_list", 2},
        {"skeleton_skin_list", 2},
        {"skeleton_bone_list", 2},
        {"skeleton_slot_list", 2},
        {"skeleton_slot_data", 2},
        {"draw_skeleton", 11},
        {"draw_skeleton_time", 11},
        {"draw_skeleton_collision", 9},
        {"draw_skeleton_instance", 11},
        {"draw_enable_skeleton_blendmodes", 1},
        {"draw_get_enable_skeleton_blendmodes", 0},
    };
    EXPECT_EQ(SkeletonTest_Rows(), expected);
}

// One call and its expected result in the form that Show writes: "\"\"" is an empty string, while
// undefined stands without quotes.
struct SkeletonTest_DefaultCase {
    const char* name;
    std::vector<RValue> args;
    const char* answer;
};

// No skeleton layer: the instance has no state and every instance-level
// built-in answers its default, raising nothing (even for a bad list id).
TEST_F(SkeletonBuiltinsTest, WithoutAStateInstanceBuiltinsAnswerTheirDefaults) {
    // The defaults are not uniform, so each is pinned: skeleton_animation_set answers 0 where its
    // _ext form answers -1, and the queries for box, bounds and event frames still answer arrays.
    // The id 999 names no list.
    const SkeletonTest_DefaultCase cases[] = {
        {"skeleton_animation_set", {S("walk")}, "0"},
        {"skeleton_animation_set_ext", {S("walk"), R(1)}, "-1"},
        {"skeleton_animation_get", {}, "\"\""},
        {"skeleton_animation_get_ext", {R(1)}, "\"\""},
        {"skeleton_animation_mix", {S("a"), S("b"), R(0.5)}, "-1"},
        {"skeleton_animation_clear", {R(0)}, "0"},
        {"skeleton_animation_get_frame", {R(0)}, "-1"},
        {"skeleton_animation_set_frame", {R(0), R(3)}, "0"},
        {"skeleton_animation_get_duration", {S("walk")}, "0"},
        {"skeleton_animation_get_frames", {S("walk")}, "0"},
        {"skeleton_animation_get_event_frames", {S("walk"), S("step")}, "[-1]"},
        {"skeleton_skin_set", {S("blue"), R(0)}, "-1"},
        {"skeleton_skin_get", {R(0), R(0)}, "\"\""},
        {"skeleton_attachment_get", {S("head"), R(0)}, "\"\""},
        {"skeleton_attachment_set", {S("head"), S("hat")}, "-1"},
        {"skeleton_attachment_create", {S("a"), R(0), R(0), R(0), R(0), R(1), R(1), R(0)}, "-1"},
        {"skeleton_attachment_create_colour",
         {S("a"), R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(255), R(1)},
         "-1"},
        {"skeleton_collision_draw_set", {R(1)}, "-1"},
        {"skeleton_bone_data_get", {S("arm"), R(0)}, "-1"},
        {"skeleton_bone_data_set", {S("arm"), R(0)}, "-1"},
        {"skeleton_bone_state_get", {S("arm"), R(0)}, "-1"},
        {"skeleton_bone_state_set", {S("arm"), R(0)}, "-1"},
        {"skeleton_slot_colour_set", {S("head"), R(255), R(1)}, "-1"},
        {"skeleton_slot_colour_get", {S("head")}, "-1"},
        {"skeleton_slot_alpha_get", {S("head")}, "-1"},
        {"skeleton_slot_data_instance", {R(999)}, "-1"},
        {"skeleton_get_minmax", {}, "[0,0,0,0]"},
        {"skeleton_get_num_bounds", {}, "0"},
        {"skeleton_get_bounds", {R(0)}, "[0,\"\"]"},
        {"skeleton_find_slot", {R(1), R(2), R(999)}, "undefined"},
    };
    for (const SkeletonTest_DefaultCase& c : cases) {
        EXPECT_EQ(Answer(c.name, c.args), c.answer) << c.name;
        EXPECT_EQ(raised, "") << c.name;
    }
    // The set calls above left the frame alone. Only a state that refuses the animation resets it,
    // not the lack of a state.
    EXPECT_EQ(self->imageIndex, 5.0f);
    // A state installed for another instance changes nothing here.
    InstallFakes();
    // The hook compares the caller with this pointer, so self now gets null although the fakes are
    // installed. The empty call list below confirms that the state was not reached.
    g_SkeletonTest_Owner = nullptr;
    EXPECT_EQ(Answer("skeleton_animation_get", {}), "\"\"");
    EXPECT_TRUE(state.calls.empty());
}

TEST_F(SkeletonBuiltinsTest, AFailedSetShowsTheFirstFrameOfTrackZeroOnly) {
    InstallFakes();
    state.answer = false;
    // The answer is 1 although the state returned false: it tells that there was a state to ask,
    // not that the animation exists.
    EXPECT_EQ(Num("skeleton_animation_set_ext", {S("jump"), R(1)}), 1);
    EXPECT_EQ(self->imageIndex, 5.0f); // another track: left alone
    // This form has no track argument and counts as track zero, so the refusal resets both the
    // image index and the frame of the state.
    EXPECT_EQ(Num("skeleton_animation_set", {S("walk")}), 1);
    EXPECT_EQ(self->imageIndex, 0.0f);
    // The last entry is the reset that follows the refused SetAnimation; the refused call on track
    // 1 is followed by none.
    const std::vector<std::string> failed = {"SetAnimationOnTrack(jump,1)", "SetAnimation(walk)",
                                             "SetAnimationFrame(0,0)"};
    EXPECT_EQ(state.calls, failed);

    state.calls.clear();
    state.answer = true;
    // Set back to 5 because the refusal above left it at 0, where a wrong reset could not be seen.
    self->imageIndex = 5.0f;
    EXPECT_EQ(Num("skeleton_animation_set_ext", {S("walk"), R(0)}), 1);
    EXPECT_EQ(self->imageIndex, 5.0f);
    EXPECT_EQ(state.calls, std::vector<std::string>{"SetAnimationOnTrack(walk,0)"});
}

TEST_F(SkeletonBuiltinsTest, QueriesAndSettersReachTheState) {
    InstallFakes();
    // The fraction in 9.5 shows that event frames are passed on without rounding.
    state.eventFrames = {3, 9.5f};
    EXPECT_EQ(Answer("skeleton_animation_get", {}), "\"idle\"");
    EXPECT_EQ(Answer("skeleton_animation_get_ext", {R(2)}), "\"run\"");
    EXPECT_EQ(Answer("skeleton_animation_get_frame", {R(2)}), "42");
    EXPECT_EQ(Answer("skeleton_animation_get_duration", {S("walk")}), "1.5");
    EXPECT_EQ(Answer("skeleton_animation_get_frames", {S("walk")}), "45");
    EXPECT_EQ(Answer("skeleton_animation_get_event_frames", {S("walk"), S("step")}), "[3,9.5]");
    state.eventFrames.clear();
    // No event frames gives [-1], the same answer as having no state, so a script cannot tell the
    // two apart by it.
    EXPECT_EQ(Answer("skeleton_animation_get_event_frames", {S("walk"), S("nope")}), "[-1]");
    EXPECT_EQ(Answer("skeleton_skin_get", {R(0), R(0)}), "\"blue\"");
    EXPECT_EQ(Answer("skeleton_attachment_get", {S("head"), R(0)}), "\"head\"");
    // 65280 is 0x00FF00, the fixed colour of the fake, here read through the other spelling of the
    // name.
    EXPECT_EQ(Answer("skeleton_slot_color_get", {S("head")}), "65280");
    EXPECT_EQ(Answer("skeleton_slot_alpha_get", {S("head")}), "0.25");
    EXPECT_EQ(Answer("skeleton_animation_mix", {S("walk"), S("run"), R(0.25)}), "1");
    // This call and skeleton_animation_set_frame answer 0 even when they reach the state, just as
    // they do without one. Only the recorded calls prove that they worked.
    EXPECT_EQ(Answer("skeleton_animation_clear", {R(3)}), "0");
    EXPECT_EQ(Answer("skeleton_animation_set_frame", {R(1), R(7.5)}), "0");
    EXPECT_EQ(Answer("skeleton_skin_set", {S("red"), R(0)}), "1");
    // One built-in makes two calls on the state, first the colour and then the alpha, as the last
    // two recorded entries show.
    EXPECT_EQ(Answer("skeleton_slot_colour_set", {S("head"), R(255), R(0.5)}), "1");
    // This one goes through no method of the state; it sets the drawCollision flag, so it is
    // checked there and not in the call list.
    EXPECT_EQ(Answer("skeleton_collision_draw_set", {R(1)}), "1");
    EXPECT_TRUE(state.drawCollision);
    const std::vector<std::string> calls = {
        "GetEventFrames(walk,step)", "GetEventFrames(walk,nope)",
        "SetMix(walk,run,0.25)",     "ClearTrack(3)",
        "SetAnimationFrame(1,7.5)",  "SetSkin(red)",
        "SetSlotColour(head,255)",   "SetSlotAlpha(head,0.5)",
    };
    EXPECT_EQ(state.calls, calls);
}

TEST_F(SkeletonBuiltinsTest, BonesAnswerOneOrZeroAndBoundsAndBoxFallBackToTheirDefaults) {
    InstallFakes();
    state.answer = true;
    EXPECT_EQ(Answer("skeleton_bone_data_get", {S("arm"), R(4)}), "1");
    EXPECT_EQ(Answer("skeleton_get_minmax", {}), "[-1,-2,3,4]");
    state.answer = false;
    EXPECT_EQ(Answer("skeleton_bone_state_set", {S("leg"), R(5)}), "0");
    // The fake has written its box again, yet zeros come out: the built-in goes by the returned
    // flag.
    EXPECT_EQ(Answer("skeleton_get_minmax", {}), "[0,0,0,0]");
    EXPECT_EQ(state.calls, (std::vector<std::string>{"GetBoneData(arm,4)", "SetBoneState(leg,5)"}));

    state.boundsCount = 1;
    EXPECT_EQ(Answer("skeleton_get_num_bounds", {}), "1");
    // The answer is the number of points, the name, then the coordinates: 6 floats make 3 points.
    EXPECT_EQ(Answer("skeleton_get_bounds", {R(0)}), "[3,\"hitbox\",1,2,3,4,5,6]");
    // With one shape the valid index is 0. Index 1, just past the end, and -1 both get the empty
    // answer instead of an error.
    EXPECT_EQ(Answer("skeleton_get_bounds", {R(1)}), "[0,\"\"]");
    EXPECT_EQ(Answer("skeleton_get_bounds", {R(-1)}), "[0,\"\"]");
}

TEST_F(SkeletonBuiltinsTest, AttachmentsComeFromNamesOrFromASpritesFirstFrame) {
    InstallFakes();
    struct Case {
        // Either a string or a real; the kind of the value decides whether it is taken as an
        // attachment name or as a sprite index.
        RValue attachment;
        bool known;
        std::vector<std::string> calls;
    };
    // The third case repeats the second with the attachment already known, so the Create step
    // drops out. In its text come frame 0, origin 3,2, scales of 1, rotation 0, the colour
    // 0xFFFFFFFF as %g prints it, and alpha 1.
    const Case cases[] = {
        {S("sword"), false, {"SetAttachment(hand,sword)"}},
        // A sprite index: made from frame 0 at the sprite's origin, once.
        {R(0),
         false,
         {"FindAttachment(hand,hat)", "Create(hat,0,0,3,2,1,1,0,4.29497e+09,1)", "SetAttachment(hand,hat)"}},
        {R(0), true, {"FindAttachment(hand,hat)", "SetAttachment(hand,hat)"}},
        // No such sprite: the slot is emptied.
        {R(77), false, {"SetAttachment(hand,<none>)"}},
    };
    for (const Case& c : cases) {
        state.calls.clear();
        state.hasAttachment = c.known;
        // The answer is 1 in each case, even for sprite 77, which does not exist; what was done
        // shows only in the calls.
        EXPECT_EQ(Num("skeleton_attachment_set", {S("hand"), c.attachment}), 1);
        EXPECT_EQ(state.calls, c.calls);
    }
}

TEST_F(SkeletonBuiltinsTest, AttachmentCreationNeedsABitmapSpriteAndAFrame) {
    InstallFakes();
    // Captures the log from here on, so the empty text after the first two calls proves that they
    // were quiet.
    LogCapture log;
    // Missing sprite and negative frame: quietly -1.
    EXPECT_EQ(Num("skeleton_attachment_create", {S("a"), R(77), R(0), R(0), R(0), R(1), R(1), R(0)}), -1);
    EXPECT_EQ(Num("skeleton_attachment_create", {S("a"), R(0), R(-1), R(0), R(0), R(1), R(1), R(0)}), -1);
    EXPECT_EQ(LogCapture::Text(), "");
    // Sprite 1 exists but is a vector sprite. Unlike a missing sprite it is reported by name,
    // though the answer is the same -1.
    EXPECT_EQ(Num("skeleton_attachment_create", {S("a"), R(1), R(0), R(0), R(0), R(1), R(1), R(0)}), -1);
    EXPECT_EQ(LogCapture::Text(),
              "ERROR: Sprite 'vec' is not valid for use as an attachment (must be a bitmap)\n");
    EXPECT_TRUE(state.calls.empty());

    // All values differ from their neighbours, so a mix-up in the order shows. The short form
    // takes no colour or alpha and passes on 0xFFFFFFFF and 1, as the first entry below has it.
    EXPECT_EQ(Num("skeleton_attachment_create", {S("a"), R(0), R(1), R(4), R(5), R(2), R(3), R(90)}), 1);
    EXPECT_EQ(Num("skeleton_attachment_create_color",
                  {S("b"), R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(255), R(0.5)}),
              1);
    const std::vector<std::string> calls = {"Create(a,0,1,4,5,2,3,90,4.29497e+09,1)",
                                            "Create(b,0,0,0,0,1,1,0,255,0.5)"};
    EXPECT_EQ(state.calls, calls);
}

TEST_F(SkeletonBuiltinsTest, ListArgumentsMustNameLiveLists) {
    InstallFakes();
    EXPECT_EQ(Num("skeleton_slot_data_instance", {R(list)}), 1);
    // This id belongs to no live list. The call raises, its result stays undefined, and Num turns
    // that into -12345.
    EXPECT_EQ(Num("skeleton_slot_data_instance", {R(list + 50)}), -12345.0);
    EXPECT_EQ(raised, kDsNoSuchIndex);
    // The search goes to the data of the instance's sprite with the state passed along, so it is
    // recorded in data.calls and not in state.calls.
    Call("skeleton_find_slot", {R(1.5), R(2), R(list)});
    Call("skeleton_find_slot", {R(1), R(2), R(-1)});
    EXPECT_EQ(raised, kDsNoSuchIndex);
    // One entry in each list: the calls with a bad id were stopped before they reached the state
    // or the sprite data.
    EXPECT_EQ(state.calls, std::vector<std::string>{"FillSlotData(" + std::to_string(list) + ")"});
    EXPECT_EQ(data.calls, std::vector<std::string>{"FindSkeletonSlots(1.5,2," + std::to_string(list) + ")"});
    EXPECT_EQ(data.lastState, &state);
}

TEST_F(SkeletonBuiltinsTest, SpriteListsRefuseOtherSpritesAndBadLists) {
    struct Case {
        const char* name;
        double sprite, listId;
        // An empty raised means that no error may occur, and an empty call means that nothing may
        // reach the sprite data.
        std::string raised;
        std::string call;
    };
    InstallFakes();
    // The id is known only once SetUp has made the list, so the expected texts are put together at
    // run time.
    const std::string l = std::to_string(list);
    // The first five rows have a live list and a wrong sprite: bitmap 0, vector 1 or the unknown
    // 77. The next two have the right sprite and a bad list id. The last five are the calls that
    // go through.
    const Case cases[] = {
        {"skeleton_animation_list", 0, double(list), "skeleton_animation_list: Sprite is not a Skeleton", ""},
        {"skeleton_skin_list", 77, double(list), "skeleton_skin_list: Sprite is not a Skeleton", ""},
        {"skeleton_bone_list", 1, double(list), "skeleton_bone_list: Sprite is not a Skeleton", ""},
        {"skeleton_slot_list", 0, double(list), "skeleton_slot_list: Sprite is not a Skeleton", ""},
        {"skeleton_slot_data", 0, double(list), "skeleton_slot_data: Sprite is not a Skeleton", ""},
        {"skeleton_animation_list", 2, 999, kDsNoSuchIndex, ""},
        {"skeleton_slot_data", 2, -1, kDsNoSuchIndex, ""},
        {"skeleton_animation_list", 2, double(list), "", "ListAnimations(" + l + ")"},
        {"skeleton_skin_list", 2, double(list), "", "ListSkins(" + l + ")"},
        {"skeleton_bone_list", 2, double(list), "", "ListBones(" + l + ")"},
        {"skeleton_slot_list", 2, double(list), "", "ListSlots(" + l + ")"},
        {"skeleton_slot_data", 2, double(list), "", "FillSlotData(" + l + ")"},
    };
    for (const Case& c : cases) {
        // data outlives the round, so it is emptied to leave only what this case adds.
        data.calls.clear();
        RValue r = Call(c.name, {R(c.sprite), R(c.listId)});
        r.Free();
        EXPECT_EQ(raised, c.raised) << c.name;
        EXPECT_EQ(data.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
            << c.name;
    }
    // A skeleton sprite whose data did not load: checked, then nothing to list.
    SkeletonRuntime_Install({});
    // Sprite 2 is still a skeleton according to its record, so the check passes and nothing is
    // raised. The hook no longer gives any data, and the answer is -1.
    EXPECT_EQ(Num("skeleton_animation_list", {R(2), R(list)}), -1);
    EXPECT_EQ(raised, "");
    EXPECT_EQ(Num("skeleton_slot_data", {R(2), R(list)}), -1);
}

TEST_F(SkeletonBuiltinsTest, DrawingPosesTheSpriteWithTheCallerAsOwnerOnlyForItsOwnSprite) {
    InstallFakes();
    // The eleven arguments of a drawing call: sprite, animation, skin, frame, x, y, two scales,
    // rotation, colour and alpha. For draw_skeleton_time the fourth one is a time.
    auto pose = [](double sprite, double frame) {
        return std::vector<RValue>{R(sprite), S("walk"), S("blue"), R(frame), R(10), R(20),
                                   R(1),      R(1),      R(0),      R(255),   R(0.5)};
    };
    // Frame 3.7 arrives as 3, cut off and not rounded. The answer is -1 even though the sprite is
    // drawn.
    EXPECT_EQ(Num("draw_skeleton", pose(2, 3.7)), -1);
    EXPECT_EQ(data.lastOwner, self);
    // Now self shows the bitmap sprite, so sprite 2 is no longer its own and the same draw is
    // passed a null owner.
    self->spriteIndex = 0;
    Call("draw_skeleton", pose(2, 4));
    EXPECT_EQ(data.lastOwner, nullptr);
    // Not a skeleton sprite: nothing drawn.
    Call("draw_skeleton", pose(0, 4));
    Call("draw_skeleton_time", pose(1, 0.25));
    Call("draw_skeleton_time", pose(2, 0.25));
    Call("draw_skeleton_collision", {R(2), S("walk"), R(6), R(0), R(0), R(1), R(1), R(0), R(255)});
    // Six calls leave four entries: those for sprites 0 and 1 draw nothing and raise nothing.
    const std::vector<std::string> calls = {"DrawAnimation(walk,blue,3,10,20,255,0.5)",
                                            "DrawAnimation(walk,blue,4,10,20,255,0.5)", "DrawTime(walk,0.25)",
                                            "DrawCollision(walk,6,2)"};
    EXPECT_EQ(data.calls, calls);
}

TEST_F(SkeletonBuiltinsTest, DrawingAnInstanceNeedsTheInstanceAndItsState) {
    LogCapture log;
    auto pose = [](double id) {
        return std::vector<RValue>{R(id), S("walk"), S("blue"), R(2),   R(0), R(0),
                                   R(1),  R(1),      R(0),      R(255), R(1)};
    };
    // No instance has this id. The built-in writes to the log and answers -1 instead of raising an
    // error.
    EXPECT_EQ(Num("draw_skeleton_instance", pose(424242)), -1);
    EXPECT_EQ(LogCapture::Text(), "skeleton_draw_instance: could not find specified instance 424242\n");
    // The captured text keeps growing, so it is emptied before each step that compares it as a
    // whole.
    LogCapture::Text().clear();
    // The fakes are not installed yet, so the instance is found by its id but has no state, which
    // is logged with a message of its own.
    Call("draw_skeleton_instance", pose(self->id));
    EXPECT_EQ(LogCapture::Text(),
              "skeleton_draw_instance: specified instance 90210 does not have skeleton data\n");
    InstallFakes();
    LogCapture::Text().clear();
    // Called without a calling instance: the id alone picks the instance, its state and its sprite
    // data.
    Call("draw_skeleton_instance", pose(self->id), nullptr);
    EXPECT_EQ(LogCapture::Text(), "");
    EXPECT_EQ(data.calls, std::vector<std::string>{"DrawInstance(walk,2)"});
    EXPECT_EQ(data.lastState, &state);
}

TEST_F(SkeletonBuiltinsTest, BlendModeSwitchStartsOffAndReadsBack) {
    // Off is what TearDown leaves behind after each test, so this holds in whatever order the
    // tests run.
    EXPECT_EQ(Num("draw_get_enable_skeleton_blendmodes", {}), 0);
    EXPECT_EQ(Num("draw_enable_skeleton_blendmodes", {R(1)}), -1);
    // The global is checked directly as well, since it is the value shared with code outside the
    // built-ins.
    EXPECT_TRUE(Skeleton_BlendModes);
    EXPECT_EQ(Num("draw_get_enable_skeleton_blendmodes", {}), 1);
    Call("draw_enable_skeleton_blendmodes", {R(0)});
    EXPECT_EQ(Num("draw_get_enable_skeleton_blendmodes", {}), 0);
}

} // namespace
