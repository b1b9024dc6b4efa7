/*
 * Passes work on a sprite's sequence to functions installed at run time, so this code needs no
 * knowledge of the sequence object itself. Until a function is installed, its calls do nothing or
 * return false. The reader therefore has to be set before records are read, or out stays
 * unchanged.
 */
#include "assets/sprite/SpriteSequence.h"

namespace {
SpriteSequenceReader g_SpriteSequence_reader = nullptr;
SpriteSequenceReleaser g_SpriteSequence_releaser = nullptr;
SpriteSequenceSpeedGetter g_SpriteSequence_getSpeed = nullptr;
SpriteSequenceSpeedSetter g_SpriteSequence_setSpeed = nullptr;
} // namespace

// The releaser gets the whole record, whose sequence pointer is still set at that point.
SpriteSequence::~SpriteSequence() {
    if (sequence && g_SpriteSequence_releaser) g_SpriteSequence_releaser(this);
}

void SpriteSequence_SetReader(SpriteSequenceReader reader, SpriteSequenceReleaser releaser) {
    g_SpriteSequence_reader = reader;
    g_SpriteSequence_releaser = releaser;
}

void SpriteSequence_Read(const DataView& view, uint64_t offset, SpriteSequence* out) {
    if (g_SpriteSequence_reader) g_SpriteSequence_reader(view, offset, out);
}

void SpriteSequence_SetSpeedAccess(SpriteSequenceSpeedGetter get, SpriteSequenceSpeedSetter set) {
    g_SpriteSequence_getSpeed = get;
    g_SpriteSequence_setSpeed = set;
}

// On false from the tests here, speed and type are left unwritten.
bool SpriteSequence_GetSpeed(const SpriteSequence* own, float* speed, int32_t* type) {
    return own && own->sequence && g_SpriteSequence_getSpeed && g_SpriteSequence_getSpeed(*own, speed, type);
}

void SpriteSequence_SetSpeed(SpriteSequence* own, float speed, int32_t type) {
    if (own && own->sequence && g_SpriteSequence_setSpeed) g_SpriteSequence_setSpeed(own, speed, type);
}
