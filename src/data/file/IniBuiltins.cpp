/*
 * Gives scripts one open ini at a time, held in the global g_IniFile. Opening another ini or
 * closing flushes the current one and destroys it, and the reading, writing and deleting functions
 * act on whatever is open. When none is open they raise an error, and those with a result fall
 * back to a default or 0. A failed flush is carried out as the ini's name and reported only after
 * the global state is settled.
 */
#include "data/file/IniBuiltins.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/NumberConversion.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueText.h"
#include "data/file/FileResult.h"
#include "data/file/IniFile.h"
#include "data/file/LoadSave.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Flushes and destroys the open ini. A write-back that failed is reported
// once the ini is gone, so the report cannot leave it half closed.
std::string CloseOpenIni(std::string* failedName) {
    std::string text;
    // With nothing open the text is empty and failedName stays untouched, which callers read as no
    // failure.
    if (!g_IniFile) return text;
    bool written = true;
    text = g_IniFile->Flush(&written);
    // The name is copied out now because the object that holds it is deleted on the next line.
    if (!written && failedName) *failedName = g_IniFile->FileName();
    delete g_IniFile;
    g_IniFile = nullptr;
    return text;
}

// Callers pass the name whether or not the write failed; an empty name stands for no failure.
void ReportFailedWrite(const char* builtin, const std::string& name) {
    LoadSave_ReportFailedWrite(builtin, "the ini file", name);
}

// Reports and still returns null, so callers have to test the pointer before using it. The two
// functions below do the same with their own messages.
IniFile* IniForReading() {
    if (!g_IniFile) Error_Report("Trying to read from undefined INI file");
    return g_IniFile;
}
IniFile* IniForWriting() {
    if (!g_IniFile) Error_Report("Trying to write to undefined INI file");
    return g_IniFile;
}
IniFile* IniForChanging() {
    if (!g_IniFile) Error_Report("Trying to change undefined INI file");
    return g_IniFile;
}

// "%f" always uses a point here: the runtime never changes LC_NUMERIC.
std::string RealText(double value) {
    // The longest finite double in "%f" form has a sign, 309 digits, a point and 6 decimals, 317
    // characters in all, so 512 is enough.
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

} // namespace

void Ini_Open(const char* name) {
    // An empty name changes nothing: the ini already open stays open.
    if (!name || !*name) return;
    std::string failed;
    // The old ini is flushed before the new one is opened, so reopening the same file reads what
    // was just written.
    CloseOpenIni(&failed);
    g_IniFile = IniFile::Open(name);
    ReportFailedWrite("ini_open", failed);
}

void Ini_OpenFromString(const char* text) {
    std::string failed;
    CloseOpenIni(&failed);
    // A null text counts as length 0 and so opens from no content.
    g_IniFile = IniFile::OpenFromString(text, text ? std::strlen(text) : 0);
    ReportFailedWrite("ini_open_from_string", failed);
}

void Ini_WriteReal(const char* section, const char* key, double value) {
    IniFile* ini = IniForWriting();
    // Stored with six decimals: 0.5 becomes "0.500000", and anything finer is rounded away.
    if (ini) ini->WriteString(section, key, RealText(value).c_str());
}

// Does what ini_close does but drops the flushed text, as there is no script result to receive it.
void Ini_CloseAll() {
    std::string failed;
    CloseOpenIni(&failed);
    ReportFailedWrite("ini_close", failed);
}

void F_IniOpenFromString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = nullptr;
    // A string value's text is taken directly, other defined values are converted, and an
    // undefined or missing argument ends up as an empty ini.
    if (argc > 0 && args[0].Kind() == RValueKind::String && args[0].str)
        text = args[0].str->Text();
    else if (argc > 0 && args[0].Kind() != RValueKind::Undefined)
        text = Arg_GetString(args, argc, 0);
    // The text may live in the temporary pool or the argument: parse a copy.
    const std::string copy = text ? text : "";
    Ini_OpenFromString(copy.c_str());
}

void F_IniOpen(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string name = Arg_GetString(args, argc, 0);
    Ini_Open(name.c_str());
}

// The text as written: the empty string when the write-back failed.
void F_IniClose(RValue* result, CInstance*, CInstance*, int, RValue*) {
    std::string failed;
    const std::string text = CloseOpenIni(&failed);
    // The result is set before the failure is reported, so it is already in place when the report
    // runs.
    result->AssignCString(failed.empty() ? text.c_str() : "");
    ReportFailedWrite("ini_close", failed);
}

void F_IniReadString(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IniFile* ini = IniForReading();
    const std::string section = Arg_GetString(args, argc, 0);
    const std::string key = Arg_GetString(args, argc, 1);
    const IniKey* found = ini ? ini->FindKey(section, key) : nullptr;
    // Only a key that is missing falls through to the default; one stored with an empty value
    // returns that empty text.
    if (found) {
        result->AssignCString(found->value.c_str());
        return;
    }
    // Stands in for a missing third argument, so the conversion below has a value to work on.
    RValue unset;
    RValue_InitUnset(&unset);
    const RValue* def = argc > 2 ? &args[2] : &unset;
    char* base = nullptr;
    char* position = nullptr;
    size_t capacity = 0;
    // The default is turned to text in a block this call allocates through base. It belongs to
    // this function, which frees it after the result has taken the text; base can still be null if
    // nothing was appended.
    RValue_AppendText(base, position, capacity, def);
    result->AssignCString(base ? base : "");
    MemoryManager::Free(base);
}

void F_IniReadReal(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    if (!IniForReading()) return FileResult_SetReal(result, 0.0);
    const std::string section = Arg_GetString(args, argc, 0);
    const std::string key = Arg_GetString(args, argc, 1);
    const IniKey* found = g_IniFile->FindKey(section, key);
    // The stored text is parsed as a number, so "0.500000" reads back as 0.5. The default argument
    // is converted only when the key is missing.
    FileResult_SetReal(result, found ? Number_StrToDouble(found->value.c_str(), nullptr)
                                     : Arg_GetReal(args, argc, 2));
}

void F_IniWriteString(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IniFile* ini = IniForWriting();
    // Leaving here means the arguments are not converted when there is no ini to write to.
    if (!ini) return;
    const std::string section = Arg_GetString(args, argc, 0);
    const std::string key = Arg_GetString(args, argc, 1);
    const std::string value = Arg_GetString(args, argc, 2);
    ini->WriteString(section.c_str(), key.c_str(), value.c_str());
}

void F_IniWriteReal(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Ini_WriteReal makes the same test; doing it here first avoids converting the arguments for
    // nothing.
    if (!IniForWriting()) return;
    const std::string section = Arg_GetString(args, argc, 0);
    const std::string key = Arg_GetString(args, argc, 1);
    Ini_WriteReal(section.c_str(), key.c_str(), Arg_GetReal(args, argc, 2));
}

void F_IniKeyExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IniFile* ini = IniForReading();
    const std::string section = Arg_GetString(args, argc, 0);
    const std::string key = Arg_GetString(args, argc, 1);
    // With no ini open the error has been raised above and the answer is 0, the same as for a
    // missing key.
    FileResult_SetReal(result, ini && ini->FindKey(section, key) ? 1.0 : 0.0);
}

void F_IniSectionExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    IniFile* ini = IniForReading();
    const std::string section = Arg_GetString(args, argc, 0);
    FileResult_SetReal(result, ini && ini->FindSection(section) ? 1.0 : 0.0);
}

void F_IniKeyDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // Deleting acts on the ini held in memory; the file is written when the ini is flushed on
    // closing or on opening another.
    IniFile* ini = IniForChanging();
    if (!ini) return;
    const std::string section = Arg_GetString(args, argc, 0);
    const std::string key = Arg_GetString(args, argc, 1);
    ini->DeleteKey(section.c_str(), key.c_str());
}

void F_IniSectionDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    IniFile* ini = IniForChanging();
    if (!ini) return;
    const std::string section = Arg_GetString(args, argc, 0);
    ini->DeleteSection(section.c_str());
}
