/*
 * Draws a layer's sequence by walking its tracks in step with a tree of already evaluated nodes,
 * which supply matrices, colours and image values. Control runs from the element's placement,
 * through the shift by the sequence's origin, to a walk over sibling tracks that hands each to the
 * drawer for its type and then descends into sub-tracks; nested sequences and clip masks re-enter
 * that walk. Tracks and nodes are matched by position alone, so whatever walks the tracks must
 * step the nodes by the same rules. The world matrix and the sequence stack are shared by the
 * whole walk and put back by scope objects, while clip masks also share one list of stencil
 * levels.
 */
#include "render/sequencemodel/SequenceDraw.h"

#include "core/services/ShellServices.h"
#include "render/gpu/Matrix.h"
#include "render/gpu/RenderStates.h"
#include "render/gui/GuiTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Saves the world matrix and puts it back when it goes (errors included).
class SequenceDraw_WorldScope {
public:
    SequenceDraw_WorldScope() { GR_GetMatrix(MATRIX_WORLD, &m_saved); }
    ~SequenceDraw_WorldScope() { GR_SetMatrix(MATRIX_WORLD, m_saved); }
    SequenceDraw_WorldScope(const SequenceDraw_WorldScope&) = delete;
    SequenceDraw_WorldScope& operator=(const SequenceDraw_WorldScope&) = delete;
    const Matrix& Saved() const { return m_saved; }

    // world := m x world.
    void Prepend(const Matrix& m) {
        Matrix world;
        // Multiplies with the matrix saved at construction, not the current one, so a second call
        // on the same scope replaces the first instead of adding to it.
        Matrix_Multiply(&world, m, m_saved);
        GR_SetMatrix(MATRIX_WORLD, world);
    }

private:
    Matrix m_saved;
};

// A push on the sequence stack popped when it goes.
class SequenceDraw_Pushed {
public:
    // The stack spells out the path to what is being drawn, and instance tracks look up their
    // instances by a copy of it. What is pushed, and in what order, therefore matters even where
    // nothing here reads it back.
    explicit SequenceDraw_Pushed(const void* object) { SequenceStack_Push(object); }
    ~SequenceDraw_Pushed() { SequenceStack_Pop(); }
    // A copy would pop a second time and take an entry belonging to an outer scope.
    SequenceDraw_Pushed(const SequenceDraw_Pushed&) = delete;
    SequenceDraw_Pushed& operator=(const SequenceDraw_Pushed&) = delete;
};

// (int) x for any float: NaN gives 0 and values beyond int saturate, where
// the plain conversion is undefined.
int SequenceDraw_ToInt(double x) {
    if (std::isnan(x)) return 0;
    if (x >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (x <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    // In range now, so this only drops the fraction: 2.7 gives 2 and -2.7 gives -2.
    return int(x);
}

// These tracks draw nothing and own no node, so a walk passes them without stepping its node. The
// test relies on the enumerators between the two bounds being consecutive.
bool SequenceDraw_Skipped(int type) {
    return type >= kTrackReal && type <= kTrackString;
}

// The node a track takes and where the walk goes next: types 3 to 6 and
// disabled tracks take none and leave the node where it is.
const TrackEvalNode* SequenceDraw_Take(const CSequenceBaseTrack& track, const TrackEvalNode** node) {
    // Visibility is not asked here: a hidden but enabled track still takes its node, just as in
    // Sequence_DrawTracks.
    if (SequenceDraw_Skipped(track.type) || !track.IsEnabled()) return nullptr;
    const TrackEvalNode* taken = *node;
    if (*node) *node = (*node)->next;
    return taken;
}

// --- The clip stack ----------------------------------------------------------------------

struct SequenceDraw_ClipStack {
    ClipMaskState* head = nullptr;
    ClipMaskState* tail = nullptr;
    // Number of open mask levels; the next level's stencil reference is this plus one.
    int count = 0;
    // Render states from before the outermost mask, meaningful only while count is above 0.
    ClipMaskState saved;
};
SequenceDraw_ClipStack& SequenceDraw_Clips() {
    static SequenceDraw_ClipStack clips;
    return clips;
}

void SequenceDraw_Set(int state, int32_t value) {
    RenderStates().SetRenderState(state, value);
}

// Alpha test on, passing only pixels with some alpha.
void SequenceDraw_AlphaMarks() {
    SequenceDraw_Set(RS_AlphaTestEnable, 1);
    SequenceDraw_Set(RS_AlphaRef, 0);
    SequenceDraw_Set(RS_AlphaFunc, 5);
}

// Ends one clip level: the record at the head leaves the list and is applied;
// the last one out applies the states from before the outermost mask.
struct SequenceDraw_ClipLevel {
    SequenceDraw_ClipLevel() = default;
    SequenceDraw_ClipLevel(const SequenceDraw_ClipLevel&) = delete;
    SequenceDraw_ClipLevel& operator=(const SequenceDraw_ClipLevel&) = delete;
    ~SequenceDraw_ClipLevel() {
        SequenceDraw_ClipStack& clips = SequenceDraw_Clips();
        ClipMaskState* first = clips.head;
        if (!first) return;
        clips.head = first->next;
        // Without this the next mask would link its record behind one that has been deleted.
        if (!clips.head) clips.tail = nullptr;
        --clips.count;
        first->Apply();
        delete first;
        // The records leave the stencil enable and alpha test fields unset, so those states come
        // back only through this call.
        if (clips.count == 0) clips.saved.Apply();
    }
};

// Clamps to 0..255 and drops the fraction: 149.9 gives 149, 300 gives 255.
constexpr uint32_t SequenceDraw_Byte(float value) {
    return value <= 0.0f ? 0u : value >= 255.0f ? 255u : uint32_t(value);
}

} // namespace

// Draws the sprite of the key under the head. The caller has already put the node's matrix into
// the world matrix, so only the image, the colour and the extra scaling are worked out here.
void Sequence_DrawGraphicTrack(const ViewRect&, const SequenceElementDraw& element, const TrackEvalNode& node,
                               const CSequenceBaseTrack& track, float head, float previousHead, float,
                               const CSequence& sequence) {
    const IKeyframeStore* store = track.GetLinkedKeyframeStore();
    // The key type check is what permits the static_cast of the key further down.
    if (!store || store->keyType != kTrackGraphic) return;
    const int keyIndex = store->FindKeyframeIndex(head, sequence.length);
    if (keyIndex < 0) return;
    const KeyframeBase& key = *store->At(keyIndex);
    const auto* graphic = static_cast<const CGraphicTrackKey*>(key.FirstKey());
    if (!graphic) return;
    const SequenceServices& services = Sequence_Services();
    const int spriteIndex = graphic->spriteIndex;
    SequenceSpriteFacts sprite;
    if (!services.spriteFacts(spriteIndex, &sprite)) return;

    int image = 0;
    // A sprite with one frame stays at image 0 whatever the node says; this also keeps the modulo
    // below from dividing by zero.
    if (sprite.frameCount > 1) {
        const float keyLength = float(store->GetKeyframeLength(keyIndex, sequence.length));
        // Holds the head inside the key: for a key at 10 with length 20, a head of 35 counts as 30
        // and elapsed is 20.
        const float t = std::min(std::max(head, key.frame), key.frame + keyLength);
        const float elapsed = t - key.frame;
        // A sequence that does not play counts as playing at 1, as nested
        // sequences do (no division by zero).
        const float outerSpeed = sequence.playbackSpeed != 0 ? sequence.playbackSpeed : 1.0f;
        const CSequence* own = services.spriteSequence ? services.spriteSequence(spriteIndex) : nullptr;
        // Image frames per unit of head movement. A sprite sequence at speed 30 inside an outer
        // one at 60 gives 0.5 when its speed type is 0; with another type its speed is first
        // multiplied by the game's FPS. A sprite without a sequence and with speed 0 advances one
        // image per unit.
        float speed;
        if (own)
            speed = own->playbackSpeedType == 0
                        ? own->playbackSpeed / outerSpeed
                        : own->playbackSpeed * float(GameSpeedTimer::GetFPS()) / outerSpeed;
        else if (sprite.speed == 0)
            speed = 1;
        else
            speed = sprite.speedType == 0 ? sprite.speed / outerSpeed : sprite.speed;
        if (node.propertyMask & kEvalNodeImageSpeed) speed *= node.imagespeed;
        const float frames = speed * elapsed;
        if (node.propertyMask & kEvalNodeImageIndex) {
            // An evaluated image index wins over the elapsed time and is clamped, not wrapped:
            // with 8 frames, 9.7 gives 7 and -1 gives 0.
            image = std::clamp(SequenceDraw_ToInt(node.imageindex), 0, sprite.frameCount - 1);
        } else if (own) {
            // Wrapping works on local copies; the direction and end flag it needs are dropped
            // afterwards.
            float position = frames;
            float direction = head < previousHead ? -1.0f : 1.0f;
            bool endPassed = false;
            Sequence_WrapHeadPosition(*own, &position, &direction, &endPassed);
            const CSequenceBaseTrack* first = own->firstTrack;
            const IKeyframeStore* frames = first ? first->GetLinkedKeyframeStore() : nullptr;
            // Only a first track that holds sprite frames can choose the image; otherwise it stays
            // 0.
            if (first && first->type == kTrackSpriteFrames && frames && frames->keyType == kTrackSpriteFrames &&
                frames->GetKeyframeCount() > 0) {
                const KeyframeBase* frameKey = frames->At(frames->FindKeyframeIndex(position, own->length));
                const auto* value =
                    frameKey ? static_cast<const CSpriteFramesTrackKey*>(frameKey->FirstKey()) : nullptr;
                // No key or value at this position gives -1, unlike the 0 kept when there is no
                // frames track at all.
                image = value ? value->imageIndex : -1;
            }
        } else {
            const int n = sprite.frameCount;
            // The second modulo brings negative counts into range: with n = 4, -1 becomes -1 + 4 =
            // 3, while 9 becomes 1.
            image = ((SequenceDraw_ToInt(frames) % n) + n) % n;
        }
    }

    const uint8_t bytes[3] = {element.red, element.green, element.blue};
    // Packs red into the lowest byte, then green, then blue. Multiply and add are summed before
    // scaling: 0.5 and 0.25 on a byte of 200 give 150.
    uint32_t colour = 0;
    for (int c = 0; c < 3; ++c)
        colour |= SequenceDraw_Byte((node.colormultiply[c] + node.coloradd[c]) * float(bytes[c])) << (8 * c);
    // The element's alpha scales the added part as well as the multiplied one, and the result is
    // held to 0..1.
    const float alpha =
        std::max(0.0f, std::min((node.colormultiply[3] + node.coloradd[3]) * element.alpha, 1.0f));

    float xscale = 1, yscale = 1;
    float xoffset = sprite.originX, yoffset = sprite.originY;
    bool worldChanged = false;
    Matrix world;
    GR_GetMatrix(MATRIX_WORLD, &world);
    const Matrix before = world;
    if (sprite.nineSlice) {
        const float* m = node.matrix.m;
        // Lengths of the matrix's first two rows, which are the node's x and y scale even when it
        // is rotated.
        const float sx = std::hypot(m[0], m[1]), sy = std::hypot(m[4], m[5]);
        const bool unscaled = sx >= 0.999f && sx <= 1.001f && sy >= 0.999f && sy <= 1.001f;
        // Near 1 there is nothing to move over to the slices, and a zero scale could not be
        // divided out. Dividing the first two world rows removes this node's scale alone; its
        // rotation and the scale of the outer levels stay.
        if (!unscaled && sx != 0 && sy != 0) {
            // The slices stretch instead of the matrix scaling them.
            world.m[0] /= sx;
            world.m[1] /= sx;
            world.m[4] /= sy;
            world.m[5] /= sy;
            GR_SetMatrix(MATRIX_WORLD, world);
            worldChanged = true;
            // The scale taken from the matrix goes to the sprite call, and the origin offset grows
            // with it: a scale of 2 turns an origin of 8 into 16.
            xscale = sx;
            yscale = sy;
            xoffset *= sx;
            yoffset *= sy;
        }
    }
    // An evaluated width replaces the x scale set so far, including one from the nine-slice
    // branch: 64 on a sprite 32 wide gives 2. The lower bound of 1 prevents a division by zero.
    if (node.propertyMask & kEvalNodeWidth) {
        xscale = node.width / float(std::max(sprite.width, 1));
        xoffset = sprite.originX * xscale;
    }
    if (node.propertyMask & kEvalNodeHeight) {
        yscale = node.height / float(std::max(sprite.height, 1));
        yoffset = sprite.originY * yscale;
    }
    services.drawSprite(spriteIndex, image, element.layerX + xoffset, element.layerY + yoffset, xscale,
                        yscale, colour, alpha);
    // The caller draws this track's sub-tracks next under the same world matrix, so they must not
    // see the divided one.
    if (worldChanged) GR_SetMatrix(MATRIX_WORLD, before);
}

// Draws the sequences nested in this track's keys, mapping the outer head to a head in each nested
// sequence and walking its tracks with this node's children.
void Sequence_DrawSequenceTrack(const ViewRect& rect, const SequenceElementDraw& element,
                                const TrackEvalNode& node, const CSequenceBaseTrack& track, float head,
                                float previousHead, float direction, const CSequence& sequence) {
    // Up to two pairs of first and last key index, both inclusive.
    int ranges[2][2];
    const int rangeCount = Sequence_GetKeyRange(head, previousHead, direction, track, sequence, ranges);
    const IKeyframeStore* store = track.GetLinkedKeyframeStore();
    if (!store || store->keyType != kTrackSequence) return;
    const int count = store->GetKeyframeCount();
    for (int r = 0; r < rangeCount; ++r) {
        for (int k = std::max(ranges[r][0], 0); k <= ranges[r][1] && k < count; ++k) {
            const KeyframeBase& key = *store->At(k);
            const auto* entry = static_cast<const CSequenceTrackKey*>(key.FirstKey());
            const CSequence* nested = entry ? CSequenceManager_GetSequence(entry->sequence) : nullptr;
            if (!nested) continue;
            // The path gains key, entry and sequence in that order. They are popped in reverse at
            // the end of each pass, also when a continue cuts it short.
            SequenceDraw_Pushed pushKey(&key), pushEntry(entry), pushSequence(nested);
            // A stretched key ignores its own length and runs to the next key, or to the
            // sequence's end for the last one: keys at 10 and 40 give 30.
            float length = key.length;
            if (key.stretch)
                length = (k + 1 < count ? store->At(k + 1)->frame : sequence.length) - key.frame;
            // The range may include keys the head has already left, so the head's whole frame is
            // tested against each. With a key at 10 and length 30, a head of 39.9 counts as 39 and
            // still draws, while 40 does not.
            const int at = SequenceDraw_ToInt(head);
            if (float(at) < key.frame || float(at) >= key.frame + length) continue;
            float rate = sequence.playbackSpeedType == 0 ? nested->playbackSpeed / sequence.playbackSpeed
                                                         : nested->playbackSpeed;
            // Replaces the quotient above, which means nothing for an outer speed of 0. The node's
            // image speed still applies afterwards.
            if (sequence.playbackSpeed == 0) rate = 1;
            if (node.propertyMask & kEvalNodeImageSpeed) rate *= node.imagespeed;
            const float last = key.frame + length - 1;
            // Time since the key's start, scaled by the rate: a key at 10, a head of 25 and a rate
            // of 0.5 give 7.5. The inner maximum keeps the clamp's upper bound from falling below
            // its lower one when the length is under 1.
            float nestedHead = rate * (std::clamp(head, key.frame, std::max(last, key.frame)) - key.frame);
            const float nestedPrevious =
                rate * (std::clamp(previousHead, key.frame, std::max(last, key.frame)) - key.frame);
            float nestedDirection = head < previousHead ? -1.0f : 1.0f;
            bool endPassed = false;
            Sequence_WrapHeadPosition(*nested, &nestedHead, &nestedDirection, &endPassed);
            // The last argument leaves out the shift by the nested sequence's origin.
            Sequence_Draw(rect, element, node.firstChild, nestedHead, nestedPrevious, nestedDirection,
                          *nested, true);
        }
    }
}

// Draws the instances belonging to the key under the head. It creates none: each is looked up by
// the path on the sequence stack.
void Sequence_DrawInstanceTrack(const ViewRect&, const SequenceElementDraw& element, const TrackEvalNode&,
                                const CSequenceBaseTrack& track, float head, float, float,
                                const CSequence& sequence) {
    const IKeyframeStore* store = track.GetLinkedKeyframeStore();
    if (!store || store->keyType != kTrackInstance) return;
    const int keyIndex = store->FindKeyframeIndex(head, sequence.length);
    if (keyIndex < 0) return;
    CSequenceInstance* instance = CSequenceManager_GetInstance(element.sequenceInstance);
    if (!instance) return;
    const SequenceServices& services = Sequence_Services();
    // Instances draw in room space.
    SequenceDraw_WorldScope world;
    Matrix identity;
    Matrix_SetIdentity(&identity);
    GR_SetMatrix(MATRIX_WORLD, identity);
    // The path names the keyframe too, as playback's does when it makes
    // the instances.
    const KeyframeBase* keyframe = store->At(keyIndex);
    SequenceDraw_Pushed pushedKeyframe(keyframe);
    const KeyChannelMap& channels = keyframe->channels;
    for (int slot = 0; slot < channels.Capacity(); ++slot) {
        // Slots with a hash of 0 or less are passed over as holding no entry.
        if (channels.EntryAt(slot).hash <= 0) continue;
        const auto* entry = static_cast<const CInstanceTrackKey*>(channels.EntryAt(slot).value);
        if (!entry || entry->objectIndex < 0) continue;
        // Must come before the stack is copied, since the entry is the last part of the path being
        // looked up.
        SequenceDraw_Pushed pushed(entry);
        if (!services.findTrackInstance) continue;
        const int id = services.findTrackInstance(instance, SequenceStack_Copy());
        if (id >= 0) Sequence_DrawInstance(id);
    }
}

// Draws the subject track only where the mask track has alpha, in three passes: the mask marks the
// stencil, the subject is tested against the marks, and the mask is drawn again to erase them.
void Sequence_DrawClipMaskTrack(const ViewRect& rect, const SequenceElementDraw& element,
                                const TrackEvalNode& node, const CSequenceBaseTrack& track, float head,
                                float previousHead, float direction, const CSequence& sequence) {
    const CSequenceBaseTrack* mask = nullptr;
    const CSequenceBaseTrack* subject = nullptr;
    const TrackEvalNode* maskNode = nullptr;
    const TrackEvalNode* subjectNode = nullptr;
    const TrackEvalNode* child = node.firstChild;
    for (const CSequenceBaseTrack* t = track.firstSubTrack; t && !(mask && subject); t = t->next) {
        // Called for every sub-track visited, even one of neither kind, so that the child node
        // keeps step with the tracks. Of each kind the first one found is used.
        const TrackEvalNode* taken = SequenceDraw_Take(*t, &child);
        if (t->type == kTrackClipMaskMask && !mask) {
            mask = t;
            maskNode = taken;
        } else if (t->type == kTrackClipMaskSubject && !subject) {
            subject = t;
            subjectNode = taken;
        }
    }
    // Without a subject there is nothing to show; without a mask nothing
    // hides it.
    auto pass = [&](const CSequenceBaseTrack* part, const TrackEvalNode* partNode) {
        // Does for the part what Sequence_DrawTracks does for other tracks, except that the part's
        // own matrix is not applied. A disabled part has no node, and the null list then makes the
        // walk draw none of its tracks.
        SequenceDraw_Pushed pushed(part);
        Sequence_DrawTracks(rect, element, partNode ? partNode->firstChild : nullptr, head, previousHead,
                            direction, part->firstSubTrack, sequence);
    };
    if (!subject) return;
    if (!mask) {
        pass(subject, subjectNode);
        return;
    }

    SequenceDraw_ClipStack& clips = SequenceDraw_Clips();
    // Captured for the outermost mask only; a deeper one would record states that a mask has
    // already changed.
    if (clips.count == 0) {
        clips.saved.Capture();
        SequenceDraw_Set(RS_StencilEnable, 1);
    }
    auto* record = new ClipMaskState();
    record->Clear();
    // The outermost mask uses 1, one nested in it uses 2, so levels can be told apart in the
    // stencil.
    record->stencilRef = clips.count + 1;
    record->stencilFunc = 5;
    record->stencilPass = 3;
    // The mask must leave its shape in the stencil without showing on screen or touching depth.
    record->colourWriteEnable = 0;
    record->depthWrite = 0;
    record->Apply();
    if (clips.tail)
        clips.tail->next = record;
    else
        clips.head = record;
    clips.tail = record;
    ++clips.count;
    // Decided by the state before the outermost mask, not the current one. If the alpha test was
    // already on, its settings are kept through all three passes.
    const bool alphaWasOff = clips.saved.alphaTestEnable == 0;
    if (alphaWasOff) SequenceDraw_AlphaMarks();

    // The record leaves the list also when an error passes through.
    SequenceDraw_ClipLevel level;

    // Mask pass: mark the stencil where the mask has alpha.
    pass(mask, maskNode);

    // Subject pass: draw where marked.
    SequenceDraw_Set(RS_StencilPass, 7);
    SequenceDraw_Set(RS_StencilFunc, clips.count < 2 ? 4 : 3);
    // For the outermost mask the subject gets back the colour and depth writes that were in force
    // before masking began.
    SequenceDraw_Set(RS_ColourWriteEnable, clips.count < 2 ? clips.saved.colourWriteEnable : 0);
    SequenceDraw_Set(RS_ZWriteEnable, clips.count < 2 ? clips.saved.depthWrite : 0);
    // The alpha test was turned on just for marking, so the subject is drawn with the earlier
    // settings.
    if (alphaWasOff) {
        SequenceDraw_Set(RS_AlphaTestEnable, 0);
        SequenceDraw_Set(RS_AlphaRef, clips.saved.alphaRef);
        SequenceDraw_Set(RS_AlphaFunc, clips.saved.alphaFunc);
    }
    pass(subject, subjectNode);

    // The mask again, erasing its marks.
    if (alphaWasOff) SequenceDraw_AlphaMarks();
    SequenceDraw_Set(RS_StencilPass, 2);
    SequenceDraw_Set(RS_StencilFunc, 3);
    // Erasing draws the mask's tracks again, so colour writes, and depth writes below, must be off
    // or the mask would appear over the subject.
    SequenceDraw_Set(RS_ColourWriteEnable, 0);
    SequenceDraw_Set(RS_ZWriteEnable, 0);
    pass(mask, maskNode);
}

// Marks all nine states as not to be touched; a record then fills in just those it wants to
// change. The link to the next record is not reset.
void ClipMaskState::Clear() {
    stencilRef = stencilEnable = stencilFunc = stencilPass = kClipMaskLeave;
    colourWriteEnable = depthWrite = alphaTestEnable = alphaRef = alphaFunc = kClipMaskLeave;
}

// Writes only the fields that hold a value, so a mask's record with its five fields set changes
// five states and leaves the other four alone. The two arrays are paired by index and must keep
// the same order.
void ClipMaskState::Apply() const {
    const int states[9] = {RS_StencilRef,      RS_StencilEnable,     RS_StencilFunc,
                           RS_StencilPass,     RS_ColourWriteEnable, RS_ZWriteEnable,
                           RS_AlphaTestEnable, RS_AlphaRef,          RS_AlphaFunc};
    const int32_t values[9] = {stencilRef, stencilEnable,   stencilFunc, stencilPass, colourWriteEnable,
                               depthWrite, alphaTestEnable, alphaRef,    alphaFunc};
    for (int i = 0; i < 9; ++i)
        if (values[i] != kClipMaskLeave) SequenceDraw_Set(states[i], values[i]);
}

// Reads all nine states from the render state manager, so a later Apply can put back the whole
// group. It has to run before the first change.
void ClipMaskState::Capture() {
    const RenderStateManager& rs = RenderStates();
    stencilRef = rs.GetRenderState(RS_StencilRef);
    stencilEnable = rs.GetRenderState(RS_StencilEnable);
    stencilFunc = rs.GetRenderState(RS_StencilFunc);
    stencilPass = rs.GetRenderState(RS_StencilPass);
    colourWriteEnable = rs.GetRenderState(RS_ColourWriteEnable);
    depthWrite = rs.GetRenderState(RS_ZWriteEnable);
    alphaTestEnable = rs.GetRenderState(RS_AlphaTestEnable);
    alphaRef = rs.GetRenderState(RS_AlphaRef);
    alphaFunc = rs.GetRenderState(RS_AlphaFunc);
}

// 0 outside masks, 1 inside the outermost, and one more for each mask nested within it.
int ClipMask_Depth() {
    return SequenceDraw_Clips().count;
}

// Draws a list of sibling tracks in order, later ones over earlier ones. Each enabled track of a
// type that owns a node uses up one node, whether or not it is drawn.
void Sequence_DrawTracks(const ViewRect& rect, const SequenceElementDraw& element, const TrackEvalNode* nodes,
                         float head, float previousHead, float direction, const CSequenceBaseTrack* tracks,
                         const CSequence& sequence) {
    const TrackEvalNode* node = nodes;
    for (const CSequenceBaseTrack* track = tracks; track; track = track->next) {
        if (SequenceDraw_Skipped(track->type)) continue;
        if (!track->IsEnabled()) continue;
        // A hidden track hides its sub-tracks too, but its node must still be passed or every
        // later sibling would be drawn with the wrong one.
        if (!track->IsVisible()) {
            if (node) node = node->next;
            continue;
        }
        const TrackEvalNode* own = node;
        if (node) node = node->next;
        SequenceDraw_Pushed pushed(track);
        // Mask and subject tracks are drawn only by the clip mask above them. A track without a
        // node is left out together with its sub-tracks.
        if (track->type == kTrackClipMaskMask || track->type == kTrackClipMaskSubject || !own) continue;
        // Lives until the end of this pass, so sub-tracks build on this track's matrix while the
        // next sibling starts again from the parent's.
        SequenceDraw_WorldScope world;
        world.Prepend(own->matrix);
        switch (track->type) {
        case kTrackGraphic:
            Sequence_DrawGraphicTrack(rect, element, *own, *track, head, previousHead, direction, sequence);
            break;
        case kTrackSequence:
            Sequence_DrawSequenceTrack(rect, element, *own, *track, head, previousHead, direction, sequence);
            break;
        case kTrackClipMask:
            Sequence_DrawClipMaskTrack(rect, element, *own, *track, head, previousHead, direction, sequence);
            break;
        case kTrackInstance:
            Sequence_DrawInstanceTrack(rect, element, *own, *track, head, previousHead, direction, sequence);
            break;
        // Other types draw nothing themselves, yet their matrix and their sub-tracks still count.
        default:
            break;
        }
        // A clip mask drew its sub-tracks itself.
        if (track->firstSubTrack && track->type != kTrackClipMask)
            Sequence_DrawTracks(rect, element, own->firstChild, head, previousHead, direction,
                                track->firstSubTrack, sequence);
    }
}

// Draws a whole sequence from its first track, moved so that its origin falls on the current
// position unless the caller opts out.
void Sequence_Draw(const ViewRect& rect, const SequenceElementDraw& element, const TrackEvalNode* nodes,
                   float head, float previousHead, float direction, const CSequence& sequence,
                   bool skipOrigin) {
    if (skipOrigin || (sequence.xorigin == 0 && sequence.yorigin == 0)) {
        Sequence_DrawTracks(rect, element, nodes, head, previousHead, direction, sequence.firstTrack, sequence);
        return;
    }
    SequenceDraw_WorldScope world;
    Matrix t;
    // Moves by the negated origin: with an origin of (50, 20), the point (50, 20) lands on (0, 0).
    Matrix_BuildTransform(&t, -sequence.xorigin, -sequence.yorigin, 0, 0, 0, 0, 1, 1, 1);
    world.Prepend(t);
    Sequence_DrawTracks(rect, element, nodes, head, previousHead, direction, sequence.firstTrack, sequence);
}

// Entry point for one layer element: finds its instance and sequence and applies the element's
// placement. Nothing is drawn until the instance has an evaluated tree, because matrices and
// values are read from it and not computed here.
void Layer_DrawSequenceElement(const ViewRect& rect, const SequenceElementDraw& element) {
    CSequenceInstance* instance = CSequenceManager_GetInstance(element.sequenceInstance);
    if (!instance || !instance->evalTree) return;
    const CSequence* sequence = CSequenceManager_GetSequence(instance->sequenceIndex);
    if (!sequence) return;
    // The sequence comes first on the path, ahead of the tracks, keys and entries pushed further
    // down.
    SequenceDraw_Pushed pushed(sequence);
    const bool placed = element.x != 0 || element.y != 0 || element.rotation != 0 || element.xscale != 1 ||
                        element.yscale != 1;
    // With the default placement the matrix would be the identity, so the multiplication is left
    // out.
    if (!placed) {
        Sequence_Draw(rect, element, instance->evalTree, instance->headPosition, instance->lastHeadPosition,
                      instance->headDirection, *sequence, false);
        return;
    }
    SequenceDraw_WorldScope world;
    Matrix scale, rotation, e;
    Matrix_SetIdentity(&scale);
    scale.m[0] = element.xscale;
    scale.m[5] = element.yscale;
    Matrix_BuildRotationZ(&rotation, element.rotation);
    // Scale comes before rotation, so the element is stretched along its own axes and then turned.
    Matrix_Multiply(&e, scale, rotation);
    // The position is written in after the product, so it is neither scaled nor rotated: with x =
    // 100, an x scale of 2 and no rotation, a point at 10 lands at 120.
    e.m[12] = element.x;
    e.m[13] = element.y;
    e.m[14] = 0;
    world.Prepend(e);
    Sequence_Draw(rect, element, instance->evalTree, instance->headPosition, instance->lastHeadPosition,
                  instance->headDirection, *sequence, false);
}
