/*
 * Overwrites the shared ArrayOwner and keeps no copy, so callers save it first.
 */
#include "core/object/ArrayOwner.h"

#include "core/object/Array.h"

void Array_SetOwnerValue(int64_t owner) {
    ArrayOwner = owner;
}
