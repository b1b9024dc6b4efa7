#pragma once
// What default instance drawing reads from an instance: its image index,
// position and image parameters. The instance model fills it.

#include <cstdint>

class CInstance;

struct SpriteDrawInstance {
    // Skeleton sprites pose from this instance's own skeleton state.
    CInstance* instance = nullptr;
    float imageIndex = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f; // degrees
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};
