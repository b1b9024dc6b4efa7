#pragma once
// The rows one registration adds to an empty built-in table, as (name,
// argument count) in order; the table is emptied again afterwards.

#include "core/code/BuiltinRegistry.h"

#include <string>
#include <utility>
#include <vector>

inline std::vector<std::pair<std::string, int>> BuiltinRows_Of(void (*registration)()) {
    Code_Function_Free();
    registration();
    std::vector<std::pair<std::string, int>> rows;
    for (int i = 0; i < Builtin_Count(); ++i) {
        const char* name = nullptr;
        int count = 0;
        Code_Function_GetArguments(i, &name, nullptr, &count);
        rows.emplace_back(name, count);
    }
    Code_Function_Free();
    return rows;
}
