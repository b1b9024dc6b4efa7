/*
 * Writes animation curves to ACRV and sequences to SEQN. Both chunks open with a word, a count and
 * an offset list that refers to labels, and the labels are placed as the records follow.
 * WriteSequenceRecord does one sequence: its header, message keyframes, tracks, event functions
 * and moments. Track calls itself for sub-tracks and hands keys to Key, whose layout depends on
 * the track type. Records carry no field tags, so the order of the writes is the format.
 */
#include "SequenceWriter.h"

namespace databuilder {

namespace {

// Type 12 has no case and falls to the default, like any unknown type; Track uses modelOverride
// instead when one is given.
const char* ModelName(int32_t type) {
    switch (type) {
    case 1: return "QVGraphicTrack";
    case 2: return "QVAudioTrack";
    case 3: return "QVRealTrack";
    case 4: return "QVColourTrack";
    case 5: return "QVBoolTrack";
    case 6: return "QVStringTrack";
    case 7: return "QVSequenceTrack";
    case 8: return "QVClipMaskTrack";
    case 9: return "QVClipMask_Mask";
    case 10: return "QVClipMask_Subject";
    case 11: return "QVGroupTrack";
    case 13: return "QVSpriteFramesTrack";
    case 14: return "QVInstanceTrack";
    default: return "QVUnknownTrack";
    }
}

// Shared by the curves of ACRV and the embedded ones, so a change here alters both.
void Channels(Blob& b, const std::vector<CurveChannelFields>& channels) {
    b.U32(uint32_t(channels.size()));
    for (const CurveChannelFields& c : channels) {
        b.String(c.name);
        b.I32(c.type);
        b.I32(c.iterations);
        b.U32(uint32_t(c.points.size()));
        for (const CurvePointFields& p : c.points)
            for (float w : {p.posx, p.value, p.inX, p.inY, p.outX, p.outY})
                b.F32(w);
    }
}

// An embedded curve has no name: curve.name is not written, unlike in AddAnimCurves.
void EmbeddedCurve(Blob& b, const CurveFields& curve) {
    b.U32(0);
    Channels(b, curve.channels);
}

// Lets a key list fewer ints than its type has words: a missing one is written as -1.
int32_t Int(const SequenceKeyFields& k, size_t i) {
    return i < k.ints.size() ? k.ints[i] : -1;
}

// The type is not stored with the key, so it must be the type of the track that holds it. Types
// without a case, such as 1, 5 and 7, write a single int.
void Key(Blob& b, int32_t type, const SequenceKeyFields& k) {
    b.I32(k.channel);
    switch (type) {
    case 2:
        b.I32(Int(k, 0));
        b.I32(Int(k, 1));
        // A missing third int is written as 0 here, not as the -1 Int would give.
        b.I32(k.ints.size() > 2 ? k.ints[2] : 0);
        break;
    case 3:
    case 4:
        if (type == 3)
            b.F32(k.value);
        else
            b.U32(k.colour);
        // The flag tells whether a curve body follows. curveIndex is written in both cases, so the
        // body starts at a fixed place.
        b.I32(k.embedded ? 1 : 0);
        b.I32(k.curveIndex);
        if (k.embedded) EmbeddedCurve(b, *k.embedded);
        break;
    case 6:
        // An absent text and an empty one are different: the first goes through NoString, the
        // second is a real string.
        if (k.text)
            b.String(*k.text);
        else
            b.NoString();
        break;
    default:
        b.I32(Int(k, 0));
        break;
    }
}

void Track(Blob& b, const SequenceTrackFields& t) {
    b.String(t.modelOverride ? *t.modelOverride : ModelName(t.type));
    b.String(t.name);
    b.I32(t.parameter);
    b.I32(t.traits);
    b.I32(t.applyOnce ? 1 : 0);
    // All three counts come before the first list, and the lists follow in the same order.
    b.I32(int32_t(t.tags.size()));
    b.I32(int32_t(t.ownedCurves.size()));
    b.I32(int32_t(t.subTracks.size()));
    for (auto [kind, link] : t.tags) {
        b.U32(kind);
        // The linked id exists only for kind 0; other tags are a single word.
        if (kind == 0) b.I32(link);
    }
    for (const std::optional<CurveFields>& curve : t.ownedCurves) {
        // A missing curve still takes its place in the list, as a model name with no body.
        if (!curve) {
            b.String("QVNoCurve");
            continue;
        }
        b.String("QVAnimCurve");
        EmbeddedCurve(b, *curve);
    }
    // Sub-tracks are written whole, with their own key blocks, before this track's keyframes.
    for (const SequenceTrackFields& sub : t.subTracks)
        Track(b, sub);
    // These types have no key block, so neither padding nor a count is written and any keyframes
    // in the fields are ignored.
    if (t.type >= 8 && t.type <= 12) return;
    // The reader starts a key block on a word of the file, wherever the
    // chunk lies.
    b.AlignInFile(4);
    // Only real and colour tracks have this word, and it comes after the alignment, as part of the
    // key block.
    if (t.type == 3 || t.type == 4) b.I32(t.interpolation);
    b.U32(uint32_t(t.keyframes.size()));
    for (const SequenceKeyframeFields& k : t.keyframes) {
        b.F32(k.position);
        b.F32(k.length);
        b.I32(k.stretch ? 1 : 0);
        b.I32(k.disabled ? 1 : 0);
        b.U32(uint32_t(k.keys.size()));
        for (const SequenceKeyFields& key : k.keys)
            Key(b, t.type, key);
    }
}

// messages selects the list that is written; the other list of each keyframe is ignored. The
// caller must pass the value that suits the position in the record.
void EventKeyframes(Blob& b, const std::vector<EventKeyframeFields>& keyframes, bool messages) {
    b.U32(uint32_t(keyframes.size()));
    for (const EventKeyframeFields& k : keyframes) {
        b.F32(k.position);
        b.F32(k.length);
        b.I32(k.stretch ? 1 : 0);
        b.I32(k.disabled ? 1 : 0);
        if (messages) {
            b.U32(uint32_t(k.messages.size()));
            for (const auto& [channel, texts] : k.messages) {
                b.I32(channel);
                b.U32(uint32_t(texts.size()));
                for (const std::string& text : texts)
                    b.String(text);
            }
        } else {
            b.U32(uint32_t(k.moments.size()));
            for (const auto& [channel, function] : k.moments) {
                b.I32(channel);
                b.U32(0);
                // An entry without a function keeps its channel and place, with NoString for the
                // name.
                if (function.empty())
                    b.NoString();
                else
                    b.String(function);
            }
        }
    }
}

} // namespace

void WriteSequenceRecord(Blob& b, const SequenceFields& s) {
    b.String(s.name);
    b.I32(s.loopMode);
    b.F32(s.speed);
    b.I32(s.speedType);
    b.F32(s.length);
    b.I32(s.originX);
    b.I32(s.originY);
    b.F32(s.volume);
    // Message keyframes come before the tracks and moments after the event functions; both use the
    // same writer, told apart by the flag.
    EventKeyframes(b, s.messages, true);
    b.U32(uint32_t(s.tracks.size()));
    for (const SequenceTrackFields& t : s.tracks)
        Track(b, t);
    b.U32(uint32_t(s.eventFunctions.size()));
    for (const auto& [id, name] : s.eventFunctions) {
        b.I32(id);
        b.String(name);
    }
    EventKeyframes(b, s.moments, false);
}

Blob& AddAnimCurves(DataFileBuilder& file, const std::vector<std::optional<CurveFields>>& curves) {
    Blob& b = file.Chunk("ACRV");
    b.U32(1);
    b.U32(uint32_t(curves.size()));
    std::vector<std::string> labels;
    for (const auto& curve : curves) {
        // A label is made for null entries too, so labels[i] matches curves[i] in the second loop;
        // theirs is neither referenced nor placed.
        labels.push_back(file.NewLabel("ACRV.curve."));
        if (curve)
            b.Ref(labels.back());
        else
            b.U32(0);
    }
    for (size_t i = 0; i < curves.size(); ++i) {
        if (!curves[i]) continue;
        b.Label(labels[i]);
        b.String(curves[i]->name);
        b.U32(0);
        Channels(b, curves[i]->channels);
    }
    return b;
}

Blob& AddSequences(DataFileBuilder& file, const std::vector<std::optional<SequenceFields>>& sequences) {
    Blob& b = file.Chunk("SEQN");
    b.U32(1);
    b.U32(uint32_t(sequences.size()));
    std::vector<std::string> labels;
    for (const auto& sequence : sequences) {
        labels.push_back(file.NewLabel("SEQN.sequence."));
        if (sequence)
            b.Ref(labels.back());
        else
            b.U32(0);
    }
    // Null entries were given offset 0 above and get no record, yet they keep their index: with
    // the second of three null, the third is still entry 2.
    for (size_t i = 0; i < sequences.size(); ++i) {
        if (!sequences[i]) continue;
        b.Label(labels[i]);
        WriteSequenceRecord(b, *sequences[i]);
    }
    return b;
}

} // namespace databuilder
