#pragma once
// The table of the ten best scores, kept in "hiscore.dat" in the save area:
// loaded when the built-ins are registered, written at shutdown when an
// entry was added since the last load or write.

#include "core/code/BuiltinFunction.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kHighscoreEntries = 10;
// Names longer than this end the reading of a file.
constexpr uint32_t kHighscoreMaxNameLength = 256;

void Highscore_Init();
void Highscore_Clear();
void Highscore_Load();
void Highscore_Save();
void Highscore_Add(const char* name, int score);
// index counts from 1 (best) to 10; outside that range: "" and 0.
const char* Highscore_GetName(int index);
int Highscore_GetValue(int index);
bool Highscore_Changed();

// Reads a file's bytes into the table. False, table untouched, for a wrong
// magic or a file shorter than its recorded length. A name too long or
// running past the file ends the reading there: the entries before it are
// loaded, that entry and the later ones keep what they held.
bool Highscore_ReadBytes(const uint8_t* bytes, size_t size);
// The table in file form.
std::vector<uint8_t> Highscore_FileBytes();
void Highscore_LoadFile(const char* path);
void Highscore_WriteFile(const char* path);

// One text of the drawn table: left-aligned at x, or ending at x.
struct HighscoreLine {
    float x = 0;
    float y = 0;
    std::string text;
    bool alignRight = false;
};
// What draw_highscore draws for the rectangle, in drawing order.
std::vector<HighscoreLine> Highscore_Layout(float x1, float y1, float x2, float y2);
// Drawn by the drawer the renderer's text layer installs (none: not drawn).
void Highscore_DrawText(const HighscoreLine& line);
void Highscore_SetTextDrawer(void (*drawer)(const HighscoreLine& line));

void F_HighscoreAdd(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HighscoreClear(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HighscoreName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_HighscoreValue(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawHighscore(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// The five highscore built-ins; they belong to the interaction family, whose
// registration places them among the splash and show rows.
void Highscore_RegisterBuiltins();
// The highscore group: loads the table. Its built-ins are registered with
// the interaction family, so their indexes follow that family's order.
void Highscore_RegisterFunctions();
