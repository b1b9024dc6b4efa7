/*
 * Keeps three process-wide switches, all initially off, and returns references for reading or
 * setting them.
 */
#include "data/misc/VMFlags.h"

namespace {
bool s_trace = false;
bool s_disassembly = false;
bool s_badRefsIgnore = false;
} // namespace

bool& VM_TraceFlag() {
    return s_trace;
}
bool& VM_DisassemblyFlag() {
    return s_disassembly;
}
bool& VM_BadRefsIgnoreFlag() {
    return s_badRefsIgnore;
}
