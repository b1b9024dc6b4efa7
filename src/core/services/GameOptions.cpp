#include "core/services/GameOptions.h"

// Zero leaves both named options off until a flag is set.
uint32_t GameOptions_Flags = 0;
