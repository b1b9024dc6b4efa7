// The camera_* and view_* built-ins as game code calls them: the pinned
// rows, unknown cameras, which setters make the matrices stale, the
// projection as uploaded, argument-count forms and the matrix arrays.

#include "render/camera/CameraBuiltins.h"
#include "render/BuiltinRows.h"

#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/value/ValueConversion.h"
#include "render/pipeline/DrawPipeline.h"
#include "world/camera/Camera.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Calls the camera and view built-ins as a compiled game would: a name is looked up in the
// function table, and the routine found there runs on a result value and an argument array. The
// checks then compare what the routine returned or raised with the CCamera, RoomModel or pipeline
// state behind it. The fixture's Call is the path for this, with Real and Reals unpacking its
// result and View making the usual test camera. Cameras, the default camera and the current room
// are process-wide, so the fixture resets them around each test. Camera ids travel as doubles, as
// game code holds them, and are cast to int for Camera_Get.
RValue CameraBuiltinsTest_Num(double v) {
    RValue value;
    RValue_MakeReal(&value, v);
    return value;
}

// Call and Array both put arrays into m_keep, and TearDown frees them from there. A test must
// therefore not free an array it got from either of them.
class CameraBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        Camera_ClearAll();
        // The default camera belongs to the pipeline's own state, which Camera_ClearAll is not
        // relied on to reset. The old value is kept for TearDown, and -1 makes camera_get_default
        // start from "no camera".
        m_pipelineDefault = DrawPipeline_State().defaultCamera;
        DrawPipeline_State().defaultCamera = -1;
    }
    void TearDown() override {
        DrawPipeline_State().defaultCamera = m_pipelineDefault;
        for (RValue& v : m_keep)
            v.Free();
        // One test makes a RoomModel on its own stack the current room. That object is gone by the
        // time TearDown runs, so the pointer has to be dropped here before another test can follow
        // it.
        Room_SetCurrent(nullptr);
        Camera_ClearAll();
    }
    // The routine registration binds to the name.
    static BuiltinRoutine Find(const char* name) {
        // The table is emptied before registering, so the lookup sees the camera rows alone and
        // repeated calls do not pile up duplicates. It is emptied again below; the routine pointer
        // stays usable because it points at code, not into the table.
        Code_Function_Free();
        Camera_RegisterFunctions();
        int number = -1;
        BuiltinRoutine routine = nullptr;
        if (Code_Function_Find(name, &number))
            Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        else
            ADD_FAILURE() << name << " is not registered";
        Code_Function_Free();
        return routine;
    }
    // The built-in's result (undefined when it set none); a runtime error's
    // text lands in report.
    RValue Call(const char* name, std::vector<RValue> args) {
        RValue result;
        RValue_MakeUndefined(&result);
        // Cleared per call, so an empty report after Call means that this very call raised
        // nothing.
        report.clear();
        BuiltinRoutine routine = Find(name);
        if (!routine) return result;
        try {
            // The routine gets null for its second and third parameters, so it has just the
            // result, the count and the arguments to work with. The result is written through a
            // pointer: a -1 stored before the routine throws survives, which is how tests can
            // check both the error text and the value.
            routine(&result, nullptr, nullptr, int(args.size()), args.data());
        } catch (const KXQVLException& e) {
            report = e.Message();
        }
        if (result.Kind() == RValueKind::Array) m_keep.push_back(result);
        return result;
    }
    // Reads the number without looking at the result's kind, so it suits built-ins known to return
    // a real. Where the kind matters, tests use Call and check it themselves.
    double Real(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).real; }
    static std::vector<double> Reals(const RValue& array) {
        std::vector<double> out;
        // A result that is not an array gives an empty list, so the callers' size check stops the
        // test before any entry is indexed.
        if (array.Kind() != RValueKind::Array) return out;
        for (int i = 0; i < array.array->length; ++i)
            out.push_back(array.array->items[i].real);
        return out;
    }
    // An array value of n reals 0, 1, 2, ... (kept for the fixture to free).
    RValue Array(int n, double first = 0.0) {
        RValue value;
        RValue_MakeUndefined(&value);
        // The value is assembled by hand: the kind is set, a new RefArray attached and then grown
        // to n entries. Item i holds first + i, so Array(15) holds 0 to 14.
        value.kind = uint32_t(RValueKind::Array);
        value.array = RefArray_Create();
        if (n > 0) value.array->Grow(n);
        for (int i = 0; i < n; ++i)
            RValue_MakeReal(&value.array->items[i], first + i);
        m_keep.push_back(value);
        return value;
    }
    // Returns the new camera's id as the built-in gave it, a double that can go straight back in
    // as an argument.
    double View(double x, double y, double w, double h) {
        return Real("camera_create_view", {CameraBuiltinsTest_Num(x), CameraBuiltinsTest_Num(y),
                                           CameraBuiltinsTest_Num(w), CameraBuiltinsTest_Num(h)});
    }

    std::string report;
    std::vector<RValue> m_keep;
    int m_pipelineDefault = -1;
};

using N = decltype(&CameraBuiltinsTest_Num);
// The pointer's type is taken from the function itself, so the signature is written down in one
// place.
const N Num = &CameraBuiltinsTest_Num;

// Names, counts and order are what compiled games link against.
TEST_F(CameraBuiltins, RegisteredNamesCountsAndOrderAreTheGamesInterface) {
    const std::vector<std::pair<const char*, int>> expected = {
        {"camera_create", 0},          {"camera_create_view", 4},       {"camera_destroy", 1},
        {"camera_apply", 1},           {"camera_get_active", 0},        {"camera_get_default", 0},
        {"camera_set_default", 1},     {"camera_set_view_mat", 2},      {"camera_set_proj_mat", 2},
        {"camera_set_update_script", 2}, {"camera_set_begin_script", 2}, {"camera_set_end_script", 2},
        {"camera_set_view_pos", 3},    {"camera_set_view_size", 3},     {"camera_set_view_speed", 3},
        {"camera_set_view_border", 3}, {"camera_set_view_angle", 2},    {"camera_set_view_target", 2},
        {"camera_get_view_mat", 1},    {"camera_get_proj_mat", 1},      {"camera_get_update_script", 1},
        {"camera_get_begin_script", 1}, {"camera_get_end_script", 1},   {"camera_get_view_x", 1},
        {"camera_get_view_y", 1},      {"camera_get_view_width", 1},    {"camera_get_view_height", 1},
        {"camera_get_view_speed_x", 1}, {"camera_get_view_speed_y", 1}, {"camera_get_view_border_x", 1},
        {"camera_get_view_border_y", 1}, {"camera_get_view_angle", 1},  {"camera_get_view_target", 1},
        {"view_get_camera", 1},        {"view_get_visible", 1},         {"view_get_xport", 1},
        {"view_get_yport", 1},         {"view_get_wport", 1},           {"view_get_hport", 1},
        {"view_get_surface_id", 1},    {"view_set_camera", 2},          {"view_set_visible", 2},
        {"view_set_xport", 2},         {"view_set_yport", 2},           {"view_set_wport", 2},
        {"view_set_hport", 2},         {"view_set_surface_id", 2},
    };
    // Guards the list above: a row deleted both here and in the registration would otherwise still
    // compare equal.
    ASSERT_EQ(expected.size(), 47u);
    const std::vector<std::pair<std::string, int>> rows = BuiltinRows_Of(Camera_RegisterFunctions);
    // Fatal on purpose, since the loop below uses one index for both lists.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The registered name is a std::string, so this compares the text and not two pointers.
        EXPECT_EQ(rows[i].first, expected[i].first) << "row " << i;
        EXPECT_EQ(rows[i].second, expected[i].second) << rows[i].first;
    }
}

// One real camera exists and 99 stands for a missing one. The result must be a real -1 and not
// undefined, and no error may be raised, so a game can go on using a stale id.
TEST_F(CameraBuiltins, AnUnknownCameraChangesNothingAndReadsMinusOne) {
    const double known = View(10, 20, 300, 200);
    // camera_set_view_mat gets a plain number here where it needs an array, yet no error is
    // expected. The camera is looked up before the array is checked; with a known camera the same
    // mistake raises an error, as the matrix array test shows.
    const std::vector<std::pair<const char*, std::vector<RValue>>> calls = {
        {"camera_get_view_x", {Num(99)}},          {"camera_get_view_y", {Num(99)}},
        {"camera_get_view_width", {Num(99)}},      {"camera_get_view_height", {Num(99)}},
        {"camera_get_view_speed_x", {Num(99)}},    {"camera_get_view_speed_y", {Num(99)}},
        {"camera_get_view_border_x", {Num(99)}},   {"camera_get_view_border_y", {Num(99)}},
        {"camera_get_view_angle", {Num(99)}},      {"camera_get_view_target", {Num(99)}},
        {"camera_get_view_mat", {Num(99)}},        {"camera_get_proj_mat", {Num(99)}},
        {"camera_get_update_script", {Num(99)}},   {"camera_get_begin_script", {Num(99)}},
        {"camera_get_end_script", {Num(99)}},      {"camera_set_view_pos", {Num(99), Num(1), Num(2)}},
        {"camera_set_view_size", {Num(99), Num(1), Num(2)}}, {"camera_set_view_angle", {Num(99), Num(5)}},
        {"camera_set_view_target", {Num(99), Num(5)}}, {"camera_apply", {Num(99)}},
        {"camera_destroy", {Num(99)}},             {"camera_set_view_mat", {Num(99), Num(0)}},
        {"camera_set_begin_script", {Num(99), Num(3)}},
    };
    for (const auto& [name, args] : calls) {
        const RValue result = Call(name, args);
        EXPECT_EQ(report, "") << name;
        EXPECT_EQ(result.Kind(), RValueKind::Real) << name;
        EXPECT_EQ(result.real, -1.0) << name;
    }
    // The real camera is still the only one: destroying 99 removed nothing, and no setter created
    // a camera for the unknown id.
    EXPECT_EQ(Camera_Count(), 1);
    EXPECT_EQ(Real("camera_get_view_x", {Num(known)}), 10.0);
    EXPECT_EQ(Real("camera_get_view_width", {Num(known)}), 300.0);
}

TEST_F(CameraBuiltins, PositionSizeAndAngleMakeTheMatricesStaleSpeedBorderAndTargetDoNot) {
    // The values follow the camera id in the argument list, so {5, 6} becomes the call (id, 5, 6).
    struct Case {
        const char* name;
        std::vector<double> values;
        bool dirties;
    };
    const Case cases[] = {
        {"camera_set_view_pos", {5, 6}, true},      {"camera_set_view_size", {50, 60}, true},
        {"camera_set_view_angle", {15}, true},      {"camera_set_view_speed", {3, 4}, false},
        {"camera_set_view_border", {7, 8}, false},  {"camera_set_view_target", {100001}, false},
    };
    for (const Case& c : cases) {
        // A new camera for each case, so a stale flag left by one setter cannot pass for the
        // effect of the next.
        const double id = View(0, 0, 640, 480);
        CCamera* camera = Camera_Get(int(id));
        ASSERT_NE(camera, nullptr);
        // camera_create_view leaves the matrices already built. Starting from a clear flag is what
        // lets a set flag be put down to the setter under test.
        ASSERT_FALSE(camera->IsDirty()) << c.name;
        std::vector<RValue> args = {Num(id)};
        for (double v : c.values)
            args.push_back(Num(v));
        Call(c.name, args);
        EXPECT_EQ(report, "") << c.name;
        EXPECT_EQ(camera->dirty, c.dirties) << c.name;
    }
    // The getters read back what the setters stored.
    const double id = View(0, 0, 640, 480);
    // The two halves of a pair get different numbers, 3 and 4, then 7 and 8, so a getter reading
    // the wrong axis would show.
    Call("camera_set_view_speed", {Num(id), Num(3), Num(4)});
    Call("camera_set_view_border", {Num(id), Num(7), Num(8)});
    Call("camera_set_view_target", {Num(id), Num(100001)});
    Call("camera_set_view_angle", {Num(id), Num(30)});
    EXPECT_EQ(Real("camera_get_view_speed_x", {Num(id)}), 3.0);
    EXPECT_EQ(Real("camera_get_view_speed_y", {Num(id)}), 4.0);
    EXPECT_EQ(Real("camera_get_view_border_x", {Num(id)}), 7.0);
    EXPECT_EQ(Real("camera_get_view_border_y", {Num(id)}), 8.0);
    EXPECT_EQ(Real("camera_get_view_target", {Num(id)}), 100001.0);
    EXPECT_EQ(Real("camera_get_view_angle", {Num(id)}), 30.0);
}

TEST_F(CameraBuiltins, TheViewMatrixShowsANewPositionBeforeTheCameraIsApplied) {
    const double id = View(0, 0, 640, 480);
    Call("camera_set_view_pos", {Num(id), Num(100), Num(40)});
    // Moving the camera marked the matrices stale, and nothing has applied it since. The getter
    // has to rebuild them itself before it copies out the sixteen entries.
    const std::vector<double> m = Reals(Call("camera_get_view_mat", {Num(id)}));
    ASSERT_EQ(m.size(), 16u);
    // The eye sits over the new centre (420, 280): that point maps to x, y 0.
    EXPECT_NEAR(420 * m[0] + 280 * m[4] + m[12], 0.0, 1e-3);
    EXPECT_NEAR(420 * m[1] + 280 * m[5] + m[13], 0.0, 1e-3);
    // With row vectors, entry 14 is the depth given to a point at z = 0. 16000 is half of the
    // 32000 depth range used by the projection, so rooms drawn at z = 0 sit in the middle of it.
    EXPECT_NEAR(m[14], 16000.0, 1e-3);
    // The rebuild done by the getter also cleared the flag, so a later read or apply need not
    // repeat it.
    EXPECT_FALSE(Camera_Get(int(id))->IsDirty());
}

TEST_F(CameraBuiltins, TheProjectionReadsBackAsUploadedWithYNegated) {
    const double id = View(0, 0, 640, 480);
    const std::vector<double> p = Reals(Call("camera_get_proj_mat", {Num(id)}));
    ASSERT_EQ(p.size(), 16u);
    // For a 640 x 480 area, 2 / 640 = 0.003125 scales x and 2 / 480 scales y. The upload negates
    // the second column, entries 1, 5, 9 and 13, and of these an orthographic matrix has a value
    // only in entry 5.
    const std::vector<double> expected = {2.0 / 640, 0, 0, 0, 0, -2.0 / 480, 0, 0,
                                          0,         0, 1.0 / 32000, 0, 0, 0, 0, 1};
    // The entries pass through floats. Near 0.004 their rounding error is below 1e-9, while a
    // wrong width, height or depth range would be far outside it.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(p[i], expected[i], 1e-9) << i;
    // The stored projection itself keeps y up.
    EXPECT_GT(Camera_Get(int(id))->projection[5], 0.0f);
}

TEST_F(CameraBuiltins, ArgumentCountsAreCheckedByName) {
    const double id = View(0, 0, 64, 64);
    // One wrong count per built-in, some too few and some too many. The id is a real camera
    // wherever one is passed, so the count is the sole reason for the refusal.
    const std::vector<std::pair<const char*, std::vector<RValue>>> wrong = {
        {"camera_apply", {}},
        {"camera_destroy", {Num(id), Num(1)}},
        {"camera_set_view_mat", {Num(id)}},
        {"camera_set_proj_mat", {Num(id)}},
        {"camera_set_update_script", {Num(id)}},
        {"camera_set_begin_script", {Num(id), Num(1), Num(2)}},
        {"camera_set_end_script", {Num(id)}},
        {"camera_set_view_pos", {Num(id), Num(1)}},
        {"camera_set_view_size", {Num(id)}},
        {"camera_set_view_speed", {Num(id), Num(1), Num(2), Num(3)}},
        {"camera_set_view_border", {Num(id)}},
        {"camera_set_view_angle", {Num(id)}},
        {"camera_set_view_target", {Num(id), Num(1), Num(2)}},
        {"camera_get_view_mat", {}},
        {"camera_get_proj_mat", {Num(id), Num(id)}},
        {"camera_get_update_script", {}},
        {"camera_get_begin_script", {}},
        {"camera_get_end_script", {}},
        {"camera_get_view_x", {}},
        {"camera_get_view_y", {Num(id), Num(1)}},
        {"camera_get_view_width", {}},
        {"camera_get_view_height", {}},
        {"camera_get_view_speed_x", {}},
        {"camera_get_view_speed_y", {}},
        {"camera_get_view_border_x", {}},
        {"camera_get_view_border_y", {}},
        {"camera_get_view_angle", {}},
        {"camera_get_view_target", {}},
    };
    for (const auto& [name, args] : wrong) {
        const RValue result = Call(name, args);
        // The message is expected to carry the built-in's own name, so a check copied from a
        // neighbour with the wrong name fails here.
        EXPECT_EQ(report, std::string(name) + "() - wrong number of arguments") << name;
        // The -1 must be in the result before the error is raised, since nothing can store it
        // afterwards.
        EXPECT_EQ(result.real, -1.0) << name;
    }
    // The two create functions word their errors differently from the rest, so they are checked
    // apart from the table.
    EXPECT_EQ(Real("camera_create", {Num(1)}), -1.0);
    EXPECT_EQ(report, "camera_create() - doesn't take any arguments");
    EXPECT_EQ(Real("camera_create_view", {Num(0), Num(0), Num(10)}), -1.0);
    EXPECT_EQ(report, "camera_create_view() - must have at least 4 arguments");
    // Still the one camera made at the top: both refused creates stopped before adding one.
    EXPECT_EQ(Camera_Count(), 1);
    // The uncounted ones take what they are given.
    Real("camera_get_active", {Num(7)});
    EXPECT_EQ(report, "");
    Real("camera_get_default", {Num(7), Num(8)});
    EXPECT_EQ(report, "");
}

TEST_F(CameraBuiltins, CreateViewTakesItsOptionalArgumentsInOrder) {
    // After x, y, width and height come the angle (0), target (100002), horizontal speed (5),
    // vertical speed (6) and horizontal border (40). The vertical border is left out and must keep
    // its default of 0.
    const double id = Real("camera_create_view", {Num(8), Num(16), Num(320), Num(240), Num(0), Num(100002), Num(5),
                                                  Num(6), Num(40)});
    EXPECT_EQ(report, "");
    const CCamera* c = Camera_Get(int(id));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->targetInstance, 100002);
    EXPECT_EQ(c->hspeed, 5.0f);
    EXPECT_EQ(c->vspeed, 6.0f);
    EXPECT_EQ(c->hborder, 40.0f); // the ninth
    EXPECT_EQ(c->vborder, 0.0f);
    // Creation ends with built matrices in the long form too, so the first read or apply finds
    // nothing stale.
    EXPECT_FALSE(c->IsDirty());
    // Defaults of the four-argument form.
    const CCamera* d = Camera_Get(int(View(0, 0, 10, 10)));
    // The defaults are not uniform: the target and speeds start at -1, the borders and angle at 0.
    EXPECT_EQ(d->targetInstance, -1);
    EXPECT_EQ(d->hspeed, -1.0f);
    EXPECT_EQ(d->hborder, 0.0f);
    EXPECT_EQ(d->angle, 0.0f);
}

TEST_F(CameraBuiltins, MatrixArraysMustHoldSixteenEntries) {
    const double id = View(0, 0, 64, 64);
    Call("camera_set_view_mat", {Num(id), Num(3)});
    EXPECT_EQ(report, "camera_set_view_mat() - array invalid (has it been created properly?)");
    // 15 and 17 lie on either side of the one accepted length, so neither a minimum nor a maximum
    // check alone would pass both.
    Call("camera_set_view_mat", {Num(id), Array(15)});
    EXPECT_EQ(report, "camera_set_view_mat() - must be 16 entries in array");
    Call("camera_set_proj_mat", {Num(id), Array(17)});
    EXPECT_EQ(report, "camera_set_proj_mat() - must be 16 entries in array");
    // The refused arrays were not partly copied: the camera still has the 2D matrices it was
    // created with.
    EXPECT_TRUE(Camera_Get(int(id))->Is2D());

    // A view that mixes x into depth is no longer 2D; it reads back as set.
    RValue view = Array(16);
    // Indices divisible by 5 are 0, 5, 10 and 15, the diagonal, so this overwrites the counting
    // values with the identity.
    for (int i = 0; i < 16; ++i)
        RValue_MakeReal(&view.array->items[i], i % 5 == 0 ? 1.0 : 0.0);
    // Entry 2 is the first row's depth column: a point at x = 10 gets 5 added to its depth, which
    // no flat 2D view does.
    RValue_MakeReal(&view.array->items[2], 0.5);
    RValue_MakeReal(&view.array->items[12], -32.0);
    Call("camera_set_view_mat", {Num(id), view});
    EXPECT_EQ(report, "");
    const CCamera* camera = Camera_Get(int(id));
    EXPECT_FALSE(camera->Is2D());
    const std::vector<double> back = Reals(Call("camera_get_view_mat", {Num(id)}));
    ASSERT_EQ(back.size(), 16u);
    // This entry tells a stored matrix from a rebuilt one, as a view built from position and size
    // has no x term in its depth. Exact comparison works because 0.5 and -32 are exact in a float.
    EXPECT_EQ(back[2], 0.5);
    EXPECT_EQ(back[12], -32.0);
    // The derived matrices follow.
    EXPECT_EQ(camera->inverseView[12], 32.0f);
}

TEST_F(CameraBuiltins, DefaultAndActiveCameras) {
    const double a = View(0, 0, 64, 64);
    EXPECT_EQ(Real("camera_get_default", {}), -1.0);
    Call("camera_set_default", {Num(a)});
    EXPECT_EQ(Real("camera_get_default", {}), a);
    // An unknown id is ignored without an error, and the result stays undefined where most camera
    // setters would give -1.
    const RValue none = Call("camera_set_default", {Num(55)});
    EXPECT_EQ(none.Kind(), RValueKind::Undefined); // sets no result
    EXPECT_EQ(Real("camera_get_default", {}), a);  // unknown id: unchanged
    // The frame pipeline draws with the one set.
    EXPECT_EQ(DrawPipeline_State().defaultCamera, int(a));
    const double b = View(0, 0, 32, 32);
    // Written straight into the pipeline's field and seen by the getter at once, so there is no
    // second copy of the default to keep in step.
    DrawPipeline_State().defaultCamera = int(b); // as the pipeline takes it at load
    EXPECT_EQ(Real("camera_get_default", {}), b);
    // Camera a becomes the default again, so that destroying it below puts both the default and
    // the active camera to the test.
    Call("camera_set_default", {Num(a)});

    EXPECT_EQ(Real("camera_get_active", {}), -1.0);
    Call("camera_apply", {Num(a)}); // no renderer installed: only the camera's own state
    // Made active directly, so the checks that follow do not depend on what applying the camera
    // does.
    Camera_SetActive(int(a));
    EXPECT_EQ(Real("camera_get_active", {}), a);
    Call("camera_destroy", {Num(a)});
    EXPECT_EQ(Real("camera_get_active", {}), -1.0);
    EXPECT_EQ(Real("camera_get_default", {}), -1.0); // the id names no camera now
}

TEST_F(CameraBuiltins, ScriptsReadBackAsStoredAndBadOnesAreRefused) {
    const double id = View(0, 0, 64, 64);
    // A camera without a script reads -1, the same value an unknown camera gives.
    EXPECT_EQ(Real("camera_get_update_script", {Num(id)}), -1.0);
    // Three different numbers, so a setter or getter that used another script's slot would show.
    Call("camera_set_update_script", {Num(id), Num(12)});
    Call("camera_set_begin_script", {Num(id), Num(13)});
    Call("camera_set_end_script", {Num(id), Num(14)});
    EXPECT_EQ(Real("camera_get_update_script", {Num(id)}), 12.0);
    EXPECT_EQ(Real("camera_get_begin_script", {Num(id)}), 13.0);
    EXPECT_EQ(Real("camera_get_end_script", {Num(id)}), 14.0);
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    Call("camera_set_end_script", {Num(id), undefined});
    // This message uses "::" where the count errors use "() -"; games may see the text, so it is
    // compared as it stands.
    EXPECT_EQ(report, "camera_set_end_script :: invalid script reference");
    // The reference is checked before it is stored, so the earlier script 14 is still there.
    EXPECT_EQ(Real("camera_get_end_script", {Num(id)}), 14.0);
}

TEST_F(CameraBuiltins, ViewBuiltinsGoThroughTheViewVariables) {
    // Without a room the variables read -1 and ignore writes.
    Call("view_set_camera", {Num(2), Num(5)});
    EXPECT_EQ(Real("view_get_camera", {Num(2)}), -1.0);
    RoomModel room;
    // The room is used by address: the built-ins read and write this local object, which is why
    // its views can be inspected directly at the end.
    Room_SetCurrent(&room);
    struct Case {
        const char* set;
        const char* get;
        double value, expected;
    };
    // Just one row has a value that differs from its expected one: 12.6 reads back as 13, so ports
    // are rounded, where truncation would give 12.
    const Case cases[] = {
        {"view_set_camera", "view_get_camera", 5, 5},
        {"view_set_visible", "view_get_visible", 1, 1},
        {"view_set_xport", "view_get_xport", 12.6, 13}, // ports are whole numbers
        {"view_set_yport", "view_get_yport", 20, 20},
        {"view_set_wport", "view_get_wport", 320, 320},
        {"view_set_hport", "view_get_hport", 240, 240},
        {"view_set_surface_id", "view_get_surface_id", 3, 3},
    };
    for (const Case& c : cases) {
        Call(c.set, {Num(2), Num(c.value)});
        EXPECT_EQ(Real(c.get, {Num(2)}), c.expected) << c.get;
        // View 3 is never written, so its value must differ from the one stored in view 2. A new
        // row needs a value that is not also the field's default, or this check fails.
        EXPECT_NE(Real(c.get, {Num(3)}), c.expected) << c.get << " of another view";
    }
    // Looks past the getters at the room itself, so a setter and getter that agreed on a wrong
    // place would still be caught.
    EXPECT_EQ(room.views[2].camera, 5);
    EXPECT_EQ(room.views[2].portWidth, 320);
}

} // namespace
