// Stand-in for the array code until it lands: only the owner global.
#include "core/Array.h"

int64_t ArrayOwner = 0;
