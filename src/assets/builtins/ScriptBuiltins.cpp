// Calling scripts and built-ins by number, naming scripts, and asset
// look-up by name.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/ConstantLookup.h"
#include "assets/header/GameHeader.h"
#include "assets/services/AssetNames.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CallScopes.h"
#include "core/code/FreshResult.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/object/ScriptRef.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "script/object/ObjectModel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Copies of the passed values: the script call may consume (clear) them, and
// the caller's own values stay untouched either way.
class ArgumentCopies {
public:
    ArgumentCopies(const RValue* values, int count) : m_values(size_t(std::max(count, 0))) {
        for (size_t i = 0; i < m_values.size(); ++i) {
            RValue_MakeUndefined(&m_values[i]);
            m_values[i].CopyFrom(&values[i]);
        }
    }
    ~ArgumentCopies() {
        for (RValue& value : m_values)
            value.Free();
    }
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;
    RValue* Values() { return m_values.empty() ? nullptr : m_values.data(); }
    int Count() const { return int(m_values.size()); }

private:
    std::vector<RValue> m_values;
};

// The current arguments for the call: the count with its own slots, so the
// argument variables never read the caller's shorter array with the new
// count. The caller's come back on every way out, a throwing script included.
class ArgumentGlobalsScope {
public:
    ArgumentGlobalsScope(RValue* values, int count)
        : m_savedValues(Script_ArgumentArray), m_savedCount(Script_ArgumentCount) {
        Script_ArgumentArray = values;
        Script_ArgumentCount = count;
    }
    ~ArgumentGlobalsScope() {
        Script_ArgumentArray = m_savedValues;
        Script_ArgumentCount = m_savedCount;
    }
    ArgumentGlobalsScope(const ArgumentGlobalsScope&) = delete;
    ArgumentGlobalsScope& operator=(const ArgumentGlobalsScope&) = delete;

private:
    RValue* m_savedValues;
    int m_savedCount;
};

// Calls built-in number with the values and the same self, other and result.
void CallBuiltin(int number, RValue* result, CInstance* self, CInstance* other, int argc, RValue* values) {
    BuiltinFunction* entry = Builtin_Get(number);
    if (!entry->function) return;
    CurrentBuiltinScope current(entry);
    entry->function(result, self, other, argc, values);
}

bool IsBuiltinNumber(int number) {
    return number >= 0 && number < kFunctionNumberScriptBase && number < Builtin_Count();
}

// Runs script id with copies of the values; its result replaces result.
void PerformScript(int id, RValue* result, CInstance* self, CInstance* other, int argc,
                   const RValue* values) {
    // Numbers below the script base name no script (and are not reduced, so
    // the lowest ones cannot overflow). The id less the base is handed on as
    // an index or id, which the registry reduces once more: 200000 + n runs
    // script n.
    if (id < kFunctionNumberScriptBase || !Script_Exists(id - kFunctionNumberScriptBase)) {
        Error_Report("Trying to execute non-existing script.");
        return;
    }
    const int reduced = id - kFunctionNumberScriptBase;
    ArgumentCopies copies(values, argc);
    ScriptArguments list{copies.Values(), copies.Count()};
    FreshResult fresh;
    {
        ArgumentGlobalsScope current(copies.Values(), copies.Count());
        Script_Perform(reduced, self, other, copies.Count(), &fresh.value, &list);
    }
    result->Free();
    RValue_MakeUndefined(result);
    result->CopyFrom(&fresh.value);
}

// A function value's own name, else the name of the script whose body it
// runs, without the prefix.
const char* MethodName(const KXObjectBase* function) {
    if (!function || function->objectKind != kObjectKindScriptRef) return nullptr;
    const auto* ref = static_cast<const CScriptRef*>(function);
    if (ref->name) return ref->name;
    const CScript* script = ref->script;
    if (!script && ref->compiledEntry) script = Script_FindByCompiledFunction(ref->compiledEntry);
    const char* name = script ? script->name : nullptr;
    if (name && std::strncmp(name, kScriptNamePrefix, sizeof kScriptNamePrefix - 1) == 0)
        name += sizeof kScriptNamePrefix - 1;
    return name;
}

} // namespace

void F_ScriptExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, Script_Exists(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

void F_ScriptGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (argc > 0 && JS_IsCallable(&args[0])) {
        if (const char* name = MethodName(args[0].obj)) result->AssignCString(name);
        return;
    }
    const int number = Arg_GetInt32(args, argc, 0);
    if (number >= kFunctionNumberScriptBase) {
        result->AssignCString(Script_GetName(number));
    } else if (IsBuiltinNumber(number)) {
        result->AssignCString(Builtin_Get(number)->name);
    } else {
        result->AssignCString("<unknown>");
    }
}

void F_ScriptExecute(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int number = Arg_GetInt32(args, argc, 0);
    const int passed = std::max(argc - 1, 0);
    RValue* rest = passed > 0 ? args + 1 : nullptr;
    if (IsBuiltinNumber(number)) {
        CallBuiltin(number, result, self, other, passed, rest);
        return;
    }
    PerformScript(number, result, self, other, passed, rest);
}

void F_ScriptExecuteExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args) {
    RValue* block = nullptr;
    int length = 0;
    if (argc >= 2 && args[1].Kind() == RValueKind::Array && args[1].array && args[1].array->items) {
        block = args[1].array->items;
        length = std::max(args[1].array->length, 0);
    }
    if (argc >= 3) {
        const int offset = Arg_GetInt32(args, argc, 2);
        if (offset < 0 || offset > length) {
            Error_Report("array base offset %d is out of range 0..%d", offset, length);
            return;
        }
        block = block ? block + offset : nullptr;
        length -= offset;
    }
    // A negative count selects nothing rather than a negative length.
    if (argc >= 4) length = std::clamp(Arg_GetInt32(args, argc, 3), 0, length);
    if (length == 0) block = nullptr;

    if (Header_ScriptObjects() && argc > 0 && args[0].Kind() == RValueKind::Object && args[0].obj &&
        JS_IsMethod(args[0].obj)) {
        ArgumentCopies copies(block, length);
        JS_CallMethod(self, result, &args[0], copies.Count(), copies.Values());
        return;
    }
    const int number = Arg_GetInt32(args, argc, 0);
    if (IsBuiltinNumber(number)) {
        CallBuiltin(number, result, self, other, length, block);
        return;
    }
    PerformScript(number, result, self, other, length, block);
}

void F_AssetGetIndex(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, -1.0);
    const char* name = Arg_GetString(args, argc, 0);
    RValue found;
    RValue_MakeUndefined(&found);
    if (Code_Constant_Find(name, &found)) {
        result->Free();
        *result = found;
    }
}

void F_AssetGetType(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    int type = -1;
    Asset_FindByName(Arg_GetString(args, argc, 0), &type);
    RValue_AssignReal(result, type);
}
