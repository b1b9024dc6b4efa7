// The texture and texture-group built-ins: GPU residency of textures and
// of whole groups, the contents of a group, and residency log lines.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "assets/builtins/TextureLog.h"
#include "assets/builtins/TextureResidency.h"
#include "assets/texture/TextureGroups.h"
#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/value/RefCountedString.h"

namespace {

// Set by F_TextureDebugMessages and read by LogTexture. At 0 nothing prints; any other value
// prints textures that belong to a group, and from 2 up the ones without a group print as well.
int s_debugLevel = 0;

// A group named by a string argument; none for another kind.
const char* GroupName(RValue* args, int argc) {
    // Null tells the callers to treat the argument as a texture id instead. A string value that
    // carries no string object gives "", so it still counts as a group name and is looked up as
    // one.
    if (argc < 1 || args[0].Kind() != RValueKind::String) return nullptr;
    return args[0].str ? args[0].str->Text() : "";
}

bool Resident(int id) {
    // The slot test must come first: the short circuit keeps the residency query from being made
    // for an id that has no texture.
    return Texture_HasSlot(id) && GR_Texture_IsResident(id);
}

// Prefetch or flush of a group or a texture id.
void ChangeResidency(RValue* result, RValue* args, int argc, const char* builtin, void (*change)(int)) {
    // Stored before the early returns, so the script gets -1 whether the group was missing, the id
    // had no slot or the change was made.
    RValue_AssignReal(result, -1.0);
    if (const char* name = GroupName(args, argc)) {
        const TextureGroup* group = TextureGroup_Find(name);
        if (!group) {
            g_LogConsole->Output("%s(): Texture group %s not found\n", builtin, name);
            return;
        }
        // Ids in the group that have no slot are passed over without a message, and the rest of
        // the group is still changed.
        for (int id : group->textures)
            if (Texture_HasSlot(id)) change(id);
        return;
    }
    // The argument is not a string here, so it is read as a number; an id without a slot changes
    // nothing and logs nothing.
    const int id = Arg_GetInt32(args, argc, 0);
    if (Texture_HasSlot(id)) change(id);
}

// One list of a group as an array; a missing group gives the empty array.
template <class Entry>
void GroupList(RValue* result, RValue* args, int argc, const char* countError, Entry entry) {
    // The empty array goes in first so that both a wrong argument count and an unknown group leave
    // an array in the result. The call at the end replaces it once the group is found.
    Resource_ReturnRealArray(result, {});
    if (argc != 1) {
        Error_Report("%s", countError);
        return;
    }
    const char* name = GroupName(args, argc);
    // An argument of another kind goes through Arg_GetString, and whatever text that yields is
    // looked up as the group name.
    const TextureGroup* group = TextureGroup_Find(name ? name : Arg_GetString(args, argc, 0));
    if (!group) return;
    Resource_ReturnRealArray(result, entry(*group));
}

// The byte lists of sprites, fonts and tilesets are decoded one entry at a time by
// TextureGroup_ListEntry, which is given the count as well as the index. Values become doubles for
// the real array; a count of 0 gives an empty one.
std::vector<double> ListOf(const uint8_t* list, int count) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(TextureGroup_ListEntry(list, count, i));
    return values;
}

void LogTexture(const char* what, int id, int width, int height) {
    // An id of -1 is dropped here, before the group search, at each level.
    if (s_debugLevel == 0 || id == -1) return;
    if (const TextureGroup* group = TextureGroup_FindByTexture(id)) {
        g_DebugConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                               group->name ? group->name : "", id, width, height);
    } else if (s_debugLevel >= 2) {
        g_DebugConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, id,
                               width, height);
    }
}

} // namespace

void Texture_LogFlushed(int id, int width, int height) {
    LogTexture("flushed", id, width, height);
}

void Texture_LogUnpacked(int id, int width, int height) {
    LogTexture("unpacked", id, width, height);
}

void F_TextureIsReady(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A group is ready only when each of its textures is resident, so the first one that is not
    // ends the search with 0. A listed id without a slot also makes the group not ready, although
    // ChangeResidency skips such ids. A group with no textures gives 1.
    if (const char* name = GroupName(args, argc)) {
        const TextureGroup* group = TextureGroup_Find(name);
        if (!group) {
            g_LogConsole->Output("texture_is_ready(): Texture group %s not found\n", name);
            RValue_AssignReal(result, 0.0);
            return;
        }
        for (int id : group->textures) {
            if (!Resident(id)) {
                RValue_AssignReal(result, 0.0);
                return;
            }
        }
        RValue_AssignReal(result, 1.0);
        return;
    }
    // An id without a slot gives 0, the same answer as a texture that is not resident.
    RValue_AssignReal(result, Resident(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

void F_TexturePrefetch(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeResidency(result, args, argc, "texture_prefetch", GR_Texture_Prefetch);
}

void F_TextureFlush(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeResidency(result, args, argc, "texture_flush", GR_Texture_Flush);
}

void F_TexturegroupGetTextures(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Texture ids are already held as a range of numbers, so they are converted directly and do
    // not need ListOf as the other three lists do.
    GroupList(
        result, args, argc, "texturegroup_get_textures() - needs the name of the texture group",
        [](const TextureGroup& g) { return std::vector<double>(g.textures.begin(), g.textures.end()); });
}

void F_TexturegroupGetSprites(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GroupList(result, args, argc, "texturegroup_get_sprites() - needs the name of the texture group",
              [](const TextureGroup& g) { return ListOf(g.sprites, g.spriteCount); });
}

void F_TexturegroupGetFonts(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GroupList(result, args, argc, "texturegroup_get_fonts() - needs the name of the texture group",
              [](const TextureGroup& g) { return ListOf(g.fonts, g.fontCount); });
}

void F_TexturegroupGetTilesets(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    GroupList(result, args, argc, "texturegroup_get_tilesets() - needs the name of the texture group",
              [](const TextureGroup& g) { return ListOf(g.tilesets, g.tilesetCount); });
}

void F_TextureDebugMessages(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // The level is stored as given, with no range check, and it stays in force until the next
    // call. The result is -1, not the previous level.
    s_debugLevel = Arg_GetInt32(args, argc, 0);
    RValue_AssignReal(result, -1.0);
}
