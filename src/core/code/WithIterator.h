#pragma once
// Iteration over the instances a with-target number names, for the built-ins
// that resolve an instance argument: -1 self, -2 other, -3 the current room's
// active instances, -5 the global object, ids from 100000 the instance with
// that id, other non-negative numbers the instances of that object index and
// of its descendants. Destroyed instances are never given, deactivated ones
// only with includeDeactivated. Nothing is copied: the lists must not change
// while the iterator is used.

#include "core/services/Instance.h"

// Targets as numbers (a with statement over an object value counts it -9).
constexpr int kWithTargetSelf = -1;
constexpr int kWithTargetOther = -2;
constexpr int kWithTargetAll = -3;
constexpr int kWithTargetNoone = -4;
constexpr int kWithTargetGlobal = -5;
constexpr int kWithTargetObjectValue = -9;

// The walk's state when a target source is installed: cursors into the
// object list, the room's active and inactive lists and the pending lists.
// phase: -2 room list, -1 single object, 0 object list, 1 pending object
// changes, 2 pending activations, 3 inactive list.
struct WithTargetState {
    CObjectInstanceNode* node = nullptr;
    CInstance* roomCursor = nullptr;
    CInstance* inactiveCursor = nullptr;
    CObject* object = nullptr;
    KXObjectBase* single = nullptr;
    int target = 0;
    int phase = -1;
    int index = 0;
    bool includeDeactivated = false;
};

// The world's table of what a target names (its room lists and pending
// lists). The iterator asks it for candidates and still leaves out destroyed
// instances, and deactivated ones unless asked, so its callers see no change.
struct WithTargetSource {
    void (*start)(WithTargetState* state, int target, KXObjectBase* self, KXObjectBase* other,
                  bool includeDeactivated);
    KXObjectBase* (*current)(WithTargetState* state);
    void (*next)(WithTargetState* state);
};
// Installs a complete table (copied); null puts the core's own walk back.
void WithIterator_SetTargetSource(const WithTargetSource* source);

class CWithIterator {
public:
    CWithIterator(int target, KXObjectBase* self, KXObjectBase* other, bool includeDeactivated);
    CWithIterator(const CWithIterator&) = delete;
    CWithIterator& operator=(const CWithIterator&) = delete;

    // The current object; none at the end.
    KXObjectBase* Current() const { return m_current; }
    void Next();

private:
    enum class Mode { Single, Room, Object, Source };
    bool Accepts(CInstance* instance) const;
    // From the room position / object node onwards to the next accepted one.
    void SettleRoom();
    void SettleObject();
    void SettleSource();

    Mode m_mode = Mode::Single;
    int m_objectIndex = -1;
    bool m_includeDeactivated = false;
    KXObjectBase* m_current = nullptr;
    CInstance* m_roomPosition = nullptr;
    CObjectInstanceNode* m_node = nullptr;
    WithTargetState m_state;
    bool m_filterSource = true;
};
