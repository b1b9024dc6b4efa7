#pragma once
// Nine-slice settings of a sprite: insets from the frame's edges, the
// enabled flag, one tile mode per region (left, top, right, bottom, centre;
// 0 stretch, 1 repeat, 2 mirror, 3 single copy, 4 hidden) and the cache of
// tiled geometry, rebuilt only when it is dirty or its key changes.

#include <cstdint>
#include <vector>

class CSprite;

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

class CNineSliceData {
public:
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool enabled = false;
    int32_t tileModes[5] = {0, 0, 0, 0, 0};
    NineSliceDrawCache cache;

    // Setters of the insets and modes mark the cache dirty; enabled does not.
    void SetInset(int which, int32_t value);
    // Mode i (0..4) stored as given; false for an index outside.
    bool SetTileMode(int i, int32_t mode);

    void Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int frame,
              CSprite* sprite);

private:
    void DrawTiled(float x, float y, float width, float height, float angle, uint32_t colour, float alpha, int frame,
                   CSprite* sprite);
    void BuildTileCache(float width, float height, int frame, CSprite* sprite);
    void AppendCacheVertex(float x, float y, float u, float v);
};
