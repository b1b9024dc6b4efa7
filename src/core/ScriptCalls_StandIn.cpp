// Stand-in of Method_Call until the call layer with the built-in and script
// registries is built: method values with a compiled entry or a native
// callback are called; function indexes name nothing yet.
#include "core/ScriptCalls.h"

#include "core/MemoryManager.h"
#include "core/RuntimeError.h"
#include "core/ScriptRef.h"
#include "core/ValueConversion.h"

namespace {

void MakeUndefined(RValue* value) {
    value->Free();
    value->i64 = 0;
    value->flags = 0;
    value->kind = static_cast<uint32_t>(RValueKind::Undefined);
}

// The arguments copied into one block for a native callback; released on
// every way out.
struct ArgumentBlock {
    ArgumentBlock(int argc, RValue** args) {
        if (argc <= 0) return;
        values = static_cast<RValue*>(
            MemoryManager::Alloc(sizeof(RValue) * size_t(argc), __FILE__, __LINE__, true));
        if (!values) return;
        for (int i = 0; i < argc; ++i) {
            RValue_InitUnset(&values[i]);
            if (args[i]) values[i].CopyFrom(args[i]);
        }
        count = argc;
    }
    ~ArgumentBlock() {
        for (int i = 0; i < count; ++i)
            values[i].Free();
        MemoryManager::Free(values);
    }
    ArgumentBlock(const ArgumentBlock&) = delete;
    ArgumentBlock& operator=(const ArgumentBlock&) = delete;

    RValue* values = nullptr;
    int count = 0;
};

} // namespace

RValue* Method_Call(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue* method,
                    RValue** args) {
    if (!result || !method) return result;
    if (argc < 0 || !args) argc = 0;
    switch (method->Kind()) {
    case RValueKind::Real:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
        // No built-in or script table exists yet: every index is invalid.
        Error_Report("attempting to call invalid function with script index %d", RValue_ToInt32(method));
        return result;
    default:
        break;
    }
    if (method->Kind() != RValueKind::Object || !method->obj ||
        method->obj->objectKind != kObjectKindScriptRef) {
        Error_Report("argument is not a method, unable to call");
        return result;
    }
    auto* function = static_cast<CScriptRef*>(method->obj);
    MakeUndefined(result);
    KXObjectBase* target = function->boundSelf.Kind() == RValueKind::Object ? function->boundSelf.obj : self;
    if (function->compiledEntry) {
        function->compiledEntry(target, other, result, argc, args);
    } else if (function->nativeCallback) {
        ArgumentBlock block(argc, args);
        function->nativeCallback(result, target, other, block.count, block.values);
    }
    return result;
}
