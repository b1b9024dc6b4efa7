// The path built-ins: queries, edits, creation and deletion of paths by index.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "assets/path/Path.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"

namespace {

// index is the position of the argument, not the index of the path: that is the value read from
// there. Null comes back for a missing path, and each caller tests for it.
CPath* PathArg(RValue* args, int argc, int index = 0) {
    return Path_Get(Arg_GetInt32(args, argc, index));
}

// A numeric query: the value, or -1 for a missing path.
template <class Read> void PathQuery(RValue* result, RValue* args, int argc, Read read) {
    // read gets a reference and runs only for a path that was found, so the lambdas below need no
    // null check.
    const CPath* path = PathArg(args, argc);
    RValue_AssignReal(result, path ? read(*path) : -1.0);
}

} // namespace

void F_PathExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, Path_Exists(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

void F_PathGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    Resource_ReturnName(result, Path_GetName(index));
}

// The cast to float rounds the length to single precision before it is widened again, so 0.1 would
// come out as about 0.10000000149.
void F_PathGetLength(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PathQuery(result, args, argc, [](const CPath& p) { return double(float(p.GetLength())); });
}

void F_PathGetKind(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PathQuery(result, args, argc, [](const CPath& p) { return double(p.GetKind()); });
}

// PathQuery would not do here: a missing path answers 0, the same as an open one, and not -1.
void F_PathGetClosed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const CPath* path = PathArg(args, argc);
    RValue_AssignReal(result, path && path->GetClosed() ? 1.0 : 0.0);
}

void F_PathGetPrecision(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PathQuery(result, args, argc, [](const CPath& p) { return double(p.GetPrecision()); });
}

void F_PathGetNumber(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PathQuery(result, args, argc, [](const CPath& p) { return double(p.GetCount()); });
}

// point is read before the look-up and captured by value; it goes to GetPoint unchanged, with no
// range check on this side.
void F_PathGetPointX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int point = Arg_GetInt32(args, argc, 1);
    PathQuery(result, args, argc, [point](const CPath& p) { return double(p.GetPoint(point).x); });
}

void F_PathGetPointY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int point = Arg_GetInt32(args, argc, 1);
    PathQuery(result, args, argc, [point](const CPath& p) { return double(p.GetPoint(point).y); });
}

void F_PathGetPointSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int point = Arg_GetInt32(args, argc, 1);
    PathQuery(result, args, argc, [point](const CPath& p) { return double(p.GetPoint(point).speed); });
}

// t is held as a float, so 0.1 is passed on as the nearest single-precision value.
void F_PathGetX(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float t = Arg_GetFloat(args, argc, 1);
    PathQuery(result, args, argc, [t](const CPath& p) { return double(p.GetX(t)); });
}

void F_PathGetY(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float t = Arg_GetFloat(args, argc, 1);
    PathQuery(result, args, argc, [t](const CPath& p) { return double(p.GetY(t)); });
}

void F_PathGetSpeed(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const float t = Arg_GetFloat(args, argc, 1);
    PathQuery(result, args, argc, [t](const CPath& p) { return double(p.GetSpeed(t)); });
}

// The value is read first, so argument 1 is read even when no path answers to argument 0; a
// missing path is then ignored without an error.
void F_PathSetKind(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int kind = Arg_GetInt32(args, argc, 1);
    if (CPath* path = PathArg(args, argc)) path->SetKind(kind);
}

void F_PathSetClosed(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const bool closed = Arg_GetBool(args, argc, 1);
    if (CPath* path = PathArg(args, argc)) path->SetClosed(closed);
}

void F_PathSetPrecision(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int precision = Arg_GetInt32(args, argc, 1);
    if (CPath* path = PathArg(args, argc)) path->SetPrecision(precision);
}

void F_PathAdd(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, Path_Add());
}

// Path_Get serves as the existence test. A missing path raises an error and returns without
// writing result; a found one answers with what Path_Duplicate gives.
void F_PathDuplicate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    if (!Path_Get(index)) {
        Error_Report("Trying to duplicate non-existing path.");
        return;
    }
    RValue_AssignReal(result, Path_Duplicate(index));
}

// Argument 0 is the path written to and argument 1 the one copied from. Both go on as plain
// indices: no look-up is done here, and the false from Path_Assign covers a failure on either
// side.
void F_PathAssign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int target = Arg_GetInt32(args, argc, 0);
    const int source = Arg_GetInt32(args, argc, 1);
    // The registry raises the assign-to-itself error first.
    if (!Path_Assign(target, source)) Error_Report("Error assigning a path.");
}

// Both paths are looked up before either is tested. The target is tested first, so with both
// missing only the error about the target is raised.
void F_PathAppend(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    CPath* target = PathArg(args, argc, 0);
    const CPath* source = PathArg(args, argc, 1);
    if (!target) {
        Error_Report("Appending to non-existing path.");
        return;
    }
    if (!source) {
        Error_Report("Appending a non-existing path.");
        return;
    }
    // Both pointers are non-null from here on.
    target->Append(source);
}

// An existing path is deleted and answers 1 or 0 from Path_Delete; a missing one raises an error
// and leaves result unwritten.
void F_PathDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    if (!Path_Get(index)) {
        Error_Report("Trying to delete non-existing path.");
        return;
    }
    RValue_AssignReal(result, Path_Delete(index) ? 1.0 : 0.0);
}

// Coordinates and speed are held as floats, so whole numbers are exact up to 16777216; 16777217
// arrives as 16777216.
void F_PathAddPoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 1), y = Arg_GetFloat(args, argc, 2);
    const float speed = Arg_GetFloat(args, argc, 3);
    if (CPath* path = PathArg(args, argc)) path->AddPoint(x, y, speed);
}

// at sits in front of the coordinates, so x, y and speed are one place further on than in
// F_PathAddPoint.
void F_PathInsertPoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int at = Arg_GetInt32(args, argc, 1);
    const float x = Arg_GetFloat(args, argc, 2), y = Arg_GetFloat(args, argc, 3);
    const float speed = Arg_GetFloat(args, argc, 4);
    if (CPath* path = PathArg(args, argc)) path->InsertPoint(at, x, y, speed);
}

void F_PathChangePoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int at = Arg_GetInt32(args, argc, 1);
    const float x = Arg_GetFloat(args, argc, 2), y = Arg_GetFloat(args, argc, 3);
    const float speed = Arg_GetFloat(args, argc, 4);
    if (CPath* path = PathArg(args, argc)) path->ChangePoint(at, x, y, speed);
}

void F_PathDeletePoint(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const int at = Arg_GetInt32(args, argc, 1);
    if (CPath* path = PathArg(args, argc)) path->DeletePoint(at);
}

// Calls Clear on the path object and leaves the registry alone; F_PathDelete is the one that goes
// to the registry.
void F_PathClearPoints(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(args, argc)) path->Clear();
}

void F_PathReverse(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(args, argc)) path->Reverse();
}

void F_PathMirror(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(args, argc)) path->Mirror();
}

void F_PathFlip(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CPath* path = PathArg(args, argc)) path->Flip();
}

// The angle is passed to Rotate without conversion, so it has to be in the unit that CPath::Rotate
// takes.
void F_PathRotate(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float angle = Arg_GetFloat(args, argc, 1);
    if (CPath* path = PathArg(args, argc)) path->Rotate(angle);
}

void F_PathRescale(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float sx = Arg_GetFloat(args, argc, 1), sy = Arg_GetFloat(args, argc, 2);
    if (CPath* path = PathArg(args, argc)) path->Scale(sx, sy);
}

void F_PathShift(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float dx = Arg_GetFloat(args, argc, 1), dy = Arg_GetFloat(args, argc, 2);
    if (CPath* path = PathArg(args, argc)) path->Shift(dx, dy);
}
