#pragma once
// The animation-curve built-ins are registered here (their rows keep their
// place in the built-in table) but worked by the sequence area, which
// installs its routines. Until it does, each answers its default result.

#include "core/code/BuiltinFunction.h"

struct AnimCurveBuiltinHooks {
    BuiltinRoutine create, destroy, exists, get, getChannel, getChannelIndex, channelEvaluate, channelNew,
        pointNew;
};

// Installs a complete table (copied); null takes it away again.
void AnimCurve_SetBuiltinHooks(const AnimCurveBuiltinHooks* hooks);
