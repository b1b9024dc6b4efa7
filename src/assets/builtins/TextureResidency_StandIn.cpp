// No texture table or surfaces yet: rendering brings them.
#include "assets/builtins/TextureResidency.h"

bool Texture_HasSlot(int) {
    return false;
}

bool GR_Texture_IsResident(int) {
    return false;
}

void GR_Texture_Prefetch(int) {}

void GR_Texture_Flush(int) {}

bool Surface_GrabPixels(int, int, int, int, int, CBitmap32*) {
    return false;
}

bool Texture_GetSize(int, int*, int*) {
    return false;
}
