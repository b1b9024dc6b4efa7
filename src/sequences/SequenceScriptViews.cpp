// The script view of sequences, sequence instances, tracks, evaluation
// nodes and curve channels: each class's accessor properties on its shared
// prototype, reading and writing the native records directly. Array-valued
// writes check every element before they change anything.
#include "sequences/ScriptViewSupport.h"

#include "core/base/Console.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/value/ValueConversion.h"
#include "core/value/ValueText.h"
#include "data/services/AsyncLoad.h"
#include "layers/LayerStore.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/SequencePlayback.h"
#include "world/room/RoomRun.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <algorithm>
#include <unordered_set>

namespace seqview {

// The guard the unindexed properties call first. kVariableNoIndex marks an access without
// brackets; any other index, 0 included, is reported, and the caller then returns with the result
// or the field untouched.
bool WholeAccess(int index) {
    if (index == kVariableNoIndex) return true;
    Error_Report("trying to index a property which is not an array");
    return false;
}

// A null object reads as the number -1, which is how a script sees an absent mask, parent or
// linked track. The old value is freed first because kind and pointer are then overwritten
// directly.
void ReturnObject(RValue* result, KXObjectBase* object) {
    if (!object) {
        RValue_AssignReal(result, -1.0);
        return;
    }
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->obj = object;
}

// The checks run in this order because obj may only be read once the value is known to hold an
// object. The objectKind test is what makes the static_casts of the callers valid.
KXObjectBase* ObjectOfKind(const RValue* value, int kind) {
    if (value->Kind() != RValueKind::Object || !value->obj || value->obj->objectKind != kind) return nullptr;
    return value->obj;
}

// One member for an indexed access, otherwise a new array of them all. With 3 members, index 2
// gives the last, while 3 and -1 are reported and leave the result alone. The array is a snapshot:
// storing into it does not change the native list.
void ReturnMembers(RValue* result, const std::vector<KXObjectBase*>& members, int index) {
    const int count = int(members.size());
    if (index != kVariableNoIndex) {
        if (index < 0 || index >= count) {
            Error_Report("trying to access index %d from an array with %d elements", index, count);
            return;
        }
        ReturnObject(result, members[size_t(index)]);
        return;
    }
    RefDynamicArrayOfRValue* array = RefArray_Create();
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->array = array;
    // The array is already in the result here, so no members, or a failed Grow, still answers with
    // an array and not with -1.
    if (count == 0 || !array->Grow(count)) return;
    for (int i = 0; i < count; ++i) {
        RValue& item = array->items[i];
        item.flags = 0;
        item.kind = static_cast<uint32_t>(RValueKind::Object);
        item.obj = members[size_t(i)];
        // The item was filled in field by field, so the collector has to be told by hand that the
        // array now refers to this member.
        GC_WriteBarrier(array, members[size_t(i)]);
    }
}

// The same array building for plain numbers. Reals refer to no object, so no write barrier is
// needed.
void ReturnReals(RValue* result, const double* values, int count) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->array = array;
    if (count == 0 || !array->Grow(count)) return;
    for (int i = 0; i < count; ++i)
        RValue_AssignReal(&array->items[i], values[i]);
}

// Gathers the keyframes in a local list and hands it to the store only once every entry has
// passed, so one bad entry leaves the old keyframes in place. A value that is not an array is
// ignored without a message, and an empty array empties the store.
void WriteKeyframes(IKeyframeStore* store, const RValue* value) {
    const RValue* items = nullptr;
    int count = 0;
    if (!ArrayElements(value, &items, &count)) return;
    std::vector<KeyframeBase*> list;
    for (int i = 0; i < count; ++i) {
        auto* keyframe = static_cast<KeyframeBase*>(ObjectOfKind(&items[i], kObjectKindKeyframe));
        // A keyframe of another track type would be read as the store's class.
        if (!keyframe || keyframe->keyType != store->keyType) {
            Error_Report("Invalid value found in keyframe array passed to keyframes property");
            return;
        }
        list.push_back(keyframe);
    }
    store->SetKeyframes(list);
}

// Gives a view into the array's own storage, valid only while the array is neither resized nor
// freed. An array with null items counts as having 0 elements, so callers can loop without testing
// the pointer.
bool ArrayElements(const RValue* value, const RValue** items, int* count) {
    if (value->Kind() != RValueKind::Array || !value->array) return false;
    *items = value->array->items;
    *count = value->array->items ? value->array->length : 0;
    return true;
}

// Tells an array that has a length but no items from a really empty one. ArrayElements gives 0
// elements for both, and a write that took the first for the second would clear the list.
bool ArrayWithoutStorage(const RValue* value) {
    return value->Kind() == RValueKind::Array && value->array && value->array->length > 0 &&
           !value->array->items;
}

// The text is built in a buffer owned by this function and copied out, so the buffer can be freed
// before returning. If nothing was allocated the text is empty.
std::string ValueText(const RValue* value) {
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    RValue_AppendText(base, position, capacity, value);
    std::string text = base ? base : "";
    MemoryManager::Free(base);
    return text;
}

} // namespace seqview

namespace {

using namespace seqview;

// --- Shared pieces of the array-valued properties --------------------------------------------

std::vector<KXObjectBase*> StoreMembers(const IKeyframeStore* store) {
    // A null store fails the loop condition at once and gives an empty list, so callers that must
    // tell "no store" from "no keyframes" test the pointer themselves.
    std::vector<KXObjectBase*> members;
    for (int i = 0; store && i < store->count; ++i)
        members.push_back(store->keyframes[size_t(i)]);
    return members;
}

// Follows the sibling links only; sub-tracks are not included. The limit of 1 << 20 (1048576)
// members ends the walk even if the links form a ring.
std::vector<KXObjectBase*> TrackList(CSequenceBaseTrack* first) {
    std::vector<KXObjectBase*> members;
    for (CSequenceBaseTrack* t = first; t && members.size() < 1u << 20; t = t->next)
        members.push_back(t);
    return members;
}

// The sibling walk for evaluation nodes, with the same limit. Nodes further down are reached
// through each node's own activeTracks.
std::vector<KXObjectBase*> NodeList(TrackEvalNode* first) {
    std::vector<KXObjectBase*> members;
    for (TrackEvalNode* n = first; n && members.size() < 1u << 20; n = n->next)
        members.push_back(n);
    return members;
}

// The tracks of a "tracks" write, all checked: each a track, none twice, and
// none that is owner or one of its ancestors (a list holding its own parent
// would never end). Null when refused (reported).
bool CheckedTracks(const RValue* value, const CSequenceBaseTrack* owner, std::vector<CSequenceBaseTrack*>* out) {
    // Must come before ArrayElements, which would present such an array as empty and let the write
    // remove every track.
    if (ArrayWithoutStorage(value)) {
        Error_Report("Invalid array passed to tracks property");
        return false;
    }
    const RValue* items = nullptr;
    int count = 0;
    if (!ArrayElements(value, &items, &count)) return false;
    for (int i = 0; i < count; ++i) {
        auto* track = static_cast<CSequenceBaseTrack*>(ObjectOfKind(&items[i], kObjectKindSequenceTrack));
        // The search in the entries accepted so far catches repeats: for [A, B, A] entry 2 is
        // refused. A track has a single next link, so it cannot stand twice in one list.
        bool refused = !track || std::find(out->begin(), out->end(), track) != out->end();
        int depth = 0;
        // Starts at the owner itself, so a track cannot be listed beneath itself either. A null
        // owner, as a sequence's own list passes, skips the climb.
        for (const CSequenceBaseTrack* up = owner; !refused && up && depth < kSequenceMaxDepth;
             up = up->parent, ++depth)
            refused = up == track;
        if (refused) {
            Error_Report("Entry %d in array passed to tracks property is not a track", i);
            return false;
        }
        out->push_back(track);
    }
    // A listed track whose sub-tracks reach the owner or another listed
    // track would hold itself once the list is linked: its walk would never
    // end. The sub-track lists are walked as they are now, each track once.
    std::unordered_set<const CSequenceBaseTrack*> seen;
    // A second pass, because it needs the complete list: in [A, B] with B already beneath A, A is
    // accepted before B is known. This pass then refuses entry 0.
    for (size_t i = 0; i < out->size(); ++i) {
        seen.clear();
        // An explicit stack in place of recursion, so a deep track tree does not use up the call
        // stack. The seen set keeps a track reachable by two ways from being pushed twice.
        std::vector<const CSequenceBaseTrack*> pending;
        for (const CSequenceBaseTrack* sub = (*out)[i]->firstSubTrack; sub; sub = sub->next)
            if (seen.insert(sub).second) pending.push_back(sub);
        bool refused = false;
        while (!pending.empty() && !refused) {
            const CSequenceBaseTrack* at = pending.back();
            pending.pop_back();
            refused = at == owner || std::find(out->begin(), out->end(), at) != out->end();
            for (const CSequenceBaseTrack* sub = at->firstSubTrack; sub && !refused; sub = sub->next)
                if (seen.insert(sub).second) pending.push_back(sub);
        }
        if (refused) {
            Error_Report("Entry %d in array passed to tracks property is not a track", int(i));
            return false;
        }
    }
    return true;
}

// --- Sequence ----------------------------------------------------------------------------------

void Seq_GetName(CSequence* s, RValue* r, int index) {
    // A sequence without a name reads as empty text, so a script cannot tell it from one named
    // with an empty string.
    if (WholeAccess(index)) r->AssignCString(s->hasName ? s->name.c_str() : "");
}
void Seq_SetName(CSequence* s, const RValue* v, int index) {
    if (WholeAccess(index)) s->SetName(ValueText(v).c_str());
}
// Accepts 0, 1 and 2. Anything else keeps the old mode and only writes a console line, which shows
// the value as given and not its integer form.
void Seq_SetLoopMode(CSequence* s, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    const int mode = RValue_ToInt32(v);
    if (mode >= 0 && mode <= 2)
        s->loopMode = mode;
    else
        g_DebugConsole->Output("Trying to set loopmode property of sequence to out-of-bounds value %f\n",
                               RValue_ToReal(v));
}
// Stored without a range check, so zero and negative speeds are kept as written.
void Seq_SetSpeed(CSequence* s, const RValue* v, int index) {
    if (WholeAccess(index)) s->playbackSpeed = float(RValue_ToReal(v));
}
void Seq_SetSpeedType(CSequence* s, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    const int type = RValue_ToInt32(v);
    if (type == 0 || type == 1)
        s->playbackSpeedType = type;
    else
        g_DebugConsole->Output("Trying to set playbackSpeedType property of sequence to out-of-bounds value %f\n",
                               RValue_ToReal(v));
}
// Negative lengths become 0. The argument order matters for NaN: std::max returns its first
// argument when the comparison is false, so NaN becomes 0 too. Heads already beyond a shortened
// length are not moved here.
void Seq_SetLength(CSequence* s, const RValue* v, int index) {
    if (WholeAccess(index)) s->length = std::max(0.0f, float(RValue_ToReal(v)));
}
void Seq_SetXOrigin(CSequence* s, const RValue* v, int index) {
    if (WholeAccess(index)) s->xorigin = float(RValue_ToReal(v));
}
void Seq_SetYOrigin(CSequence* s, const RValue* v, int index) {
    if (WholeAccess(index)) s->yorigin = float(RValue_ToReal(v));
}
void Seq_SetVolume(CSequence* s, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    const float volume = float(RValue_ToReal(v));
    // Written as a test for greater than zero so that NaN falls to 0 along with negative values.
    // There is no upper limit: 2.5 stays 2.5.
    s->volume = volume > 0.0f ? volume : 0.0f;
}

// Read whole only: of a sequence's properties "tracks" alone takes an index.
template <class Store, Store* CSequence::*store> void Seq_GetEvents(CSequence* s, RValue* r, int index) {
    if (!WholeAccess(index)) return;
    // A missing store reads as -1, while a store without keyframes reads as an empty array.
    if (!(s->*store)) {
        RValue_AssignReal(r, -1.0);
        return;
    }
    ReturnMembers(r, StoreMembers(s->*store), index);
}
template <class Store, Store* CSequence::*store> void Seq_SetEvents(CSequence* s, const RValue* v, int index) {
    if (index != kVariableNoIndex) {
        Error_Report("Can't currently set an individual element of the keyframes property");
        return;
    }
    // The write needs an existing store, since only the store knows which keyframe type it takes;
    // none is created here.
    if (!(s->*store)) {
        Error_Report("Sequence data is corrupted");
        return;
    }
    WriteKeyframes(s->*store, v);
}
using MessageStore = CKeyFrameStore<CMessageEventKey*>;
using MomentStore = CKeyFrameStore<CMomentEventKey*>;

// Only the top level of the tree, whole or by index. Deeper tracks are read through the "tracks"
// property of each track.
void Seq_GetTracks(CSequence* s, RValue* r, int index) {
    ReturnMembers(r, TrackList(s->firstTrack), index);
}
// Each track is put at the head in array order: the list reads reversed.
void Seq_SetTracks(CSequence* s, const RValue* v, int index) {
    if (index != kVariableNoIndex) {
        Error_Report("Can't currently set an individual element of the tracks property");
        return;
    }
    std::vector<CSequenceBaseTrack*> tracks;
    if (!CheckedTracks(v, nullptr, &tracks)) return;
    // The old list is dropped only after CheckedTracks has accepted the whole array, so a refused
    // write changes nothing. Both ends are cleared together, or the pushes would link the new
    // tracks to old ones.
    s->firstTrack = s->lastTrack = nullptr;
    for (CSequenceBaseTrack* track : tracks) {
        // The track may have been a sub-track until now. A parent left over from there would
        // mislead the climb through the ancestors in CheckedTracks.
        track->parent = nullptr;
        s->PushTrack(track);
    }
    s->MarkChanged();
}

// Each row ties a property name to a getter and a setter. SEQVIEW_NUMBER reads a plain field of
// the given type, which must match the field's real type. The template accessors stand in
// parentheses because the commas in their argument lists would otherwise split the macro's
// arguments.
const NativeAccessor kSequenceViewAccessors[] = {
    SEQVIEW_RW("name", CSequence, Seq_GetName, Seq_SetName),
    SEQVIEW_RW("loopmode", CSequence, SEQVIEW_NUMBER(CSequence, int32_t, loopMode), Seq_SetLoopMode),
    SEQVIEW_RW("playbackSpeed", CSequence, SEQVIEW_NUMBER(CSequence, float, playbackSpeed), Seq_SetSpeed),
    SEQVIEW_RW("playbackSpeedType", CSequence, SEQVIEW_NUMBER(CSequence, int32_t, playbackSpeedType),
               Seq_SetSpeedType),
    SEQVIEW_RW("length", CSequence, SEQVIEW_NUMBER(CSequence, float, length), Seq_SetLength),
    SEQVIEW_RW("xorigin", CSequence, SEQVIEW_NUMBER(CSequence, float, xorigin), Seq_SetXOrigin),
    SEQVIEW_RW("yorigin", CSequence, SEQVIEW_NUMBER(CSequence, float, yorigin), Seq_SetYOrigin),
    SEQVIEW_RW("volume", CSequence, SEQVIEW_NUMBER(CSequence, float, volume), Seq_SetVolume),
    SEQVIEW_RW("messageEventKeyframes", CSequence, (Seq_GetEvents<MessageStore, &CSequence::messageEvents>),
               (Seq_SetEvents<MessageStore, &CSequence::messageEvents>)),
    SEQVIEW_RW("momentKeyframes", CSequence, (Seq_GetEvents<MomentStore, &CSequence::moments>),
               (Seq_SetEvents<MomentStore, &CSequence::moments>)),
    SEQVIEW_RW("tracks", CSequence, Seq_GetTracks, Seq_SetTracks),
};

// --- Sequence instance -------------------------------------------------------------------------

void Inst_GetSequence(CSequenceInstance* i, RValue* r, int index) {
    if (!WholeAccess(index)) return;
    // The instance keeps an index and not a pointer, so the sequence is looked up at each read.
    // When the index no longer names a sequence, the bare index is returned as a number.
    if (CSequence* s = CSequenceManager::GetSequence(i->sequenceIndex))
        ReturnObject(r, s);
    else
        RValue_AssignReal(r, double(i->sequenceIndex));
}
// Takes a sequence object or an index. A null object, an object of another kind or an index that
// names no sequence is reported on the console and leaves the instance as it was. The head and the
// evaluation tree are not touched by a change of sequence.
void Inst_SetSequence(CSequenceInstance* i, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    int sequenceIndex = -1;
    if (v->Kind() == RValueKind::Object) {
        if (!v->obj) {
            g_DebugConsole->Output("sequence property - invalid sequence specified\n");
            return;
        }
        if (v->obj->objectKind != kObjectKindSequence) {
            g_DebugConsole->Output("sequence property - specified object is not a sequence\n");
            return;
        }
        sequenceIndex = static_cast<CSequence*>(v->obj)->id;
    } else {
        sequenceIndex = RValue_ToInt32(v);
        if (!CSequenceManager::GetSequence(sequenceIndex)) {
            g_DebugConsole->Output("sequence property - specified sequence does not exist\n");
            return;
        }
    }
    i->sequenceIndex = sequenceIndex;
    // The link to the sequence is only a number, which the collector cannot follow as a reference,
    // so the barrier is given the looked-up object explicitly.
    if (CSequence* s = CSequenceManager::GetSequence(sequenceIndex)) GC_WriteBarrier(i, s);
    g_DebugConsole->Output("setting sequence ID %d!!!\n", sequenceIndex);
}
// Clamps the head to 0 through the sequence's length: with length 60, 75 becomes 60 and -3 becomes
// 0. The negated comparison also sends NaN to 0. If the index names no sequence, only the lower
// bound applies.
void Inst_SetHead(CSequenceInstance* i, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    float head = float(RValue_ToReal(v));
    if (!(head > 0.0f)) head = 0.0f;
    if (const CSequence* s = CSequenceManager::GetSequence(i->sequenceIndex); s && !(s->length > head))
        head = s->length;
    // Both positions get the same value, so the move leaves no stretch between the last and the
    // present head that would count as travelled.
    i->headPosition = i->lastHeadPosition = head;
}
// Only the sign counts: 2.5 gives 1 and -0.2 gives -1. Zero and NaN pass neither test and keep the
// present direction.
void Inst_SetDirection(CSequenceInstance* i, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    const double d = RValue_ToReal(v);
    if (d > 0) i->headDirection = 1.0f;
    if (d < 0) i->headDirection = -1.0f;
}
void Inst_SetSpeedScale(CSequenceInstance* i, const RValue* v, int index) {
    if (WholeAccess(index)) i->speedScale = float(RValue_ToReal(v));
}
void Inst_SetVolume(CSequenceInstance* i, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    const float volume = float(RValue_ToReal(v));
    i->volume = volume > 0.0f ? volume : 0.0f;
}
// The top nodes of the instance's evaluation tree, with an index allowed. With no tree the whole
// read gives an empty array.
void Inst_GetActiveTracks(CSequenceInstance* i, RValue* r, int index) {
    ReturnMembers(r, NodeList(i->evalTree), index);
}

// Accepts a null element, so ElementOf can pass the result of a failed lookup straight in. The
// link is by instance id, not by pointer.
bool PlaysInstance(const CLayerElement* element, const CSequenceInstance* instance) {
    return element && element->type == kElementSequence && element->sequenceInstance == instance->id;
}

// The room's sequence element playing the instance: the cached id when it
// still fits, else the first in layer and element order (cached).
int ElementOf(CSequenceInstance* instance) {
    RoomModel* room = Room_Current();
    if (!room) return instance->elementId = -1;
    // The cached id is checked again on each call, because the element may since have been removed
    // or may play another instance; -1 means nothing is cached.
    if (instance->elementId != -1 &&
        PlaysInstance(Layer_FindElement(room, instance->elementId, nullptr), instance))
        return instance->elementId;
    for (const LayerRef& layer : Layer_List(room))
        for (const auto& element : layer->elements)
            if (PlaysInstance(element.get(), instance)) return instance->elementId = element->id;
    // Not finding an element also stores -1, so the next call searches all layers again and picks
    // up an element made in the meantime.
    return instance->elementId = -1;
}
void Inst_GetElement(CSequenceInstance* i, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, double(ElementOf(i)));
}
// Ignores the instance: the value is shared state, so every sequence instance reads the same one
// at a given moment. event_data works in the same way.
void Inst_GetAsyncLoad(CSequenceInstance*, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, double(AsyncLoad_Get()));
}
void Inst_GetEventData(CSequenceInstance*, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, double(Variable_DisplayState().eventDataMap));
}

using Instance = CSequenceInstance;
// The rows made with SEQVIEW_RO have no setter. paused is one of them: pausing also lets the
// driven instances go, which a bare write to the flag would skip.
const NativeAccessor kSequenceInstanceAccessors[] = {
    SEQVIEW_RW("sequence", Instance, Inst_GetSequence, Inst_SetSequence),
    SEQVIEW_RW("headPosition", Instance, SEQVIEW_NUMBER(Instance, float, headPosition), Inst_SetHead),
    SEQVIEW_RW("headDirection", Instance, SEQVIEW_NUMBER(Instance, float, headDirection), Inst_SetDirection),
    SEQVIEW_RW("speedScale", Instance, SEQVIEW_NUMBER(Instance, float, speedScale), Inst_SetSpeedScale),
    SEQVIEW_RW("volume", Instance, SEQVIEW_NUMBER(Instance, float, volume), Inst_SetVolume),
    SEQVIEW_RO("paused", Instance, SEQVIEW_NUMBER(Instance, uint8_t, paused)),
    SEQVIEW_RO("finished", Instance, SEQVIEW_NUMBER(Instance, uint8_t, finished)),
    SEQVIEW_RO("activeTracks", Instance, Inst_GetActiveTracks),
    SEQVIEW_RO("elementID", Instance, Inst_GetElement),
    SEQVIEW_RO("async_load", Instance, Inst_GetAsyncLoad),
    SEQVIEW_RO("event_data", Instance, Inst_GetEventData),
};

// --- Tracks ------------------------------------------------------------------------------------

using Track = CSequenceBaseTrack;

void Track_GetName(Track* t, RValue* r, int index) {
    if (WholeAccess(index)) r->AssignCString(t->hasName ? t->name.c_str() : "");
}
void Track_SetName(Track* t, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    // The name goes in first and the built-in parameter is updated after it. Leaving out the
    // second call could let subType, which reads builtinParameter, lag behind the name.
    t->SetName(ValueText(v).c_str());
    t->UpdateBuiltinParameter();
}
void Track_SetTraits(Track* t, const RValue* v, int index) {
    if (WholeAccess(index)) t->traits = RValue_ToInt32(v);
}
void Track_GetTracks(Track* t, RValue* r, int index) {
    ReturnMembers(r, TrackList(t->firstSubTrack), index);
}
// The list holds the array's tracks in array order.
void Track_SetTracks(Track* t, const RValue* v, int index) {
    if (index != kVariableNoIndex) {
        Error_Report("Can't currently set an individual element of the tracks property");
        return;
    }
    std::vector<Track*> tracks;
    // Passing the track itself as owner makes the check refuse it and its ancestors, as well as
    // any entry whose sub-tracks lead back to it.
    if (!CheckedTracks(v, t, &tracks)) return;
    t->firstSubTrack = t->lastSubTrack = nullptr;
    // PushSubTrack puts a track at the front, so the array is walked backwards: [A, B, C] is
    // pushed as C, B, A and reads back as A, B, C. A sequence's own list is pushed forwards and
    // reads reversed, so the two loops must not be made alike.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
        t->PushSubTrack(*it);
    t->MarkChanged();
}
void Track_GetVisible(Track* t, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, t->IsVisible() ? 1.0 : 0.0);
}
void Track_SetVisible(Track* t, const RValue* v, int index) {
    if (WholeAccess(index)) t->SetVisible(RValue_ToBool(v));
}
void Track_GetEnabled(Track* t, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, t->IsEnabled() ? 1.0 : 0.0);
}
void Track_SetEnabled(Track* t, const RValue* v, int index) {
    if (WholeAccess(index)) t->SetEnabled(RValue_ToBool(v));
}
void Track_GetLinked(Track* t, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, t->GetLinkedTrack() ? 1.0 : 0.0);
}
// An unlinked track reads as -1 here and as 0 through "linked".
void Track_GetLinkedTrack(Track* t, RValue* r, int index) {
    if (WholeAccess(index)) ReturnObject(r, t->GetLinkedTrack());
}
// The store in use: the last track of the link chain's.
IKeyframeStore* StoreInUse(Track* t) {
    // The cast only removes the const that the chain walk adds; t itself is not const. Since the
    // store belongs to the last track of the chain, writing keyframes through a linked track
    // changes them for every track that links to the same end.
    return const_cast<Track*>(t->LastLinkedTrack())->GetKeyframeStore();
}
void Track_GetKeyframes(Track* t, RValue* r, int index) {
    IKeyframeStore* store = StoreInUse(t);
    // Without a store, a whole read gives -1 and an indexed read is reported, since there is
    // nothing to index.
    if (!store) {
        if (WholeAccess(index)) RValue_AssignReal(r, -1.0);
        return;
    }
    ReturnMembers(r, StoreMembers(store), index);
}
// The index is refused before the store is looked up, so an indexed write is reported as such even
// on a track without a store. The entries themselves are checked in WriteKeyframes.
void Track_SetKeyframes(Track* t, const RValue* v, int index) {
    if (index != kVariableNoIndex) {
        Error_Report("Can't currently set an individual element of the keyframes property");
        return;
    }
    IKeyframeStore* store = StoreInUse(t);
    if (!store) {
        Error_Report("Track data is corrupted");
        return;
    }
    WriteKeyframes(store, v);
}

// The properties common to all track classes. Each track table starts with them and adds its own,
// so a row added here appears on plain, clip mask, colour and real tracks alike.
#define SEQVIEW_TRACK_ROWS(T)                                                                                  \
    SEQVIEW_RO("type", T, SEQVIEW_NUMBER(T, int32_t, type)), SEQVIEW_RW("name", T, Track_GetName, Track_SetName), \
        SEQVIEW_RO("subType", T, SEQVIEW_NUMBER(T, int32_t, builtinParameter)),                                 \
        SEQVIEW_RW("traits", T, SEQVIEW_NUMBER(T, int32_t, traits), Track_SetTraits),                          \
        SEQVIEW_RW("tracks", T, Track_GetTracks, Track_SetTracks),                                              \
        SEQVIEW_RW("visible", T, Track_GetVisible, Track_SetVisible),                                           \
        SEQVIEW_RW("enabled", T, Track_GetEnabled, Track_SetEnabled),                                           \
        SEQVIEW_RO("linked", T, Track_GetLinked), SEQVIEW_RO("linkedTrack", T, Track_GetLinkedTrack),           \
        SEQVIEW_RW("keyframes", T, Track_GetKeyframes, Track_SetKeyframes)

const NativeAccessor kTrackAccessors[] = {SEQVIEW_TRACK_ROWS(Track)};

using ClipMask = CSequenceClipMaskTrack;
// A clip mask track whose mask is not set reads as -1.
void Clip_GetMask(ClipMask* t, RValue* r, int index) {
    if (WholeAccess(index)) ReturnObject(r, t->mask);
}
void Clip_GetSubject(ClipMask* t, RValue* r, int index) {
    if (WholeAccess(index)) ReturnObject(r, t->subject);
}
// A track object of the given type, else null.
Track* TrackOfType(const RValue* v, int type) {
    auto* track = static_cast<Track*>(ObjectOfKind(v, kObjectKindSequenceTrack));
    // The type test is what allows the setters below to cast the result down to the mask or
    // subject class.
    return track && track->type == type ? track : nullptr;
}
// Only a track of the mask type is accepted; otherwise the old mask stays. That includes -1, the
// value an unset mask reads as, so the property can replace a mask but not clear it.
void Clip_SetMask(ClipMask* t, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    Track* mask = TrackOfType(v, kTrackClipMaskMask);
    if (!mask) {
        Error_Report("Attempting to set mask track to an invalid value");
        return;
    }
    t->mask = static_cast<CSequenceClipMask_MaskTrack*>(mask);
    GC_WriteBarrier(t, mask);
}
void Clip_SetSubject(ClipMask* t, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    Track* subject = TrackOfType(v, kTrackClipMaskSubject);
    if (!subject) {
        Error_Report("Attempting to set subject track to an invalid value");
        return;
    }
    t->subject = static_cast<CSequenceClipMask_SubjectTrack*>(subject);
    // The barrier follows the store, as the clip mask track now holds a reference the collector
    // has to know of.
    GC_WriteBarrier(t, subject);
}

const NativeAccessor kClipMaskAccessors[] = {
    SEQVIEW_TRACK_ROWS(Track),
    SEQVIEW_RW("mask", ClipMask, Clip_GetMask, Clip_SetMask),
    SEQVIEW_RW("subject", ClipMask, Clip_GetSubject, Clip_SetSubject),
};

using ParameterTrack = CSequenceParameterTrack;
// Accepts 0 or 1. The track is marked as changed only when a mode was stored; a refused value
// leaves both the mode and the mark alone.
void Param_SetInterpolation(ParameterTrack* t, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    const int mode = RValue_ToInt32(v);
    if (mode == 0 || mode == 1) {
        t->interpolation = mode;
        t->MarkChanged();
        return;
    }
    g_DebugConsole->Output("Trying to set interpolation property of track to out-of-bounds value %f\n",
                           RValue_ToReal(v));
}
// Shared by the colour and the real track classes, so both must derive from
// CSequenceParameterTrack.
const NativeAccessor kParameterTrackAccessors[] = {
    SEQVIEW_TRACK_ROWS(Track),
    SEQVIEW_RW("interpolation", ParameterTrack, SEQVIEW_NUMBER(ParameterTrack, int32_t, interpolation),
               Param_SetInterpolation),
};

// --- Evaluation nodes --------------------------------------------------------------------------

using Node = TrackEvalNode;

// The identity comes first because the transform is multiplied onto what the matrix already holds;
// without it every write would pile onto the last. With position (10, 5), scale 2, origin (3, 4)
// and no rotation, the point (0, 0) goes to (-3, -4), then (-6, -8), then (4, -3). The parent's
// matrix is not included.
void RebuildMatrix(Node* n) {
    Matrix_SetIdentity(&n->matrix);
    Matrix_BuildTrackTransform(&n->matrix, n->x, n->y, n->xscale, n->yscale, n->rotation, n->xorigin, n->yorigin);
}

template <float EvalNodeValues::*field> void Node_Get(Node* n, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, double(n->*field));
}
// Stores the value, sets the sprite-property bits and rebuilds the matrix
// when asked.
template <float EvalNodeValues::*field, int maskBits, bool transform>
void Node_Set(Node* n, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    // The field must be stored before RebuildMatrix reads it. The rebuild uses all the position,
    // scale, rotation and origin fields, so writing any one of them replaces a matrix set through
    // the "matrix" property.
    n->*field = float(RValue_ToReal(v));
    n->propertyMask |= maskBits;
    if (transform) RebuildMatrix(n);
}

// The bits or-ed into parameterMask: the first set by a matrix write, the other two by a whole
// write of the multiply or the add colour. They are added and never removed here.
constexpr int32_t kMatrixParameters = 0x8c100;
constexpr int32_t kMultiplyParameters = 0x100400;
constexpr int32_t kAddParameters = 0x200;

// Index 0 to 15 gives one entry in stored order. A whole read copies all 16 into a new array, so
// changing that array does not change the node.
void Node_GetMatrix(Node* n, RValue* r, int index) {
    if (index != kVariableNoIndex) {
        if (index < 0 || index > 15) {
            Error_Report("trying to access index %d from an array with 16 elements", index);
            return;
        }
        RValue_AssignReal(r, double(n->matrix.m[index]));
        return;
    }
    double values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = n->matrix.m[i];
    ReturnReals(r, values, 16);
}
void Node_SetMatrix(Node* n, const RValue* v, int index) {
    if (index != kVariableNoIndex) {
        if (index < 0 || index > 15) {
            Error_Report("Trying to access index %d from an array with 16 elements", index);
            return;
        }
        n->matrix.m[index] = float(RValue_ToReal(v));
    } else {
        const RValue* items = nullptr;
        int count = 0;
        // Exactly 16 elements are required, and the count is known before the first is stored, so
        // a wrong array leaves the matrix whole.
        if (!ArrayElements(v, &items, &count) || count != 16) {
            Error_Report("Invalid array passed to matrix property");
            return;
        }
        for (int i = 0; i < 16; ++i)
            n->matrix.m[i] = float(RValue_ToReal(&items[i]));
    }
    // Reached by an indexed and a whole write alike; the refused ones have returned. Position,
    // scale and the other fields are not recalculated from the new matrix.
    n->parameterMask |= kMatrixParameters;
}

// Colours keep red, green, blue, alpha; whole access reads and writes alpha
// first, indexed access the stored order.
template <float (EvalNodeValues::*colour)[4]> void Node_GetColour(Node* n, RValue* r, int index) {
    const float* c = n->*colour;
    if (index != kVariableNoIndex) {
        if (index < 0 || index > 3) {
            Error_Report("trying to access index %d from an array with 4 elements", index);
            return;
        }
        RValue_AssignReal(r, double(c[index]));
        return;
    }
    // Alpha moves to the front: stored {0.1, 0.2, 0.3, 1} reads whole as [1, 0.1, 0.2, 0.3], while
    // index 0 of the property gives 0.1.
    const double values[4] = {c[3], c[0], c[1], c[2]};
    ReturnReals(r, values, 4);
}
template <float (EvalNodeValues::*colour)[4], int32_t parameters, const char* message>
void Node_SetColour(Node* n, const RValue* v, int index) {
    float* c = n->*colour;
    if (index != kVariableNoIndex) {
        if (index < 0 || index > 3) {
            Error_Report("Trying to access index %d from an array with 4 elements", index);
            return;
        }
        c[index] = float(RValue_ToReal(v));
        return;
    }
    if (v->Kind() == RValueKind::Array) {
        const RValue* items = nullptr;
        int count = 0;
        if (!ArrayElements(v, &items, &count) || count != 4) {
            Error_Report("%s", message);
            return;
        }
        // The array has alpha first, so element 0 goes to the last place and elements 1 to 3 each
        // move down by one.
        c[3] = float(RValue_ToReal(&items[0]));
        for (int i = 1; i < 4; ++i)
            c[i - 1] = float(RValue_ToReal(&items[i]));
    } else {
        // A single number is taken as four packed bytes, red lowest and alpha highest. 0x40FF0080
        // gives red 128/255 (about 0.502), green 0, blue 1 and alpha 64/255 (about 0.251). The
        // unsigned type keeps the shifts free of sign bits.
        const uint32_t word = uint32_t(RValue_ToInt32(v));
        for (int i = 0; i < 4; ++i)
            c[i] = float(double((word >> (8 * i)) & 0xFFu) / 255.0);
    }
    n->parameterMask |= parameters;
}
// Named arrays because the messages are template arguments, and a string literal cannot be one.
constexpr char kMultiplyMessage[] = "Invalid array passed to colorMultiply property";
constexpr char kAddMessage[] = "Invalid array passed to colorAdd property";

// A node may have no track; it then counts as type 0, so the getters below need no null test of
// their own.
int NodeTrackType(const Node* n) {
    return n->track ? n->track->type : 0;
}
// spriteIndex, emitterIndex and instanceID all read the one asset field, whose meaning depends on
// the track type. The type test keeps, say, an object placed by an instance track from being read
// as a sprite; other nodes answer with the fallback.
template <int trackType, int otherwise> void Node_GetAsset(Node* n, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, double(NodeTrackType(n) == trackType ? n->asset : otherwise));
}
// Reads the voice and not the asset: for an audio track the asset is what emitterIndex returns.
void Node_GetSound(Node* n, RValue* r, int index) {
    if (WholeAccess(index)) RValue_AssignReal(r, double(NodeTrackType(n) == kTrackAudio ? n->voice : -1));
}
void Node_GetSequenceId(Node* n, RValue* r, int index) {
    if (!WholeAccess(index)) return;
    // The nested instance is tested as well as the type, as a sequence track's node can be without
    // one; both cases read as -1.
    RValue_AssignReal(r, NodeTrackType(n) == kTrackSequence && n->nested ? double(n->nested->id) : -1.0);
}
void Node_GetSequence(Node* n, RValue* r, int index) {
    if (WholeAccess(index)) ReturnObject(r, NodeTrackType(n) == kTrackSequence ? n->nested : nullptr);
}
void Node_GetTrack(Node* n, RValue* r, int index) {
    if (WholeAccess(index)) ReturnObject(r, n->track);
}
void Node_GetParent(Node* n, RValue* r, int index) {
    if (WholeAccess(index)) ReturnObject(r, n->parent);
}
// The direct children only, in sibling order, and with an index allowed as on the instance's
// activeTracks.
void Node_GetChildren(Node* n, RValue* r, int index) {
    ReturnMembers(r, NodeList(n->firstChild), index);
}

using V = EvalNodeValues;
// The field is passed as a pointer to member, so one getter and one setter template serve every
// float property. bits go into propertyMask, and transform says whether a write rebuilds the
// matrix.
#define SEQVIEW_NODE(name, field, bits, transform)                                                             \
    SEQVIEW_RW(name, Node, Node_Get<&V::field>, (Node_Set<&V::field, bits, transform>))
#define SEQVIEW_COLOUR(name, field, parameters, message)                                                       \
    SEQVIEW_RW(name, Node, Node_GetColour<&V::field>, (Node_SetColour<&V::field, parameters, message>))

// The two spellings of each colour property use the same accessors and fields, so a write through
// one is read through the other. A new field that feeds the transform needs true in its row, or
// writes to it will not reach the matrix.
const NativeAccessor kNodeAccessors[] = {
    SEQVIEW_NODE("posx", x, 0, true),
    SEQVIEW_NODE("posy", y, 0, true),
    SEQVIEW_NODE("rotation", rotation, 0, true),
    SEQVIEW_NODE("scalex", xscale, 0, true),
    SEQVIEW_NODE("scaley", yscale, 0, true),
    SEQVIEW_NODE("xorigin", xorigin, 1, true),
    SEQVIEW_NODE("yorigin", yorigin, 2, true),
    SEQVIEW_NODE("gain", gain, 0, false),
    SEQVIEW_NODE("pitch", pitch, 0, false),
    SEQVIEW_NODE("falloff", falloff, 0, false),
    SEQVIEW_NODE("width", width, kEvalNodeWidth, false),
    SEQVIEW_NODE("height", height, kEvalNodeHeight, false),
    SEQVIEW_NODE("imageindex", imageindex, kEvalNodeImageIndex, false),
    SEQVIEW_NODE("imagespeed", imagespeed, kEvalNodeImageSpeed, false),
    SEQVIEW_RW("matrix", Node, Node_GetMatrix, Node_SetMatrix),
    SEQVIEW_COLOUR("colormultiply", colormultiply, kMultiplyParameters, kMultiplyMessage),
    SEQVIEW_COLOUR("colourmultiply", colormultiply, kMultiplyParameters, kMultiplyMessage),
    SEQVIEW_COLOUR("coloradd", coloradd, kAddParameters, kAddMessage),
    SEQVIEW_COLOUR("colouradd", coloradd, kAddParameters, kAddMessage),
    SEQVIEW_RO("spriteIndex", Node, (Node_GetAsset<kTrackGraphic, -1>)),
    SEQVIEW_RO("emitterIndex", Node, (Node_GetAsset<kTrackAudio, -1>)),
    SEQVIEW_RO("soundIndex", Node, Node_GetSound),
    SEQVIEW_RO("instanceID", Node, (Node_GetAsset<kTrackInstance, -4>)),
    SEQVIEW_RO("sequenceID", Node, Node_GetSequenceId),
    SEQVIEW_RO("sequence", Node, Node_GetSequence),
    SEQVIEW_RO("track", Node, Node_GetTrack),
    SEQVIEW_RO("parent", Node, Node_GetParent),
    SEQVIEW_RO("activeTracks", Node, Node_GetChildren),
};

// --- Class table -------------------------------------------------------------------------------

struct ScriptClass {
    const char* className;
    const char* prototypeName;
    const NativeAccessor* accessors;
    int count;
    // One holder for each class, passed by address at every bind so that all objects of the class
    // share a prototype. This is why the table cannot be const.
    ClassPrototypeHolder holder;
};

// The row count comes from the array's type, so it follows when rows are added. Only a pointer to
// the rows is kept, so they must have static storage.
template <size_t N> ScriptClass Class(const char* name, const char* prototype, const NativeAccessor (&rows)[N]) {
    return {name, prototype, rows, int(N), {}};
}

// Bind uses the SequenceScriptClass value as the index, so the entries must stand in the order of
// that enumeration.
ScriptClass g_sequenceClasses[] = {
    Class("Sequence", "SequencePrototype", kSequenceViewAccessors),
    Class("SequenceInstance", "SequenceInstancePrototype", kSequenceInstanceAccessors),
    Class("SequenceTrack", "SequenceTrackPrototype", kTrackAccessors),
    Class("SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype", kClipMaskAccessors),
    Class("SequenceColourTrack", "SequenceColourPrototype", kParameterTrackAccessors),
    Class("SequenceRealTrack", "SequenceRealTrackPrototype", kParameterTrackAccessors),
    Class("SequenceEvalNode", "SequenceEvalNodePrototype", kNodeAccessors),
};
// Catches a missing or an extra entry, with EvalNode as the last class of the table. It does not
// check the order: two swapped entries would still compile and give objects the wrong accessors.
static_assert(sizeof g_sequenceClasses / sizeof g_sequenceClasses[0] == size_t(SequenceScriptClass::EvalNode) + 1);

// Classes inside the table are bound here. Higher values are offered to the curve views first, and
// what these decline goes to the keyframe views.
void Bind(KXObjectBase* object, SequenceScriptClass scriptClass) {
    const size_t index = size_t(scriptClass);
    if (index < sizeof g_sequenceClasses / sizeof g_sequenceClasses[0]) {
        ScriptClass& c = g_sequenceClasses[index];
        ClassPrototype_Init(object, &c.holder, c.className, c.prototypeName, c.accessors, c.count);
        return;
    }
    if (CurveScriptViews_Bind(object, int(scriptClass))) return;
    KeyframeScriptViews_Bind(object, int(scriptClass));
}

} // namespace

// Registers Bind with the sequence model. The class table is reached through Bind alone, so this
// call has to come before any object that needs these properties is bound.
void SequenceScriptViews_Install() {
    Sequence_SetScriptClassBinder(Bind);
}
