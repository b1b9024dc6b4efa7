#pragma once
// The sprite registry: every CSprite of the running game by index, a
// parallel name table and a map from name text to index. Slots are never
// reused: a deleted sprite leaves an empty slot and new sprites take the
// next index.

#include "assets/sprite/Sprite.h"

#include <cstdint>
#include <string>

void Sprite_Init();
// The SPRT chunk reader (body, size, image base).
bool Sprite_Load(const uint8_t* body, uint32_t size, uint8_t* base);
void Sprite_InitTextures();
CSprite* Sprite_Get(int index);
bool Sprite_Exists(int index);
const char* Sprite_GetName(int index);
int Sprite_Find(const char* name);
int Sprite_Count();
int Sprite_CountLive();
int Sprite_CreateEmpty();
int Sprite_Add(const char* fileName, int frames, bool precise, bool removeBackground, bool smooth,
               bool preload, int originX, int originY);
bool Sprite_Replace(int index, const char* fileName, int frames, bool precise, bool removeBackground,
                    bool smooth, bool preload, int originX, int originY);
int Sprite_Duplicate(int index);
bool Sprite_Assign(int destination, int source);
bool Sprite_Delete(int index);
void Sprite_Free();

// The record of one download started by Sprite_Add or Sprite_Replace.
struct SpriteLoadRequest {
    int32_t index = 0;
    int32_t frames = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t options = 0; // bit 0 precise, 1 remove background, 2 smooth, 3 preload
};
// Completion of a download: the image-load event subtype (60); fills the
// event's map entries.
struct SpriteLoadEvent {
    std::string fileName;
    int32_t id = 0;
    int32_t httpStatus = 0;
    int32_t status = 0;
};
int Sprite_AddAsyncCallback(const SpriteLoadRequest& request, const std::string& url, int httpStatus,
                            const uint8_t* data, size_t length, SpriteLoadEvent* event);
