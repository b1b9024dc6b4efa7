#pragma once
// What the font built-ins need of the font registry, which rendering owns
// (fonts, glyphs and drawing). Rendering installs its registry with
// FontRegistry_SetHooks; until then no font exists and none is made.

// The fields the built-ins read.
struct FontInfo {
    const char* faceName = nullptr;
    float size = 0.0f;
    bool bold = false;
    bool italic = false;
    int first = 0;
    int last = 0;
};

bool Font_Exists(int index);
// The name; "<undefined>" when the index holds no font.
const char* Font_GetName(int index);
// False, info untouched, when the index holds no font.
bool Font_GetInfo(int index, FontInfo* info);
// A new font "__newfont%d" from a font file, built with the current
// anti-aliasing choice; -1 (the slot given back) when it cannot be made.
int Font_AddFromFile(const char* fileName, float size, bool bold, bool italic, int first, int last,
                     bool antiAlias);
// A new font from a sprite's frames mapped in order to the characters from
// first, or to the characters of map when map is not null; -1 on failure.
int Font_AddFromSprite(int sprite, int first, const char* map, bool proportional, int separation);
// Rebuilds font index from a sprite as above.
bool Font_ReplaceFromSprite(int index, int sprite, int first, const char* map, bool proportional,
                            int separation);
bool Font_Delete(int index);

// The registry behind the functions above (null: none).
struct FontRegistryHooks {
    bool (*exists)(int index);
    const char* (*getName)(int index);
    bool (*getInfo)(int index, FontInfo* info);
    int (*addFromFile)(const char* fileName, float size, bool bold, bool italic, int first, int last,
                       bool antiAlias);
    int (*addFromSprite)(int sprite, int first, const char* map, bool proportional, int separation);
    bool (*replaceFromSprite)(int index, int sprite, int first, const char* map, bool proportional,
                              int separation);
    bool (*remove)(int index);
};
void FontRegistry_SetHooks(const FontRegistryHooks* hooks);
