// The animation-curve rows' default bodies: each answers what a runner
// without the sequence area answers. The sequence area puts its own bodies
// in the rows (Code_Function_Replace) once the resource group has
// registered them.
#include "assets/builtins/ResourceBuiltins.h"
#include "core/value/RValue.h"

#define ANIMCURVE_DEFAULT_ROW(name, answer)                                                                  \
    void name(RValue* result, CInstance*, CInstance*, int, RValue*) {                                        \
        RValue_AssignReal(result, answer);                                                                   \
    }

ANIMCURVE_DEFAULT_ROW(F_AnimcurveCreate, -1.0)
ANIMCURVE_DEFAULT_ROW(F_AnimcurveDestroy, -1.0)
ANIMCURVE_DEFAULT_ROW(F_AnimcurveExists, 0.0)
ANIMCURVE_DEFAULT_ROW(F_AnimcurveGet, -1.0)
ANIMCURVE_DEFAULT_ROW(F_AnimcurveGetChannel, -1.0)
ANIMCURVE_DEFAULT_ROW(F_AnimcurveGetChannelIndex, -1.0)
ANIMCURVE_DEFAULT_ROW(F_AnimcurveChannelEvaluate, 0.0)
ANIMCURVE_DEFAULT_ROW(F_AnimcurveChannelNew, -1.0)
ANIMCURVE_DEFAULT_ROW(F_AnimcurvePointNew, -1.0)

#undef ANIMCURVE_DEFAULT_ROW
