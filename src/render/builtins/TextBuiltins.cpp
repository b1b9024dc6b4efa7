/*
 * Turns script calls for drawing and measuring text into calls on the Text_ functions, and reads
 * or sets the font and alignment held behind them. The draw built-ins format argument 2, whatever
 * its kind, into a temporary string, read the numbers around it and pass them all on. The
 * measuring ones copy a string argument and return a real. Both kinds of temporary are freed by a
 * destructor when the built-in returns. GraphicsBuiltins_RegisterText enters the functions in the
 * built-in registry under their script names.
 */
#include "render/builtins/TextBuiltins.h"

#include "core/base/CString.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/memory/MemoryManager.h"
#include "core/value/ValueText.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/font/Text.h"

namespace {

// A text made from a value, freed when it goes.
struct TextBuiltins_Scratch {
    // The member's nullptr initialiser has already run when this body passes the address on to be
    // filled. 1024 is the size of the work buffer, not of the block that is kept, which is a copy
    // cut to the text.
    explicit TextBuiltins_Scratch(const RValue* value) { Graphics_ValueToText(value, 1024, &text); }
    ~TextBuiltins_Scratch() {
        if (text) MemoryManager::Free(text);
    }
    // Copying is off because two owners of one pointer would free the same block twice.
    TextBuiltins_Scratch(const TextBuiltins_Scratch&) = delete;
    TextBuiltins_Scratch& operator=(const TextBuiltins_Scratch&) = delete;
    char* text = nullptr;
};

// A copy of a string argument, for measuring.
struct TextBuiltins_Copy {
    // The argument is taken as a string through Arg_GetString, where the draw calls format a value
    // of any kind. The duplicate belongs to this object alone, so freeing it leaves the argument's
    // own string untouched.
    TextBuiltins_Copy(const RValue* args, int argc, int index) : text(String_Dup(Arg_GetString(args, argc, index))) {}
    ~TextBuiltins_Copy() {
        if (text) MemoryManager::Free(text);
    }
    TextBuiltins_Copy(const TextBuiltins_Copy&) = delete;
    TextBuiltins_Copy& operator=(const TextBuiltins_Copy&) = delete;
    char* text;
};

// An index at or past argc gives a default RValue, which avoids a read past the end of args. It is
// static so that the returned pointer stays valid after the call.
const RValue* TextBuiltins_Arg(const RValue* args, int argc, int index) {
    static const RValue undefined{};
    return index < argc ? &args[index] : &undefined;
}

// Colours c1..c4 and alpha from args[at..at+4].
struct TextBuiltins_Colours {
    uint32_t c[4];
    float alpha;
};
// With at = 3, arguments 3 to 6 become c[0] to c[3] and argument 7 the alpha. Colours are read as
// signed integers and converted to unsigned, which keeps their bits: -1 becomes 0xFFFFFFFF.
TextBuiltins_Colours TextBuiltins_ReadColours(const RValue* args, int argc, int at) {
    TextBuiltins_Colours out{};
    for (int k = 0; k < 4; ++k)
        out.c[k] = uint32_t(Arg_GetInt32(args, argc, at + k));
    out.alpha = Arg_GetFloat(args, argc, at + 4);
    return out;
}

void F_DrawText(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    TextBuiltins_Scratch text(TextBuiltins_Arg(args, argc, 2));
    // -1 fills the places of the separation and width that draw_text_ext takes from the script.
    Text_Draw(x, y, text.text, -1, -1);
}

void F_DrawTextExt(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    TextBuiltins_Scratch text(TextBuiltins_Arg(args, argc, 2));
    const int sep = Arg_GetInt32(args, argc, 3), w = Arg_GetInt32(args, argc, 4);
    Text_Draw(x, y, text.text, sep, w);
}

void F_DrawTextColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    TextBuiltins_Scratch text(TextBuiltins_Arg(args, argc, 2));
    // Five values follow the text, so 3 + 5 gives the 8 arguments of the registered row.
    const TextBuiltins_Colours c = TextBuiltins_ReadColours(args, argc, 3);
    Text_DrawColour(x, y, text.text, -1, -1, c.c[0], c.c[1], c.c[2], c.c[3], c.alpha);
}

void F_DrawTextExtColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    TextBuiltins_Scratch text(TextBuiltins_Arg(args, argc, 2));
    const int sep = Arg_GetInt32(args, argc, 3), w = Arg_GetInt32(args, argc, 4);
    // Separation and width push the colours back to argument 5, which makes the alpha argument 9,
    // the last of 10.
    const TextBuiltins_Colours c = TextBuiltins_ReadColours(args, argc, 5);
    Text_DrawColour(x, y, text.text, sep, w, c.c[0], c.c[1], c.c[2], c.c[3], c.alpha);
}

void F_DrawTextTransformed(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    TextBuiltins_Scratch text(TextBuiltins_Arg(args, argc, 2));
    // The three transform values follow the text directly here; in the ext forms they sit at 5 to
    // 7, behind separation and width.
    const float xs = Arg_GetFloat(args, argc, 3), ys = Arg_GetFloat(args, argc, 4), a = Arg_GetFloat(args, argc, 5);
    Text_DrawTransformed(x, y, text.text, -1, -1, xs, ys, a);
}

void F_DrawTextExtTransformed(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    TextBuiltins_Scratch text(TextBuiltins_Arg(args, argc, 2));
    const int sep = Arg_GetInt32(args, argc, 3), w = Arg_GetInt32(args, argc, 4);
    const float xs = Arg_GetFloat(args, argc, 5), ys = Arg_GetFloat(args, argc, 6), a = Arg_GetFloat(args, argc, 7);
    Text_DrawTransformed(x, y, text.text, sep, w, xs, ys, a);
}

void F_DrawTextTransformedColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    TextBuiltins_Scratch text(TextBuiltins_Arg(args, argc, 2));
    const float xs = Arg_GetFloat(args, argc, 3), ys = Arg_GetFloat(args, argc, 4), a = Arg_GetFloat(args, argc, 5);
    const TextBuiltins_Colours c = TextBuiltins_ReadColours(args, argc, 6);
    Text_DrawTransformedColour(x, y, text.text, -1, -1, xs, ys, a, c.c[0], c.c[1], c.c[2], c.c[3], c.alpha);
}

void F_DrawTextExtTransformedColour(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, argc, 0), y = Arg_GetFloat(args, argc, 1);
    TextBuiltins_Scratch text(TextBuiltins_Arg(args, argc, 2));
    const int sep = Arg_GetInt32(args, argc, 3), w = Arg_GetInt32(args, argc, 4);
    const float xs = Arg_GetFloat(args, argc, 5), ys = Arg_GetFloat(args, argc, 6), a = Arg_GetFloat(args, argc, 7);
    // Position and text take 3 arguments, separation and width 2, the transform 3; the colours
    // therefore start at 8 and the alpha is argument 12, the last of 13.
    const TextBuiltins_Colours c = TextBuiltins_ReadColours(args, argc, 8);
    Text_DrawTransformedColour(x, y, text.text, sep, w, xs, ys, a, c.c[0], c.c[1], c.c[2], c.c[3], c.alpha);
}

void F_StringWidth(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TextBuiltins_Copy text(args, argc, 0);
    RValue_AssignReal(result, Text_StringWidth(text.text, -1));
}

void F_StringHeight(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TextBuiltins_Copy text(args, argc, 0);
    // Both layout values are -1, as in draw_text, so the height is measured with the same settings
    // that draw_text draws with.
    RValue_AssignReal(result, Text_StringHeight(text.text, -1, -1));
}

void F_StringWidthExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TextBuiltins_Copy text(args, argc, 0);
    Arg_GetInt32(args, argc, 1); // the separation is read (and checked) but plays no part in a width
    const int w = Arg_GetInt32(args, argc, 2);
    RValue_AssignReal(result, Text_StringWidth(text.text, w));
}

void F_StringHeightExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    TextBuiltins_Copy text(args, argc, 0);
    // Unlike the width, the height depends on the separation, so both values are passed on.
    const int sep = Arg_GetInt32(args, argc, 1), w = Arg_GetInt32(args, argc, 2);
    RValue_AssignReal(result, Text_StringHeight(text.text, sep, w));
}

void F_DrawSetFont(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    // The id goes on unchecked; whether such a font exists is not tested at this level.
    Text_SetFont(Arg_GetInt32(args, argc, 0));
}

void F_DrawGetFont(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, Text_GetFont());
}

void F_DrawSetHAlign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Text_SetHAlign(Arg_GetInt32(args, argc, 0));
}

void F_DrawGetHAlign(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, Text_GetHAlign());
}

void F_DrawSetVAlign(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Text_SetVAlign(Arg_GetInt32(args, argc, 0));
}

void F_DrawGetVAlign(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, Text_GetVAlign());
}

} // namespace

// Formats into a work block, then hands out a duplicate, so a short text does not hold on to the
// full capacity. The return value and *text are the same pointer and must be freed only once.
char* Graphics_ValueToText(const RValue* value, size_t capacity, char** text) {
    // A capacity of 0 is raised to 1, so the allocation is at least one byte.
    capacity = capacity ? capacity : 1;
    char* base = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    char* position = base;
    // position starts equal to base, so the text is written from the start of the block.
    RValue_AppendText(base, position, capacity, value);
    // Trimmed to the text.
    char* trimmed = String_Dup(base ? base : "");
    // The work block may go only after the duplicate has been made from it.
    if (base) MemoryManager::Free(base);
    *text = trimmed;
    return trimmed;
}

// The number in each row is the script argument count and must match the highest index its
// function reads, plus one. The colour and color spellings share one function, so a change to it
// reaches both names.
void GraphicsBuiltins_RegisterText() {
    static const BuiltinRow kRows[] = {
        {"draw_text", F_DrawText, 3},
        {"draw_text_ext", F_DrawTextExt, 5},
        {"draw_text_colour", F_DrawTextColour, 8},
        {"draw_text_color", F_DrawTextColour, 8},
        {"draw_text_ext_colour", F_DrawTextExtColour, 10},
        {"draw_text_ext_color", F_DrawTextExtColour, 10},
        {"draw_text_transformed", F_DrawTextTransformed, 6},
        {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
        {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
        {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
        {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
        {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
        {"string_width", F_StringWidth, 1},
        {"string_height", F_StringHeight, 1},
        {"string_width_ext", F_StringWidthExt, 3},
        {"string_height_ext", F_StringHeightExt, 3},
        {"draw_set_font", F_DrawSetFont, 1},
        {"draw_get_font", F_DrawGetFont, 0},
        {"draw_set_halign", F_DrawSetHAlign, 1},
        {"draw_get_halign", F_DrawGetHAlign, 0},
        {"draw_set_valign", F_DrawSetVAlign, 1},
        {"draw_get_valign", F_DrawGetVAlign, 0},
    };
    Builtin_Register(kRows);
}
