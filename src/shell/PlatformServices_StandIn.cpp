// The platform services' pause request: nothing listens for it until the
// platform services come.
#include "shell/WindowGeometry.h"

void PlatformServices_RequestPause() {}
