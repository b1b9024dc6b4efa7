// Camera scripts: the value check of the setters, the collector proxy that
// keeps method values alive, and running a script as the camera's event.

#include "world/camera/Camera.h"

#include "assets/header/GameHeader.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/ObjectContainer.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/ValueConversion.h"
#include "script/object/ObjectModel.h"

namespace {

// The kind is tested before obj is read, as the field has meaning only for an object value, and a
// null object is refused before JS_IsMethod sees it.
bool CameraScripts_IsMethod(const RValue& value) {
    return value.Kind() == RValueKind::Object && value.obj && JS_IsMethod(value.obj);
}

} // namespace

// Checks the kind only: any number passes, even one that names no script, since RunScript deals
// with the index later. An object passes only when it is a method. The rest is reported under the
// name of the calling function.
bool Script_ValidateReference(const RValue& value, const char* name) {
    switch (value.Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
        return true;
    case RValueKind::Object:
        if (CameraScripts_IsMethod(value)) return true;
        break;
    default:
        break;
    }
    Error_Report("%s :: invalid script reference", name);
    return false;
}

// Registered with the collector and put in the object container, which keeps the proxy alive for
// as long as its camera wants it. Detach undoes the second step.
Camera_GCProxy::Camera_GCProxy(CCamera* owner) : KXObjectBase(0, RValueKind::Unset), camera(owner) {
    GC_RegisterObject(this);
    objectKind = kObjectKindContainer;
    ObjectContainer_Add(this);
}

bool Camera_GCProxy::Mark(uint32_t* markBits, int bitCount) {
    // When the base class declines, the camera's scripts are not walked either. Otherwise all
    // three are marked, which is what keeps method values alive while only a camera, itself no
    // collected object, holds them.
    if (!KXObjectBase::Mark(markBits, bitCount)) return false;
    if (camera) {
        GC_MarkValueGray(&camera->beginScript);
        GC_MarkValueGray(&camera->endScript);
        GC_MarkValueGray(&camera->updateScript);
    }
    return true;
}

// A proxy freed while its camera lives (everything goes at shutdown, the
// cameras last) tells the camera, which would otherwise write through it.
void Camera_GCProxy::Free(bool keepMap) {
    if (camera) camera->proxy = nullptr;
    KXObjectBase::Free(keepMap);
    delete this;
}

// The same parting from the camera as in Free, for a collection that puts off freeing what the
// object holds.
void Camera_GCProxy::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    if (camera) camera->proxy = nullptr;
    FreeContents(keepMap, deferred);
    delete this;
}

// Called from the camera's side. Clearing the pointer stops Mark and Free from reaching the
// camera, and leaving the container lets the collector reclaim the proxy; it is not deleted here.
void Camera_GCProxy::Detach() {
    camera = nullptr;
    ObjectContainer_Remove(this);
}

bool CCamera::SetScript(RValue& slot, const RValue& value, const char* name) {
    // Validated before anything changes, so a refused value leaves the old script in place.
    if (!Script_ValidateReference(value, name)) return false;
    const bool method = value.Kind() == RValueKind::Object;
    // The proxy is made with the first method value and kept from then on. A camera that has only
    // had script numbers does without one.
    if (method && !proxy) proxy = new Camera_GCProxy(this);
    // Rooted so that a collection during the assignment cannot free the proxy. The pop below uses
    // the same condition, and the two must stay matched.
    if (proxy) GC_PushRoot(proxy);
    slot.Assign(&value);
    // Tells the collector that the proxy now leads to this method; a proxy already marked in a
    // running collection would otherwise not be looked at again.
    if (method) GC_WriteBarrier(proxy, value.obj);
    if (proxy) GC_PopRoots(1);
    return true;
}

bool CCamera::SetBeginScript(const RValue& value) {
    return SetScript(beginScript, value, "camera_set_begin_script");
}

bool CCamera::SetEndScript(const RValue& value) {
    return SetScript(endScript, value, "camera_set_end_script");
}

bool CCamera::SetUpdateScript(const RValue& value) {
    return SetScript(updateScript, value, "camera_set_update_script");
}

// Runs one script with the camera's id as the event object, and returns false when the value is
// the number -1, meaning no script. Scripts may nest, so the previous event object is saved and
// put back afterwards.
bool CCamera::RunScript(const RValue& script) {
    EventContext& context = Event_Context();
    const int savedObject = context.eventObject;
    context.eventObject = id;
    bool ran = false;
    CInstance* self = Camera_Manager().ScriptInstance();
    if (script.Kind() == RValueKind::Object) {
        // The call may replace the camera's value: call a copy.
        RValue method = script;
        RValue result;
        RValue_MakeUndefined(&result);
        // Before the first room has made the script instance a method runs
        // on the global object rather than on nothing.
        KXObjectBase* target = self ? static_cast<KXObjectBase*>(self) : GC_GlobalObject();
        JS_CallMethod(target, &result, &method, 0, nullptr);
        result.Free();
        ran = true;
    } else {
        const int index = RValue_ToInt32(&script);
        if (index != -1) {
            RValue result;
            RValue_MakeUndefined(&result);
            // Games with script objects run numbered scripts on the global object; others use the
            // script instance made by RoomStart.
            if (Header_ScriptObjects()) {
                KXObjectBase* global = GC_GlobalObject();
                Script_Perform(index, global, global, 0, &result, nullptr);
            } else if (self) {
                KXObjectBase* instance = self;
                Script_Perform(index, instance, instance, 0, &result, nullptr);
            }
            result.Free();
            ran = true;
        }
    }
    context.eventObject = savedObject;
    return ran;
}
