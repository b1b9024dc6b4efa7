#pragma once
// The room's collision tree over the instances' bounding boxes, the queues
// that keep it current, and the per-step collision pass.

#include "world/collision/RTree.h"

class CInstance;
class CObject;

using InstanceTree = RTree<CInstance*, int, float, 6, 2>;

// The room tree; null until made.
InstanceTree* Collision_Tree();
// The tree, made when missing (1024 nodes per block).
InstanceTree* Collision_EnsureTree();

// Queue the instance for a tree update (and the next collision pass).
void Collision_MarkDirty(CInstance* instance);
void Collision_AddToCheckList(CInstance* instance);
void Collision_InsertInstance(CInstance* instance);
void Collision_UpdateTreeEntry(CInstance* instance, const InstanceTree::Rect& old);
// Out of the tree and off both lists (installed as the core's
// removeFromCollisionTree hook, reached through Collision_RemoveInstance).
void Collision_RemoveFromTree(CInstance* instance);
void Collision_FlushUpdates();
void Collision_ResetTree();
// Rebuilds over the active list; the inactive list only loses its marks.
// With clearTracked, no object is tracked and the all-instances mark is down.
void Collision_RebuildTree(bool clearTracked, CInstance* activeFirst, CInstance* inactiveFirst);
// -1 nothing can match, 1 search the tree, 2 walk the target's instances.
int Collision_ChooseStrategy(int target, CObject** outObject);
// The all-instances mark, raised by the first query over all instances.
bool& Collision_AllInstancesMark();
// True when the instance belongs in the tree.
bool Collision_BelongsInTree(const CInstance* instance);

// The per-step collision pass.
void HandleCollision();
int Collision_CheckListCount();
int Collision_UpdateListCount();
