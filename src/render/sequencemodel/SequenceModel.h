#pragma once
// The sequence model: sequences, their track trees, keyframe stores and
// keys, animation curves, evaluation nodes and sequence instances. Every
// model object is a collector object (kinds 8 to 18) with change stamps so
// that cached results (sampled curves, parameter point lists) are rebuilt
// only when something below them changed. Objects never free their
// children: each is freed by the collector on its own, and every new link
// between them goes through the write barrier. Drawing reads the model
// through the look-ups the sequence area installs (SequenceServices).

#include "core/base/OpenHashMap.h"
#include "core/object/KXObjectBase.h"
#include "render/gpu/Matrix.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// --- Object kinds ----------------------------------------------------------------------------
constexpr int kObjectKindSequence = 8;
constexpr int kObjectKindSequenceInstance = 9;
constexpr int kObjectKindSequenceTrack = 10;
constexpr int kObjectKindAnimCurve = 11;
constexpr int kObjectKindAnimCurveChannel = 12;
constexpr int kObjectKindCurvePoint = 13;
constexpr int kObjectKindKeyframeStore = 14;
constexpr int kObjectKindKeyframe = 15;
constexpr int kObjectKindTrackKey = 16;
constexpr int kObjectKindEvalNode = 18;

// Track types.
constexpr int kTrackGraphic = 1;
constexpr int kTrackAudio = 2;
constexpr int kTrackReal = 3;
constexpr int kTrackColour = 4;
constexpr int kTrackBool = 5;
constexpr int kTrackString = 6;
constexpr int kTrackSequence = 7;
constexpr int kTrackClipMask = 8;
constexpr int kTrackClipMaskMask = 9;
constexpr int kTrackClipMaskSubject = 10;
constexpr int kTrackGroup = 11;
constexpr int kTrackSpriteFrames = 13;
constexpr int kTrackInstance = 14;
// Key types of the two event stores of a sequence (no track has them).
constexpr int kKeyMessageEvent = 100;
constexpr int kKeyMomentEvent = 101;

// Link chains and track trees are walked this deep at most.
constexpr int kSequenceMaxDepth = 64;

// --- Script classes --------------------------------------------------------------------------

// The script class each model object takes when it is made. The sequence
// area installs the set-up (class name, shared prototype with its accessor
// properties); without it objects stay plain.
enum class SequenceScriptClass : uint8_t {
    Sequence,
    Instance,
    Track,
    ClipMaskTrack,
    ColourTrack,
    RealTrack,
    EvalNode,
    CurveChannel,
    KeyframeStore,
    Keyframe,
    MomentKey,
    MessageKey,
    AudioKey,
    BoolKey,
    ColourKey,
    GraphicKey,
    InstanceKey,
    RealKey,
    SequenceKey,
    SpriteFramesKey,
    StringKey,
    Curve,
    CurvePoint,
    Count
};
void Sequence_SetScriptClassBinder(void (*bind)(KXObjectBase* object, SequenceScriptClass scriptClass));
void SequenceScript_Bind(KXObjectBase* object, SequenceScriptClass scriptClass);

// --- Change stamps ---------------------------------------------------------------------------

// Starts at 1 and only grows; every construction and change takes a value.
// Read inline: curve evaluation asks it on every call.
extern int64_t g_SequenceChangeCounter;
inline int64_t SequenceChangeCounter() {
    return g_SequenceChangeCounter;
}
// Something that carries no stamp of its own changed (a tag, a sub-track
// list, a parameter id, a rebuilt point list): caches keyed on the counter
// are rebuilt, nothing is restamped.
inline void SequenceModel_NoteChange() {
    ++g_SequenceChangeCounter;
}

class CSequenceBaseClass : public KXObjectBase {
public:
    explicit CSequenceBaseClass(int kind);
    ~CSequenceBaseClass() override;

    // Pulls the children's stamps into changeStamp; nothing by default.
    virtual void UpdateChangeStamp() {}
    // Validates the object (and what lies below) when anything changed since
    // the last check, then answers stamp < changeStamp.
    bool HasChangedSince(int64_t stamp);
    // A new stamp for the object; returns the advanced counter.
    int64_t MarkChanged();

    // Values released, then the object deleted; PreFree is not run again.
    void Free(bool keepMap) override;
    // The same on the collector's thread: touches only this object.
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;

    int64_t changeStamp = 0;
    int64_t validatedAt = 0;

protected:
    // Takes over a child's newer stamp when it changed since s0.
    void Aggregate(CSequenceBaseClass* child, int64_t s0);
};

class CAnimCurve;
class CSequenceBaseTrack;
class CSequence;
struct ParameterPlan;
void ParameterPlan_Free(ParameterPlan* plan);
struct SequenceTrackPlan;
void SequenceTrackPlan_Free(SequenceTrackPlan* plan);

// --- Keys ------------------------------------------------------------------------------------

class CTrackKeyBase : public CSequenceBaseClass {
public:
    CTrackKeyBase();
    int32_t channel = -1;
    // The key type of the class (KeyTypeOf), which a keyframe holding the
    // key must share: readers take a key as their keyframe's class.
    int keyType = -1;
};

class CGraphicTrackKey : public CTrackKeyBase {
public:
    CGraphicTrackKey();
    int32_t spriteIndex = -1;
};
class CInstanceTrackKey : public CTrackKeyBase {
public:
    CInstanceTrackKey();
    int32_t objectIndex = -1;
};
class CSequenceTrackKey : public CTrackKeyBase {
public:
    CSequenceTrackKey();
    int32_t sequence = -1;
    bool Mark(uint32_t* markBits, int bitCount) override;
};
class CAudioTrackKey : public CTrackKeyBase {
public:
    CAudioTrackKey();
    int32_t soundIndex = -1;
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
};
class CSpriteFramesTrackKey : public CTrackKeyBase {
public:
    CSpriteFramesTrackKey();
    int32_t imageIndex = 0;
};
class CBoolTrackKey : public CTrackKeyBase {
public:
    CBoolTrackKey();
    int32_t value = 0;
};
class CStringTrackKey : public CTrackKeyBase {
public:
    CStringTrackKey();
    std::string value;
    bool hasValue = false;
};
// Real and colour keys animate along a curve: a registered one by index, or
// their own embedded one (flag set).
class CCurveKeyBase : public CTrackKeyBase {
public:
    int32_t embeddedCurveFlag = 0;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;
    // The curve the key animates along, or null.
    CAnimCurve* Curve() const;
    bool UsesCurve() const { return curveIndex != -1 || embeddedCurve; }
    bool Mark(uint32_t* markBits, int bitCount) override;
};
class CColorTrackKey : public CCurveKeyBase {
public:
    CColorTrackKey();
    uint32_t colour = 0xFFFFFFFFu;
};
class CRealTrackKey : public CCurveKeyBase {
public:
    CRealTrackKey();
    float value = 0.0f;
};
class CMessageEventKey : public CTrackKeyBase {
public:
    CMessageEventKey();
    std::vector<std::string> messages;
};
class CMomentEventKey : public CTrackKeyBase {
public:
    CMomentEventKey();
    std::string eventName; // until the event functions are bound
    bool hasEventName = false;
};

// Colour word: red bits 0-7, green 8-15, blue 16-23, alpha 24-31; channel 0
// alpha, 1 red, 2 green, 3 blue, anything else 0.
double Colour_GetChannel(uint32_t colour, int channel);

// --- Keyframes and stores --------------------------------------------------------------------

using KeyChannelMap = OpenHashMap<int32_t, CTrackKeyBase*>;

// What every keyframe holds, whatever its key class.
class KeyframeBase : public CSequenceBaseClass {
public:
    explicit KeyframeBase(int keyType);
    float frame = 0;
    float length = 0;
    uint8_t stretch = 0;
    uint8_t disabled = 0;
    int keyType;
    KeyChannelMap channels{1};

    // The occupied entry with the lowest storage slot, or null.
    const KeyChannelMap::Entry* FirstChannelEntry() const;
    CTrackKeyBase* FirstKey() const {
        const auto* entry = FirstChannelEntry();
        return entry ? entry->value : nullptr;
    }
    CTrackKeyBase* KeyFor(int32_t channel) const { return channels.Find(channel, nullptr); }

    bool Mark(uint32_t* markBits, int bitCount) override;
    void UpdateChangeStamp() override;
};

template <class P> class Keyframe : public KeyframeBase {
public:
    using Key = std::remove_pointer_t<P>;
    Keyframe();
    Key* FirstTypedKey() const { return static_cast<Key*>(FirstKey()); }
};

// The key type of a key class, for building stores by template.
template <class K> constexpr int KeyTypeOf();

// Keyframes in ascending frame order with the covering and crossing queries.
class IKeyframeStore : public CSequenceBaseClass {
public:
    explicit IKeyframeStore(int keyType);
    virtual int GetKeyframeCount() const { return count; }
    // A keyframe of the store's key class.
    virtual KeyframeBase* NewKeyframe() const = 0;
    // The keyframes crossed between two head positions, as up to two index
    // ranges in motion order (-1 for none); true when any was found.
    virtual bool GetKeyframeRanges(int loopMode, float inverseStep, float length, float from, float to,
                                   float direction, int first[2], int last[2], bool includeEnds, bool wrapped);

    // Takes ownership of the map on success; false (the caller keeps the
    // map) when a keyframe of that frame exists.
    bool InsertKeyframe(float frame, float length, bool stretch, bool disabled, KeyChannelMap* channels);
    int FindKeyframeIndex(float position, float end) const;
    void FindKeyframeAndNext(float position, KeyframeBase** covering, KeyframeBase** next) const;
    double GetKeyframeLength(int index, float end) const;
    bool RangeBetween(float from, float to, int* first, int* last, float direction, bool includeEnds,
                      float length) const;
    KeyframeBase* At(int index) const {
        return index >= 0 && index < count ? keyframes[size_t(index)] : nullptr;
    }
    // Replaces the list as given (no sorting), for script writes.
    void SetKeyframes(const std::vector<KeyframeBase*>& list);

    bool Mark(uint32_t* markBits, int bitCount) override;
    void UpdateChangeStamp() override;

    int keyType;
    std::vector<KeyframeBase*> keyframes;
    int count = 0;
    int capacity = 0;

private:
    bool Covers(int index, float position) const;
    // The bisection's last keyframe: the covering one when any covers.
    int CoveringSearch(float position) const;
    int Bisect(float position, bool inclusive) const;
};

template <class P> class CKeyFrameStore : public IKeyframeStore {
public:
    using Key = std::remove_pointer_t<P>;
    CKeyFrameStore();
    KeyframeBase* NewKeyframe() const override { return new Keyframe<P>(); }
    Keyframe<P>* Typed(int index) const { return static_cast<Keyframe<P>*>(At(index)); }
};

// --- Tags ------------------------------------------------------------------------------------

class TrackTag {
public:
    explicit TrackTag(int k) : kind(k) {}
    virtual ~TrackTag() = default;
    int kind;
};
class TagLink : public TrackTag {
public:
    explicit TagLink(int32_t id) : TrackTag(0), targetId(id) {}
    int32_t targetId;
    CSequenceBaseTrack* target = nullptr; // resolved on first use
};
class TagInvisible : public TrackTag {
public:
    TagInvisible() : TrackTag(1) {}
};
class TagDisable : public TrackTag {
public:
    TagDisable() : TrackTag(2) {}
};

// --- Tracks ----------------------------------------------------------------------------------

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    explicit CSequenceBaseTrack(int trackType = kTrackGraphic);
    ~CSequenceBaseTrack() override;

    // The address of the track's store field, or null for the types without.
    IKeyframeStore** GetKeyframeStoreSlot() { return HasStore(type) ? &store : nullptr; }
    IKeyframeStore* GetKeyframeStore() const { return HasStore(type) ? store : nullptr; }

    // The link tag's target, resolved once by id; null when none.
    CSequenceBaseTrack* GetLinkedTrack() const;
    // The last track the links lead to (a cycle stops at its first repeat).
    const CSequenceBaseTrack* LastLinkedTrack() const;
    IKeyframeStore* GetLinkedKeyframeStore() const { return LastLinkedTrack()->GetKeyframeStore(); }
    int GetKeyframeCount() const {
        const IKeyframeStore* s = GetLinkedKeyframeStore();
        return s ? s->GetKeyframeCount() : 0;
    }
    bool HasTag(int kind) const { return tags && tags->Contains(kind); }
    bool IsEnabled() const { return !HasTag(2); }
    bool IsVisible() const { return !HasTag(1); }
    void SetEnabled(bool enabled) { SetTag(2, !enabled); }
    void SetVisible(bool visible) { SetTag(1, !visible); }
    // Adds (or replaces) a tag of its kind; the track owns it.
    void AddTag(TrackTag* tag);
    void UpdateBuiltinParameter();
    void AddOwnedCurve(CAnimCurve* curve);
    // Puts a sub-track at the head of the sub-track list.
    void PushSubTrack(CSequenceBaseTrack* track);
    void SetName(const char* text);
    const char* Name() const { return hasName ? name.c_str() : nullptr; }

    bool Mark(uint32_t* markBits, int bitCount) override;
    void PreFree() override;
    void Free(bool keepMap) override;

    static bool HasStore(int trackType);

    int32_t id;
    int32_t type;
    std::string name;
    bool hasName = false;
    int32_t builtinParameter = 0;
    int32_t traits = 0;
    uint8_t applyOnce = 0;
    std::vector<CAnimCurve*> ownedCurves;
    CSequenceBaseTrack* parent = nullptr;
    CSequenceBaseTrack* firstSubTrack = nullptr;
    CSequenceBaseTrack* lastSubTrack = nullptr;
    OpenHashMap<int32_t, TrackTag*>* tags = nullptr;
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* previous = nullptr;
    IKeyframeStore* store = nullptr;
    // What evaluation reads of the parameter sub-tracks, laid out flat;
    // built on first use, rebuilt when the change counter moved.
    ParameterPlan* parameterPlan = nullptr;

private:
    void SetTag(int kind, bool present);
    void ReleaseRegistrations();
};

class CSequenceGraphicTrack : public CSequenceBaseTrack {
public:
    CSequenceGraphicTrack();
};
class CSequenceAudioTrack : public CSequenceBaseTrack {
public:
    CSequenceAudioTrack();
};
class CSequenceBoolTrack : public CSequenceBaseTrack {
public:
    CSequenceBoolTrack();
};
class CSequenceStringTrack : public CSequenceBaseTrack {
public:
    CSequenceStringTrack();
};
class CSequenceSequenceTrack : public CSequenceBaseTrack {
public:
    CSequenceSequenceTrack();
};
class CSequenceClipMask_MaskTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMask_MaskTrack() : CSequenceBaseTrack(kTrackClipMaskMask) {}
};
class CSequenceClipMask_SubjectTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMask_SubjectTrack() : CSequenceBaseTrack(kTrackClipMaskSubject) {}
};
class CSequenceGroupTrack : public CSequenceBaseTrack {
public:
    CSequenceGroupTrack() : CSequenceBaseTrack(kTrackGroup) {}
};
class CSequenceInstanceTrack : public CSequenceBaseTrack {
public:
    CSequenceInstanceTrack();
};
class CSequenceClipMaskTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMaskTrack();
    bool Mark(uint32_t* markBits, int bitCount) override;
    CSequenceClipMask_MaskTrack* mask = nullptr;
    CSequenceClipMask_SubjectTrack* subject = nullptr;
};
class CSequenceSpriteFramesTrack : public CSequenceBaseTrack {
public:
    CSequenceSpriteFramesTrack();
    // The image index at a position, -1 when no keyframe gives one.
    float EvaluateImageIndex(float position) const;
};

struct ChannelPoint {
    float x = 0, y = 0;
};

// Real and colour tracks: each channel becomes a point list built from the
// keys, rebuilt only when the keys (or their curves) changed.
class CSequenceParameterTrack : public CSequenceBaseTrack {
public:
    explicit CSequenceParameterTrack(int trackType);
    virtual bool EvaluateChannel(int channel, float position, float length, float* out) = 0;
    virtual void BuildChannelPoints(int channel, float length) = 0;
    bool KeyframesChangedSince(int64_t stamp);
    int64_t GetKeyframesChangeStamp() const;
    bool SampleChannel(int channel, float position, float length, float* out);
    // SampleChannel's first half: the channel's points checked against the
    // keys and rebuilt when needed; their count (0: none to read).
    int PrepareChannel(int channel, float length);
    ChannelPoint* AddChannelPoint(int channel);

    int32_t interpolation = 0; // 0 step, 1 linear
    // Per channel; -1 in pointCounts: never built.
    std::vector<int32_t> pointCounts;
    std::vector<std::vector<ChannelPoint>> points;

protected:
    void StartChannel(int channel);
    void BuildFromKeys(int channel, float length, bool colour);
};
class CSequenceRealTrack : public CSequenceParameterTrack {
public:
    CSequenceRealTrack();
    bool EvaluateChannel(int channel, float position, float length, float* out) override;
    void BuildChannelPoints(int channel, float length) override;
};
class CSequenceColorTrack : public CSequenceParameterTrack {
public:
    CSequenceColorTrack();
    // out holds the packed colour's bits (as float bits are not usable, the
    // word is returned through EvaluateColour).
    bool EvaluateChannel(int channel, float position, float length, float* out) override;
    bool EvaluateColour(float position, float length, uint32_t* colour);
    void BuildChannelPoints(int channel, float length) override;
};

// Makes a track of a type; null for a type without a class.
CSequenceBaseTrack* SequenceTrack_New(int trackType);

// --- Animation curves ------------------------------------------------------------------------

class CCurvePoint : public CSequenceBaseClass {
public:
    CCurvePoint();
    float posx = 0, value = 0;
    float inX = 0, inY = 0, outX = 0, outY = 0;
};

struct CurveSample {
    float x = 0, y = 0;
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    CAnimCurveChannel();
    // The common case (sampled, nothing changed anywhere since the last
    // check) answered without a call.
    bool NeedsResample() {
        return sampleCount == 0 || validatedAt < g_SequenceChangeCounter ? NeedsResampleChecked() : false;
    }
    bool NeedsResampleChecked();
    void Resample();
    void SampleCatmullRom();
    void SampleBezier();
    CurveSample* AddSample();
    // Inline for the loops that call it per value: a channel sampled in
    // order, no slice holding two starts and nothing changed since its last
    // check answers from its slice table and segments; anything else takes
    // the checks out of line.
    [[gnu::always_inline]] double Evaluate(float x) {
        if (quickFor != sampleCount || validatedAt < g_SequenceChangeCounter) [[unlikely]]
            return EvaluateChecked(x);
        x = std::min(std::max(x, 0.0f), 1.0f);
        const LookupSlice& slice = lookup[size_t(LookupSliceOf(x))];
        const Segment& segment = segments[size_t(slice.start + int(slice.nextX <= x))];
        if (segment.width == 0) return segment.y;
        return segment.y + double(x - segment.x) / segment.width * segment.rise;
    }
    // Appends the samples of curve channel channelIndex to the track's
    // channel: x * scale + offset, y * valueScale.
    static void AppendSamplesToTrack(CAnimCurve* curve, CSequenceParameterTrack* track, int channelIndex,
                                     int trackChannel, float offset, float scale, float valueScale);
    void UpdateChangeStamp() override;
    bool Mark(uint32_t* markBits, int bitCount) override;
    void SetName(const char* text);

    std::string name;
    bool hasName = false;
    int32_t type = 0; // 1 smooth, 2 Bezier, else linear
    int32_t iterations = 16;
    std::vector<CCurvePoint*> points;
    std::vector<CurveSample> samples;
    int sampleCount = 0;
    // Where evaluation starts looking for x, by equal slices of the samples'
    // span; made with the samples when their positions never go back
    // (lookupFor is then the sample count it was made for, else -1). A
    // slice's start is the last segment starting in an earlier slice, so
    // it lies below every x of the slice; nextX is the next segment's start
    // (infinite past the last).
    struct LookupSlice {
        int32_t start;
        float nextX;
    };
    std::vector<LookupSlice> lookup;
    float lookupLow = 0, lookupScale = 0, lookupTop = 0;
    int lookupFor = -1;
    // Each segment's terms as evaluation forms them (positions and values
    // subtracted in single precision, then widened), kept when no slice
    // holds two starts: quickFor is then the sample count, else -1.
    struct Segment {
        double width, y, rise;
        float x;
    };
    std::vector<Segment> segments;
    int quickFor = -1;

private:
    void BuildLookup();
    // The one mapping from a position to its slice, for the table and its
    // readers alike (monotonic in x; not a number lands in the first).
    int LookupSliceOf(float x) const {
        return int(std::min(std::max(0.0f, (x - lookupLow) * lookupScale), lookupTop));
    }
    // Evaluate after its checks: re-sampled when needed, then the slice
    // table's path walking the slice's starts, or halving.
    double EvaluateChecked(float x);
};

class CAnimCurve : public CSequenceBaseClass {
public:
    CAnimCurve();
    void UpdateChangeStamp() override;
    bool Mark(uint32_t* markBits, int bitCount) override;
    void PreFree() override;
    void Free(bool keepMap) override;
    void SetName(const char* text);
    const char* Name() const { return hasName ? name.c_str() : nullptr; }

    int32_t id = -1;
    std::string name;
    bool hasName = false;
    std::vector<CAnimCurveChannel*> channels;
    uint8_t fromDataFile = 0;
};

// --- Evaluation nodes ------------------------------------------------------------------------

// Bits of the sprite-property mask (flags).
constexpr uint8_t kEvalNodeImageSpeed = 0x4;
constexpr uint8_t kEvalNodeImageIndex = 0x8;
constexpr uint8_t kEvalNodeWidth = 0x10;
constexpr uint8_t kEvalNodeHeight = 0x20;

struct EvalNodeValues {
    Matrix matrix{};
    float lastHeadPosition = -1.0f;
    int32_t propertyMask = 0; // sprite-property mask
    int32_t latchedMask = 0;
    int32_t parameterMask = 0;
    float x = 0, y = 0;
    float rotation = 0;
    float xscale = 1, yscale = 1;
    float colormultiply[4] = {1, 1, 1, 1};
    float coloradd[4] = {0, 0, 0, 0};
    float xorigin = 0, yorigin = 0;
    float gain = 1, pitch = 1, falloff = 0;
    float width = 0, height = 0;
    float imageindex = 0, imagespeed = 1;
};

// A sequence's track tree as evaluation visits it, laid out flat so that a
// step reads no track object: the enabled tracks that get nodes, depth first
// (the tracks a track's sub-tracks evaluate follow it, up to end), each with
// the entries of its parameter sub-tracks. Built on first use, rebuilt when
// the change counter moved, never while a walk is over it.
struct SequenceFlatTrack {
    CSequenceBaseTrack* track = nullptr;
    int32_t type = 0;
    uint8_t evaluatedSubTracks = 0; // a sub-track other than a parameter track
    uint32_t end = 0;               // past the entries of the tracks below it
    uint32_t firstParameter = 0;
    uint32_t parameterCount = 0;
};
struct SequenceTrackPlan {
    int64_t builtAt = -1;
    float length = 0;
    const CSequenceBaseTrack* firstTrack = nullptr;
    int inUse = 0;
    std::vector<SequenceFlatTrack> tracks;
    ParameterPlan* parameters = nullptr; // every track's entries and copied points
};
// The sequence's current plan; null when it is stale and a walk is over it.
SequenceTrackPlan* Sequence_GetTrackPlan(CSequence* sequence);

class TrackEvalNode : public CSequenceBaseClass, public EvalNodeValues {
public:
    TrackEvalNode();
    // Writes the values of track's parameter sub-tracks at head into values.
    static void ApplyParameterTracks(CSequenceBaseTrack* track, float head, float length, EvalNodeValues* values,
                                     int32_t allowed);
    // The same read from the sub-tracks themselves on every call, bypassing
    // the track's parameter plan (what the plan must always agree with).
    static void ApplyParameterTracksDirect(CSequenceBaseTrack* track, float head, float length,
                                           EvalNodeValues* values, int32_t allowed);
    // Whether any sub-track of the track is other than a parameter track (a
    // walk over them would evaluate something); the plan answers when current.
    static bool HasEvaluatedSubTracks(CSequenceBaseTrack* track);
    // ApplyParameterTracks of a track of a sequence's plan, from the plan.
    static void ApplyPlannedParameters(SequenceTrackPlan* plan, const SequenceFlatTrack& track, float head,
                                       EvalNodeValues* values, int32_t allowed);
    bool Mark(uint32_t* markBits, int bitCount) override;

    CSequenceBaseTrack* track = nullptr;
    // Graphic track: sprite index; audio track: emitter id; instance track:
    // instance id (-4 none).
    int32_t asset = -1;
    // Audio track: voice id; sequence track: the nested sequence's id.
    int32_t voice = -1;
    CSequence* nested = nullptr; // sequence track: the nested sequence playing
    TrackEvalNode* next = nullptr;
    TrackEvalNode* parent = nullptr;
    TrackEvalNode* firstChild = nullptr;
};

// --- Sequences and instances -----------------------------------------------------------------

class CSequence : public CSequenceBaseClass {
public:
    CSequence();
    ~CSequence() override;
    bool Mark(uint32_t* markBits, int bitCount) override;
    // Both clear the holder's pointer (main thread only).
    void PreFree() override;
    void Free(bool keepMap) override;
    // Puts a track at the head of the track list.
    void PushTrack(CSequenceBaseTrack* track);
    void SetName(const char* text);
    const char* Name() const { return hasName ? name.c_str() : nullptr; }

    int32_t id = 0;
    std::string name;
    bool hasName = false;
    int32_t loopMode = 0; // 0 once, 1 loop, 2 ping-pong
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0; // 0 frames per second, 1 per game frame
    float length = 0;
    float xorigin = 0, yorigin = 0;
    float volume = 1.0f;
    uint8_t fromDataFile = 0;
    CKeyFrameStore<CMessageEventKey*>* messageEvents = nullptr;
    CKeyFrameStore<CMomentEventKey*>* moments = nullptr;
    CSequenceBaseTrack* firstTrack = nullptr;
    CSequenceBaseTrack* lastTrack = nullptr;
    OpenHashMap<int32_t, int32_t> eventFunctions{128}; // event id -> function index
    int32_t eventFunctionCount = 0;
    // Where an owner outside the registry (a sprite) keeps its pointer.
    KXObjectBase** heldBy = nullptr;
    SequenceTrackPlan* trackPlan = nullptr;
};

// Names of the eight event properties by event id.
extern const char* const SequenceEventNames[8];

// The chain of sequences, tracks, keyframes and keys walked down to a key:
// one key reached through two nestings has two paths.
using SequencePath = std::vector<const void*>;
struct SequencePathHash {
    size_t operator()(const SequencePath& path) const noexcept {
        size_t h = path.size();
        for (const void* p : path)
            h = h * 1000003u ^ std::hash<const void*>{}(p);
        return h;
    }
};
struct SequenceVoiceEntry {
    int32_t voice = -1;
    int32_t direction = 1;
    int32_t emitter = -1;
};
struct SequenceInstanceEntry {
    const CTrackKeyBase* key = nullptr;
    int32_t objectIndex = -1; // the object to make instead of the key's
    int32_t instanceId = -1;
    int32_t created = 0; // made by this sequence instance, destroyed with it
};

class CSequenceInstance : public CSequenceBaseClass {
public:
    CSequenceInstance();
    bool Mark(uint32_t* markBits, int bitCount) override;
    // Stops the voices it started and frees its emitters (main thread).
    void PreFree() override;

    int32_t id = -1;
    int32_t sequenceIndex = -1;
    float headPosition = 0;
    float lastHeadPosition = 0;
    float headDirection = 1;
    float speedScale = 1;
    float volume = 1;
    uint8_t paused = 0;
    uint8_t finished = 0;
    uint8_t initialised = 0;
    uint8_t wrapped = 0;
    int32_t elementId = -1;
    TrackEvalNode* evalTree = nullptr;
    std::unordered_map<SequencePath, SequenceVoiceEntry, SequencePathHash> voices;
    std::unordered_map<SequencePath, SequenceInstanceEntry, SequencePathHash> instances;
};
// What the player does with a sequence instance the collector is about to
// free (its voices stopped); none by default.
void Sequence_SetInstanceReleaser(void (*release)(CSequenceInstance* instance));
// What the player does when a sequence instance's element lets it go
// (CSequenceManager::DestroyInstance, before the registry forgets it): the
// instances it drives are released, those it made destroyed, its voices
// stopped. None by default.
void Sequence_SetInstanceTeardown(void (*teardown)(CSequenceInstance* instance));

// --- Registries ------------------------------------------------------------------------------

// Slot arrays shared by sequences, sequence instances and curves: lowest
// free slot, capacity doubling from 1; registered objects stay in the
// keep-alive container.
template <class T> struct SlotRegistry {
    int count = 0;
    int capacity = 0;
    std::vector<T*> slots;

    T* Get(int index) const { return index >= 0 && index < capacity ? slots[size_t(index)] : nullptr; }
    // The slot taken, or -1.
    int Place(T* object);
    // Empties the slot holding the object; false when none does.
    bool Remove(const T* object);
    bool Holds(const T* object) const;
    void Clear();
};

namespace CSequenceManager {
CSequence* NewSequence();
CSequenceInstance* NewInstance();
CSequence* GetSequence(int index);
CSequenceInstance* GetInstance(int index);
CSequence* FindSequence(const char* name);
void DestroySequence(CSequence* sequence);
void DestroyInstance(CSequenceInstance* instance);
void Clear();
SlotRegistry<CSequence>& Sequences();
SlotRegistry<CSequenceInstance>& Instances();
} // namespace CSequenceManager

bool Sequence_Exists(int index);
// A sequence object as it is, a name looked up exactly, anything else as a
// registry index; null when none.
CSequence* Sequence_FromValue(const RValue& value);
int Sequence_FindIndex(const char* name);
const char* Sequence_GetName(int index);
bool Sequence_IsRegistered(const KXObjectBase* object);

CAnimCurve* AnimCurve_New();
CAnimCurve* AnimCurve_Get(int id);
bool AnimCurve_Exists(int id);
CAnimCurve* AnimCurve_Find(const char* name);
int AnimCurve_FindIndex(const char* name);
const char* AnimCurve_GetName(int id);
void AnimCurve_Remove(CAnimCurve* curve);
void AnimCurve_Clear();
bool AnimCurve_IsRegistered(const KXObjectBase* object);
SlotRegistry<CAnimCurve>& AnimCurve_Registry();

// CSequenceManager::Clear, then AnimCurve_Clear (shutdown).
void Sequence_FreeAll();

// Live tracks by id; ids are never reused.
CSequenceBaseTrack* TrackRegistry_Find(int32_t id);
int32_t TrackRegistry_NextId();

// --- The stack of objects being walked -------------------------------------------------------
void SequenceStack_Push(const void* object);
// Does nothing when empty.
void SequenceStack_Pop();
std::vector<const void*> SequenceStack_Copy();
int SequenceStack_Depth();

// Pushes for its scope: an error raised inside still pops.
class SequenceStackScope {
public:
    explicit SequenceStackScope(const void* object) { SequenceStack_Push(object); }
    ~SequenceStackScope() { SequenceStack_Pop(); }
    SequenceStackScope(const SequenceStackScope&) = delete;
    SequenceStackScope& operator=(const SequenceStackScope&) = delete;
};

// --- What drawing needs of the sequence player -----------------------------------------------

// A sprite as sequence drawing reads it.
struct SequenceSpriteFacts {
    int frameCount = 0;
    int width = 0, height = 0;
    float originX = 0, originY = 0;
    float speed = 0;
    int speedType = 0; // 0 frames per second
    bool nineSlice = false;
};

struct SequenceServices {
    CSequenceInstance* (*getInstance)(int id) = nullptr;
    const CSequence* (*getSequence)(int index) = nullptr;
    // The sprite's own sequence, none for most sprites.
    const CSequence* (*spriteSequence)(int spriteIndex) = nullptr;
    // The instance a track of the sequence instance made for that stack
    // path; -1 none.
    int (*findTrackInstance)(CSequenceInstance* instance, const std::vector<const void*>& path) = nullptr;
    // Replacements of the sprite look-up and draw (tests); null: the sprite
    // registry and CSprite::DrawExt.
    bool (*spriteFacts)(int spriteIndex, SequenceSpriteFacts* out) = nullptr;
    void (*drawSprite)(int spriteIndex, int image, float x, float y, float xscale, float yscale,
                       uint32_t colour, float alpha) = nullptr;
};
// Any null field keeps its default.
void Sequence_InstallServices(const SequenceServices& services);
const SequenceServices& Sequence_Services();
// Layer drawing installs how an instance of an instance track is drawn: like
// any drawable instance (nothing for no instance or one not drawable).
void Sequence_SetInstanceDrawer(void (*drawInstance)(int id));
void Sequence_DrawInstance(int id);

CSequenceInstance* CSequenceManager_GetInstance(int id);
const CSequence* CSequenceManager_GetSequence(int index);

// The loop mode applied to head: 0 once (held at the ends; finished, and
// wrapped, when the head ran off the end it moves towards); 1 loop; 2
// ping-pong (the direction follows the run the head lands in). wrapped is
// only ever set: callers clear it first.
void Sequence_WrapHeadPosition(const CSequence& sequence, float* head, float* direction, bool* finished,
                               bool* wrapped);
// The same for callers that only ask whether anything happened.
void Sequence_WrapHeadPosition(const CSequence& sequence, float* head, float* direction, bool* endPassed);
// Key index ranges [first, last] of the keys the head crossed going from
// previous to head; returns the number of ranges (0 to 2).
int Sequence_GetKeyRange(float head, float previousHead, float direction, const CSequenceBaseTrack& track,
                         const CSequence& sequence, int ranges[2][2]);

// --- Template bodies -------------------------------------------------------------------------

template <> constexpr int KeyTypeOf<CGraphicTrackKey>() { return kTrackGraphic; }
template <> constexpr int KeyTypeOf<CAudioTrackKey>() { return kTrackAudio; }
template <> constexpr int KeyTypeOf<CRealTrackKey>() { return kTrackReal; }
template <> constexpr int KeyTypeOf<CColorTrackKey>() { return kTrackColour; }
template <> constexpr int KeyTypeOf<CBoolTrackKey>() { return kTrackBool; }
template <> constexpr int KeyTypeOf<CStringTrackKey>() { return kTrackString; }
template <> constexpr int KeyTypeOf<CSequenceTrackKey>() { return kTrackSequence; }
template <> constexpr int KeyTypeOf<CSpriteFramesTrackKey>() { return kTrackSpriteFrames; }
template <> constexpr int KeyTypeOf<CInstanceTrackKey>() { return kTrackInstance; }
template <> constexpr int KeyTypeOf<CMessageEventKey>() { return kKeyMessageEvent; }
template <> constexpr int KeyTypeOf<CMomentEventKey>() { return kKeyMomentEvent; }

template <class P> Keyframe<P>::Keyframe() : KeyframeBase(KeyTypeOf<std::remove_pointer_t<P>>()) {}
template <class P>
CKeyFrameStore<P>::CKeyFrameStore() : IKeyframeStore(KeyTypeOf<std::remove_pointer_t<P>>()) {}
