/*
 * Holds the shared state that sequence walking and drawing go through, and the arithmetic that
 * moves a playing head. The object stack, the installed look-ups and the instance drawer are
 * function-local statics, reached only through the functions here, and a look-up that was not
 * installed gives null or the sprite registry's answer. A head is first folded into the sequence
 * by its loop mode; the folded head, its previous position and its direction then give the ranges
 * of keys it crossed.
 */
#include "render/sequencemodel/SequenceModel.h"

#include "assets/sprite/NineSlice.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<const void*>& SequenceModel_Stack() {
    static std::vector<const void*> stack;
    return stack;
}

SequenceServices& SequenceModel_Services() {
    static SequenceServices services;
    return services;
}

// Returns a reference to the pointer itself, so that the setter below can assign through it.
void (*&SequenceModel_InstanceDrawer())(int) {
    static void (*drawer)(int) = nullptr;
    return drawer;
}

// On false, out is left as it was.
bool SequenceModel_SpriteFacts(int index, SequenceSpriteFacts* out) {
    if (!Sprite_Exists(index)) return false;
    const CSprite* sprite = Sprite_Get(index);
    out->frameCount = sprite->FrameCount();
    out->width = sprite->Width();
    out->height = sprite->Height();
    out->originX = float(sprite->OriginX());
    out->originY = float(sprite->OriginY());
    out->speed = sprite->PlaybackSpeed();
    out->speedType = sprite->SpeedType();
    out->nineSlice = sprite->NineSlice() && sprite->NineSlice()->enabled;
    return true;
}

void SequenceModel_DrawSprite(int index, int image, float x, float y, float xscale, float yscale,
                              uint32_t colour, float alpha) {
    if (Sprite_Exists(index))
        Sprite_Get(index)->DrawExt(float(image), x, y, xscale, yscale, 0.0f, colour, alpha);
}

} // namespace

void SequenceStack_Push(const void* object) {
    SequenceModel_Stack().push_back(object);
}

void SequenceStack_Pop() {
    if (!SequenceModel_Stack().empty()) SequenceModel_Stack().pop_back();
}

// A copy, so a path taken during a walk stays the same while the stack goes on changing.
std::vector<const void*> SequenceStack_Copy() {
    return SequenceModel_Stack();
}

int SequenceStack_Depth() {
    return int(SequenceModel_Stack().size());
}

// Replaces the whole set rather than merging: a look-up installed earlier is lost if its field is
// null now. Only the two sprite fields get defaults here; the others stay null and are tested
// where they are called.
void Sequence_InstallServices(const SequenceServices& services) {
    SequenceServices& s = SequenceModel_Services();
    s = services;
    if (!s.spriteFacts) s.spriteFacts = SequenceModel_SpriteFacts;
    if (!s.drawSprite) s.drawSprite = SequenceModel_DrawSprite;
}

// Fills the defaults again, so that the sprite fields can be called even when nothing was ever
// installed.
const SequenceServices& Sequence_Services() {
    SequenceServices& s = SequenceModel_Services();
    if (!s.spriteFacts) s.spriteFacts = SequenceModel_SpriteFacts;
    if (!s.drawSprite) s.drawSprite = SequenceModel_DrawSprite;
    return s;
}

void Sequence_SetInstanceDrawer(void (*drawInstance)(int id)) {
    SequenceModel_InstanceDrawer() = drawInstance;
}

void Sequence_DrawInstance(int id) {
    if (auto drawer = SequenceModel_InstanceDrawer()) drawer(id);
}

CSequenceInstance* CSequenceManager_GetInstance(int id) {
    const SequenceServices& s = Sequence_Services();
    return s.getInstance ? s.getInstance(id) : nullptr;
}

const CSequence* CSequenceManager_GetSequence(int index) {
    const SequenceServices& s = Sequence_Services();
    return s.getSequence ? s.getSequence(index) : nullptr;
}

void Sequence_WrapHeadPosition(const CSequence& sequence, float* head, float* direction, bool* finished,
                               bool* wrapped) {
    *finished = false;
    const float length = sequence.length;
    // A head that is no number goes back to the start rather than spreading;
    // so does an infinite one where the loop modes would divide it into NaN.
    if (std::isnan(*head) || (std::isinf(*head) && sequence.loopMode != 0)) *head = 0;
    switch (sequence.loopMode) {
    case 0:
        if (*head <= 0) {
            *head = 0;
            // A head at 0 that moves forward is just starting, so only one moving backward has
            // finished. The other end mirrors this.
            if (*direction < 0) *finished = *wrapped = true;
        } else if (*head >= length) {
            *head = length;
            if (*direction > 0) *finished = *wrapped = true;
        }
        break;
    case 1:
        if (*head < 0 || *head >= length) {
            *wrapped = true;
            // Without a positive length there is nothing to divide by; the head then stays put,
            // though it still counts as wrapped.
            if (length > 0) {
                *head = std::fmod(*head, length);
                // fmod keeps the sign of the head: with length 60, -5 stays -5 and becomes 55
                // here.
                if (*head < 0) *head += length;
            }
        }
        break;
    case 2:
        if (*head < 0 || *head >= length) {
            if (*head < 0) *head = -*head;
            if (length > 0) {
                // Counts the whole runs travelled; an odd count means the head is on its way back.
                // With length 60, 70 is one run and 10 over, so the head lands at 50 going
                // backward, while 130 is two runs and lands at 10 going forward.
                const double runs = std::trunc(double(*head) / double(length));
                *head = std::fmod(*head, length);
                if (std::fmod(runs, 2.0) != 0) {
                    *head = length - *head;
                    *direction = -1;
                } else {
                    *direction = 1;
                }
            }
            *wrapped = true;
        }
        break;
    default:
        break;
    }
}

void Sequence_WrapHeadPosition(const CSequence& sequence, float* head, float* direction, bool* endPassed) {
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(sequence, head, direction, &finished, &wrapped);
    *endPassed = finished || wrapped;
}

int Sequence_GetKeyRange(float head, float previousHead, float direction, const CSequenceBaseTrack& track,
                         const CSequence& sequence, int ranges[2][2]) {
    IKeyframeStore* store = track.GetLinkedKeyframeStore();
    if (!store) return 0;
    // A head that went against its direction wrapped round an end.
    const bool wrapped = (direction > 0 && head < previousHead) || (direction < 0 && head > previousHead);
    int first[2], last[2];
    // GetKeyframeRanges turns this back into the distance of one step to spot ping-pong turns; 0
    // makes that distance 0, so no move is too short.
    const float inverseStep = sequence.playbackSpeed > 0 ? 1.0f / sequence.playbackSpeed : 0.0f;
    store->GetKeyframeRanges(sequence.loopMode, inverseStep, sequence.length, previousHead, head, direction,
                             first, last, false, wrapped);
    int n = 0;
    for (int r = 0; r < 2; ++r) {
        // Packs the ranges found to the front, as the second can exist without the first. Indices
        // come in motion order, so a backward range such as 5 to 3 is stored as 3 to 5.
        if (first[r] < 0) continue;
        ranges[n][0] = std::min(first[r], last[r]);
        ranges[n][1] = std::max(first[r], last[r]);
        ++n;
    }
    return n;
}
