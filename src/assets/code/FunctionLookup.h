#pragma once
// Code_Function_Find over whole tables: the link step and the function chunk
// resolve thousands of names, and the registries search linearly, so the
// names are indexed once. The answers are Code_Function_Find's: the last
// script stored under the name (bare or with "qvl_Script_"), else an
// extension function, else the first built-in of that name.

#include <string_view>
#include <unordered_map>

class FunctionLookup {
public:
    // Indexes the scripts and built-ins registered now.
    FunctionLookup();
    // The function number, or -1 (false) for a missing or empty name.
    bool Find(const char* name, int* number) const;

private:
    std::unordered_map<std::string_view, int> m_scripts;  // name -> highest index
    std::unordered_map<std::string_view, int> m_builtins; // name -> first index
};
