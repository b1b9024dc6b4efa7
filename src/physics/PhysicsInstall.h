#pragma once
// Puts the physics world behind the world's hooks (rooms, instance bodies,
// the phy_* variables, the motion phase, instance teardown) and the
// registration of the physics built-ins.
void Physics_Install();
