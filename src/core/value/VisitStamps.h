#pragma once
// Visit stamps shared by every cycle guard that walks nested containers: the
// destroy cascade of lists and maps, the value text form and the JSON
// conversion. Each walker stamps what it enters with the counter and compares
// stamps against its epoch; one counter for all keeps a stamp left by any
// walker below the epoch of every later walk.

#include <cstdint>

// Epoch of maps and structs; 1 at start.
extern int32_t MapVisitEpoch;
// Epoch of lists and arrays; 1 at start.
extern int32_t ListVisitEpoch;
// Last stamp handed out; 0 at start.
extern int32_t VisitStampCounter;

// The next stamp. Wraps instead of overflowing.
inline int32_t VisitStamp_Next() {
    VisitStampCounter = static_cast<int32_t>(static_cast<uint32_t>(VisitStampCounter) + 1u);
    return VisitStampCounter;
}
