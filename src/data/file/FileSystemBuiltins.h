#pragma once
// The file built-ins that are not about one file's content: existence,
// deletion, renaming, copying, folders, file searches, attributes, path
// pieces, command-line parameters and environment variables.

#include "core/code/BuiltinFunction.h"

#include <cstdint>
#include <string>
#include <vector>

void F_FileExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileRename(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileCopy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DirectoryExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DirectoryCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DirectoryDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileFindFirst(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileFindNext(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileFindClose(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileAttributes(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenamePath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameDir(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameDrive(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameChangeExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ParameterCount(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ParameterString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EnvironmentGetVariable(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ZipUnzip(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The script constants of file attributes.
constexpr uint32_t fa_readonly = 1;
constexpr uint32_t fa_hidden = 2;
constexpr uint32_t fa_sysfile = 4;
constexpr uint32_t fa_volumeid = 8;
constexpr uint32_t fa_directory = 16;
constexpr uint32_t fa_archive = 32;

// The names of one file search: listed once, in the order found.
struct FindList {
    size_t index = 0;
    std::vector<std::string> names;
    bool active = false;
};
extern FindList g_FindList;
void FindList_AddUnique(FindList& list, const std::string& name);
void FindList_Clear(FindList& list);
// Adds the names the resolved mask (folder + wildcard name) finds that pass
// the attribute filter.
void File_FindFiles(FindList& list, const std::string& resolvedMask, uint32_t attributes);

// Extracting a zip archive belongs to a later subsystem, which installs it;
// without it an archive "cannot be opened" (logged, 0 entries). The target
// it is handed lies in the save area; the extractor must keep every entry
// name (which may hold "..", absolute paths or backslashes) inside it. Its
// messages name the archive as shown (the name the game gave).
using UnzipHook = int (*)(const char* archive, const char* target, const char* shown);
void File_SetUnzipHook(UnzipHook hook);
int Unzip(const char* archive, const char* target, const char* shown);
// The one line for an archive that does not open.
void File_ReportUnopenedArchive(const char* shown);
