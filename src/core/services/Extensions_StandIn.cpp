// Stand-in of the extension layer: no game has extension functions yet.
#include "core/services/Extensions.h"

int Extension_FindFunction(const char* /*name*/) {
    return -1;
}
