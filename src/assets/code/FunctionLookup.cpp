#include "assets/code/FunctionLookup.h"

#include "core/code/BuiltinRegistry.h"
#include "core/code/ScriptRegistry.h"
#include "core/services/Extensions.h"

#include <cstring>

FunctionLookup::FunctionLookup() {
    const size_t prefix = std::strlen(kScriptNamePrefix);
    for (int i = 0; i < Script_Count(); ++i) {
        const CScript* script = Script_Get(i);
        const char* stored = script ? script->name : nullptr;
        if (!stored) continue;
        m_scripts[stored] = i;
        if (std::strncmp(stored, kScriptNamePrefix, prefix) == 0) m_scripts[stored + prefix] = i;
    }
    for (int i = 0; i < Builtin_Count(); ++i)
        m_builtins.emplace(Builtin_Get(i)->name, i);
}

bool FunctionLookup::Find(const char* name, int* number) const {
    *number = -1;
    if (!name || !name[0]) return false;
    if (auto s = m_scripts.find(name); s != m_scripts.end()) {
        *number = kFunctionNumberScriptBase + s->second;
    } else if (int extension = Extension_FindFunction(name); extension >= 0) {
        *number = kFunctionNumberExtensionBase + extension;
    } else if (auto b = m_builtins.find(name); b != m_builtins.end()) {
        *number = b->second;
    }
    return *number >= 0;
}
