/*
 * Holds the game's backgrounds in a registry addressed by index and draws them. Background_Load
 * fills the registry from the data file, and Background_InitTextures afterwards gives the
 * backgrounds their textures and page entries. A background draws through its page entry when it
 * has one and through its own texture otherwise. Tileset records also carry tile measurements and
 * a tile list, which is read in place from the file image.
 */
#include "assets/background/Background.h"

#include "assets/datafile/RecordList.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "assets/texture/TexturePages.h"
#include "core/base/DataFileView.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kBGND = ChunkId("BGND");
// Five 32-bit words: the name offset, which Background_Load reads, and the four read in
// LoadFromChunk.
constexpr uint64_t kRecordSize = 20;
constexpr uint64_t kTilesetRecordSize = 64;

// The two lists run in parallel: names[i] belongs to backgrounds[i], so they must grow and shrink
// together. A null pointer marks an index without a background.
struct Registry {
    std::vector<std::unique_ptr<CBackground>> backgrounds;
    std::vector<std::string> names;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

float Radians(float degrees) {
    return degrees * (3.1415927f / 180.0f);
}

} // namespace

CBackground::~CBackground() {
    Clear();
}

void CBackground::Clear() {
    m_bitmap.reset();
    m_width = m_height = 0;
    m_transparent = m_smooth = m_preload = false;
    // Only an entry built by CreatePageEntry is deleted here; one obtained from the texture pages
    // is merely forgotten.
    if (m_ownsEntry) delete m_entry;
    m_entry = nullptr;
    m_ownsEntry = false;
    FreeTexture();
    m_tileWidth = m_tileHeight = m_borderX = m_borderY = m_columns = 0;
    m_framesPerTile = m_tileCount = 0;
    m_frameTime = 0;
    m_tiles = nullptr;
}

// Starts from a cleared object, so the early return for a plain background leaves the tile fields
// at zero and m_tiles null.
void CBackground::LoadFromChunk(uint32_t recordOffset) {
    Clear();
    const DataView file = DataFile_ImageView();
    if (!file.Contains(recordOffset, kRecordSize))
        DataFile_Refuse(kBGND, recordOffset, "the background record lies outside the file");
    uint32_t transparent = 0, smooth = 0, preload = 0, entry = 0, format = 0;
    file.U32(recordOffset + 4, &transparent);
    file.U32(recordOffset + 8, &smooth);
    file.U32(recordOffset + 12, &preload);
    file.U32(recordOffset + 16, &entry);
    m_transparent = transparent != 0;
    m_smooth = smooth != 0;
    m_preload = preload != 0;
    m_entry = TexturePage_EntryAt(entry, kBGND);
    if (m_entry) {
        m_width = m_entry->frameWidth;
        m_height = m_entry->frameHeight;
    }
    // The format word lies just past the 20-byte record, so a failed read at the end of the file
    // counts as a plain background, as does a format of 0 or 1.
    if (!Game_Header().newMode || !file.U32(recordOffset + 20, &format) || format <= 1) return;
    if (!file.Contains(recordOffset, kTilesetRecordSize))
        DataFile_Refuse(kBGND, recordOffset, "the tileset record lies outside the file");
    uint32_t fields[7] = {};
    // The seven words fill bytes 24 to 51 and the 64-bit frame time bytes 56 to 63, which ends the
    // 64-byte record.
    for (int i = 0; i < 7; ++i)
        file.U32(recordOffset + 24 + uint64_t(i) * 4, &fields[i]);
    // Keeps the casts to int32_t below from turning a large value negative.
    for (uint32_t v : fields)
        if (v > 0x7FFFFFFF) DataFile_Refuse(kBGND, recordOffset, "a tileset field is out of range");
    uint64_t frameTime = 0;
    file.U64(recordOffset + 56, &frameTime);
    // The product is taken in 64 bits. For example, 100 tiles of 4 frames make 400 entries, so
    // 1600 bytes must follow the record.
    const uint64_t entries = uint64_t(fields[6]) * fields[5];
    if (entries > (uint64_t(1) << 32) || !file.Contains(recordOffset + kTilesetRecordSize, entries * 4))
        DataFile_Refuse(kBGND, recordOffset, "the tile list of %u tiles by %u frames runs past the file",
                        fields[6], fields[5]);
    m_tileWidth = int32_t(fields[0]);
    m_tileHeight = int32_t(fields[1]);
    m_borderX = int32_t(fields[2]);
    m_borderY = int32_t(fields[3]);
    m_columns = int32_t(fields[4]);
    m_framesPerTile = int32_t(fields[5]);
    m_tileCount = int32_t(fields[6]);
    m_frameTime = int64_t(frameTime);
    // Points into the file image without copying, so the image must stay loaded as long as this
    // background uses its tiles.
    m_tiles = DataFile_Image() + recordOffset + kTilesetRecordSize;
}

// The result is either the address of the page entry or a texture number, with the entry taking
// precedence; -1 means neither exists.
intptr_t CBackground::GetTexture() const {
    return m_entry ? reinterpret_cast<intptr_t>(m_entry) : intptr_t(m_texture);
}

// Takes ownership of the bitmap and updates the size only. The texture keeps its old picture until
// CreateTexture runs.
void CBackground::SetBitmap(std::unique_ptr<CBitmap32> bitmap) {
    m_bitmap = std::move(bitmap);
    m_width = m_bitmap ? m_bitmap->GetWidth() : 0;
    m_height = m_bitmap ? m_bitmap->GetHeight() : 0;
}

void CBackground::CreateTexture() {
    FreeTexture();
    m_texture = Texture_CreateFromBitmap(m_bitmap.get());
    if (m_texture >= 0 && m_preload) Texture_Preload(m_texture);
}

// Wraps the background's own texture in an entry covering the whole bitmap: a 64 by 32 bitmap gets
// 64 by 32 as source, target and frame size. It copies the texture number, so it must run after
// CreateTexture, and again whenever the texture is recreated.
void CBackground::CreatePageEntry() {
    // An entry that came from the data file is kept as it is.
    if (m_entry && !m_ownsEntry) return;
    if (m_ownsEntry) delete m_entry;
    m_entry = nullptr;
    m_ownsEntry = false;
    auto* entry = new TexturePageEntry{};
    const uint16_t width = uint16_t(m_bitmap ? m_bitmap->GetWidth() : 0);
    const uint16_t height = uint16_t(m_bitmap ? m_bitmap->GetHeight() : 0);
    entry->sourceWidth = entry->targetWidth = entry->frameWidth = width;
    entry->sourceHeight = entry->targetHeight = entry->frameHeight = height;
    entry->texture = int16_t(m_texture);
    m_entry = entry;
    m_ownsEntry = true;
}

// The -1 marks that no texture is held, which makes a repeated call harmless.
void CBackground::FreeTexture() {
    if (m_texture >= 0) Texture_Free(m_texture);
    m_texture = -1;
}

// Takes a flat index over tiles times frames. With 100 tiles of 4 frames, 0 to 399 are valid and
// index 5 reads at byte 20; outside that range, or without a tile list, the result is 0.
uint32_t CBackground::TileListEntry(int64_t i) const {
    const int64_t count = int64_t(m_tileCount) * m_framesPerTile;
    if (!m_tiles || i < 0 || i >= count) return 0;
    return Data_ReadLE32(m_tiles + i * 4);
}

// The angle arrives in degrees and is converted to radians for the texture calls.
bool CBackground::DrawGeneral(float left, float top, float width, float height, float x, float y,
                              float xscale, float yscale, float angle, uint32_t colour1, uint32_t colour2,
                              uint32_t colour3, uint32_t colour4, float alpha) const {
    if (m_entry)
        return Texture_DrawPageEntryGeneral(m_entry, left, top, width, height, x, y, xscale, yscale,
                                            Radians(angle), colour1, colour2, colour3, colour4, alpha);
    return Texture_DrawGeneral(m_texture, left, top, width, height, x, y, xscale, yscale, Radians(angle),
                               colour1, colour2, colour3, colour4, alpha);
}

bool CBackground::DrawPart(float left, float top, float width, float height, float x, float y, float xscale,
                           float yscale, uint32_t colour, float alpha) const {
    if (m_entry)
        return Texture_DrawPageEntryPart(m_entry, left, top, width, height, x, y, xscale, yscale, colour,
                                         alpha);
    return Texture_DrawPart(m_texture, left, top, width, height, x, y, xscale, yscale, colour, alpha);
}

bool CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                            float areaLeft, float areaTop, float areaRight, float areaBottom, uint32_t colour,
                            float alpha) const {
    if (m_entry)
        return Texture_DrawPageEntryTiled(m_entry, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop,
                                          areaRight, areaBottom, colour, alpha);
    return Texture_DrawTiled(m_texture, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop, areaRight,
                             areaBottom, colour, alpha);
}

// Gives null for an index out of range and for an empty slot alike. The registry keeps ownership,
// so the pointer must not be deleted or used after Background_Init.
CBackground* Background_Get(int index) {
    Registry& r = TheRegistry();
    return index >= 0 && size_t(index) < r.backgrounds.size() ? r.backgrounds[size_t(index)].get() : nullptr;
}

bool Background_Exists(int index) {
    return Background_Get(index) != nullptr;
}

// Searches in index order with an exact comparison, so the lowest index wins when names repeat.
int Background_Find(const char* name) {
    if (!name) return -1;
    Registry& r = TheRegistry();
    for (size_t i = 0; i < r.backgrounds.size(); ++i)
        if (r.backgrounds[i] && r.names[i] == name) return int(i);
    return -1;
}

// The text belongs to the registry, so the pointer should not be kept across a Background_Add or
// Background_Init, which may move or destroy it.
const char* Background_GetName(int index) {
    return Background_Exists(index) ? TheRegistry().names[size_t(index)].c_str() : "<undefined>";
}

// Counts empty slots too, so an index below this number can still give null from Background_Get.
int Background_Count() {
    return int(TheRegistry().backgrounds.size());
}

bool Background_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const DataView chunk{body, size};
    const DataView file = DataFile_ImageView();
    // The chunk's position within the file image, which requires body to point into that image.
    const uint64_t at = uint64_t(body - DataFile_Image());
    const uint32_t count = RecordList_Count(chunk, at, kBGND, "background");
    Background_Init();
    Registry& r = TheRegistry();
    r.backgrounds.resize(count);
    r.names.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        // The offsets follow the count word, so the one for i = 2 sits at byte 12 of the chunk.
        // They are measured from the start of the file, not of the chunk.
        chunk.U32(4 + uint64_t(i) * 4, &offset);
        // A zero offset leaves its slot null, so the backgrounds after it keep their indices.
        if (offset == 0) continue;
        uint32_t nameOffset = 0;
        const char* name = nullptr;
        if (!file.U32(offset, &nameOffset) || !file.Text(nameOffset, &name))
            DataFile_Refuse(kBGND, offset, "background %u's name lies outside the file", i);
        auto background = std::make_unique<CBackground>();
        background->LoadFromChunk(offset);
        r.backgrounds[i] = std::move(background);
        r.names[i] = name ? name : "";
    }
    return true;
}

// Destroying the backgrounds also frees their textures and owned entries, through the destructor's
// call to Clear.
void Background_Init() {
    Registry& r = TheRegistry();
    r.backgrounds.clear();
    r.names.clear();
}

void Background_InitTextures() {
    for (auto& background : TheRegistry().backgrounds) {
        if (!background) continue;
        // The texture comes first because the page entry records its number.
        background->CreateTexture();
        background->CreatePageEntry();
    }
}

void Background_FreeAll() {
    Background_Init();
}

// Takes ownership and returns the new last index. No texture is made here.
int Background_Add(std::unique_ptr<CBackground> background, const std::string& name) {
    Registry& r = TheRegistry();
    r.backgrounds.push_back(std::move(background));
    r.names.push_back(name);
    return int(r.backgrounds.size()) - 1;
}
