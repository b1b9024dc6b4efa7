#pragma once
// Results of the file built-ins.

#include "core/value/RValue.h"

inline void FileResult_SetReal(RValue* result, double value) {
    result->kind = static_cast<uint32_t>(RValueKind::Real);
    result->flags = 0;
    result->real = value;
}
