#pragma once
// What sequence drawing reads of playing sequences: evaluation nodes (each
// track's current matrix, colour and image settings), sequences with their
// tracks and keyframes, sequence instances, the stack of objects being drawn,
// and the look-ups the sequence player installs (SequenceServices). Until a
// player is installed no sequence instance exists and nothing is drawn.

#include "render/gpu/Matrix.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Flags of an evaluation node.
constexpr uint8_t kEvalNodeImageSpeed = 0x4;
constexpr uint8_t kEvalNodeImageIndex = 0x8;
constexpr uint8_t kEvalNodeWidth = 0x10;
constexpr uint8_t kEvalNodeHeight = 0x20;

struct TrackEvalNode {
    Matrix matrix{};
    float colormultiply[4] = {1, 1, 1, 1};
    float coloradd[4] = {0, 0, 0, 0};
    float imageindex = 0, imagespeed = 1;
    float width = 0, height = 0;
    uint8_t flags = 0;
    TrackEvalNode* firstChild = nullptr;
    TrackEvalNode* next = nullptr;
};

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

// One channel of a key: the resource it names (sprite, sequence, object or
// frame). Resource indexes start at 0, so an empty entry holds -1; the walks
// that want valid entries skip it.
struct KeyframeChannelEntry {
    int channel = 0;
    int value = -1;
};

struct Keyframe {
    float frame = 0;  // start
    float length = 1; // frames
    bool stretch = false;
    std::vector<KeyframeChannelEntry> channels;
    const KeyframeChannelEntry* FirstChannelEntry() const {
        return channels.empty() ? nullptr : &channels[0];
    }
};

// The valid entries (value 0 or more), in order.
class KeyframeChannelMap {
public:
    explicit KeyframeChannelMap(const Keyframe& key) : m_key(key) {}
    const KeyframeChannelEntry* Next();

private:
    const Keyframe& m_key;
    size_t m_at = 0;
};

// Keys in ascending start order.
class CKeyFrameStore {
public:
    std::vector<Keyframe> keys;

    // The key covering head (frame <= head < frame + length; a stretched key
    // reaches the next key; head == sequence length matches the last key).
    int GetKeyIndexAt(float head, float sequenceLength) const;
    // Up to the next key (or the sequence length) for a stretched key.
    float GetKeyLength(int index, float sequenceLength) const;
    int FindKeyframeIndex(float position, float sequenceLength) const {
        return GetKeyIndexAt(position, sequenceLength);
    }
    const Keyframe* GetKeyframeAt(float position, float sequenceLength) const;
};

struct CSequenceBaseTrack {
    int type = kTrackGraphic;
    bool disabled = false;  // the disable tag
    bool invisible = false; // the invisible tag
    CKeyFrameStore keys;
    const CSequenceBaseTrack* link = nullptr; // a link tag: keys come from there
    const CSequenceBaseTrack* subTracks = nullptr;
    const CSequenceBaseTrack* next = nullptr;

    bool IsEnabled() const { return !disabled; }
    bool IsVisible() const { return !invisible; }
    // Follows link tags (a bounded walk, so a cycle ends).
    const CKeyFrameStore* GetLinkedKeyframeStore() const;
    int GetKeyframeCount() const { return int(keys.keys.size()); }
};

struct CSequence {
    float length = 0;
    float playbackSpeed = 60;
    int playbackSpeedType = 0; // 0 frames per second, else frames per game frame
    int playback = 1;          // loop mode: 0 once, 1 loop, 2 ping-pong
    float xorigin = 0, yorigin = 0;
    const CSequenceBaseTrack* tracks = nullptr;
};

struct CSequenceInstance {
    int id = -1;
    int sequenceIndex = -1;
    TrackEvalNode* evalTree = nullptr;
    float headPosition = 0;
    float lastHeadPosition = 0;
    float headDirection = 1;
};

// --- The stack of objects being drawn ------------------------------------------------
// Instance tracks find their instances by the whole path.
void SequenceStack_Push(const void* object);
// Does nothing when empty.
void SequenceStack_Pop();
std::vector<const void*> SequenceStack_Copy();
int SequenceStack_Depth();

// --- What the sequence player provides -----------------------------------------------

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

// The loop mode applied to head (0 once: held at the ends; 1 loop; 2
// ping-pong: direction turns at the ends); endPassed says an end was met.
void Sequence_WrapHeadPosition(const CSequence& sequence, float* head, float* direction, bool* endPassed);
// Key index ranges [first, last] of the keys the head crossed going from
// previous to head; returns the number of ranges (0 to 2).
int Sequence_GetKeyRange(float head, float previousHead, float direction, const CSequenceBaseTrack& track,
                         const CSequence& sequence, int ranges[2][2]);
