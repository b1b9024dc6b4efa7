// The font built-ins: queries of fonts, and fonts made from font files and
// sprites, over the font registry.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/FontRegistry.h"
#include "assets/builtins/ResourceValues.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"

#include <string>

namespace {

// Fonts made from font files take this choice when they are built.
bool s_antiAlias = true;

// A numeric query: the field, or missing when there is no font.
template <class Read> void FontQuery(RValue* result, RValue* args, int argc, double missing, Read read) {
    // info starts with its in-class defaults, and read runs only when a font was found, so a miss
    // never shows those defaults; the caller's missing value is used instead.
    FontInfo info;
    const bool found = Font_GetInfo(Arg_GetInt32(args, argc, 0), &info);
    RValue_AssignReal(result, found ? read(info) : missing);
}

// Shared body of the two add rows. The arguments are sprite, then first or map, then proportional
// and separation; withMap decides whether argument 1 is read as a number or as a string.
void AddFromSprite(RValue* result, RValue* args, int argc, bool withMap) {
    const int sprite = Arg_GetInt32(args, argc, 0);
    const int first = withMap ? 0 : Arg_GetInt32(args, argc, 1);
    const std::string map = withMap ? Arg_GetString(args, argc, 1) : "";
    const bool proportional = Arg_GetBool(args, argc, 2);
    const int separation = Arg_GetInt32(args, argc, 3);
    // The sprite is checked here so that a bad index gets its own message and -1 without reaching
    // the font registry.
    if (!Sprite_Exists(sprite)) {
        RValue_AssignReal(result, -1.0);
        Error_Report("Trying to create font from non-existing sprite.");
        return;
    }
    // map.c_str() is never null, so the null that means "count up from first" has to be passed
    // explicitly. The pointer is good only while the local map lives, which covers this call and
    // no longer.
    RValue_AssignReal(
        result, Font_AddFromSprite(sprite, first, withMap ? map.c_str() : nullptr, proportional, separation));
}

// Works as AddFromSprite does with the font index put in front, so the others move up one place:
// sprite is 1, first or map 2, proportional 3 and separation 4.
void ReplaceFromSprite(RValue* result, RValue* args, int argc, bool withMap) {
    const int font = Arg_GetInt32(args, argc, 0);
    const int sprite = Arg_GetInt32(args, argc, 1);
    const int first = withMap ? 0 : Arg_GetInt32(args, argc, 2);
    const std::string map = withMap ? Arg_GetString(args, argc, 2) : "";
    const bool proportional = Arg_GetBool(args, argc, 3);
    const int separation = Arg_GetInt32(args, argc, 4);
    // The font is tested before the sprite, so with both missing only the font error is raised.
    // result is not written on this way out.
    if (!Font_Exists(font)) {
        Error_Report("Trying to replace non-existing font.");
        return;
    }
    if (!Sprite_Exists(sprite)) {
        RValue_AssignReal(result, 0.0);
        Error_Report("Trying to replace font from non-existing sprite.");
        return;
    }
    const bool replaced = Font_ReplaceFromSprite(font, sprite, first, withMap ? map.c_str() : nullptr,
                                                 proportional, separation);
    RValue_AssignReal(result, replaced ? 1.0 : 0.0);
}

} // namespace

// The size passed in is not looked at; the answer is 0 for any call.
void F_FontSetCacheSize(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, 0.0);
}

void F_FontExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, Font_Exists(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

// Font_GetName has a text for an index without a font too, so no existence check is needed here.
void F_FontGetName(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    Resource_ReturnName(result, Font_GetName(index));
}

void F_FontGetFontname(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FontInfo info;
    const bool found = Font_GetInfo(Arg_GetInt32(args, argc, 0), &info);
    // faceName is null by default, so a found font alone does not prove that there is a text to
    // assign; both tests are needed.
    result->AssignCString(found && info.faceName ? info.faceName : "");
}

void F_FontGetSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FontQuery(result, args, argc, 0.0, [](const FontInfo& f) { return double(f.size); });
}

void F_FontGetBold(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FontQuery(result, args, argc, 0.0, [](const FontInfo& f) { return f.bold ? 1.0 : 0.0; });
}

void F_FontGetItalic(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FontQuery(result, args, argc, 0.0, [](const FontInfo& f) { return f.italic ? 1.0 : 0.0; });
}

// -1 marks a missing font because 0 is a possible first character.
void F_FontGetFirst(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FontQuery(result, args, argc, -1.0, [](const FontInfo& f) { return double(f.first); });
}

void F_FontGetLast(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    FontQuery(result, args, argc, -1.0, [](const FontInfo& f) { return double(f.last); });
}

// Sets the shared choice that F_FontAdd reads when it is next called; result is not written.
void F_FontAddEnableAa(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    s_antiAlias = Arg_GetBool(args, argc, 0);
}

void F_FontAddGetEnableAa(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, s_antiAlias ? 1.0 : 0.0);
}

// s_antiAlias is passed by value at the time of the call, so switching it later hands nothing to
// the font made here.
void F_FontAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::string file = Arg_GetString(args, argc, 0);
    const float size = Arg_GetFloat(args, argc, 1);
    const bool bold = Arg_GetBool(args, argc, 2), italic = Arg_GetBool(args, argc, 3);
    const int first = Arg_GetInt32(args, argc, 4), last = Arg_GetInt32(args, argc, 5);
    RValue_AssignReal(result, Font_AddFromFile(file.c_str(), size, bold, italic, first, last, s_antiAlias));
}

void F_FontAddSprite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromSprite(result, args, argc, false);
}

void F_FontAddSpriteExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    AddFromSprite(result, args, argc, true);
}

void F_FontReplaceSprite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ReplaceFromSprite(result, args, argc, false);
}

void F_FontReplaceSpriteExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ReplaceFromSprite(result, args, argc, true);
}

// A missing font raises an error and leaves result alone; a found one answers 1 or 0 for whether
// the registry removed it.
void F_FontDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int index = Arg_GetInt32(args, argc, 0);
    if (!Font_Exists(index)) {
        Error_Report("Trying to delete non-existing font.");
        return;
    }
    RValue_AssignReal(result, Font_Delete(index) ? 1.0 : 0.0);
}
