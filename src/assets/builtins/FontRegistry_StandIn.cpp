// No font registry yet: rendering brings it.
#include "assets/builtins/FontRegistry.h"

// With false for each index, the replace and delete built-ins stop at their own checks.
bool Font_Exists(int) {
    return false;
}

const char* Font_GetName(int) {
    return "<undefined>";
}

// info keeps what the caller put in it.
bool Font_GetInfo(int, FontInfo*) {
    return false;
}

int Font_AddFromFile(const char*, float, bool, bool, int, int, bool) {
    return -1;
}

int Font_AddFromSprite(int, int, const char*, bool, int) {
    return -1;
}

bool Font_ReplaceFromSprite(int, int, int, const char*, bool, int) {
    return false;
}

bool Font_Delete(int) {
    return false;
}
