/*
 * Plays sequences: each step it moves every running element's head, evaluates the tracks into a
 * tree of reused nodes, and applies the result to sounds, instances and nested sequences. Update
 * does this for the room and dispatches the crossed messages and moments only after its walk,
 * because handlers may change the room. A shared stack holds the path down to the current key, and
 * copies of it index the instance and voice maps, so preparing and evaluating must push the same
 * objects in the same order. Sprites that are sequences reuse the wrapping and crossing code.
 * SequencePlayback_Install connects everything to its callers.
 */
#include "sequences/SequencePlayback.h"

#include "audio/engine/AudioEngine.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ScriptRef.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/services/ShellServices.h"
#include "data/containers/DsNative.h"
#include "layers/LayerStore.h"
#include "world/async/AsyncEvents.h"
#include "world/events/EventDispatch.h"
#include "world/instance/InstanceCommands.h"
#include "world/instance/InstanceModel.h"
#include "world/room/Room.h"
#include "world/room/RoomRun.h"
#include "world/step/ObjectLists.h"
#include "world/step/WorldStep.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kBroadcastMessage = 76;
// Stands in a node's asset while its instance track has placed nothing at the head.
constexpr int kNoInstance = -4;
// Sibling lists are walked this long at most (a damaged list cannot hang
// the step).
constexpr int kMaxSiblings = 1 << 16;

// Holds plain pointers between queueing and dispatch. An earlier handler may have destroyed the
// instance by then, which is why DispatchMoments asks the registry before it uses one.
struct PendingKeyframe {
    KeyframeBase* keyframe;
    int32_t element;                // messages: element or instance id
    CSequenceInstance* instance;    // moments
};

// Kept between steps: only their counts are reset.
std::vector<PendingKeyframe> g_PendingMessages;
std::vector<PendingKeyframe> g_PendingMoments;
// Kept apart from g_PendingMessages, which Update clears at its start; this list is sent and
// emptied by Sequence_SpriteMessageStep.
std::vector<PendingKeyframe> g_SpritePendingMessages;
// Shared by EvaluateTracks and EvaluatePlanned, which call each other, so levels entered through
// either count against the one limit.
int g_EvaluationDepth = 0;

// Ties the pop to the scope, so an early return or a continue leaves the path as it was found.
// Copying is barred because a copy would pop a second time.
struct StackEntry {
    explicit StackEntry(const void* object) { SequenceStack_Push(object); }
    ~StackEntry() { SequenceStack_Pop(); }
    StackEntry(const StackEntry&) = delete;
    StackEntry& operator=(const StackEntry&) = delete;
};

// The same when push is set, else nothing.
struct StackEntryIf {
    StackEntryIf(const void* object, bool push) : m_pushed(push) {
        if (push) SequenceStack_Push(object);
    }
    ~StackEntryIf() {
        if (m_pushed) SequenceStack_Pop();
    }
    StackEntryIf(const StackEntryIf&) = delete;
    StackEntryIf& operator=(const StackEntryIf&) = delete;

private:
    // Keeps the constructor's choice, so the destructor pops exactly when something was pushed.
    bool m_pushed;
};

// A copy of the room's sequence element ids, walked while methods may add
// or remove elements. Its buffer is kept for the next step; a walk begun
// inside another takes a buffer of its own.
class ElementIds {
public:
    // Moving the shared buffer out leaves an empty one behind, so a walk begun inside this one
    // cannot overwrite these ids. The assign then reuses the capacity that came with the buffer.
    explicit ElementIds(const std::vector<int>& ids) : m_ids(std::move(Spare())) {
        m_ids.assign(ids.begin(), ids.end());
    }
    // Hands the buffer back for the next walk. When walks are nested the outer one ends last, so
    // its buffer is the one that stays.
    ~ElementIds() { Spare() = std::move(m_ids); }
    ElementIds(const ElementIds&) = delete;
    ElementIds& operator=(const ElementIds&) = delete;
    std::vector<int>::const_iterator begin() const { return m_ids.begin(); }
    std::vector<int>::const_iterator end() const { return m_ids.end(); }
    size_t size() const { return m_ids.size(); }
    int operator[](size_t at) const { return m_ids[at]; }

private:
    static std::vector<int>& Spare() {
        static std::vector<int> spare;
        return spare;
    }
    std::vector<int> m_ids;
};

const char* EventMethodName(int type, int subtype) {
    // Null means that sequences have no method for the event; callers test for it before doing any
    // work.
    switch (type) {
    case 0: return subtype == 0 ? "event_create" : nullptr;
    case 1: return subtype == 0 ? "event_destroy" : nullptr;
    case 12: return subtype == 0 ? "event_clean_up" : nullptr;
    case 3:
        return subtype == 0 ? "event_step" : subtype == 1 ? "event_step_begin" : subtype == 2 ? "event_step_end"
                                                                                             : nullptr;
    case kEventOther:
        return subtype == 75 ? "event_async_system" : subtype == kBroadcastMessage ? "event_broadcast_message"
                                                                                   : nullptr;
    default: return nullptr;
    }
}

// A method value of an object: its bound self is dropped for good and it
// runs with self as self; the result is dropped.
void CallMethodSlot(RValue* slot, KXObjectBase* self) {
    if (!slot || slot->Kind() != RValueKind::Object || !slot->obj ||
        slot->obj->objectKind != kObjectKindScriptRef)
        return;
    auto* function = static_cast<CScriptRef*>(slot->obj);
    function->boundSelf.Free();
    RValue_MakeUndefined(&function->boundSelf);
    // The call uses a local copy of the value, so it no longer depends on the slot, which the
    // running method may change or remove.
    RValue method = *slot;
    RValue result;
    RValue_MakeUndefined(&result);
    JS_CallMethod(self, &result, &method, 0, nullptr);
    result.Free();
}

void RunEventMethod(CSequenceInstance* instance, const char* name) {
    // The method is stored on the sequence and shared by all its instances; which one it acts on
    // is decided only by the self passed along.
    CSequence* sequence = CSequenceManager::GetSequence(instance->sequenceIndex);
    if (!sequence) return;
    CallMethodSlot(sequence->FindSlotByName(name), instance);
}

double GameSpeed() {
    return GameSpeedTimer::GetFPS();
}

// --- Evaluation nodes -----------------------------------------------------------------------

TrackEvalNode* AcquireNode(CSequenceBaseClass* owner, TrackEvalNode*** slot) {
    // The slot points at a link, either an owner's first child or the previous node's next. A node
    // already there is reused, otherwise a new one is linked in, and the slot then moves on to
    // this node's next for the following sibling. Nodes thus belong to places in the list and not
    // to tracks, which is why EvaluateTrack compares node->track.
    TrackEvalNode* node = **slot;
    if (!node) {
        node = new TrackEvalNode();
        // At the top level the owner is the sequence instance, which is not a node, so the parent
        // stays unset.
        if (owner->objectKind == kObjectKindEvalNode) node->parent = static_cast<TrackEvalNode*>(owner);
        GC_WriteBarrier(owner, node);
        **slot = node;
    }
    *slot = &node->next;
    return node;
}

void CombineWithParent(TrackEvalNode* node, const TrackEvalNode* parent) {
    // Both masks are read before they are joined, because each group must know who had set it.
    // Only colour, sound and image values are combined here, since position, angle and scale reach
    // the child through the matrices. Their mask bits are still passed down, so an instance below
    // a moved track is positioned too.
    const int32_t own = node->parameterMask;
    const int32_t theirs = parent->parameterMask;
    node->parameterMask = own | theirs;
    // Each group: taken from the parent when only it has it, else combined.
    auto group = [&](int32_t bits, auto combine, auto take) {
        if (!(theirs & bits)) return;
        if (own & bits) combine();
        else take();
    };
    // Multiplied when both have it: 0.5 under a parent's 0.5 gives 0.25. When only the parent has
    // it, the node takes the 0.5 as it is.
    group(0x100400, [&] { for (int c = 0; c < 4; ++c) node->colormultiply[c] *= parent->colormultiply[c]; },
          [&] { for (int c = 0; c < 4; ++c) node->colormultiply[c] = parent->colormultiply[c]; });
    group(0x200, [&] { for (int c = 0; c < 4; ++c) node->coloradd[c] += parent->coloradd[c]; },
          [&] { for (int c = 0; c < 4; ++c) node->coloradd[c] = parent->coloradd[c]; });
    group(0x20, [&] { node->gain *= parent->gain; }, [&] { node->gain = parent->gain; });
    group(0x40, [&] { node->pitch *= parent->pitch; }, [&] { node->pitch = parent->pitch; });
    group(0x80, [&] { node->falloff *= parent->falloff; }, [&] { node->falloff = parent->falloff; });
    group(0x20000, [&] { node->imagespeed *= parent->imagespeed; }, [&] { node->imagespeed = parent->imagespeed; });
    // Added, unlike the image speed: index 2 under a parent's 3 shows 5.
    group(0x40000, [&] { node->imageindex += parent->imageindex; }, [&] { node->imageindex = parent->imageindex; });
}

struct Walk {
    CLayerElement* element;
    CLayer* layer;
    CSequenceInstance* instance;
};

// The keyframe's channel keys in storage order.
template <class Visit> void EachKey(const KeyframeBase* keyframe, Visit visit) {
    const KeyChannelMap& channels = keyframe->channels;
    for (int slot = 0; slot < channels.Capacity(); ++slot) {
        const auto& entry = channels.EntryAt(slot);
        // Slots with a hash of 0 or less hold no entry, and an entry may also carry no key.
        if (entry.hash > 0 && entry.value) visit(entry.value);
    }
}

float KeyLength(const IKeyframeStore* store, int index, float sequenceLength);

// The messages of a sprite's own sequence that its graphic key crossed this
// step: both heads turned into the sprite sequence's frames as drawing
// does (time into the key, scaled by the ratio of the two speeds), then
// wrapped by its loop mode.
void QueueGraphicSpriteMessages(const CSequence* sequence, const CSequence* own, const IKeyframeStore* store,
                                int index, int id, float head, float previousHead, float direction) {
    // A head that stood still has crossed nothing.
    if (head == previousHead || !own->messageEvents || own->messageEvents->count == 0) return;
    // The index must name an existing keyframe; EvaluateGraphicTrack has already taken a key from
    // it.
    const KeyframeBase* keyframe = store->At(index);
    const float keyLength = KeyLength(store, index, sequence->length);
    // A speed of 0 is replaced by 1, because the ratio below divides by it.
    const float outerSpeed = sequence->playbackSpeed != 0 ? sequence->playbackSpeed : 1.0f;
    // With an own speed of 30 and an outer speed of 60 the ratio is 0.5, so 10 frames into the key
    // are frame 5 of the sprite's sequence. For the other speed type the own speed is first
    // multiplied by the game speed.
    const float speed = own->playbackSpeedType == 0 ? own->playbackSpeed / outerSpeed
                                                    : own->playbackSpeed * float(GameSpeed()) / outerSpeed;
    auto local = [&](float h) {
        // Clamping to the key's span leaves out the time the head spent outside it: on a key from
        // 20 to 30, a head that moved from 18 to 22 counts as moving from 0 to 2.
        return speed * (std::clamp(h, keyframe->frame, keyframe->frame + keyLength) - keyframe->frame);
    };
    float from = local(previousHead), to = local(head);
    if (from == to) return;
    // Each wrap may turn its own direction round, so the two heads use separate copies; only that
    // of the current head is passed on.
    float fromDirection = direction, toDirection = direction;
    bool passed = false;
    Sequence_WrapHeadPosition(*own, &from, &fromDirection, &passed);
    Sequence_WrapHeadPosition(*own, &to, &toDirection, &passed);
    // The factor 0 leaves the rate unscaled, because the speeds are already in the two converted
    // heads.
    Sequence_QueueSpriteMessages(own, id, GameSpeed(), 0.0f, toDirection, from, to);
}

void EvaluateGraphicTrack(CSequence* sequence, CSequenceInstance* instance, TrackEvalNode* node,
                          CSequenceBaseTrack* track, float head, float previousHead, float direction) {
    // Nodes are reused between steps, so the old value is dropped first and each early return
    // below then reads as no sprite.
    node->asset = -1;
    IKeyframeStore* store = track->GetLinkedKeyframeStore();
    // The store may be a linked one, so its key type is checked before its keys are cast to
    // graphic keys.
    if (!store || store->keyType != kTrackGraphic) return;
    const int index = store->FindKeyframeIndex(head, sequence->length);
    const KeyframeBase* keyframe = store->At(index);
    const auto* key = keyframe ? static_cast<const CGraphicTrackKey*>(keyframe->FirstKey()) : nullptr;
    SequenceSpriteFacts sprite;
    if (!key || !Sequence_Services().spriteFacts(key->spriteIndex, &sprite)) return;
    node->asset = key->spriteIndex;
    // The sprite's origin is added only where the matching property bit is clear. EvaluateTrack
    // calls this before it composes the node's matrix, which takes in the origin.
    if (!(node->propertyMask & 1)) node->xorigin += sprite.originX;
    if (!(node->propertyMask & 2)) node->yorigin += sprite.originY;
    const SequenceServices& services = Sequence_Services();
    if (const CSequence* own = services.spriteSequence ? services.spriteSequence(key->spriteIndex) : nullptr;
        own && instance)
        QueueGraphicSpriteMessages(sequence, own, store, index, instance->id, head, previousHead, direction);
}

// Key length: its own, or up to the next keyframe (the sequence's end for
// the last) when stretched.
float KeyLength(const IKeyframeStore* store, int index, float sequenceLength) {
    const KeyframeBase* keyframe = store->At(index);
    if (!keyframe->stretch) return keyframe->length;
    // A stretched key at frame 10 with the next one at 25 is 15 long; as the last key of a
    // sequence of length 60 it is 50 long.
    const KeyframeBase* next = store->At(index + 1);
    return (next ? next->frame : sequenceLength) - keyframe->frame;
}

void EvaluateSequenceTrack(const Walk& walk, CSequence* sequence, TrackEvalNode* node, CSequenceBaseTrack* track,
                           Matrix* matrix, float head, float previousHead, float direction, bool force,
                           bool secondPass) {
    // EvaluateTrack calls this twice. The first pass only adds the nested sequence's origin, which
    // has to be known before the node's matrix is composed; the second runs the nested tracks
    // under the finished matrix.
    node->voice = -1;
    node->nested = nullptr;
    IKeyframeStore* store = track->GetLinkedKeyframeStore();
    if (!store || store->keyType != kTrackSequence) return;
    int first[2] = {-1, -1}, last[2] = {-1, -1};
    const float speed = std::fabs(sequence->playbackSpeed);
    // A negative playback speed is passed as its size with the direction turned round. Up to two
    // ranges of keyframes come back, and a first index of -1 marks one that is not used.
    store->GetKeyframeRanges(sequence->loopMode, speed, sequence->length, previousHead, head,
                             sequence->playbackSpeed < 0 ? -direction : direction, first, last, false, false);
    for (int r = 0; r < 2; ++r) {
        if (first[r] < 0) continue;
        for (int k = first[r]; k <= last[r] && k < store->count; ++k) {
            KeyframeBase* keyframe = store->At(k);
            auto* key = static_cast<CSequenceTrackKey*>(keyframe->FirstKey());
            CSequence* nested = key ? CSequenceManager::GetSequence(key->sequence) : nullptr;
            if (!nested) continue;
            // WalkTracks pushes keyframe, key and nested sequence in this same order. The paths
            // must agree, or the voices and instances prepared for nested tracks would not be
            // found.
            StackEntry pushKeyframe(keyframe), pushKey(key), pushNested(nested);
            const float length = KeyLength(store, k, sequence->length);
            const float at = std::trunc(head);
            // A range may also hold keyframes the head has already left. A key at 10 with length 5
            // covers the whole frames 10 to 14, so a head at 14.9 is inside and one at 15 is not.
            if (!(keyframe->frame <= at && at < keyframe->frame + length)) continue;
            if (!secondPass) {
                if (!(node->propertyMask & 1)) node->xorigin += nested->xorigin;
                if (!(node->propertyMask & 2)) node->yorigin += nested->yorigin;
                continue;
            }
            node->voice = nested->id;
            node->nested = nested;
            GC_WriteBarrier(node, nested);
            // The last whole frame of the key, 14 for a key at 10 with length 5. The maximum keeps
            // it from falling below the start when the key is shorter than one frame, as the clamp
            // needs low <= high.
            const float low = keyframe->frame, high = std::max(low, keyframe->frame + length - 1);
            const float clampedHead = std::clamp(head, low, high);
            const float clampedPrevious = std::clamp(previousHead, low, high);
            float ratio = 1;
            if (sequence->playbackSpeed != 0) {
                // With a nested speed of 30 and an outer speed of 60 the ratio is 0.5, so 8 frames
                // into the key are frame 4 of the nested sequence. An outer speed of 0 keeps the
                // ratio at 1 and avoids the division.
                ratio = nested->playbackSpeed;
                if (sequence->playbackSpeedType == 0) ratio /= sequence->playbackSpeed;
            }
            float nestedHead = ratio * (clampedHead - low);
            const float nestedPrevious = ratio * (clampedPrevious - low);
            // The nested head follows the real motion of the outer one and counts as forward when
            // that stood still.
            float nestedDirection = head < previousHead ? -1.0f : 1.0f;
            bool finished = false, wrapped = false;
            Sequence_WrapHeadPosition(*nested, &nestedHead, &nestedDirection, &finished, &wrapped);
            // The nested nodes hang below this node, so they inherit its colour, gain and other
            // combined values.
            CSequenceManager::EvaluateSequenceTracks(walk.element, nested, walk.instance, &node->firstChild, node,
                                                     matrix, track, nestedHead, nestedPrevious, nestedDirection,
                                                     force);
        }
    }
}

void EvaluateAudioTrack(const Walk& walk, CSequence* sequence, TrackEvalNode* node, CSequenceBaseTrack* track,
                        const Matrix& matrix, float head, float previousHead, float direction) {
    // The instance is used without a test, so whoever evaluates a list with audio tracks must
    // supply one.
    CSequenceInstance* instance = walk.instance;
    node->asset = node->voice = -1;
    IKeyframeStore* store = track->GetLinkedKeyframeStore();
    if (!store || store->keyType != kTrackAudio) return;
    const float gain = instance->volume * node->gain * sequence->volume;
    const float pitch = node->pitch;
    const float x = matrix.m[12], y = matrix.m[13];
    // No keyframe has index -1, so while the instance is finished or paused or the track is
    // hidden, the loop below takes the stopping branch for each voice of the track.
    const int active = instance->finished || instance->paused || !track->IsVisible()
                           ? -1
                           : store->FindKeyframeIndex(head, sequence->length);
    for (int i = 0; i < store->count; ++i) {
        KeyframeBase* keyframe = store->At(i);
        StackEntry pushKeyframe(keyframe);
        EachKey(keyframe, [&](CTrackKeyBase* base) {
            auto* key = static_cast<CAudioTrackKey*>(base);
            StackEntry pushKey(key);
            // Voices are made by SequenceInstance_PrepareAudio under the same path. A key without
            // an entry is passed over, none is added here.
            auto found = instance->voices.find(SequenceStack_Copy());
            if (found == instance->voices.end()) return;
            SequenceVoiceEntry& entry = found->second;
            if (i != active) {
                if (entry.voice >= 0 && Audio_IsPlaying(entry.voice)) Audio_StopSound(entry.voice);
                entry.voice = -1;
                return;
            }
            const bool playing = entry.voice >= 0 && Audio_IsPlaying(entry.voice);
            // A playing voice goes on only if the direction still has the sign it started with and
            // the head moved that way in this step. When a forward loop jumps from its end back to
            // its start, the difference is negative and the sound starts anew.
            const bool keeps = playing && float(entry.direction) * direction > 0 &&
                               (head - previousHead) * float(entry.direction) > 0;
            if (!keeps) {
                if (playing) Audio_StopSound(entry.voice);
                entry.direction = int32_t(direction);
                entry.voice = Audio_PlaySound(entry.emitter, key->soundIndex, key->playbackMode == 0 ? 1 : 0, 1.0f);
                // Where in the sound to begin, in frames: for a key at 10 with length 20 and the
                // head at 15, this is 5 when running forward and 10 + 20 - 1 - 15 = 14 when
                // running backward.
                float offset = entry.direction > 0
                                   ? head - keyframe->frame
                                   : std::max(0.0f, keyframe->frame + keyframe->length - 1 - head);
                // Turns frames into playing time: 30 frames at a rate of 60 become 0.5. A rate of
                // 0 or less leaves the value undivided.
                const float rate = sequence->playbackSpeed * instance->speedScale;
                if (rate > 0) offset /= rate;
                if (entry.voice >= 0) Audio_SetTrackPosition(entry.voice, offset);
            }
            // Set on each evaluation and not only at the start, so a sounding voice follows the
            // track's gain, pitch and position.
            if (entry.voice >= 0 && Audio_IsPlaying(entry.voice)) {
                Audio_EmitterSetGain(entry.emitter, gain);
                Audio_EmitterSetPitch(entry.emitter, pitch);
                Audio_EmitterSetPosition(entry.emitter, x, y, 0);
            }
            node->asset = entry.emitter;
            node->voice = entry.voice;
        });
    }
}

// The matrix as angle, scales and position; a mirrored matrix flips the
// scale that keeps the node's own rotation.
struct Decomposed {
    float angle, xscale, yscale, x, y;
};
Decomposed Decompose(const Matrix& matrix, float rotation) {
    const float* m = matrix.m;
    // The angle is negated because the rotation entries are built with -sine in m[1]: a rotation
    // of 90 gives m[0] = 0 and m[1] = -1, where atan2 finds -90 and the factor makes it 90. The
    // scales are lengths and so come out positive.
    Decomposed d{float(std::atan2(m[1], m[0]) * -57.295776), std::sqrt(m[0] * m[0] + m[1] * m[1]),
                 std::sqrt(m[4] * m[4] + m[5] * m[5]), m[12], m[13]};
    // A negative determinant means that one axis is mirrored, which the lengths cannot show. With
    // xscale -1 and rotation 0 the angle reads -180, so x is flipped and the angle becomes -360, a
    // full turn. With yscale -1 the angle already agrees with the rotation, so y is flipped.
    if (m[0] * m[5] - m[4] * m[1] < 0) {
        if (std::fabs(d.angle - rotation) > 0.0001f) {
            d.xscale = -d.xscale;
            d.angle -= 180;
        } else {
            d.yscale = -d.yscale;
        }
    }
    return d;
}

void ApplyInstanceTrack(const Walk& walk, CSequence* sequence, TrackEvalNode* node, CSequenceBaseTrack* track,
                        const Matrix& matrix, float head) {
    node->asset = kNoInstance;
    IKeyframeStore* store = track->GetLinkedKeyframeStore();
    if (!store || store->keyType != kTrackInstance) return;
    const Decomposed d = Decompose(matrix, node->rotation);
    const int active = store->FindKeyframeIndex(head, sequence->length);
    // Without an element there are no overrides, and white with alpha 1 changes no colour.
    const CLayerElement* e = walk.element;
    const uint32_t overrides = e ? e->overrideFlags : 0;
    const bool layerMoved = walk.layer && (walk.layer->x != 0 || walk.layer->y != 0);
    const uint32_t elementColour = e ? e->blend & 0xFFFFFF : 0xFFFFFF;
    const float elementAlpha = e ? e->alpha : 1.0f;
    for (int i = 0; i < store->count; ++i) {
        KeyframeBase* keyframe = store->At(i);
        StackEntry pushKeyframe(keyframe);
        EachKey(keyframe, [&](CTrackKeyBase* key) {
            StackEntry pushKey(key);
            // Instances are found by the path under which SequenceInstance_PrepareInstances stored
            // them; one that has been destroyed since is passed over.
            auto found = walk.instance->instances.find(SequenceStack_Copy());
            if (found == walk.instance->instances.end()) return;
            CInstance* target = Instance_FindById(found->second.instanceId);
            if (!target) return;
            target->instanceFlags |= int(kInstanceFlagInSequence);
            target->owningSequence = walk.instance;
            GC_WriteBarrier(target, walk.instance);
            // Instances of the other keyframes are hidden and not destroyed, so they are there
            // when the head comes back to them.
            if (i != active) {
                target->instanceFlags &= ~int(kInstanceFlagVisible);
                return;
            }
            node->asset = target->id;
            target->instanceFlags |= int(kInstanceFlagVisible);
            // Each property is written only when the track or the element sets it, or for the
            // position when the layer has moved. Otherwise the instance keeps the value it has.
            if ((node->parameterMask & 0x4000) || (overrides & 0x4000) || layerMoved)
                Instance_SetPosition(target, d.x, d.y);
            if ((node->parameterMask & 0x80100) || (overrides & 0x80000)) Instance_SetImageAngle(target, d.angle);
            if ((node->parameterMask & 0x8000) || (overrides & 0x8000)) {
                Instance_SetImageXScale(target, d.xscale);
                Instance_SetImageYScale(target, d.yscale);
            }
            if ((node->parameterMask & 0x100400) || elementColour != 0xFFFFFF || elementAlpha != 1) {
                float rgb[3] = {node->colormultiply[0], node->colormultiply[1], node->colormultiply[2]};
                // Channel c lies in byte c of the packed colour: 0x8000FF multiplies by 255/255,
                // 0/255 and 128/255.
                if (elementColour != 0xFFFFFF)
                    for (int c = 0; c < 3; ++c)
                        rgb[c] *= float((elementColour >> (8 * c)) & 0xFF) / 255.0f;
                uint32_t blend = 0;
                // Packs the channels back in the same order, cutting off fractions: 0.5 * 255 =
                // 127.5 is stored as 127.
                for (int c = 0; c < 3; ++c)
                    blend |= (uint32_t(int32_t(rgb[c] * 255.0f)) & 0xFF) << (8 * c);
                target->imageBlend = blend;
                target->imageAlpha = node->colormultiply[3] * elementAlpha;
                // Tested after angle and scales were written above, since the flag depends on them
                // as well as on the colour just stored.
                const bool simple = target->imageXScale == 1 && target->imageYScale == 1 &&
                                    target->imageAngle == 0 && blend == 0xFFFFFF && target->imageAlpha == 1;
                if (simple) target->instanceFlags |= int(kInstanceFlagSimpleDraw);
                else target->instanceFlags &= ~int(kInstanceFlagSimpleDraw);
            }
            if (node->parameterMask & 0x20000) target->imageSpeed = node->imagespeed;
            if (node->parameterMask & 0x40000) Instance_SetImageIndex(target, node->imageindex);
        });
    }
}

// --- Crossed keyframes ----------------------------------------------------------------------

// The keyframes of store the head crossed this step, in motion order.
template <class Visit>
void CrossedKeyframes(IKeyframeStore* store, const CSequence* sequence, float rate, float direction, float from,
                      float to, bool includeStart, bool wrapped, Visit visit) {
    if (!store || store->count == 0) return;
    // Folds the sign of the rate into the direction: a rate of -2 running forward becomes a rate
    // of 2 running backward.
    if (rate < 0) {
        rate = -rate;
        direction = -direction;
    }
    int first[2] = {-1, -1}, last[2] = {-1, -1};
    store->GetKeyframeRanges(sequence->loopMode, rate != 0 ? 1.0f / rate : 0.0f, sequence->length, from, to,
                             direction, first, last, includeStart, wrapped);
    for (int r = 0; r < 2; ++r) {
        if (first[r] < 0) continue;
        // A range may run downward when the head moves backward. The end is tested after the
        // visit, so a range of a single keyframe is still visited once.
        const int step = last[r] >= first[r] ? 1 : -1;
        for (int k = first[r];; k += step) {
            if (KeyframeBase* keyframe = store->At(k)) visit(keyframe);
            if (k == last[r]) break;
        }
    }
}

float PlaybackRate(const CSequence* sequence, double gameSpeed) {
    // The result is in frames per game step: a speed of 30 of type 0 at a game speed of 60 gives
    // 0.5. Other types are taken as they are. The game speed must not be 0 for type 0.
    float rate = sequence->playbackSpeed;
    if (sequence->playbackSpeedType == 0) rate = float(rate / gameSpeed);
    return rate;
}

// By sequence id: the sequence and the change counter when both its event
// stores were last found empty. Nothing can fill them without moving the
// counter, so until then the stores are not read again.
struct EventlessMark {
    // Compared as well as the counter, because the table is indexed by id and another sequence may
    // come to hold the same one.
    const CSequence* sequence = nullptr;
    int64_t at = -1;
};
std::vector<EventlessMark> g_Eventless;

bool HasNoEvents(const CSequence* sequence) {
    const size_t id = size_t(sequence->id);
    // The sign is tested before the converted id is used, as a negative id would become a huge
    // index.
    const bool cached = sequence->id >= 0 && id < g_Eventless.size();
    if (cached && g_Eventless[id].sequence == sequence && g_Eventless[id].at == SequenceChangeCounter())
        return true;
    auto empty = [](const IKeyframeStore* store) { return !store || store->count == 0; };
    // A sequence with events gets no mark; its stores are looked at on each call.
    if (!empty(sequence->messageEvents) || !empty(sequence->moments)) return false;
    if (sequence->id < 0) return true;
    if (!cached) g_Eventless.resize(id + 1);
    g_Eventless[id] = {sequence, SequenceChangeCounter()};
    return true;
}

void QueueInstanceEvents(CSequenceInstance* instance, CSequence* sequence, int elementId, double gameSpeed) {
    if (HasNoEvents(sequence)) return;
    float rate = PlaybackRate(sequence, gameSpeed);
    // A speed scale of 0 is left out, so the rate keeps a usable sign and size for finding the
    // crossed keyframes.
    if (instance->speedScale != 0) rate *= instance->speedScale;
    auto queue = [&](IKeyframeStore* store, std::vector<PendingKeyframe>& list) {
        CrossedKeyframes(store, sequence, rate, instance->headDirection, instance->lastHeadPosition,
                         instance->headPosition, true, instance->wrapped != 0,
                         [&](KeyframeBase* k) { list.push_back({k, elementId, instance}); });
    };
    // All elements of one Update share these two lists, so each entry carries its own element id
    // and instance.
    queue(sequence->messageEvents, g_PendingMessages);
    queue(sequence->moments, g_PendingMoments);
}

// Every message text of each pending keyframe as a broadcast: the sequence
// elements' method first, then every instance with the event.
void DispatchMessages(std::vector<PendingKeyframe>& list, const char* eventType) {
    // Handlers may queue more: walk by index over what is there now.
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); ++i) {
        // Copied, because a handler that queues more may make the vector move its storage and
        // leave a reference dangling. The texts are copied below for a like reason: a handler may
        // change the key.
        const PendingKeyframe pending = list[i];
        const auto* key = static_cast<const CMessageEventKey*>(pending.keyframe->FirstKey());
        if (!key) continue;
        const std::vector<std::string> messages = key->messages;
        for (const std::string& message : messages) {
            const DsMapPair pairs[3] = {{"event_type", 0, eventType},
                                        {"element_id", double(pending.element), nullptr},
                                        {"message", 0, message.c_str()}};
            // A reference to the shared variable through which handlers reach the map, so it must
            // be set before the events are performed.
            int& eventData = Variable_DisplayState().eventDataMap;
            eventData = DS_CreateMapFromPairs(3, pairs);
            CSequenceManager::PerformEvent(Room_Current(), kEventOther, kBroadcastMessage);
            const uint64_t stamp = EventPass_TakeStamp();
            ObjectLists_Walk(kEventOther, kBroadcastMessage, stamp, false, [](CInstance* instance) {
                PerformEventCatch(instance, instance, kEventOther, kBroadcastMessage);
            });
            // The map lives for one message only. It is gone before the next text is sent, so a
            // handler must copy whatever it wants to keep.
            if (eventData >= 0) DS_MapDestroy(eventData);
            eventData = -1;
        }
    }
}

void DispatchMoments() {
    const size_t count = g_PendingMoments.size();
    for (size_t i = 0; i < count && i < g_PendingMoments.size(); ++i) {
        const PendingKeyframe pending = g_PendingMoments[i];
        CTrackKeyBase* key = pending.keyframe->FirstKey();
        // The pointer is looked up in the registry before it is used, since an earlier moment or
        // message may have removed the instance.
        if (!key || !CSequenceManager::Instances().Holds(pending.instance)) continue;
        // Sequence_ResolveEventFunctions stored the method under this name. A key without one
        // gives no callable slot, which CallMethodSlot passes over.
        CallMethodSlot(key->FindSlotByName("event"), pending.instance);
    }
}

// --- Preparing the maps ---------------------------------------------------------------------

template <class Visit>
void WalkTracks(CSequenceBaseTrack* first, int depth, Visit& visit) {
    // Goes depth first, and visit sees each track on top of the stack. Sub-tracks, masks and
    // nested sequences all add to the depth, so a sequence that contains itself ends at the limit
    // and does not recurse for ever.
    if (depth >= kSequenceMaxDepth) return;
    int walked = 0;
    for (CSequenceBaseTrack* track = first; track && walked < kMaxSiblings; track = track->next, ++walked) {
        StackEntry pushTrack(track);
        visit(track);
        if (track->type == kTrackClipMask) {
            auto* clip = static_cast<CSequenceClipMaskTrack*>(track);
            if (clip->mask) WalkTracks(clip->mask, depth + 1, visit);
            if (clip->subject) WalkTracks(clip->subject, depth + 1, visit);
        } else if (track->type == kTrackSequence) {
            IKeyframeStore* store = track->GetKeyframeStore();
            for (int k = 0; store && k < store->count; ++k) {
                StackEntry pushKeyframe(store->At(k));
                EachKey(store->At(k), [&](CTrackKeyBase* base) {
                    CSequence* nested = CSequenceManager::GetSequence(static_cast<CSequenceTrackKey*>(base)->sequence);
                    if (!nested) return;
                    // Both stay pushed for the whole nested walk, so a sequence used by two keys
                    // gives two different paths for each key inside it.
                    StackEntry pushKey(base), pushNested(nested);
                    WalkTracks(nested->firstTrack, depth + 1, visit);
                });
            }
        }
        WalkTracks(track->firstSubTrack, depth + 1, visit);
    }
}

// Every key of a track of the given type, with the stack holding its path.
template <class Visit> void EachTrackKey(CSequenceBaseTrack* first, int type, Visit visitKey) {
    auto visit = [&](CSequenceBaseTrack* track) {
        // Other types are passed over here but still walked through, as wanted keys may lie below
        // them.
        if (track->type != type) return;
        IKeyframeStore* store = track->GetKeyframeStore();
        for (int k = 0; store && k < store->count; ++k) {
            StackEntry pushKeyframe(store->At(k));
            EachKey(store->At(k), [&](CTrackKeyBase* key) {
                StackEntry pushKey(key);
                visitKey(key);
            });
        }
    };
    WalkTracks(first, 0, visit);
}

int CreateOwned(CSequenceInstance* owner, int objectIndex, int layerId) {
    // Without a layer the instance is made at depth 0. The result is -1 when none could be made.
    CInstance* made = layerId != -1 ? Instance_CreateLayerOwned(objectIndex, 0, 0, layerId, owner)
                                    : Instance_CreateDepthOwned(objectIndex, 0, 0, 0, owner);
    return made ? made->id : -1;
}

// Frees the sounds alone; TearDownInstance also lets go of the instances.
void ReleaseInstance(CSequenceInstance* instance) {
    SequenceInstance_ReleaseAudio(instance);
}

// The element let the instance go: what it drives is released, what it
// made destroyed (a destroy event may reach back into the map, so the ids
// are taken first), then its voices stop.
void TearDownInstance(CSequenceInstance* instance) {
    std::vector<std::pair<int, bool>> driven;
    for (auto& [path, entry] : instance->instances) {
        if (entry.instanceId < 0 || !Instance_FindById(entry.instanceId)) continue;
        driven.emplace_back(entry.instanceId, entry.created == 1);
        // Unset before anything is destroyed, so a destroy event that reaches back into the map no
        // longer finds the instance.
        entry.instanceId = -1;
    }
    for (auto [id, created] : driven) {
        // Looked up again by id, because the destruction of an earlier one may have taken this one
        // with it.
        CInstance* target = Instance_FindById(id);
        if (!target) continue;
        // The tie is cut before the destruction, so the destroy event sees an instance that no
        // longer belongs to a sequence. Instances that the sequence did not make are only let go.
        target->instanceFlags &= ~int(kInstanceFlagInSequence);
        target->owningSequence = nullptr;
        if (created) Instance_Destroy(target);
    }
    SequenceInstance_ReleaseAudio(instance);
}

// --- Evaluating a sibling list ---------------------------------------------------------------

bool g_FlatEvaluation = true;

// What every track of one sibling list is evaluated with.
struct TrackPass {
    CLayerElement* element;
    CSequence* sequence;
    CSequenceInstance* instance;
    CSequenceBaseClass* owner;
    // One matrix serves the whole walk. On entry it holds what lies above the list; EvaluateTrack
    // multiplies into it on the way down and restores it afterwards.
    Matrix* matrix;
    CSequenceBaseTrack* parentTrack;
    float head, previousHead, direction;
    bool force;
    // Null at the top of an instance's tree, where the owner is the instance itself.
    TrackEvalNode* ParentNode() const {
        return owner->objectKind == kObjectKindEvalNode ? static_cast<TrackEvalNode*>(owner) : nullptr;
    }
};

// One enabled track that gets a node: its parameters applied when the head
// moved (apply), its transform composed, its kind's work done, then what
// lies below it (descend, when descends says there is any) under its matrix.
template <class Apply, class Descends, class Descend>
void EvaluateTrack(const TrackPass& p, CSequenceBaseTrack* track, int type, TrackEvalNode*** slot, Apply apply,
                   Descends descends, Descend descend) {
    const Walk walk{p.element, p.element ? p.element->layer : nullptr, p.instance};
    TrackEvalNode* parentNode = p.ParentNode();
    // The track's path is read only below it and by the kinds that place
    // anything (their voices and instances are found by it).
    const bool below = descends();
    // A track pushed neither for its children nor for its kind would only cost time. For the
    // others the push is needed, or the lookups by path would miss.
    const bool placing = type == kTrackAudio || type == kTrackSequence || type == kTrackInstance;
    const StackEntryIf pushTrack(track, below || placing);
    TrackEvalNode* node = AcquireNode(p.owner, slot);
    // Nodes lie apart on the heap too: the next sibling's is fetched now.
    __builtin_prefetch(node->next);
    // A reused node may have served another track, for instance after a sibling before it was
    // disabled.
    if (node->track != track) {
        node->track = track;
        GC_WriteBarrier(node, track);
    }
    bool evaluated = false;
    // Parameters are read again only when the head has moved or the caller forces it; otherwise
    // the node keeps its last values and matrix.
    if (p.force || p.head != node->lastHeadPosition) {
        // The child may set a bit that the parent has not set, or that the parent has latched.
        // With a parent mask of 6 and a latched mask of 2, bit 4 is blocked while bits 1 and 2 are
        // allowed.
        const int32_t allowed = parentNode ? (parentNode->latchedMask | ~parentNode->parameterMask) : ~int32_t(0);
        apply(node, allowed);
        node->lastHeadPosition = p.head;
        evaluated = true;
    }
    if (type == kTrackGraphic)
        EvaluateGraphicTrack(p.sequence, p.instance, node, track, p.head, p.previousHead, p.direction);
    if (type == kTrackSequence)
        EvaluateSequenceTrack(walk, p.sequence, node, track, p.matrix, p.head, p.previousHead, p.direction, p.force,
                              false);
    if (evaluated) {
        Matrix_SetTrackTransformPlanar(&node->matrix, node->x, node->y, node->xscale, node->yscale,
                                       node->rotation, node->xorigin, node->yorigin);
        // A parent's matrix starts by subtracting its origin. Adding that origin here cancels it,
        // so a child at 0, 0 lands on the parent's position and not on its top left corner. Bit 1
        // of the parent track's traits leaves this out.
        if (parentNode && p.parentTrack && !(p.parentTrack->traits & 1)) {
            Matrix origin;
            Matrix_SetTranslation(&origin, parentNode->xorigin, parentNode->yorigin, 0);
            Matrix_MultiplyPlanar(&node->matrix, node->matrix, origin);
        }
        // Done only for freshly applied values. On a node whose head stood still it would combine
        // again on each step, and a gain of 0.5 would keep shrinking.
        if (parentNode) CombineWithParent(node, parentNode);
    }
    // The track's world matrix is only a step on the way down: a track with
    // nothing below it and no kind that places anything leaves it unmade.
    if (!below && !placing) return;
    // The next sibling must start from the same matrix as this track, so the old one is kept and
    // put back after the descent.
    const Matrix saved = *p.matrix;
    Matrix_MultiplyPlanar(p.matrix, node->matrix, saved);
    switch (type) {
    case kTrackAudio:
        EvaluateAudioTrack(walk, p.sequence, node, track, *p.matrix, p.head, p.previousHead, p.direction);
        break;
    case kTrackSequence:
        EvaluateSequenceTrack(walk, p.sequence, node, track, p.matrix, p.head, p.previousHead, p.direction, p.force,
                              true);
        break;
    case kTrackInstance:
        ApplyInstanceTrack(walk, p.sequence, node, track, *p.matrix, p.head);
        break;
    default:
        break;
    }
    // Runs while the shared matrix still includes this track, so the sub-tracks are placed
    // relative to it.
    if (below) descend(node);
    *p.matrix = saved;
}

// The tracks [begin, end) of the plan, one sibling list (the sequence's
// own when begin is 0, else the sub-tracks of p.parentTrack). Once anything
// changed, the rest of the list is walked from the track objects as they
// are now, as the walk itself would have seen it.
void EvaluatePlanned(const TrackPass& p, SequenceTrackPlan* plan, uint32_t begin, uint32_t end,
                     TrackEvalNode** slot) {
    if (g_EvaluationDepth >= kSequenceMaxDepth) return;
    // The counter moves when sequence data changes. A plan built at another count may name tracks
    // that are no longer in the list, so the live track objects are walked instead.
    if (plan->builtAt != SequenceChangeCounter()) {
        CSequenceBaseTrack* first = begin == 0 ? p.sequence->firstTrack : p.parentTrack->firstSubTrack;
        CSequenceManager::EvaluateTracks(p.element, p.sequence, p.instance, slot, p.owner, p.matrix, p.parentTrack,
                                         first, p.head, p.previousHead, p.direction, p.force);
        return;
    }
    ++g_EvaluationDepth;
    // A track's sub-tracks stand directly behind it: a track at 4 whose end is 7 owns 5 and 6, and
    // its next sibling is at 7.
    for (uint32_t i = begin; i < end;) {
        // Not reallocated while the plan is in use.
        const SequenceFlatTrack& flat = plan->tracks[i];
        CSequenceBaseTrack* track = flat.track;
        EvaluateTrack(
            p, track, flat.type, &slot,
            [&](TrackEvalNode* node, int32_t allowed) {
                TrackEvalNode::ApplyPlannedParameters(plan, flat, p.head, node, allowed);
            },
            [&] { return flat.evaluatedSubTracks != 0; },
            [&](TrackEvalNode* node) {
                // The sub-tracks get the same heads and matrix, with this node as their owner and
                // this track as their parent.
                TrackPass below = p;
                below.owner = node;
                below.parentTrack = track;
                EvaluatePlanned(below, plan, i + 1, flat.end, &node->firstChild);
            });
        i = flat.end;
        // Evaluating a track can itself change sequence data. The rest of the list is then taken
        // from track->next, and slot already points behind the nodes used so far.
        if (plan->builtAt != SequenceChangeCounter()) {
            // EvaluateTracks counts a level of its own for this same list. The depth is lowered
            // around the call and raised again, so the decrement at the end still balances.
            --g_EvaluationDepth;
            CSequenceManager::EvaluateTracks(p.element, p.sequence, p.instance, slot, p.owner, p.matrix,
                                             p.parentTrack, track->next, p.head, p.previousHead, p.direction,
                                             p.force);
            ++g_EvaluationDepth;
            break;
        }
    }
    --g_EvaluationDepth;
}

// --- Step points ----------------------------------------------------------------------------

void StepSequenceEvent(int subtype) {
    CSequenceManager::PerformEvent(Room_Current(), 3, subtype);
}

void StepSequenceUpdate() {
    CSequenceManager::Update(Room_Current());
}

void AsyncSystemEvent() {
    CSequenceManager::PerformEvent(Room_Current(), kEventOther, 75);
}

} // namespace

namespace CSequenceManager {

void PerformInstanceEvent(CSequenceInstance* instance, int type, int subtype) {
    const char* name = EventMethodName(type, subtype);
    if (!instance || !name) return;
    // Unlike PerformEvent this does not look at paused or finished, so the caller can still reach
    // an instance that stands still.
    RunEventMethod(instance, name);
}

void PerformEvent(RoomModel* room, int type, int subtype) {
    const char* name = EventMethodName(type, subtype);
    if (!room || !room->layerStore || !name) return;
    const ElementIds ids(room->layerStore->sequenceElements);
    for (int id : ids) {
        // Each id is looked up anew, because a method run for an earlier element may have removed
        // this one.
        const CLayerElement* element = Layer_FindElement(room, id, nullptr);
        CSequenceInstance* instance = element ? GetInstance(element->sequenceInstance) : nullptr;
        if (!instance || instance->paused || instance->finished) continue;
        RunEventMethod(instance, name);
    }
}

void EvaluateTracks(CLayerElement* element, CSequence* sequence, CSequenceInstance* instance, TrackEvalNode** slot,
                    CSequenceBaseClass* owner, Matrix* matrix, CSequenceBaseTrack* parentTrack,
                    CSequenceBaseTrack* firstTrack, float head, float previousHead, float direction, bool force) {
    if (g_EvaluationDepth >= kSequenceMaxDepth) return;
    ++g_EvaluationDepth;
    const TrackPass pass{element, sequence, instance, owner, matrix, parentTrack, head, previousHead, direction, force};
    int walked = 0;
    for (CSequenceBaseTrack* track = firstTrack; track && walked < kMaxSiblings; track = track->next, ++walked) {
        // Tracks lie apart on the heap: the next one is fetched while this
        // one is evaluated.
        __builtin_prefetch(track->next);
        // Parameter tracks get no node; their values are read through the track above them. The
        // test relies on their type constants lying side by side from kTrackReal to kTrackString.
        if (track->type >= kTrackReal && track->type <= kTrackString) continue;
        // A disabled track takes no node either, so the next enabled sibling moves up into its
        // place in the node list.
        if (!track->IsEnabled()) continue;
        EvaluateTrack(
            pass, track, track->type, &slot,
            [&](TrackEvalNode* node, int32_t allowed) {
                TrackEvalNode::ApplyParameterTracks(track, head, sequence->length, node, allowed);
            },
            // A walk over parameter sub-tracks alone would skip every one.
            [&] { return track->firstSubTrack && TrackEvalNode::HasEvaluatedSubTracks(track); },
            [&](TrackEvalNode* node) {
                EvaluateTracks(element, sequence, instance, &node->firstChild, node, matrix, track,
                               track->firstSubTrack, head, previousHead, direction, force);
            });
    }
    --g_EvaluationDepth;
}

void EvaluateSequenceTracks(CLayerElement* element, CSequence* sequence, CSequenceInstance* instance,
                            TrackEvalNode** slot, CSequenceBaseClass* owner, Matrix* matrix,
                            CSequenceBaseTrack* parentTrack, float head, float previousHead, float direction,
                            bool force) {
    __builtin_prefetch(*slot);
    // Null when flat evaluation is off or no plan could be had; the tracks are then walked one
    // object at a time.
    SequenceTrackPlan* plan = g_FlatEvaluation ? Sequence_GetTrackPlan(sequence) : nullptr;
    if (!plan) {
        EvaluateTracks(element, sequence, instance, slot, owner, matrix, parentTrack, sequence->firstTrack, head,
                       previousHead, direction, force);
        return;
    }
    // A counter and not a flag, as a nested sequence may start the same plan again before this use
    // ends. Raise and lower must stay paired, because the tracks are read by reference meanwhile.
    ++plan->inUse;
    const TrackPass pass{element, sequence, instance, owner, matrix, parentTrack, head, previousHead, direction, force};
    EvaluatePlanned(pass, plan, 0, uint32_t(plan->tracks.size()), slot);
    --plan->inUse;
}

void Update(RoomModel* room) {
    // Emptied even when there is no room to step, so nothing left from an earlier step can be sent
    // later.
    g_PendingMessages.clear();
    g_PendingMoments.clear();
    if (!room || !room->layerStore) return;
    const double gameSpeed = GameSpeed();
    const ElementIds ids(room->layerStore->sequenceElements);
    for (size_t at = 0; at < ids.size(); ++at) {
        CLayer* layer = nullptr;
        CLayerElement* element = Layer_FindElement(room, ids[at], &layer);
        CSequenceInstance* instance = element ? GetInstance(element->sequenceInstance) : nullptr;
        // Elements and their instances lie apart on the heap: the next
        // pair is fetched while this one is evaluated.
        if (at + 1 < ids.size())
            if (const CLayerElement* next = Layer_FindElement(room, ids[at + 1], nullptr)) {
                if (const CSequenceInstance* nextInstance = GetInstance(next->sequenceInstance)) {
                    __builtin_prefetch(nextInstance);
                    __builtin_prefetch(&nextInstance->evalTree);
                }
            }
        if (!instance) continue;
        // Skipped when no override is pending and the instance is finished, or is paused and
        // already initialised. A pending override still lets a stopped instance be evaluated once,
        // after which the flags are reset at the end of the loop.
        if (element->overrideFlags == 0 && !((!instance->paused || !instance->initialised) && !instance->finished))
            continue;
        instance->wrapped = 0;
        CSequence* sequence = GetSequence(instance->sequenceIndex);
        if (!instance->initialised) {
            if (sequence) {
                // The sequence is the root of each stored path. The evaluation below pushes it
                // again in the same way, so both build equal paths.
                StackEntry pushSequence(sequence);
                // Keys without an object are passed over before the filter is tested, so a filter
                // of -1 replaces nothing and the call only makes what is missing.
                SequenceInstance_PrepareInstances(instance, sequence->firstTrack, -1, -1, layer ? layer->id : -1);
                SequenceInstance_PrepareAudio(instance, sequence->firstTrack);
            }
            instance->initialised = 1;
        }
        if (!sequence) continue;
        StackEntry pushSequence(sequence);
        // Taken before the head moves. On a stopped instance both positions are then equal and the
        // step covers no distance.
        instance->lastHeadPosition = instance->headPosition;
        const bool wasStopped = instance->paused || instance->finished;
        if (!wasStopped)
            instance->headPosition += instance->speedScale * instance->headDirection * PlaybackRate(sequence, gameSpeed);
        bool finishedNow = false, wrapped = false;
        // May put the head back into the sequence and turn its direction round, both in the
        // instance itself, so it must run before anything reads them for this step.
        Sequence_WrapHeadPosition(*sequence, &instance->headPosition, &instance->headDirection, &finishedNow,
                                  &wrapped);
        instance->wrapped = wrapped ? 1 : 0;

        Matrix m;
        Matrix_SetIdentity(&m);
        const float layerX = layer ? layer->x : 0, layerY = layer ? layer->y : 0;
        // When nothing is moved, turned or scaled the matrix stays the identity and the
        // trigonometry is saved.
        if (sequence->xorigin != 0 || sequence->yorigin != 0 || element->x != 0 || element->y != 0 ||
            element->angle != 0 || element->xscale != 1 || element->yscale != 1 || layerX != 0 || layerY != 0)
            Matrix_BuildTrackTransformPlanar(&m, layerX + element->x, layerY + element->y, element->xscale,
                                             element->yscale, element->angle, sequence->xorigin,
                                             sequence->yorigin);
        // The instance is the owner of the top nodes, whose list starts at evalTree. The heads are
        // those after wrapping, so evaluation and event queueing see the same step.
        EvaluateSequenceTracks(element, sequence, instance, &instance->evalTree, instance, &m, nullptr,
                               instance->headPosition, instance->lastHeadPosition, instance->headDirection,
                               false);
        if (!wasStopped) QueueInstanceEvents(instance, sequence, element->id, gameSpeed);
        // Lets the instances go when the end is reached; they stay in the room with their link to
        // the sequence removed.
        if (finishedNow) SequenceInstance_SetInstancesOwned(instance, 0);
        instance->finished = finishedNow ? 1 : 0;
        element->overrideFlags = 0;
    }
    // Sent only after the last element has been evaluated, so handlers cannot disturb the walk
    // above. Messages go out before moments.
    DispatchMessages(g_PendingMessages, "sequence event");
    DispatchMoments();
}

} // namespace CSequenceManager

void SequencePlayback_SetFlatEvaluation(bool on) {
    // Both ways of walking share EvaluateTrack, so the switch changes how tracks are read and not
    // how they are placed.
    g_FlatEvaluation = on;
}

void Matrix_BuildTrackTransform(Matrix* out, float x, float y, float xscale, float yscale, float rotation,
                                float xorigin, float yorigin) {
    Matrix m, scale, rotate, step;
    Matrix_SetIdentity(&scale);
    scale.m[0] = xscale;
    scale.m[5] = yscale;
    // The order is origin, scale, rotation, position and then whatever out held before. Without an
    // origin the first product would change nothing and is left out.
    if (xorigin != 0 || yorigin != 0) {
        Matrix origin;
        Matrix_SetTranslation(&origin, -xorigin, -yorigin, 0);
        Matrix_Multiply(&m, origin, scale);
    } else {
        m = scale;
    }
    Matrix_BuildRotationZ(&rotate, rotation);
    Matrix_Multiply(&step, m, rotate);
    // Added after the rotation, so the position itself is neither turned nor scaled.
    step.m[12] += x;
    step.m[13] += y;
    // The matrix out is both a factor and the result, so the product is made in a local first.
    Matrix_Multiply(&m, step, *out);
    *out = m;
}

namespace {

// The entries of a planar matrix that are not those of the identity.
struct Planar2D {
    float m0, m1, m4, m5, m12, m13;
};

// Without branches: every entry is compared on every call anyway.
bool IsPlanar(const Matrix& a) {
    const float* m = a.m;
    return (m[2] == 0) & (m[3] == 0) & (m[6] == 0) & (m[7] == 0) & (m[8] == 0) & (m[9] == 0) & (m[10] == 1) &
           (m[11] == 0) & (m[14] == 0) & (m[15] == 1);
}

bool IsFinite(const Planar2D& p) {
    const bool m0 = std::isfinite(p.m0), m1 = std::isfinite(p.m1), m4 = std::isfinite(p.m4),
               m5 = std::isfinite(p.m5), m12 = std::isfinite(p.m12), m13 = std::isfinite(p.m13);
    return m0 & m1 & m4 & m5 & m12 & m13;
}

Planar2D ReadPlanar(const Matrix& a) {
    return {a.m[0], a.m[1], a.m[4], a.m[5], a.m[12], a.m[13]};
}

void WritePlanar(Matrix* out, const Planar2D& p) {
    // Puts the ten entries that a planar matrix does not carry to their identity values before the
    // other six are written.
    Matrix_SetIdentity(out);
    out->m[0] = p.m0;
    out->m[1] = p.m1;
    out->m[4] = p.m4;
    out->m[5] = p.m5;
    out->m[12] = p.m12;
    out->m[13] = p.m13;
}

// Matrix_Multiply's sums in its order from +0. A sum from +0 is never -0,
// so the terms left out (zeros while every entry is finite) change none;
// the leading +0 stays, turning a -0 first product into +0 as it does. A
// non-finite entry anywhere reaches the result, which then says so.
__attribute__((always_inline)) inline Planar2D PlanarProduct(const Planar2D& x, const Planar2D& y) {
    // Points are rows, so x acts first and then y. A move of 10 in x followed by a scale of 2 and
    // a move of 5 gives 10 * 2 + 0 + 5 = 25.
    return {0.0f + x.m0 * y.m0 + x.m1 * y.m4,
            0.0f + x.m0 * y.m1 + x.m1 * y.m5,
            0.0f + x.m4 * y.m0 + x.m5 * y.m4,
            0.0f + x.m4 * y.m1 + x.m5 * y.m5,
            0.0f + x.m12 * y.m0 + x.m13 * y.m4 + y.m12,
            0.0f + x.m12 * y.m1 + x.m13 * y.m5 + y.m13};
}

} // namespace

void Matrix_MultiplyPlanar(Matrix* out, const Matrix& a, const Matrix& b) {
    // Both inputs are read by value before out is written, so on this path out may be one of them.
    // The product is made before it is known to be valid; the tests below decide whether it is
    // used.
    const Planar2D product = PlanarProduct(ReadPlanar(a), ReadPlanar(b));
    const bool planarA = IsPlanar(a), planarB = IsPlanar(b), finite = IsFinite(product);
    // The short sums hold only for two planar inputs and a finite result. Anything else goes
    // through the full product.
    if (!(planarA & planarB & finite)) {
        Matrix_Multiply(out, a, b);
        return;
    }
    WritePlanar(out, product);
}

namespace {

// Matrix_BuildTrackTransform's steps on the planar entries alone, up to the
// product with out.
Planar2D TrackStep(float x, float y, float xscale, float yscale, float rotation, float xorigin, float yorigin) {
    Planar2D m{xscale, 0, 0, yscale, 0, 0};
    // The origin is a translation that acts before the scale. With origin 8 and scale 2 the point
    // 8 lands on 0 and the point 9 on 2.
    if (xorigin != 0 || yorigin != 0) m = PlanarProduct({1, 0, 0, 1, -xorigin, -yorigin}, m);
    // Matrix_BuildRotationZ's entries, kept in registers: its matrix read
    // back whole would wait on the separate stores of them.
    const float angle = rotation * 0.017453292f;
    const float cosine = std::cos(angle), sine = std::sin(angle);
    // With a rotation of 90 the point 1, 0 goes to 0, -1, which is upward where y grows downward.
    Planar2D step = PlanarProduct(m, {cosine, -sine, sine, cosine, 0, 0});
    step.m12 += x;
    step.m13 += y;
    return step;
}

} // namespace

void Matrix_BuildTrackTransformPlanar(Matrix* out, float x, float y, float xscale, float yscale, float rotation,
                                      float xorigin, float yorigin) {
    const Planar2D step = TrackStep(x, y, xscale, yscale, rotation, xorigin, yorigin);
    const Planar2D result = PlanarProduct(step, ReadPlanar(*out));
    const bool planar = IsPlanar(*out), finite = IsFinite(result);
    // Nothing has been written to out yet, so the full version starts from the same input.
    if (!(planar & finite)) {
        Matrix_BuildTrackTransform(out, x, y, xscale, yscale, rotation, xorigin, yorigin);
        return;
    }
    WritePlanar(out, result);
}

void Matrix_SetTrackTransformPlanar(Matrix* out, float x, float y, float xscale, float yscale, float rotation,
                                    float xorigin, float yorigin) {
    // Unlike Matrix_BuildTrackTransformPlanar this ignores what out held before; the transform
    // replaces it.
    const Planar2D step = TrackStep(x, y, xscale, yscale, rotation, xorigin, yorigin);
    // The product with the identity: each sum from +0 of the entry and zeros
    // (a finite step) is the entry with -0 made +0.
    const Planar2D result{0.0f + step.m0,  0.0f + step.m1,  0.0f + step.m4,
                          0.0f + step.m5,  0.0f + step.m12, 0.0f + step.m13};
    if (!IsFinite(result)) {
        // The full version multiplies into out, so the old contents must be made the identity
        // first.
        Matrix_SetIdentity(out);
        Matrix_BuildTrackTransform(out, x, y, xscale, yscale, rotation, xorigin, yorigin);
        return;
    }
    WritePlanar(out, result);
}

void SequenceInstance_Pause(CSequenceInstance* instance) {
    // A second pause is ignored, so voices and instances are touched only on the change from
    // running to paused.
    if (!instance || instance->paused) return;
    instance->paused = 1;
    for (auto& [path, entry] : instance->voices)
        if (entry.voice >= 0 && !Audio_IsPaused(entry.voice)) Audio_PauseSound(entry.voice);
    // While paused the instances no longer count as driven by the sequence. ApplyInstanceTrack
    // claims them again when the tracks are next evaluated.
    SequenceInstance_SetInstancesOwned(instance, 0);
}

void SequenceInstance_Resume(CSequenceInstance* instance) {
    if (!instance || !instance->paused) return;
    instance->paused = 0;
    // Only voices that are really paused are resumed; the instances are left to the next
    // evaluation.
    for (auto& [path, entry] : instance->voices)
        if (entry.voice >= 0 && Audio_IsPaused(entry.voice)) Audio_ResumeSound(entry.voice);
}

void SequenceInstance_SetInstancesOwned(CSequenceInstance* instance, int mode) {
    if (!instance) return;
    for (auto& [path, entry] : instance->instances) {
        CInstance* target = Instance_FindById(entry.instanceId);
        if (!target) continue;
        // Mode 1 claims the instances for the sequence; any other value lets them go. The flag and
        // the link are changed together so that they always agree.
        if (mode == 1) {
            target->instanceFlags |= int(kInstanceFlagInSequence);
            target->owningSequence = instance;
            GC_WriteBarrier(target, instance);
        } else {
            target->instanceFlags &= ~int(kInstanceFlagInSequence);
            target->owningSequence = nullptr;
        }
    }
}

void SequenceInstance_PrepareInstances(CSequenceInstance* instance, CSequenceBaseTrack* firstTrack, int filter,
                                       int replacement, int layerId) {
    if (!instance) return;
    // The caller must have pushed the sequence already, as each stored path starts with it.
    EachTrackKey(firstTrack, kTrackInstance, [&](CTrackKeyBase* base) {
        auto* key = static_cast<CInstanceTrackKey*>(base);
        if (key->objectIndex == -1) return;
        SequencePath path = SequenceStack_Copy();
        auto found = instance->instances.find(path);
        // A filter of -3 matches each key that has an object; any other value must equal the key's
        // object index.
        if (filter == -3 || filter == key->objectIndex) {
            if (found != instance->instances.end()) {
                // The replaced instance is destroyed only if the sequence made it; one put in from
                // outside is left alone.
                if (found->second.created == 1)
                    if (CInstance* old = Instance_FindById(found->second.instanceId)) Instance_Destroy(old);
                instance->instances.erase(found);
            }
            // A replacement of up to 9999 is taken as an object index and gets its instance at a
            // later preparation. A larger one is taken as the id of an existing instance: 12
            // stores object 12 with no instance yet, 100001 stores that instance as not made by
            // the sequence.
            SequenceInstanceEntry entry{key, replacement, -1, 1};
            if (replacement > 9999) entry = SequenceInstanceEntry{key, -1, replacement, 0};
            instance->instances.emplace(std::move(path), entry);
            return;
        }
        if (found != instance->instances.end()) {
            SequenceInstanceEntry& entry = found->second;
            // Makes the instance for an entry that a replacement left with an object only. Entries
            // that already have one are kept, so preparing again makes no duplicates.
            if (entry.objectIndex != -1 && entry.instanceId == -1)
                entry.instanceId = CreateOwned(instance, entry.objectIndex, layerId);
            return;
        }
        const int id = CreateOwned(instance, key->objectIndex, layerId);
        // A failed creation leaves no entry behind, so the next preparation tries again.
        if (id >= 0) instance->instances.emplace(std::move(path), SequenceInstanceEntry{key, -1, id, 1});
    });
}

void SequenceInstance_PrepareAudio(CSequenceInstance* instance, CSequenceBaseTrack* firstTrack) {
    if (!instance) return;
    EachTrackKey(firstTrack, kTrackAudio, [&](CTrackKeyBase* base) {
        if (static_cast<CAudioTrackKey*>(base)->soundIndex == -1) return;
        SequencePath path = SequenceStack_Copy();
        // Existing entries are kept with their voices, so the call can be repeated.
        if (instance->voices.count(path)) return;
        // One emitter per path and not per key: a sequence nested twice gets separate gain and
        // position for each use. No sound starts here; EvaluateAudioTrack does that when the head
        // reaches the key.
        const int emitter = Audio_EmitterCreate();
        if (emitter >= 0) instance->voices.emplace(std::move(path), SequenceVoiceEntry{-1, 1, emitter});
    });
}

void SequenceInstance_ReleaseAudio(CSequenceInstance* instance) {
    for (auto& [path, entry] : instance->voices) {
        // The voice is stopped before the emitter it plays on is freed.
        if (entry.voice >= 0) Audio_StopSound(entry.voice);
        if (entry.emitter >= 0) Audio_EmitterFree(entry.emitter);
        entry = SequenceVoiceEntry{};
    }
    instance->voices.clear();
}

void Sequence_GetObjects(const CSequence* sequence, std::vector<int>* out) {
    if (!sequence) return;
    EachTrackKey(sequence->firstTrack, kTrackInstance, [&](CTrackKeyBase* base) {
        const int object = static_cast<CInstanceTrackKey*>(base)->objectIndex;
        // Objects already in the list are not added again, including those the caller had put
        // there. Keys of nested sequences are walked too.
        if (object != -1 && std::find(out->begin(), out->end(), object) == out->end()) out->push_back(object);
    });
}

int SequenceInstance_FindTrackInstance(CSequenceInstance* instance, const SequencePath& path) {
    if (!instance) return -1;
    auto found = instance->instances.find(path);
    // The result is -1 both for an unknown path and for an entry whose instance was not made yet
    // or has been let go.
    return found == instance->instances.end() ? -1 : found->second.instanceId;
}

void Sequence_QueueSpriteMessages(const CSequence* sequence, int id, double gameSpeed, float speedFactor,
                                  float direction, float from, float to) {
    if (!sequence) return;
    float rate = PlaybackRate(sequence, gameSpeed);
    // A factor of 0 means unscaled and does not stop the rate.
    if (speedFactor != 0) rate *= speedFactor;
    CrossedKeyframes(sequence->messageEvents, sequence, rate, direction, from, to, true, false,
                     [&](KeyframeBase* k) { g_SpritePendingMessages.push_back({k, id, nullptr}); });
}

void Sprite_DispatchMessageEvents() {
    DispatchMessages(g_SpritePendingMessages, "sprite event");
}

void Sprite_ClearMessageEvents() {
    g_SpritePendingMessages.clear();
}

void Sequence_SpriteMessageStep() {
    // The dispatch leaves the list as it is, so the clearing has to follow, or the same messages
    // would go out again next step.
    Sprite_DispatchMessageEvents();
    Sprite_ClearMessageEvents();
}

namespace {

const CSequence* SpriteSequenceOf(const CInstance* instance) {
    const SequenceServices& services = Sequence_Services();
    return services.spriteSequence ? services.spriteSequence(instance->spriteIndex) : nullptr;
}

CSequenceSpriteFramesTrack* SpriteFramesTrackOf(const CSequence* sequence) {
    int walked = 0;
    // Only the sequence's own top tracks are searched, and the first one of the type is used.
    for (CSequenceBaseTrack* t = sequence ? sequence->firstTrack : nullptr; t && walked < kMaxSiblings;
         t = t->next, ++walked)
        if (t->type == kTrackSpriteFrames) return static_cast<CSequenceSpriteFramesTrack*>(t);
    return nullptr;
}

} // namespace

bool Sequence_StepSpriteElement(CLayerElement* element, double framesPerSecond) {
    const SequenceServices& services = Sequence_Services();
    const CSequence* sequence =
        services.spriteSequence ? services.spriteSequence(element->spriteIndex) : nullptr;
    // False tells the caller that the sprite has no sequence. True means that the element was
    // dealt with here, even when its head did not move.
    if (!sequence) return false;
    // Speeds per second stand still while no frame rate is known.
    if (sequence->playbackSpeedType != 1 && framesPerSecond == 0.0) return true;
    // With speed 30 at 60 frames per second, direction 1 and image speed 2, the head moves by 0.5
    // * 1 * 2 = 1 frame.
    float head = element->headPosition +
                 PlaybackRate(sequence, framesPerSecond) * element->headDirection * element->imageSpeed;
    bool endPassed = false;
    // The direction is changed in the element itself, so a head turned round at the end keeps
    // running back in later steps.
    Sequence_WrapHeadPosition(*sequence, &head, &element->headDirection, &endPassed);
    element->headPosition = head;
    // The frame of the keyframe that covers the head; -1 between keyframes.
    CSequenceSpriteFramesTrack* frames = SpriteFramesTrackOf(sequence);
    const IKeyframeStore* keys = frames ? frames->GetLinkedKeyframeStore() : nullptr;
    if (keys && keys->count > 0) {
        const KeyframeBase* key = keys->At(keys->FindKeyframeIndex(head, sequence->length));
        const auto* frame = key ? static_cast<const CSpriteFramesTrackKey*>(key->FirstKey()) : nullptr;
        element->imageIndex = frame ? float(frame->imageIndex) : -1.0f;
    }
    return true;
}

bool Sequence_SetSpriteElementFrame(CLayerElement* element, float value) {
    const SequenceServices& services = Sequence_Services();
    const CSequence* sequence =
        services.spriteSequence ? services.spriteSequence(element->spriteIndex) : nullptr;
    CSequenceBaseTrack* first = sequence ? sequence->firstTrack : nullptr;
    // Only the very first track counts here, so a sprite-frames track further down the list gives
    // false.
    if (!first || first->type != kTrackSpriteFrames) return false;
    const IKeyframeStore* keys = first->GetLinkedKeyframeStore();
    if (!keys || keys->count <= 0) return false;
    const float count = float(keys->count);
    // Brings the value into the range from 0 up to the count: with 5 keys, 7 becomes 2 and -1
    // becomes 4. A value that is not finite becomes 0.
    float v = std::isfinite(value) ? std::fmod(value, count) : 0.0f;
    if (v < 0) v += count;
    // A tiny negative value wraps to the count itself in floats.
    if (!(v < count)) v = 0;
    const float whole = std::floor(v);
    const KeyframeBase* key = keys->At(int(whole));
    element->imageIndex = v;
    // The fraction is spread over the key's length: for 2.5 and a third key at frame 20 with
    // length 10 the head goes to 25.
    if (key) element->headPosition = key->frame + (v - whole) * key->length;
    return true;
}

void Run_SetSequenceHead(CInstance* instance, float head, bool jump) {
    const CSequence* sequence = instance ? SpriteSequenceOf(instance) : nullptr;
    if (!sequence) return;
    // Kept before the new position is stored, since the message search needs both ends of the
    // step.
    const float previous = instance->sequenceFramePosition;
    // The wrap needs the real direction of travel, so the sign of the image speed is multiplied
    // in. It is taken out again below, which keeps the stored direction at 1 or -1.
    float direction = instance->imageSpeed * instance->sequenceHeadDirection;
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(*sequence, &head, &direction, &finished, &wrapped);
    instance->sequenceFramePosition = head;
    // The loop mode may turn the head round; a stopped head keeps its way.
    if (direction != 0) instance->sequenceHeadDirection = (direction < 0) == (instance->imageSpeed < 0) ? 1.0f : -1.0f;
    if (CSequenceSpriteFramesTrack* frames = SpriteFramesTrackOf(sequence)) {
        // A negative result means that no frame lies under the head; the instance then goes on
        // showing its last image.
        const float image = frames->EvaluateImageIndex(head);
        if (image >= 0) instance->imageIndex = image;
    }
    // A jump sets the head without passing over what lies between, so it queues no messages.
    if (!jump && sequence->playbackSpeed != 0)
        Sequence_QueueSpriteMessages(sequence, instance->id, GameSpeed(), instance->sequenceSpeedFactor,
                                     instance->imageSpeed < 0 ? -1.0f : 1.0f, previous, head);
    // Comes last, so the handler sees the new head, direction and image.
    if (finished || wrapped) PerformEventCatch(instance, instance, kEventOther, 7);
}

float Run_ImageIndexToHead(CInstance* instance, float index) {
    const CSequence* sequence = instance ? SpriteSequenceOf(instance) : nullptr;
    CSequenceSpriteFramesTrack* frames = SpriteFramesTrackOf(sequence);
    const IKeyframeStore* store = frames ? frames->GetLinkedKeyframeStore() : nullptr;
    const int count = store ? store->count : 0;
    const float images = Instance_GetImageNumber(instance);
    // Without keyframes or images there is nothing to map onto, and the index is returned as the
    // head.
    if (count == 0 || !(images > 0)) return index;
    // Splits the index into whole rounds and a place within one. With 4 images and 4 keys of
    // length 10 at 0, 10, 20 and 30, index 6.5 gives 1.625: one round, p = 2.5, key 2 and t = 0.5.
    // The head is then 1 * 40 + 20 + 5 = 65.
    const float c = index / images;
    const float whole = std::floor(c);
    const float p = float(count) * (c - whole);
    int j = int(std::trunc(p));
    const float t = p - float(j);
    // The fraction is taken first; the clamp only keeps the key index within the store.
    j = std::clamp(j, 0, count - 1);
    const KeyframeBase* last = store->At(count - 1);
    const KeyframeBase* at = store->At(j);
    return whole * std::trunc(last->frame + last->length) + at->frame + t * at->length;
}

namespace {

// The keyframes of a sprite's sprite-frames track, for the instance model's
// image index writes.
const IKeyframeStore* SpriteFrameKeys(int spriteIndex) {
    const SequenceServices& services = Sequence_Services();
    const CSequence* sequence = services.spriteSequence ? services.spriteSequence(spriteIndex) : nullptr;
    CSequenceSpriteFramesTrack* frames = SpriteFramesTrackOf(sequence);
    return frames ? frames->GetLinkedKeyframeStore() : nullptr;
}

int SpriteFrameKeyCount(int spriteIndex) {
    const IKeyframeStore* store = SpriteFrameKeys(spriteIndex);
    return store ? store->GetKeyframeCount() : 0;
}

void SpriteFrameKey(int spriteIndex, int key, float* time, float* length) {
    const IKeyframeStore* store = SpriteFrameKeys(spriteIndex);
    // An index outside the store gives a time and a length of 0.
    const KeyframeBase* at = store && key >= 0 && key < store->count ? store->At(key) : nullptr;
    *time = at ? at->frame : 0.0f;
    *length = at ? at->length : 0.0f;
}

} // namespace

bool Sequence_AdvanceSpriteImage(CInstance* instance) {
    const CSequence* sequence = SpriteSequenceOf(instance);
    if (!sequence) return false;
    if (CSequenceSpriteFramesTrack* frames = SpriteFramesTrackOf(sequence); frames && frames->GetKeyframeCount() > 0) {
        // The comparison needs the image that belongs to the old head, so it must be made before
        // the head advances below.
        const float shown = frames->EvaluateImageIndex(instance->sequenceFramePosition);
        // A script moved image_index: the head jumps to show it.
        if (std::fabs(instance->imageIndex - shown) > 1e-5f)
            Run_SetSequenceHead(instance, Run_ImageIndexToHead(instance, instance->imageIndex), true);
    }
    const float speed = PlaybackRate(sequence, GameSpeed());
    // The ordinary advance, made with jump off so that crossed messages are queued. At 30 frames
    // per second and a game speed of 60, an image speed of 1 moves the head by half a frame.
    Run_SetSequenceHead(instance,
                        instance->sequenceFramePosition +
                            instance->imageSpeed * instance->sequenceHeadDirection * speed,
                        false);
    return true;
}

void SequencePlayback_Install() {
    // The present hooks are read, changed and written back, so those set by others are kept.
    StepHooks step = WorldStep_Hooks();
    step.sequenceEvent = StepSequenceEvent;
    step.sequenceUpdate = StepSequenceUpdate;
    step.spriteMessages = Sequence_SpriteMessageStep;
    step.sequenceImage = Sequence_AdvanceSpriteImage;
    WorldStep_SetHooks(step);
    Instance_SetSpriteFrameTrackHooks(SpriteFrameTrackHooks{SpriteFrameKeyCount, SpriteFrameKey});
    Async_SetSystemEventHook(AsyncSystemEvent);
    // The releaser frees only sounds, while the teardown set next also lets go of or destroys the
    // instances.
    Sequence_SetInstanceReleaser(ReleaseInstance);
    Sequence_SetInstanceTeardown(TearDownInstance);
    LayerSequenceHooks layers;
    layers.performInstanceEvent = CSequenceManager::PerformInstanceEvent;
    layers.pause = SequenceInstance_Pause;
    layers.resume = SequenceInstance_Resume;
    layers.stepSpriteElement = Sequence_StepSpriteElement;
    layers.setSpriteElementFrame = Sequence_SetSpriteElementFrame;
    Layer_SetSequenceHooks(layers);
}
