/*
 * Gives scripts the camera_* and view_* functions. Most camera calls share one path: the result is
 * set to -1, the argument count is checked, argument 0 is looked up as a camera id, and only then
 * is a field read or written. Changes to position, size or angle just mark the camera dirty, and
 * the matrix calls rebuild it when they next need its matrices. The view_* calls hold no logic of
 * their own and go through the accessors of the built-in view variables. Camera_RegisterFunctions
 * enters the whole table in the registry.
 */
#include "render/camera/CameraBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/services/Instance.h"
#include "core/value/ValueConversion.h"
#include "render/pipeline/DrawPipeline.h"
#include "world/camera/Camera.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <vector>

namespace {

// Every camera_* result starts as -1: what an unknown camera or a refused
// call leaves.
void CameraFn_Fail(RValue* result) {
    // Written before any check, so every later early return can simply leave without touching the
    // result again.
    RValue_AssignReal(result, -1.0);
}

// The functions that use this are registered with kAnyArgumentCount, so the exact count is
// enforced here. A wrong count reports an error under the script name and leaves -1 in the result.
bool CameraFn_Count(RValue* result, int argc, int expected, const char* name) {
    CameraFn_Fail(result);
    if (argc == expected) return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// The camera named by argument 0 after the count check; none for a wrong
// count or an unknown id.
CCamera* CameraFn_Camera(RValue* result, int argc, RValue* args, int expected, const char* name) {
    // The count is checked first because the lookup reads argument 0. A null return covers both
    // failures, and callers need only test the pointer; an unknown id is not reported here.
    if (!CameraFn_Count(result, argc, expected, name)) return nullptr;
    return Camera_Get(Arg_GetInt32(args, argc, 0));
}

void CameraFn_Create(RValue* result, CInstance*, CInstance*, int argc, RValue*) {
    CameraFn_Fail(result);
    if (argc != 0) {
        Error_Report("camera_create() - doesn't take any arguments");
        return;
    }
    // The new camera keeps the field values that CreateCamera gave it; the script receives its id,
    // not the camera itself.
    RValue_AssignReal(result, Camera_Manager().CreateCamera()->id);
}

// Takes four required arguments and up to six optional ones, in the order in which the fields are
// filled. With 6 arguments, for example, angle and target come from the script, while both speeds
// become -1 and both borders 0. Arguments past the tenth are ignored.
void CameraFn_CreateView(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_Fail(result);
    if (argc < 4) {
        Error_Report("camera_create_view() - must have at least 4 arguments");
        return;
    }
    // Created only after the count check, so a refused call leaves no stray camera behind.
    CCamera* camera = Camera_Manager().CreateCamera();
    camera->x = Arg_GetFloat(args, argc, 0);
    camera->y = Arg_GetFloat(args, argc, 1);
    camera->width = Arg_GetFloat(args, argc, 2);
    camera->height = Arg_GetFloat(args, argc, 3);
    camera->angle = argc > 4 ? Arg_GetFloat(args, argc, 4) : 0.0f;
    camera->targetInstance = argc > 5 ? Arg_GetInt32(args, argc, 5) : -1;
    camera->hspeed = argc > 6 ? Arg_GetFloat(args, argc, 6) : -1.0f;
    camera->vspeed = argc > 7 ? Arg_GetFloat(args, argc, 7) : -1.0f;
    camera->hborder = argc > 8 ? Arg_GetFloat(args, argc, 8) : 0.0f;
    camera->vborder = argc > 9 ? Arg_GetFloat(args, argc, 9) : 0.0f;
    // The fields were written directly, without setting the dirty flag, so the matrices are built
    // here, once all of them are in place.
    camera->Rebuild();
    RValue_AssignReal(result, camera->id);
}

// The result stays -1 whether or not the id was known, so a script cannot tell from it that a
// camera was destroyed.
void CameraFn_Destroy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CameraFn_Count(result, argc, 1, "camera_destroy")) return;
    // Destroying the active camera leaves none active.
    Camera_Manager().DestroyCamera(Arg_GetInt32(args, argc, 0));
}

void CameraFn_Apply(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Apply gives nothing back to the script; the result is -1 after a successful call too.
    if (CCamera* camera = CameraFn_Camera(result, argc, args, 1, "camera_apply")) camera->Apply();
}

void CameraFn_GetActive(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const CCamera* camera = Camera_Manager().GetActiveCamera();
    // With no active camera the script gets -1, the same value that a failed lookup gives.
    RValue_AssignReal(result, camera ? camera->id : -1);
}

// The frame pipeline's default camera id, which the registry's stands in for
// until the pipeline has taken one.
int CameraFn_DefaultId() {
    // A negative id means that the pipeline has no default yet. Id 0 is valid and is used as it
    // stands.
    const int id = DrawPipeline_State().defaultCamera;
    return id >= 0 ? id : Camera_DefaultId();
}

void CameraFn_GetDefault(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const int id = CameraFn_DefaultId();
    // The stored id may name a camera that has since been destroyed, so it is looked up again and
    // -1 is returned if nothing is found.
    RValue_AssignReal(result, Camera_Get(id) ? id : -1);
}

void CameraFn_SetDefault(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    // An unknown id is ignored and the former default stays in force. The result is not written on
    // either path.
    if (!Camera_Get(id)) return;
    // Both places are updated together. CameraFn_DefaultId prefers the pipeline's id once it is 0
    // or more, so setting the registry's alone would leave camera_get_default returning the old
    // camera.
    Camera_SetDefaultId(id);
    DrawPipeline_State().defaultCamera = id;
}

// Shared body of the two matrix setters, with view choosing which matrix is replaced. The value
// must be an existing array of exactly 16 entries; anything else is reported, and the camera stays
// unchanged.
void CameraFn_SetMatrix(RValue* result, int argc, RValue* args, const char* name, bool view) {
    CCamera* camera = CameraFn_Camera(result, argc, args, 2, name);
    if (!camera) return;
    const RValue& value = args[1];
    if (value.Kind() != RValueKind::Array || !value.array) {
        Error_Report("%s() - array invalid (has it been created properly?)", name);
        return;
    }
    if (value.array->Length() != 16) {
        Error_Report("%s() - must be 16 entries in array", name);
        return;
    }
    // All 16 entries are converted before the camera is touched. They keep their order, and each
    // is narrowed from a double to a float.
    float m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = float(RValue_ToReal(&value.array->items[i]));
    // A pending rebuild is run before the new matrix goes in. If it came afterwards, it would
    // recompute the matrices from position, size and angle over the one just given.
    if (camera->IsDirty()) camera->Rebuild();
    if (view)
        camera->SetViewMat(m);
    else
        camera->SetProjMat(m);
}

void CameraFn_SetViewMat(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_SetMatrix(result, argc, args, "camera_set_view_mat", true);
}

void CameraFn_SetProjMat(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_SetMatrix(result, argc, args, "camera_set_proj_mat", false);
}

void CameraFn_SetUpdateScript(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The value is passed on without a check of its kind. Reading args[1] directly is allowed
    // because the count of 2 has already been verified.
    if (CCamera* camera = CameraFn_Camera(result, argc, args, 2, "camera_set_update_script"))
        camera->SetUpdateScript(args[1]);
}

void CameraFn_SetBeginScript(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* camera = CameraFn_Camera(result, argc, args, 2, "camera_set_begin_script"))
        camera->SetBeginScript(args[1]);
}

void CameraFn_SetEndScript(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CCamera* camera = CameraFn_Camera(result, argc, args, 2, "camera_set_end_script"))
        camera->SetEndScript(args[1]);
}

// Setters of two floats; dirty says whether the matrices go stale.
void CameraFn_SetPair(RValue* result, int argc, RValue* args, const char* name, float CCamera::*a,
                      float CCamera::*b, bool dirty) {
    // Expects three arguments: the id and the two values. The member pointers let one body serve
    // position, size, speed and border.
    CCamera* camera = CameraFn_Camera(result, argc, args, 3, name);
    if (!camera) return;
    camera->*a = Arg_GetFloat(args, argc, 1);
    camera->*b = Arg_GetFloat(args, argc, 2);
    // Only ever raises the flag. With dirty false, a rebuild still pending from an earlier change
    // stays pending.
    if (dirty) camera->dirty = true;
}

void CameraFn_SetViewPos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Position and size enter the matrices, so these two setters pass true; speed and border pass
    // false and cause no rebuild.
    CameraFn_SetPair(result, argc, args, "camera_set_view_pos", &CCamera::x, &CCamera::y, true);
}

void CameraFn_SetViewSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_SetPair(result, argc, args, "camera_set_view_size", &CCamera::width, &CCamera::height, true);
}

void CameraFn_SetViewSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_SetPair(result, argc, args, "camera_set_view_speed", &CCamera::hspeed, &CCamera::vspeed, false);
}

void CameraFn_SetViewBorder(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_SetPair(result, argc, args, "camera_set_view_border", &CCamera::hborder, &CCamera::vborder, false);
}

void CameraFn_SetViewAngle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraFn_Camera(result, argc, args, 2, "camera_set_view_angle");
    if (!camera) return;
    camera->angle = Arg_GetFloat(args, argc, 1);
    // Several changes in a row cost one rebuild, because the work waits until a matrix is asked
    // for.
    camera->dirty = true;
}

void CameraFn_SetViewTarget(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The target is stored as a plain integer, with no check that such an instance exists. The
    // matrices are not marked stale, since this call moves nothing by itself.
    if (CCamera* camera = CameraFn_Camera(result, argc, args, 2, "camera_set_view_target"))
        camera->targetInstance = Arg_GetInt32(args, argc, 1);
}

// Widens the 16 floats to doubles in the same order and replaces the -1 in the result with a new
// array. Later changes to the camera do not reach an array already returned.
void CameraFn_ReturnMatrix(RValue* result, const float m[16]) {
    std::vector<double> values(16);
    for (int i = 0; i < 16; ++i)
        values[size_t(i)] = double(m[i]);
    Resource_ReturnRealArray(result, values);
}

void CameraFn_GetViewMat(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraFn_Camera(result, argc, args, 1, "camera_get_view_mat");
    if (!camera) return;
    // Without this, a script that had just moved the camera would read the matrix of the old
    // position.
    if (camera->IsDirty()) camera->Rebuild();
    CameraFn_ReturnMatrix(result, camera->view);
}

void CameraFn_GetProjMat(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CCamera* camera = CameraFn_Camera(result, argc, args, 1, "camera_get_proj_mat");
    if (!camera) return;
    if (camera->IsDirty()) camera->Rebuild();
    // As Apply uploads it: times the Y flip.
    float flip[16], m[16];
    CameraMath_Identity(flip);
    // Element 5 is the second diagonal entry, the Y scale, so the identity turns into a mirror in
    // Y.
    flip[5] = -1.0f;
    // The product goes into a local matrix, so the camera's own projection stays unflipped and
    // repeated calls give the same answer.
    CameraMath_Multiply(m, camera->projection, flip);
    CameraFn_ReturnMatrix(result, m);
}

void CameraFn_GetScript(RValue* result, int argc, RValue* args, const char* name, RValue CCamera::*script) {
    CCamera* camera = CameraFn_Camera(result, argc, args, 1, name);
    if (!camera) return;
    // Assign replaces the -1 with whatever value the script slot holds.
    result->Assign(&(camera->*script));
}

void CameraFn_GetUpdateScript(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_GetScript(result, argc, args, "camera_get_update_script", &CCamera::updateScript);
}

void CameraFn_GetBeginScript(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_GetScript(result, argc, args, "camera_get_begin_script", &CCamera::beginScript);
}

void CameraFn_GetEndScript(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CameraFn_GetScript(result, argc, args, "camera_get_end_script", &CCamera::endScript);
}

// Reads the stored number without a rebuild, since these fields are the input of the matrices and
// not their outcome. Widening shows the float's precision: 0.1 set by a script reads back as about
// 0.100000001.
void CameraFn_GetField(RValue* result, int argc, RValue* args, const char* name, float CCamera::*field) {
    if (const CCamera* camera = CameraFn_Camera(result, argc, args, 1, name))
        RValue_AssignReal(result, double(camera->*field));
}

// Stamps out one registry function per float field. The field must be a float member of CCamera,
// or the member pointer will not match CameraFn_GetField.
#define CAMERA_FIELD_GETTER(Fn, name, field)                                                                     \
    void Fn(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {                                    \
        CameraFn_GetField(result, argc, args, name, &CCamera::field);                                           \
    }
// The script names end in x and y, while the fields behind speed and border carry an h or v
// prefix.
CAMERA_FIELD_GETTER(CameraFn_GetViewX, "camera_get_view_x", x)
CAMERA_FIELD_GETTER(CameraFn_GetViewY, "camera_get_view_y", y)
CAMERA_FIELD_GETTER(CameraFn_GetViewWidth, "camera_get_view_width", width)
CAMERA_FIELD_GETTER(CameraFn_GetViewHeight, "camera_get_view_height", height)
CAMERA_FIELD_GETTER(CameraFn_GetViewSpeedX, "camera_get_view_speed_x", hspeed)
CAMERA_FIELD_GETTER(CameraFn_GetViewSpeedY, "camera_get_view_speed_y", vspeed)
CAMERA_FIELD_GETTER(CameraFn_GetViewBorderX, "camera_get_view_border_x", hborder)
CAMERA_FIELD_GETTER(CameraFn_GetViewBorderY, "camera_get_view_border_y", vborder)
CAMERA_FIELD_GETTER(CameraFn_GetViewAngle, "camera_get_view_angle", angle)
#undef CAMERA_FIELD_GETTER

void CameraFn_GetViewTarget(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Written out by hand because the target is an integer and does not fit the float getter
    // above.
    if (const CCamera* camera = CameraFn_Camera(result, argc, args, 1, "camera_get_view_target"))
        RValue_AssignReal(result, camera->targetInstance);
}

// view_* built-ins: the view variables' own accessors, self passed on.
using CameraViewGetter = bool (*)(KXObjectBase*, int, RValue*);
using CameraViewSetter = bool (*)(KXObjectBase*, int, RValue*);

// Argument 0 is the view number and goes to the accessor as its array index, without a range check
// here.
void CameraFn_ViewGet(RValue* result, CInstance* self, int argc, RValue* args, CameraViewGetter getter) {
    const int view = Arg_GetInt32(args, argc, 0);
    RValue value;
    // The 0 is the fallback: the accessor's success flag is ignored, so a getter that writes
    // nothing makes the built-in return 0.
    RValue_MakeReal(&value, 0.0);
    getter(self, view, &value);
    result->Assign(&value);
    // Freed only after the result has taken the value over.
    value.Free();
}

// Sends the second argument on as a real, so visible, too, is set from a number. The setter's
// success flag is dropped and the script gets no result.
void CameraFn_ViewSet(CInstance* self, int argc, RValue* args, CameraViewSetter setter) {
    const int view = Arg_GetInt32(args, argc, 0);
    RValue value;
    RValue_MakeReal(&value, Arg_GetReal(args, argc, 1));
    setter(self, view, &value);
}

// Builds a getter and a setter from one name. For Camera and ViewCamera, the pair calls
// GV_ViewCamera and SV_ViewCamera, so a script call and a use of the variable share the same
// accessor.
#define CAMERA_VIEW_PAIR(Name, Var)                                                                              \
    void CameraFn_ViewGet##Name(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {            \
        CameraFn_ViewGet(result, self, argc, args, &GV_##Var);                                                   \
    }                                                                                                            \
    void CameraFn_ViewSet##Name(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {                  \
        CameraFn_ViewSet(self, argc, args, &SV_##Var);                                                           \
    }
CAMERA_VIEW_PAIR(Camera, ViewCamera)
CAMERA_VIEW_PAIR(Visible, ViewVisible)
CAMERA_VIEW_PAIR(Xport, ViewXport)
CAMERA_VIEW_PAIR(Yport, ViewYport)
CAMERA_VIEW_PAIR(Wport, ViewWport)
CAMERA_VIEW_PAIR(Hport, ViewHport)
CAMERA_VIEW_PAIR(SurfaceId, ViewSurfaceId)
#undef CAMERA_VIEW_PAIR

const BuiltinRow kCameraBuiltins[] = {
    {"camera_create", CameraFn_Create, 0, 0, kAnyArgumentCount},
    {"camera_create_view", CameraFn_CreateView, 4, 0, kAnyArgumentCount},
    {"camera_destroy", CameraFn_Destroy, 1, 0, kAnyArgumentCount},
    {"camera_apply", CameraFn_Apply, 1, 0, kAnyArgumentCount},
    {"camera_get_active", CameraFn_GetActive, 0},
    {"camera_get_default", CameraFn_GetDefault, 0},
    {"camera_set_default", CameraFn_SetDefault, 1},
    {"camera_set_view_mat", CameraFn_SetViewMat, 2, 0, kAnyArgumentCount},
    {"camera_set_proj_mat", CameraFn_SetProjMat, 2, 0, kAnyArgumentCount},
    {"camera_set_update_script", CameraFn_SetUpdateScript, 2, 0, kAnyArgumentCount},
    {"camera_set_begin_script", CameraFn_SetBeginScript, 2, 0, kAnyArgumentCount},
    {"camera_set_end_script", CameraFn_SetEndScript, 2, 0, kAnyArgumentCount},
    {"camera_set_view_pos", CameraFn_SetViewPos, 3, 0, kAnyArgumentCount},
    {"camera_set_view_size", CameraFn_SetViewSize, 3, 0, kAnyArgumentCount},
    {"camera_set_view_speed", CameraFn_SetViewSpeed, 3, 0, kAnyArgumentCount},
    {"camera_set_view_border", CameraFn_SetViewBorder, 3, 0, kAnyArgumentCount},
    {"camera_set_view_angle", CameraFn_SetViewAngle, 2, 0, kAnyArgumentCount},
    {"camera_set_view_target", CameraFn_SetViewTarget, 2, 0, kAnyArgumentCount},
    {"camera_get_view_mat", CameraFn_GetViewMat, 1, 0, kAnyArgumentCount},
    {"camera_get_proj_mat", CameraFn_GetProjMat, 1, 0, kAnyArgumentCount},
    {"camera_get_update_script", CameraFn_GetUpdateScript, 1, 0, kAnyArgumentCount},
    {"camera_get_begin_script", CameraFn_GetBeginScript, 1, 0, kAnyArgumentCount},
    {"camera_get_end_script", CameraFn_GetEndScript, 1, 0, kAnyArgumentCount},
    {"camera_get_view_x", CameraFn_GetViewX, 1, 0, kAnyArgumentCount},
    {"camera_get_view_y", CameraFn_GetViewY, 1, 0, kAnyArgumentCount},
    {"camera_get_view_width", CameraFn_GetViewWidth, 1, 0, kAnyArgumentCount},
    {"camera_get_view_height", CameraFn_GetViewHeight, 1, 0, kAnyArgumentCount},
    {"camera_get_view_speed_x", CameraFn_GetViewSpeedX, 1, 0, kAnyArgumentCount},
    {"camera_get_view_speed_y", CameraFn_GetViewSpeedY, 1, 0, kAnyArgumentCount},
    {"camera_get_view_border_x", CameraFn_GetViewBorderX, 1, 0, kAnyArgumentCount},
    {"camera_get_view_border_y", CameraFn_GetViewBorderY, 1, 0, kAnyArgumentCount},
    {"camera_get_view_angle", CameraFn_GetViewAngle, 1, 0, kAnyArgumentCount},
    {"camera_get_view_target", CameraFn_GetViewTarget, 1, 0, kAnyArgumentCount},
    {"view_get_camera", CameraFn_ViewGetCamera, 1},
    {"view_get_visible", CameraFn_ViewGetVisible, 1},
    {"view_get_xport", CameraFn_ViewGetXport, 1},
    {"view_get_yport", CameraFn_ViewGetYport, 1},
    {"view_get_wport", CameraFn_ViewGetWport, 1},
    {"view_get_hport", CameraFn_ViewGetHport, 1},
    {"view_get_surface_id", CameraFn_ViewGetSurfaceId, 1},
    {"view_set_camera", CameraFn_ViewSetCamera, 2},
    {"view_set_visible", CameraFn_ViewSetVisible, 2},
    {"view_set_xport", CameraFn_ViewSetXport, 2},
    {"view_set_yport", CameraFn_ViewSetYport, 2},
    {"view_set_wport", CameraFn_ViewSetWport, 2},
    {"view_set_hport", CameraFn_ViewSetHport, 2},
    {"view_set_surface_id", CameraFn_ViewSetSurfaceId, 2},
};

} // namespace

// The only entry point here with external linkage; the rest of the functions are reached through
// the table, so a new built-in needs a row there to be callable.
void Camera_RegisterFunctions() {
    Builtin_Register(kCameraBuiltins);
}
