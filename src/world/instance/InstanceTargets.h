#pragma once
// What a target names, over the room's lists and the pending lists: the
// table behind the core's with-iterator. An object target gives its own and
// its descendants' instances from the object lists, then pending object
// changes and pending activations of exactly that index, then (when asked)
// the room's deactivated instances of it or of a descendant.

#include "core/code/WithIterator.h"

void WithTargets_Start(WithTargetState* state, int target, KXObjectBase* self, KXObjectBase* other,
                       bool includeDeactivated);
// May move the scan forward to find the next match.
KXObjectBase* WithTargets_Current(WithTargetState* state);
void WithTargets_Next(WithTargetState* state);

// Puts the table into the core's iterator (InstanceModel_Install does).
void WithTargets_Install();
void WithTargets_Uninstall();

// The head of the current room's inactive list (linked through nextActive);
// a provider until the running room keeps that list itself.
using InactiveListProvider = CInstance* (*)();
void WithTargets_SetInactiveListProvider(InactiveListProvider provider);
// The inactive list's head from the provider; none without one.
CInstance* WithTargets_InactiveList();
