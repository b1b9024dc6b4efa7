/*
 * Splits strings into lines and draws or measures them with the current font and alignment. Each
 * drawing or measuring call finds the active font, lets Text_SplitLines decode and break the text,
 * then works line by line on the result; drawing also shifts the block by the alignment. The font
 * choice and alignments live in one shared state that lasts between calls until Text_ResetState.
 * When no usable font is chosen, a built-in default font made on first need takes its place. The
 * text must be a writable buffer.
 */
#include "render/font/Text.h"

#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "render/display/DebugTiming.h"
#include "render/draw/DrawState.h"
#include "core/base/Console.h"
#include "core/code/CodeTable.h"
#include "data/misc/TextSupport.h"
#include "render/font/BuiltinFont.h"
#include "render/font/FontRegistry.h"
#include "script/text/UTF8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

// A currentFont of -1 stands for the default font. For the alignments 0 is left or top, 1 centre
// or middle, 2 right or bottom. Only defaultFont is owned here; activeFont is borrowed from it or
// from the registry.
struct TextState {
    int currentFont = -1;
    int hAlign = 0;
    int vAlign = 0;
    std::unique_ptr<CFontQV> defaultFont;
    CFontQV* activeFont = nullptr;
};

TextState& Text_State() {
    static TextState state;
    return state;
}

// The places where a wrapped line may be cut. The no-break spaces 0xA0 and 0x2007 are left out on
// purpose of the ranges, so words joined by them stay together; 0 counts because it ends the
// buffer.
bool Text_IsBreakChar(uint32_t c) {
    return c == 0 || (c >= 0x0A && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200D) || c == 0x2028 || c == 0x2029 ||
           c == 0x205F || c == 0x3000;
}

bool Text_IsLineEnd(uint32_t c) {
    return c == 10 || c == 13;
}

// The active font and the separation an operation uses.
CFontQV* Text_Begin(int* separation) {
    CFontQV* font = Text_ActiveFont();
    // Any negative separation means the font's own line height. It is written back, so the
    // caller's later placement uses the resolved value.
    if (font && *separation < 0) *separation = font->GetLineHeight();
    return font;
}

} // namespace

void TStringList::Clear() {
    m_lines.clear();
    m_buffer.clear();
}

// An index without a font selects the default font, which is built right here if it isn't there
// yet.
void Text_SetFont(int font) {
    if (Font_Exists(font)) {
        Text_State().currentFont = font;
        return;
    }
    Text_EnsureDefaultFont();
    Text_State().currentFont = -1;
}

int Text_GetFont() {
    return Text_State().currentFont;
}

void Text_SetHAlign(int align) {
    // Values other than 1 and 2 fall back to 0, so the drawing code has just three cases to
    // handle.
    Text_State().hAlign = (align == 1 || align == 2) ? align : 0;
}

int Text_GetHAlign() {
    return Text_State().hAlign;
}

void Text_SetVAlign(int align) {
    Text_State().vAlign = (align == 1 || align == 2) ? align : 0;
}

int Text_GetVAlign() {
    return Text_State().vAlign;
}

void Text_EnsureDefaultFont() {
    TextState& s = Text_State();
    if (s.defaultFont) return;
    auto font = std::make_unique<CFontQV>();
    if (Game_Header().newMode) {
        font->BuildBuiltin(BuiltinFont_Record());
    } else {
        font->BuildDebug(BuiltinFont_DebugTable(), BuiltinFont_DebugFirst(), BuiltinFont_DebugLast(),
                         BuiltinFont_DebugTexture());
    }
    // Only a valid font is kept. After a failed build the pointer stays null and the next call
    // tries again.
    if (font->valid) s.defaultFont = std::move(font);
}

CFontQV* Text_DefaultFont() {
    return Text_State().defaultFont.get();
}

CFontQV* Text_ActiveFont() {
    TextState& s = Text_State();
    // Looked up afresh on each call, because the chosen font may have been deleted since
    // Text_SetFont. The result is still null if the default font can't be built either, so callers
    // check for it.
    CFontQV* font = Font_Exists(s.currentFont) ? Font_Get(s.currentFont) : nullptr;
    if (!font) {
        Text_EnsureDefaultFont();
        font = s.defaultFont.get();
    }
    s.activeFont = font;
    return font;
}

// Breaks text into zero-ended lines of code points, cutting at line ends and, for a width of 0 or
// more, also where a line grows too wide. A negative width turns wrapping off. Null text gives no
// lines.
void Text_SplitLines(char* text, int width, TStringList& lines) {
    lines.Clear();
    if (!text) return;
    const bool wrap = width >= 0;
    const int W = wrap ? width : 10000000;
    CFontQV* font = Text_ActiveFont();
    const int n = Support_ConvertHashNewlines(text);
    std::vector<uint32_t>& buf = lines.Buffer();
    // The extra element stays 0. It ends the last line and lets buf[i] be read when i has reached
    // n.
    buf.assign(size_t(n) + 1, 0);
    const char* p = text;
    for (int k = 0; k < n; ++k)
        buf[size_t(k)] = UTF8_GetChar(&p);
    int start = 0, i = 0;
    uint32_t prev = buf[0];
    // At the top of each pass start and i are equal and mark the next line's first character. A
    // line break at the very end adds no blank line, since start has then reached n: "a" plus LF
    // gives one line.
    while (start < n) {
        int64_t sum = 0;
        if (!wrap) {
            while (i < n && !Text_IsLineEnd(buf[size_t(i)]))
                prev = buf[size_t(++i)];
        } else {
            // Leading spaces are stepped over without adding to the width, but start stays put, so
            // they remain part of the line.
            while (i < n && buf[size_t(i)] == 32)
                ++i;
            while (i < n && sum < W && !Text_IsLineEnd(buf[size_t(i)])) {
                sum += font ? font->GetGlyphAdvance(buf[size_t(i)]) : 0;
                prev = buf[size_t(++i)];
            }
        }
        // The second character of a CR LF or LF CR pair ends no line. It
        // pairs with nothing after it, so a break right behind the pair
        // still ends the blank line it leaves.
        if ((prev == 10 && buf[size_t(i)] == 13) || (prev == 13 && buf[size_t(i)] == 10)) {
            // For a, CR, LF, b: the CR ends the line "a", then the next pass finds prev 13 and the
            // LF at index 2, steps over it, and "b" starts at index 3.
            prev = 0;
            ++start;
            ++i;
            continue;
        }
        if (!wrap) {
            // Remembered before the character is overwritten with 0, as the next pass needs it to
            // recognise a pair.
            prev = buf[size_t(i)];
            buf[size_t(i)] = 0;
            lines.Add(&buf[size_t(start)]);
            start = i = i + 1;
            continue;
        }
        // The last character measured went past the width, so it is taken off this line. A sum of
        // exactly W still fits.
        if (sum > W) --i;
        if (Text_IsLineEnd(buf[size_t(i)])) {
            buf[size_t(i)] = 0;
            lines.Add(&buf[size_t(start)]);
            start = i = i + 1;
            continue;
        }
        // Not even one character fits. Without this exit start would never move on; the lines
        // found so far are kept and the rest of the text is dropped.
        if (i == start) {
            g_DebugConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, W,
                                   Script_GetCallStackString());
            return;
        }
        if (i < n && !Text_IsBreakChar(buf[size_t(i)])) {
            // The cut fell inside a word, so go back to the last space. With advances of 10 and
            // width 35, "ab cd" stops at index 3, the "c"; the space at 2 becomes the cut, giving
            // "ab" and "cd".
            int j = i - 1;
            while (j >= start && buf[size_t(j)] != 32)
                --j;
            if (j > start) {
                i = j;
            } else {
                // No space to go back to, or only one at the very start: the word is kept whole
                // and the line runs wider than asked, up to the next break character.
                while (i < n && !Text_IsBreakChar(buf[size_t(i)]))
                    ++i;
            }
        }
        if (i > start) {
            // Cuts break characters off the end of the line, so they add nothing to its measured
            // width when it is aligned.
            int e = i;
            while (e > start && Text_IsBreakChar(buf[size_t(e - 1)]))
                --e;
            buf[size_t(e)] = 0;
        }
        buf[size_t(i)] = 0;
        lines.Add(&buf[size_t(start)]);
        // The character at the cut is swallowed and belongs to neither line.
        start = i = i + 1;
    }
}

namespace {

// Integer division truncating toward zero, as the placement uses.
int Text_CentreOffset(int w) {
    // A width of 7 gives -3, not -4.
    return -(w / 2);
}

} // namespace

namespace {

// The "Text" timing marker over a drawing operation.
struct Text_Marker {
    // The destructor ends the marker on every way out, including the early return when there is no
    // font. Copying is barred because each copy would end it once more.
    Text_Marker() { DebugTiming_Begin(0xFFFF00, "Text"); }
    ~Text_Marker() { DebugTiming_End(); }
    Text_Marker(const Text_Marker&) = delete;
    Text_Marker& operator=(const Text_Marker&) = delete;
};

} // namespace

void Text_Draw(float x, float y, char* text, int separation, int width) {
    const Text_Marker marker;
    CFontQV* font = Text_Begin(&separation);
    if (!font) return;
    TStringList lines;
    Text_SplitLines(text, width, lines);
    const TextState& s = Text_State();
    const int k = lines.Count();
    // Moves the whole block up by half or all of its height. Three lines at separation 15 make 45,
    // so y drops by 22 for middle and 45 for bottom. The product is taken in 64 bits so that a
    // huge separation can't overflow.
    if (s.vAlign == 1) y -= float((int64_t(k) * separation) / 2);
    else if (s.vAlign == 2) y -= float(int64_t(k) * separation);
    const uint32_t colour = Graphics_GetColour();
    const float alpha = Graphics_GetAlpha();
    for (int i = 0; i < k; ++i) {
        const uint32_t* line = lines.Line(i);
        if (line[0]) {
            int64_t offset = 0;
            if (s.hAlign == 1) offset = Text_CentreOffset(font->GetStringWidth(line));
            else if (s.hAlign == 2) offset = -int64_t(font->GetStringWidth(line));
            font->Draw(x + float(offset), y, line, colour, alpha);
        }
        // Outside the check above, so a blank line draws nothing but still takes up its height.
        y += float(separation);
    }
}

// Placed like Text_Draw, but the colours and alpha come from the caller and not from the draw
// state. Each line is given all four colours anew.
void Text_DrawColour(float x, float y, char* text, int separation, int width, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha) {
    CFontQV* font = Text_Begin(&separation);
    if (!font) return;
    TStringList lines;
    Text_SplitLines(text, width, lines);
    const TextState& s = Text_State();
    const int k = lines.Count();
    if (s.vAlign == 1) y -= float((int64_t(k) * separation) / 2);
    else if (s.vAlign == 2) y -= float(int64_t(k) * separation);
    for (int i = 0; i < k; ++i) {
        const uint32_t* line = lines.Line(i);
        if (line[0]) {
            int64_t offset = 0;
            if (s.hAlign == 1) offset = Text_CentreOffset(font->GetStringWidth(line));
            else if (s.hAlign == 2) offset = -int64_t(font->GetStringWidth(line));
            font->DrawColour(x + float(offset), y, line, c1, c2, c3, c4, alpha);
        }
        y += float(separation);
    }
}

namespace {

// Places the lines of a scaled and turned block and leaves the drawing of each one to draw, so the
// plain and coloured variants share the same placement.
template <class DrawLine>
void Text_Transformed(float x, float y, char* text, int separation, int width, float xscale, float yscale, float angle,
                      DrawLine&& draw) {
    CFontQV* font = Text_Begin(&separation);
    if (!font) return;
    TStringList lines;
    Text_SplitLines(text, width, lines);
    const TextState& s = Text_State();
    const float a = angle * 3.1415927f / 180.0f;
    const float S = std::sin(a), C = std::cos(a);
    // The way from one line to the next, turned with the text. At angle 0 it points straight down;
    // at 90 degrees with separation 20 and yscale 1 each line lies 20 further right, while the
    // text itself runs upward.
    const float stepX = S * yscale * float(separation), stepY = C * yscale * float(separation);
    const int k = lines.Count();
    if (s.vAlign == 1) {
        // Halved in floating point, unlike Text_Draw: a block 45 high moves by 22.5 here and by 22
        // there.
        x -= float(k) * stepX * 0.5f;
        y -= float(k) * stepY * 0.5f;
    } else if (s.vAlign == 2) {
        x -= float(k) * stepX;
        y -= float(k) * stepY;
    }
    for (int i = 0; i < k; ++i) {
        const uint32_t* line = lines.Line(i);
        float h = 0.0f;
        if (s.hAlign == 1) h = -(float(font->GetStringWidth(line)) * xscale * 0.5f);
        else if (s.hAlign == 2) h = -(float(font->GetStringWidth(line)) * xscale);
        // h runs along the turned baseline, hence the split into C and S; y is subtracted because
        // it grows downward.
        if (line[0]) draw(font, x + h * C, y - h * S, line, font->xscale * xscale, font->yscale * yscale);
        x += stepX;
        y += stepY;
    }
}

} // namespace

void Text_DrawTransformed(float x, float y, char* text, int separation, int width, float xscale, float yscale,
                          float angle) {
    const Text_Marker marker;
    const uint32_t colour = Graphics_GetColour();
    const float alpha = Graphics_GetAlpha();
    Text_Transformed(x, y, text, separation, width, xscale, yscale, angle,
                     [&](CFontQV* font, float lx, float ly, const uint32_t* line, float sx, float sy) {
                         font->DrawTransformed(lx, ly, line, sx, sy, angle, colour, alpha);
                     });
}

void Text_DrawTransformedColour(float x, float y, char* text, int separation, int width, float xscale, float yscale,
                                float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    Text_Transformed(x, y, text, separation, width, xscale, yscale, angle,
                     [&](CFontQV* font, float lx, float ly, const uint32_t* line, float sx, float sy) {
                         font->DrawTransformedColour(lx, ly, line, sx, sy, angle, c1, c2, c3, c4, alpha);
                     });
}

// The width of the widest line after splitting, with the same font and breaks that drawing uses.
// Gives 0 without a font or without lines.
int Text_StringWidth(char* text, int width) {
    CFontQV* font = Text_ActiveFont();
    if (!font) return 0;
    TStringList lines;
    Text_SplitLines(text, width, lines);
    int widest = 0;
    for (int i = 0; i < lines.Count(); ++i)
        widest = std::max(widest, font->GetStringWidth(lines.Line(i)));
    return widest;
}

int Text_StringHeight(char* text, int separation, int width) {
    CFontQV* font = Text_Begin(&separation);
    if (!font) return 0;
    TStringList lines;
    Text_SplitLines(text, width, lines);
    if (lines.Count() == 0) return 0;
    // The first line counts with its full height and each further one adds the separation: 3 lines
    // of height 16 at separation 20 give 16 + 40 = 56. The sum is made in 64 bits and clamped to
    // fit an int.
    const int64_t height = int64_t(font->GetLineHeight()) + int64_t(separation) * (lines.Count() - 1);
    return int(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

// Also resets the alpha and colour of the draw state, which text shares with other drawing. The
// default font is kept for the next use.
void Text_ResetState() {
    TextState& s = Text_State();
    s.currentFont = -1;
    s.hAlign = s.vAlign = 0;
    Graphics_SetAlpha(1.0f);
    Graphics_SetColour(Options_DrawColour());
}

void Text_Shutdown() {
    TextState& s = Text_State();
    s.defaultFont.reset();
    // Cleared together with defaultFont, since it may point to the font just destroyed.
    s.activeFont = nullptr;
    BuiltinFont_ForgetDebugTexture();
    Text_ResetState();
}
