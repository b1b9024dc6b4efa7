// Stand-in for the JSON object until the JSON value model lands: the
// builder keeps its final name and builds nothing.
#include "script/object/StandardObjects.h"

void JS_InitJSON() {}
