/*
 * Keeps a tree of instance bounding boxes in step with the instances and turns overlaps into
 * collision events. A change only queues an instance: Collision_MarkDirty puts it on the update
 * list and, when its object collides, on the check list. HandleCollision first flushes the
 * updates, then searches the tree around each instance to check and gathers pairs, and runs the
 * events only after the searches, as events may move instances and so change the tree.
 * kInstanceFlagInTree records whether an instance has an entry, and inserts and removals go by it,
 * so flag and tree must change together.
 */
#include "world/collision/Collision.h"

#include "core/profiler/Profiler.h"
#include "core/services/Instance.h"
#include "world/instance/InstanceGeometry.h"
#include "world/instance/InstanceModel.h"
#include "world/instance/InstanceMotion.h"
#include "world/services/CollisionEvents.h"
#include "world/services/CollisionSprites.h"
#include "world/services/WorldObjects.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kNodesPerBlock = 1024;

// Null until something needs it; code that uses it directly must go through Collision_EnsureTree
// or test it first.
std::unique_ptr<InstanceTree> s_tree;
// Raised by the first query over all instances. From then on, any instance whose object may enter
// the tree belongs in it, until a rebuild that clears the tracked flags.
bool s_allInstances = false;

// An intrusive list of instances through one of their InstanceListNode
// members; the head is a sentinel node.
struct InstanceQueue {
    // An empty list is one whose sentinel points at itself, so linking and unlinking need no
    // special case at either end.
    InstanceListNode sentinel;
    InstanceListNode CInstance::*member;
    explicit InstanceQueue(InstanceListNode CInstance::*m) : member(m) { sentinel.list = this; }

    bool Contains(const CInstance* instance) const { return (instance->*member).list == this; }
    void Unlink(CInstance* instance) {
        InstanceListNode& node = instance->*member;
        // The list pointer tells membership, so unlinking an instance that is not in this list
        // does nothing.
        if (node.list != this) return;
        node.prev->next = node.next;
        node.next->prev = node.prev;
        node.next = node.prev = &node;
        node.list = nullptr;
    }
    void PushFront(CInstance* instance) {
        // An instance already in the list moves to the front instead of being linked twice, so it
        // can be queued any number of times.
        Unlink(instance);
        InstanceListNode& node = instance->*member;
        node.owner = instance;
        node.next = sentinel.next;
        node.prev = &sentinel;
        sentinel.next->prev = &node;
        sentinel.next = &node;
        node.list = this;
    }
    CInstance* First() const { return sentinel.next == &sentinel ? nullptr : sentinel.next->owner; }
    // The instance must still be linked here. After Unlink its node points at itself, and this
    // would return the same instance again.
    CInstance* Next(const CInstance* instance) const {
        const InstanceListNode* next = (instance->*member).next;
        return next == &sentinel ? nullptr : next->owner;
    }
    // Unlinks one by one rather than just resetting the sentinel, since each node must also forget
    // its list or it would still count as a member.
    void Clear() {
        while (CInstance* first = First())
            Unlink(first);
    }
    int Count() const {
        int n = 0;
        for (const InstanceListNode* node = sentinel.next; node != &sentinel; node = node->next)
            ++n;
        return n;
    }
};

InstanceQueue& UpdateList() {
    // This list and the check list go through different node members, so an instance can be in
    // both at once.
    static InstanceQueue queue(&CInstance::treeLink);
    return queue;
}

InstanceQueue& CheckList() {
    static InstanceQueue queue(&CInstance::checkLink);
    return queue;
}

struct Pair {
    CInstance* checked;
    CInstance* found;
};
std::vector<Pair> s_pairs;
// Compared with each instance's lastCollisionPass to tell which ones have already been searched in
// the current pass.
int s_passNumber = 0;
int s_candidates = 0;
int s_hits = 0;

// A negative scale can swap the edges of a box, while the tree needs min at or below max: left 30
// and right 10 become 10 to 30.
InstanceTree::Rect Normalised(int l, int t, int r, int b) {
    return InstanceTree::Rect{{std::min(l, r), std::min(t, b)}, {std::max(l, r), std::max(t, b)}};
}

InstanceTree::Rect BoxOf(const CInstance* i) {
    return Normalised(i->bboxLeft, i->bboxTop, i->bboxRight, i->bboxBottom);
}

bool Equal(const InstanceTree::Rect& a, const InstanceTree::Rect& b) {
    return a.min[0] == b.min[0] && a.min[1] == b.min[1] && a.max[0] == b.max[0] && a.max[1] == b.max[1];
}

uint32_t ObjectFlags(const CObject* object) {
    return object ? object->flags : 0;
}

bool Gone(const CInstance* i) {
    return (i->instanceFlags & (kInstanceFlagDestroyed | kInstanceFlagDeactivated)) != 0;
}

// Removes the entry under its rectangle, then anywhere when it was not
// where its box says.
void RemoveEntry(CInstance* instance, const InstanceTree::Rect& rect) {
    // The second try covers the whole tree, which is slow but avoids a leftover entry that points
    // at the instance. An empty root has no cover to ask for, hence the count test.
    if (!s_tree->RemoveRect(rect, instance) && s_tree->Root()->count > 0)
        s_tree->RemoveRect(s_tree->NodeCover(s_tree->Root()), instance);
}

void PutInTree(CInstance* instance) {
    // The box is the key the entry is filed under, so a stale one must be brought up to date
    // before the insert. The tree itself must already exist.
    if (instance->instanceFlags & kInstanceFlagBoxDirty) Instance_ComputeBoundingBox(instance, false);
    s_tree->InsertRect(BoxOf(instance), instance, 0);
    instance->instanceFlags |= kInstanceFlagInTree;
}

// The first query over all instances: every object not yet in the tree's
// care becomes tracked (not its descendants) and its own instances enter.
void TrackForAllInstances(CObject* object, void*) {
    if (object->flags & (kObjectFlagCollides | kObjectFlagTracked)) return;
    object->flags |= kObjectFlagTracked;
    for (CObjectInstanceNode* node = object->instances; node; node = node->next) {
        CInstance* i = node->instance;
        // The list can also hold instances of other objects, which are skipped here; so are those
        // that are gone, already entered or without a collision sprite.
        if (!i || i->object != object || Gone(i) || (i->instanceFlags & kInstanceFlagInTree) ||
            !Instance_CollisionSprite(i))
            continue;
        PutInTree(i);
    }
}

// Called by the tree for each box that overlaps the one being checked. Returns true so that the
// search goes on.
bool PairCallback(CInstance* found, void* user) {
    CInstance* checked = static_cast<CInstance*>(user);
    ++s_candidates;
    // A found instance with the current pass number has had its own search, which already met this
    // pair. If A is searched first and finds B, A is stamped, and B's search then skips A, so the
    // pair is stored once.
    if (found == checked || found->lastCollisionPass == s_passNumber) return true;
    if (Object_HasCollisionEvent(checked->object, found->objectIndex) ||
        Object_HasCollisionEvent(found->object, checked->objectIndex))
        s_pairs.push_back(Pair{checked, found});
    return true;
}

// Back to where the step began. The path position goes back too, or the instance would continue
// along its path from a point it never reached.
void MoveBack(CInstance* i) {
    Instance_SetPosition(i, i->xprevious, i->yprevious);
    if (i->pathTimeline) i->pathTimeline->pathPosition = i->pathTimeline->pathPositionPrevious;
}

bool Solid(const CInstance* i) {
    return (i->instanceFlags & kInstanceFlagSolid) != 0;
}

void ProcessPair(CInstance* a, CInstance* b) {
    // Tested again although the boxes overlapped in the search: events of earlier pairs may have
    // moved or deactivated either instance, and the search compared boxes only.
    if (!Collision_Instance(a, b, true, false) || (a->instanceFlags & kInstanceFlagDeactivated) ||
        (b->instanceFlags & kInstanceFlagDeactivated))
        return;
    ++s_hits;
    // Queues b for the next pass, so a contact that lasts is found again even if b does not move.
    Collision_AddToCheckList(b);
    // One solid instance is enough to send both back before the events run. With xprevious 10 and
    // hspeed 4, an instance at 14 returns to 10, its event sees 10, and the motion is tried again
    // to 14; if the two still meet there, both go back to 10.
    if (Solid(a) || Solid(b)) {
        MoveBack(a);
        MoveBack(b);
    }
    Event_PerformCollision(a, b);
    Event_PerformCollision(b, a);
    if (!Solid(a) && !Solid(b)) return;
    // The step that was taken back is taken again, path first, so that an
    // instance the event moved out of the way still gets its motion.
    Instance_UpdatePath(a);
    Instance_SetPosition(a, a->x + a->hspeed, a->y + a->vspeed);
    Instance_UpdatePath(b);
    Instance_SetPosition(b, b->x + b->hspeed, b->y + b->vspeed);
    if (Collision_Instance(a, b, true, true)) {
        MoveBack(a);
        MoveBack(b);
    }
}

} // namespace

InstanceTree* Collision_Tree() {
    return s_tree.get();
}

InstanceTree* Collision_EnsureTree() {
    if (!s_tree) s_tree = std::make_unique<InstanceTree>(kNodesPerBlock);
    return s_tree.get();
}

// Gives a reference, so callers can change the mark as well as read it.
bool& Collision_AllInstancesMark() {
    return s_allInstances;
}

// The object must be allowed in the tree at all; after that one reason is enough: a query over all
// instances has been made, the object collides or is tracked, or the instance is solid.
bool Collision_BelongsInTree(const CInstance* instance) {
    const uint32_t flags = ObjectFlags(instance->object);
    if (!instance->object || !(flags & kObjectFlagMayEnterTree)) return false;
    return s_allInstances || (flags & (kObjectFlagCollides | kObjectFlagTracked)) || Solid(instance);
}

// Defers the box and tree work, so several moves before the next flush cost one update. Instances
// of untracked objects that neither collide nor are solid are not queued.
void Collision_MarkDirty(CInstance* instance) {
    if (!instance->object) return;
    const uint32_t flags = ObjectFlags(instance->object);
    if (!(flags & (kObjectFlagCollides | kObjectFlagTracked)) && !Solid(instance)) return;
    UpdateList().PushFront(instance);
    Collision_AddToCheckList(instance);
}

void Collision_AddToCheckList(CInstance* instance) {
    if (instance->object && (ObjectFlags(instance->object) & kObjectFlagCollides))
        CheckList().PushFront(instance);
}

void Collision_InsertInstance(CInstance* instance) {
    Collision_EnsureTree();
    Instance_ComputeBoundingBox(instance, true);
    Collision_AddToCheckList(instance);
}

// Moves an entry from its old box to the present one, or enters an instance that has none. The
// caller passes the box the entry was filed under, since the instance already has the new one.
void Collision_UpdateTreeEntry(CInstance* instance, const InstanceTree::Rect& old) {
    const bool inTree = (instance->instanceFlags & kInstanceFlagInTree) != 0;
    // An instance that is destroyed or deactivated does not enter the tree afresh.
    if (!inTree && Gone(instance)) return;
    if (!Collision_BelongsInTree(instance)) return;
    Collision_EnsureTree();
    const InstanceTree::Rect before = Normalised(old.min[0], old.min[1], old.max[0], old.max[1]);
    const InstanceTree::Rect now = BoxOf(instance);
    if (inTree) {
        // An unchanged box needs no work in the tree, which spares a removal and an insert.
        if (Equal(before, now)) return;
        RemoveEntry(instance, before);
    }
    s_tree->InsertRect(now, instance, 0);
    instance->instanceFlags |= kInstanceFlagInTree;
}

// Must run while the box still matches the entry. The lists are left even when there is no entry,
// since an instance can be queued without one and the lists hold bare pointers.
void Collision_RemoveFromTree(CInstance* instance) {
    if (s_tree && (instance->instanceFlags & kInstanceFlagInTree)) {
        RemoveEntry(instance, BoxOf(instance));
        instance->instanceFlags &= ~kInstanceFlagInTree;
    }
    UpdateList().Unlink(instance);
    CheckList().Unlink(instance);
}

void Collision_FlushUpdates() {
    InstanceQueue& list = UpdateList();
    while (CInstance* instance = list.First()) {
        // Unlinked before the work, as the loop always takes the first one and would otherwise
        // never get past it.
        list.Unlink(instance);
        if (Gone(instance)) continue;
        if (instance->skeletonState) {
            // Copied first because taking the skeleton's box overwrites the fields, and the entry
            // must be found under the old one. If the skeleton gives no box, the ordinary
            // computation below is used.
            const InstanceTree::Rect old = BoxOf(instance);
            if (Instance_TakeSkeletonBox(instance)) {
                Collision_UpdateTreeEntry(instance, old);
                continue;
            }
        }
        Instance_ComputeBoundingBox(instance, true);
    }
}

static void EmptyTree() {
    if (s_tree)
        s_tree->Clear();
    else
        s_tree = std::make_unique<InstanceTree>(kNodesPerBlock);
}

void Collision_ResetTree() {
    EmptyTree();
    UpdateList().Clear();
    CheckList().Clear();
}

void Collision_RebuildTree(bool clearTracked, CInstance* activeFirst, CInstance* inactiveFirst) {
    EmptyTree();
    // The mark goes with the tracked flags: raised alone, it would keep every
    // instance in the tree while the moves of untracked ones are never queued.
    if (clearTracked) {
        Object_ClearTrackedFlags();
        s_allInstances = false;
    }
    for (CInstance* i = activeFirst; i;) {
        CInstance* next = i->nextActive;
        // The tree was just emptied, so the flag must go too. Left set, Collision_UpdateTreeEntry
        // would see an unchanged box, return early and never enter the instance.
        i->instanceFlags &= ~kInstanceFlagInTree;
        i->instanceFlags |= kInstanceFlagBoxDirty;
        Collision_MarkDirty(i);
        if (!Gone(i) && (ObjectFlags(i->object) & kObjectFlagMayEnterTree))
            Instance_ComputeBoundingBox(i, true);
        i = next;
    }
    for (CInstance* i = inactiveFirst; i; i = i->nextActive)
        i->instanceFlags &= ~kInstanceFlagInTree;
}

// Picks how a query should look for its target: 1 for the tree, 2 for going through the instances
// directly, -1 when there is nothing to find. An instance id gives 2 at once. With a root level of
// 3, an object with 2 instances gives 2 and one with 3 gives 1. Before a 1 is returned, the
// instances concerned have been entered.
int Collision_ChooseStrategy(int target, CObject** outObject) {
    if (outObject) *outObject = nullptr;
    if (target >= kInstanceFirstId) return 2;
    Collision_EnsureTree();
    if (target == -3) {
        if (!s_allInstances) {
            s_allInstances = true;
            Object_ForEach(TrackForAllInstances, nullptr);
        }
        return 1;
    }
    if (target < 0) return -1;
    CObject* object = Object_FindByIndex(target);
    if (outObject) *outObject = object;
    // Whether there are none or fewer than the tree is high is all that
    // matters: the list need not be walked to its end.
    const int count = Object_InstanceCount(object, std::max(1, s_tree->RootLevel()));
    if (!object || count == 0) return -1;
    if (count < s_tree->RootLevel()) return 2;
    const uint32_t flags = ObjectFlags(object);
    if ((flags & (kObjectFlagCollides | kObjectFlagTracked)) || s_allInstances) return 1;
    // The first tree query for this object. It is marked tracked so that later moves of its
    // instances are queued by Collision_MarkDirty; without that the entries made below would go
    // stale.
    object->MarkTracked();
    for (CObjectInstanceNode* node = object->instances; node; node = node->next) {
        CInstance* i = node->instance;
        if (!i || Gone(i) || (i->instanceFlags & kInstanceFlagInTree)) continue;
        PutInTree(i);
    }
    return 1;
}

void HandleCollision() {
    const ProfileScope profile(kSectionHandleCollision);
    s_pairs.clear();
    if (s_tree) {
        // The searches below read the tree, so the boxes waiting on the update list must be in it
        // first.
        Collision_FlushUpdates();
        InstanceQueue& check = CheckList();
        std::vector<CInstance*> keep;
        for (CInstance* i = check.First(); i;) {
            // Read before the instance is unlinked, because Unlink points the node at itself and
            // the walk would never end.
            CInstance* next = check.Next(i);
            if (Gone(i)) {
                check.Unlink(i);
                i = next;
                continue;
            }
            s_tree->Search(BoxOf(i), PairCallback, i);
            check.Unlink(i);
            const auto sprite = Instance_CollisionSprite(i);
            // An instance with a precise mask and several frames can start to touch another
            // through its animation alone, so it goes back on the check list for the next pass.
            if ((i->instanceFlags & kInstanceFlagPreciseBox) && sprite && sprite->frameCount > 1)
                keep.push_back(i);
            // Stamped only after its own search, so that later searches in this pass leave the
            // pair to this one.
            i->lastCollisionPass = s_passNumber;
            i = next;
        }
        // Makes all the stamps of this pass out of date at once, with no need to reset them on
        // each instance.
        ++s_passNumber;
        s_candidates = 0;
        s_hits = 0;
        check.Clear();
        for (CInstance* i : keep)
            check.PushFront(i);
    }
    // Events may destroy instances; the pairs keep pointers the collector
    // frees only after the instances leave the object container, which
    // happens between phases, not during this pass.
    for (size_t p = 0; p < s_pairs.size(); ++p)
        ProcessPair(s_pairs[p].checked, s_pairs[p].found);
    // The pairs are bare pointers and must not outlive the pass.
    s_pairs.clear();
}

// Walks the whole list, since no running count is kept; the same holds for the update list.
int Collision_CheckListCount() {
    return CheckList().Count();
}

int Collision_UpdateListCount() {
    return UpdateList().Count();
}
