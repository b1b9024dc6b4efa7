// The font built-ins reach the font registry, which rendering owns, through
// the table it installs; with none installed no font exists and none is made.
#include "assets/builtins/FontRegistry.h"

namespace {

bool FontRegistry_NoExists(int) {
    return false;
}
// The text is a literal, so the pointer stays valid for a caller that keeps it.
const char* FontRegistry_NoName(int) {
    return "<undefined>";
}
// Writes nothing to info, so a caller has to go by the false.
bool FontRegistry_NoInfo(int, FontInfo*) {
    return false;
}
int FontRegistry_NoAddFile(const char*, float, bool, bool, int, int, bool) {
    return -1;
}
int FontRegistry_NoAddSprite(int, int, const char*, bool, int) {
    return -1;
}
bool FontRegistry_NoReplace(int, int, int, const char*, bool, int) {
    return false;
}
bool FontRegistry_NoDelete(int) {
    return false;
}

// The entries are matched by position to the members of FontRegistryHooks. exists and remove have
// the same type, so swapping those two would still compile.
const FontRegistryHooks kFontRegistry_None = {FontRegistry_NoExists,    FontRegistry_NoName,
                                              FontRegistry_NoInfo,      FontRegistry_NoAddFile,
                                              FontRegistry_NoAddSprite, FontRegistry_NoReplace,
                                              FontRegistry_NoDelete};
// Never null: it starts at the empty table, and FontRegistry_SetHooks puts that table back for
// null, so the functions below call through it unchecked.
const FontRegistryHooks* g_FontRegistry_hooks = &kFontRegistry_None;

} // namespace

// Keeps the pointer and copies nothing, so a table passed in has to stay alive while it is
// installed and have all its members set.
void FontRegistry_SetHooks(const FontRegistryHooks* hooks) {
    g_FontRegistry_hooks = hooks ? hooks : &kFontRegistry_None;
}

bool Font_Exists(int index) {
    return g_FontRegistry_hooks->exists(index);
}

const char* Font_GetName(int index) {
    return g_FontRegistry_hooks->getName(index);
}

bool Font_GetInfo(int index, FontInfo* info) {
    return g_FontRegistry_hooks->getInfo(index, info);
}

int Font_AddFromFile(const char* fileName, float size, bool bold, bool italic, int first, int last,
                     bool antiAlias) {
    return g_FontRegistry_hooks->addFromFile(fileName, size, bold, italic, first, last, antiAlias);
}

// map may be null and is passed on as it is; null selects counting up from first.
int Font_AddFromSprite(int sprite, int first, const char* map, bool proportional, int separation) {
    return g_FontRegistry_hooks->addFromSprite(sprite, first, map, proportional, separation);
}

bool Font_ReplaceFromSprite(int index, int sprite, int first, const char* map, bool proportional,
                            int separation) {
    return g_FontRegistry_hooks->replaceFromSprite(index, sprite, first, map, proportional, separation);
}

bool Font_Delete(int index) {
    return g_FontRegistry_hooks->remove(index);
}
