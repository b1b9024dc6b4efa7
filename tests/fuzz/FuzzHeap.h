#pragma once
// A complete collection at the end of an input, so what the input left on
// the collected heap (a runtime error's exception object, a load's script
// objects) is freed within it: an input that ends with more heap blocks
// than it began with makes libFuzzer scan the whole heap for leaks, which
// costs more than most inputs.

#include "core/code/CoreBootstrap.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/ShellServices.h"
#include "core/support/ObjectTestSupport.h"
#include "core/value/RValue.h"

namespace fuzzheap {

// Whatever the collection policy, headless mode or the target's own switch
// say; the switch is left as it was.
inline void CollectAll() {
    const bool enabled = GC_IsEnabled();
    GC_SetEnabled(true);
    GC_RequestCollection();
    GC_Collect(kGCGenerationCount - 1);
    GC_WaitForThread();
    GC_SetEnabled(enabled);
}

// The core reset after a loaded game: its complete collection is skipped
// in headless mode, which would keep the whole game's objects alive for
// good (they were out of every generation a sweep visits after the reset).
inline void ResetCore() {
    const bool headless = Runner_Options().headless;
    Runner_Options().headless = false;
    CoreBootstrap_Reset();
    Runner_Options().headless = headless;
}

// A runtime error's exception object freed at once, for a target that runs
// with the collector switched off (it would never be collected).
inline void DropError(KXQVLException& error) {
    if (error.value.Kind() != RValueKind::Object || !error.value.obj) return;
    KXObjectBase* object = error.value.obj;
    RValue_MakeUndefined(&error.value);
    objtest::DisposeNow(object);
}

} // namespace fuzzheap
