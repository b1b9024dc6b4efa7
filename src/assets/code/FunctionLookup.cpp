/*
 * Builds two hash tables over the registered scripts and built-ins and answers name lookups from
 * them. The constructor sizes each table from a count of names and then fills it, scripts under up
 * to two names each. Find hashes the wanted name once and tries scripts, extensions and built-ins
 * in that order. Slots hold only a hash and a code, so each match reads the name back from the
 * registry; the registries must therefore stay unchanged while a lookup object is in use.
 */
#include "assets/code/FunctionLookup.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/Extensions.h"

#include <cstring>

namespace {

using Slot = FunctionLookup::Slot;

const size_t kPrefixLength = std::strlen(kScriptNamePrefix);

// FNV-1a over the bytes of the name. The cast to uint8_t keeps characters above 127 from being
// sign-extended into the hash.
uint32_t HashName(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

// The name a slot's code stands for.
std::string_view ScriptName(uint32_t code) {
    const CScript* script = Script_Get(int(code >> 1));
    const std::string_view name = script && script->name ? script->name : "";
    if ((code & 1) == 0) return name;
    return name.size() >= kPrefixLength ? name.substr(kPrefixLength) : std::string_view();
}

std::string_view BuiltinName(uint32_t code) {
    const BuiltinFunction* builtin = Builtin_Get(int(code >> 1));
    return builtin ? std::string_view(builtin->name) : std::string_view();
}

// Room for count names at most two thirds full (a power of two).
std::vector<Slot> Table(size_t count) {
    // For 100 names the loop needs 150 and stops at 256. The spare slots are required: Probe ends
    // only at a match or an empty slot.
    size_t capacity = 16;
    while (capacity < count + count / 2)
        capacity *= 2;
    return std::vector<Slot>(capacity, Slot{0, 0});
}

// The index of the slot holding name, or of the empty slot where it would go.
template <class NameOf>
size_t Probe(const std::vector<Slot>& table, std::string_view name, uint32_t hash, NameOf nameOf) {
    // Masking replaces a modulo only because the table size is a power of two.
    const size_t mask = table.size() - 1;
    size_t i = hash & mask;
    // Stored codes are one higher than the real ones so that 0 can mean empty. Comparing hashes
    // first avoids most registry reads.
    while (table[i].code != 0 && (table[i].hash != hash || nameOf(table[i].code - 1) != name))
        i = (i + 1) & mask;
    return i;
}

template <class NameOf>
const Slot* Lookup(const std::vector<Slot>& table, std::string_view name, uint32_t hash, NameOf nameOf) {
    const Slot& slot = table[Probe(table, name, hash, nameOf)];
    return slot.code != 0 ? &slot : nullptr;
}

} // namespace

FunctionLookup::FunctionLookup() {
    size_t names = 0;
    for (int i = 0; i < Script_Count(); ++i) {
        const CScript* script = Script_Get(i);
        if (!script || !script->name) continue;
        // A prefixed script is stored under its full and its bare name, so it needs two slots.
        // Repeated names share one, which makes this an upper bound.
        names += std::strncmp(script->name, kScriptNamePrefix, kPrefixLength) == 0 ? 2 : 1;
    }
    m_scripts = Table(names);
    // A later script of the same name takes the slot over.
    auto store = [this](std::string_view name, uint32_t code) {
        const uint32_t hash = HashName(name);
        m_scripts[Probe(m_scripts, name, hash, ScriptName)] = Slot{hash, code + 1};
    };
    for (int i = 0; i < Script_Count(); ++i) {
        const CScript* script = Script_Get(i);
        const char* stored = script ? script->name : nullptr;
        if (!stored) continue;
        // Script 5 with the prefix gets code 10 for the full name and 11 for the bare one; either
        // gives 5 again when shifted right.
        store(stored, uint32_t(i) << 1);
        if (std::strncmp(stored, kScriptNamePrefix, kPrefixLength) == 0)
            store(std::string_view(stored).substr(kPrefixLength), uint32_t(i) << 1 | 1);
    }
    m_builtins = Table(size_t(Builtin_Count() > 0 ? Builtin_Count() : 0));
    for (int i = 0; i < Builtin_Count(); ++i) {
        const std::string_view name = Builtin_Get(i)->name;
        const uint32_t hash = HashName(name);
        Slot& slot = m_builtins[Probe(m_builtins, name, hash, BuiltinName)];
        // Only an empty slot is filled, so the first built-in of a name wins, the reverse of the
        // rule for scripts.
        if (slot.code == 0) slot = Slot{hash, (uint32_t(i) << 1) + 1};
    }
}

bool FunctionLookup::Find(const char* name, int* number) const {
    *number = -1;
    if (!name || !name[0]) return false;
    const std::string_view text(name);
    const uint32_t hash = HashName(text);
    if (const Slot* s = Lookup(m_scripts, text, hash, ScriptName)) {
        *number = kFunctionNumberScriptBase + int((s->code - 1) >> 1);
    } else if (int extension = Extension_FindFunction(name); extension >= 0) {
        *number = kFunctionNumberExtensionBase + extension;
    } else if (const Slot* b = Lookup(m_builtins, text, hash, BuiltinName)) {
        *number = int((b->code - 1) >> 1);
    }
    // 0 is a valid result, being the number of the first built-in; only -1 means not found.
    return *number >= 0;
}
