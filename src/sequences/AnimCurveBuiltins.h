#pragma once
// Puts the animation-curve built-ins behind their rows of the built-in table.

void AnimCurveBuiltins_Install();
