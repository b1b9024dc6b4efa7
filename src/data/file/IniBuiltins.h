#pragma once
// The ini built-ins over the one open ini (g_IniFile) and the direct calls
// compiled game code makes with the same meaning.

#include "core/code/BuiltinFunction.h"

void F_IniOpenFromString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniOpen(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniClose(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniReadString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniReadReal(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniWriteString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniWriteReal(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniKeyExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniSectionExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniKeyDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IniSectionDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

void Ini_Open(const char* name);
void Ini_OpenFromString(const char* text);
void Ini_WriteReal(const char* section, const char* key, double value);
// Flushes and destroys the open ini (shutdown); a failed write is logged.
void Ini_CloseAll();
