#pragma once
// Restoring an instance from the saved-game stream. The stream's typed
// reads (and the value form of script values) belong to the saved game;
// the instance reads its record through this interface.

#include "core/services/Instance.h"

#include <cstdint>

class InstanceStreamReader {
public:
    virtual ~InstanceStreamReader() = default;
    // Each answers false when the stream has ended or is corrupt.
    virtual bool ReadS32(int32_t* out) = 0;
    virtual bool ReadU32(uint32_t* out) = 0;
    virtual bool ReadF32(float* out) = 0;
    virtual bool ReadValue(RValue* out) = 0;
};

// Reads the instance record into the instance; false when the stream ended
// early or held an impossible value (the fields read so far stay).
bool Instance_ReadFromStream(CInstance* instance, InstanceStreamReader& stream, bool joinObjectLists);
