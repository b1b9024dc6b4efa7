#pragma once
// The variable-name registry: every script variable name gets a numeric id and
// every id names itself.
//
// Id ranges:
//   0 .. 9999            built-in variables (BuiltinVariables.h)
//   100000 + p           script variables; p is the name's position in the name list
//   1000000 + i          names of data-file records of scope -6 not known otherwise
//
// Ids are fixed while the game data loads (the data file's variable records and
// the compiled module's variable-name table); names first met at run time get
// the next free position. Main thread only.

#include <cstddef>
#include <cstdint>

class KXObjectBase;

constexpr int kVariableIdScriptBase = 100000;
constexpr int kVariableIdScope6Base = 1000000;
// Positions of the name list stay below this, so ids made from positions never
// reach the scope -6 range.
constexpr int kVariableMaxPosition = kVariableIdScope6Base - kVariableIdScriptBase;
// The largest id a data-file index may produce: ids are patched into 27 bits of
// bytecode words.
constexpr int kVariableMaxId = 0x7FFFFFF;

// Data-file record scopes the registry treats specially.
constexpr int kVariableScopeInstance = -1;
constexpr int kVariableScopeGlobal = -5;
constexpr int kVariableScopeBuiltinOrUnknown = -6;
constexpr int kVariableScopeStatic = -16;

// Empties every list (their texts are released), sizes the global name list to
// globalCount and the name list to instanceCount entries, and starts a new name
// hash of capacity 128. localCount is not used.
void Code_Variable_Init(int globalCount, int instanceCount, int localCount);

// Registers one variable record of the data file (or of the compiled module's
// table) and returns its id, -1 for a null name, a negative index or an index
// whose id would not fit.
//   scope -6: the name's position in the global name list when it is there;
//     else its id in the hash; else its built-in index; else 1000000 + index.
//     An index that names no position (these records usually carry -6) or
//     whose id another name took gives a fresh id above all ids of this range
//     instead. The name takes position index only when that position is free:
//     a name already stored there is never replaced, and the new one is then
//     known through the hash by its id alone.
//   scopes -1, -5, -16: position index receives the name (the list grows to
//     cover it; indexes past the script range, such as the debug "arguments"
//     record's 10000000, are kept in the hash only), id 100000 + index, which
//     replaces an earlier id of the same name.
//   other scopes: 100000 + index, nothing recorded.
int Code_Variable_AddEntry(const char* name, int scope, int index);

// The name's id, registering the name at the first free position when it is
// new; -1 for a null name or when no position is left. The object is ignored.
// In the legacy layout it is Code_Variable_FindAllocLegacy: one list names
// every variable there.
int Code_Variable_FindAlloc(KXObjectBase* object, const char* name);

// Registers a name, when new, by its id alone (known through the hash, as
// names of scope -6 are): it takes no position of the name list, so it does
// not count against the names a game may make. For the few names the
// runtime itself needs whatever the game has made. The name's id, -1 when
// none can be had.
int Code_Variable_AddKnown(const char* name);

// Positions of the name list kept for the names the game's code makes: the
// names a parsed text (json_parse, JSON.parse) makes stop short of them, so
// no reply from a server or shared save can leave the game's code without
// names for the rest of the run.
constexpr int kVariableNamesKeptForCode = 100000;
// How many more names a parsed text may make now.
int Code_Variable_RoomForParsedNames();

// Changes whenever an id given for a name may stop being that name's id
// (Code_Variable_Init, Code_Variable_AddEntry); ids only ever added by
// Code_Variable_FindAlloc keep it.
extern int g_VariableGeneration;
inline int Code_Variable_Generation() {
    return g_VariableGeneration;
}

// The id from the name hash, -1 when absent. In the legacy layout: a
// built-in's id, else the name's position in the legacy list.
int Code_Variable_Find(const char* name);
int Code_Variable_Lookup(KXObjectBase* object, const char* name);

// The name of an id: a built-in's name below 100000, else the registered name,
// else "<unknown variable>". Never null. Object and scope are ignored. The text
// stays valid until the next Code_Variable_Init.
const char* Code_Variable_GetName(KXObjectBase* object, int scope, int id);

// Appends a copy of name to the global name list; its position, or -1.
int Code_Variable_AddGlobal(const char* name);
// Position of the name in the global name list (exact, first match), -1 when
// absent or the list is empty.
int Code_Variable_FindGlobal(const char* name);

// Data files before bytecode version 15: ids come from the legacy name list,
// and Code_Variable_GetName reads that list while the legacy layout is selected.
void Code_Variable_SetLegacyLayout(bool legacy);
bool Code_Variable_IsLegacyLayout();
int Code_Variable_FindAllocLegacy(const char* name);

// The debugger's lookup. kind 4: any, 1 instance, 0 global, 2 local.
int Code_Variable_FindByScope(const char* name, int kind);

// Reads the local-variable lists of the data file's function chunk:
//   u32 entry count; per entry {u32 local count n, u32 code-name offset}
//   followed by n items {u32 unused, u32 local-name offset}
// record/recordSize is the list as it lies in the file, base/baseSize the whole
// data file that the offsets are relative to. Every count and offset is
// checked against the two views; a damaged list throws DataFileError
// ("corrupt data file: local variable list: ... (chunk FUNC, offset N)", N the
// file offset of the word read when base holds the list) with the previous
// table kept. Running out of memory is reported through Error_Report and,
// when the report returns, answers false. The new table replaces the previous one.
bool Code_Variable_LoadLocals(const uint8_t* record, size_t recordSize, const uint8_t* base, size_t baseSize);

// The local names recorded for a code entry (first entry of that name), or
// false when none was loaded.
bool Code_Variable_FindLocals(const char* codeName, const char* const** names, int* count);

// Introspection for the loader and tests.
int Code_Variable_NameCount();    // the name list's count
// The name at a position of the name list; none for an empty position or
// one outside the list.
const char* Code_Variable_NameAt(int position);
int Code_Variable_NameCapacity(); // the name list's length
int Code_Variable_GlobalNameCount();
int Code_Variable_LocalsEntryCount();
