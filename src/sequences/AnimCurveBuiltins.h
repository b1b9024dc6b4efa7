#pragma once
// Puts the animation-curve built-ins' bodies in their rows of the built-in table.

void AnimCurveBuiltins_ReplaceRows();
