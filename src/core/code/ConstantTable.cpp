/*
 * Stores named constants in two parallel vectors, where a name and its value share one index.
 * Entries are only appended, never replaced, and both lookups walk from the end, so a later entry
 * hides an earlier one of the same name. Code_Constant_Init adds the built-in rows and then calls
 * the platform hook, while configuration names are first trimmed and checked. Names and values
 * belong to the table until Code_Constant_Free releases them.
 */
#include "core/code/ConstantTable.h"

#include <cstdio>
#include <cstring>

#include "core/base/CString.h"
#include "core/base/Support.h"
#include "core/memory/MemoryManager.h"

namespace {

const ConstantRow kConstantTable_BuiltinRows[] = {
#include "core/code/BuiltinConstantRows.inc"
};

struct ConstantTableState {
    std::vector<char*> names;
    std::vector<RValue> values;
    ConstantInitHook platformHook = nullptr;
};

// Built on first use, so the order in which static objects are initialised does not matter to
// callers.
ConstantTableState& ConstantTable_State() {
    static ConstantTableState state;
    return state;
}

char ConstantTable_Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The loop ends at the shorter text, and the last comparison then demands that both have ended:
// "ab" against "abc" compares the terminator with "c" and fails.
bool ConstantTable_EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (ConstantTable_Lower(*a) != ConstantTable_Lower(*b)) return false;
    return *a == *b;
}

// The byte 0xC3 reads as -61 and so is blank, which means a UTF-8 letter at either end of a name
// is cut off by the trim.
bool ConstantTable_IsBlank(char c) {
    // Signed on purpose: every byte from 0x80 up counts as blank too.
    return static_cast<int8_t>(c) <= 32;
}

// A name too long for the buffer is cut short by snprintf, which still terminates the message.
void ConstantTable_ReportInvalid(const char* name) {
    char message[1024];
    std::snprintf(message, sizeof message, "Constant name %s  is not valid.", name ? name : "");
    Support_ShowMessage(message);
}

bool ConstantTable_AddTrimmed(const char* text) {
    // Must start as null, because String_Trim frees whatever the pointer already holds.
    char* name = nullptr;
    String_Trim(&name, text ? text : "");
    const bool valid = Code_Constant_IsValidName(name);
    if (valid)
        Code_Constant_AddReal(name, 0.0);
    else
        ConstantTable_ReportInvalid(name);
    // Freed on both paths: the table keeps its own duplicate of the name.
    MemoryManager::Free(name);
    return valid;
}

} // namespace

bool ConstantRow_Applies(const ConstantRow& row, const ConstantFlags& flags) {
    switch (row.when) {
    case kConstantNewFormat: return flags.newFormat;
    case kConstantOldFormat: return !flags.newFormat;
    case kConstantNoSteam: return !flags.steam;
    case kConstantAlways: break;
    }
    // Reached for kConstantAlways and also for a condition outside the enum, so an unknown
    // condition adds the row.
    return true;
}

void Code_Constant_AddRows(const ConstantRow* rows, int count, const ConstantFlags& flags) {
    for (int i = 0; i < count; ++i)
        if (ConstantRow_Applies(rows[i], flags)) Code_Constant_AddReal(rows[i].name, rows[i].value);
}

const ConstantRow* Code_Constant_BuiltinRows(int* count) {
    if (count) *count = int(sizeof kConstantTable_BuiltinRows / sizeof kConstantTable_BuiltinRows[0]);
    return kConstantTable_BuiltinRows;
}

// Does not look for an existing entry: adding a name twice leaves two entries. Both vectors must
// grow together, since lookups use an index found in names to read values.
void Code_Constant_Add(const char* name, const RValue* value) {
    ConstantTableState& s = ConstantTable_State();
    RValue copy;
    RValue_MakeUndefined(&copy);
    copy.CopyFrom(value);
    s.names.push_back(String_Dup(name));
    s.values.push_back(copy);
}

void Code_Constant_AddReal(const char* name, double value) {
    RValue v;
    RValue_MakeReal(&v, value);
    Code_Constant_Add(name, &v);
}

bool Code_Constant_IsValidName(const char* name) {
    if (!name || !*name) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (const char* p = name + 1; *p; ++p)
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
    return true;
}

// *destination must be null or a block from MemoryManager. It is freed before source is read, so
// source must not point into it.
void String_Trim(char** destination, const char* source) {
    if (*destination) MemoryManager::Free(*destination);
    *destination = nullptr;
    if (!source) return;
    // The range is half open. For " max hp " begin stops at 1 and end at 7, so six bytes are
    // copied and the inner space stays. A text of blanks alone ends with begin equal to end and
    // copies zero bytes.
    size_t begin = 0;
    size_t end = std::strlen(source);
    while (begin < end && ConstantTable_IsBlank(source[begin])) ++begin;
    while (end > begin && ConstantTable_IsBlank(source[end - 1])) --end;
    *destination = String_DupBytes(source + begin, end - begin);
}

bool Code_Constant_AddFromStrings(const char* name, const char*) {
    return ConstantTable_AddTrimmed(name);
}

bool Code_Constant_PrepareNames(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (!ConstantTable_AddTrimmed(name.c_str())) return false;
    return true;
}

bool ConstantTable_FindNewest(const char* name, RValue* out) {
    if (!name) return false;
    const ConstantTableState& s = ConstantTable_State();
    // The test compares before it decrements, so three entries are visited as 2, 1, 0 and an empty
    // table never enters the loop, although the index is unsigned.
    for (size_t i = s.names.size(); i-- > 0;) {
        if (std::strcmp(s.names[i], name) == 0) {
            out->Assign(&s.values[i]);
            return true;
        }
    }
    return false;
}

// Age decides, not spelling: with "maxhp" added first and "MAXHP" later, a search for "maxhp"
// gives the value of "MAXHP".
bool Code_Constant_FindNoCase(const char* name, RValue* out) {
    if (!name) return false;
    const ConstantTableState& s = ConstantTable_State();
    for (size_t i = s.names.size(); i-- > 0;) {
        if (ConstantTable_EqualNoCase(s.names[i], name)) {
            out->Assign(&s.values[i]);
            return true;
        }
    }
    return false;
}

// Does not empty the table first, so a second call without Code_Constant_Free appends the rows
// again. The hook has to be set beforehand, and since it runs last its entries hide built-in ones
// of the same name.
void Code_Constant_Init(const ConstantFlags& flags) {
    int count = 0;
    const ConstantRow* rows = Code_Constant_BuiltinRows(&count);
    Code_Constant_AddRows(rows, count, flags);
    if (ConstantInitHook hook = ConstantTable_State().platformHook) hook(flags);
}

void Code_Constant_SetPlatformHook(ConstantInitHook hook) {
    ConstantTable_State().platformHook = hook;
}

// The platform hook stays set, so a later Code_Constant_Init calls it again.
void Code_Constant_Free() {
    ConstantTableState& s = ConstantTable_State();
    for (char* name : s.names) MemoryManager::Free(name);
    for (RValue& value : s.values) value.Free();
    s.names = {};
    s.values = {};
}

int Code_Constant_Count() {
    return int(ConstantTable_State().names.size());
}

const char* Code_Constant_NameAt(int index) {
    const ConstantTableState& s = ConstantTable_State();
    return index >= 0 && size_t(index) < s.names.size() ? s.names[size_t(index)] : nullptr;
}

// Points into the vector itself, so adding another constant may move the value and leave the
// pointer dangling; the lookups that copy into out avoid this.
const RValue* Code_Constant_ValueAt(int index) {
    const ConstantTableState& s = ConstantTable_State();
    return index >= 0 && size_t(index) < s.values.size() ? &s.values[size_t(index)] : nullptr;
}
