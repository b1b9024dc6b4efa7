/*
 * Turns the TXTR chunk into textures and points the TPAG entries at them. TXTR_Load first checks
 * all page records, then creates one texture per page in s_pageTextures, and last overwrites the
 * page index inside each listed entry of the data image with a texture id. TPAG has to be read
 * earlier, because its list is taken from the loader state. The rewrite happens in place and is
 * one-way: a second pass over the same image would take texture ids for page indexes.
 */
#include "assets/texture/TexturePages.h"
#include "assets/texture/TextureGroups.h"

#include "assets/datafile/RecordList.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kTXTR = ChunkId("TXTR");
constexpr uint32_t kTPAG = ChunkId("TPAG");

// Indexed by page number as the file counts pages; the value is the texture id that Texture_Create
// returned.
std::vector<int> s_pageTextures;

// The address must point into the data image; the result is the file offset used in refusals.
uint64_t PageOffsetIn(const uint8_t* address) {
    return uint64_t(address - DataFile_Image());
}

} // namespace

void TexturePages_Reset() {
    s_pageTextures.clear();
}

int TexturePages_Count() {
    return int(s_pageTextures.size());
}

int TexturePages_Texture(int page) {
    return page >= 0 && page < TexturePages_Count() ? s_pageTextures[size_t(page)] : -1;
}

TexturePageEntry* TexturePage_EntryAt(uint32_t offset, uint32_t chunkId) {
    if (offset == 0) return nullptr;
    // All 22 bytes must fit, not just the first, since callers read and write the entry through
    // the returned pointer.
    if (!DataFile_ImageView().Contains(offset, sizeof(TexturePageEntry)))
        DataFile_Refuse(chunkId, offset, "a texture page entry at %u lies outside the file", offset);
    return reinterpret_cast<TexturePageEntry*>(DataFile_Image() + offset);
}

bool TXTR_Load(const uint8_t* body, uint32_t size, uint8_t* base) {
    const DataView file = DataFile_ImageView();
    const uint64_t at = PageOffsetIn(body);
    const DataFileLoaderState& state = DataFile_State();
    if (!state.texturePageList)
        DataFile_Refuse(kTXTR, at, "texture pages without a texture page entry (TPAG) chunk before them");
    const DataView chunk{body, size};
    const uint32_t count = RecordList_Count(chunk, at, kTXTR, "page");
    const bool newMode = Game_Header().newMode;
    // The newer record is flags, mip levels, data offset (12 bytes); the older one lacks the mip
    // levels (8 bytes).
    const uint64_t recordSize = newMode ? 12 : 8;

    struct Page {
        uint32_t flags;
        uint32_t mipLevels;
        uint32_t data;
    };
    std::vector<Page> pages(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        // Offset words follow the 4-byte count, so page 2's is at 12. They count from the file
        // start, which is why the record itself is read through file and not chunk.
        chunk.U32(4 + uint64_t(i) * 4, &record);
        if (record == 0) DataFile_Refuse(kTXTR, at, "texture page %u has no record", i);
        if (!file.Contains(record, recordSize))
            DataFile_Refuse(kTXTR, record, "texture page %u's record lies outside the file", i);
        Page& page = pages[i];
        file.U32(record, &page.flags);
        page.mipLevels = 0;
        if (newMode) file.U32(record + 4, &page.mipLevels);
        // The data offset is the last word of either layout: at +8 of 12 bytes or at +4 of 8.
        file.U32(record + recordSize - 4, &page.data);
        if (page.data == 0 || page.data >= file.size)
            DataFile_Refuse(kTXTR, record, "texture page %u's image lies outside the file", i);
    }
    // A page's image runs to the next page's image, or to the end of the file.
    std::vector<uint32_t> starts;
    for (const Page& page : pages)
        starts.push_back(page.data);
    // Pages may list their images in any order, so the ends are looked up in a sorted copy.
    std::sort(starts.begin(), starts.end());

    s_pageTextures.assign(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        const Page& page = pages[i];
        // upper_bound skips equal starts, so pages sharing an image get its full length: with
        // starts 100, 100 and 500, both pages at 100 are 400 bytes long.
        auto next = std::upper_bound(starts.begin(), starts.end(), page.data);
        const uint64_t end = next == starts.end() ? file.size : *next;
        const int id = Texture_Create(base + page.data, size_t(end - page.data), (page.flags & 1) != 0);
        s_pageTextures[i] = id;
        if (newMode && page.mipLevels != 0) Texture_SetMipmaps(id, int(page.mipLevels));
    }

    // Page indexes of the entries become texture ids.
    const DataView list{state.texturePageList, state.texturePageListSize};
    uint32_t entries = 0;
    if (!list.ListCount(0, &entries))
        DataFile_Refuse(kTPAG, PageOffsetIn(state.texturePageList), "the entry count is larger than the chunk");
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t offset = 0;
        list.U32(4 + uint64_t(i) * 4, &offset);
        TexturePageEntry* entry = TexturePage_EntryAt(offset, kTPAG);
        if (!entry) continue;
        const int page = entry->texture;
        if (page < 0 || page >= int(count)) {
            g_LogConsole->Output("what!!!!\n");
            // Out of range is out of range: the page number must not stand
            // for whatever texture a game later makes with that id.
            entry->texture = -1;
            continue;
        }
        // Keeps the low 16 bits: id 5 stays 5, and -1 passes through 0xFFFF and reads back as -1.
        entry->texture = int16_t(uint16_t(uint32_t(s_pageTextures[size_t(page)]) & 0xFFFF));
    }
    // Comes last, when the page list and the entries both hold texture ids.
    TextureGroup_RemapPages();
    return true;
}
