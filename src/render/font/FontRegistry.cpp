/*
 * Keeps the fonts of the running game in numbered slots and answers lookups, additions,
 * replacements and deletions by slot number. FONT_Load fills the slots in one go from the data
 * file, while later additions build a font first and then pass it to FontRegistry_Append, which
 * keeps it only if the build succeeded. One shared state owns the fonts, so a pointer from
 * Font_Get lasts only as long as that font stays in its slot. Font_InstallRegistry connects these
 * functions to the asset built-ins, the chunk reader and the resource counter.
 */
#include "render/font/FontRegistry.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/datafile/RecordList.h"
#include "assets/header/GameHeader.h"
#include "assets/services/AssetNames.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "core/base/DataFileError.h"
#include "data/misc/MiscServices.h"
#include "script/text/UTF8.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Null until Font_Init manages to create it, and null again after Font_Shutdown.
FT_Library Font_FreeTypeLibrary = nullptr;

namespace {

constexpr uint32_t kFontRegistryChunk = ChunkId("FONT");

// The three vectors run in parallel and are resized together. Slots from count on are spare room,
// so loops and bounds checks go by count and not by the vector size.
struct FontRegistryState {
    std::vector<std::unique_ptr<CFontQV>> fonts; // size == capacity
    std::vector<std::string> names;
    // Tells a slot without a name from one whose stored name happens to be empty.
    std::vector<bool> named;
    int count = 0;
};

FontRegistryState& FontRegistry_State() {
    static FontRegistryState state;
    return state;
}

void FontRegistry_Resize(int capacity) {
    FontRegistryState& r = FontRegistry_State();
    r.fonts.resize(size_t(capacity));
    r.names.resize(size_t(capacity));
    r.named.resize(size_t(capacity));
}

// Appends a slot for font; -1 (slot given back) when the font is invalid.
int FontRegistry_Append(std::unique_ptr<CFontQV> font) {
    FontRegistryState& r = FontRegistry_State();
    // A chunk of 3 fonts leaves vectors of exactly 3, so the first addition grows them to 8 and
    // takes slot 3, under the name __newfont3. The next four additions need no growth.
    if (r.count == int(r.fonts.size())) FontRegistry_Resize(r.count + 5);
    ++r.count;
    const int slot = r.count - 1;
    if (!font->valid) {
        // The number is given back, so the next font that builds gets this same slot. Any growth
        // of the vectors stays.
        --r.count;
        return -1;
    }
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", slot);
    r.fonts[size_t(slot)] = std::move(font);
    r.names[size_t(slot)] = name;
    r.named[size_t(slot)] = true;
    return slot;
}

// One code point per sprite frame, counting up from first.
std::string FontRegistry_SpriteCharacters(int sprite, int first) {
    // A sprite that makes no font gets no text: a skeleton counts 2^31 - 1 frames.
    CSprite* s = Font_SpriteCanHoldGlyphs(sprite) ? Sprite_Get(sprite) : nullptr;
    const int frames = s ? std::max(0, s->FrameCount()) : 0;
    // Four bytes per frame is the longest UTF-8 sequence. With first 65 and 3 frames, 13 bytes are
    // set aside, p moves on by 3, and the resize below cuts the text to "ABC".
    std::string text(size_t(frames) * 4 + 1, '\0');
    char* p = text.data();
    // Counted in 32 bits without sign: a first near the largest int runs
    // past it.
    for (int i = 0; i < frames; ++i)
        UTF8_PutChar(&p, uint32_t(first) + uint32_t(i));
    text.resize(size_t(p - text.data()));
    return text;
}

bool FontRegistry_HookInfo(int index, FontInfo* info) {
    CFontQV* f = Font_Get(index);
    if (!f) return false;
    // The pointer is borrowed from the font and is good only while that font exists.
    info->faceName = f->hasName ? f->name.c_str() : nullptr;
    info->size = f->size;
    info->bold = f->bold;
    info->italic = f->italic;
    info->first = f->first;
    info->last = f->last;
    return true;
}

bool FontRegistry_HookExists(int index) {
    return Font_Get(index) != nullptr;
}

const char* FontRegistry_HookName(int index) {
    FontRegistryState& r = FontRegistry_State();
    if (!Font_Get(index) || !r.named[size_t(index)]) return "<undefined>";
    return r.names[size_t(index)].c_str();
}

int FontRegistry_HookAddFile(const char* fileName, float size, bool bold, bool italic, int first, int last,
                             bool antiAlias) {
    // Has to be set before the call below, because Font_AddFromFile takes no such argument and
    // reads this global. The setting stays in force for later additions.
    Font_AddAntiAlias = antiAlias;
    return Font_AddFromFile(fileName, size, bold, italic, first, last);
}

int FontRegistry_HookAddSprite(int sprite, int first, const char* map, bool proportional, int separation) {
    // With a map the characters come from it and first is not used; without one they count up from
    // first.
    return map ? Font_AddSpriteExt(sprite, map, proportional, separation)
               : Font_AddSprite(sprite, first, proportional, separation);
}

bool FontRegistry_HookReplace(int index, int sprite, int first, const char* map, bool proportional, int separation) {
    return map ? Font_ReplaceSpriteExt(index, sprite, map, proportional, separation)
               : Font_ReplaceSprite(index, sprite, first, proportional, separation);
}

bool FontRegistry_HookDelete(int index) {
    if (!Font_Get(index)) return false;
    FontRegistryState& r = FontRegistry_State();
    // Only the slot is emptied. Neither count nor the other slots move, so font indexes already
    // stored by game code keep their meaning.
    r.fonts[size_t(index)].reset();
    r.names[size_t(index)].clear();
    r.named[size_t(index)] = false;
    return true;
}

// The name asset lookups and the resource object list: none for an empty
// or unnamed slot.
const char* FontRegistry_AssetName(int index) {
    FontRegistryState& r = FontRegistry_State();
    return Font_Get(index) && r.named[size_t(index)] ? r.names[size_t(index)].c_str() : nullptr;
}

// Filled by position, so the order here must follow the field order of FontRegistryHooks.
const FontRegistryHooks kFontRegistry_Hooks = {FontRegistry_HookExists,    FontRegistry_HookName,
                                               FontRegistry_HookInfo,      FontRegistry_HookAddFile,
                                               FontRegistry_HookAddSprite, FontRegistry_HookReplace,
                                               FontRegistry_HookDelete};

} // namespace

// After a FreeType error the library stays null, so a later call tries again. The slots are
// emptied either way.
void Font_Init() {
    if (!Font_FreeTypeLibrary) {
        const FT_Error e = FT_Init_FreeType(&Font_FreeTypeLibrary);
        if (e) {
            g_DebugConsole->Output("Error while initialising FreeType %d\n", e);
            Font_FreeTypeLibrary = nullptr;
        }
    }
    FontRegistryState& r = FontRegistry_State();
    r.fonts.clear();
    r.names.clear();
    r.named.clear();
    r.count = 0;
}

bool FONT_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const DataView chunk{body, size};
    // Where the chunk body starts within the whole data image, so body must point into that image.
    const uint64_t at = uint64_t(body - DataFile_Image());
    const uint32_t count = RecordList_Count(chunk, at, kFontRegistryChunk, "font");
    const uint8_t version = Game_Header().bytecodeVersion;
    // Every entry is read before the registry changes, so a refused chunk
    // leaves no half-read fonts behind.
    std::vector<std::unique_ptr<CFontQV>> fonts(count);
    std::vector<std::string> names(count);
    std::vector<bool> named(count);
    RecordList_ForEach(chunk, at, kFontRegistryChunk, "font", 11 * 4, [&](const NamedRecord& record) {
        auto font = std::make_unique<CFontQV>();
        font->LoadFromChunk(chunk, at, record.offset, version);
        fonts[record.index] = std::move(font);
        names[record.index] = record.name;
        named[record.index] = true;
    });
    // Moving the new vectors in destroys the fonts held before. All three have exactly count
    // elements, which keeps them parallel and leaves no spare slot.
    FontRegistryState& r = FontRegistry_State();
    r.fonts = std::move(fonts);
    r.names = std::move(names);
    r.named = std::move(named);
    r.count = int(count);
    return true;
}

int Font_AddFromFile(const char* fileName, float size, bool bold, bool italic, int first, int last) {
    auto font = std::make_unique<CFontQV>();
    font->BuildFromFile(fileName ? fileName : "", size, bold, italic, first, last, Font_AddAntiAlias);
    return FontRegistry_Append(std::move(font));
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation) {
    // The temporary string lives until the whole call has returned, so the pointer passed on is
    // good for as long as the build needs it.
    return Font_AddSpriteExt(sprite, FontRegistry_SpriteCharacters(sprite, first).c_str(), proportional, separation);
}

int Font_AddSpriteExt(int sprite, const char* characters, bool proportional, int separation) {
    auto font = std::make_unique<CFontQV>();
    font->BuildFromSprite(sprite, characters, proportional, separation);
    return FontRegistry_Append(std::move(font));
}

// Null both for an index out of range and for a slot whose font was deleted. The registry keeps
// ownership.
CFontQV* Font_Get(int index) {
    FontRegistryState& r = FontRegistry_State();
    if (index < 0 || index >= r.count) return nullptr;
    return r.fonts[size_t(index)].get();
}

// An exact, case-sensitive match in slot order: if two fonts share a name, the lower index wins.
int Font_Find(const char* name) {
    if (!name) return -1;
    FontRegistryState& r = FontRegistry_State();
    for (int i = 0; i < r.count; ++i)
        if (r.fonts[size_t(i)] && r.named[size_t(i)] && r.names[size_t(i)] == name) return i;
    return -1;
}

// Counts emptied slots too, so it is the upper bound for indexes. With 4 fonts loaded and one
// deleted this gives 4, and Font_CountLoaded gives 3.
int Font_GetCount() {
    return FontRegistry_State().count;
}

int Font_CountLoaded() {
    int n = 0;
    for (int i = 0; i < Font_GetCount(); ++i)
        n += Font_Get(i) != nullptr;
    return n;
}

bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation) {
    return Font_ReplaceSpriteExt(index, sprite, FontRegistry_SpriteCharacters(sprite, first).c_str(), proportional,
                                 separation);
}

bool Font_ReplaceSpriteExt(int index, int sprite, const char* characters, bool proportional, int separation) {
    FontRegistryState& r = FontRegistry_State();
    if (index < 0 || index >= r.count) return false;
    // The new font is built beside the old one, so a failed build leaves the slot as it was. On
    // success only the font changes: index and name stay.
    auto font = std::make_unique<CFontQV>();
    font->BuildFromSprite(sprite, characters, proportional, separation);
    if (!font->valid) return false;
    r.fonts[size_t(index)] = std::move(font);
    return true;
}

// Textures are released while the font objects still exist, since Font_Init then clears the vector
// that owns them.
void Font_FreeAll() {
    FontRegistryState& r = FontRegistry_State();
    for (auto& f : r.fonts)
        if (f) f->ReleaseTexture();
    Font_Init();
}

void Font_Shutdown() {
    // This must come before the library is closed: it runs Font_Init, which would create the
    // library again if the pointer were already null.
    Font_FreeAll();
    if (Font_FreeTypeLibrary) FT_Done_FreeType(Font_FreeTypeLibrary);
    Font_FreeTypeLibrary = nullptr;
}

void Font_InstallRegistry() {
    FontRegistry_SetHooks(&kFontRegistry_Hooks);
    // Static because its address is handed over and must stay good after this function returns.
    static const AssetKindLookup fonts = {Font_Find, FontRegistry_AssetName, Font_GetCount};
    AssetKind_SetLookup(kAssetFont, &fonts);
    DataFile_SetChunkReader(kFontRegistryChunk, FONT_Load);
    DataFile_AddRegistryReset(Font_Init);
    Resource_SetCounter(ResourceKind::Fonts, Font_CountLoaded);
}
