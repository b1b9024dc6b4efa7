// The script view of the keyframe side of sequences: keyframe stores (plain
// objects with their own "keyframes" accessor), keyframes with their
// channel maps, and the keys of every track type.
#include "sequences/ScriptViewSupport.h"

#include "assets/builtins/ResourceValues.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "render/sequencemodel/SequenceModel.h"

#include <algorithm>

namespace {

using namespace seqview;

// --- Stores ------------------------------------------------------------------------------------

void Store_GetKeyframes(IKeyframeStore* s, RValue* r, int index) {
    // Only the first count entries are members of the store; count bounds the list, not the size
    // of the container behind it. The script gets a separate array, so editing that array leaves
    // the store as it is until the array is assigned back through Store_SetKeyframes.
    std::vector<KXObjectBase*> members(s->keyframes.begin(), s->keyframes.begin() + s->count);
    ReturnMembers(r, members, index);
}
void Store_SetKeyframes(IKeyframeStore* s, const RValue* v, int index) {
    // kVariableNoIndex marks an assignment to the property as a whole. Any other index is refused
    // before the value is looked at, so the store keeps its list.
    if (index != kVariableNoIndex) {
        Error_Report("Can't currently set an individual element of the keyframes property");
        return;
    }
    WriteKeyframes(s, v);
}

// Stores are plain objects with one accessor of their own.
void BindStore(KXObjectBase* store) {
    // JS_InitObjectPrototype takes a value and not an object, so the store is wrapped in a
    // temporary object value for the call.
    RValue value;
    value.flags = 0;
    value.kind = static_cast<uint32_t>(RValueKind::Object);
    value.obj = store;
    JS_InitObjectPrototype(&value);
    store->className = "SequenceKeyframeStore";
    // The row macro yields the name and the two trampolines. These cast the object to
    // IKeyframeStore at run time and do nothing when the cast fails, so the accessor needs no
    // check of its own.
    const NativeAccessor accessor =
        SEQVIEW_RW("keyframes", IKeyframeStore, Store_GetKeyframes, Store_SetKeyframes);
    Property_AddAccessor(store, accessor.name, accessor.getter, accessor.setter);
}

// --- Keyframes ---------------------------------------------------------------------------------

// Each takes a new stamp so that the point lists built from the keyframe
// are rebuilt.
void Keyframe_SetFrame(KeyframeBase* k, const RValue* v, int index) {
    // WholeAccess reports the index error itself; the bare return leaves both the field and the
    // stamp untouched.
    if (!WholeAccess(index)) return;
    // Script numbers are doubles but the field is single precision, so 0.1 reads back as about
    // 0.1000000015.
    k->frame = float(RValue_ToReal(v));
    // The old value is not compared, so writing the same frame again also takes a new stamp and
    // costs a rebuild.
    k->MarkChanged();
}
void Keyframe_SetLength(KeyframeBase* k, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    k->length = float(RValue_ToReal(v));
    k->MarkChanged();
}
void Keyframe_SetStretch(KeyframeBase* k, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    // Any value is reduced to 1 or 0 and kept in a byte. GetNumber hands it back as the real 1 or
    // 0, not as a boolean. Keyframe_SetDisabled works the same way.
    k->stretch = RValue_ToBool(v) ? 1 : 0;
    k->MarkChanged();
}
void Keyframe_SetDisabled(KeyframeBase* k, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    k->disabled = RValue_ToBool(v) ? 1 : 0;
    k->MarkChanged();
}

// The keys in the map's own slot order.
std::vector<KXObjectBase*> MapKeys(const KeyframeBase* k) {
    std::vector<KXObjectBase*> keys;
    // The walk covers the whole capacity, because occupied slots can lie anywhere among empty
    // ones. A hash of 0 or below marks a slot without an entry, and its value must not be used.
    for (int i = 0; i < k->channels.Capacity(); ++i)
        if (k->channels.EntryAt(i).hash > 0) keys.push_back(k->channels.EntryAt(i).value);
    return keys;
}
// Whole reads are sorted by channel; an indexed read takes the map's order.
void Keyframe_GetChannels(KeyframeBase* k, RValue* r, int index) {
    std::vector<KXObjectBase*> keys = MapKeys(k);
    // With slots holding channels 2, 0 and 1, a whole read gives 0, 1, 2, while an indexed read of
    // 0 gives the key of channel 2. The stable sort keeps slot order between keys of equal
    // channel, so the result does not vary from read to read.
    if (index == kVariableNoIndex)
        std::stable_sort(keys.begin(), keys.end(), [](KXObjectBase* a, KXObjectBase* b) {
            return static_cast<CTrackKeyBase*>(a)->channel < static_cast<CTrackKeyBase*>(b)->channel;
        });
    ReturnMembers(r, keys, index);
}
void Keyframe_SetChannels(KeyframeBase* k, const RValue* v, int index) {
    if (index != kVariableNoIndex) {
        Error_Report("Can't currently set an individual element of the channels property");
        return;
    }
    // A non-empty array without storage gets a message here, whereas a value that is no array at
    // all is dropped silently by the ArrayElements test below.
    if (ArrayWithoutStorage(v)) {
        Error_Report("Invalid array passed to channels property");
        return;
    }
    const RValue* items = nullptr;
    int count = 0;
    if (!ArrayElements(v, &items, &count)) return;
    // Keys are gathered here first and the map is touched only when the whole array has passed. A
    // bad entry 3 therefore leaves the old channels in place. An empty array passes and empties
    // the map.
    std::vector<CTrackKeyBase*> keys;
    for (int i = 0; i < count; ++i) {
        // ObjectOfKind gives null for numbers and for objects that are not track keys, so those
        // and keys of the wrong type share one message.
        auto* key = static_cast<CTrackKeyBase*>(ObjectOfKind(&items[i], kObjectKindTrackKey));
        // A key of another track type would be read as this keyframe's class.
        if (!key || key->keyType != k->keyType) {
            Error_Report("Entry %d in array passed to channels property is not an keyframe channel", i);
            return;
        }
        keys.push_back(key);
    }
    // Inserting alone would leave behind old keys whose channels do not occur in the new array.
    k->channels.Clear();
    for (CTrackKeyBase* key : keys) {
        // The map is keyed by the channel each key carries, not by its place in the array: keys of
        // channels 4 and 1 go in under 4 and 1 whatever their order.
        k->channels.Insert(key->channel, key);
        // The barrier tells the collector that the keyframe now refers to this key. Without it the
        // key could be collected while the map still points to it.
        GC_WriteBarrier(k, key);
    }
    k->MarkChanged();
}

// One table serves the keyframes of every track type. The type given to SEQVIEW_NUMBER must be the
// declared type of the field, since it forms the member pointer the getter is built on.
const NativeAccessor kKeyframeAccessors[] = {
    SEQVIEW_RW("frame", KeyframeBase, SEQVIEW_NUMBER(KeyframeBase, float, frame), Keyframe_SetFrame),
    SEQVIEW_RW("length", KeyframeBase, SEQVIEW_NUMBER(KeyframeBase, float, length), Keyframe_SetLength),
    SEQVIEW_RW("stretch", KeyframeBase, SEQVIEW_NUMBER(KeyframeBase, uint8_t, stretch), Keyframe_SetStretch),
    SEQVIEW_RW("disabled", KeyframeBase, SEQVIEW_NUMBER(KeyframeBase, uint8_t, disabled), Keyframe_SetDisabled),
    SEQVIEW_RW("channels", KeyframeBase, Keyframe_GetChannels, Keyframe_SetChannels),
};

// --- Keys --------------------------------------------------------------------------------------

// Integer fields written as int32; the key takes a new stamp so what was
// built from it is rebuilt.
template <class T, int32_t T::*field> void Key_SetInt(T* key, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    // The field is a template argument, so each row gets its own function with the plain
    // three-argument form that SetAccess expects.
    key->*field = RValue_ToInt32(v);
    key->MarkChanged();
}
// The setter stands in parentheses because the comma between its template arguments would
// otherwise split it into two macro arguments.
#define SEQVIEW_KEY_INT(name, T, field)                                                                        \
    SEQVIEW_RW(name, T, SEQVIEW_NUMBER(T, int32_t, field), (Key_SetInt<T, &T::field>))
// The row goes through CTrackKeyBase whatever T is, so one getter and one setter for the channel
// serve all key classes.
#define SEQVIEW_CHANNEL(T) SEQVIEW_KEY_INT("channel", CTrackKeyBase, channel)

void Bool_Set(CBoolTrackKey* key, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    // Writing 5 stores 1, and the getter then returns 1 and not 5.
    key->value = RValue_ToBool(v) ? 1 : 0;
    key->MarkChanged();
}

void String_Get(CStringTrackKey* key, RValue* r, int index) {
    // A key whose text was never set reads as an empty string, so a script cannot tell it from one
    // set to an empty text.
    if (WholeAccess(index)) r->AssignCString(key->hasValue ? key->value.c_str() : "");
}
void String_Set(CStringTrackKey* key, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    // Values that are not strings are accepted and stored as their printed text.
    key->value = ValueText(v);
    // Without this flag String_Get would go on returning an empty string.
    key->hasValue = true;
    key->MarkChanged();
}

// Detaches the key from both kinds of curve, the one named by index and the one held directly.
// Real_Set and Colour_Set call it so that a plain value replaces the curve; the reverse does not
// hold, as Curve_Set leaves the value alone.
void DropCurve(CCurveKeyBase* key) {
    key->curveIndex = -1;
    key->embeddedCurveFlag = 0;
    key->embeddedCurve = nullptr;
}

void Real_Set(CRealTrackKey* key, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    key->value = float(RValue_ToReal(v));
    DropCurve(key);
    key->MarkChanged();
}

// Colours read alpha first, also element by element.
void Colour_Get(CColorTrackKey* key, RValue* r, int index) {
    // Each channel in single precision, as the key stores bytes.
    double values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = double(float(Colour_GetChannel(key->colour, i)));
    // Single elements are answered here because ReturnReals builds whole arrays only. Indices 0 to
    // 3 are valid, with alpha at 0; index 4 reports.
    if (index != kVariableNoIndex) {
        if (index < 0 || index > 3) {
            Error_Report("trying to access index %d from an array with 4 elements", index);
            return;
        }
        RValue_AssignReal(r, values[index]);
        return;
    }
    ReturnReals(r, values, 4);
}
// Turns a share of full intensity into a byte: 1.0 gives 255, and 0.5 gives 127.5, cut to 127.
// Values outside 0 to 1 wrap and are not clamped: 1.5 gives 382, whose low byte is 126.
uint32_t ColourByte(const RValue* v) {
    const double scaled = RValue_ToReal(v) * 255.0;
    // Truncated; the low byte kept. Values no integer holds (NaN, huge) give 0.
    const int64_t whole = scaled > -9.2e18 && scaled < 9.2e18 ? int64_t(scaled) : 0;
    return uint32_t(whole) & 0xFFu;
}
void Colour_Set(CColorTrackKey* key, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    if (v->Kind() == RValueKind::Array) {
        const RValue* items = nullptr;
        int count = 0;
        // A count other than 4 is an error, so alpha cannot be left out. The key is unchanged
        // after the message.
        if (!ArrayElements(v, &items, &count) || count != 4) {
            Error_Report("Invalid array passed to color property");
            return;
        }
        // Element 0, alpha, goes to the top byte and elements 1 to 3 fill the bytes from the
        // lowest up. For [1, 0.5, 0, 1] the bytes are 0xFF, 0x7F, 0 and 0xFF, which pack to
        // 0xFFFF007F.
        key->colour = ColourByte(&items[1]) | ColourByte(&items[2]) << 8 | ColourByte(&items[3]) << 16 |
                      ColourByte(&items[0]) << 24;
    } else {
        // Anything but an array is taken as the packed colour. Going through int32 keeps the bit
        // pattern, so -1 becomes 0xFFFFFFFF.
        key->colour = uint32_t(RValue_ToInt32(v));
    }
    DropCurve(key);
    key->MarkChanged();
}

void Curve_Get(CCurveKeyBase* key, RValue* r, int index) {
    // A key without a curve reads as the real -1, which is what ReturnObject gives for null.
    if (WholeAccess(index)) ReturnObject(r, key->Curve());
}
void Curve_Set(CCurveKeyBase* key, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    CAnimCurve* curve = static_cast<CAnimCurve*>(ObjectOfKind(v, kObjectKindAnimCurve));
    // A curve with id -1 is not registered and could not be found again by index, so the key has
    // to hold the object itself.
    if (curve && curve->id == -1) {
        key->embeddedCurveFlag = 1;
        key->curveIndex = -1;
        key->embeddedCurve = curve;
    } else {
        // A registered curve is stored by id alone. A curve object supplies its own id and needs
        // no lookup; every other value is read as a number and must name an existing curve, or the
        // key keeps what it had.
        const int id = curve ? curve->id : RValue_ToInt32(v);
        if (!curve) curve = AnimCurve_Get(id);
        if (!curve) {
            Error_Report("Invalid curve passed to curve property of keyframe channel");
            return;
        }
        // The three fields change together, so that no earlier embedded curve stays attached
        // beside the new index.
        key->curveIndex = id;
        key->embeddedCurveFlag = 0;
        key->embeddedCurve = nullptr;
    }
    // Both branches arrive here with a curve that is not null.
    GC_WriteBarrier(key, curve);
    key->MarkChanged();
}

void Sequence_Get(CSequenceTrackKey* key, RValue* r, int index) {
    // The key holds only an id, so the sequence is looked up afresh on each read and reads as -1
    // when the manager has none.
    if (WholeAccess(index)) ReturnObject(r, CSequenceManager::GetSequence(key->sequence));
}
void Sequence_Set(CSequenceTrackKey* key, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    auto* given = static_cast<CSequence*>(ObjectOfKind(v, kObjectKindSequence));
    const int id = given ? given->id : RValue_ToInt32(v);
    // Even a sequence object is looked up again by its id, so one the manager does not know is
    // refused like an unknown number.
    CSequence* sequence = CSequenceManager::GetSequence(id);
    if (!sequence) {
        Error_Report("Invalid sequence passed to sequence property of keyframe channel");
        return;
    }
    key->sequence = id;
    GC_WriteBarrier(key, sequence);
    key->MarkChanged();
}

void Events_Get(CMessageEventKey* key, RValue* r, int index) {
    const int count = int(key->messages.size());
    if (index != kVariableNoIndex) {
        if (index < 0 || index >= count) {
            Error_Report("Trying to access entry %d in an array with %d elements", index, count);
            return;
        }
        r->AssignCString(key->messages[size_t(index)].c_str());
        return;
    }
    // These pointers borrow the text of the key's own strings, so the message list must not change
    // before the result array is built.
    std::vector<const char*> texts;
    for (const std::string& message : key->messages)
        texts.push_back(message.c_str());
    Resource_ReturnStringArray(r, texts);
}

void Events_Set(CMessageEventKey* key, const RValue* v, int index) {
    if (index != kVariableNoIndex) {
        Error_Report("Can't currently set an individual element of the events property");
        return;
    }
    if (ArrayWithoutStorage(v)) {
        Error_Report("Invalid array passed to events property");
        return;
    }
    const RValue* items = nullptr;
    int count = 0;
    if (!ArrayElements(v, &items, &count)) return;
    // The new list is built apart and moved in at the end, so a bad entry leaves the old messages
    // whole. An empty array clears them.
    std::vector<std::string> messages;
    for (int i = 0; i < count; ++i) {
        // A string value with no text behind it is refused like a value of another kind.
        if (items[i].Kind() != RValueKind::String || !items[i].str) {
            Error_Report("Entry %d in array passed to events property is not a string", i);
            return;
        }
        messages.emplace_back(RValue_GetCString(&items[i]));
    }
    key->messages = std::move(messages);
    key->MarkChanged();
}

const NativeAccessor kMomentAccessors[] = {SEQVIEW_CHANNEL(CMomentEventKey)};
const NativeAccessor kMessageAccessors[] = {
    SEQVIEW_CHANNEL(CMessageEventKey),
    SEQVIEW_RW("events", CMessageEventKey, Events_Get, Events_Set),
};
const NativeAccessor kAudioAccessors[] = {
    SEQVIEW_CHANNEL(CAudioTrackKey),
    SEQVIEW_KEY_INT("soundIndex", CAudioTrackKey, soundIndex),
    SEQVIEW_KEY_INT("emitterIndex", CAudioTrackKey, emitterIndex),
    SEQVIEW_KEY_INT("playbackMode", CAudioTrackKey, playbackMode),
};
const NativeAccessor kBoolAccessors[] = {
    SEQVIEW_CHANNEL(CBoolTrackKey),
    SEQVIEW_RW("value", CBoolTrackKey, SEQVIEW_NUMBER(CBoolTrackKey, int32_t, value), Bool_Set),
};
// Both spellings lead to the same accessors. The curve row goes through CCurveKeyBase, which lets
// colour and real keys share it.
const NativeAccessor kColourAccessors[] = {
    SEQVIEW_CHANNEL(CColorTrackKey),
    SEQVIEW_RW("color", CColorTrackKey, Colour_Get, Colour_Set),
    SEQVIEW_RW("colour", CColorTrackKey, Colour_Get, Colour_Set),
    SEQVIEW_RW("curve", CCurveKeyBase, Curve_Get, Curve_Set),
};
const NativeAccessor kGraphicAccessors[] = {
    SEQVIEW_CHANNEL(CGraphicTrackKey),
    SEQVIEW_KEY_INT("spriteIndex", CGraphicTrackKey, spriteIndex),
};
const NativeAccessor kInstanceAccessors[] = {
    SEQVIEW_CHANNEL(CInstanceTrackKey),
    SEQVIEW_KEY_INT("objectIndex", CInstanceTrackKey, objectIndex),
};
const NativeAccessor kRealAccessors[] = {
    SEQVIEW_CHANNEL(CRealTrackKey),
    SEQVIEW_RW("value", CRealTrackKey, SEQVIEW_NUMBER(CRealTrackKey, float, value), Real_Set),
    SEQVIEW_RW("curve", CCurveKeyBase, Curve_Get, Curve_Set),
};
const NativeAccessor kSequenceAccessors[] = {
    SEQVIEW_CHANNEL(CSequenceTrackKey),
    SEQVIEW_RW("sequence", CSequenceTrackKey, Sequence_Get, Sequence_Set),
};
const NativeAccessor kSpriteFramesAccessors[] = {
    SEQVIEW_CHANNEL(CSpriteFramesTrackKey),
    SEQVIEW_KEY_INT("imageIndex", CSpriteFramesTrackKey, imageIndex),
};
const NativeAccessor kStringAccessors[] = {
    SEQVIEW_CHANNEL(CStringTrackKey),
    SEQVIEW_RW("value", CStringTrackKey, String_Get, String_Set),
};

using C = SequenceScriptClass;
// BindViewClass searches this table by id. It cannot be const, because each row's holder keeps the
// prototype that the first object of the class builds. A new key type needs its accessor table and
// a row here.
ViewClass g_Classes[] = {
    MakeViewClass(C::Keyframe, "SequenceKeyframe", "SequenceKeyframePrototype", kKeyframeAccessors),
    MakeViewClass(C::MomentKey, "SequenceKeyframeData", "SequenceKeyframeDataPrototype", kMomentAccessors),
    MakeViewClass(C::MessageKey, "SequenceMessageEventKeyframeData",
                  "SequenceMessageEventKeyframeDataPrototype", kMessageAccessors),
    MakeViewClass(C::AudioKey, "SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype",
                  kAudioAccessors),
    MakeViewClass(C::BoolKey, "SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype",
                  kBoolAccessors),
    MakeViewClass(C::ColourKey, "SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype",
                  kColourAccessors),
    MakeViewClass(C::GraphicKey, "SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype",
                  kGraphicAccessors),
    MakeViewClass(C::InstanceKey, "SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype",
                  kInstanceAccessors),
    MakeViewClass(C::RealKey, "SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype",
                  kRealAccessors),
    MakeViewClass(C::SequenceKey, "SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype",
                  kSequenceAccessors),
    MakeViewClass(C::SpriteFramesKey, "SequenceSpriteFramesKeyframeData",
                  "SequenceSpriteFramesKeyframeDataPrototype", kSpriteFramesAccessors),
    MakeViewClass(C::StringKey, "SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype",
                  kStringAccessors),
};

} // namespace

void KeyframeScriptViews_Bind(KXObjectBase* object, int scriptClass) {
    // Stores are taken out first because g_Classes has no row for them.
    if (scriptClass == int(SequenceScriptClass::KeyframeStore)) {
        BindStore(object);
        return;
    }
    // The answer is dropped, so an id without a row leaves the object as it was, with no message.
    BindViewClass(g_Classes, object, scriptClass);
}
