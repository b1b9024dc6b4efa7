// The model's objects as collector objects: change stamps, what each keeps
// alive, what each releases when freed, and the registries that own
// sequences, sequence instances, curves and tracks.
#include "render/sequencemodel/SequenceModel.h"

#include "core/base/Hash.h"
#include "core/code/ArgumentReaders.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "core/services/Instance.h"

#include <cstring>
#include <strings.h>

// Stamps model objects with values from one global change counter, tells the collector what each
// object reaches, and keeps the registries that turn integer ids into sequences, instances, curves
// and tracks. A query refreshes an object's stamp from its children when the counter has moved
// since the last check, so one bump makes the cached checks stale across the model. Keys and
// instances name sequences and curves by slot index, and their Mark methods resolve the index
// before greying the target. Creation places an object in a slot and in the object container.
// Removal undoes both, while the Free and PreFree overrides drop registrations and back pointers
// that would otherwise outlive the object.
int64_t g_SequenceChangeCounter = 1;

namespace {

// The map holds plain pointers and keeps no track alive, so a track has to erase its own entry
// before its memory goes. As a function-local static it is built on first call, whatever the
// start-up order of other files.
OpenHashMap<int32_t, CSequenceBaseTrack*>& TrackRegistry() {
    static OpenHashMap<int32_t, CSequenceBaseTrack*> registry{128};
    return registry;
}
// Ids start at 0 and are not handed out again when a track dies, so a stale id finds nothing
// rather than a newer track.
int32_t g_TrackIdCounter = 0;

SlotRegistry<CSequence>& SequenceSlots() {
    static SlotRegistry<CSequence> slots;
    return slots;
}
SlotRegistry<CSequenceInstance>& InstanceSlots() {
    static SlotRegistry<CSequenceInstance> slots;
    return slots;
}
SlotRegistry<CAnimCurve>& CurveSlots() {
    static SlotRegistry<CAnimCurve> slots;
    return slots;
}

// Accepts null, so the Mark methods can pass optional fields and failed slot lookups straight in.
void Grey(KXObjectBase* object) {
    if (object) GC_MarkObjectGray(object, false);
}

// Takes over a new object: either it gets a slot and is returned, or it is deleted and the caller
// gets null.
template <class T> T* Registered(SlotRegistry<T>& registry, T* object) {
    if (registry.Place(object) >= 0) return object;
    delete object;
    return nullptr;
}

void (*g_ScriptClassBinder)(KXObjectBase*, SequenceScriptClass) = nullptr;

} // namespace

// Objects built before a binder is set are not bound later, because binding happens inside their
// constructors.
void Sequence_SetScriptClassBinder(void (*bind)(KXObjectBase* object, SequenceScriptClass scriptClass)) {
    g_ScriptClassBinder = bind;
}

void SequenceScript_Bind(KXObjectBase* object, SequenceScriptClass scriptClass) {
    if (g_ScriptClassBinder) g_ScriptClassBinder(object, scriptClass);
}

// --- Base class ------------------------------------------------------------------------------

CSequenceBaseClass::CSequenceBaseClass(int kind) : KXObjectBase(0, RValueKind::Unset) {
    GC_RegisterObject(this);
    // With the counter at 7, the new object gets 7 in both fields and the counter becomes 8.
    // validatedAt is thus already behind, so the first query runs UpdateChangeStamp and picks up
    // children added after construction.
    validatedAt = changeStamp = g_SequenceChangeCounter++;
    objectKind = kind;
}

CSequenceBaseClass::~CSequenceBaseClass() {
    // Freed by the collector the index is gone already; deleted directly
    // (a refused registration) it is not.
    GC_ReleaseIndex(this);
}

// Walks the children at most once per counter value. With validatedAt 7 and the counter at 9, the
// stamp is refreshed and validatedAt becomes 9; further queries compare stamps directly until
// something bumps the counter again.
bool CSequenceBaseClass::HasChangedSince(int64_t stamp) {
    if (validatedAt < g_SequenceChangeCounter) {
        UpdateChangeStamp();
        validatedAt = g_SequenceChangeCounter;
    }
    return stamp < changeStamp;
}

int64_t CSequenceBaseClass::MarkChanged() {
    // Taking a fresh stamp also moves the counter, which is what makes parents look at their
    // children again. No parent is notified directly.
    changeStamp = g_SequenceChangeCounter++;
    return g_SequenceChangeCounter;
}

// Raises this object's stamp to the child's if that is newer; it does not lower it.
// HasChangedSince comes first because it refreshes the child, so child->changeStamp is current
// when it is compared.
void CSequenceBaseClass::Aggregate(CSequenceBaseClass* child, int64_t s0) {
    if (child && child->HasChangedSince(s0) && child->changeStamp > changeStamp) changeStamp = child->changeStamp;
}

// The object is gone on return, so an override must do its own clean-up before calling this.
void CSequenceBaseClass::Free(bool keepMap) {
    FreeContents(keepMap, nullptr);
    delete this;
}

void CSequenceBaseClass::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    FreeContents(keepMap, deferred);
    delete this;
}

// --- Keys ------------------------------------------------------------------------------------

CTrackKeyBase::CTrackKeyBase() : CSequenceBaseClass(kObjectKindTrackKey) {}

CGraphicTrackKey::CGraphicTrackKey() {
    // The type is stored before the binder runs, so the callback can already read keyType. The
    // other key constructors keep the same order.
    keyType = KeyTypeOf<CGraphicTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::GraphicKey);
}
CInstanceTrackKey::CInstanceTrackKey() {
    keyType = KeyTypeOf<CInstanceTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::InstanceKey);
}
CSequenceTrackKey::CSequenceTrackKey() {
    keyType = KeyTypeOf<CSequenceTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::SequenceKey);
}
CAudioTrackKey::CAudioTrackKey() {
    keyType = KeyTypeOf<CAudioTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::AudioKey);
}
CSpriteFramesTrackKey::CSpriteFramesTrackKey() {
    keyType = KeyTypeOf<CSpriteFramesTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::SpriteFramesKey);
}
CBoolTrackKey::CBoolTrackKey() {
    keyType = KeyTypeOf<CBoolTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::BoolKey);
}
CStringTrackKey::CStringTrackKey() {
    keyType = KeyTypeOf<CStringTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::StringKey);
}
CColorTrackKey::CColorTrackKey() {
    keyType = KeyTypeOf<CColorTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::ColourKey);
}
CRealTrackKey::CRealTrackKey() {
    keyType = KeyTypeOf<CRealTrackKey>();
    SequenceScript_Bind(this, SequenceScriptClass::RealKey);
}
CMessageEventKey::CMessageEventKey() {
    keyType = KeyTypeOf<CMessageEventKey>();
    SequenceScript_Bind(this, SequenceScriptClass::MessageKey);
}
CMomentEventKey::CMomentEventKey() {
    keyType = KeyTypeOf<CMomentEventKey>();
    SequenceScript_Bind(this, SequenceScriptClass::MomentKey);
    // Gives the key an "event" variable from the start, holding -1 until something is assigned.
    AddReal("event", -1.0, 0);
}

bool CSequenceTrackKey::Mark(uint32_t* markBits, int bitCount) {
    if (!CTrackKeyBase::Mark(markBits, bitCount)) return false;
    // The key stores a slot index, not a pointer. Once the sequence has left its slot this key no
    // longer keeps it alive, and the same index may later name another sequence.
    Grey(SequenceSlots().Get(sequence));
    return true;
}

// A nonzero flag selects the embedded curve even when curveIndex also names a registered one.
// Otherwise the registry decides.
CAnimCurve* CCurveKeyBase::Curve() const {
    if (embeddedCurveFlag != 0) return embeddedCurve;
    return CurveSlots().Get(curveIndex);
}

bool CCurveKeyBase::Mark(uint32_t* markBits, int bitCount) {
    if (!CTrackKeyBase::Mark(markBits, bitCount)) return false;
    // Both curves are greyed whatever the flag says, so changing the flag does not leave Curve()
    // pointing at a curve the collector has skipped.
    Grey(CurveSlots().Get(curveIndex));
    Grey(embeddedCurve);
    return true;
}

// Channel 0 is the top byte and channels 1 to 3 run upwards from the lowest byte. For 0x80FF4020,
// channel 0 gives 128/255, channel 1 gives 32/255, channel 2 gives 64/255 and channel 3 gives 1.0.
// Other channel numbers give 0.
double Colour_GetChannel(uint32_t colour, int channel) {
    static const int shifts[4] = {24, 0, 8, 16};
    if (channel < 0 || channel > 3) return 0.0;
    return double((colour >> shifts[channel]) & 0xFFu) / 255.0;
}

// --- Keyframes -------------------------------------------------------------------------------

KeyframeBase::KeyframeBase(int type) : CSequenceBaseClass(kObjectKindKeyframe), keyType(type) {
    SequenceScript_Bind(this, SequenceScriptClass::Keyframe);
}

// Returns the first entry in table order, which need not be the lowest channel or the one inserted
// first. Slots with a hash of 0 or less are skipped as unused.
const KeyChannelMap::Entry* KeyframeBase::FirstChannelEntry() const {
    for (int i = 0; i < channels.Capacity(); ++i)
        if (channels.EntryAt(i).hash > 0) return &channels.EntryAt(i);
    return nullptr;
}

bool KeyframeBase::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseClass::Mark(markBits, bitCount)) return false;
    for (int i = 0; i < channels.Capacity(); ++i)
        if (channels.EntryAt(i).hash > 0) Grey(channels.EntryAt(i).value);
    return true;
}

void KeyframeBase::UpdateChangeStamp() {
    // The stamp from before the walk is the common baseline for all children, since Aggregate
    // raises changeStamp on the way. Starting at 4 with keys stamped 9 and 7, the first lifts it
    // to 9 and the second leaves it there.
    const int64_t s0 = changeStamp;
    for (int i = 0; i < channels.Capacity(); ++i) {
        if (channels.EntryAt(i).hash <= 0) continue;
        CTrackKeyBase* key = channels.EntryAt(i).value;
        // Real keys also stand for the registered curves they name; the key
        // itself counts too, or a written value would never reach the
        // point lists built from it.
        if (keyType == kTrackReal && key)
            Aggregate(CurveSlots().Get(static_cast<CRealTrackKey*>(key)->curveIndex), s0);
        Aggregate(key, s0);
    }
}

// --- Tracks ----------------------------------------------------------------------------------

CSequenceBaseTrack::CSequenceBaseTrack(int trackType)
    : CSequenceBaseClass(kObjectKindSequenceTrack), id(g_TrackIdCounter++), type(trackType) {
    // From here on the track can be found by id, even though the derived constructor has not run
    // yet.
    TrackRegistry().Insert(id, this);
    SequenceScript_Bind(this, SequenceScriptClass::Track);
}

CSequenceBaseTrack::~CSequenceBaseTrack() {
    // Still in the collector's table: deleted directly on the main thread
    // (not collected), so the registrations are still there to release.
    if (tableIndex >= 0) ReleaseRegistrations();
    ParameterPlan_Free(parameterPlan);
    // The track owns its tags. The map stores plain pointers, so the values are deleted before the
    // map itself.
    if (!tags) return;
    for (int i = 0; i < tags->Capacity(); ++i)
        if (tags->EntryAt(i).hash > 0) delete tags->EntryAt(i).value;
    delete tags;
}

// Lists the types whose constructors create a keyframe store. A new track type with a store needs
// an entry here as well as in SequenceTrack_New.
bool CSequenceBaseTrack::HasStore(int trackType) {
    switch (trackType) {
    case kTrackGraphic:
    case kTrackAudio:
    case kTrackReal:
    case kTrackColour:
    case kTrackBool:
    case kTrackString:
    case kTrackSequence:
    case kTrackSpriteFrames:
    case kTrackInstance:
        return true;
    default:
        return false;
    }
}

// The tag of kind 0 must be a TagLink, as the cast relies on it. The target is looked up by id on
// first use and then cached; a failed lookup is not cached, so a target created later is still
// found.
CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack() const {
    if (!tags) return nullptr;
    TrackTag* tag = tags->Find(0, nullptr);
    if (!tag) return nullptr;
    auto* link = static_cast<TagLink*>(tag);
    if (!link->target) link->target = TrackRegistry_Find(link->targetId);
    return link->target;
}

// Follows links to the end of the chain, returning this track if it has none. Visited tracks are
// remembered so a loop ends: with A to B to C and back to A, starting at A returns C. After
// kSequenceMaxDepth hops it returns the track reached so far.
const CSequenceBaseTrack* CSequenceBaseTrack::LastLinkedTrack() const {
    const CSequenceBaseTrack* seen[kSequenceMaxDepth];
    const CSequenceBaseTrack* track = this;
    for (int depth = 0; depth < kSequenceMaxDepth; ++depth) {
        seen[depth] = track;
        const CSequenceBaseTrack* next = track->GetLinkedTrack();
        if (!next) return track;
        for (int i = 0; i <= depth; ++i)
            if (seen[i] == next) return track;
        track = next;
    }
    return track;
}

// Takes ownership of the tag and replaces one of the same kind. Passing the tag already stored
// must return before the delete, or the map would be left holding freed memory.
void CSequenceBaseTrack::AddTag(TrackTag* tag) {
    if (!tags) tags = new OpenHashMap<int32_t, TrackTag*>(8);
    TrackTag* old = tags->Find(tag->kind, nullptr);
    if (old == tag) return;
    delete old;
    tags->Insert(tag->kind, tag);
    SequenceModel_NoteChange();
}

void CSequenceBaseTrack::SetTag(int kind, bool present) {
    if (HasTag(kind) == present) return;
    if (present) {
        // AddTag files the tag under its own kind, not under the argument, so callers should pass
        // a kind that one of these two classes carries.
        AddTag(kind == 1 ? static_cast<TrackTag*>(new TagInvisible) : new TagDisable);
        return;
    }
    // The tag is deleted while the map can still find it; after Erase the pointer would be lost.
    delete tags->Find(kind, nullptr);
    tags->Erase(kind);
    SequenceModel_NoteChange();
}

// Matches the track name against the table without regard to case: "Scale" gives 15, and an
// unnamed or unlisted track gives 0.
void CSequenceBaseTrack::UpdateBuiltinParameter() {
    static const struct {
        const char* name;
        int id;
    } table[] = {{"position", 14},      {"scale", 15},        {"gain", 5},          {"pitch", 6},
                 {"falloff", 7},        {"rotation", 8},      {"blend_add", 9},     {"blend_multiply", 10},
                 {"mask", 12},          {"subject", 13},      {"origin", 16},       {"image_speed", 17},
                 {"image_index", 18},   {"image_angle", 19},  {"image_blend", 20}};
    SequenceModel_NoteChange();
    builtinParameter = 0;
    if (!hasName) return;
    for (const auto& row : table)
        if (strcasecmp(name.c_str(), row.name) == 0) {
            builtinParameter = row.id;
            return;
        }
}

// Leaves builtinParameter as it was, so a caller that renames a track must run
// UpdateBuiltinParameter afterwards. A null text clears hasName, which that method tests.
void CSequenceBaseTrack::SetName(const char* text) {
    hasName = text != nullptr;
    name = text ? text : "";
}

// Ownership here covers the registration too: the curve is marked through this track, and
// ReleaseRegistrations takes it out of the curve registry when the track goes.
void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve) {
    ownedCurves.push_back(curve);
    GC_WriteBarrier(this, curve);
}

// Inserts at the front, so pushing A and then B gives the order B, A, with lastSubTrack still A.
// The track must not be in another list, because its links are overwritten without unlinking it
// there.
void CSequenceBaseTrack::PushSubTrack(CSequenceBaseTrack* track) {
    track->parent = this;
    track->previous = nullptr;
    track->next = firstSubTrack;
    if (firstSubTrack) firstSubTrack->previous = track;
    firstSubTrack = track;
    if (!lastSubTrack) lastSubTrack = track;
    GC_WriteBarrier(this, track);
    SequenceModel_NoteChange();
}

bool CSequenceBaseTrack::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseClass::Mark(markBits, bitCount)) return false;
    for (CAnimCurve* curve : ownedCurves)
        Grey(curve);
    // Greying the parent as well as the first child and next sibling means that reaching one
    // sub-track keeps its whole tree alive.
    Grey(parent);
    Grey(firstSubTrack);
    Grey(next);
    Grey(GetLinkedKeyframeStore());
    Grey(store);
    Grey(GetLinkedTrack());
    return true;
}

// Can run more than once for a track, from Free or PreFree and again from the destructor. Remove
// matches by pointer and returns false the second time, so each curve gives up its container entry
// once. The value check leaves the id alone if it now belongs to another track.
void CSequenceBaseTrack::ReleaseRegistrations() {
    for (CAnimCurve* curve : ownedCurves)
        if (curve && CurveSlots().Remove(curve)) ObjectContainer_Remove(curve);
    const int slot = TrackRegistry().FindIndex(id);
    if (slot >= 0 && TrackRegistry().EntryAt(slot).value == this) TrackRegistry().EraseAt(slot);
}

void CSequenceBaseTrack::PreFree() {
    ReleaseRegistrations();
    CSequenceBaseClass::PreFree();
}

void CSequenceBaseTrack::Free(bool keepMap) {
    // Has to come first, since the base Free ends by deleting this track.
    ReleaseRegistrations();
    CSequenceBaseClass::Free(keepMap);
}

namespace {
template <class K> IKeyframeStore* NewStore(KXObjectBase* owner) {
    auto* store = new CKeyFrameStore<K*>();
    // Tells the collector about the new reference from owner to store. Without it, an incremental
    // pass that had already scanned the owner could miss the store.
    GC_WriteBarrier(owner, store);
    return store;
}
} // namespace

CSequenceGraphicTrack::CSequenceGraphicTrack() : CSequenceBaseTrack(kTrackGraphic) {
    store = NewStore<CGraphicTrackKey>(this);
}
CSequenceAudioTrack::CSequenceAudioTrack() : CSequenceBaseTrack(kTrackAudio) {
    store = NewStore<CAudioTrackKey>(this);
}
CSequenceBoolTrack::CSequenceBoolTrack() : CSequenceBaseTrack(kTrackBool) {
    store = NewStore<CBoolTrackKey>(this);
}
CSequenceStringTrack::CSequenceStringTrack() : CSequenceBaseTrack(kTrackString) {
    store = NewStore<CStringTrackKey>(this);
}
CSequenceSequenceTrack::CSequenceSequenceTrack() : CSequenceBaseTrack(kTrackSequence) {
    store = NewStore<CSequenceTrackKey>(this);
}
CSequenceInstanceTrack::CSequenceInstanceTrack() : CSequenceBaseTrack(kTrackInstance) {
    store = NewStore<CInstanceTrackKey>(this);
}
CSequenceSpriteFramesTrack::CSequenceSpriteFramesTrack() : CSequenceBaseTrack(kTrackSpriteFrames) {
    store = NewStore<CSpriteFramesTrackKey>(this);
}
CSequenceParameterTrack::CSequenceParameterTrack(int trackType) : CSequenceBaseTrack(trackType) {}
CSequenceRealTrack::CSequenceRealTrack() : CSequenceParameterTrack(kTrackReal) {
    store = NewStore<CRealTrackKey>(this);
    // The base constructor has already bound this object as Track, so the binder is called a
    // second time with the more specific class. Colour and clip mask tracks do the same.
    SequenceScript_Bind(this, SequenceScriptClass::RealTrack);
}
CSequenceColorTrack::CSequenceColorTrack() : CSequenceParameterTrack(kTrackColour) {
    store = NewStore<CColorTrackKey>(this);
    SequenceScript_Bind(this, SequenceScriptClass::ColourTrack);
}
CSequenceClipMaskTrack::CSequenceClipMaskTrack() : CSequenceBaseTrack(kTrackClipMask) {
    SequenceScript_Bind(this, SequenceScriptClass::ClipMaskTrack);
}

bool CSequenceClipMaskTrack::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseTrack::Mark(markBits, bitCount)) return false;
    // A track with a link tag does not grey its own mask and subject; the base Mark has already
    // greyed the linked track.
    if (!HasTag(0)) {
        Grey(mask);
        Grey(subject);
    }
    return true;
}

// Returns null for an unknown type, so callers must check. Each track created takes a new id and
// enters the track registry.
CSequenceBaseTrack* SequenceTrack_New(int trackType) {
    switch (trackType) {
    case kTrackGraphic: return new CSequenceGraphicTrack;
    case kTrackAudio: return new CSequenceAudioTrack;
    case kTrackReal: return new CSequenceRealTrack;
    case kTrackColour: return new CSequenceColorTrack;
    case kTrackBool: return new CSequenceBoolTrack;
    case kTrackString: return new CSequenceStringTrack;
    case kTrackSequence: return new CSequenceSequenceTrack;
    case kTrackClipMask: return new CSequenceClipMaskTrack;
    case kTrackClipMaskMask: return new CSequenceClipMask_MaskTrack;
    case kTrackClipMaskSubject: return new CSequenceClipMask_SubjectTrack;
    case kTrackGroup: return new CSequenceGroupTrack;
    case kTrackSpriteFrames: return new CSequenceSpriteFramesTrack;
    case kTrackInstance: return new CSequenceInstanceTrack;
    default: return nullptr;
    }
}

CSequenceBaseTrack* TrackRegistry_Find(int32_t id) {
    return TrackRegistry().Find(id, nullptr);
}

// Shows the id the next track will get without using it up.
int32_t TrackRegistry_NextId() {
    return g_TrackIdCounter;
}

// --- Evaluation nodes ------------------------------------------------------------------------

TrackEvalNode::TrackEvalNode() : CSequenceBaseClass(kObjectKindEvalNode) {
    Matrix_SetIdentity(&matrix);
    SequenceScript_Bind(this, SequenceScriptClass::EvalNode);
}

bool TrackEvalNode::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseClass::Mark(markBits, bitCount)) return false;
    // A sequence track's nested sequences stay alive through its keys.
    Grey(track);
    // These links run in every direction through the tree, so one reachable node holds its
    // parents, siblings, children and nested nodes.
    Grey(nested);
    Grey(next);
    Grey(parent);
    Grey(firstChild);
    return true;
}

// --- Sequences and instances -----------------------------------------------------------------

const char* const SequenceEventNames[8] = {"event_create",           "event_destroy",    "event_clean_up",
                                           "event_step",             "event_step_begin", "event_step_end",
                                           "event_async_system",     "event_broadcast_message"};

CSequence::CSequence() : CSequenceBaseClass(kObjectKindSequence) {
    messageEvents = new CKeyFrameStore<CMessageEventKey*>();
    GC_WriteBarrier(this, messageEvents);
    moments = new CKeyFrameStore<CMomentEventKey*>();
    GC_WriteBarrier(this, moments);
    SequenceScript_Bind(this, SequenceScriptClass::Sequence);
    // Each event name exists as a variable from the start, with -1 until a script or loader
    // assigns one.
    for (const char* name : SequenceEventNames)
        AddReal(name, -1.0, 0);
}

CSequence::~CSequence() {
    // The plan is not greyed in Mark, so it is freed by hand with the sequence.
    SequenceTrackPlan_Free(trackPlan);
}

bool CSequence::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseClass::Mark(markBits, bitCount)) return false;
    Grey(messageEvents);
    Grey(moments);
    // Each track greys the one after it.
    Grey(firstTrack);
    return true;
}

void CSequence::PreFree() {
    // heldBy is the address of someone else's pointer to this sequence. Nulling that pointer stops
    // the holder from using freed memory, and clearing heldBy makes a later call skip the write.
    // The holder's pointer must therefore stay at a valid address while heldBy is set.
    if (heldBy) *heldBy = nullptr;
    heldBy = nullptr;
    CSequenceBaseClass::PreFree();
}

void CSequence::Free(bool keepMap) {
    if (heldBy) *heldBy = nullptr;
    heldBy = nullptr;
    CSequenceBaseClass::Free(keepMap);
}

// Puts the track at the front, so pushing X and then Y gives Y, X, with lastTrack still X. Unlike
// PushSubTrack it does not set a parent.
void CSequence::PushTrack(CSequenceBaseTrack* track) {
    track->previous = nullptr;
    track->next = firstTrack;
    if (firstTrack) firstTrack->previous = track;
    firstTrack = track;
    if (!lastTrack) lastTrack = track;
    GC_WriteBarrier(this, track);
    SequenceModel_NoteChange();
}

void CSequence::SetName(const char* text) {
    hasName = text != nullptr;
    name = text ? text : "";
}

CSequenceInstance::CSequenceInstance() : CSequenceBaseClass(kObjectKindSequenceInstance) {
    SequenceScript_Bind(this, SequenceScriptClass::Instance);
}

bool CSequenceInstance::Mark(uint32_t* markBits, int bitCount) {
    if (!CSequenceBaseClass::Mark(markBits, bitCount)) return false;
    // The sequence is held through its slot, so an instance does not keep a sequence alive once it
    // has been removed from the registry.
    Grey(SequenceSlots().Get(sequenceIndex));
    Grey(evalTree);
    return true;
}

namespace {
// The two hooks run at different times: the releaser from PreFree, and the teardown from an
// explicit DestroyInstance.
void (*g_SequenceInstanceReleaser)(CSequenceInstance*) = nullptr;
void (*g_SequenceInstanceTeardown)(CSequenceInstance*) = nullptr;
} // namespace

void Sequence_SetInstanceTeardown(void (*teardown)(CSequenceInstance* instance)) {
    g_SequenceInstanceTeardown = teardown;
}

void Sequence_SetInstanceReleaser(void (*release)(CSequenceInstance* instance)) {
    g_SequenceInstanceReleaser = release;
}

void CSequenceInstance::PreFree() {
    // Called before the base PreFree, while the instance's own fields are still in place for the
    // callback to read.
    if (g_SequenceInstanceReleaser) g_SequenceInstanceReleaser(this);
    CSequenceBaseClass::PreFree();
}

// --- Registries ------------------------------------------------------------------------------

template <class T> int SlotRegistry<T>::Place(T* object) {
    // Capacity doubles when all slots are taken: 0, 1, 2, 4 and so on. This relies on count
    // matching the number of non-null slots; otherwise the search below could find no gap and
    // return -1.
    if (count == capacity) {
        capacity = capacity == 0 ? 1 : capacity * 2;
        slots.resize(size_t(capacity), nullptr);
    }
    for (int i = 0; i < capacity; ++i)
        if (!slots[size_t(i)]) {
            // The lowest free slot is reused, so with 0, 1 and 3 taken the next object gets id 2.
            // An index kept after a removal may therefore name a different object.
            slots[size_t(i)] = object;
            object->id = i;
            ++count;
            ObjectContainer_Add(object);
            return i;
        }
    return -1;
}

// Empties the slot but keeps the capacity, so other objects' ids do not shift. The container entry
// made by Place is left to the caller, which must call ObjectContainer_Remove as well.
template <class T> bool SlotRegistry<T>::Remove(const T* object) {
    if (!object) return false;
    for (int i = 0; i < capacity; ++i)
        if (slots[size_t(i)] == object) {
            slots[size_t(i)] = nullptr;
            --count;
            return true;
        }
    return false;
}

template <class T> bool SlotRegistry<T>::Holds(const T* object) const {
    if (!object) return false;
    for (T* held : slots)
        if (held == object) return true;
    return false;
}

// Gives up the container entries but deletes no object itself. Ids start again from 0 at the next
// Place.
template <class T> void SlotRegistry<T>::Clear() {
    for (T* held : slots)
        if (held) ObjectContainer_Remove(held);
    slots.clear();
    slots.shrink_to_fit();
    count = capacity = 0;
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here. A registry of a new type needs its own line.
template struct SlotRegistry<CSequence>;
template struct SlotRegistry<CSequenceInstance>;
template struct SlotRegistry<CAnimCurve>;

namespace CSequenceManager {

SlotRegistry<CSequence>& Sequences() {
    return SequenceSlots();
}
SlotRegistry<CSequenceInstance>& Instances() {
    return InstanceSlots();
}
CSequence* NewSequence() {
    return Registered(SequenceSlots(), new CSequence());
}
CSequenceInstance* NewInstance() {
    return Registered(InstanceSlots(), new CSequenceInstance());
}
CSequence* GetSequence(int index) {
    return SequenceSlots().Get(index);
}
CSequenceInstance* GetInstance(int index) {
    return InstanceSlots().Get(index);
}
// The match is exact, including case, and if several sequences share a name the one in the lowest
// slot wins.
CSequence* FindSequence(const char* name) {
    if (!name) return nullptr;
    for (CSequence* sequence : SequenceSlots().slots)
        if (sequence && sequence->hasName && sequence->name == name) return sequence;
    return nullptr;
}
void DestroySequence(CSequence* sequence) {
    if (!sequence) return;
    SequenceSlots().Remove(sequence);
    ObjectContainer_Remove(sequence);
}
void DestroyInstance(CSequenceInstance* instance) {
    if (!instance) return;
    // The hook runs before the slot is emptied, so the callback can still find the instance by its
    // index.
    if (g_SequenceInstanceTeardown) g_SequenceInstanceTeardown(instance);
    InstanceSlots().Remove(instance);
    ObjectContainer_Remove(instance);
}
void Clear() {
    SequenceSlots().Clear();
    InstanceSlots().Clear();
}

} // namespace CSequenceManager

CSequence* Sequence_FromValue(const RValue& value) {
    switch (value.Kind()) {
    case RValueKind::Object:
        // The kind is checked before the cast. A sequence object is accepted even if it is no
        // longer registered, whereas names and indices are resolved through the registry.
        return value.obj && value.obj->objectKind == kObjectKindSequence ? static_cast<CSequence*>(value.obj)
                                                                         : nullptr;
    case RValueKind::String:
        return CSequenceManager::FindSequence(Arg_GetString(&value, 1, 0));
    default:
        return CSequenceManager::GetSequence(Arg_GetInt32(&value, 1, 0));
    }
}

bool Sequence_Exists(int index) {
    return SequenceSlots().Get(index) != nullptr;
}

// Gives -1 for a null name as well as for one that is not found.
int Sequence_FindIndex(const char* name) {
    const CSequence* sequence = CSequenceManager::FindSequence(name);
    return sequence ? sequence->id : -1;
}

const char* Sequence_GetName(int index) {
    const CSequence* sequence = SequenceSlots().Get(index);
    return sequence ? sequence->Name() : nullptr;
}

bool Sequence_IsRegistered(const KXObjectBase* object) {
    // The kind test must pass before the cast in the next step. Reading it needs a live object, so
    // this cannot be used to test a pointer that may have been freed.
    return object && object->objectKind == kObjectKindSequence &&
           SequenceSlots().Holds(static_cast<const CSequence*>(object));
}

CAnimCurve* AnimCurve_New() {
    return Registered(CurveSlots(), new CAnimCurve());
}
CAnimCurve* AnimCurve_Get(int id) {
    return CurveSlots().Get(id);
}
bool AnimCurve_Exists(int id) {
    return CurveSlots().Get(id) != nullptr;
}
CAnimCurve* AnimCurve_Find(const char* name) {
    if (!name) return nullptr;
    for (CAnimCurve* curve : CurveSlots().slots)
        if (curve && curve->hasName && curve->name == name) return curve;
    return nullptr;
}
int AnimCurve_FindIndex(const char* name) {
    const CAnimCurve* curve = AnimCurve_Find(name);
    return curve ? curve->id : -1;
}
const char* AnimCurve_GetName(int id) {
    const CAnimCurve* curve = CurveSlots().Get(id);
    return curve ? curve->Name() : nullptr;
}
// After this the id is free for the next curve. Keys that still store it will resolve to nothing,
// or to the curve that takes the slot.
void AnimCurve_Remove(CAnimCurve* curve) {
    if (!curve) return;
    CurveSlots().Remove(curve);
    ObjectContainer_Remove(curve);
}
void AnimCurve_Clear() {
    CurveSlots().Clear();
}
bool AnimCurve_IsRegistered(const KXObjectBase* object) {
    return object && object->objectKind == kObjectKindAnimCurve &&
           CurveSlots().Holds(static_cast<const CAnimCurve*>(object));
}
SlotRegistry<CAnimCurve>& AnimCurve_Registry() {
    return CurveSlots();
}

// Clears the sequence, instance and curve registries. The track registry is not touched, as tracks
// erase themselves from it when they are freed.
void Sequence_FreeAll() {
    CSequenceManager::Clear();
    AnimCurve_Clear();
}
