// Bones, slots, skins and attachment vertices of a posed skeleton.
#include "skeleton/runtime/SkeletonModel.h"

#include <algorithm>
#include <cmath>

namespace skeleton {

namespace {
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;

// A NaN fails both comparisons and comes back as it was.
float Clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
} // namespace

void Color::Clamp() {
    r = Clamp01(r), g = Clamp01(g), b = Clamp01(b), a = Clamp01(a);
}

// Names are not required to be unique: the first match in list order wins.
const AtlasRegion* Atlas::FindRegion(const std::string& name) const {
    for (const AtlasRegion& r : regions)
        if (r.name == name) return &r;
    return nullptr;
}

// Turns texel rectangles into fractions of the page, so the page sizes must be set first.
// SetRegion and MeshAttachment::UpdateUVs derive their own uvs from the results and have to run
// again after a change here. A region at x 64, 32 wide and 16 high, turned 90 degrees on a page
// 256 wide, gets w = 16, u = 64 / 256 = 0.25 and u2 = 80 / 256 = 0.3125.
void Atlas::UpdateUVs() {
    for (AtlasRegion& r : regions) {
        const AtlasPage& p = pages[static_cast<size_t>(r.page)];
        // Without a page size the division would be by zero, so the region collapses to a single
        // point.
        if (p.width <= 0 || p.height <= 0) {
            r.u = r.v = r.u2 = r.v2 = 0;
            continue;
        }
        // A turned region occupies height x width texels on the page.
        const int w = r.degrees == 90 ? r.height : r.width;
        const int h = r.degrees == 90 ? r.width : r.height;
        r.u = static_cast<float>(r.x) / static_cast<float>(p.width);
        r.v = static_cast<float>(r.y) / static_cast<float>(p.height);
        r.u2 = static_cast<float>(r.x + w) / static_cast<float>(p.width);
        r.v2 = static_cast<float>(r.y + h) / static_cast<float>(p.height);
    }
}

// --- Attachments -----------------------------------------------------------------

void RegionAttachment::SetRegion(const Atlas* owner, const AtlasRegion* r) {
    atlas = owner;
    region = r;
    // With no region the previous uvs stay in place.
    if (!r) return;
    // Corners BL, TL, TR, BR of the picture as drawn upright.
    if (r->degrees == 90) {
        // The same walk round the page rectangle as for an upright region, but one corner ahead:
        // BL takes the (u, v) corner that TL has when upright, TL takes (u2, v), and so on.
        const float u[8] = {r->u, r->v, r->u2, r->v, r->u2, r->v2, r->u, r->v2};
        std::copy(u, u + 8, uvs);
    } else {
        const float u[8] = {r->u, r->v2, r->u, r->v, r->u2, r->v, r->u2, r->v2};
        std::copy(u, u + 8, uvs);
    }
}

// Bakes size, scale, rotation, position and region into four corners in bone space.
// ComputeWorldVertices reads only these corners, so a change to any of the inputs shows no effect
// until this runs again.
void RegionAttachment::UpdateOffset() {
    float regionW = width, regionH = height, offX = 0, offY = 0, origW = width, origH = height;
    if (region && region->originalWidth > 0 && region->originalHeight > 0) {
        regionW = static_cast<float>(region->width);
        regionH = static_cast<float>(region->height);
        origW = static_cast<float>(region->originalWidth);
        origH = static_cast<float>(region->originalHeight);
        offX = region->offsetX;
        offY = region->offsetY;
    }
    // Whitespace stripped by the packer is put back through the offsets.
    const float rsx = origW != 0 ? width / origW * scaleX : 0;
    const float rsy = origH != 0 ? height / origH * scaleY : 0;
    // With width 100, original width 50, packed width 40, offsetX 5 and scaleX 1, rsx is 2, so lx
    // = -50 + 10 = -40 and lx2 = -40 + 80 = 40.
    const float lx = -width / 2 * scaleX + offX * rsx;
    const float ly = -height / 2 * scaleY + offY * rsy;
    const float lx2 = lx + regionW * rsx;
    const float ly2 = ly + regionH * rsy;
    const float cs = std::cos(rotation * kDegRad), sn = std::sin(rotation * kDegRad);
    const float lxc = lx * cs + x, lxs = lx * sn, lyc = ly * cs + y, lys = ly * sn;
    const float lx2c = lx2 * cs + x, lx2s = lx2 * sn, ly2c = ly2 * cs + y, ly2s = ly2 * sn;
    // Corner order is BL, TL, TR, BR as in uvs, so the same index means the same corner in both
    // arrays.
    offset[0] = lxc - lys, offset[1] = lyc + lxs;
    offset[2] = lxc - ly2s, offset[3] = ly2c + lxs;
    offset[4] = lx2c - ly2s, offset[5] = ly2c + lx2s;
    offset[6] = lx2c - lys, offset[7] = lyc + lx2s;
}

// Both o and stride count floats, not vertices: a stride of 5 writes x and y and leaves the next
// three floats of each vertex untouched.
void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out, int o, int stride) const {
    // Read once: out may alias the bone as far as the compiler knows, which
    // read every field again after each store.
    const float a = bone.a, b = bone.b, c = bone.c, d = bone.d, wx = bone.worldX, wy = bone.worldY;
    for (int i = 0; i < 4; ++i, o += stride) {
        const float ox = offset[i * 2], oy = offset[i * 2 + 1];
        out[o] = ox * a + oy * b + wx;
        out[o + 1] = ox * c + oy * d + wy;
    }
}

// Places vertices in the world, either all on the slot's bone or blended over several bones. The
// count is in floats, two per vertex, and out needs room for stride floats from one vertex to the
// next.
void VertexAttachment::ComputeWorldVertices(const Slot& slot, int start, int count, float* out, int o,
                                            int stride) const {
    // From here count is the end index in out: 8 floats are 4 vertices, so with o = 0 and stride 5
    // the loops stop at 20.
    count = o + (count >> 1) * stride;
    // Deform values are laid out for one attachment, so they apply only while the slot shows this
    // one.
    const bool deformed = slot.attachment == this && !slot.deform.empty();
    const float* deform = deformed ? slot.deform.data() : nullptr;
    if (bones.empty()) {
        // Here deform holds complete positions that replace vertices, while the weighted branch
        // below adds its values to them.
        const float* src = deformed ? deform : vertices.data();
        const Bone& bone = *slot.bone;
        for (int v = start; o < count; v += 2, o += stride) {
            const float vx = src[v], vy = src[v + 1];
            out[o] = vx * bone.a + vy * bone.b + bone.worldX;
            out[o + 1] = vx * bone.c + vy * bone.d + bone.worldY;
        }
        return;
    }
    // Skip the weights of the vertices before start.
    size_t v = 0, w = 0;
    for (int i = 0; i < start; i += 2) {
        const int n = bones[v];
        v += static_cast<size_t>(n) + 1;
        w += static_cast<size_t>(n);
    }
    const std::vector<Bone>& skel = slot.skeleton->bones;
    size_t f = w * 2;
    for (; o < count; o += stride) {
        float wx = 0, wy = 0;
        // For each vertex, bones holds a count and then that many bone indices, and vertices holds
        // x, y and weight per index. The entries 2, 0, 3 mean that bones 0 and 3 each transform a
        // local point of their own.
        size_t n = static_cast<size_t>(bones[v++]);
        n += v;
        for (; v < n; ++v, w += 3, f += 2) {
            const Bone& bone = skel[static_cast<size_t>(bones[v])];
            float vx = vertices[w], vy = vertices[w + 1];
            if (deform) vx += deform[f], vy += deform[f + 1];
            const float weight = vertices[w + 2];
            // Nothing divides by the total weight, so the weights of a vertex must add up to 1; a
            // total of 0.5 would pull it halfway to the world origin.
            wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
            wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
        }
        out[o] = wx, out[o + 1] = wy;
    }
}

// Maps the mesh's own 0 to 1 coordinates into the region's rectangle on the page. Without a region
// the defaults copy them through unchanged.
void MeshAttachment::UpdateUVs() {
    uvs.resize(regionUVs.size());
    float u = 0, v = 0, du = 1, dv = 1;
    bool turned = false;
    if (region) {
        u = region->u, v = region->v, du = region->u2 - u, dv = region->v2 - v;
        turned = region->degrees == 90;
    }
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        const float s = regionUVs[i], t = regionUVs[i + 1];
        if (turned) {
            // In a turned region t runs backwards along page u and s forwards along page v: with u
            // = 0.25 and du = 0.0625, t = 1 gives 0.25 and t = 0 gives 0.3125.
            uvs[i] = u + (1 - t) * du;
            uvs[i + 1] = v + s * dv;
        } else {
            uvs[i] = u + s * du;
            uvs[i + 1] = v + t * dv;
        }
    }
}

Attachment* Skin::GetAttachment(int slot, const std::string& n) const {
    auto it = attachments.find({slot, n});
    return it == attachments.end() ? nullptr : it->second.get();
}

// --- Skeleton data look-ups ------------------------------------------------------

int SkeletonData::FindBone(const std::string& n) const {
    // Returns the stored index rather than the loop position. Skeleton::FindBone subscripts its
    // bones with it, so the two must agree; the same holds for slots.
    for (const BoneData& b : bones)
        if (b.name == n) return b.index;
    return -1;
}
int SkeletonData::FindSlot(const std::string& n) const {
    for (const SlotData& s : slots)
        if (s.name == n) return s.index;
    return -1;
}
Skin* SkeletonData::FindSkin(const std::string& n) const {
    for (const auto& s : skins)
        if (s->name == n) return s.get();
    return nullptr;
}
const Animation* SkeletonData::FindAnimation(const std::string& n) const {
    for (const Animation& a : animations)
        if (a.name == n) return &a;
    return nullptr;
}
const EventData* SkeletonData::FindEvent(const std::string& n) const {
    for (const auto& e : events)
        if (e->name == n) return e.get();
    return nullptr;
}

// --- Bones and slots -------------------------------------------------------------

void Bone::SetToSetupPose() {
    x = data->x, y = data->y, rotation = data->rotation;
    scaleX = data->scaleX, scaleY = data->scaleY, shearX = data->shearX, shearY = data->shearY;
}
// The column (a, c) is the bone's x axis in the world and (b, d) its y axis. The angle comes back
// within -180 to 180 degrees, so full turns are lost.
float Bone::WorldRotationX() const {
    return std::atan2(c, a) * kRadDeg;
}
float Bone::WorldRotationY() const {
    return std::atan2(d, b) * kRadDeg;
}
float Bone::WorldScaleX() const {
    return std::sqrt(a * a + c * c);
}
float Bone::WorldScaleY() const {
    return std::sqrt(b * b + d * d);
}

// Setting the attachment already shown keeps its deform; a real change drops it, since the values
// would not fit the new vertices.
void Slot::SetAttachment(Attachment* att) {
    if (attachment == att) return;
    attachment = att;
    deform.clear();
}

void Slot::SetToSetupPose() {
    color = data->color;
    dark = data->dark;
    hasDark = data->hasDark;
    if (data->attachmentName.empty())
        SetAttachment(nullptr);
    else {
        // Cleared first so that SetAttachment sees a change and drops the deform even when the
        // setup attachment is the one already shown.
        attachment = nullptr;
        SetAttachment(skeleton->GetAttachment(data->index, data->attachmentName));
    }
}

// --- Skeleton --------------------------------------------------------------------

Skeleton::Skeleton(const SkeletonData* d) : data(d) {
    // Sized once, before any address is taken: slots point into bones and drawOrder points into
    // slots, so growing either array later would leave dangling pointers. Each slot also keeps
    // this, which ties it to the skeleton's address.
    bones.resize(d->bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        bones[i].data = &d->bones[i];
        bones[i].parent = d->bones[i].parent;
    }
    slots.resize(d->slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].data = &d->slots[i];
        slots[i].skeleton = this;
        slots[i].bone = &bones[static_cast<size_t>(d->slots[i].bone)];
        drawOrder.push_back(&slots[i]);
    }
    // Must come last, because posing a slot reads its data and looks its attachment up through its
    // skeleton pointer.
    SetToSetupPose();
}

// Computes each bone's world matrix and position from its local pose in one forward pass. A parent
// must therefore stand before its children in bones, or they would use its matrix from the
// previous update.
void Skeleton::UpdateWorldTransform() {
    const float sx = scaleX, sy = yDown ? -scaleY : scaleY;
    for (Bone& bone : bones) {
        const float rx = (bone.rotation + bone.shearX) * kDegRad;
        const float cx = std::cos(rx), sx0 = std::sin(rx);
        float la = cx * bone.scaleX, lc = sx0 * bone.scaleX, lb, ld;
        if (bone.shearY == bone.shearX) {
            // The y axis is the x axis turned a quarter: no second sine and cosine.
            lb = -sx0 * bone.scaleY, ld = cx * bone.scaleY;
        } else {
            const float ry = (bone.rotation + 90 + bone.shearY) * kDegRad;
            lb = std::cos(ry) * bone.scaleY, ld = std::sin(ry) * bone.scaleY;
        }
        if (bone.parent < 0) {
            // Roots take the skeleton's scale and position directly; descendants get them through
            // the parent's matrix.
            bone.a = la * sx, bone.b = lb * sx, bone.c = lc * sy, bone.d = ld * sy;
            bone.worldX = bone.x * sx + x;
            bone.worldY = bone.y * sy + y;
            continue;
        }
        const Bone& p = bones[static_cast<size_t>(bone.parent)];
        float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
        // The position follows the parent fully in every inherit mode; the modes differ only in
        // the 2x2 matrix.
        bone.worldX = pa * bone.x + pb * bone.y + p.worldX;
        bone.worldY = pc * bone.x + pd * bone.y + p.worldY;
        switch (bone.data->inherit) {
        case Inherit::Normal:
            bone.a = pa * la + pb * lc, bone.b = pa * lb + pb * ld;
            bone.c = pc * la + pd * lc, bone.d = pc * lb + pd * ld;
            continue;
        case Inherit::OnlyTranslation:
            bone.a = la, bone.b = lb, bone.c = lc, bone.d = ld;
            break;
        case Inherit::NoRotationOrReflection: {
            // Keep the parent's scale, drop its rotation and any flip.
            float s = pa * pa + pc * pc, prx;
            // A parent x axis of almost no length has no usable direction, so the other branch
            // takes the rotation from the y axis.
            if (s > 0.0001f) {
                s = std::fabs(pa * pd - pb * pc) / s;
                pa /= sx, pc /= sy;
                pb = pc * s, pd = pa * s;
                prx = std::atan2(pc, pa) * kRadDeg;
            } else {
                pa = 0, pc = 0;
                prx = 90 - std::atan2(pd, pb) * kRadDeg;
            }
            // Subtracting prx cancels the parent's turn. With unit scales, a parent at 30 degrees
            // and a bone at 10, rx2 is -20, and the parent matrix turns that back by 30 to a world
            // angle of 10.
            const float rx2 = (bone.rotation + bone.shearX - prx) * kDegRad;
            const float ry2 = (bone.rotation + bone.shearY - prx + 90) * kDegRad;
            la = std::cos(rx2) * bone.scaleX, lb = std::cos(ry2) * bone.scaleY;
            lc = std::sin(rx2) * bone.scaleX, ld = std::sin(ry2) * bone.scaleY;
            bone.a = pa * la - pb * lc, bone.b = pa * lb - pb * ld;
            bone.c = pc * la + pd * lc, bone.d = pc * lb + pd * ld;
            break;
        }
        case Inherit::NoScale:
        case Inherit::NoScaleOrReflection: {
            // Keep the parent's rotation with unit scale.
            const float cs = std::cos(bone.rotation * kDegRad), sn = std::sin(bone.rotation * kDegRad);
            // The skeleton's scale is divided out before normalising, or it would be lost with the
            // parent's scale; the end of the loop puts it back.
            float za = (pa * cs + pb * sn) / sx, zc = (pc * cs + pd * sn) / sy;
            float s = std::sqrt(za * za + zc * zc);
            // A nearly collapsed axis is not inverted, which keeps the factor from blowing up; the
            // bone then shrinks towards nothing.
            if (s > 0.00001f) s = 1 / s;
            za *= s, zc *= s;
            s = std::sqrt(za * za + zc * zc);
            // The determinant's sign tells whether the parent is mirrored, and the skeleton's own
            // flip must not count. With sx = 1 and sy = -1 an unmirrored parent has a negative
            // determinant, both sides are true and s stays positive.
            if (bone.data->inherit == Inherit::NoScale && ((pa * pd - pb * pc < 0) != ((sx < 0) != (sy < 0))))
                s = -s;
            const float r = 3.14159265358979323846f / 2 + std::atan2(zc, za);
            const float zb = std::cos(r) * s, zd = std::sin(r) * s;
            la = std::cos(bone.shearX * kDegRad) * bone.scaleX;
            lb = std::cos((90 + bone.shearY) * kDegRad) * bone.scaleY;
            lc = std::sin(bone.shearX * kDegRad) * bone.scaleX;
            ld = std::sin((90 + bone.shearY) * kDegRad) * bone.scaleY;
            bone.a = za * la + zb * lc, bone.b = za * lb + zb * ld;
            bone.c = zc * la + zd * lc, bone.d = zc * lb + zd * ld;
            break;
        }
        }
        // Normal has already continued, since its parent matrix carries sx and sy; the modes that
        // reach this line were built without them.
        bone.a *= sx, bone.b *= sx, bone.c *= sy, bone.d *= sy;
    }
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
    for (Bone& b : bones) b.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
    for (size_t i = 0; i < slots.size(); ++i) {
        // Also undoes any reordering of the draw order, which relies on drawOrder having one entry
        // per slot.
        drawOrder[i] = &slots[i];
        slots[i].SetToSetupPose();
    }
}

// Swaps attachments only where the new skin has a counterpart; other slots keep what they show.
// Passing null changes later look-ups but no slot. For a complete reset, call SetSlotsToSetupPose
// afterwards.
void Skeleton::SetSkin(Skin* newSkin) {
    if (newSkin == skin) return;
    if (newSkin) {
        if (skin) {
            for (Slot& slot : slots) {
                if (!slot.attachment) continue;
                // An attachment that did not come from the old skin under this name, such as one
                // set by hand, is left alone.
                if (skin->GetAttachment(slot.data->index, slot.attachment->name) != slot.attachment) continue;
                if (Attachment* a = newSkin->GetAttachment(slot.data->index, slot.attachment->name))
                    slot.SetAttachment(a);
            }
        } else {
            // With no old skin to compare against, the setup names decide, even for a slot that
            // currently shows something else.
            for (Slot& slot : slots)
                if (!slot.data->attachmentName.empty())
                    if (Attachment* a = newSkin->GetAttachment(slot.data->index, slot.data->attachmentName))
                        slot.SetAttachment(a);
        }
    }
    skin = newSkin;
}

bool Skeleton::SetSkinByName(const std::string& n) {
    Skin* s = data->FindSkin(n);
    if (!s) return false;
    SetSkin(s);
    return true;
}

Attachment* Skeleton::GetAttachment(int slot, const std::string& n) const {
    // The current skin overrides the default skin, which fills in whatever the current one lacks.
    if (skin)
        if (Attachment* a = skin->GetAttachment(slot, n)) return a;
    return data->defaultSkin ? data->defaultSkin->GetAttachment(slot, n) : nullptr;
}

Bone* Skeleton::FindBone(const std::string& n) {
    const int i = data->FindBone(n);
    return i < 0 ? nullptr : &bones[static_cast<size_t>(i)];
}

Slot* Skeleton::FindSlot(const std::string& n) {
    const int i = data->FindSlot(n);
    return i < 0 ? nullptr : &slots[static_cast<size_t>(i)];
}

int Skeleton::FindSlotIndex(const std::string& n) const {
    return data->FindSlot(n);
}

} // namespace skeleton
