// The animation-curve built-ins over the curve registry: curves by id or
// object, their channels by name or index, channel evaluation, and new
// curves, channels and points.
#include "sequences/AnimCurveBuiltins.h"

#include "assets/builtins/ResourceBuiltins.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/SequenceRows.h"

#include <iterator>

namespace {

// False means the message has already been reported, so a caller just returns. Callers run this
// before they touch args, because the readers below index args without looking at argc.
bool CountIs(int argc, int expected, const char* message) {
    if (argc == expected) return true;
    Error_Report("%s", message);
    return false;
}

// Releases the old payload first, since the fields are then overwritten directly. The pointer is
// stored as it is, with no count taken on the object.
void ReturnCurveObject(RValue* result, KXObjectBase* object) {
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Object);
    result->obj = object;
}

// A real result holds nothing to release (the usual case in a loop).
void AnswerReal(RValue* result, double y) {
    if (result->Kind() == RValueKind::Real)
        RValue_MakeReal(result, y);
    else
        RValue_AssignReal(result, y);
}

// The objectKind test is what makes the static_cast in each caller valid, so the kind passed must
// belong to the type cast to. The index is not checked against the argument count.
KXObjectBase* ObjectArg(const RValue* args, int index, int kind) {
    const RValue& v = args[index];
    if (v.Kind() != RValueKind::Object || !v.obj || v.obj->objectKind != kind) return nullptr;
    return v.obj;
}

// A curve named by id or given as a curve object; null for anything else.
CAnimCurve* CurveArg(const RValue* args, int argc, bool* wasObject) {
    *wasObject = args[0].Kind() == RValueKind::Object;
    // An object of another kind gives null with *wasObject true, while an id without a curve gives
    // null with it false. animcurve_get_channel relies on that difference.
    if (*wasObject) return static_cast<CAnimCurve*>(ObjectArg(args, 0, kObjectKindAnimCurve));
    return AnimCurve_Get(Arg_GetInt32(args, argc, 0));
}

void AnimcurveCreate(RValue* result, CInstance*, CInstance*, int, RValue*) {
    CAnimCurve* curve = AnimCurve_New();
    if (!curve) {
        Error_Report("animcurve_create() - could not create new curve");
        return;
    }
    ReturnCurveObject(result, curve);
}

void AnimcurveDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CountIs(argc, 1, "animcurve_destroy() - requires a curve ID or object")) return;
    bool wasObject = false;
    CAnimCurve* curve = CurveArg(args, argc, &wasObject);
    // An object argument has only had its kind checked by CurveArg, so a curve object that is not
    // in the registry gets this far and must be turned away before the removal.
    if (!curve || !AnimCurve_IsRegistered(curve)) {
        Error_Report("animcurve_destroy() - specified curve not valid");
        return;
    }
    // Curves loaded from the data file stay for the whole run as far as scripts are concerned;
    // only curves without this mark go on to be removed.
    if (curve->fromDataFile) {
        Error_Report("animcurve_destroy() - can't delete a curve created in the IDE");
        return;
    }
    AnimCurve_Remove(curve);
}

void AnimcurveExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CountIs(argc, 1, "animcurve_exists() - requires an animcurve ID or struct")) return;
    // An object is looked up by its pointer without a kind test, so a struct that is no curve is
    // answered like an unregistered one, with no error from here.
    const bool exists = args[0].Kind() == RValueKind::Object ? AnimCurve_IsRegistered(args[0].obj)
                                                             : AnimCurve_Exists(Arg_GetInt32(args, argc, 0));
    RValue_AssignReal(result, exists ? 1.0 : 0.0);
}

void AnimcurveGet(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CountIs(argc, 1, "animcurve_get() - requires a curve ID")) return;
    bool wasObject = false;
    // A curve object comes back as itself, registered or not; only an id goes through the
    // registry.
    CAnimCurve* curve = CurveArg(args, argc, &wasObject);
    if (!curve) {
        Error_Report("animcurve_get() - specified curve not valid");
        return;
    }
    ReturnCurveObject(result, curve);
}

// The first channel whose name is the text; -1 for none (unnamed channels
// never match).
int ChannelNamed(const CAnimCurve* curve, const char* name) {
    for (size_t i = 0; i < curve->channels.size(); ++i) {
        // Slots may be null, so each is tested before its name is read. When two channels share a
        // name, the lower index wins.
        const CAnimCurveChannel* channel = curve->channels[i];
        if (channel && channel->hasName && channel->name == name) return int(i);
    }
    return -1;
}

void AnimcurveGetChannel(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CountIs(argc, 2, "animcurve_get_channel() - wrong number of arguments")) return;
    bool wasObject = false;
    CAnimCurve* curve = CurveArg(args, argc, &wasObject);
    if (!curve) {
        // Only the object case is reported here. With an id that has no curve, this function adds
        // no message and leaves result as it was.
        if (wasObject)
            Error_Report("animcurve_get_channel() - invalid object specified as curve object (either null or "
                         "wrong type)");
        return;
    }
    if (args[1].Kind() == RValueKind::String) {
        // A name that matches nothing is not an error: result keeps what it held on entry. An
        // index out of range, by contrast, is reported below.
        const int index = ChannelNamed(curve, Arg_GetString(args, argc, 1));
        if (index >= 0) ReturnCurveObject(result, curve->channels[size_t(index)]);
        return;
    }
    const int index = Arg_GetInt32(args, argc, 1);
    // The negative test comes first because the cast to size_t would turn -1 into a huge number.
    // With three channels, 0 to 2 pass and 3 is refused.
    if (index < 0 || size_t(index) >= curve->channels.size()) {
        Error_Report("animcurve_get_channel() - specified channel index out of range");
        return;
    }
    // An index in range can still name an empty slot, and returning it would hand the script an
    // object value with a null pointer.
    if (!curve->channels[size_t(index)]) {
        Error_Report("animcurve_get_channel() - specified channel is invalid");
        return;
    }
    ReturnCurveObject(result, curve->channels[size_t(index)]);
}

void AnimcurveGetChannelIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CountIs(argc, 2, "animcurve_get_channel_index() - wrong number of arguments")) return;
    bool wasObject = false;
    CAnimCurve* curve = CurveArg(args, argc, &wasObject);
    if (!curve) {
        Error_Report("animcurve_get_channel_index() - specified curve not valid");
        return;
    }
    // Only a string is accepted here, unlike animcurve_get_channel, which also takes an index.
    if (args[1].Kind() != RValueKind::String) {
        Error_Report("animcurve_get_channel_index() - second argument must be a channel name");
        return;
    }
    // An unknown name answers -1 without an error, so scripts can use this call to test whether a
    // channel exists.
    RValue_AssignReal(result, double(ChannelNamed(curve, Arg_GetString(args, argc, 1))));
}

void AnimcurveChannelEvaluate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!CountIs(argc, 2, "animcurvechannel_evaluate() - wrong number of arguments")) return;
    // Takes a channel object only; there is no lookup by id or name here, so a number ends in the
    // report below.
    auto* channel = static_cast<CAnimCurveChannel*>(ObjectArg(args, 0, kObjectKindAnimCurveChannel));
    if (!channel) {
        Error_Report("animcurvechannel_evaluate() - first parameter is not valid animation curve channel");
        return;
    }
    AnswerReal(result, channel->Evaluate(Arg_GetFloat(args, argc, 1)));
}

// Anything but a channel and a real position: the default answer first,
// then the checks. Kept apart so the loop's call needs no frame of its own.
[[gnu::noinline]] void AnimcurveChannelEvaluateChecked(RValue* result, CInstance* self, CInstance* other, int argc,
                                                       RValue* args) {
    SequenceRow_Answer<F_AnimcurveChannelEvaluate, AnimcurveChannelEvaluate>(result, self, other, argc, args);
}

// The call a loop makes per value (a channel and a real position) answers
// straight away.
void AnimcurveChannelEvaluateRow(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // argc is tested first so that args[1] is read only when it was passed. A position of another
    // kind, such as an integer, takes the checked path.
    if (argc == 2 && args[1].Kind() == RValueKind::Real) [[likely]] {
        // A null from ObjectArg is not reported here: control falls out of the block to the
        // checked call, which tests the argument again and gives the message. Errors are thus
        // worded in one place.
        if (auto* channel = static_cast<CAnimCurveChannel*>(ObjectArg(args, 0, kObjectKindAnimCurveChannel)))
            [[likely]] {
            AnswerReal(result, channel->Evaluate(float(args[1].real)));
            return;
        }
    }
    AnimcurveChannelEvaluateChecked(result, self, other, argc, args);
}

void AnimcurveChannelNew(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // The new channel belongs to no curve yet. It joins one when a script writes an array holding
    // it to the curve's "channels" property.
    ReturnCurveObject(result, new CAnimCurveChannel());
}

void AnimcurvePointNew(RValue* result, CInstance*, CInstance*, int, RValue*) {
    // Like a new channel, the point stands alone until it is written to a channel as part of its
    // "points" array.
    ReturnCurveObject(result, new CCurvePoint());
}

} // namespace

void AnimCurveBuiltins_ReplaceRows() {
    // Each row pairs a built-in's name with the body to run. The evaluate row is the only one
    // wired straight to its function, because that function tries the fast path before falling
    // back to SequenceRow_Answer itself; wrapping it here would put the default answer and checks
    // ahead of every call.
    static constexpr SequenceRowBody kRows[] = {
        {"animcurve_create", SequenceRow_Answer<F_AnimcurveCreate, AnimcurveCreate>},
        {"animcurve_destroy", SequenceRow_Answer<F_AnimcurveDestroy, AnimcurveDestroy>},
        {"animcurve_exists", SequenceRow_Answer<F_AnimcurveExists, AnimcurveExists>},
        {"animcurve_get", SequenceRow_Answer<F_AnimcurveGet, AnimcurveGet>},
        {"animcurve_get_channel", SequenceRow_Answer<F_AnimcurveGetChannel, AnimcurveGetChannel>},
        {"animcurve_get_channel_index", SequenceRow_Answer<F_AnimcurveGetChannelIndex, AnimcurveGetChannelIndex>},
        {"animcurve_channel_evaluate", AnimcurveChannelEvaluateRow},
        {"animcurve_channel_new", SequenceRow_Answer<F_AnimcurveChannelNew, AnimcurveChannelNew>},
        {"animcurve_point_new", SequenceRow_Answer<F_AnimcurvePointNew, AnimcurvePointNew>},
    };
    SequenceRows_Replace(kRows, std::size(kRows));
}
