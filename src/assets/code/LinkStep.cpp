/*
 * Ties a compiled module to the loaded data file. Link_CheckModule compares the module's functions
 * with the code entries by position and name, so it needs the entry list that Code_Load recorded.
 * Link_Run writes ids into the module's own name records and counts what it handled. Variable ids
 * come from the variable registry, function ids from the FunctionLookup passed in.
 */
#include "assets/code/LinkStep.h"

#include "assets/code/CodeChunks.h"
#include "assets/code/FunctionLookup.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/services/BuiltinVariables.h"

#include <algorithm>
#include <cstring>

namespace {

// Old layouts keep their ids in the legacy list; the new one in the name
// list and hash the variable binding filled.
int VariableId(const char* name) {
    if (Code_Variable_IsLegacyLayout()) return Code_Variable_FindAllocLegacy(name);
    // Built-in variables take precedence; FindAlloc is reached only for other names.
    const int builtin = Variable_BuiltIn_Find(name);
    return builtin >= 0 ? builtin : Code_Variable_FindAlloc(nullptr, name);
}

const char* Printable(const char* name) {
    return name ? name : "(none)";
}

} // namespace

// An empty string means that the two agree; otherwise the text describes the first difference.
std::string Link_CheckModule(const CompiledModuleDescriptor& module) {
    const CodeChunkInfo& code = Code_ChunkInfo();
    const uint32_t entries = code.present ? code.count : 0;
    // A missing table or a negative count is taken as 0, so a module without functions matches a
    // file without a code chunk.
    const int functions = module.functions ? std::max(module.functionCount, 0) : 0;
    if (uint64_t(functions) != entries)
        return "the compiled module has " + std::to_string(functions) + " functions but the data file has " +
               std::to_string(entries) + " code entries";
    for (int i = 0; i < functions; ++i) {
        const char* compiled = module.functions[i].name;
        const char* entry = Code_EntryName(uint32_t(i));
        // Order matters as well as content, and an empty entry slot counts as a mismatch because
        // it has no name.
        if (!compiled || !entry || std::strcmp(compiled, entry) != 0)
            return "compiled function " + std::to_string(i) + " is \"" + Printable(compiled) +
                   "\" but code entry " + std::to_string(i) + " is \"" + Printable(entry) + "\"";
    }
    return std::string();
}

LinkResult Link_Run(const CompiledModuleDescriptor& module, const FunctionLookup& functions) {
    LinkResult result;
    if (module.variableNames)
        for (int i = 0; i < module.variableNameCount; ++i) {
            CompiledNameRecord& record = module.variableNames[i];
            // Nameless variable records keep their id and are not counted.
            if (!record.name) continue;
            record.id = VariableId(record.name);
            ++result.variables;
        }
    if (module.functionNames)
        for (int i = 0; i < module.functionNameCount; ++i) {
            CompiledNameRecord& record = module.functionNames[i];
            int id = -1;
            // An unresolved function does not stop the link: its record gets -1, and the result
            // counts it for the caller to judge.
            if (!functions.Find(record.name, &id)) id = -1;
            record.id = id;
            ++result.functions;
            if (id < 0) ++result.unresolvedFunctions;
        }
    if (module.functions)
        for (int i = 0; i < module.functionCount; ++i) {
            const CompiledFunctionEntry& entry = module.functions[i];
            if (!entry.record) continue;
            int id = -1;
            // The record's id changes only for a positive number; otherwise it keeps the value it
            // had. The entry is counted in both cases.
            if (functions.Find(entry.name, &id) && id > 0) entry.record->id = id;
            ++result.compiledFunctions;
        }
    return result;
}
