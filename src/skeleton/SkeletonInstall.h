#pragma once
// Installs skeleton sprites: loading from the data file and from files, and
// the look-ups of sprite skeleton data and instance states.

void Skeleton_Install();
