#pragma once
// Nine-slice settings of a sprite: insets from the frame's edges, the
// enabled flag, one tile mode per region (left, top, right, bottom, centre;
// 0 stretch, 1 repeat, 2 mirror, 3 single copy, 4 hidden) and the cache of
// tiled geometry, rebuilt only when it is dirty or its key changes.

#include "core/object/KXObjectBase.h"

#include <cstdint>
#include <vector>

class CSprite;

constexpr int kObjectKindNineSlice = 20;

struct NineSliceDrawCache {
    bool dirty = true;
    float keyWidth = 0.0f;
    float keyHeight = 0.0f;
    int32_t keySprite = -1;
    int32_t keyFrame = -1;
    float originX = 0.0f;
    float originY = 0.0f;
    std::vector<float> positions; // x, y pairs
    std::vector<float> uvs;       // u, v pairs
    int32_t builds = 0;           // how often the geometry was rebuilt
};

// A collected script object (class "NineSlice"); its properties live as
// native accessors on the shared prototype "NineSlicePrototype".
class CNineSliceData : public KXObjectBase {
public:
    CNineSliceData();
    ~CNineSliceData() override;

    // The collector frees it: release the contents, then delete.
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {0, 0, 0, 0, 0};
    NineSliceDrawCache cache;

    // Setters of the insets and modes mark the cache dirty; enabled does not.
    void SetInset(int which, int32_t value);
    // Mode i (0..4) stored as given; false for an index outside.
    bool SetTileMode(int i, int32_t mode);

    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
              int frame, CSprite* sprite);

private:
    void DrawTiled(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                   int frame, CSprite* sprite);
    void BuildTileCache(float width, float height, int frame, CSprite* sprite);
    void AppendCacheVertex(float x, float y, float u, float v);
};

// The collector's stand-in for a sprite that holds a nine-slice object
// (object kind 7): kept in the keep-alive container while the sprite holds
// one, its mark step marks the sprite's nine-slice object.
class Sprite_GCProxy : public KXObjectBase {
public:
    explicit Sprite_GCProxy(CSprite* owner);
    ~Sprite_GCProxy() override;
    bool Mark(uint32_t* markBits, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;

    CSprite* sprite; // null once the sprite let go
};

// Property accessors: index is the array index of the access,
// kVariableNoIndex for a plain property access.
void NineSlice_GetLeft(CNineSliceData* nine, RValue* result, int index);
void NineSlice_SetLeft(CNineSliceData* nine, const RValue* value, int index);
void NineSlice_GetTop(CNineSliceData* nine, RValue* result, int index);
void NineSlice_SetTop(CNineSliceData* nine, const RValue* value, int index);
void NineSlice_GetRight(CNineSliceData* nine, RValue* result, int index);
void NineSlice_SetRight(CNineSliceData* nine, const RValue* value, int index);
void NineSlice_GetBottom(CNineSliceData* nine, RValue* result, int index);
void NineSlice_SetBottom(CNineSliceData* nine, const RValue* value, int index);
void NineSlice_GetEnabled(CNineSliceData* nine, RValue* result, int index);
void NineSlice_SetEnabled(CNineSliceData* nine, const RValue* value, int index);
void NineSlice_GetTileMode(CNineSliceData* nine, RValue* result, int index);
void NineSlice_SetTileMode(CNineSliceData* nine, const RValue* value, int index);
