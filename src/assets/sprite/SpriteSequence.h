#pragma once
// The animation sequence a sprite record may carry. The sequence area reads
// the record whole (installing its reader); without it the sprite keeps
// only that it has one, and its own origin.

#include "core/base/DataFileView.h"

#include <cstdint>

class KXObjectBase;

struct SpriteSequence {
    SpriteSequence() = default;
    ~SpriteSequence();
    SpriteSequence(const SpriteSequence&) = delete;
    SpriteSequence& operator=(const SpriteSequence&) = delete;

    bool read = false; // a reader filled the fields below
    float originX = 0.0f;
    float originY = 0.0f;
    // The sequence object, kept alive while the sprite holds it; a
    // whole-game release that frees it first clears this.
    KXObjectBase* sequence = nullptr;
};

// Reads the sequence record at a file offset (inside view, which covers the
// file from 0) into out; refuses a damaged record with DataFile_Refuse.
using SpriteSequenceReader = void (*)(const DataView& view, uint64_t offset, SpriteSequence* out);
// Lets go of out's sequence (the sprite goes).
using SpriteSequenceReleaser = void (*)(SpriteSequence* out);
void SpriteSequence_SetReader(SpriteSequenceReader reader, SpriteSequenceReleaser releaser);
// Runs the installed reader; nothing without one.
void SpriteSequence_Read(const DataView& view, uint64_t offset, SpriteSequence* out);

// The playback speed and its type of the sequence a sprite holds, read and
// written through the sequence area (installed with the reader). False, or
// nothing written, without it or without a sequence.
using SpriteSequenceSpeedGetter = bool (*)(const SpriteSequence& own, float* speed, int32_t* type);
using SpriteSequenceSpeedSetter = void (*)(SpriteSequence* own, float speed, int32_t type);
void SpriteSequence_SetSpeedAccess(SpriteSequenceSpeedGetter get, SpriteSequenceSpeedSetter set);
bool SpriteSequence_GetSpeed(const SpriteSequence* own, float* speed, int32_t* type);
void SpriteSequence_SetSpeed(SpriteSequence* own, float speed, int32_t type);
