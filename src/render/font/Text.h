#pragma once
// The text layer: the current font and alignment, the default font, the
// splitting of a text into lines (line breaks and word wrap) and the
// placement of each line before its font draws it.

#include "render/font/Font.h"

#include <cstdint>
#include <vector>

// The line list: lines are zero-terminated in place inside the buffer.
class TStringList {
public:
    void Clear();
    void Add(uint32_t* line) { m_lines.push_back(line); }
    int Count() const { return int(m_lines.size()); }
    const uint32_t* Line(int i) const { return m_lines[size_t(i)]; }
    std::vector<uint32_t>& Buffer() { return m_buffer; }

private:
    std::vector<uint32_t*> m_lines;
    std::vector<uint32_t> m_buffer;
};

void Text_SetFont(int font);
int Text_GetFont();
void Text_SetHAlign(int align);
int Text_GetHAlign();
void Text_SetVAlign(int align);
int Text_GetVAlign();

// Splits a UTF-8 text (changed in place: '#' conversion) into lines no
// wider than width in the active font (width < 0: no wrapping).
void Text_SplitLines(char* text, int width, TStringList& lines);
// The drawing operations take a text they may change (a scratch copy).
void Text_Draw(float x, float y, char* text, int separation, int width);
void Text_DrawColour(float x, float y, char* text, int separation, int width, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, char* text, int separation, int width, float xscale, float yscale,
                          float angle);
void Text_DrawTransformedColour(float x, float y, char* text, int separation, int width, float xscale, float yscale,
                                float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
int Text_StringWidth(char* text, int width);
int Text_StringHeight(char* text, int separation, int width);
void Text_EnsureDefaultFont();
// The font the next text operation uses (the current one, or the default).
CFontQV* Text_ActiveFont();
CFontQV* Text_DefaultFont();
void Text_ResetState();
void Text_Shutdown();
