#include "core/object/ArrayOwner.h"

#include "core/object/Array.h"

void Array_SetOwner(uint32_t low, uint32_t high) {
    ArrayOwner = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

void Array_SetOwnerValue(int64_t owner) {
    ArrayOwner = owner;
}

void ArrayOwner_Restore(int64_t saved) {
    ArrayOwner = saved;
}
