#pragma once
// The with statement of compiled code:
//
//   WithState state;
//   int count = With_Begin(&state, &self, &other, &target);
//   if (count > 0) do { body } while (With_Next(&state, &self, &other));
//   With_End(&state, &self, &other);
//
// With_Begin collects the instances the target names into one array, so the
// body may create or destroy instances without disturbing the iteration;
// instances destroyed while the statement runs are skipped.

#include "core/code/WithIterator.h"

struct WithState {
    KXObjectBase* savedSelf = nullptr;
    KXObjectBase* savedOther = nullptr;
    // Memory-manager block: a null entry, then the instances still to visit;
    // the instance being visited is held in self. None when nothing is left.
    CInstance** instances = nullptr;
    CInstance** cursor = nullptr; // behind the last instance still to visit
};

// Starts the statement: self and other become the first instance to visit and
// the caller's self. The result is the number of instances to visit, 1 for
// self, other, an instance id or an object value, -1 for noone and global (the
// body is skipped) and 0 when there is nothing to visit. A target that is no
// number, string, bool or object reports "invalid with reference".
int With_Begin(WithState* state, KXObjectBase** self, KXObjectBase** other, RValue* target);
// Next instance into self; false at the end. Instances destroyed since the
// statement began are skipped.
bool With_Next(WithState* state, KXObjectBase** self, KXObjectBase** other);
// Frees the array; self and other as before the statement.
void With_End(WithState* state, KXObjectBase** self, KXObjectBase** other);

// Candidates of an object index: the live instances of the object (and its
// children) and of the two pending lists whose object index is exactly the
// index, each once, into the with-statement candidate list. Returns their
// number (0 for an unknown object).
int With_CollectCandidates(int objectIndex);
// Unlinks every instance from the candidate list.
void With_ClearList();
