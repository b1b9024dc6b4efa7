#pragma once
// The numbered file slots of scripts: up to 31 text files and 31 binary
// files at a time, ids 1 to 31 (slot 0 is never used).

#include "core/code/BuiltinFunction.h"

struct LoadSaveFile;

constexpr int kFileSlotCount = 32;

void File_InitTextSlots();
void File_InitBinarySlots();
// Shutdown: closes every file still open, writing back what was open for
// writing; a failed write-back is logged.
void File_CloseAll();
// The text-slot half of File_CloseAll.
void File_CloseTextSlots();
// The open file of a text or binary slot (tests and other file parts); null
// when the slot is not open.
LoadSaveFile* File_TextSlotFile(int id);

void F_FileTextOpenFromString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextOpenRead(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextOpenWrite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextOpenAppend(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextClose(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextReadString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextReadReal(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextReadln(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextEof(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextEoln(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextWriteString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextWriteReal(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileTextWriteln(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

void F_FileBinOpen(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileBinRewrite(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileBinClose(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileBinPosition(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileBinSize(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileBinSeek(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileBinReadByte(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileBinWriteByte(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
