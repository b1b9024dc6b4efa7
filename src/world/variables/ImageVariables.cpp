// Sprite, mask and image settings of self, and the sprite's size and origin
// as self shows them.
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/code/ArgumentReaders.h"
#include "core/value/ValueConversion.h"
#include "world/instance/InstanceModel.h"
#include "world/variables/BuiltinVariableFamilies.h"
#include "world/variables/FamilySupport.h"

namespace {

// Reads and writes the sprite, mask and image settings of the instance behind self. Getters hand a
// small function to ReadInstance, which finds the instance, stores the result as a real, and
// returns false with out untouched when there is no instance. ReadScaled builds on it for sizes
// and origins, which combine the shared sprite with the instance's own scale. Setters either go
// through an Instance_ function or write a field directly. After a direct write of alpha or blend,
// the simple-draw flag has to be updated.
template <typename T> bool ReadInstance(KXObjectBase* self, RValue* out, T read) {
    CInstance* instance = Variable_SelfInstance(self);
    if (!instance) return false;
    Variable_SetReal(out, read(instance));
    return true;
}

// The sprite's dimension in single precision times the scale, 0 without a sprite.
template <typename Dimension>
bool ReadScaled(KXObjectBase* self, RValue* out, Dimension dimension, float CInstance::*scale) {
    // Capturing by reference works because ReadInstance calls the function before it returns and
    // keeps no copy.
    return ReadInstance(self, out, [&](CInstance* instance) {
        const CSprite* sprite = Sprite_Get(instance->spriteIndex);
        if (!sprite) return 0.0;
        // The sign of the scale carries through: a width of 32 gives 16 at scale 0.5 and -32 at
        // scale -1. Multiplying as floats also rounds the result: 10 times a single-precision 0.1
        // gives exactly 1, where a double product would keep a small excess.
        const float product = float(dimension(*sprite)) * (instance->*scale);
        return double(product);
    });
}

} // namespace

bool GV_SpriteIndex(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(i->spriteIndex); });
}

bool SV_SpriteIndex(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "sprite_index");
    if (!instance) return false;
    // Goes through Instance_SetSpriteIndex and not straight to the field, so whatever depends on
    // the sprite is left to that function.
    Instance_SetSpriteIndex(instance, RValue_ToInt32(value));
    return true;
}

bool GV_ImageIndex(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(Instance_GetImageIndex(i)); });
}

bool SV_ImageIndex(KXObjectBase* self, int, RValue* value) {
    return Variable_ApplySingle<Instance_SetImageIndex>(self, value, "image_index");
}

bool GV_ImageSingle(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) {
        // Any speed other than 0, negative ones included, reads as -1. An image halted on frame 3
        // reads as 3.
        return i->imageSpeed != 0.0f ? -1.0 : double(Instance_GetImageIndex(i));
    });
}

bool SV_ImageSingle(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "image_single");
    if (!instance) return false;
    const double v = Variable_RuleReal(value);
    // The sign picks the mode: -1 lets the image run and reads back as -1, while 2 halts it on
    // frame 2.
    if (v < 0.0) {
        // The speed from before is not remembered: an image that ran at 0.5 and was then halted
        // resumes at 1.
        instance->imageSpeed = 1.0f;
    } else {
        // Speed 0 is what makes the getter answer the frame; with the index set alone,
        // image_single would still read -1 for a running image.
        instance->imageSpeed = 0.0f;
        Instance_SetImageIndex(instance, float(v));
    }
    return true;
}

bool GV_ImageNumber(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(Instance_GetImageNumber(i)); });
}

bool GV_SpriteWidth(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(
        self, out, [](const CSprite& s) { return s.Width(); }, &CInstance::imageXScale);
}

bool GV_SpriteHeight(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(
        self, out, [](const CSprite& s) { return s.Height(); }, &CInstance::imageYScale);
}

bool GV_SpriteXoffset(KXObjectBase* self, int, RValue* out) {
    // The origin is scaled like the size: an origin of 16 at scale 2 reads as 32, and a negative
    // scale makes it negative.
    return ReadScaled(
        self, out, [](const CSprite& s) { return s.OriginX(); }, &CInstance::imageXScale);
}

bool GV_SpriteYoffset(KXObjectBase* self, int, RValue* out) {
    return ReadScaled(
        self, out, [](const CSprite& s) { return s.OriginY(); }, &CInstance::imageYScale);
}

bool GV_ImageXscale(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(i->imageXScale); });
}

bool SV_ImageXscale(KXObjectBase* self, int, RValue* value) {
    return Variable_ApplySingle<Instance_SetImageXScale>(self, value, "image_xscale");
}

bool GV_ImageYscale(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(i->imageYScale); });
}

bool SV_ImageYscale(KXObjectBase* self, int, RValue* value) {
    return Variable_ApplySingle<Instance_SetImageYScale>(self, value, "image_yscale");
}

bool GV_ImageAngle(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(i->imageAngle); });
}

bool SV_ImageAngle(KXObjectBase* self, int, RValue* value) {
    return Variable_ApplySingle<Instance_SetImageAngle>(self, value, "image_angle");
}

bool GV_ImageAlpha(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(i->imageAlpha); });
}

bool SV_ImageAlpha(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "image_alpha");
    if (!instance) return false;
    // Stored without a limit, so values outside 0 to 1 are kept as written and read back the same
    // way.
    instance->imageAlpha = Variable_RuleSingle(value);
    // Has to follow the store, as the flag is worked out from the instance's present settings.
    Instance_UpdateSimpleDrawFlag(instance);
    return true;
}

bool GV_ImageBlend(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(i->imageBlend); });
}

bool SV_ImageBlend(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "image_blend");
    if (!instance) return false;
    instance->imageBlend = Arg_GetUInt32(value, 1, 0);
    // Blend needs the same update as alpha, and likewise after the new colour is in place.
    Instance_UpdateSimpleDrawFlag(instance);
    return true;
}

bool GV_ImageSpeed(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(i->imageSpeed); });
}

bool SV_ImageSpeed(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "image_speed");
    if (!instance) return false;
    // Only the speed changes and the current frame stays. Writing 0 here also makes image_single
    // answer the frame instead of -1.
    instance->imageSpeed = Variable_RuleSingle(value);
    return true;
}

bool GV_MaskIndex(KXObjectBase* self, int, RValue* out) {
    return ReadInstance(self, out, [](CInstance* i) { return double(i->maskIndex); });
}

bool SV_MaskIndex(KXObjectBase* self, int, RValue* value) {
    CInstance* instance = Variable_SetterInstance(self, "mask_index");
    if (!instance) return false;
    // Uses Instance_SetMaskIndex, so the mask is changed through the instance code and not by a
    // bare field write.
    Instance_SetMaskIndex(instance, Variable_RuleSingleNearest(value));
    return true;
}
