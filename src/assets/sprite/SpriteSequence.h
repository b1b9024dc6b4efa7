#pragma once
// The animation sequence a sprite record may carry. The sequence area reads
// it whole later; the sprite needs only its origin.

#include "core/base/DataFileView.h"

#include <cstdint>

struct SpriteSequence {
    float originX = 0.0f;
    float originY = 0.0f;
};

// Reads the sequence record at a file offset (inside view, which covers the
// file from 0); false when it does not lie inside.
bool SpriteSequence_Read(const DataView& view, uint64_t offset, SpriteSequence* out);
