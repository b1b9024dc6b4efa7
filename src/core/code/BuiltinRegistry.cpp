/*
 * Keeps the built-ins in one growable array where an entry's position is its function number.
 * Registration works out each row's accepted range and appends at the end, so a number stays valid
 * until the table is freed. Name lookups scan from the front, while index lookups go through
 * Builtin_Get's bounds check. Growing can move the array, so entry pointers and name fields taken
 * from it must not be held across a later registration.
 */
#include "core/code/BuiltinRegistry.h"

#include "core/base/Console.h"
#include "core/code/ScriptRegistry.h"
#include "core/memory/MemoryManager.h"
#include "core/services/Extensions.h"

#include <climits>
#include <cstring>

BuiltinTable g_BuiltinTable;

namespace {

// Includes the terminating NUL, so the longest name Append takes has 95 characters.
constexpr size_t kNameFieldSize = sizeof(BuiltinFunction{}.name);

// Duplicate names can be registered; the lowest index wins here, and later ones are reachable only
// by number.
BuiltinFunction* FindFirst(const char* name) {
    for (int i = 0; i < g_BuiltinTable.count; ++i)
        if (std::strcmp(g_BuiltinTable.entries[i].name, name) == 0) return &g_BuiltinTable.entries[i];
    return nullptr;
}

bool Append(const char* name, BuiltinRoutine function, int argumentCount, BuiltinArgumentRange accepted) {
    if (!name) {
        g_LogConsole->Output("Built-in registration without a name refused\n");
        return false;
    }
    // A cut name would register a different function under a wrong name.
    if (std::strlen(name) >= kNameFieldSize) {
        g_LogConsole->Output("Built-in name too long to register: %s\n", name);
        return false;
    }
    BuiltinTable& table = g_BuiltinTable;
    if (table.count >= table.capacity) {
        // Tested before the addition, since signed overflow of the new capacity would be
        // undefined.
        if (table.capacity > INT_MAX - kBuiltinTableGrowth) {
            g_LogConsole->Output("Built-in table full, %s not registered\n", name);
            return false;
        }
        const int capacity = table.capacity + kBuiltinTableGrowth;
        void* grown = MemoryManager::ReAlloc(table.entries, sizeof(BuiltinFunction) * size_t(capacity),
                                             __FILE__, __LINE__);
        if (!grown) {
            g_LogConsole->Output("Built-in table cannot grow, %s not registered\n", name);
            return false;
        }
        // Pointer and capacity change only once the block is there, so a failed growth leaves both
        // as they were.
        table.entries = static_cast<BuiltinFunction*>(grown);
        table.capacity = capacity;
    }
    // The count rises only after every refusal has been passed, so a refused row takes no number
    // and the next accepted row gets it.
    BuiltinFunction& entry = table.entries[table.count++];
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name, std::strlen(name) + 1);
    entry.function = function;
    entry.argumentCount = argumentCount;
    entry.reserved = -1;
    entry.accepted = accepted;
    return true;
}

} // namespace

BuiltinArgumentRange BuiltinRow_Accepted(const BuiltinRow& row) {
    const int registered = row.argumentCount < 0 ? kAnyArgumentCount : row.argumentCount;
    BuiltinArgumentRange range;
    // With no range given, a registered count of 2 yields 2 to 2, and -1 yields 0 to -1, whose
    // negative maximum Accepts reads as unbounded.
    range.minimum = row.minimum != kSameAsRegistered ? row.minimum : registered < 0 ? 0 : registered;
    range.maximum = row.maximum != kSameAsRegistered ? row.maximum : registered;
    return range;
}

bool Builtin_RegisterRow(const BuiltinRow& row) {
    return Append(row.name, row.function, row.argumentCount, BuiltinRow_Accepted(row));
}

void Builtin_Register(const BuiltinRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i)
        Builtin_RegisterRow(rows[i]);
}

void Code_Function_Replace(const char* name, BuiltinRoutine function) {
    if (!name) return;
    if (BuiltinFunction* entry = FindFirst(name)) entry->function = function;
}

bool Code_Function_Find(const char* name, int* number) {
    int found = -1;
    bool ok = false;
    if (name && name[0]) {
        const int script = Script_FindIdByName(name);
        const int extension = script >= 0 ? -1 : Extension_FindFunction(name);
        if (script >= 0) {
            found = script;
        } else if (extension >= 0) {
            // Extension function 3 becomes 500003, clear of the table indexes.
            found = kFunctionNumberExtensionBase + extension;
        } else if (BuiltinFunction* entry = FindFirst(name)) {
            // The distance from the start of the array is the table index.
            found = int(entry - g_BuiltinTable.entries);
        }
        ok = found >= 0;
    }
    if (number) *number = found;
    return ok;
}

void Code_Function_GetArguments(int index, const char** name, BuiltinRoutine* function, int* argumentCount) {
    BuiltinFunction* entry = Builtin_Get(index);
    if (!entry) return;
    if (name) *name = entry->name;
    if (function) *function = entry->function;
    if (argumentCount) *argumentCount = entry->argumentCount;
}

bool Builtin_AcceptedArguments(int index, BuiltinArgumentRange* range) {
    const BuiltinFunction* entry = Builtin_Get(index);
    if (!entry) return false;
    if (range) *range = entry->accepted;
    return true;
}

void Code_Function_Free() {
    MemoryManager::Free(g_BuiltinTable.entries);
    // With the count back at 0, Builtin_Get refuses every index, and a new registration starts
    // again from a null array.
    g_BuiltinTable = BuiltinTable{};
}
