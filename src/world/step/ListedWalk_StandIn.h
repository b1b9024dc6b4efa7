#pragma once
// The event-pass stamp and the listed-instance walk as the input passes and
// the asynchronous pump use them. The per-event object lists are not kept
// yet: a row is found by asking every object of the table whether it answers
// the event, which gives the same ascending indexes the lists will hold.

#include "core/services/Instance.h"

#include <cstdint>
#include <vector>

// Takes the stamp of a pass: answers the counter and adds 1 to it.
uint64_t EventPass_TakeStamp();
// Puts the counter at value (tests that count from a known stamp).
void EventPass_SetCounter(uint64_t value);
// The indexes, ascending, of the existing objects whose event map holds
// (type, subtype), own or inherited.
void ObjectLists_Row(int type, int subtype, std::vector<int>& out);
int ObjectLists_RowCount(int type, int subtype);

// The listed-instance walk: for every object listed for (type, subtype)
// (the row read again after each object) its own instances, the next one
// taken before anything runs, skipping destroyed, deactivated and newer than
// stamp; visit(instance) for the rest.
template <class Visit>
void ObjectLists_Walk(int type, int subtype, uint64_t stamp, Visit&& visit) {
    std::vector<int> row;
    ObjectLists_Row(type, subtype, row);
    for (size_t i = 0; i < row.size(); ++i) {
        CObject* object = Object_FindByIndex(row[i]);
        if (object) {
            for (CObjectInstanceNode* node = object->instances; node;) {
                CInstance* instance = node->instance;
                if (!instance) break;
                node = node->next;
                // An ancestor's list holds its descendants' instances too;
                // those are reached through their own object's row.
                if (instance->objectIndex != object->index) continue;
                if (!Instance_IsLive(instance) || instance->creationStamp > stamp) continue;
                visit(instance);
            }
        }
        ObjectLists_Row(type, subtype, row);
    }
}
