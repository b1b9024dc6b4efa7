// Until the sequence area reads sequence records, only the head is read: name,
// loop mode, speed, speed type, length, then the origin as two int32 words.
#include "assets/sprite/SpriteSequence.h"

bool SpriteSequence_Read(const DataView& view, uint64_t offset, SpriteSequence* out) {
    int32_t x = 0, y = 0;
    if (!view.Contains(offset, 36) || !view.I32(offset + 20, &x) || !view.I32(offset + 24, &y)) return false;
    out->originX = float(x);
    out->originY = float(y);
    return true;
}
