/*
 * Walks the objects that a target number names, one at a time and without copying a list. The
 * constructor picks a mode from the target and settles on the first acceptable candidate, so the
 * current object can be read before the first call of Next. Next then moves that mode's cursor one
 * step and settles again, and a null current object marks the end. The installed source table is
 * shared by all iterators and read on every step, so it must stay in place while one is in use.
 */
#include "core/code/WithIterator.h"

#include "core/gc/GarbageCollector.h"

namespace {

// Parent chains come from data; a loop in one must not hang a lookup.
constexpr int kMaxParentDepth = 100000;

// Tests the instance's own index first, then climbs the parent chain. A negative parent index, or
// an object that is its own parent, ends the climb.
bool IsSameOrDescendant(const CInstance* instance, int objectIndex) {
    if (instance->objectIndex == objectIndex) return true;
    const CObject* object = instance->object;
    for (int guard = 0; object && guard < kMaxParentDepth; ++guard) {
        if (object->index == objectIndex) return true;
        if (object->parentIndex < 0 || object->parentIndex == object->index) return false;
        object = Object_FindByIndex(object->parentIndex);
    }
    return false;
}

WithTargetSource s_source{};
bool s_sourceInstalled = false;

} // namespace

void WithIterator_SetTargetSource(const WithTargetSource* source) {
    // A table lacking one of its three functions counts as none, so the later calls need no null
    // checks.
    s_sourceInstalled = source && source->start && source->current && source->next;
    s_source = s_sourceInstalled ? *source : WithTargetSource{};
}

CWithIterator::CWithIterator(int target, KXObjectBase* self, KXObjectBase* other, bool includeDeactivated)
    : m_includeDeactivated(includeDeactivated) {
    if (s_sourceInstalled) {
        // Self and other skip the filter, so even a destroyed self is handed out, as in the single
        // mode below.
        m_mode = Mode::Source;
        // self and other are given as they are, as the core's own walk does.
        m_filterSource = target != kWithTargetSelf && target != kWithTargetOther;
        s_source.start(&m_state, target, self, other, includeDeactivated);
        SettleSource();
        return;
    }
    switch (target) {
    case kWithTargetSelf:
        m_current = self;
        return;
    case kWithTargetOther:
        m_current = other;
        return;
    case kWithTargetAll: {
        m_mode = Mode::Room;
        CRoom* room = Run_CurrentRoom();
        m_roomPosition = room ? room->activeFirst : nullptr;
        SettleRoom();
        return;
    }
    case kWithTargetGlobal:
        m_current = GC_GlobalObject();
        return;
    default:
        break;
    }
    // Other negative numbers, such as -4, match neither branch and leave the iterator empty.
    if (target >= kInstanceFirstId) {
        CInstance* instance = Instance_FindById(target);
        m_current = instance && Accepts(instance) ? instance : nullptr;
    } else if (target >= 0) {
        m_mode = Mode::Object;
        m_objectIndex = target;
        CObject* object = Object_FindByIndex(target);
        m_node = object ? object->instances : nullptr;
        SettleObject();
    }
}

bool CWithIterator::Accepts(CInstance* instance) const {
    if (instance->instanceFlags & kInstanceFlagDestroyed) return false;
    return m_includeDeactivated || !(instance->instanceFlags & kInstanceFlagDeactivated);
}

void CWithIterator::SettleRoom() {
    while (m_roomPosition && !Accepts(m_roomPosition))
        m_roomPosition = m_roomPosition->nextActive;
    m_current = m_roomPosition;
}

void CWithIterator::SettleObject() {
    // The list ends at its end or at a node without instance.
    while (m_node && m_node->instance &&
           !(Accepts(m_node->instance) && IsSameOrDescendant(m_node->instance, m_objectIndex)))
        m_node = m_node->next;
    m_current = m_node ? m_node->instance : nullptr;
    // Dropping the node keeps a later Next from stepping past a node without instance.
    if (!m_current) m_node = nullptr;
}

void CWithIterator::SettleSource() {
    for (;;) {
        KXObjectBase* candidate = s_source.current(&m_state);
        // The kind is tested before the cast, because only instances carry the flags Accepts
        // reads.
        if (!candidate || !m_filterSource || candidate->objectKind != kObjectKindInstance ||
            Accepts(static_cast<CInstance*>(candidate))) {
            m_current = candidate;
            return;
        }
        s_source.next(&m_state);
    }
}

void CWithIterator::Next() {
    switch (m_mode) {
    case Mode::Single:
        m_current = nullptr;
        return;
    case Mode::Room:
        if (m_roomPosition) m_roomPosition = m_roomPosition->nextActive;
        SettleRoom();
        return;
    case Mode::Object:
        if (m_node) m_node = m_node->next;
        SettleObject();
        return;
    case Mode::Source:
        if (m_current) s_source.next(&m_state);
        SettleSource();
        return;
    }
}
