#pragma once
// What a sprite frame draws from: a texture page entry or a texture id.
// Tagged, so one word is never read two ways.

#include "assets/texture/TexturePageEntry.h"

struct SpriteTexture {
    enum class Kind { None, Entry, Id };
    Kind kind = Kind::None;
    TexturePageEntry* entry = nullptr;
    int id = -1;

    static SpriteTexture None() { return {}; }
    static SpriteTexture FromEntry(TexturePageEntry* e) {
        return e ? SpriteTexture{Kind::Entry, e, -1} : None();
    }
    static SpriteTexture FromId(int texture) { return SpriteTexture{Kind::Id, nullptr, texture}; }
};
