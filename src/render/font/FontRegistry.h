#pragma once
// The font registry: every font of the running game by index (the value game
// code stores as a font asset), from the FONT chunk and added at run time
// from font files and sprites. Slots are never reused: deleting empties a
// slot, adding always appends one. Font_Exists, Font_GetName and Font_Delete
// are the ones of assets/builtins/FontRegistry.h, answered by this registry
// once Font_InstallRegistry has run.

#include "assets/builtins/FontRegistry.h"
#include "render/font/Font.h"

#include <cstdint>

typedef struct FT_LibraryRec_* FT_Library;

extern FT_Library Font_FreeTypeLibrary;

// Creates the FreeType library (once) and empties the registry.
void Font_Init();
// The FONT chunk reader. Refuses a damaged chunk (DataFileError).
bool FONT_Load(const uint8_t* body, uint32_t size, uint8_t* base);
int Font_AddFromFile(const char* fileName, float size, bool bold, bool italic, int first, int last);
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation);
CFontQV* Font_Get(int index);
int Font_Find(const char* name);
int Font_GetCount();
int Font_CountLoaded();
bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation);
void Font_FreeAll();
// Every font freed and FreeType let go (the next font made starts it again).
void Font_Shutdown();

// Answers the font built-ins of the assets through this registry and reads
// the FONT chunk at load.
void Font_InstallRegistry();
