#pragma once
// Code_Function_Find over whole tables: the link step and the function chunk
// resolve thousands of names, and the registries search linearly, so the
// names are indexed once. The answers are Code_Function_Find's: the last
// script stored under the name (bare or with "qvl_Script_"), else an
// extension function, else the first built-in of that name.

#include <cstdint>
#include <string_view>
#include <vector>

class FunctionLookup {
public:
    // Indexes the scripts and built-ins registered now.
    FunctionLookup();
    // The function number, or -1 (false) for a missing or empty name.
    bool Find(const char* name, int* number) const;

    // One open-addressed slot: the name's hash and 1 + (index << 1 | the
    // prefix cut off the script's name), 0 when empty. The names stay in
    // the registries, so a game's first load holds 8 bytes a slot, not a
    // map node and a bucket per name.
    struct Slot {
        uint32_t hash;
        uint32_t code;
    };

private:
    std::vector<Slot> m_scripts;  // name -> highest index
    std::vector<Slot> m_builtins; // name -> first index
};
