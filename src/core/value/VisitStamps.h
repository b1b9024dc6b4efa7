#pragma once
// Visit stamps shared by every cycle guard that walks nested containers: the
// destroy cascade of lists and maps, the value text form and the JSON
// conversion. Each walker stamps what it enters with the counter and compares
// stamps against its epoch; one counter for all keeps a stamp left by any
// walker below the epoch of every later walk.
//
// The counter is 32 bits and a long-running game would wrap it, after which
// every stamp compares wrongly. So an outermost walk (VisitWalkScope) that
// finds the counter past kVisitStampRestartAt first restarts it: counter 0,
// epochs 1, every stamp cleared. The threshold leaves room for a billion
// stamps within one walk, more containers than memory can hold.

#include <cstdint>

// Epoch of maps and structs; 1 at start.
extern int32_t MapVisitEpoch;
// Epoch of lists and arrays; 1 at start.
extern int32_t ListVisitEpoch;
// Last stamp handed out; 0 at start.
extern int32_t VisitStampCounter;

constexpr int32_t kVisitStampRestartAt = INT32_MAX / 2;

// The next stamp. Wraps instead of overflowing.
inline int32_t VisitStamp_Next() {
    VisitStampCounter = static_cast<int32_t>(static_cast<uint32_t>(VisitStampCounter) + 1u);
    return VisitStampCounter;
}

// Clears the stamps of records the core does not know (the containers); the
// core clears those of every registered object itself.
using VisitStampClearHook = void (*)();
// Adds a hook once; false when the small hook table is full.
bool VisitStamps_AddClearHook(VisitStampClearHook hook);

// Counter 0, epochs 1, every stamp 0. Only between walks.
void VisitStamps_Restart();

// Brackets a walk that stamps; nested walks of any kind share one bracket.
class VisitWalkScope {
public:
    VisitWalkScope();
    ~VisitWalkScope();
    VisitWalkScope(const VisitWalkScope&) = delete;
    VisitWalkScope& operator=(const VisitWalkScope&) = delete;
};
