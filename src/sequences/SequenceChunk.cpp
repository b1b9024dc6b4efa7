/*
 * Turns the SEQN and ACRV chunks into live sequence and curve objects, and later binds the
 * sequences' functions as methods. Each loader walks a table of file offsets and makes one object
 * per entry, so an entry's place in the list becomes the object's id. The nested readers share one
 * cursor by reference, so the order of their calls is the file's layout, and a read left out or
 * swapped shifts everything behind it. Moment functions are kept as names while loading;
 * Sequence_ResolveEventFunctions must therefore run after the load, once functions can be found by
 * name.
 */
#include "sequences/SequenceChunk.h"

#include "assets/datafile/DataImage.h"
#include "core/base/DataCursor.h"
#include "core/base/DataFileError.h"
#include "core/code/BuiltinRegistry.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "script/builtins/TypeBuiltins.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kSEQN = ChunkId("SEQN");
constexpr uint32_t kACRV = ChunkId("ACRV");
// Six 4-byte floats, as ReadCurvePoints reads them; the point count is checked against this size.
constexpr uint32_t kPointBytes = 24;

int g_DataFileSequenceCount = 0;

// Sequential reads of one chunk's records: every word and text must lie in
// the file, every count must fit the bytes left.
struct SequenceReader : DataCursor {
    SequenceReader(const DataView& file, uint32_t chunk, uint64_t start)
        : DataCursor(file, chunk, "%s lies outside the file") {
        at = start;
    }

    // A text reference: none for offset 0.
    const char* Text(const char* what) {
        // Taken before the read moves the cursor, so a refusal names the place of the reference
        // and not of the word behind it.
        const uint64_t where = at;
        return TextOf(U32(what), where, "%s's text lies outside the file", what);
    }
    // A count of records of at least minBytes each, checked against the
    // bytes left, so a damaged count cannot ask for more than the file.
    uint32_t Count(const char* what, uint64_t minBytes) {
        const uint64_t where = at;
        const int32_t n = I32(what);
        // The product is made in 64 bits so that it cannot wrap: 2,000,000,000 records of 24 bytes
        // are 48,000,000,000 bytes, which is then compared with what is left behind the count
        // word.
        if (n < 0 || uint64_t(n) * minBytes > Left(at)) Refuse(where, "%s count %d does not fit the file", what, n);
        return uint32_t(n);
    }
};

// The caller has checked count against the bytes left, which also bounds the reserve.
void ReadCurvePoints(SequenceReader& r, CAnimCurveChannel* channel, uint32_t count) {
    channel->points.reserve(count);
    for (uint32_t p = 0; p < count; ++p) {
        auto* point = new CCurvePoint();
        channel->points.push_back(point);
        point->posx = r.F32("curve point");
        point->value = r.F32("curve point");
        point->inX = r.F32("curve point");
        point->inY = r.F32("curve point");
        point->outX = r.F32("curve point");
        point->outY = r.F32("curve point");
        point->MarkChanged();
        GC_WriteBarrier(channel, point);
    }
}

// Channels of a curve record, named, with their points.
void ReadCurveChannels(SequenceReader& r, CAnimCurve* curve) {
    // The 16 bytes are a channel's name, type, iterations and point count, so a channel without
    // points still fits the check.
    const uint32_t count = r.Count("curve channel", 16);
    curve->channels.reserve(count);
    curve->MarkChanged();
    for (uint32_t c = 0; c < count; ++c) {
        auto* channel = new CAnimCurveChannel();
        curve->channels.push_back(channel);
        channel->SetName(r.Text("curve channel name"));
        channel->type = r.I32("curve type");
        channel->iterations = r.I32("curve iterations");
        const uint32_t points = r.Count("curve point", kPointBytes);
        channel->MarkChanged();
        ReadCurvePoints(r, channel, points);
        GC_WriteBarrier(curve, channel);
    }
}

// {unread word, channel count, channels}: the curves embedded in tracks.
void ReadEmbeddedCurve(SequenceReader& r, CAnimCurve* curve) {
    r.U32("embedded curve");
    ReadCurveChannels(r, curve);
}

// Messages and moments share a header of five words (position, a skipped float, stretch, disabled,
// channel count), hence the 20 bytes, and differ only in what each channel holds. The sequence's
// length must be set before the call, because positions just short of it are moved onto it.
void ReadEventKeyframes(SequenceReader& r, CSequence* sequence, bool messages) {
    const uint32_t count = r.Count(messages ? "message keyframe" : "moment keyframe", 20);
    for (uint32_t k = 0; k < count; ++k) {
        float position = r.F32("event keyframe");
        r.F32("event keyframe");
        const bool stretch = r.I32("event keyframe") != 0;
        const bool disabled = r.I32("event keyframe") != 0;
        // A message channel needs at least its number and a text count, 8 bytes; a moment channel
        // has its number, a skipped word and a name, 12 bytes.
        const uint32_t channels = r.Count("event channel", messages ? 8 : 12);
        // An event on the last frame is reached by the head.
        if (sequence->length - 0.0002f < position && position < sequence->length) position = sequence->length;
        KeyChannelMap map{1};
        for (uint32_t c = 0; c < channels; ++c) {
            const int32_t channel = r.I32("event channel");
            if (messages) {
                auto* key = new CMessageEventKey();
                key->channel = channel;
                const uint32_t n = r.Count("message", 4);
                key->messages.reserve(n);
                for (uint32_t m = 0; m < n; ++m) {
                    const char* text = r.Text("message");
                    // A missing text becomes an empty message instead of being dropped, so the key
                    // keeps as many messages as the file lists.
                    key->messages.emplace_back(text ? text : "");
                }
                map.Insert(channel, key);
            } else {
                auto* key = new CMomentEventKey();
                key->channel = channel;
                r.U32("moment");
                const char* name = r.Text("moment function");
                // The name is only stored here. Sequence_ResolveEventFunctions looks it up later,
                // and hasEventName lets it tell a missing name from an empty one.
                key->hasEventName = name != nullptr;
                key->eventName = name ? name : "";
                map.Insert(channel, key);
            }
        }
        IKeyframeStore* store = messages ? static_cast<IKeyframeStore*>(sequence->messageEvents)
                                         : static_cast<IKeyframeStore*>(sequence->moments);
        store->InsertKeyframe(position, 0.0f, stretch, disabled, &map);
    }
}

// The record carries no mark of its kind: type alone decides how many words are read, so a wrong
// type would put the cursor out of step for the rest of the sequence. Types without a case of
// their own are read as instance keys.
CTrackKeyBase* ReadKey(SequenceReader& r, int type) {
    const int32_t channel = r.I32("key channel");
    CTrackKeyBase* made = nullptr;
    switch (type) {
    case kTrackGraphic: {
        auto* key = new CGraphicTrackKey();
        key->spriteIndex = r.I32("graphic key");
        made = key;
        break;
    }
    case kTrackAudio: {
        auto* key = new CAudioTrackKey();
        key->soundIndex = r.I32("audio key");
        key->emitterIndex = r.I32("audio key");
        key->playbackMode = r.I32("audio key");
        made = key;
        break;
    }
    case kTrackReal:
    case kTrackColour: {
        CCurveKeyBase* key;
        if (type == kTrackReal) {
            auto* real = new CRealTrackKey();
            real->value = r.F32("real key");
            key = real;
        } else {
            auto* colour = new CColorTrackKey();
            colour->colour = r.U32("colour key");
            key = colour;
        }
        // The curve index is read and kept in either case; a nonzero flag means that a whole curve
        // record follows directly behind it.
        key->embeddedCurveFlag = r.I32("key curve flag");
        key->curveIndex = r.I32("key curve");
        if (key->embeddedCurveFlag != 0) {
            key->embeddedCurve = new CAnimCurve();
            ReadEmbeddedCurve(r, key->embeddedCurve);
            GC_WriteBarrier(key, key->embeddedCurve);
        }
        made = key;
        break;
    }
    case kTrackBool: {
        auto* key = new CBoolTrackKey();
        key->value = r.I32("bool key");
        made = key;
        break;
    }
    case kTrackString: {
        auto* key = new CStringTrackKey();
        const char* text = r.Text("string key");
        key->hasValue = text != nullptr;
        key->value = text ? text : "";
        made = key;
        break;
    }
    case kTrackSequence: {
        auto* key = new CSequenceTrackKey();
        key->sequence = r.I32("sequence key");
        made = key;
        break;
    }
    case kTrackSpriteFrames: {
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = r.I32("sprite frames key");
        made = key;
        break;
    }
    default: {
        auto* key = new CInstanceTrackKey();
        key->objectIndex = r.I32("instance key");
        made = key;
        break;
    }
    }
    // The channel comes first in the record but is set last, because the key object exists only
    // once its kind has been chosen.
    made->channel = channel;
    made->MarkChanged();
    return made;
}

void ReadKeyBlock(SequenceReader& r, CSequenceBaseTrack* track) {
    // A track type without a store has no key block in the file, so the cursor must stay where it
    // is.
    if (!CSequenceBaseTrack::HasStore(track->type)) return;
    // Rounds the cursor up to a multiple of 4: 13 becomes 16, while 16 stays 16.
    r.at = (r.at + 3) & ~uint64_t(3);
    if (track->type == kTrackReal || track->type == kTrackColour)
        static_cast<CSequenceParameterTrack*>(track)->interpolation = r.I32("interpolation");
    const uint32_t count = r.Count("track keyframe", 20);
    for (uint32_t k = 0; k < count; ++k) {
        const float position = r.F32("track keyframe");
        const float length = r.F32("track keyframe");
        const bool stretch = r.I32("track keyframe") != 0;
        const bool disabled = r.I32("track keyframe") != 0;
        const uint32_t channels = r.Count("track key", 8);
        KeyChannelMap map{1};
        for (uint32_t c = 0; c < channels; ++c) {
            CTrackKeyBase* key = ReadKey(r, track->type);
            map.Insert(key->channel, key);
        }
        track->store->InsertKeyframe(position, length, stretch, disabled, &map);
    }
}

struct TrackModel {
    const char* name;
    int type;
};
// The names lack the first two characters of the file's model names, which ReadTrack steps over
// before it compares.
const TrackModel kTrackModels[] = {
    {"RealTrack", kTrackReal},           {"GraphicTrack", kTrackGraphic},
    {"InstanceTrack", kTrackInstance},   {"ColourTrack", kTrackColour},
    {"SpriteFramesTrack", kTrackSpriteFrames}, {"SequenceTrack", kTrackSequence},
    {"AudioTrack", kTrackAudio},         {"GroupTrack", kTrackGroup},
    {"ClipMaskTrack", kTrackClipMask},   {"ClipMask_Mask", kTrackClipMaskMask},
    {"ClipMask_Subject", kTrackClipMaskSubject}, {"StringTrack", kTrackString},
    {"BoolTrack", kTrackBool},
};

// Reads a track and, by recursion, what lies below it: header, tags, owned curves, sub-tracks and
// last the key block, which in the file stands behind all the sub-tracks. Depth is 0 for a
// sequence's own tracks and grows by one per level, so endless nesting is refused before it can
// use up the call stack.
CSequenceBaseTrack* ReadTrack(SequenceReader& r, int depth) {
    const uint64_t where = r.at;
    if (depth >= kSequenceMaxDepth) r.Refuse(where, "tracks nest deeper than %d", kSequenceMaxDepth);
    const char* model = r.Text("track model");
    int type = -1;
    // Without the length test, a text of one character would make model + 2 point beyond its
    // terminator.
    if (model && std::strlen(model) >= 2)
        for (const TrackModel& row : kTrackModels)
            if (std::strcmp(model + 2, row.name) == 0) type = row.type;
    if (type < 0) r.Refuse(where, "unknown track model \"%s\"", model ? model : "");
    CSequenceBaseTrack* track = SequenceTrack_New(type);
    track->SetName(r.Text("track name"));
    track->builtinParameter = r.I32("track parameter");
    track->traits = r.I32("track traits");
    track->applyOnce = r.I32("track flag") != 0 ? 1 : 0;
    const int32_t tags = r.I32("tag count");
    const int32_t curves = r.I32("owned curve count");
    const int32_t subTracks = r.I32("sub-track count");
    // The three counts are checked together: a tag or a curve takes at least one word, a sub-track
    // at least its eight header words. Two tags, one curve and one sub-track thus need 2 * 4 + 4 +
    // 32 = 44 bytes.
    const uint64_t left = r.Left(r.at);
    if (tags < 0 || curves < 0 || subTracks < 0 ||
        uint64_t(tags) * 4 + uint64_t(curves) * 4 + uint64_t(subTracks) * 32 > left)
        r.Refuse(where, "track counts do not fit the file");
    for (int32_t t = 0; t < tags; ++t) {
        // Kind 0 is followed by one more word, kinds 1 and 2 by none. An unknown kind adds no tag
        // and takes only its own word.
        const uint32_t kind = r.U32("tag");
        if (kind == 0)
            track->AddTag(new TagLink(r.I32("link tag")));
        else if (kind == 1)
            track->AddTag(new TagInvisible);
        else if (kind == 2)
            track->AddTag(new TagDisable);
    }
    for (int32_t c = 0; c < curves; ++c) {
        const char* curveModel = r.Text("owned curve");
        if (!curveModel || std::strcmp(curveModel, "QVAnimCurve") != 0) continue;
        CAnimCurve* curve = AnimCurve_New();
        if (!curve) r.Refuse(r.at, "no room for an owned curve");
        ReadEmbeddedCurve(r, curve);
        track->AddOwnedCurve(curve);
    }
    for (int32_t s = 0; s < subTracks; ++s)
        track->PushSubTrack(ReadTrack(r, depth + 1));
    ReadKeyBlock(r, track);
    track->MarkChanged();
    return track;
}

} // namespace

// Fills a sequence that the caller has made. The length must be read before either call of
// ReadEventKeyframes, which compares positions with it.
void CSequence_LoadFromChunk(CSequence* sequence, const DataView& file, uint64_t offset, uint32_t chunkId) {
    if (!sequence) return;
    SequenceReader r(file, chunkId, offset);
    sequence->SetName(r.Text("sequence name"));
    sequence->loopMode = r.I32("loop mode");
    sequence->playbackSpeed = r.F32("playback speed");
    sequence->playbackSpeedType = r.I32("playback speed type");
    sequence->length = r.F32("length");
    sequence->xorigin = float(r.I32("origin"));
    sequence->yorigin = float(r.I32("origin"));
    sequence->volume = r.F32("volume");
    ReadEventKeyframes(r, sequence, true);
    const uint32_t tracks = r.Count("track", 32);
    for (uint32_t t = 0; t < tracks; ++t)
        sequence->PushTrack(ReadTrack(r, 0));
    const uint32_t functions = r.Count("event function", 8);
    for (uint32_t f = 0; f < functions; ++f) {
        const int32_t id = r.I32("event function");
        const char* name = r.Text("event function name");
        if (!name || !*name) continue;
        // Counts each named function, also one with id -1 or one that is not found, so the counter
        // can be larger than the number of entries in eventFunctions.
        ++sequence->eventFunctionCount;
        if (id == -1) continue;
        int index = -1;
        if (Code_Function_Find(name, &index)) sequence->eventFunctions.Insert(id, index);
    }
    ReadEventKeyframes(r, sequence, false);
    sequence->MarkChanged();
}

bool Sequence_LoadChunk(const uint8_t* body, uint32_t size, uint8_t* base) {
    const DataView file = DataFile_ImageView();
    const uint64_t start = uint64_t(body - base);
    const DataView chunk{body, size};
    uint32_t count = 0;
    // The count stands at byte 4 and the offsets start at byte 8, so 3 entries need bytes 8 to 19.
    // Since the whole table is checked here, the loop can read its offsets without testing each
    // result.
    if (!chunk.U32(4, &count) || !chunk.Contains(8, uint64_t(count) * 4))
        DataFile_Refuse(kSEQN, start, "the sequence list does not fit its chunk");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        chunk.U32(8 + uint64_t(i) * 4, &offset);
        // An entry with offset 0 still makes a sequence and leaves it unfilled, so later entries
        // keep the ids that match their list positions.
        CSequence* sequence = CSequenceManager::NewSequence();
        if (!sequence) DataFile_Refuse(kSEQN, start, "no room for sequence %u", i);
        if (offset != 0) CSequence_LoadFromChunk(sequence, file, offset, kSEQN);
        sequence->id = int32_t(i);
        sequence->fromDataFile = 1;
    }
    g_DataFileSequenceCount = int(count);
    return true;
}

int Sequence_DataFileCount() {
    return g_DataFileSequenceCount;
}

bool AnimCurve_Load(const uint8_t* body, uint32_t size, uint8_t* base) {
    const DataView file = DataFile_ImageView();
    const uint64_t start = uint64_t(body - base);
    const DataView chunk{body, size};
    uint32_t count = 0;
    if (!chunk.U32(4, &count) || !chunk.Contains(8, uint64_t(count) * 4))
        DataFile_Refuse(kACRV, start, "the curve list does not fit its chunk");
    // As with sequences, an offset of 0 gives an unfilled curve that holds its id. A record here
    // starts with a name, which the curves embedded in tracks do not have.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        chunk.U32(8 + uint64_t(i) * 4, &offset);
        CAnimCurve* curve = AnimCurve_New();
        if (!curve) DataFile_Refuse(kACRV, start, "no room for curve %u", i);
        if (offset != 0) {
            SequenceReader r(file, kACRV, offset);
            curve->SetName(r.Text("curve name"));
            r.U32("curve");
            ReadCurveChannels(r, curve);
        }
        curve->id = int32_t(i);
        curve->fromDataFile = 1;
    }
    return true;
}

namespace {

// A method value of a function with no bound self; false (method freed)
// when the function gives none.
bool SequenceChunk_MethodOf(int index, RValue* method) {
    RValue args[2];
    RValue_MakeUndefined(&args[0]);
    RValue_MakeReal(&args[1], double(index));
    RValue_MakeUndefined(method);
    F_Method(method, nullptr, nullptr, 2, args);
    if (method->Kind() == RValueKind::Object) return true;
    method->Free();
    return false;
}

} // namespace

bool Sequence_ResolveEventFunctions() {
    SlotRegistry<CSequence>& registry = CSequenceManager::Sequences();
    for (int i = 0; i < registry.capacity; ++i) {
        CSequence* sequence = registry.slots[size_t(i)];
        if (!sequence) continue;
        for (int slot = 0; slot < sequence->eventFunctions.Capacity(); ++slot) {
            const auto& entry = sequence->eventFunctions.EntryAt(slot);
            // A hash of 0 or less marks a slot without an entry. The key is used as an index into
            // SequenceEventNames, so only 0 to 7 may pass.
            if (entry.hash <= 0 || entry.key < 0 || entry.key > 7) continue;
            RValue method;
            if (!SequenceChunk_MethodOf(entry.value, &method)) continue;
            sequence->AddRValue(SequenceEventNames[entry.key], &method, 0);
            method.Free();
        }
        IKeyframeStore* moments = sequence->moments;
        for (int k = 0; moments && k < moments->count; ++k) {
            auto* key = static_cast<CMomentEventKey*>(moments->keyframes[size_t(k)]->FirstKey());
            if (!key) continue;
            int index = -1;
            if (key->hasEventName && Code_Function_Find(key->eventName.c_str(), &index)) {
                RValue method;
                if (SequenceChunk_MethodOf(index, &method)) {
                    // DispatchMoments looks the method up under this same name. The barrier reads
                    // method.obj, so it has to come before the local value is freed.
                    key->AddRValue("event", &method, 0);
                    GC_WriteBarrier(key, method.obj);
                    method.Free();
                }
            }
            // Cleared whether or not the function was found, so a second run skips the lookup for
            // this key and leaves a method bound earlier in place.
            key->eventName.clear();
            key->hasEventName = false;
        }
    }
    return true;
}
