#include "assets/sprite/SpriteSequence.h"

namespace {
SpriteSequenceReader g_SpriteSequence_reader = nullptr;
SpriteSequenceReleaser g_SpriteSequence_releaser = nullptr;
} // namespace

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
