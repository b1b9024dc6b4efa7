/*
 * The Real and Bool writers overwrite a result without freeing what it held; a Bool keeps its
 * truth as 1.0 or 0.0 in real.
 */
#pragma once
// Result values of the container built-ins.

#include "core/value/RValue.h"

inline void DS_ResultReal(RValue* result, double x) {
    result->real = x;
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Real);
}
inline void DS_ResultBool(RValue* result, bool b) {
    result->real = b ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Bool);
}
inline void DS_ResultUndefined(RValue* result) {
    RValue_MakeUndefined(result);
}
