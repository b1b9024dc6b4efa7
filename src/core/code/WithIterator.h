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

class CWithIterator {
public:
    CWithIterator(int target, KXObjectBase* self, KXObjectBase* other, bool includeDeactivated);
    CWithIterator(const CWithIterator&) = delete;
    CWithIterator& operator=(const CWithIterator&) = delete;

    // The current object; none at the end.
    KXObjectBase* Current() const { return m_current; }
    void Next();

private:
    enum class Mode { Single, Room, Object };
    bool Accepts(CInstance* instance) const;
    // From the room position / object node onwards to the next accepted one.
    void SettleRoom();
    void SettleObject();

    Mode m_mode = Mode::Single;
    int m_objectIndex = -1;
    bool m_includeDeactivated = false;
    KXObjectBase* m_current = nullptr;
    CInstance* m_roomPosition = nullptr;
    CObjectInstanceNode* m_node = nullptr;
};
