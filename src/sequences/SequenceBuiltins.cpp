// The sequence built-ins over the sequence model: sequences by object, name
// or index; their fields, tracks and the objects their instance tracks
// make; tracks by object or id with their keyframes as maps; and new
// tracks, keyframes and keys of each type.
#include "sequences/SequenceBuiltins.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceValues.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "data/containers/DsNative.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/ScriptViewSupport.h"
#include "sequences/SequencePlayback.h"
#include "sequences/SequenceRows.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

// The count must match exactly, so surplus arguments are refused too. After false the caller has
// to return without reading the arguments.
bool SequenceCountIs(int argc, int expected, const char* name) {
    if (argc == expected) return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// The sequence of argument 0 after the count check; null when none.
CSequence* SequenceArg(int argc, RValue* args, int expected, const char* name) {
    // The count comes first, since args[0] may not exist before it has been checked. Callers
    // cannot tell a wrong count from a value that names no sequence; in both cases they return and
    // leave the result alone.
    if (!SequenceCountIs(argc, expected, name)) return nullptr;
    return Sequence_FromValue(args[0]);
}

// An object has to be a track, and one of another kind gives null without being tried as an id.
// Anything else is read as an id and looked up in the registry. The caller must have made sure
// that argument 0 exists.
CSequenceBaseTrack* TrackArg(const RValue* args, int argc) {
    if (args[0].Kind() == RValueKind::Object)
        return static_cast<CSequenceBaseTrack*>(seqview::ObjectOfKind(&args[0], kObjectKindSequenceTrack));
    return TrackRegistry_Find(Arg_GetInt32(args, argc, 0));
}

// Differs from the overload above by its parameter order and by checking the count first.
// TrackGetKeyframe uses the other one, because it tests its index between the two steps.
CSequenceBaseTrack* TrackArg(int argc, RValue* args, int expected, const char* name) {
    if (!SequenceCountIs(argc, expected, name)) return nullptr;
    return TrackArg(args, argc);
}

void Create(RValue* result, CInstance*, CInstance*, int, RValue*) {
    CSequence* sequence = CSequenceManager::NewSequence();
    // On failure the result stays as the caller passed it in.
    if (!sequence) {
        Error_Report("sequence_create() - could not create new sequence");
        return;
    }
    seqview::ReturnObject(result, sequence);
}

void Destroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Report("sequence_destroy() - requires a sequence ID or object");
        return;
    }
    CSequence* sequence = Sequence_FromValue(args[0]);
    // Resolving the value does not by itself prove that the manager holds the sequence, so both
    // tests must pass before anything is destroyed.
    if (!sequence || !Sequence_IsRegistered(sequence)) {
        Error_Report("sequence_destroy() - specified sequence not valid");
        return;
    }
    // Sequences loaded with the game data are refused; only those made at run time can be
    // destroyed here.
    if (sequence->fromDataFile) {
        Error_Report("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    CSequenceManager::DestroySequence(sequence);
}

void Exists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Report("sequence_exists() - requires a sequence ID or struct");
        return;
    }
    // An object is looked for among the registered sequences, anything else is taken as an id. A
    // missing sequence is an ordinary answer of 0 and not an error, unlike in Get and Destroy.
    const bool exists = args[0].Kind() == RValueKind::Object ? Sequence_IsRegistered(args[0].obj)
                                                             : Sequence_Exists(Arg_GetInt32(args, argc, 0));
    RValue_AssignReal(result, exists ? 1.0 : 0.0);
}

void Get(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc != 1) {
        Error_Report("sequence_get() - requires a sequence ID");
        return;
    }
    CSequence* sequence = Sequence_FromValue(args[0]);
    // The field getters below stay silent when the value names no sequence; this one reports it.
    if (!sequence) {
        Error_Report("sequence_get() - specified sequence not valid");
        return;
    }
    seqview::ReturnObject(result, sequence);
}

void GetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_name"))
        result->AssignCString(s->hasName ? s->name.c_str() : "");
}

void Name(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The name is read only after the sequence has been found, so the second argument goes
    // unexamined when the first one fails.
    if (CSequence* s = SequenceArg(argc, args, 2, "sequence_name")) s->SetName(Arg_GetString(args, argc, 1));
}

void GetLength(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_length")) RValue_AssignReal(result, s->length);
}

void Length(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequence* s = SequenceArg(argc, args, 2, "sequence_length")) {
        const int length = Arg_GetInt32(args, argc, 1);
        // Lengths set here are whole numbers, and everything below 1 becomes 0: 60 stores 60.0,
        // while 0 and -5 both store 0.0.
        s->length = length < 1 ? 0.0f : float(length);
    }
}

void GetFps(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_fps")) RValue_AssignReal(result, s->playbackSpeed);
}

void Fps(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequence* s = SequenceArg(argc, args, 2, "sequence_fps")) {
        const float speed = Arg_GetFloat(args, argc, 1);
        // Fractions are kept, so 29.97 stays as near as a float can hold it. The comparison is
        // also false for NaN, which therefore becomes 0 like any negative speed.
        s->playbackSpeed = speed > 0.0f ? speed : 0.0f;
    }
}

void GetLoopmode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_loopmode")) RValue_AssignReal(result, s->loopMode);
}

void Loopmode(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequence* s = SequenceArg(argc, args, 2, "sequence_loopmode")) s->loopMode = Arg_GetInt32(args, argc, 1);
}

// Follows the sibling links of one level and does not go down into sub-tracks. GetTracks starts it
// at a sequence's first track and TrackGetTracks at a track's first child. A null start gives an
// empty list.
std::vector<double> TrackIds(const CSequenceBaseTrack* first) {
    std::vector<double> ids;
    // The limit of 1,048,576 ids ends the walk even if the links form a ring.
    for (const CSequenceBaseTrack* t = first; t && ids.size() < 1u << 20; t = t->next)
        ids.push_back(t->id);
    return ids;
}

void GetTracks(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequence* s = SequenceArg(argc, args, 1, "sequence_get_tracks"))
        Resource_ReturnRealArray(result, TrackIds(s->firstTrack));
}

void GetObjects(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CSequence* s = SequenceArg(argc, args, 1, "sequence_get_objects");
    if (!s) return;
    std::vector<int> objects;
    Sequence_GetObjects(s, &objects);
    // Object indices are collected as integers and widened here, because the array builder takes
    // reals.
    Resource_ReturnRealArray(result, std::vector<double>(objects.begin(), objects.end()));
}

void InstanceOverrideObject(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!SequenceCountIs(argc, 3, "sequence_instance_override_object")) return;
    auto* instance =
        static_cast<CSequenceInstance*>(seqview::ObjectOfKind(&args[0], kObjectKindSequenceInstance));
    // Only an instance object is accepted; a number is not tried as an id and ends in this
    // message.
    if (!instance) {
        Error_Report("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    CSequence* sequence = CSequenceManager::GetSequence(instance->sequenceIndex);
    // The instance refers to its sequence by index, so the sequence can be absent even when the
    // instance is valid. In that case nothing is replaced and nothing is reported.
    if (!sequence) return;
    // Making the replacement can raise ("Creating instance for non-existing
    // object"); a caught error must not leave the stack pushed.
    const SequenceStackScope pushed(sequence);
    // This has to run while pushed is in scope. That is why the scope is a named local: an unnamed
    // temporary would be gone before this statement.
    SequenceInstance_PrepareInstances(instance, sequence->firstTrack, Arg_GetInt32(args, argc, 1),
                                      Arg_GetInt32(args, argc, 2), -1);
}

void TrackGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A track without a name answers with an empty string, as GetName does for sequences.
    if (CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_name"))
        result->AssignCString(t->hasName ? t->name.c_str() : "");
}

void TrackGetType(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_type")) RValue_AssignReal(result, t->type);
}

void TrackGetNumkeyframes(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_numkeyframes"))
        RValue_AssignReal(result, t->GetKeyframeCount());
}

void TrackGetTracks(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Only direct children are listed. A script reaches deeper levels by calling again with one of
    // the returned ids.
    if (CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_tracks"))
        Resource_ReturnRealArray(result, TrackIds(t->firstSubTrack));
}

void TrackGetAnimcurves(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CSequenceBaseTrack* t = TrackArg(argc, args, 1, "sequence_track_get_animcurves");
    if (!t) return;
    std::vector<double> ids;
    // An empty slot yields -1 and is not skipped, so positions in the array match those in
    // ownedCurves. A curve that is registered nowhere gives -1 as well.
    for (const CAnimCurve* curve : t->ownedCurves)
        ids.push_back(curve ? curve->id : -1);
    Resource_ReturnRealArray(result, ids);
}

// The first of the track's own curves whose id is id.
const CAnimCurve* OwnedCurve(const CSequenceBaseTrack* track, int id) {
    // Empty slots are passed over. When two curves carry the same id, the earlier one is returned.
    for (const CAnimCurve* curve : track->ownedCurves)
        if (curve && curve->id == id) return curve;
    return nullptr;
}

// The map of one keyframe: its timing, then the fields of its first key.
void TrackGetKeyframe(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!SequenceCountIs(argc, 2, "sequence_track_get_keyframe")) return;
    const int index = Arg_GetInt32(args, argc, 1);
    // A negative index skips the track lookup and leaves through the same silent return as an
    // unknown track.
    CSequenceBaseTrack* track = index < 0 ? nullptr : TrackArg(args, argc);
    // The range test relies on the order of the track type constants between kTrackGraphic and
    // kTrackSequence; kTrackInstance is named on its own. Tracks of other types give no map and no
    // message.
    if (!track || !((track->type >= kTrackGraphic && track->type <= kTrackSequence) || track->type == kTrackInstance))
        return;
    IKeyframeStore* store = track->GetLinkedKeyframeStore();
    KeyframeBase* keyframe = store ? store->At(index) : nullptr;
    // A track without a store, or a store with no keyframe at this index, ends here. No map has
    // been created yet, so there is none to free.
    if (!keyframe) return;
    // Each pair holds a name, a number and a text. A null text makes the entry a number, and the
    // string case below fills in the text instead. The keyframe's position goes in under the name
    // "key".
    std::vector<DsMapPair> pairs = {{"key", keyframe->frame, nullptr},
                                    {"length", keyframe->length, nullptr},
                                    {"stretch", keyframe->stretch ? 1.0 : 0.0, nullptr},
                                    {"disabled", keyframe->disabled ? 1.0 : 0.0, nullptr}};
    // Keyframes with several channels show just this one key. Without any key the map still gets
    // the four timing entries.
    CTrackKeyBase* key = keyframe->FirstKey();
    // Declared outside the switch because the string case stores a pointer into it, which has to
    // stay valid until the map is built at the end.
    std::string text;
    // The store's key type picks the casts, not the type of the track, because the keys belong to
    // the store.
    if (key) switch (store->keyType) {
        case kTrackGraphic:
            pairs.push_back({"sprite_index", double(static_cast<CGraphicTrackKey*>(key)->spriteIndex), nullptr});
            break;
        case kTrackAudio: {
            auto* audio = static_cast<CAudioTrackKey*>(key);
            pairs.push_back({"sound_index", double(audio->soundIndex), nullptr});
            pairs.push_back({"emitter_index", double(audio->emitterIndex), nullptr});
            pairs.push_back({"mode", double(audio->playbackMode), nullptr});
            break;
        }
        case kTrackReal: {
            auto* real = static_cast<CRealTrackKey*>(key);
            // An embedded curve is registered nowhere (its id is -1): the
            // track's own curve of the key's index is the one named.
            const CAnimCurve* curve =
                real->embeddedCurveFlag != 0 ? OwnedCurve(track, real->curveIndex) : real->Curve();
            pairs.push_back({"value", double(real->value), nullptr});
            // A key using registered curve 7 gives 7. A key without a curve gives -1, and so does
            // an embedded curve set by script: Curve_Set leaves its index at -1, so no other id
            // can match.
            pairs.push_back({"curve_index", curve ? double(curve->id) : -1.0, nullptr});
            break;
        }
        case kTrackColour:
            // The packed colour is handed out as one number, so 0xFFFF007F becomes 4294901887. A
            // double holds every 32-bit value exactly.
            pairs.push_back({"value", double(static_cast<CColorTrackKey*>(key)->colour), nullptr});
            break;
        case kTrackBool:
            pairs.push_back({"value", static_cast<CBoolTrackKey*>(key)->value ? 1.0 : 0.0, nullptr});
            break;
        case kTrackString:
            // The string is copied into text, and the pair then points at the copy and not at the
            // key.
            text = static_cast<CStringTrackKey*>(key)->value;
            pairs.push_back({"value", 0.0, text.c_str()});
            break;
        case kTrackSequence:
            pairs.push_back({"sequence_index", double(static_cast<CSequenceTrackKey*>(key)->sequence), nullptr});
            break;
        case kTrackInstance:
            pairs.push_back({"object_index", double(static_cast<CInstanceTrackKey*>(key)->objectIndex), nullptr});
            break;
        default:
            break;
        }
    // The script receives the new map's id. Nothing here keeps or frees the map.
    RValue_AssignReal(result, DS_CreateMapFromPairs(int(pairs.size()), pairs.data()));
}

// --- Creators ----------------------------------------------------------------------------------

KXObjectBase* NewKeyframe(int type) {
    // The template argument fixes the class of key the keyframe works with. Numbers 15 and 16 give
    // the message and moment event keyframes. An unlisted number gives null, which Make turns into
    // an error.
    switch (type) {
    case kTrackGraphic: return new Keyframe<CGraphicTrackKey*>();
    case kTrackAudio: return new Keyframe<CAudioTrackKey*>();
    case kTrackReal: return new Keyframe<CRealTrackKey*>();
    case kTrackColour: return new Keyframe<CColorTrackKey*>();
    case kTrackBool: return new Keyframe<CBoolTrackKey*>();
    case kTrackString: return new Keyframe<CStringTrackKey*>();
    case kTrackSequence: return new Keyframe<CSequenceTrackKey*>();
    case kTrackSpriteFrames: return new Keyframe<CSpriteFramesTrackKey*>();
    case kTrackInstance: return new Keyframe<CInstanceTrackKey*>();
    case 15: return new Keyframe<CMessageEventKey*>();
    case 16: return new Keyframe<CMomentEventKey*>();
    default: return nullptr;
    }
}

// Has to offer the same numbers as NewKeyframe with matching key classes, because the channels
// property refuses a key whose type differs from the keyframe's. A new type needs a case in both
// switches.
KXObjectBase* NewKey(int type) {
    switch (type) {
    case kTrackGraphic: return new CGraphicTrackKey();
    case kTrackAudio: return new CAudioTrackKey();
    case kTrackReal: return new CRealTrackKey();
    case kTrackColour: return new CColorTrackKey();
    case kTrackBool: return new CBoolTrackKey();
    case kTrackString: return new CStringTrackKey();
    case kTrackSequence: return new CSequenceTrackKey();
    case kTrackSpriteFrames: return new CSpriteFramesTrackKey();
    case kTrackInstance: return new CInstanceTrackKey();
    case 15: return new CMessageEventKey();
    case 16: return new CMomentEventKey();
    default: return nullptr;
    }
}

// The shared body of the three creators below: each passes the function that makes its object and
// the two messages that can be reported. The type argument is read only after the count has been
// checked.
void Make(RValue* result, int argc, RValue* args, const char* countMessage, KXObjectBase* make(int),
          const char* unsupported) {
    if (argc != 1) {
        // The message goes through "%s" so that a percent sign in it would not be read as a
        // format.
        Error_Report("%s", countMessage);
        return;
    }
    KXObjectBase* made = make(Arg_GetInt32(args, argc, 0));
    if (!made) {
        Error_Report("%s", unsupported);
        return;
    }
    seqview::ReturnObject(result, made);
}

// A wrapper with exactly the signature Make asks for, since C++ does not convert between function
// pointers with different return types.
KXObjectBase* NewTrack(int type) {
    return SequenceTrack_New(type);
}

void TrackNew(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Make(result, argc, args, "sequencetrack_new() - requires a type parameter", NewTrack, "Unsupported track type");
}

void KeyframeNew(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // An unknown type gets the same message here as in KeyframedataNew; only the argument count
    // message tells the two apart.
    Make(result, argc, args, "sequencekeyframe_new() - requires a type parameter", NewKeyframe,
         "Unsupported keyframe type");
}

void KeyframedataNew(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Make(result, argc, args, "sequencekeyframedata_new() - requires a type parameter", NewKey,
         "Unsupported keyframe type");
}

} // namespace

void SequenceBuiltins_ReplaceRows() {
    // Each row ties a script name to an instantiation built from an F_ function and a body from
    // this file. All three must belong to the same built-in, and as the bodies share one
    // signature, a mix-up would still compile. Being static, the table outlives this call, so
    // pointers into it stay valid.
    static constexpr SequenceRowBody kRows[] = {
        {"sequence_create", SequenceRow_Answer<F_SequenceCreate, Create>},
        {"sequence_destroy", SequenceRow_Answer<F_SequenceDestroy, Destroy>},
        {"sequence_exists", SequenceRow_Answer<F_SequenceExists, Exists>},
        {"sequence_get", SequenceRow_Answer<F_SequenceGet, Get>},
        {"sequence_get_name", SequenceRow_Answer<F_SequenceGetName, GetName>},
        {"sequence_name", SequenceRow_Answer<F_SequenceName, Name>},
        {"sequence_get_length", SequenceRow_Answer<F_SequenceGetLength, GetLength>},
        {"sequence_length", SequenceRow_Answer<F_SequenceLength, Length>},
        {"sequence_get_fps", SequenceRow_Answer<F_SequenceGetFps, GetFps>},
        {"sequence_fps", SequenceRow_Answer<F_SequenceFps, Fps>},
        {"sequence_get_loopmode", SequenceRow_Answer<F_SequenceGetLoopmode, GetLoopmode>},
        {"sequence_loopmode", SequenceRow_Answer<F_SequenceLoopmode, Loopmode>},
        {"sequence_get_tracks", SequenceRow_Answer<F_SequenceGetTracks, GetTracks>},
        {"sequence_get_objects", SequenceRow_Answer<F_SequenceGetObjects, GetObjects>},
        {"sequence_instance_override_object", SequenceRow_Answer<F_SequenceInstanceOverrideObject, InstanceOverrideObject>},
        {"sequence_track_get_name", SequenceRow_Answer<F_SequenceTrackGetName, TrackGetName>},
        {"sequence_track_get_type", SequenceRow_Answer<F_SequenceTrackGetType, TrackGetType>},
        {"sequence_track_get_numkeyframes", SequenceRow_Answer<F_SequenceTrackGetNumkeyframes, TrackGetNumkeyframes>},
        {"sequence_track_get_tracks", SequenceRow_Answer<F_SequenceTrackGetTracks, TrackGetTracks>},
        {"sequence_track_get_animcurves", SequenceRow_Answer<F_SequenceTrackGetAnimcurves, TrackGetAnimcurves>},
        {"sequence_track_get_keyframe", SequenceRow_Answer<F_SequenceTrackGetKeyframe, TrackGetKeyframe>},
        {"sequence_track_new", SequenceRow_Answer<F_SequenceTrackNew, TrackNew>},
        {"sequence_keyframe_new", SequenceRow_Answer<F_SequenceKeyframeNew, KeyframeNew>},
        {"sequence_keyframedata_new", SequenceRow_Answer<F_SequenceKeyframedataNew, KeyframedataNew>},
    };
    // The length is taken from the table itself, so adding a row needs no second change.
    SequenceRows_Replace(kRows, std::size(kRows));
}
