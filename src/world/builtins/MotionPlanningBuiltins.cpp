// Motion planning: the grid built-ins and linear and potential-field
// stepping of the calling instance.
#include "world/builtins/GameMotionBuiltins.h"

#include "assets/path/Path.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "world/builtins/GameBuiltins.h"
#include "world/motion/MotionGrid.h"
#include "world/motion/MotionStep.h"

namespace {

// Takes the object's place in the planner calls of the forms that have no object argument, leaving
// checkall to narrow the test. A script that passes -3 to an object form makes the same call as
// the plain form with checkall true.
constexpr int kAllInstances = -3;

// The path a path form writes, or null after the report.
CPath* PathOrReport(int index) {
    // The index comes straight from the script, so it is tested before Path_Get. Callers return on
    // null without writing result.
    if (!Path_Exists(index)) {
        Error_Report("Trying to assign to a non-existing path.");
        return nullptr;
    }
    return Path_Get(index);
}

} // namespace

// The stepping forms share one shape: arguments are read by position, the planner acts on self,
// and its answer goes back to the script as a truth value. The second instance is unnamed because
// none of them needs it.
void F_MpLinearStep(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const float step = Arg_GetFloat(args, argc, 2);
    const bool checkall = Arg_GetBool(args, argc, 3);
    GameBuiltin_SetTruth(result, MP_LinearStep(self, x, y, step, kAllInstances, checkall));
}

void F_MpLinearStepObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const float step = Arg_GetFloat(args, argc, 2);
    const int obj = Arg_GetInt32(args, argc, 3);
    // The fixed true stands where the plain form passes checkall, which this form does not offer:
    // its fourth argument is the object instead.
    GameBuiltin_SetTruth(result, MP_LinearStep(self, x, y, step, obj, true));
}

// The path index comes first, so the point and the step sit one position later than in
// F_MpLinearStep: x is argument 1 here and argument 0 there.
void F_MpLinearPath(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const int pathIndex = Arg_GetInt32(args, argc, 0);
    const float x = Arg_GetFloat(args, argc, 1);
    const float y = Arg_GetFloat(args, argc, 2);
    const float step = Arg_GetFloat(args, argc, 3);
    const bool checkall = Arg_GetBool(args, argc, 4);
    // Looked up after all the arguments are read; with no such path the planner is not called and
    // result stays as it was.
    CPath* path = PathOrReport(pathIndex);
    if (!path) return;
    GameBuiltin_SetTruth(result, MP_LinearPath(self, path, x, y, step, kAllInstances, checkall));
}

void F_MpLinearPathObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const int pathIndex = Arg_GetInt32(args, argc, 0);
    const float x = Arg_GetFloat(args, argc, 1);
    const float y = Arg_GetFloat(args, argc, 2);
    const float step = Arg_GetFloat(args, argc, 3);
    const int obj = Arg_GetInt32(args, argc, 4);
    CPath* path = PathOrReport(pathIndex);
    if (!path) return;
    GameBuiltin_SetTruth(result, MP_LinearPath(self, path, x, y, step, obj, true));
}

// Neither instance is passed on, so the four values are not tied to the caller, and nothing is
// returned to the script.
void F_MpPotentialSettings(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float maxrot = Arg_GetFloat(args, argc, 0);
    const float rotstep = Arg_GetFloat(args, argc, 1);
    const float ahead = Arg_GetFloat(args, argc, 2);
    const bool onspot = Arg_GetBool(args, argc, 3);
    MP_PotentialSettings(maxrot, rotstep, ahead, onspot);
}

void F_MpPotentialStep(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const float step = Arg_GetFloat(args, argc, 2);
    const bool checkall = Arg_GetBool(args, argc, 3);
    // Differs from F_MpLinearStep only in the planner it calls; the argument order is the same, so
    // a script can swap one for the other.
    GameBuiltin_SetTruth(result, MP_PotentialStep(self, x, y, step, kAllInstances, checkall));
}

void F_MpPotentialStepObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0);
    const float y = Arg_GetFloat(args, argc, 1);
    const float step = Arg_GetFloat(args, argc, 2);
    const int obj = Arg_GetInt32(args, argc, 3);
    GameBuiltin_SetTruth(result, MP_PotentialStep(self, x, y, step, obj, true));
}

void F_MpPotentialPath(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const int pathIndex = Arg_GetInt32(args, argc, 0);
    const float x = Arg_GetFloat(args, argc, 1);
    const float y = Arg_GetFloat(args, argc, 2);
    const float step = Arg_GetFloat(args, argc, 3);
    // The factor sits between the step and the last argument and so pushes checkall to position 5;
    // in F_MpLinearPath it is at 4.
    const float factor = Arg_GetFloat(args, argc, 4);
    const bool checkall = Arg_GetBool(args, argc, 5);
    CPath* path = PathOrReport(pathIndex);
    if (!path) return;
    GameBuiltin_SetTruth(result, MP_PotentialPath(self, path, x, y, step, factor, kAllInstances, checkall));
}

void F_MpPotentialPathObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    const int pathIndex = Arg_GetInt32(args, argc, 0);
    const float x = Arg_GetFloat(args, argc, 1);
    const float y = Arg_GetFloat(args, argc, 2);
    const float step = Arg_GetFloat(args, argc, 3);
    const float factor = Arg_GetFloat(args, argc, 4);
    const int obj = Arg_GetInt32(args, argc, 5);
    CPath* path = PathOrReport(pathIndex);
    if (!path) return;
    GameBuiltin_SetTruth(result, MP_PotentialPath(self, path, x, y, step, factor, obj, true));
}

void F_MpGridCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // All six are whole numbers passed on in script order, hence the loop. A fractional argument
    // loses its fraction here, before the grid sees it.
    int v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = Arg_GetInt32(args, argc, i);
    // The number returned is the id that the other grid forms read back as argument 0; the script
    // holds it as a real.
    RValue_MakeReal(result, Grid_Create(v[0], v[1], v[2], v[3], v[4], v[5]));
}

void F_MpGridDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Grid_Destroy(Arg_GetInt32(args, argc, 0));
}

void F_MpGridClearAll(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Grid_ClearAll(Arg_GetInt32(args, argc, 0));
}

void F_MpGridClearCell(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int h = Arg_GetInt32(args, argc, 1);
    const int v = Arg_GetInt32(args, argc, 2);
    Grid_ClearCell(id, h, v);
}

void F_MpGridAddCell(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int h = Arg_GetInt32(args, argc, 1);
    const int v = Arg_GetInt32(args, argc, 2);
    Grid_AddCell(id, h, v);
}

void F_MpGridGetCell(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int h = Arg_GetInt32(args, argc, 1);
    const int v = Arg_GetInt32(args, argc, 2);
    RValue_MakeReal(result, Grid_GetCell(id, h, v));
}

void F_MpGridClearRectangle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // v[0] is the grid and v[1] to v[4] the rectangle, in the same order as in
    // F_MpGridAddRectangle, so one argument list can mark an area and clear it again.
    int v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = Arg_GetInt32(args, argc, i);
    Grid_ClearRectangle(v[0], v[1], v[2], v[3], v[4]);
}

void F_MpGridAddRectangle(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    int v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = Arg_GetInt32(args, argc, i);
    Grid_AddRectangle(v[0], v[1], v[2], v[3], v[4]);
}

void F_MpGridAddInstances(RValue*, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int obj = Arg_GetInt32(args, argc, 1);
    const bool precise = Arg_GetBool(args, argc, 2);
    // The one grid form that hands on self and other; the rest do not pass on who calls them.
    Grid_AddInstances(id, obj, precise, self, other);
}

void F_MpGridPath(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // v[0] is the grid, v[1] the path to write, and v[2] to v[5] the start and goal points. The
    // diagonal flag follows at position 6, outside the loop because it is read as a bool.
    int v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = Arg_GetInt32(args, argc, i);
    const bool diagonal = Arg_GetBool(args, argc, 6);
    CPath* path = PathOrReport(v[1]);
    if (!path) return;
    GameBuiltin_SetTruth(result, Grid_Path(v[0], path, v[2], v[3], v[4], v[5], diagonal));
}

void F_MpGridDraw(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Grid_Draw(Arg_GetInt32(args, argc, 0));
}

void F_MpGridToDsGrid(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    const int ds = Arg_GetInt32(args, argc, 1);
    Grid_ToDSGrid(id, ds);
}
