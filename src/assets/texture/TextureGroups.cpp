/*
 * Reads two chunks into two file-level arrays, texture groups and named images, and answers
 * lookups by name, texture id or position. Each loader fills a local vector and moves it in at the
 * end, so a refused chunk never leaves half an array. Pointers from the lookups die with the next
 * successful load or reset. Page lists hold page numbers until TextureGroup_RemapPages turns them
 * into texture ids, so that has to run before a search by id; skeleton page textures come from
 * sprites that must already be loaded.
 */
#include "assets/texture/TextureGroups.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/texture/TexturePages.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"

#include <cstring>

namespace {

constexpr uint32_t kTGIN = ChunkId("TGIN");
constexpr uint32_t kEMBI = ChunkId("EMBI");

std::vector<TextureGroup> s_groups;
std::vector<EmbeddedImage> s_images;

uint64_t OffsetIn(const uint8_t* address) {
    return uint64_t(address - DataFile_Image());
}

struct List {
    uint32_t count = 0;
    const uint8_t* entries = nullptr;
};

// A count word and its entries, all inside the chunk.
List ReadList(const DataView& chunk, uint64_t chunkOffset, uint32_t offset, uint32_t group,
              const char* what) {
    uint32_t count = 0;
    // Offsets count from the start of the file. With the chunk at 1000, an offset of 1100 puts the
    // count at chunk byte 100 and the entries from 104; the first test keeps the unsigned
    // subtraction from wrapping.
    if (offset < chunkOffset || !chunk.ListCount(offset - chunkOffset, &count))
        DataFile_Refuse(kTGIN, offset, "texture group %u's %s list lies outside its chunk", group, what);
    return List{count, chunk.base + (offset - chunkOffset) + 4};
}

} // namespace

int TextureGroup_ListEntry(const uint8_t* list, int count, int i) {
    if (!list || i < 0 || i >= count) return -1;
    return int(Data_ReadLE32(list + size_t(i) * 4));
}

bool TGIN_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const DataView chunk{body, size};
    uint32_t version = 0;
    if (!chunk.U32(0, &version)) DataFile_Refuse(kTGIN, OffsetIn(body), "the chunk has no version");
    if (version > 1) {
        // Read past, as the rest of the file may still run: said, so that a
        // game without its groups is not a mystery.
        g_LogConsole->Output("TGIN chunk version %u is not read (versions up to 1 are): no texture groups\n",
                             version);
        return false;
    }
    const uint64_t at = OffsetIn(body);
    uint32_t count = 0;
    if (!chunk.ListCount(4, &count)) DataFile_Refuse(kTGIN, at, "the group count is larger than the chunk");
    const DataView file = DataFile_ImageView();

    std::vector<TextureGroup> groups(count);
    for (uint32_t g = 0; g < count; ++g) {
        uint32_t record = 0;
        chunk.U32(8 + uint64_t(g) * 4, &record);
        // The 24 bytes are six words: the name's offset, then those of the page, sprite, skeleton
        // sprite, font and tileset lists.
        if (record < at || !chunk.Contains(record - at, 24))
            DataFile_Refuse(kTGIN, record, "texture group %u's record lies outside its chunk", g);
        uint32_t fields[6] = {};
        for (int f = 0; f < 6; ++f)
            chunk.U32(record - at + uint64_t(f) * 4, &fields[f]);
        TextureGroup& group = groups[g];
        if (!file.Text(fields[0], &group.name) || !group.name)
            DataFile_Refuse(kTGIN, record, "texture group %u's name lies outside the file", g);
        const List pages = ReadList(chunk, at, fields[1], g, "page");
        const List sprites = ReadList(chunk, at, fields[2], g, "sprite");
        const List skeletons = ReadList(chunk, at, fields[3], g, "skeleton sprite");
        const List fonts = ReadList(chunk, at, fields[4], g, "font");
        const List tilesets = ReadList(chunk, at, fields[5], g, "tileset");
        group.spriteCount = int(sprites.count);
        group.sprites = sprites.entries;
        group.skeletonSpriteCount = int(skeletons.count);
        group.skeletonSprites = skeletons.entries;
        group.fontCount = int(fonts.count);
        group.fonts = fonts.entries;
        group.tilesetCount = int(tilesets.count);
        group.tilesets = tilesets.entries;

        group.pageCount = int(pages.count);
        group.textures.reserve(pages.count);
        for (uint32_t i = 0; i < pages.count; ++i)
            group.textures.push_back(int(Data_ReadLE32(pages.entries + size_t(i) * 4)));
        // These go after the pages and are texture ids already, which is why pageCount is kept
        // apart from textureCount. Pages 0 and 2 plus one atlas texture 17 give textures {0, 2,
        // 17}, pageCount 2 and textureCount 3.
        for (uint32_t s = 0; s < skeletons.count; ++s) {
            const int index = int(Data_ReadLE32(skeletons.entries + size_t(s) * 4));
            const CSprite* sprite = Sprite_Get(index);
            // A sprite that is missing or has no skeleton adds no textures but still counts in
            // skeletonSpriteCount.
            if (!sprite || !sprite->Skeleton()) continue;
            const int atlasPages = SkeletonSprite_PageCount(index);
            for (int p = 0; p < atlasPages; ++p)
                group.textures.push_back(SkeletonSprite_PageTexture(index, p));
        }
        group.textureCount = int(group.textures.size());
    }
    s_groups = std::move(groups);
    return true;
}

// Run once per load: entries are replaced in place, and a second pass would take texture ids for
// page numbers. Stopping at pageCount leaves the atlas textures alone.
void TextureGroup_RemapPages() {
    const int pages = TexturePages_Count();
    for (TextureGroup& group : s_groups)
        for (int i = 0; i < group.pageCount; ++i) {
            int& entry = group.textures[size_t(i)];
            // Numbers are unsigned in the file; a huge one stays as it is.
            if (uint32_t(entry) < uint32_t(pages)) entry = TexturePages_Texture(entry);
        }
}

const TextureGroup* TextureGroup_Find(const char* name) {
    if (!name) return nullptr;
    // The name needs no null test, since TGIN_Load refuses a group without one.
    for (const TextureGroup& group : s_groups)
        if (std::strcmp(group.name, name) == 0) return &group;
    return nullptr;
}

// The first group in file order wins when several share a texture.
const TextureGroup* TextureGroup_FindByTexture(int id) {
    for (const TextureGroup& group : s_groups)
        for (int texture : group.textures)
            if (texture == id) return &group;
    return nullptr;
}

int TextureGroup_Count() {
    return int(s_groups.size());
}

const TextureGroup* TextureGroup_At(int index) {
    return index >= 0 && index < TextureGroup_Count() ? &s_groups[size_t(index)] : nullptr;
}

void TextureGroups_Reset() {
    s_groups.clear();
}

bool EMBI_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const DataView chunk{body, size};
    uint32_t version = 0;
    if (!chunk.U32(0, &version)) DataFile_Refuse(kEMBI, OffsetIn(body), "the chunk has no version");
    // Version 0 is turned down here too, unlike in TGIN_Load, which reads 0 and 1.
    if (version != 1) {
        g_LogConsole->Output("EMBI chunk version %u is not read (only version 1 is): no embedded images\n", version);
        return false;
    }
    const uint64_t at = OffsetIn(body);
    uint32_t count = 0;
    // Each image takes two words, name and entry offset, so 3 images need bytes 8 to 31. The
    // product is 64-bit, so a huge count cannot wrap to a small size and pass.
    if (!chunk.U32(4, &count) || !chunk.Contains(8, uint64_t(count) * 8))
        DataFile_Refuse(kEMBI, at, "the image count is larger than the chunk");
    const DataView file = DataFile_ImageView();
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t name = 0, entry = 0;
        chunk.U32(8 + uint64_t(i) * 8, &name);
        chunk.U32(12 + uint64_t(i) * 8, &entry);
        if (!file.Text(name, &images[i].name))
            DataFile_Refuse(kEMBI, at, "embedded image %u's name lies outside the file", i);
        images[i].entry = TexturePage_EntryAt(entry, kEMBI);
    }
    s_images = std::move(images);
    return true;
}

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool contains) {
    if (!name) return nullptr;
    for (const EmbeddedImage& image : s_images) {
        // EMBI_Load lets a null name through, and both strstr and strcmp need a real string.
        if (!image.name) continue;
        // The stored name is searched for the given text, so with contains set "ui" finds
        // "gui_atlas"; the first hit in file order wins.
        if (contains ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0)
            return &image;
    }
    return nullptr;
}

int EmbeddedImage_Count() {
    return int(s_images.size());
}

void EmbeddedImages_Reset() {
    s_images.clear();
}

int SkeletonSprite_PageCount(int spriteIndex) {
    const CSprite* sprite = Sprite_Exists(spriteIndex) ? Sprite_Get(spriteIndex) : nullptr;
    return sprite && sprite->Skeleton() ? sprite->Skeleton()->GetPageCount() : 0;
}

// The page is passed on as given; TGIN_Load keeps it below SkeletonSprite_PageCount. A missing
// sprite or one without a skeleton gives -1.
int SkeletonSprite_PageTexture(int spriteIndex, int page) {
    const CSprite* sprite = Sprite_Exists(spriteIndex) ? Sprite_Get(spriteIndex) : nullptr;
    return sprite && sprite->Skeleton() ? sprite->Skeleton()->GetPageTexture(page) : -1;
}
