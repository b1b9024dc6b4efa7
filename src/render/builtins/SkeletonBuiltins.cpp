// The skeleton_* and draw_skeleton* built-ins: they read their arguments,
// find the calling instance's animation state or the sprite's skeleton data
// through the skeleton runtime's look-ups and shape the answer. Without a
// state or data they answer their defaults.
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/services/Instance.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsList.h"
#include "platform/Skeleton.h"
#include "render/builtins/GraphicsRegistration.h"
#include "world/instance/InstanceModel.h"

#include <string>
#include <vector>

namespace {

// Opaque white, the colour used where a caller gives none, so that an attachment keeps the colours
// of its sprite.
constexpr uint32_t kSkeletonBuiltins_White = 0xFFFFFFFFu;

// Many built-ins call this twice, first with the failure answer and again on success. Early
// returns then need no answer of their own.
void SkeletonBuiltins_Real(RValue* result, double x) {
    RValue_AssignReal(result, x);
}

// A null name from the skeleton runtime becomes an empty string, so scripts get a string in either
// case.
void SkeletonBuiltins_Text(RValue* result, const char* text) {
    result->AssignCString(text ? text : "");
}

// A new array result of n elements, all real 0; null when it cannot grow.
RefDynamicArrayOfRValue* SkeletonBuiltins_Array(RValue* result, size_t n) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    // The slot's old value is released before its fields are overwritten. From here the result
    // owns the new array, so the early return below still leaves a proper, empty array behind.
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->array = array;
    // Size 0 also returns null, although nothing failed: there are no elements for the caller to
    // fill. The length test comes first so that an oversized n is never passed to Grow.
    if (n == 0 || n > size_t(kArrayMaxLength) || !array->Grow(int64_t(n))) return nullptr;
    return array;
}

void SkeletonBuiltins_RealArray(RValue* result, const std::vector<double>& values) {
    RefDynamicArrayOfRValue* array = SkeletonBuiltins_Array(result, values.size());
    // The result is already an empty array at this point, so there is nothing left to set.
    if (!array) return;
    for (size_t i = 0; i < values.size(); ++i)
        RValue_AssignReal(&array->items[i], values[i]);
}

// n, the name, then the points' x and y.
void SkeletonBuiltins_BoundsArray(RValue* result, const char* name, const std::vector<float>& points) {
    // The points come as x, y pairs. Four points are 8 floats, so n is 4 and the array has 2 + 8 =
    // 10 elements: 4, the name, then x and y in turn from index 2. With no points the answer is
    // the two elements 0 and the name.
    const size_t n = points.size() / 2;
    RefDynamicArrayOfRValue* array = SkeletonBuiltins_Array(result, 2 + 2 * n);
    if (!array) return;
    RValue_AssignReal(&array->items[0], double(n));
    RValue_SetString(&array->items[1], name ? name : "");
    for (size_t i = 0; i < 2 * n; ++i)
        RValue_AssignReal(&array->items[2 + i], double(points[i]));
}

// The sprite when it exists and is a skeleton sprite.
CSprite* SkeletonBuiltins_SkeletonSprite(int index) {
    // The index is tested before the sprite is fetched, and the kind after it, so callers can
    // treat an unknown index and a sprite of another kind alike.
    if (!Sprite_Exists(index)) return nullptr;
    CSprite* sprite = Sprite_Get(index);
    return sprite && sprite->Kind() == kSpriteSkeleton ? sprite : nullptr;
}

// Reports under the same message as the list functions. It returns nothing, so callers name the
// list they are about to fill and go on.
void SkeletonBuiltins_RequireList(int list) {
    if (!DS_FindList(list)) Error_Report("%s", kDsNoSuchIndex);
}

// --- Animation state ----------------------------------------------------------------

// A failed set shows the first frame.
void SkeletonBuiltins_ShowFirstFrame(CInstance* self, CSkeletonInstance* state) {
    // Both places are reset together: the instance's own image index and the frame on track 0 of
    // its skeleton. Resetting one alone would leave them at different frames.
    Instance_SetImageIndex(self, 0.0f);
    state->SetAnimationFrame(0, 0.0f);
}

void F_SkeletonAnimationSet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, 0);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    // A name the state does not accept only resets the picture. The answer is still 1, so 1 means
    // that the instance has a skeleton state and not that the animation was found; 0 means there
    // is no state.
    if (!state->SetAnimation(Arg_GetString(args, argc, 0))) SkeletonBuiltins_ShowFirstFrame(self, state);
    SkeletonBuiltins_Real(result, 1);
}

void F_SkeletonAnimationSetExt(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Without a state this form answers -1, where skeleton_animation_set answers 0. Scripts can
    // depend on either value, so the two should not be merged.
    SkeletonBuiltins_Real(result, -1);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    const char* name = Arg_GetString(args, argc, 0);
    const int track = Arg_GetInt32(args, argc, 1);
    // The fallback touches track 0 and the image index, so it applies only when track 0 was asked
    // for. A failed set on track 2 leaves the base animation running.
    if (!state->SetAnimationOnTrack(name, track) && track == 0) SkeletonBuiltins_ShowFirstFrame(self, state);
    SkeletonBuiltins_Real(result, 1);
}

void F_SkeletonAnimationGet(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // The plain getter means track 0, the same track that the failed-set fallback resets.
    SkeletonBuiltins_Text(result, state ? state->GetAnimationName(0) : "");
}

void F_SkeletonAnimationGetExt(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) {
        SkeletonBuiltins_Text(result, "");
        return;
    }
    // The track is optional. Only a call with exactly one argument reads it; any other count means
    // track 0. The row for this function accepts varying counts for that reason.
    const int track = argc == 1 ? Arg_GetInt32(args, argc, 0) : 0;
    SkeletonBuiltins_Text(result, state->GetAnimationName(track));
}

void F_SkeletonAnimationMix(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Here the arguments are read before the state is looked up, so they are read even for an
    // instance that has no skeleton.
    const char* from = Arg_GetString(args, argc, 0);
    const char* to = Arg_GetString(args, argc, 1);
    const float duration = Arg_GetFloat(args, argc, 2);
    SkeletonBuiltins_Real(result, -1);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    state->SetMix(from, to, duration);
    SkeletonBuiltins_Real(result, 1);
}

void F_SkeletonAnimationClear(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The answer is 0 whether or not a track was cleared, so scripts cannot tell a missing state
    // from a success.
    SkeletonBuiltins_Real(result, 0);
    if (CSkeletonInstance* state = Skeleton_InstanceState(self))
        state->ClearTrack(Arg_GetInt32(args, argc, 0));
}

void F_SkeletonAnimationGetFrame(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // The track argument is read only when there is a state; otherwise -1 is the answer, which
    // cannot be mistaken for frame 0.
    SkeletonBuiltins_Real(result,
                          state ? double(state->GetAnimationFrame(Arg_GetInt32(args, argc, 0))) : -1.0);
}

void F_SkeletonAnimationSetFrame(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // As with clearing a track, the answer stays 0 on success.
    SkeletonBuiltins_Real(result, 0);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    const int track = Arg_GetInt32(args, argc, 0);
    state->SetAnimationFrame(track, Arg_GetFloat(args, argc, 1));
}

void F_SkeletonAnimationGetDuration(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // A missing state gives a length of 0 here and in the frame count below, not -1 as for the
    // current frame.
    SkeletonBuiltins_Real(result,
                          state ? double(state->GetAnimationDuration(Arg_GetString(args, argc, 0))) : 0.0);
}

void F_SkeletonAnimationGetFrames(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    SkeletonBuiltins_Real(result,
                          state ? double(state->GetAnimationFrames(Arg_GetString(args, argc, 0))) : 0.0);
}

void F_SkeletonAnimationGetEventFrames(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    std::vector<double> values;
    if (CSkeletonInstance* state = Skeleton_InstanceState(self)) {
        const char* animation = Arg_GetString(args, argc, 0);
        std::vector<float> frames;
        state->GetEventFrames(animation, Arg_GetString(args, argc, 1), &frames);
        // The runtime fills floats while script arrays hold doubles, so the values are widened on
        // the way over.
        values.assign(frames.begin(), frames.end());
    }
    // No state and no matching event both end as an array with the single element -1. Scripts can
    // read element 0 without testing the length first.
    if (values.empty()) values.push_back(-1.0);
    SkeletonBuiltins_RealArray(result, values);
}

void F_SkeletonSkinSet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    // What SetSkin makes of the name is not looked at; 1 says only that there was a state to set
    // it on.
    state->SetSkin(Arg_GetString(args, argc, 0));
    SkeletonBuiltins_Real(result, 1);
}

void F_SkeletonSkinGet(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    SkeletonBuiltins_Text(result, state ? state->GetSkinName() : "");
}

void F_SkeletonAttachmentGet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // An instance without a state gives an empty string, and so does a null name from the runtime,
    // through SkeletonBuiltins_Text.
    SkeletonBuiltins_Text(result, state ? state->GetAttachmentName(Arg_GetString(args, argc, 0)) : "");
}

void F_SkeletonAttachmentSet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    const char* slot = Arg_GetString(args, argc, 0);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    // Keep the slot name: reading the second argument may reuse the text pool.
    const std::string slotName = slot;
    const char* name = nullptr;
    // The second argument has two forms: a string names an attachment directly, while a number is
    // a sprite index whose name serves as the attachment name. The count is tested first because
    // args[1] is accessed directly here and not through a reader.
    if (argc > 1 && args[1].Kind() == RValueKind::String) {
        name = Arg_GetString(args, argc, 1);
    } else {
        const int index = Arg_GetInt32(args, argc, 1);
        // The attachment is looked up before it is made, so setting the same sprite on a slot
        // again reuses the first attachment. A new one takes the sprite's origin as its offset,
        // scale 1, no rotation, white and full alpha. If the index names no sprite, name stays
        // null and is passed on like that.
        if (Sprite_Exists(index)) {
            CSprite* sprite = Sprite_Get(index);
            name = sprite->Name();
            // A sprite not yet attached to this slot becomes an attachment
            // made from its first frame.
            if (!state->FindAttachment(slotName.c_str(), name))
                state->CreateAttachmentFromSprite(name, index, 0, float(sprite->OriginX()),
                                                  float(sprite->OriginY()), 1.0f, 1.0f, 0.0f,
                                                  kSkeletonBuiltins_White, 1.0f);
        }
    }
    state->SetAttachment(slotName.c_str(), name);
    SkeletonBuiltins_Real(result, 1);
}

// Shared by the plain and the coloured built-in. The flag decides whether arguments 8 and 9 are
// read at all: the plain row has only eight arguments, 0 to 7, and so uses white and alpha 1.
void SkeletonBuiltins_CreateAttachment(RValue* result, CInstance* self, int argc, RValue* args,
                                       bool coloured) {
    SkeletonBuiltins_Real(result, -1);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    // Copied for the same reason as the slot name above: more arguments are read before it is
    // used.
    const std::string name = Arg_GetString(args, argc, 0);
    const int index = Arg_GetInt32(args, argc, 1);
    const int frame = Arg_GetInt32(args, argc, 2);
    const float xoffset = Arg_GetFloat(args, argc, 3), yoffset = Arg_GetFloat(args, argc, 4);
    const float xscale = Arg_GetFloat(args, argc, 5), yscale = Arg_GetFloat(args, argc, 6);
    const float rotation = Arg_GetFloat(args, argc, 7);
    const uint32_t colour = coloured ? uint32_t(Arg_GetInt32(args, argc, 8)) : kSkeletonBuiltins_White;
    const float alpha = coloured ? Arg_GetFloat(args, argc, 9) : 1.0f;
    // A missing sprite or a negative frame ends the call silently with -1. A frame past the last
    // one is not tested here.
    if (!Sprite_Exists(index) || frame < 0) return;
    CSprite* sprite = Sprite_Get(index);
    // Only bitmap sprites can serve as an attachment. This refusal is written to the log, with the
    // sprite's name, because the index itself was valid.
    if (sprite->Kind() != kSpriteBitmap) {
        g_LogConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                             sprite->Name());
        return;
    }
    state->CreateAttachmentFromSprite(name.c_str(), index, frame, xoffset, yoffset, xscale, yscale, rotation,
                                      colour, alpha);
    SkeletonBuiltins_Real(result, 1);
}

void F_SkeletonAttachmentCreate(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_CreateAttachment(result, self, argc, args, false);
}

void F_SkeletonAttachmentCreateColour(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_CreateAttachment(result, self, argc, args, true);
}

void F_SkeletonCollisionDrawSet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    // Only stores the flag on the state; nothing is drawn by this call.
    state->drawCollision = Arg_GetBool(args, argc, 0);
    SkeletonBuiltins_Real(result, 1);
}

// The bone built-ins: (bone, map) -> 1 when the call succeeded, else 0.
void SkeletonBuiltins_Bone(RValue* result, CInstance* self, int argc, RValue* args,
                           bool (CSkeletonInstance::*call)(const char*, int)) {
    // There are three answers in all: -1 without a state, 0 when the runtime call fails and 1 when
    // it succeeds.
    SkeletonBuiltins_Real(result, -1);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    // The bone name is copied because the map index is read after it. The index itself is not
    // checked here, as the list built-ins do with theirs.
    const std::string bone = Arg_GetString(args, argc, 0);
    const int map = Arg_GetInt32(args, argc, 1);
    // The caller chooses the operation through the member pointer. The four bone built-ins
    // therefore differ only in the method they pass, and each such method must take a name and a
    // map and return a bool.
    SkeletonBuiltins_Real(result, (state->*call)(bone.c_str(), map) ? 1 : 0);
}

void F_SkeletonBoneDataGet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Bone(result, self, argc, args, &CSkeletonInstance::GetBoneData);
}
void F_SkeletonBoneDataSet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Bone(result, self, argc, args, &CSkeletonInstance::SetBoneData);
}
void F_SkeletonBoneStateGet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Bone(result, self, argc, args, &CSkeletonInstance::GetBoneState);
}
void F_SkeletonBoneStateSet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Bone(result, self, argc, args, &CSkeletonInstance::SetBoneState);
}

void F_SkeletonSlotColourSet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    const std::string slot = Arg_GetString(args, argc, 0);
    const uint32_t colour = uint32_t(Arg_GetInt32(args, argc, 1));
    const float alpha = Arg_GetFloat(args, argc, 2);
    // Colour and alpha are set by two calls, as they are also read by two built-ins. A
    // skeleton_slot_colour_set call therefore always replaces both.
    state->SetSlotColour(slot.c_str(), colour);
    state->SetSlotAlpha(slot.c_str(), alpha);
    SkeletonBuiltins_Real(result, 1);
}

void F_SkeletonSlotColourGet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // -1 marks a missing state. The slot name is read only when there is one.
    SkeletonBuiltins_Real(result, state ? double(state->GetSlotColour(Arg_GetString(args, argc, 0))) : -1.0);
}

void F_SkeletonSlotAlphaGet(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    SkeletonBuiltins_Real(result, state ? double(state->GetSlotAlpha(Arg_GetString(args, argc, 0))) : -1.0);
}

void F_SkeletonSlotDataInstance(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    if (!state) return;
    const int list = Arg_GetInt32(args, argc, 0);
    // The list is tested before FillSlotData gets its index, and only once a state is known;
    // without a state a bad list index is not reported.
    SkeletonBuiltins_RequireList(list);
    state->FillSlotData(list);
    SkeletonBuiltins_Real(result, 1);
}

void F_SkeletonGetMinMax(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    float box[4] = {0, 0, 0, 0};
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // The box is cleared again on failure, since GetMinMax may have written part of it. Scripts
    // get four numbers in either case, in the order in which GetMinMax fills them.
    if (!state || !state->GetMinMax(box)) box[0] = box[1] = box[2] = box[3] = 0.0f;
    SkeletonBuiltins_RealArray(result, {box[0], box[1], box[2], box[3]});
}

void F_SkeletonGetNumBounds(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // An instance without a state has 0 bounds, so a script loop over the count simply does not
    // run.
    SkeletonBuiltins_Real(result, state ? double(state->GetBoundsCount()) : 0.0);
}

void F_SkeletonGetBounds(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    std::string name;
    std::vector<float> points;
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // On failure the name and points are emptied, so a partly filled shape cannot reach the
    // script. The answer is then the two elements 0 and an empty string.
    if (!state || !state->GetBoundsShape(Arg_GetInt32(args, argc, 0), &name, &points)) {
        name.clear();
        points.clear();
    }
    SkeletonBuiltins_BoundsArray(result, name.c_str(), points);
}

// The answer is the list; the result stays undefined.
void F_SkeletonFindSlot(RValue*, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* state = Skeleton_InstanceState(self);
    // The state test comes first and the sprite index is read from self only after it. Both are
    // needed, as the search below runs on the sprite's data with the instance's state.
    if (!state || !Sprite_Exists(self->spriteIndex)) return;
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    const int list = Arg_GetInt32(args, argc, 2);
    SkeletonBuiltins_RequireList(list);
    if (CSkeletonSprite* data = Skeleton_SpriteData(self->spriteIndex)) {
        // The scope object is bound to the calling instance and lasts to the end of this block, so
        // it covers the search. It needs its name: an unnamed temporary would be gone before the
        // next line runs.
        const SkeletonCurrentInstanceScope scope(self);
        data->FindSkeletonSlots(state, x, y, list);
    }
}

// --- Sprite level -------------------------------------------------------------------

// (sprite, list): the sprite's skeleton data, after the checks; none when
// the sprite has no data loaded.
CSkeletonSprite* SkeletonBuiltins_ListTarget(int argc, RValue* args, const char* name, int* list) {
    const int index = Arg_GetInt32(args, argc, 0);
    *list = Arg_GetInt32(args, argc, 1);
    // The name passed in is the script name of the built-in, so the error tells the user which
    // call was wrong. The sprite is checked before the list, which decides the message when both
    // are bad.
    if (!SkeletonBuiltins_SkeletonSprite(index)) Error_Report("%s: Sprite is not a Skeleton", name);
    SkeletonBuiltins_RequireList(*list);
    // May be null for a skeleton sprite whose data is not loaded, so callers must test it.
    return Skeleton_SpriteData(index);
}

void SkeletonBuiltins_List(RValue* result, int argc, RValue* args, const char* name,
                           void (CSkeletonSprite::*call)(int)) {
    // This stays the answer even when the list was filled; scripts find the outcome in the list.
    // The four list built-ins differ only in the member function and the name they pass.
    SkeletonBuiltins_Real(result, -1);
    int list = -1;
    if (CSkeletonSprite* data = SkeletonBuiltins_ListTarget(argc, args, name, &list)) (data->*call)(list);
}

void F_SkeletonAnimationList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_List(result, argc, args, "skeleton_animation_list", &CSkeletonSprite::ListAnimations);
}
void F_SkeletonSkinList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_List(result, argc, args, "skeleton_skin_list", &CSkeletonSprite::ListSkins);
}
void F_SkeletonBoneList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_List(result, argc, args, "skeleton_bone_list", &CSkeletonSprite::ListBones);
}
void F_SkeletonSlotList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_List(result, argc, args, "skeleton_slot_list", &CSkeletonSprite::ListSlots);
}

// Does not use SkeletonBuiltins_List, because it answers 1 once the data was found and the list
// filled, where the plain lists stay at -1.
void F_SkeletonSlotData(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    int list = -1;
    CSkeletonSprite* data = SkeletonBuiltins_ListTarget(argc, args, "skeleton_slot_data", &list);
    if (!data) return;
    data->FillSlotData(list);
    SkeletonBuiltins_Real(result, 1);
}

// The pose arguments after the sprite (or instance): animation, skin, frame
// or time, x, y, xscale, yscale, rot, colour, alpha.
struct SkeletonBuiltins_Pose {
    // Held as copies, since both texts must outlive the reading of the arguments after them.
    std::string animation, skin;
    // One field serves as a frame number or as a time; the drawing function that uses the pose
    // knows which. A frame is converted back to int there, which is exact for frames up to
    // 16777216.
    float when = 0, x = 0, y = 0, xscale = 1, yscale = 1, rotation = 0;
    uint32_t colour = kSkeletonBuiltins_White;
    float alpha = 1;
};
// Starts at argument 1, because argument 0 is a sprite for some callers and an instance for others
// and they read it themselves. The flag picks the reader for argument 3: whole frames for
// draw_skeleton and draw_skeleton_instance, fractions kept for draw_skeleton_time.
SkeletonBuiltins_Pose SkeletonBuiltins_ReadPose(int argc, RValue* args, bool frameIsInt) {
    SkeletonBuiltins_Pose p;
    p.animation = Arg_GetString(args, argc, 1);
    p.skin = Arg_GetString(args, argc, 2);
    p.when = frameIsInt ? float(Arg_GetInt32(args, argc, 3)) : Arg_GetFloat(args, argc, 3);
    p.x = Arg_GetFloat(args, argc, 4);
    p.y = Arg_GetFloat(args, argc, 5);
    p.xscale = Arg_GetFloat(args, argc, 6);
    p.yscale = Arg_GetFloat(args, argc, 7);
    p.rotation = Arg_GetFloat(args, argc, 8);
    p.colour = uint32_t(Arg_GetInt32(args, argc, 9));
    p.alpha = Arg_GetFloat(args, argc, 10);
    return p;
}

void F_DrawSkeleton(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    // Set once and not changed afterwards, so a completed draw also answers -1. The same holds for
    // the other draw_skeleton built-ins below.
    SkeletonBuiltins_Real(result, -1);
    const int index = Arg_GetInt32(args, argc, 0);
    const SkeletonBuiltins_Pose p = SkeletonBuiltins_ReadPose(argc, args, true);
    if (!SkeletonBuiltins_SkeletonSprite(index)) return;
    CSkeletonSprite* data = Skeleton_SpriteData(index);
    if (!data) return;
    CInstance* owner = Instance_FromObject(self);
    // The caller is passed as owner only when it shows the sprite being drawn. An instance with
    // sprite 12 that draws sprite 15 passes null, so its state is not tied to another skeleton.
    // The caller may also be no instance at all, which gives null as well.
    if (owner && owner->spriteIndex != index) owner = nullptr;
    data->DrawAnimation(p.animation.c_str(), p.skin.c_str(), int(p.when), p.x, p.y, p.xscale, p.yscale,
                        p.rotation, p.colour, p.alpha, owner);
}

void F_DrawSkeletonTime(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    const int index = Arg_GetInt32(args, argc, 0);
    const SkeletonBuiltins_Pose p = SkeletonBuiltins_ReadPose(argc, args, false);
    if (!SkeletonBuiltins_SkeletonSprite(index)) return;
    // Takes no owner, unlike the frame form, so the calling instance plays no part in what is
    // drawn.
    if (CSkeletonSprite* data = Skeleton_SpriteData(index))
        data->DrawTime(p.animation.c_str(), p.skin.c_str(), p.when, p.x, p.y, p.xscale, p.yscale, p.rotation,
                       p.colour, p.alpha);
}

void F_DrawSkeletonCollision(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    const int index = Arg_GetInt32(args, argc, 0);
    // This built-in has no skin or alpha, so its arguments sit at other positions than in a pose
    // and it reads them itself. The sprite index goes along as the last argument of the draw call.
    const std::string animation = Arg_GetString(args, argc, 1);
    const int frame = Arg_GetInt32(args, argc, 2);
    const float x = Arg_GetFloat(args, argc, 3), y = Arg_GetFloat(args, argc, 4);
    const float xscale = Arg_GetFloat(args, argc, 5), yscale = Arg_GetFloat(args, argc, 6);
    const float rotation = Arg_GetFloat(args, argc, 7);
    const uint32_t colour = uint32_t(Arg_GetInt32(args, argc, 8));
    if (!SkeletonBuiltins_SkeletonSprite(index)) return;
    if (CSkeletonSprite* data = Skeleton_SpriteData(index))
        data->DrawCollision(animation.c_str(), frame, x, y, xscale, yscale, rotation, colour, index);
}

void F_DrawSkeletonInstance(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SkeletonBuiltins_Real(result, -1);
    const int id = Arg_GetInt32(args, argc, 0);
    const SkeletonBuiltins_Pose p = SkeletonBuiltins_ReadPose(argc, args, true);
    // Argument 0 names the instance to draw, which need not be the caller. An unknown id and an
    // instance without skeleton state are each logged with the id, so that the two cases can be
    // told apart.
    CInstance* instance = Instance_FindById(id);
    if (!instance) {
        g_LogConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* state = Skeleton_InstanceState(instance);
    if (!state) {
        g_LogConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n",
                             id);
        return;
    }
    // The sprite comes from the instance that was found. If it is no skeleton sprite, or its data
    // is missing, the call ends without a log line.
    if (!SkeletonBuiltins_SkeletonSprite(instance->spriteIndex)) return;
    if (CSkeletonSprite* data = Skeleton_SpriteData(instance->spriteIndex))
        data->DrawInstance(state, p.animation.c_str(), p.skin.c_str(), int(p.when), p.x, p.y, p.xscale,
                           p.yscale, p.rotation, p.colour, p.alpha);
}

void F_DrawEnableSkeletonBlendmodes(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // One switch for the whole program, not one per instance or sprite: it stays as set until the
    // next call. The setter answers -1, and the getter below gives the state as 1 or 0.
    Skeleton_BlendModes = Arg_GetBool(args, argc, 0);
    SkeletonBuiltins_Real(result, -1);
}

void F_DrawGetEnableSkeletonBlendmodes(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SkeletonBuiltins_Real(result, Skeleton_BlendModes ? 1 : 0);
}

} // namespace

void GraphicsBuiltins_RegisterSkeletons() {
    // Here too the order of rows counts and both spellings of colour share one function. Counts
    // must match what the functions read: the pose built-ins read up to index 10, hence 11. Rows
    // with two more figures belong to functions whose count may vary.
    static const BuiltinRow kRows[] = {
        {"skeleton_animation_set", F_SkeletonAnimationSet, 1},
        {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2},
        {"skeleton_animation_get", F_SkeletonAnimationGet, 0},
        {"skeleton_animation_get_ext", F_SkeletonAnimationGetExt, 1, 0, kAnyArgumentCount},
        {"skeleton_animation_mix", F_SkeletonAnimationMix, 3},
        {"skeleton_animation_clear", F_SkeletonAnimationClear, 1},
        {"skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1},
        {"skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2},
        {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1},
        {"skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1},
        {"skeleton_animation_get_event_frames", F_SkeletonAnimationGetEventFrames, 2},
        {"skeleton_skin_set", F_SkeletonSkinSet, 2, 1, 2},
        {"skeleton_skin_get", F_SkeletonSkinGet, 2, 0, 2},
        {"skeleton_attachment_get", F_SkeletonAttachmentGet, 2, 1, 2},
        {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2},
        {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8},
        {"skeleton_attachment_create_colour", F_SkeletonAttachmentCreateColour, 10},
        {"skeleton_attachment_create_color", F_SkeletonAttachmentCreateColour, 10},
        {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1},
        {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2},
        {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2},
        {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2},
        {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2},
        {"skeleton_slot_colour_set", F_SkeletonSlotColourSet, 3},
        {"skeleton_slot_color_set", F_SkeletonSlotColourSet, 3},
        {"skeleton_slot_colour_get", F_SkeletonSlotColourGet, 1},
        {"skeleton_slot_color_get", F_SkeletonSlotColourGet, 1},
        {"skeleton_slot_alpha_get", F_SkeletonSlotAlphaGet, 1},
        {"skeleton_slot_data_instance", F_SkeletonSlotDataInstance, 1},
        {"skeleton_get_minmax", F_SkeletonGetMinMax, 0},
        {"skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0},
        {"skeleton_get_bounds", F_SkeletonGetBounds, 1},
        {"skeleton_find_slot", F_SkeletonFindSlot, 3},
        {"skeleton_animation_list", F_SkeletonAnimationList, 2},
        {"skeleton_skin_list", F_SkeletonSkinList, 2},
        {"skeleton_bone_list", F_SkeletonBoneList, 2},
        {"skeleton_slot_list", F_SkeletonSlotList, 2},
        {"skeleton_slot_data", F_SkeletonSlotData, 2},
        {"draw_skeleton", F_DrawSkeleton, 11},
        {"draw_skeleton_time", F_DrawSkeletonTime, 11},
        {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
        {"draw_skeleton_instance", F_DrawSkeletonInstance, 11},
        {"draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendmodes, 1},
        {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendmodes, 0},
    };
    Builtin_Register(kRows);
}
