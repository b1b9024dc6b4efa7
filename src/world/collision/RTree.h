/*
 * Finds which stored values have boxes near a given box or line without testing each one.
 * Inserting walks down to the node whose box grows least, adds the entry there and passes any
 * split back up, so new height appears only at the root and the leaves stay at one depth. Removing
 * takes the entry out, lifts out nodes left too thin and puts their branches back at their old
 * height. The three searches share one pattern: test a branch's box, then go down or report. All
 * of them work on the live nodes, so a callback must not insert or remove entries.
 */
#pragma once
// Guttman's R-tree with the quadratic split over inclusive integer
// rectangles: at most MaxNodes and at least MinNodes branches per node.
// Nodes come from a pool in blocks; freed nodes are reused before the pool
// grows, and blocks go only with the tree. Free nodes are off limits to the
// address checker, and wait their turn while its quarantine is on.

#include "core/memory/Quarantine.h"

#include <cstdlib>
#include <new>
#include <vector>

// Data is copied into the leaves and compared with == on removal; the tree never frees what it
// refers to. Elem is the coordinate type, and Real the type for areas and line arithmetic.
template <class Data, class Elem, class Real, int MaxNodes, int MinNodes> class RTree {
public:
    struct Rect {
        Elem min[2];
        Elem max[2];
    };
    struct Node;
    // One slot of a node, used in two ways: in a leaf, data holds the entry and child is null;
    // higher up, child points one level down and data is just Data{}. Code must check the node's
    // level before reading either.
    struct Branch {
        Rect rect;
        Node* child;
        Data data;
    };
    struct Node {
        int count;
        int level; // 0 leaf, -1 just taken from the pool
        Branch branch[MaxNodes];
        bool IsLeaf() const { return level == 0; }
    };
    // Answers false to stop the search.
    using Callback = bool (*)(Data data, void* user);

    // A count of zero or less becomes 1, so a block can hold at least one node. The root is made
    // at once, so an empty tree is a leaf with no branches and the searches need no null check.
    explicit RTree(int nodesPerBlock = 1024) : m_perBlock(nodesPerBlock > 0 ? nodesPerBlock : 1) {
        m_root = TakeNode();
        m_root->level = 0;
    }
    virtual ~RTree() {
        for (Node* block : m_blocks)
            FreeBlock(block);
    }
    // The tree frees its blocks itself, so a copy would hold the same pointers and free them a
    // second time.
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    // Empties the tree but keeps its first block of nodes: the tree is
    // emptied on every room change, and the block would only be taken again.
    void Clear() {
        for (size_t i = 1; i < m_blocks.size(); ++i)
            FreeBlock(m_blocks[i]);
        m_blocks.resize(m_blocks.empty() ? 0 : 1);
        // Block 0 is handed out again from its first node, which drops the whole old tree at once.
        // The free list and the held queue must be emptied before TakeNode runs, as they may point
        // into the blocks just freed or at nodes about to be handed out again.
        m_usedInBlock = 0;
        m_free = nullptr;
        m_held = MemoryQuarantineQueue();
        m_root = TakeNode();
        m_root->level = 0;
    }

    // Each min must not exceed its max; the corners are not sorted here. The same data can be
    // inserted twice, and then takes two removals.
    void Insert(const Elem min[2], const Elem max[2], Data data) {
        Rect rect{{min[0], min[1]}, {max[0], max[1]}};
        InsertRect(rect, data, 0);
    }

    void InsertRect(const Rect& rect, Data data, int level) { InsertRect(rect, data, level, nullptr); }

    // True when an entry of data was removed; false when none was found
    // under the rectangle.
    bool RemoveRect(const Rect& rect, Data data) {
        // Collects the nodes cut loose during the descent. They go back in only after the
        // recursion has ended, since an insert could split the very nodes it is still walking.
        std::vector<Node*> reinsert;
        if (!RemoveRectRec(rect, data, m_root, reinsert)) return false;
        for (Node* node : reinsert) {
            // Branches return at the level of the node they came from, so a subtree's leaves keep
            // the common depth. The node is given back only after its last branch is copied, or
            // these inserts could take it from the pool and overwrite it.
            for (int i = 0; i < node->count; ++i)
                InsertRect(node->branch[i].rect, node->branch[i].data, node->level, node->branch[i].child);
            GiveNode(node);
        }
        // An inner root with a single branch only adds a step to each search, so its child takes
        // over. The child pointer is read before the old root goes back to the pool.
        if (!m_root->IsLeaf() && m_root->count == 1) {
            Node* old = m_root;
            m_root = m_root->branch[0].child;
            GiveNode(old);
        }
        return true;
    }

    // Returns the number of entries reported, counting the one whose callback answered false. With
    // a null callback it just counts the overlaps.
    int Search(const Rect& rect, Callback callback, void* user) const {
        int found = 0;
        SearchNode(m_root, rect, found, callback, user);
        return found;
    }

    int SearchLine(Elem x1, Elem y1, Elem x2, Elem y2, Callback callback, void* user) const {
        Real sx, sy, dx, dy;
        // Orders the ends left to right so that dx is never negative, which the clipping in
        // SearchLineNode relies on.
        if (x1 < x2) {
            sx = Real(x1), sy = Real(y1), dx = Real(x2) - Real(x1), dy = Real(y2) - Real(y1);
        } else {
            sx = Real(x2), sy = Real(y2), dx = Real(x1) - Real(x2), dy = Real(y1) - Real(y2);
        }
        int found = 0;
        SearchLineNode(m_root, sx, sy, dx, dy, found, callback, user);
        return found;
    }

    // Every entry whose rectangle of pixels, widened by margin on each side,
    // the segment (x1, y1)-(x2, y2) in reals crosses or touches: a filter
    // that never leaves out what an exact test of the segment could meet.
    int SearchSegment(Real x1, Real y1, Real x2, Real y2, Real margin, Callback callback, void* user) const {
        int found = 0;
        SearchSegmentNode(m_root, x1, y1, x2, y2, margin, found, callback, user);
        return found;
    }

    // Needs at least one branch, because the cover starts from branch 0; an empty root must not be
    // passed.
    Rect NodeCover(const Node* node) const {
        Rect cover = node->branch[0].rect;
        for (int i = 1; i < node->count; ++i)
            cover = Combine(cover, node->branch[i].rect);
        return cover;
    }

    const Node* Root() const { return m_root; }
    // The root's level: the tree's height - 1.
    int RootLevel() const { return m_root->level; }
    int BlockCount() const { return int(m_blocks.size()); }

    static Rect Combine(const Rect& a, const Rect& b) {
        Rect r;
        for (int i = 0; i < 2; ++i) {
            r.min[i] = a.min[i] < b.min[i] ? a.min[i] : b.min[i];
            r.max[i] = a.max[i] > b.max[i] ? a.max[i] : b.max[i];
        }
        return r;
    }
    // Edges are inclusive, so a shared coordinate counts: 0..9 meets 9..20 but not 10..20.
    static bool Overlap(const Rect& a, const Rect& b) {
        for (int i = 0; i < 2; ++i)
            if (a.min[i] > b.max[i] || b.min[i] > a.max[i]) return false;
        return true;
    }
    static Real Area(const Rect& r) {
        return (Real(r.max[0]) - Real(r.min[0])) * (Real(r.max[1]) - Real(r.min[1]));
    }

private:
    // Working state of one split over the MaxNodes old branches plus the extra one. A group of -1
    // means not placed yet, and cover[g] has no meaning until count[g] is above zero.
    struct Partition {
        int group[MaxNodes + 1];
        bool taken[MaxNodes + 1];
        int count[2];
        Rect cover[2];
        Real area[2];
    };

    // Insert of a whole subtree (re-insertion after a removal) at its level.
    void InsertRect(const Rect& rect, Data data, int level, Node* child) {
        Branch branch{rect, child, data};
        Node* newNode = nullptr;
        // The old root has split, so a new one is set above both halves. It starts empty, so these
        // two AddBranch calls cannot split and may pass a null newNode.
        if (InsertRectRec(branch, m_root, &newNode, level)) {
            Node* root = TakeNode();
            root->level = m_root->level + 1;
            AddBranch(Branch{NodeCover(m_root), m_root, Data{}}, root, nullptr);
            AddBranch(Branch{NodeCover(newNode), newNode, Data{}}, root, nullptr);
            m_root = root;
        }
    }

    // True when node split (the second half in *newNode).
    bool InsertRectRec(const Branch& branch, Node* node, Node** newNode, int level) {
        if (node->level > level) {
            Node* other = nullptr;
            int index = PickBranch(branch.rect, node);
            if (!InsertRectRec(branch, node->branch[index].child, &other, level)) {
                node->branch[index].rect = Combine(branch.rect, node->branch[index].rect);
                return false;
            }
            // The child gave some of its branches to the new sibling, so its box is worked out
            // afresh and may shrink; widening the old one would keep space it no longer covers.
            node->branch[index].rect = NodeCover(node->branch[index].child);
            return AddBranch(Branch{NodeCover(other), other, Data{}}, node, newNode);
        }
        return AddBranch(branch, node, newNode);
    }

    // Picks the branch whose area grows least, and on a tie the smaller one. If the new box lies
    // inside branches of area 100 and 40, both grow by 0 and the second wins.
    int PickBranch(const Rect& rect, const Node* node) const {
        int best = 0;
        Real bestIncrease = 0, bestArea = 0;
        for (int i = 0; i < node->count; ++i) {
            const Rect& current = node->branch[i].rect;
            Real area = Area(current);
            Real increase = Area(Combine(rect, current)) - area;
            if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                best = i;
                bestIncrease = increase;
                bestArea = area;
            }
        }
        return best;
    }

    bool AddBranch(const Branch& branch, Node* node, Node** newNode) {
        if (node->count < MaxNodes) {
            node->branch[node->count++] = branch;
            return false;
        }
        SplitNode(node, branch, newNode);
        return true;
    }

    void SplitNode(Node* node, const Branch& extra, Node** newNode) {
        Branch all[MaxNodes + 1];
        for (int i = 0; i < MaxNodes; ++i)
            all[i] = node->branch[i];
        all[MaxNodes] = extra;
        Rect cover = all[0].rect;
        for (int i = 1; i <= MaxNodes; ++i)
            cover = Combine(cover, all[i].rect);
        Partition p;
        ChoosePartition(all, Area(cover), p);
        const int level = node->level;
        *newNode = TakeNode();
        (*newNode)->level = level;
        // The node is refilled in place, so the parent's pointer to it stays valid and only the
        // new sibling needs a branch. The old branches were copied to all first.
        node->count = 0;
        node->level = level;
        for (int i = 0; i <= MaxNodes; ++i) {
            Node* target = p.group[i] == 0 ? node : *newNode;
            target->branch[target->count++] = all[i];
        }
    }

    void Classify(int index, int group, const Branch* all, Partition& p) {
        p.group[index] = group;
        p.taken[index] = true;
        p.cover[group] = p.count[group] == 0 ? all[index].rect : Combine(all[index].rect, p.cover[group]);
        p.area[group] = Area(p.cover[group]);
        ++p.count[group];
    }

    void PickSeeds(const Branch* all, Real coverArea, Partition& p) {
        constexpr int total = MaxNodes + 1;
        Real area[total];
        for (int i = 0; i < total; ++i)
            area[i] = Area(all[i].rect);
        // Joining two boxes wastes no less than -coverArea, so this start lets the first pair win.
        // Should rounding swallow the 1, seeds 0 and 1 still stand as two different entries.
        Real worst = -coverArea - 1;
        int seed0 = 0, seed1 = 1;
        for (int i = 0; i < total - 1; ++i)
            for (int j = i + 1; j < total; ++j) {
                Real waste = Area(Combine(all[i].rect, all[j].rect)) - area[i] - area[j];
                if (waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                }
            }
        Classify(seed0, 0, all, p);
        Classify(seed1, 1, all, p);
    }

    void ChoosePartition(const Branch* all, Real coverArea, Partition& p) {
        constexpr int total = MaxNodes + 1;
        for (int i = 0; i < total; ++i) {
            p.taken[i] = false;
            p.group[i] = -1;
        }
        p.count[0] = p.count[1] = 0;
        p.area[0] = p.area[1] = 0;
        PickSeeds(all, coverArea, p);
        // Stops once a group is so large that the other needs all the rest to reach MinNodes. With
        // 6 and 2 there are 7 entries, so the limit is 5.
        while (p.count[0] + p.count[1] < total && p.count[0] < total - MinNodes &&
               p.count[1] < total - MinNodes) {
            Real biggest = -1;
            int chosen = -1, chosenGroup = 0;
            for (int i = 0; i < total; ++i) {
                if (p.taken[i]) continue;
                // Compares how much each group would grow by taking this entry. The entry with the
                // strongest preference is placed first; equal preferences go to the group with
                // fewer members.
                Real growth0 = Area(Combine(all[i].rect, p.cover[0])) - p.area[0];
                Real growth1 = Area(Combine(all[i].rect, p.cover[1])) - p.area[1];
                Real diff = growth1 - growth0;
                int group = diff < 0 ? 1 : 0;
                if (diff < 0) diff = -diff;
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = group;
                } else if (diff == biggest && chosen >= 0 && p.count[group] < p.count[chosenGroup]) {
                    chosen = i;
                    chosenGroup = group;
                }
            }
            if (chosen < 0) break;
            Classify(chosen, chosenGroup, all, p);
        }
        if (p.count[0] + p.count[1] < total) {
            // The full group gets no more. With counts of 5 and 1 out of 7, the last entry goes to
            // group 1, making 5 and 2.
            const int group = p.count[0] >= total - MinNodes ? 1 : 0;
            for (int i = 0; i < total; ++i)
                if (!p.taken[i]) Classify(i, group, all, p);
        }
    }

    // The rectangle only steers the descent, by overlap; in the leaf, data alone decides. It must
    // therefore meet the box the entry was stored under, or the entry is not found. The first
    // match ends the search.
    bool RemoveRectRec(const Rect& rect, Data data, Node* node, std::vector<Node*>& reinsert) {
        if (!node->IsLeaf()) {
            for (int i = 0; i < node->count; ++i) {
                if (!Overlap(rect, node->branch[i].rect)) continue;
                Node* child = node->branch[i].child;
                if (!RemoveRectRec(rect, data, child, reinsert)) continue;
                if (child->count >= MinNodes) {
                    node->branch[i].rect = NodeCover(child);
                } else {
                    reinsert.push_back(child);
                    // The last branch fills the gap, so order is not kept. Returning straight
                    // after makes the changed index harmless, and the caller then checks whether
                    // this node has become too thin itself.
                    node->branch[i] = node->branch[--node->count];
                }
                return true;
            }
            return false;
        }
        for (int i = 0; i < node->count; ++i)
            if (node->branch[i].data == data) {
                node->branch[i] = node->branch[--node->count];
                return true;
            }
        return false;
    }

    bool SearchNode(const Node* node, const Rect& rect, int& found, Callback callback, void* user) const {
        for (int i = 0; i < node->count; ++i) {
            if (!Overlap(rect, node->branch[i].rect)) continue;
            if (node->IsLeaf()) {
                ++found;
                if (callback && !callback(node->branch[i].data, user)) return false;
            } else if (!SearchNode(node->branch[i].child, rect, found, callback, user)) {
                return false;
            }
        }
        return true;
    }

    bool SearchLineNode(const Node* node, Real sx0, Real sy0, Real dx, Real dy, int& found, Callback callback,
                        void* user) const {
        for (int i = 0; i < node->count; ++i) {
            const Rect& r = node->branch[i].rect;
            const Real minx = Real(r.min[0]), maxx = Real(r.max[0]), miny = Real(r.min[1]),
                       maxy = Real(r.max[1]);
            // Clips copies, so each branch and each level below starts again from the whole
            // segment.
            Real sx = sx0, sy = sy0, ex = sx0 + dx, ey = sy0 + dy;
            const Real lowY = sy < ey ? sy : ey, highY = sy < ey ? ey : sy;
            if (!(sx < maxx + 1 && minx <= ex && lowY < maxy + 1 && miny <= highY)) continue;
            if (sx < minx) {
                // The added 1 keeps the divisor at 1 or more, even for a vertical line. From (0,
                // 0) to (9, 9) the slope is 10 / 10, so a box starting at x = 4 moves sy to 4.
                Real slope = (ey - sy + 1) / (ex - sx + 1);
                sy += slope * (minx - sx);
                sx = minx;
            }
            if (maxx < ex) {
                Real slope = (ey - sy + 1) / (ex - sx + 1);
                ey += slope * (maxx - ex);
            }
            if (!((miny <= sy || miny <= ey) && (sy < maxy + 1 || ey < maxy + 1))) continue;
            if (node->IsLeaf()) {
                ++found;
                if (callback && !callback(node->branch[i].data, user)) return false;
            } else if (!SearchLineNode(node->branch[i].child, sx0, sy0, dx, dy, found, callback, user)) {
                return false;
            }
        }
        return true;
    }

    // The segment clipped against the slabs of the widened rectangle.
    static bool SegmentMeets(const Rect& r, Real x1, Real y1, Real x2, Real y2, Real margin) {
        // t0..t1 is the part of the segment still inside, as fractions of its length. A box of
        // 10..19 with margin 0.5 spans 9.5..20.5, the 1 covering the last pixel; a segment from x
        // = 0 to 20 enters it at 0.475.
        Real t0 = 0, t1 = 1;
        const Real start[2] = {x1, y1}, delta[2] = {x2 - x1, y2 - y1};
        for (int axis = 0; axis < 2; ++axis) {
            const Real low = Real(r.min[axis]) - margin, high = Real(r.max[axis]) + 1 + margin;
            // A segment that does not move along this axis would divide by zero; it is either
            // within the slab throughout or misses the box.
            if (delta[axis] == 0) {
                if (start[axis] < low || start[axis] > high) return false;
                continue;
            }
            Real a = (low - start[axis]) / delta[axis], b = (high - start[axis]) / delta[axis];
            if (a > b) {
                const Real t = a;
                a = b;
                b = t;
            }
            if (a > t0) t0 = a;
            if (b < t1) t1 = b;
            if (t0 > t1) return false;
        }
        return true;
    }

    bool SearchSegmentNode(const Node* node, Real x1, Real y1, Real x2, Real y2, Real margin, int& found,
                           Callback callback, void* user) const {
        for (int i = 0; i < node->count; ++i) {
            if (!SegmentMeets(node->branch[i].rect, x1, y1, x2, y2, margin)) continue;
            if (node->IsLeaf()) {
                ++found;
                if (callback && !callback(node->branch[i].data, user)) return false;
            } else if (!SearchSegmentNode(node->branch[i].child, x1, y1, x2, y2, margin, found, callback, user)) {
                return false;
            }
        }
        return true;
    }

    Node* TakeNode() {
        Node* node;
        if (m_free) {
            node = m_free;
            m_free = static_cast<Node*>(MemoryQuarantine_ReadLink(node));
        } else {
            // Only the last block has unused nodes at its end, so one counter serves them all.
            if (m_blocks.empty() || m_usedInBlock == m_perBlock) {
                void* block = std::malloc(sizeof(Node) * size_t(m_perBlock));
                if (!block) throw std::bad_alloc();
                m_blocks.push_back(static_cast<Node*>(block));
                m_usedInBlock = 0;
            }
            node = m_blocks.back() + m_usedInBlock++;
        }
        MemoryQuarantine_Unpoison(node, sizeof(Node));
        node->count = 0;
        node->level = -1;
        return node;
    }

    void GiveNode(Node* node) {
        MemoryQuarantine_CheckOpen(node); // a node given back twice is reported
        if (MemoryQuarantine_On()) {
            m_held.Push(node, sizeof(Node));
            // The node that comes out may be a different one from the node just pushed, or none at
            // all; only what comes out joins the free list.
            node = static_cast<Node*>(m_held.TakeOverflow(sizeof(Node)));
            if (!node) return;
        }
        MemoryQuarantine_Poison(node, sizeof(Node));
        MemoryQuarantine_WriteLink(node, m_free);
        m_free = node;
    }

    void FreeBlock(Node* block) {
        // The block may still hold poisoned nodes, so all of it is opened before it goes back to
        // the allocator.
        MemoryQuarantine_Unpoison(block, sizeof(Node) * size_t(m_perBlock));
        std::free(block);
    }

    int m_perBlock;
    std::vector<Node*> m_blocks;
    int m_usedInBlock = 0;
    Node* m_free = nullptr;
    MemoryQuarantineQueue m_held; // nodes given back while the quarantine is on
    Node* m_root = nullptr;
};
