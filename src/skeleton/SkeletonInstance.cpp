// An instance's skeleton state: its animation tracks and mixes, the rule
// that turns an image index into animation time, animation events raised to
// the instance, and the skins, attachments, bones and slots scripts change.
#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "skeleton/SkeletonSprites.h"
#include "world/events/EventDispatch.h"
#include "world/variables/BuiltinVariableFamilies.h"

#include <algorithm>
#include <cmath>

namespace skeleton_glue {

namespace {

// Keeps one instance's skeleton in step with its sprite's shared setup data. A pose comes in with
// a frame number; UpdatePose turns the step from the last frame into seconds, advances and applies
// the animation state, writes the pose's place, scale and angle, and then computes world
// transforms and bounds. Timeline events come back through the listener set in Init and are raised
// to the current instance with a temporary map. The skeleton, state and mixes exist only while the
// sprite has data, so methods check them first. Attachments made at run time are owned here,
// together with the small atlases they point into.
constexpr int kEvAnimationUpdate = 58;
constexpr int kEvAnimationEvent = 59;
constexpr const char* kNoAnimation = "WARNING: Could not find animation \"%s\"\n";

// fmod(fmod(value, n) + n, n) with one division: a negative remainder
// moved up by n only reaches n by rounding, which wraps to 0.
float FModWrap(float value, float n) {
    // A zero, negative or NaN n leaves the value as it is, so an animation without length does not
    // turn a frame into NaN. Otherwise the result lies in [0, n): 7.5 with n = 3 gives 1.5, and -1
    // with n = 4 gives 3.
    if (!(n > 0)) return value;
    // A positive value less than 2^28 frames: the quotient and its
    // product are exact in double, so the remainder is fmod's own, without
    // fmod's bit-by-bit loop that grows with the value.
    if (value > 0 && std::isfinite(n)) {
        const double q = std::floor(double(value) / double(n));
        if (q < 268435456.0) {
            // The division is rounded, so q can be one too high or too low next to a multiple of
            // n. The two corrections below bring r back into range.
            double r = double(value) - q * double(n);
            if (r < 0)
                r += double(n);
            else if (r >= double(n))
                r -= double(n);
            return float(r);
        }
    }
    // Zero, negative, very large and non-finite values end here. An infinity or NaN comes out as
    // NaN, which callers that store the result must handle.
    float r = std::fmod(value, n);
    if (r < 0) {
        r += n;
        // A tiny negative remainder can round to n itself when n is added, for example -1e-9 with
        // n = 4 gives 4.0f, and n is outside the range.
        if (r >= n) r = 0;
    }
    return r;
}

// FModWrap(value, n) without the division when quotient, the whole count
// of n in a nearby value, is within one of value's own (a frame a pose on
// from the last): value - quotient * n is exact for a quotient under 2^28,
// so a remainder in [0, n) is fmod's own. quotient becomes value's.
float FModWrapNear(float value, float n, double& quotient) {
    // A quotient of -1 means none is known and fails this test, so the slow path below works it
    // out.
    if (n > 0 && value > 0 && quotient >= 0 && quotient < 268435455.0 && std::isfinite(n)) {
        const double r = double(value) - quotient * double(n);
        if (r >= 0 && r < double(n)) return float(r);
        // Exactly one wrap forward is handled here: value 10.5, n = 10 and quotient 0 leave r =
        // 10.5, so the quotient becomes 1 and the result 0.5. A step back below the current
        // multiple makes r negative and takes the slow path.
        if (r >= double(n) && r - double(n) < double(n)) {
            quotient += 1;
            return float(r - double(n));
        }
    }
    const float wrapped = FModWrap(value, n);
    // The quotient is recovered from the wrapped value, and the added 0.5 rounds to the nearest
    // whole number: value 23, n = 10, wrapped 3 gives floor(2.5) = 2. Values that the fast path
    // cannot use store -1.
    quotient = n > 0 && value > 0 && std::isfinite(n) ? std::floor((double(value) - double(wrapped)) / double(n) + 0.5)
                                                      : -1;
    return wrapped;
}

float Clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

const CSprite* SpriteOrNull(int index) {
    return index >= 0 && Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
}

// Real values of a map under the data-structure lock.
struct MapAccess {
    explicit MapAccess(int id) : map(DS_FindMap(id)) {}
    // Declared before map on purpose: members are initialised in this order, so the lock is held
    // before DS_FindMap runs and until the map pointer is gone.
    DsLockScope lock;
    CDS_Map* map;

    // Leaves *out untouched when the key is missing, which lets the bone setters accept a map that
    // holds only some of the keys.
    bool Real(const char* key, float* out) {
        RValue k;
        RValue_MakeUndefined(&k);
        RValue_MakeString(&k, key);
        DsMapNode* node = map->Find(&k);
        // The key is needed just for the look-up and is freed before the early return, so neither
        // outcome leaks its string.
        k.Free();
        if (!node) return false;
        *out = float(RValue_ToReal(&node->value));
        return true;
    }
    void Set(const char* key, double real) { map->AddRealOrString(key, real, nullptr); }
    void Set(const char* key, const std::string& text) { map->AddRealOrString(key, 0, text.c_str()); }
};

} // namespace

// Registers with the sprite before building anything, so the sprite knows every state that points
// into its data. A sprite without data leaves a state with no skeleton.
SkeletonInstance::SkeletonInstance(SkeletonSprite* sprite) : m_sprite(sprite) {
    if (sprite) sprite->AddState(this);
    if (sprite && sprite->Data()) Init(sprite->Data());
}

// After ForgetSprite m_sprite is null and there is nothing to unregister from. The animation state
// is destroyed before the mix data it was created with.
SkeletonInstance::~SkeletonInstance() {
    if (m_sprite) m_sprite->RemoveState(this);
    m_state.reset();
    m_stateData.reset();
    m_bounds.reset();
    m_skeleton.reset();
    // Created atlases hold sprites' texture pages: disposing frees none.
    for (auto& atlas : m_createdAtlases)
        Skeleton_DisposeAtlas(atlas);
}

// Builds skeleton, mixes and state anew from the setup data. With null data, or when no skeleton
// can be made, the state stays empty and the other methods fall back on their null checks.
// Attachments created at run time are not touched here.
void SkeletonInstance::Init(const skeleton::SkeletonData* data) {
    skeleton::ISkeletonRuntime& runtime = skeleton::SkeletonRuntime_Get();
    m_state.reset();
    m_stateData.reset();
    m_data = data;
    m_currentAnimation = nullptr;
    m_posed = false;
    m_skeleton = data ? runtime.CreateSkeleton(*data) : nullptr;
    if (!m_skeleton) return;
    // The root's setup scale has to be read now, because UpdatePose later overwrites the root's
    // scale with base times pose scale.
    if (skeleton::Bone* root = m_skeleton->RootBone()) {
        m_baseScaleX = root->scaleX;
        m_baseScaleY = root->scaleY;
    }
    m_stateData = runtime.CreateStateData(*data);
    m_state = runtime.CreateState(*m_stateData);
    m_trackZero = {};
    // Drops the cached length of track 0, so TrackZeroFrames reads the entry again at its next
    // call.
    m_state->trackZeroChanged = [this] { m_trackZero.known = false; };
    m_state->rendererObject = this;
    // The callback captures this, which holds because the state is owned by this object and goes
    // with it.
    m_state->listener = [this](skeleton::AnimationState&, skeleton::EventType type,
                               skeleton::TrackEntry* entry, const skeleton::Event* event) {
        OnAnimationEvent(entry ? entry->trackIndex : 0, type, event);
    };
    // A null name picks the first animation, so a new skeleton starts with one playing if the data
    // has any.
    if (!data->animations.empty()) SetAnimation(nullptr);
    if (data->defaultSkin) m_skeleton->SetSkinByName(data->defaultSkin->name);
    m_skeleton->SetSlotsToSetupPose();
    m_bounds = runtime.CreateBounds();
}

const CSkeletonSprite* SkeletonInstance::Sprite() const {
    return m_sprite;
}

// Cuts every tie to the sprite's data while the object itself lives on. With m_sprite null,
// Skeleton_StateOf sees a state that does not match its sprite and makes a new one, and the
// destructor does not call back into the sprite.
void SkeletonInstance::ForgetSprite() {
    m_state.reset();
    m_stateData.reset();
    m_bounds.reset();
    m_skeleton.reset();
    m_data = nullptr;
    m_currentAnimation = nullptr;
    m_trackZero = {};
    m_posed = false;
    m_sprite = nullptr;
}

// --- Animation ----------------------------------------------------------------------

bool SkeletonInstance::SetOnTrackZero(const skeleton::Animation* animation) {
    // The animation loops on track 0. With a mix, the last frame is kept, so the next pose only
    // adds its own small step: from 20 to 21 is one frame. Without a mix, the last frame becomes
    // 0, so a next pose at frame 7 advances the new animation by seven frames from its start. The
    // result tells whether a mix is under way.
    skeleton::TrackEntry* entry = m_state->SetAnimation(0, animation, true);
    m_currentAnimation = animation;
    if (entry && entry->mixDuration != 0) return true;
    m_lastFrame = 0;
    return false;
}

// False covers both a name that was not found, which keeps the current animation, and a switch
// without a mix; true means that a mix began.
bool SkeletonInstance::SetAnimation(const char* name) {
    if (!m_data || !m_state) return false;
    const skeleton::Animation* animation =
        name ? m_data->FindAnimation(name) : (m_data->animations.empty() ? nullptr : &m_data->animations[0]);
    if (!animation) return false;
    return SetOnTrackZero(animation);
}

void SkeletonInstance::RestartFirstAnimation() {
    if (m_data && m_state && !m_data->animations.empty()) SetOnTrackZero(&m_data->animations[0]);
}

// Track 0 goes through SetAnimation because it drives the frame count and m_currentAnimation.
// Other tracks loop beside it, need a name, and return false even when the animation was set.
bool SkeletonInstance::SetAnimationOnTrack(const char* name, int track) {
    if (track == 0) return SetAnimation(name);
    if (!m_data || !m_state || !name || track < 0 || track >= skeleton::AnimationState::kMaxTracks)
        return false;
    if (const skeleton::Animation* animation = m_data->FindAnimation(name))
        m_state->SetAnimation(track, animation, true);
    return false;
}

void SkeletonInstance::ClearTrack(int track) {
    if (m_state && track >= 0 && track < m_state->TrackCount()) m_state->ClearTrack(track);
}

void SkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    if (m_stateData && from && to) m_stateData->SetMixByName(from, to, duration);
}

// The pointer refers to the name inside the animation data and is valid only as long as that data.
// An empty or unknown track gives an empty string.
const char* SkeletonInstance::GetAnimationName(int track) {
    if (!m_state || track < 0 || track >= m_state->TrackCount()) return "";
    const skeleton::TrackEntry* entry = m_state->GetCurrent(track);
    return entry && entry->animation ? entry->animation->name.c_str() : "";
}

float SkeletonInstance::GetAnimationFrameCount(int sprite, int track) {
    if (!m_state || track < 0) return 0;
    const skeleton::TrackEntry* entry = m_state->GetCurrent(track);
    if (!entry || !entry->animation) return 0;
    return float(double(entry->animation->duration) * Skeleton_FrameRateFor(SpriteOrNull(sprite)));
}

// Gives the length of track 0 in frames. Only the entry's duration is cached; the rate is asked
// for each time, since it depends on the sprite passed in.
float SkeletonInstance::TrackZeroFrames(const CSprite* sprite) {
    if (!m_state) return 0;
    // Every pose asks: reading the entry each time waited on its cache line.
    if (!m_trackZero.known) {
        const skeleton::TrackEntry* entry = m_state->GetCurrent(0);
        m_trackZero.playing = entry && entry->animation;
        m_trackZero.duration = m_trackZero.playing ? entry->animation->duration : 0.0f;
        m_trackZero.known = true;
    }
    if (!m_trackZero.playing) return 0;
    return float(double(m_trackZero.duration) * Skeleton_FrameRateFor(sprite));
}

// Track time runs on past the end of a looping animation, so it is wrapped: 2.5 seconds into a 2
// second animation at 30 is frame 75 of 60, which gives 15.
float SkeletonInstance::GetAnimationFrame(int track) {
    if (!m_state || track < 0) return 0;
    const skeleton::TrackEntry* entry = m_state->GetCurrent(track);
    const double rate = Skeleton_FrameRate();
    if (!entry || !entry->animation || !(rate > 0)) return 0;
    return FModWrap(float(double(entry->trackTime) * rate), float(double(entry->animation->duration) * rate));
}

// Wraps the frame into the animation and stores it as seconds: 75 in a 60 frame animation at 30
// becomes frame 15, or 0.5 seconds, and -5 becomes 55. m_lastFrame stays as it was, so the next
// pose still adds its own step on top of this time.
void SkeletonInstance::SetAnimationFrame(int track, float frame) {
    if (!m_state || track < 0) return;
    skeleton::TrackEntry* entry = m_state->GetCurrent(track);
    const double rate = Skeleton_FrameRate();
    if (!entry || !entry->animation || !(rate >= 1)) return;
    float wrapped = FModWrap(frame, float(double(entry->animation->duration) * rate));
    // A frame that is no number (NaN, an infinity) is frame 0: kept as the
    // track's time it would hold the animation still for good.
    if (!std::isfinite(wrapped)) wrapped = 0;
    entry->trackTime = float(double(wrapped) / rate);
    // Without this flag UpdatePose could find the pose unchanged and skip applying the new time.
    m_frameSet = true;
}

float SkeletonInstance::GetAnimationDuration(const char* name) {
    const skeleton::Animation* a = m_data && name ? m_data->FindAnimation(name) : nullptr;
    if (!a) {
        g_DebugConsole->Output(kNoAnimation, name ? name : "");
        return 0;
    }
    return a->duration;
}

int SkeletonInstance::GetAnimationFrames(const char* name) {
    const skeleton::Animation* a = m_data && name ? m_data->FindAnimation(name) : nullptr;
    if (!a) {
        g_DebugConsole->Output(kNoAnimation, name ? name : "");
        return 0;
    }
    // Adding 0.5 before the cast rounds to the nearest whole frame: 0.99 seconds at 30 is 29.7 and
    // gives 30.
    return int(Skeleton_FrameRate() * double(a->duration) + 0.5);
}

// The list is emptied first, so a failed look-up leaves it empty rather than holding old frames.
// Null names are treated as empty text.
void SkeletonInstance::GetEventFrames(const char* animation, const char* event, std::vector<float>* frames) {
    frames->clear();
    const std::string animationName = animation ? animation : "";
    const std::string eventName = event ? event : "";
    const skeleton::Animation* a = m_data ? m_data->FindAnimation(animationName) : nullptr;
    if (!a) {
        g_DebugConsole->Output(kNoAnimation, animationName.c_str());
        return;
    }
    // Only the first event timeline of the animation is searched.
    const skeleton::Timeline* events = nullptr;
    for (const skeleton::Timeline& t : a->timelines)
        if (t.kind == skeleton::TimelineKind::Event) {
            events = &t;
            break;
        }
    if (!events) {
        g_DebugConsole->Output("WARNING: Could not find any events in animation \"%s\"\n",
                               animationName.c_str());
        return;
    }
    const double rate = Skeleton_FrameRate();
    for (const skeleton::Event& e : events->events)
        if (e.data && e.data->name == eventName) frames->push_back(float(double(e.time) * rate));
    if (frames->empty())
        g_DebugConsole->Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n",
                               eventName.c_str(), animationName.c_str());
}

void SkeletonInstance::UpdatePose(const SkeletonPose& pose, CInstance* instance, int sprite) {
    if (!m_skeleton) return;
    // The events below may drop this state or its sprite's data.
    const SkeletonWorkScope work;
    skeleton::Skeleton& s = *m_skeleton;
    skeleton::Bone* root = s.RootBone();
    // The sign and the size of the scale go to different places: the sign to the skeleton's own
    // scale, the size to the root bone. With a base of 2 and a pose scale of -0.5 the product is
    // -1, so the flip is -1 and the root's scale 1.
    float sx = m_baseScaleX * pose.xscale, sy = m_baseScaleY * pose.yscale;
    const float flipX = sx < 0 ? -1.0f : 1.0f, flipY = sy < 0 ? -1.0f : 1.0f;
    sx = std::fabs(sx);
    sy = std::fabs(sy);
    const float rotation = -pose.angle;
    // Compares the pose with what is on the skeleton now, not with a saved copy, so a script that
    // changed the root's scale or angle also brings on a full update. A skeleton without a root is
    // updated each time.
    const bool unchanged = m_posed && !m_frameSet && pose.frame == m_lastFrame && pose.x == s.x &&
                           pose.y == s.y && root && sx == root->scaleX && sy == root->scaleY &&
                           flipX == s.scaleX && flipY == s.scaleY && rotation == root->rotation;
    if (!unchanged) {
        // The sprite index only chooses the frame rate; a negative one falls back to the
        // instance's own sprite.
        if (sprite < 0 && instance) sprite = instance->spriteIndex;
        const float frames = TrackZeroFrames(SpriteOrNull(sprite));
        if (frames > 0) {
            // The last pose's wrapped frame and quotient are kept: most poses
            // then need no division.
            const bool sameFrames = m_wrapped.frames == frames;
            // A different frame count makes the kept quotient meaningless, and -1 has FModWrapNear
            // compute a new one. The kept wrapped frame must also belong to m_lastFrame, which
            // SetOnTrackZero can reset to 0 in between.
            double quotient = sameFrames ? m_wrapped.quotient : -1;
            const float w = sameFrames && m_wrapped.frame == m_lastFrame ? m_wrapped.wrapped
                                                                         : FModWrap(m_lastFrame, frames);
            float v = FModWrapNear(pose.frame, frames, quotient);
            m_wrapped = {pose.frame, frames, v, quotient};
            // A step shorter than half the animation shows which way it plays; a longer one is
            // probably a wrap and counts as no direction.
            int direction = 0;
            if (std::fabs(v - w) < frames * 0.5f) direction = v > w ? 1 : v < w ? -1 : 0;
            // While playing forward, a smaller frame means the end was passed: of 10 frames, going
            // from 9 to 0 makes v 10 and the step 1 instead of -9. The test uses the direction of
            // the previous pose, so m_direction is stored only afterwards. The first step back
            // after forward play therefore also goes round: 5 to 4 advances by 9 frames.
            if (m_direction > 0 && v < w) v += frames;
            // Catches the same wrap when no direction is known yet: from 9 to 0 of 10 frames the
            // drop is 9, at least frames - 1, so it counts as one step forward.
            if (w - v >= frames - 1) v += frames;
            m_direction = direction;
            const float duration = m_currentAnimation ? m_currentAnimation->duration : 0.0f;
            // Turns the step into seconds: 1 of 10 frames in a 2 second animation is 0.2. A
            // positive frame count already implies that m_state exists.
            m_state->Update((v - w) / frames * duration);
        }
        // Applied even when no time passed, so a newly set frame or animation still reaches the
        // bones.
        if (m_state) m_state->Apply(s);
        m_lastFrame = pose.frame;
        s.x = pose.x;
        s.y = pose.y;
        s.scaleX = flipX;
        s.scaleY = flipY;
        // Written after Apply, so the pose's scale and angle replace whatever the animation gave
        // the root. The root's own x and y are left to the animation.
        if (root) {
            root->scaleX = sx;
            root->scaleY = sy;
            root->rotation = rotation;
        }
        m_frameSet = false;
        m_posed = true;
    } else if (!instance) {
        // Nothing moved and no script can run, so the world transforms and bounds of the last
        // update still hold.
        return;
    }
    // Raised after the animation is applied and before world transforms are computed, so bones
    // that a script moves in this event show in the same update. It is raised for unchanged poses
    // too, and this is why they are recomputed when there is an instance.
    if (instance) PerformEventCatch(instance, instance, kEventOther, kEvAnimationUpdate);
    s.yDown = true;
    s.UpdateWorldTransform();
    // The bounds are built from world positions, so this must follow UpdateWorldTransform.
    if (m_bounds) m_bounds->Update(s, true);
}

// Converts seconds to the nearest whole frame: 0.5 of a 2 second, 60 frame animation is frame 15.
// Passing no instance means that no update event is raised, and the sprite index of -1 gives the
// same default rate as the null used here.
void SkeletonInstance::UpdatePoseAtTime(float seconds, const SkeletonPose& pose) {
    const float frames = TrackZeroFrames(nullptr);
    const float duration = m_currentAnimation ? m_currentAnimation->duration : 0.0f;
    SkeletonPose at = pose;
    at.frame = duration > 0 ? std::floor(seconds / duration * frames + 0.5f) : 0.0f;
    UpdatePose(at, nullptr, -1);
}

void SkeletonInstance::OnAnimationEvent(int track, skeleton::EventType type, const skeleton::Event* event) {
    // Other notices from the state, and events that arrive with no current instance to receive
    // them, are dropped.
    if (type != skeleton::EventType::Event || !event || !event->data || !Skeleton_CurrentInstance) return;
    const skeleton::EventData& data = *event->data;
    // The text set on the event itself wins; when it is empty, the text from the event's
    // definition is used.
    const std::string& text = !event->stringValue.empty() ? event->stringValue : data.stringValue;
    const DsMapPair pairs[5] = {{"name", 0, data.name.c_str()},
                                {"track", double(track), nullptr},
                                {"integer", double(event->intValue), nullptr},
                                {"float", double(event->floatValue), nullptr},
                                {"string", 0, text.c_str()}};
    const int map = DS_CreateMapFromPairs(5, pairs);
    int& eventData = Variable_DisplayState().eventDataMap;
    // The script finds the map through this variable, so it must be set before the event runs. It
    // goes back to -1 once the map is gone.
    eventData = map;
    CInstance* instance = Skeleton_CurrentInstance;
    PerformEventCatch(instance, instance, kEventOther, kEvAnimationEvent);
    {
        // The script may have destroyed the map itself, so it is looked up again. The lock covers
        // both the look-up and the destruction, but is not held while the script runs.
        const DsLockScope lock;
        if (DS_FindMap(map)) DS_MapDestroyById(map);
    }
    eventData = -1;
}

// --- Skins and attachments --------------------------------------------------------------

void SkeletonInstance::SetSkin(const char* name) {
    if (!m_skeleton) return;
    // A name that matches no skin keeps the skin; the slots still go back
    // to their setup pose.
    if (name)
        m_skeleton->SetSkinByName(name);
    else if (m_data->defaultSkin)
        m_skeleton->SetSkin(m_data->defaultSkin);
    m_skeleton->SetSlotsToSetupPose();
}

const char* SkeletonInstance::GetSkinName() {
    return m_skeleton && m_skeleton->skin ? m_skeleton->skin->name.c_str() : "";
}

const char* SkeletonInstance::GetAttachmentName(const char* slot) {
    skeleton::Slot* s = m_skeleton && slot ? m_skeleton->FindSlot(slot) : nullptr;
    return s && s->attachment ? s->attachment->name.c_str() : "";
}

// Searches every skin, not just the one worn. Created attachments belong to no slot, so they match
// by name alone, even when the slot is unknown.
bool SkeletonInstance::FindAttachment(const char* slot, const char* name) {
    if (!m_skeleton || !slot || !name) return false;
    const int index = m_skeleton->FindSlotIndex(slot);
    if (index >= 0)
        for (const auto& skin : m_data->skins)
            if (skin->GetAttachment(index, name)) return true;
    for (const auto& a : m_createdAttachments)
        if (a->name == name) return true;
    return false;
}

// Looks in the current skin, then in the others in their order, then among created attachments. A
// null name empties the slot, and a name found nowhere leaves it as it is. createdOnly skips the
// skins, which reaches a created attachment whose name a skin also uses.
void SkeletonInstance::SetAttachment(const char* slot, const char* name, bool createdOnly) {
    if (!m_skeleton || !slot) return;
    const int index = m_skeleton->FindSlotIndex(slot);
    if (index < 0) return;
    skeleton::Slot& s = m_skeleton->slots[size_t(index)];
    if (!name) {
        s.SetAttachment(nullptr);
        return;
    }
    if (!createdOnly) {
        skeleton::Attachment* found =
            m_skeleton->skin ? m_skeleton->skin->GetAttachment(index, name) : nullptr;
        for (size_t i = 0; !found && i < m_data->skins.size(); ++i)
            if (m_data->skins[i].get() != m_skeleton->skin)
                found = m_data->skins[i]->GetAttachment(index, name);
        if (found) {
            s.SetAttachment(found);
            return;
        }
    }
    for (const auto& a : m_createdAttachments)
        if (a->name == name) {
            // The slot only borrows the attachment; m_createdAttachments keeps owning it. With
            // equal names, the one created first is taken.
            s.SetAttachment(a.get());
            return;
        }
}

bool SkeletonInstance::CreateAttachmentFromSprite(const char* name, int sprite, int frame, float xoffset,
                                                  float yoffset, float xscale, float yscale, float rotation,
                                                  uint32_t colour, float alpha) {
    if (!m_skeleton || !name || !Sprite_Exists(sprite)) return false;
    CSprite* s = Sprite_Get(sprite);
    const int count = s->FrameCount();
    // Only a bitmap sprite with at least one frame has a page entry to draw from; other kinds end
    // in the error below.
    TexturePageEntry* entry =
        s->Kind() == kSpriteBitmap && count > 0 ? s->Entry(s->WrapFrame(frame)) : nullptr;
    if (!entry) {
        g_LogConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", s->Name());
        return false;
    }
    if (entry->sourceWidth != entry->frameWidth || entry->sourceHeight != entry->frameHeight)
        g_LogConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                             s->Name());
    int32_t pageWidth = 0, pageHeight = 0;
    Render_Services().TextureSize(entry->texture, &pageWidth, &pageHeight);
    // Factors from pixels to the 0 to 1 range of the texture page. On a 256 pixel page, a source
    // at x = 64 that is 32 wide runs from 0.25 to 0.375. An unknown page size gives 0 instead of a
    // division by zero.
    const float tw = pageWidth > 0 ? 1.0f / float(pageWidth) : 0.0f;
    const float th = pageHeight > 0 ? 1.0f / float(pageHeight) : 0.0f;
    skeleton::Color c;
    // Red sits in the lowest byte, so 0x0000FF is pure red. Alpha comes separately and is not part
    // of the colour.
    c.Set(float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
          float((colour >> 16) & 0xFF) / 255.0f, alpha);
    AddRegionAttachment(name, s->Name(), entry->texture, entry->sourceWidth, entry->sourceHeight,
                        float(entry->sourceX) * tw, float(entry->sourceY) * th,
                        float(entry->sourceX + entry->sourceWidth) * tw,
                        float(entry->sourceY + entry->sourceHeight) * th, xoffset - float(entry->targetX),
                        yoffset - float(entry->targetY), xscale, yscale, rotation, c);
    return true;
}

void SkeletonInstance::AddRegionAttachment(const std::string& name, const std::string& pageName, int texture,
                                           int width, int height, float u, float v, float u2, float v2,
                                           float x, float y, float scaleX, float scaleY, float rotation,
                                           const skeleton::Color& colour) {
    if (!m_skeleton) return;
    // Each created attachment gets its own atlas of one page and one region, because the
    // attachment refers to both.
    auto atlas = std::make_unique<skeleton::Atlas>();
    skeleton::AtlasPage page;
    page.name = pageName;
    page.texture = texture;
    Render_Services().TextureSize(texture, &page.width, &page.height);
    atlas->pages.push_back(page);
    skeleton::AtlasRegion region;
    region.name = name;
    region.width = region.originalWidth = width;
    region.height = region.originalHeight = height;
    region.u = u, region.v = v, region.u2 = u2, region.v2 = v2;
    region.index = 0;
    atlas->regions.push_back(region);
    // The region is passed from inside the atlas, not from the local copy, so the reference
    // outlives this method. Moving the unique_ptr into the list later does not move the atlas
    // itself.
    std::unique_ptr<skeleton::RegionAttachment> a =
        skeleton::SkeletonRuntime_Get().CreateRegionAttachment(*atlas, atlas->regions[0], name);
    a->width = float(width);
    a->height = float(height);
    a->x = x, a->y = y, a->scaleX = scaleX, a->scaleY = scaleY, a->rotation = rotation;
    a->color = colour;
    // Has to come after size, place, scale and rotation are set, as the corner offsets are worked
    // out from them.
    a->UpdateOffset();
    m_createdAttachments.push_back(std::move(a));
    m_createdAtlases.push_back(std::move(atlas));
}

// --- Bones ------------------------------------------------------------------------------

bool SkeletonInstance::GetBoneData(const char* bone, int map) {
    // Reads the setup values shared through the sprite; GetBoneState reads this instance's current
    // ones. The map is cleared only once the bone is found, so a failure leaves its contents
    // alone. A root bone gets an empty parent name.
    MapAccess m(map);
    if (!m.map || !m_data || !bone) return false;
    const int index = m_data->FindBone(bone);
    if (index < 0) return false;
    const skeleton::BoneData& b = m_data->bones[size_t(index)];
    m.map->Clear();
    m.Set("length", b.length);
    m.Set("x", b.x);
    m.Set("y", b.y);
    m.Set("angle", b.rotation);
    m.Set("xscale", b.scaleX);
    m.Set("yscale", b.scaleY);
    m.Set("parent", b.parent >= 0 ? m_data->bones[size_t(b.parent)].name : std::string());
    return true;
}

// Keys missing from the map keep their setup value, and "parent" is not read, so the bone tree
// cannot be changed here.
bool SkeletonInstance::SetBoneData(const char* bone, int map) {
    MapAccess m(map);
    if (!m.map || !m_data || !bone) return false;
    const int index = m_data->FindBone(bone);
    if (index < 0) return false;
    // Setup data is the sprite's, shared by every instance of it.
    auto& b = const_cast<skeleton::BoneData&>(m_data->bones[size_t(index)]);
    m.Real("length", &b.length);
    m.Real("x", &b.x);
    m.Real("y", &b.y);
    m.Real("angle", &b.rotation);
    m.Real("xscale", &b.scaleX);
    m.Real("yscale", &b.scaleY);
    return true;
}

// World values are those of the last world transform, so they can lag behind local values a script
// has just set. A root bone gets no "parent" key at all, unlike in GetBoneData.
bool SkeletonInstance::GetBoneState(const char* bone, int map) {
    MapAccess m(map);
    if (!m.map || !m_skeleton || !bone) return false;
    const skeleton::Bone* b = m_skeleton->FindBone(bone);
    if (!b) return false;
    m.map->Clear();
    m.Set("x", b->x);
    m.Set("y", b->y);
    m.Set("angle", b->rotation);
    m.Set("xscale", b->scaleX);
    m.Set("yscale", b->scaleY);
    m.Set("worldX", b->worldX);
    m.Set("worldY", b->worldY);
    m.Set("worldAngleX", b->WorldRotationX());
    m.Set("worldAngleY", b->WorldRotationY());
    m.Set("worldScaleX", b->WorldScaleX());
    m.Set("worldScaleY", b->WorldScaleY());
    m.Set("appliedAngle", b->rotation);
    if (b->parent >= 0) m.Set("parent", m_skeleton->bones[size_t(b->parent)].data->name);
    return true;
}

// Takes only local values; world values follow at the next UpdateWorldTransform. Set during the
// animation update event, they count in that same update. On the root, UpdatePose replaces angle
// and scale at the next full update.
bool SkeletonInstance::SetBoneState(const char* bone, int map) {
    MapAccess m(map);
    if (!m.map || !m_skeleton || !bone) return false;
    skeleton::Bone* b = m_skeleton->FindBone(bone);
    if (!b) return false;
    m.Real("x", &b->x);
    m.Real("y", &b->y);
    m.Real("angle", &b->rotation);
    m.Real("xscale", &b->scaleX);
    m.Real("yscale", &b->scaleY);
    return true;
}

// --- Slots ------------------------------------------------------------------------------

void SkeletonInstance::SetSlotColour(const char* slot, uint32_t colour) {
    skeleton::Slot* s = m_skeleton && slot ? m_skeleton->FindSlot(slot) : nullptr;
    if (!s) return;
    // The channels are read with red in the lowest byte, and the slot's alpha is kept.
    s->color.r = Clamp01(float(colour & 0xFF) / 255.0f);
    s->color.g = Clamp01(float((colour >> 8) & 0xFF) / 255.0f);
    s->color.b = Clamp01(float((colour >> 16) & 0xFF) / 255.0f);
}

void SkeletonInstance::SetSlotAlpha(const char* slot, float alpha) {
    skeleton::Slot* s = m_skeleton && slot ? m_skeleton->FindSlot(slot) : nullptr;
    if (s) s->color.a = Clamp01(alpha);
}

// Packs red into the lowest byte and always sets the top byte to 255, so the slot's alpha has to
// be asked for with GetSlotAlpha. Channels are cut, not rounded: 0.5 gives 127. A missing slot
// reads as opaque white.
uint32_t SkeletonInstance::GetSlotColour(const char* slot) {
    const skeleton::Slot* s = m_skeleton && slot ? m_skeleton->FindSlot(slot) : nullptr;
    if (!s) return 0xFFFFFFFFu;
    const auto byte = [](float v) { return uint32_t(Clamp01(v) * 255.0f); };
    return 0xFF000000u + byte(s->color.b) * 65536u + byte(s->color.g) * 256u + byte(s->color.r);
}

float SkeletonInstance::GetSlotAlpha(const char* slot) {
    const skeleton::Slot* s = m_skeleton && slot ? m_skeleton->FindSlot(slot) : nullptr;
    return s ? s->color.a : 1.0f;
}

void SkeletonInstance::FillSlotData(int list) {
    if (!m_skeleton) return;
    for (const skeleton::Slot& s : m_skeleton->slots)
        Skeleton_AddSlotMap(list, s.data->name, s.bone->data->name, s.attachment ? s.attachment->name : "");
}

// --- Copying ----------------------------------------------------------------------------

void SkeletonInstance::CopyFrom(CSkeletonInstance* other) {
    // Rebuilds this state from the source's data and then repeats its choices by name. The order
    // matters: skeleton first, then animation and skin, then created attachments, then the slots
    // that use them, and the pose last.
    auto* source = static_cast<SkeletonInstance*>(other);
    if (!source || source == this) return;
    const SkeletonWorkScope work;
    // Moves the registration along with the pointer, so each sprite lists exactly the states that
    // use it.
    if (m_sprite != source->m_sprite) {
        if (m_sprite) m_sprite->RemoveState(this);
        m_sprite = source->m_sprite;
        if (m_sprite) m_sprite->AddState(this);
    }
    Init(source->m_data);
    if (!m_skeleton) return;
    // Only the animation on track 0 is carried over. The source's mixes are copied further down,
    // so none of them affects this switch.
    if (source->m_state && source->m_state->TrackCount() > 0) {
        const skeleton::TrackEntry* entry = source->m_state->GetCurrent(0);
        if (entry && entry->animation)
            if (const skeleton::Animation* a = m_data->FindAnimation(entry->animation->name))
                SetOnTrackZero(a);
    }
    if (source->m_skeleton && source->m_skeleton->skin) {
        const skeleton::Skin* skin = source->m_skeleton->skin;
        m_skeleton->SetSkinByName(skin->name.empty() && m_data->defaultSkin ? m_data->defaultSkin->name
                                                                            : skin->name);
    }
    m_skeleton->SetSlotsToSetupPose();
    for (auto& atlas : m_createdAtlases)
        Skeleton_DisposeAtlas(atlas);
    // Init has already replaced the old skeleton, so no slot of it can still point to the
    // attachments dropped here.
    m_createdAtlases.clear();
    m_createdAttachments.clear();
    for (const auto& a : source->m_createdAttachments) {
        if (!a->region || !a->atlas) continue;
        const skeleton::AtlasRegion& r = *a->region;
        const skeleton::AtlasPage& page = a->atlas->pages[size_t(r.page)];
        AddRegionAttachment(a->name, page.name, page.texture, r.width, r.height, r.u, r.v, r.u2, r.v2, a->x,
                            a->y, a->scaleX, a->scaleY, a->rotation, a->color);
    }
    // The created attachments must exist by now, since SetAttachment finds them by name. Slots
    // that are empty in the source keep what the setup pose gave them.
    if (source->m_skeleton)
        for (const skeleton::SlotData& slot : m_data->slots) {
            const skeleton::Slot* from = source->m_skeleton->FindSlot(slot.name);
            if (from && from->attachment)
                SetAttachment(slot.name.c_str(), from->attachment->name.c_str(), false);
        }
    if (source->m_stateData)
        for (const auto& [pair, duration] : source->m_stateData->mixes)
            if (pair.first && pair.second)
                m_stateData->SetMixByName(pair.first->name, pair.second->name, duration);
    drawCollision = source->drawCollision;
    if (source->m_skeleton) {
        skeleton::Skeleton& s = *source->m_skeleton;
        const skeleton::Bone* root = s.RootBone();
        m_skeleton->x = -s.x;
        SkeletonPose pose;
        pose.frame = source->m_lastFrame;
        pose.x = s.x;
        pose.y = s.y;
        pose.xscale = root ? root->scaleX : 1.0f;
        pose.yscale = root ? root->scaleY : 1.0f;
        // UpdatePose negates the angle again, so the root ends up with the source's rotation.
        pose.angle = root ? -root->rotation : 0.0f;
        // Advances the new animation to the source's last frame, with no instance and so no update
        // event.
        UpdatePose(pose, nullptr, -1);
    }
    // The jump to the source's frame says nothing about the playing direction, so the next pose
    // starts without one.
    m_direction = 0;
    m_frameSet = false;
}

} // namespace skeleton_glue
