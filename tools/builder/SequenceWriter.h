#pragma once
// Animation curves (ACRV) and sequences (SEQN): every track model, every
// key type, message and moment keyframes and curves embedded in tracks and
// keys. A track's model name is written with a two-letter prefix the
// reader skips; each key block starts on a multiple of 4 counted from the
// start of the file, in any chunk order.

#include "DataFileBuilder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace databuilder {

struct CurvePointFields {
    float posx = 0, value = 0, inX = 0, inY = 0, outX = 0, outY = 0;
};
struct CurveChannelFields {
    std::string name = "curve";
    int32_t type = 0; // 1 smooth, 2 Bezier, else linear
    int32_t iterations = 16;
    std::vector<CurvePointFields> points;
};
struct CurveFields {
    std::string name;
    std::vector<CurveChannelFields> channels;
};

// One key of a track keyframe. ints: graphic sprite, audio (sound,
// emitter, mode), bool value, sequence index, image index or object index;
// real keys use value, colour keys colour; both may name a curve or embed
// one.
struct SequenceKeyFields {
    int32_t channel = 0;
    std::vector<int32_t> ints;
    float value = 0;
    uint32_t colour = 0xFFFFFFFFu;
    std::optional<std::string> text;
    int32_t curveIndex = -1;
    std::optional<CurveFields> embedded;
};
struct SequenceKeyframeFields {
    float position = 0, length = 1;
    bool stretch = false, disabled = false;
    std::vector<SequenceKeyFields> keys;
};
struct SequenceTrackFields {
    int32_t type = 1; // the track type; 12 (or anything unknown) writes modelOverride
    std::optional<std::string> modelOverride;
    std::string name;
    int32_t parameter = 0, traits = 0;
    bool applyOnce = false;
    std::vector<std::pair<uint32_t, int32_t>> tags; // kind, linked id (kind 0)
    std::vector<std::optional<CurveFields>> ownedCurves;
    std::vector<SequenceTrackFields> subTracks;
    int32_t interpolation = 1;
    std::vector<SequenceKeyframeFields> keyframes;
};
struct EventKeyframeFields {
    float position = 0, length = 0;
    bool stretch = false, disabled = false;
    std::vector<std::pair<int32_t, std::vector<std::string>>> messages; // message keyframes
    std::vector<std::pair<int32_t, std::string>> moments;              // moment keyframes
};
struct SequenceFields {
    std::string name = "seq";
    int32_t loopMode = 0;
    float speed = 30, length = 60;
    int32_t speedType = 0;
    int32_t originX = 0, originY = 0;
    float volume = 1;
    std::vector<EventKeyframeFields> messages;
    std::vector<SequenceTrackFields> tracks;
    std::vector<std::pair<int32_t, std::string>> eventFunctions;
    std::vector<EventKeyframeFields> moments;
};

// A null entry writes offset 0.
Blob& AddAnimCurves(DataFileBuilder& file, const std::vector<std::optional<CurveFields>>& curves);
Blob& AddSequences(DataFileBuilder& file, const std::vector<std::optional<SequenceFields>>& sequences);
// One sequence record at the blob's end (a sprite's own sequence).
void WriteSequenceRecord(Blob& b, const SequenceFields& sequence);

} // namespace databuilder
