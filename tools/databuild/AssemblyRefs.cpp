/*
 * Gathers what assembled code entries refer to and later merges it into the function, variable and
 * debug data of the same file. Assembly_AddEntry collects references in one shared static state,
 * and the other calls read from it. The order matters: reset, then the entries, then variables
 * before functions, because the functions step lists local names that the variables step works
 * out. Assembly_CheckUsed comes last and reports references that found no chunk to go into.
 */
#include "AssemblyRefs.h"

#include "Assembler.h"
#include "DebugSymbolWriter.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace databuild {

namespace {

// References are kept as pairs of entry number and byte offset, in the order the entries were
// added. The two used flags record that a merge step ran, even if it had nothing to add.
struct Kept {
    std::vector<std::pair<std::string, databuilder::Occurrence>> functions;
    struct Variable {
        std::string name;
        int32_t scope;
        databuilder::Occurrence at;
    };
    std::vector<Variable> variables;
    std::map<size_t, databuilder::DebugCodeFields> debug;
    // The entries that name locals, by name, and every local's name at its
    // index (the indexes are shared by the whole file).
    std::vector<std::string> entriesWithLocals;
    std::vector<std::string> localNames;
    bool newLayout = true;
    bool functionsUsed = false, variablesUsed = false;
};

Kept& State() {
    static Kept kept;
    return kept;
}

} // namespace

// The state outlives a build, so without this call references from an earlier one would be merged
// into the next.
void Assembly_Reset() {
    State() = Kept();
}

// The name in fields must be set by the caller beforehand, as it is kept for entries that use
// locals. The code fields are overwritten with the assembled result.
void Assembly_AddEntry(size_t entry, const std::string& path, const std::string& text, bool newLayout,
                       databuilder::CodeEntryFields* fields) {
    const vmasm::Assembled a = vmasm::Assemble(text, path);
    Kept& kept = State();
    kept.newLayout = newLayout;
    fields->bytecode = a.words;
    fields->locals = a.locals;
    fields->arguments = a.arguments;
    fields->entryOffset = a.entryOffset;
    fields->strings = a.strings;
    // The new layout's function chain runs through the call operands, the
    // old one's through the call words.
    for (const vmasm::FunctionRef& f : a.functions)
        kept.functions.push_back({f.name, {entry, f.offset + (newLayout ? 4u : 0u)}});
    bool namesLocals = false;
    for (const vmasm::VariableRef& v : a.variables) {
        kept.variables.push_back({v.name, v.scope, {entry, v.offset}});
        namesLocals = namesLocals || v.scope == -7;
    }
    if (namesLocals) kept.entriesWithLocals.push_back(fields->name);
    // An entry without source text gets no debug record, which is how Assembly_DebugSymbols can
    // tell that there is nothing to write.
    if (!a.source.empty()) {
        databuilder::DebugCodeFields& d = kept.debug[entry];
        d.source = a.source;
        for (const vmasm::SourcePair& p : a.pairs)
            d.pairs.emplace_back(p.offset, p.position);
    }
}

void Assembly_AddFunctions(databuilder::FunctionsFields* fields) {
    Kept& kept = State();
    kept.functionsUsed = true;
    for (const auto& [name, at] : kept.functions) {
        // A binding of its own: not every compiler lets a lambda capture a
        // structured binding.
        const auto& wanted = name;
        auto record = std::find_if(fields->functions.begin(), fields->functions.end(),
                                   [&](const databuilder::FunctionFields& f) { return f.name == wanted; });
        if (record == fields->functions.end()) {
            fields->functions.emplace_back(name, std::vector<databuilder::Occurrence>{});
            // Appending may move the vector's storage, so the iterator is taken afresh before it
            // is used.
            record = fields->functions.end() - 1;
        }
        record->occurrences.push_back(at);
    }
    // A local's id is its position in the running code's list of local
    // names: each entry that names locals lists them all, at their indexes.
    for (const std::string& code : kept.entriesWithLocals) {
        const bool listed = std::any_of(fields->locals.begin(), fields->locals.end(),
                                        [&](const auto& list) { return list.first == code; });
        // A list already given for the entry is left as it is. If Assembly_AddVariables has not
        // run, there are no local names and no list is added.
        if (!listed && !kept.localNames.empty()) fields->locals.emplace_back(code, kept.localNames);
    }
}

void Assembly_AddVariables(databuilder::VariablesFields* fields) {
    Kept& kept = State();
    kept.variablesUsed = true;
    // New records take the next index of their scope.
    std::map<int32_t, int32_t> nextIndex;
    for (const databuilder::VariableFields& v : fields->variables)
        nextIndex[v.scope] = std::max(nextIndex[v.scope], v.index + 1);
    for (const Kept::Variable& use : kept.variables) {
        auto record = std::find_if(fields->variables.begin(), fields->variables.end(),
                                   [&](const databuilder::VariableFields& v) {
                                       // The same name in two scopes is two variables, so both
                                       // must match.
                                       return v.name == use.name && v.scope == use.scope;
                                   });
        if (record == fields->variables.end()) {
            // Records of scope -6 share the fixed index -6 and do not use up a number.
            const int32_t index = use.scope == -6 ? -6 : nextIndex[use.scope]++;
            fields->variables.emplace_back(use.name, use.scope, index, std::vector<databuilder::Occurrence>{});
            record = fields->variables.end() - 1;
        }
        record->occurrences.push_back(use.at);
    }
    // The counts cover every index given.
    for (const databuilder::VariableFields& v : fields->variables) {
        // An index of 4 needs a count of 5, and a negative index needs none. The maximum below
        // keeps a larger count that was already given.
        const uint32_t cover = v.index >= 0 ? uint32_t(v.index) + 1 : 0;
        if (v.scope == -5) fields->globals = std::max(fields->globals, cover);
        if (v.scope == -1) fields->instances = std::max(fields->instances, cover);
        if (v.scope == -7) fields->locals = std::max(fields->locals, cover);
    }
    for (const databuilder::VariableFields& v : fields->variables)
        if (v.scope == -7 && v.index >= 0 && v.index <= 0xFFFF && v.name) {
            // Indexes can arrive out of order or with gaps; slots that no record names stay empty
            // strings.
            if (kept.localNames.size() <= size_t(v.index)) kept.localNames.resize(size_t(v.index) + 1);
            kept.localNames[size_t(v.index)] = *v.name;
        }
}

// Call this after the chunks are built; otherwise the flags are still unset and valid references
// would throw.
void Assembly_CheckUsed() {
    const Kept& kept = State();
    if (!kept.functions.empty() && !kept.functionsUsed)
        throw std::runtime_error("assembly calls functions but the manifest has no FUNC chunk after CODE");
    if (!kept.variables.empty() && !kept.variablesUsed)
        throw std::runtime_error("assembly names variables but the manifest has no VARI chunk after CODE");
}

std::vector<uint8_t> Assembly_DebugSymbols(size_t codeCount) {
    const Kept& kept = State();
    if (kept.debug.empty()) return {};
    // There is one slot per code entry, so positions match entry numbers. Entries without debug
    // data keep a default record, and numbers beyond the count are dropped.
    std::vector<databuilder::DebugCodeFields> codes(codeCount);
    for (const auto& [entry, fields] : kept.debug)
        if (entry < codeCount) codes[entry] = fields;
    return databuilder::BuildDebugSymbols(codes);
}

} // namespace databuild
