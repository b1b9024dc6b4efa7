// The script view of animation curves, their channels and points: "name"
// and "channels" of a curve; "name", "type", "iterations" and "points" of a
// channel; "posx" and "value" of a point.
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/PropertyObject.h"
#include "core/value/ValueConversion.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/ScriptViewSupport.h"

#include <vector>

namespace {

using namespace seqview;

// A vector of derived pointers does not convert to a vector of base pointers, so the pointers are
// copied one by one. The members themselves are shared, not cloned.
template <class T> std::vector<KXObjectBase*> CurveView_Members(const std::vector<T*>& list) {
    return std::vector<KXObjectBase*>(list.begin(), list.end());
}

// Whole: a new array; indexed: that member, or the curve view's message.
void CurveView_ReturnList(RValue* result, const std::vector<KXObjectBase*>& members, int index) {
    const int count = int(members.size());
    // kVariableNoIndex stands for the whole list and must be let through before the range test.
    // With three members, index 2 is returned, while 3 is reported as entry 3 of 3 elements.
    if (index != kVariableNoIndex && (index < 0 || index >= count)) {
        Error_Report("Trying to access entry %d in an array with %d elements", index, count);
        return;
    }
    ReturnMembers(result, members, index);
}

// The elements of a whole write when each is an object of the kind; a
// refused write reports and changes nothing.
template <class T>
bool CurveView_CheckedList(const RValue* value, int index, const char* property, int kind,
                           const char* notOfKind, bool refuseWithoutStorage, std::vector<T*>* out) {
    // Only whole writes are taken. The checks run before the caller's member is touched, and out
    // is a local of the caller, so a refusal leaves the old list in place.
    if (index != kVariableNoIndex) {
        Error_Report("Can't currently set an individual element of the %s property", property);
        return false;
    }
    if (refuseWithoutStorage && ArrayWithoutStorage(value)) {
        Error_Report("Invalid array passed to %s property", property);
        return false;
    }
    const RValue* items = nullptr;
    int count = 0;
    // A value that yields no elements is refused without a message from this function. An array of
    // zero elements that passes leaves out empty, and the caller then clears its list.
    if (!ArrayElements(value, &items, &count)) return false;
    for (int i = 0; i < count; ++i) {
        KXObjectBase* object = ObjectOfKind(&items[i], kind);
        if (!object) {
            // notOfKind is used as the format string itself, so it must hold exactly one %d for
            // the entry's position. If entry 2 fails, out already holds entries 0 and 1, and the
            // caller must drop it.
            Error_Report(notOfKind, i);
            return false;
        }
        out->push_back(static_cast<T*>(object));
    }
    return true;
}

// --- Curve -------------------------------------------------------------------------------------

void Curve_GetName(CAnimCurve* c, RValue* r, int index) {
    // A curve without a name reads as the empty string, so scripts cannot tell it from one named
    // "".
    if (WholeAccess(index)) r->AssignCString(c->hasName ? c->name.c_str() : "");
}
void Curve_SetName(CAnimCurve* c, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    c->SetName(ValueText(v).c_str());
    c->HasChangedSince(c->changeStamp);
    c->MarkChanged();
}
void Curve_GetChannels(CAnimCurve* c, RValue* r, int index) {
    // A whole read builds a new array, so adding to that array does not change the curve; the
    // script has to assign it back to "channels".
    CurveView_ReturnList(r, CurveView_Members(c->channels), index);
}
void Curve_SetChannels(CAnimCurve* c, const RValue* v, int index) {
    std::vector<CAnimCurveChannel*> channels;
    if (!CurveView_CheckedList(
            v, index, "channels", kObjectKindAnimCurveChannel,
            "Entry %d in array passed to channels property is not an animation curve channel", true,
            &channels))
        return;
    c->channels = std::move(channels);
    // The collector has to be told of every reference newly stored in the curve, or it could miss
    // a channel reachable only through this list. The loop runs over the member because the local
    // vector was moved from.
    for (CAnimCurveChannel* channel : c->channels)
        GC_WriteBarrier(c, channel);
    c->HasChangedSince(c->changeStamp);
    c->MarkChanged();
}

const NativeAccessor kCurveAccessors[] = {
    SEQVIEW_RW("name", CAnimCurve, Curve_GetName, Curve_SetName),
    SEQVIEW_RW("channels", CAnimCurve, Curve_GetChannels, Curve_SetChannels),
};

// --- Channel -----------------------------------------------------------------------------------

void Channel_GetName(CAnimCurveChannel* c, RValue* r, int index) {
    if (WholeAccess(index)) r->AssignCString(c->hasName ? c->name.c_str() : "");
}
void Channel_SetName(CAnimCurveChannel* c, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    c->SetName(ValueText(v).c_str());
    // A rename does not drop the samples as the other channel setters do; they are rebuilt only if
    // the channel says it needs it.
    if (c->NeedsResample()) c->Resample();
    c->MarkChanged();
}
// Type and iterations drop the samples: the next use samples afresh.
template <int32_t CAnimCurveChannel::*field>
void Channel_SetSampling(CAnimCurveChannel* c, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    // The field is a template argument, so one body serves both "type" and "iterations" and each
    // still fits the plain function slot of the accessor table.
    c->*field = RValue_ToInt32(v);
    c->sampleCount = 0;
    c->MarkChanged();
}
void Channel_GetPoints(CAnimCurveChannel* c, RValue* r, int index) {
    CurveView_ReturnList(r, CurveView_Members(c->points), index);
}
void Channel_SetPoints(CAnimCurveChannel* c, const RValue* v, int index) {
    std::vector<CCurvePoint*> points;
    // Passes false where the channels setter passes true, so the early refusal of an array without
    // storage applies to channels only.
    if (!CurveView_CheckedList(v, index, "points", kObjectKindCurvePoint,
                               "Entry %d in array passed to points property is not a point", false, &points))
        return;
    c->points = std::move(points);
    for (CCurvePoint* point : c->points)
        GC_WriteBarrier(c, point);
    // The samples were computed from the old points; a count of zero marks them as gone.
    c->sampleCount = 0;
    c->MarkChanged();
}

// "type" and "iterations" read through the generic number getter but need their own setter, since
// a plain store would leave samples made with the old setting.
const NativeAccessor kChannelAccessors[] = {
    SEQVIEW_RW("name", CAnimCurveChannel, Channel_GetName, Channel_SetName),
    SEQVIEW_RW("type", CAnimCurveChannel, SEQVIEW_NUMBER(CAnimCurveChannel, int32_t, type),
               Channel_SetSampling<&CAnimCurveChannel::type>),
    SEQVIEW_RW("iterations", CAnimCurveChannel, SEQVIEW_NUMBER(CAnimCurveChannel, int32_t, iterations),
               Channel_SetSampling<&CAnimCurveChannel::iterations>),
    SEQVIEW_RW("points", CAnimCurveChannel, Channel_GetPoints, Channel_SetPoints),
};

// --- Point -------------------------------------------------------------------------------------

template <float CCurvePoint::*field> void Point_Set(CCurvePoint* p, const RValue* v, int index) {
    if (!WholeAccess(index)) return;
    // The script's real is narrowed to float, so 0.1 is kept as about 0.100000001 and may not
    // compare equal when read back.
    p->*field = float(RValue_ToReal(v));
    p->MarkChanged();
}

const NativeAccessor kPointAccessors[] = {
    SEQVIEW_RW("posx", CCurvePoint, SEQVIEW_NUMBER(CCurvePoint, float, posx), Point_Set<&CCurvePoint::posx>),
    SEQVIEW_RW("value", CCurvePoint, SEQVIEW_NUMBER(CCurvePoint, float, value),
               Point_Set<&CCurvePoint::value>),
};

// Ties each script class to its names and accessor table. A new property needs only a row in the
// matching table above, while a new class needs an entry here.
ViewClass g_CurveClasses[] = {
    MakeViewClass(SequenceScriptClass::Curve, "AnimationCurve", "AnimationCurvePrototype", kCurveAccessors),
    MakeViewClass(SequenceScriptClass::CurveChannel, "AnimationCurveChannel",
                  "AnimationCurveChannelPrototype", kChannelAccessors),
    MakeViewClass(SequenceScriptClass::CurvePoint, "CurvePoint", "CurvePointPrototype", kPointAccessors),
};

} // namespace

// Only the three classes in the table are offered for binding; the result is passed on unchanged
// so the caller learns whether the object was bound.
bool CurveScriptViews_Bind(KXObjectBase* object, int scriptClass) {
    return BindViewClass(g_CurveClasses, object, scriptClass);
}
