#pragma once
// Comma-separated text files read into a new grid of strings: one row per
// line, one column per field of the first line. Double quotes group fields
// that hold commas; a doubled quote stands for one quote.

#include "core/code/BuiltinFunction.h"

#include <cstddef>

class CDS_Grid;

// The new grid's id, or -1 when the file is missing, empty or the grid
// cannot be made. A grid far larger than the file (more than 2^20 cells and
// more than 16 cells for each byte) is refused with a line on the log.
int CSV_LoadGrid(const char* fileName);
// The same on text already in memory (changed in place, zero-terminated);
// the file name only names the file in the log.
int CSV_LoadGridFromText(char* text, const char* fileName = nullptr);

// Lines of the text: carriage return + line feed ends a line once, blank
// lines between carriage-return ends do not count, every bare line feed does.
int CSV_CountLines(const char* text);
// Cuts the text into lines in place; a memory-manager array of count line
// pointers (null where a counted line was not found), or null for an empty
// text or a count below 1.
char** CSV_SplitLines(char* text, int count);
// 1 + the commas outside quotes.
int CSV_CountFields(const char* line);
// Stores every line's fields as strings; false for a grid id that is not valid.
bool CSV_FillGrid(char** lines, int count, int gridId);
// A string cell; nothing outside the grid or for a missing grid or text.
void CSV_SetCell(CDS_Grid* grid, int column, int row, const char* text);

// load_csv(file name): the new grid's id as a real, or -1.
void F_LoadCsv(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
