#include "core/code/CallStack.h"

#include "core/code/ArgumentReaders.h"
#include "core/code/CoreBootstrap.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"

#include <algorithm>
#include <cstdio>

namespace {
// Without a compiled module's head variable (a game run as bytecode alone)
// the interpreter's frames still need a list to go on.
CallStackFrame* s_runtimeHead = nullptr;
CallStackInterpreterFramesHook s_interpreterFrames = nullptr;

// The list from the innermost frame outwards, each record the interpreter
// linked followed by the bytecode frames behind it; at most limit entries.
std::vector<CallStackFrame> CallStack_Entries(int limit) {
    std::vector<CallStackFrame> entries;
    int walked = 0;
    for (CallStackFrame* frame = *CallStack_HeadAddress();
         frame && walked < kCallStackMaxDepth && int(entries.size()) < limit;
         frame = frame->previous, ++walked) {
        entries.push_back(*frame);
        if (s_interpreterFrames) s_interpreterFrames(frame, limit - int(entries.size()), &entries);
    }
    return entries;
}
} // namespace

void CallStack_SetInterpreterFramesHook(CallStackInterpreterFramesHook hook) {
    s_interpreterFrames = hook;
}

CallStackFrame** CallStack_HeadAddress() {
    const CompiledModuleDescriptor* module = CoreBootstrap_Module();
    return module && module->callStackHead ? module->callStackHead : &s_runtimeHead;
}

int CallStack_Depth() {
    int n = 0;
    for (CallStackFrame* frame = *CallStack_HeadAddress(); frame && n < kCallStackMaxDepth;
         frame = frame->previous)
        ++n;
    return n;
}

void debug_get_callstack(RValue* result, CInstance* /*self*/, CInstance* /*other*/, int argc, RValue* args) {
    const int depth = argc > 0 ? Arg_GetInt32(args, argc, 0) : 100;
    const std::vector<CallStackFrame> entries = CallStack_Entries(std::max(depth, 0));
    const int count = int(entries.size());

    RefDynamicArrayOfRValue* array = RefArray_Create();
    result->Free();
    result->flags = 0;
    result->kind = static_cast<uint32_t>(RValueKind::Array);
    result->array = array;
    if (array) GC_WriteBarrierArray(GC_BarrierContainer(), array);
    // The elements start as the real 0: the trailing one stays so.
    if (!array || !array->Grow(static_cast<int64_t>(count) + 1)) return;
    for (int i = 0; i < count; ++i) {
        const CallStackFrame* frame = &entries[size_t(i)];
        const char* name = frame->functionName ? frame->functionName : "";
        if (frame->line < 0) {
            array->items[i].AssignCString(name);
        } else {
            const long long line = static_cast<long long>(frame->line) + 1;
            char text[256];
            const int length = std::snprintf(text, sizeof text, "%s:%lld", name, line);
            if (length >= 0 && static_cast<size_t>(length) < sizeof text) {
                array->items[i].AssignCString(text);
                continue;
            }
            // A long name: formatted into a block of its own size.
            auto* block =
                static_cast<char*>(MemoryManager::Alloc(size_t(length) + 1, __FILE__, __LINE__, false));
            if (!block) continue;
            std::snprintf(block, size_t(length) + 1, "%s:%lld", name, line);
            array->items[i].AssignCString(block);
            MemoryManager::Free(block);
        }
    }
}
