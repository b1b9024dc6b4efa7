#pragma once
// Texture groups (TGIN) and named embedded images (EMBI) of the data file.
// Both arrays live from their chunk's reading until the next registry reset.

#include "assets/texture/TexturePageEntry.h"

#include <cstdint>
#include <vector>

struct TextureGroup {
    const char* name = nullptr; // inside the data file
    int textureCount = 0;
    int spriteCount = 0;
    int skeletonSpriteCount = 0;
    int fontCount = 0;
    int tilesetCount = 0;
    // The group's pages first (page numbers until remapped to texture ids),
    // then the atlas page textures of its skeleton sprites.
    std::vector<int> textures;
    int pageCount = 0; // how many leading entries came from the page list
    // Asset indices inside the data file, just past each list's count word.
    const uint8_t* sprites = nullptr;
    const uint8_t* skeletonSprites = nullptr;
    const uint8_t* fonts = nullptr;
    const uint8_t* tilesets = nullptr;
};

struct EmbeddedImage {
    const char* name = nullptr;        // inside the data file
    TexturePageEntry* entry = nullptr; // inside the data file
};

// Reads a TGIN chunk body; a version above 1 gives false and stores nothing.
// Refuses a count, offset or list that does not lie inside the chunk.
bool TGIN_Load(const uint8_t* body, uint32_t size, uint8_t* base);
// Page numbers of every group's page list become the pages' texture ids.
void TextureGroup_RemapPages();
const TextureGroup* TextureGroup_Find(const char* name);
const TextureGroup* TextureGroup_FindByTexture(int id);
int TextureGroup_Count();
const TextureGroup* TextureGroup_At(int index);
// Asset index i of a group list (sprites, fonts ...), -1 outside it.
int TextureGroup_ListEntry(const uint8_t* list, int count, int i);
void TextureGroups_Reset();

// Reads an EMBI chunk body; a version other than 1 gives false.
bool EMBI_Load(const uint8_t* body, uint32_t size, uint8_t* base);
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool contains);
int EmbeddedImage_Count();
void EmbeddedImages_Reset();

// Atlas pages of a skeleton sprite: how many, and the texture id of each.
int SkeletonSprite_PageCount(int spriteIndex);
int SkeletonSprite_PageTexture(int spriteIndex, int page);
