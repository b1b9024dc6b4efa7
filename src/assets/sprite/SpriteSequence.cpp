#include "assets/sprite/SpriteSequence.h"

#include "core/object/ObjectContainer.h"

namespace {
SpriteSequenceReader g_SpriteSequence_reader = nullptr;
} // namespace

SpriteSequence::~SpriteSequence() {
    if (sequence) ObjectContainer_Remove(sequence);
}

void SpriteSequence_SetReader(SpriteSequenceReader reader) {
    g_SpriteSequence_reader = reader;
}

void SpriteSequence_Read(const DataView& view, uint64_t offset, SpriteSequence* out) {
    if (g_SpriteSequence_reader) g_SpriteSequence_reader(view, offset, out);
}
