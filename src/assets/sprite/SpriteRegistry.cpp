/*
 * Keeps sprites and their names in two lists of equal length, where a sprite's index is its place
 * in both, and a separate map that finds an index by name. Slots are filled from the data file by
 * Sprite_Load or added at the end by Grow. After a slot's content changes, Attach gives the sprite
 * its index and name again, and MapName makes the name findable. A web address only starts a
 * download; Sprite_AddAsyncCallback later fills the slot that was set aside for it.
 */
#include "assets/sprite/SpriteRegistry.h"

#include "assets/datafile/RecordList.h"

#include "assets/services/SpriteInstances.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/sprite/SpriteDownload.h"
#include "core/base/Console.h"
#include "data/file/LoadSave.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kSpriteListChunk = ChunkId("SPRT");

// Both lists must grow and shrink together, because one index is used for both after checking only
// the length of sprites. A null sprite marks an empty slot.
struct Registry {
    std::vector<std::unique_ptr<CSprite>> sprites;
    // Owned names; a sprite borrows its entry, so each text stays put.
    std::vector<std::unique_ptr<std::string>> names;
    // When two sprites share a name, the one mapped last is found.
    std::unordered_map<std::string, int> byName;
};

// Built on first use, so it is ready even for a call made while other statics are still being set
// up.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

void MapName(int index) {
    Registry& r = TheRegistry();
    if (r.names[size_t(index)]) r.byName[*r.names[size_t(index)]] = index;
}

// Removes the name only if it still leads to this index. If sprites 3 and 7 share a name and the
// map holds 7, deleting 3 must leave 7 findable.
void UnmapName(int index) {
    Registry& r = TheRegistry();
    const std::string* name = r.names[size_t(index)].get();
    if (!name) return;
    auto found = r.byName.find(*name);
    if (found != r.byName.end() && found->second == index) r.byName.erase(found);
}

// The slot must hold a sprite. The sprite gets a pointer to the registry's text and not a copy, so
// the text has to outlive the sprite's use of it.
void Attach(int index) {
    Registry& r = TheRegistry();
    CSprite* sprite = r.sprites[size_t(index)].get();
    sprite->SetIndex(index);
    sprite->SetName(r.names[size_t(index)] ? r.names[size_t(index)]->c_str() : nullptr);
}

// A new slot at the end holding a default sprite named "__newsprite<index>".
int Grow() {
    // The new name is not mapped or attached here. Callers do that once the load has worked, so a
    // failed one can be undone by Shrink alone.
    Registry& r = TheRegistry();
    const int index = int(r.sprites.size());
    char name[256];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    r.sprites.push_back(std::make_unique<CSprite>());
    r.names.push_back(std::make_unique<std::string>(name));
    return index;
}

// Undoes the latest Grow. It removes whatever is last, so it is valid only while the grown slot is
// still at the end and its name is unmapped.
void Shrink() {
    Registry& r = TheRegistry();
    r.sprites.pop_back();
    r.names.pop_back();
}

bool IsUrl(const char* name) {
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

bool EndsWithNoCase(const char* text, const char* suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && strcasecmp(text + n - m, suffix) == 0;
}

SpriteLoadRequest MakeRequest(int index, int frames, bool precise, bool removeBackground, bool smooth,
                              bool preload, int originX, int originY) {
    SpriteLoadRequest request;
    request.index = index;
    request.frames = frames;
    request.originX = originX;
    request.originY = originY;
    // Packs the flags for the wait until the download ends; precise with smooth gives 1 | 4 = 5.
    // Sprite_AddAsyncCallback unpacks the same bits, so both must change together.
    request.options = (precise ? 1 : 0) | (removeBackground ? 2 : 0) | (smooth ? 4 : 0) | (preload ? 8 : 0);
    return request;
}

SpriteLoadOptions MakeOptions(int frames, bool precise, bool removeBackground, bool smooth, int originX,
                              int originY) {
    SpriteLoadOptions o;
    o.frames = frames;
    o.precise = precise;
    o.removeBackground = removeBackground;
    o.smooth = smooth;
    o.originX = originX;
    o.originY = originY;
    o.noRemoval = !removeBackground;
    return o;
}

} // namespace

void Sprite_Init() {
    Registry& r = TheRegistry();
    r.sprites.clear();
    r.names.clear();
    r.byName.clear();
}

// Replaces the whole registry with the chunk's sprites. The body must lie within the loaded data
// file image, as its distance from the image start is used as a file offset.
bool Sprite_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    const DataView chunk{body, size};
    const uint64_t start = uint64_t(body - DataFile_Image());
    const uint32_t count = RecordList_Count(chunk, start, kSpriteListChunk, "sprite");
    Sprite_Init();
    Registry& r = TheRegistry();
    r.sprites.resize(count);
    r.names.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        // The offsets follow a four-byte count, so sprite 2 has its offset at byte 12. An offset
        // of 0 leaves an empty slot, which keeps later sprites at their own indices.
        chunk.U32(4 + uint64_t(i) * 4, &offset);
        if (offset == 0) continue;
        auto sprite = std::make_unique<CSprite>();
        sprite->LoadFromChunk(offset, start, start + size);
        // The name is copied into the registry first; Attach then points the sprite at that copy.
        r.names[i] = std::make_unique<std::string>(sprite->Name());
        r.sprites[i] = std::move(sprite);
        MapName(int(i));
        Attach(int(i));
    }
    return true;
}

// Textures are made before page entries, the same order as wherever else the two are built.
void Sprite_InitTextures() {
    for (auto& sprite : TheRegistry().sprites) {
        if (!sprite) continue;
        sprite->CreateTextures();
        sprite->CreateTexturePageEntries();
    }
}

// Returns null for an index out of range as well as for an empty slot, so callers need only one
// test. The registry keeps ownership.
CSprite* Sprite_Get(int index) {
    Registry& r = TheRegistry();
    return index >= 0 && size_t(index) < r.sprites.size() ? r.sprites[size_t(index)].get() : nullptr;
}

bool Sprite_Exists(int index) {
    return Sprite_Get(index) != nullptr;
}

const char* Sprite_GetName(int index) {
    Registry& r = TheRegistry();
    if (!Sprite_Exists(index) || !r.names[size_t(index)]) return "<undefined>";
    return r.names[size_t(index)]->c_str();
}

int Sprite_Find(const char* name) {
    if (!name) return -1;
    const auto& map = TheRegistry().byName;
    auto found = map.find(name);
    return found == map.end() ? -1 : found->second;
}

// Counts slots, empty ones included, so it is the upper limit for a loop over indices and not the
// number of sprites.
int Sprite_Count() {
    return int(TheRegistry().sprites.size());
}

int Sprite_CountLive() {
    int live = 0;
    for (const auto& sprite : TheRegistry().sprites)
        live += sprite != nullptr;
    return live;
}

int Sprite_CreateEmpty() {
    const int index = Grow();
    MapName(index);
    Attach(index);
    return index;
}

// Returns the new index, or -1 with the registry as it was before. For a web address the index
// comes back at once, while the slot still holds a default sprite.
int Sprite_Add(const char* fileName, int frames, bool precise, bool removeBackground, bool smooth,
               bool preload, int originX, int originY) {
    if (!fileName) return -1;
    const int index = Grow();
    if (IsUrl(fileName)) {
        SpriteDownload_Start(fileName, MakeRequest(index, frames, precise, removeBackground, smooth, preload,
                                                   originX, originY));
        MapName(index);
        return index;
    }
    // The path serves only as a test that the file exists; the loaders look the name up again
    // themselves.
    const std::string path = LoadSave_ExistingPath(fileName);
    if (path.empty()) {
        Shrink();
        return -1;
    }
    CSprite* sprite = Sprite_Get(index);
    bool loaded;
    if (EndsWithNoCase(fileName, ".kxs"))
        loaded = sprite->LoadVectorFile(fileName, originX, originY);
    else
        loaded = sprite->LoadFromFile(
            fileName, MakeOptions(frames, precise, removeBackground, smooth, originX, originY));
    if (!loaded) {
        Shrink();
        return -1;
    }
    Attach(index);
    MapName(index);
    return index;
}

// Loads new content into an existing slot, creating a sprite if the slot is empty. The index must
// already be in the list. For a web address the result is false although the download has started,
// so false alone does not mean failure.
bool Sprite_Replace(int index, const char* fileName, int frames, bool precise, bool removeBackground,
                    bool smooth, bool preload, int originX, int originY) {
    Registry& r = TheRegistry();
    if (index < 0 || size_t(index) >= r.sprites.size() || !fileName) return false;
    if (IsUrl(fileName)) {
        if (!r.sprites[size_t(index)]) r.sprites[size_t(index)] = std::make_unique<CSprite>();
        SpriteDownload_Start(fileName, MakeRequest(index, frames, precise, removeBackground, smooth, preload,
                                                   originX, originY));
        return false;
    }
    const std::string path = LoadSave_ExistingPath(fileName);
    if (path.empty()) return false;
    if (!r.sprites[size_t(index)]) r.sprites[size_t(index)] = std::make_unique<CSprite>();
    const bool loaded = r.sprites[size_t(index)]->LoadFromFile(
        fileName, MakeOptions(frames, precise, removeBackground, smooth, originX, originY));
    // Done after a failed load too, since the load may already have freed the old content.
    // Instances are then refreshed in both cases.
    Attach(index);
    MapName(index);
    Sprite_RefreshInstances(index);
    return loaded;
}

// Runs when a download ends. The event is filled before any early return, so failures are reported
// as well. Status tells only whether data came: a 404 reply with a body gives status 0 and
// httpStatus 404. The sprite is looked up again by index because it may have been deleted during
// the wait.
int Sprite_AddAsyncCallback(const SpriteLoadRequest& request, const std::string& url, int httpStatus,
                            const uint8_t* data, size_t length, SpriteLoadEvent* event) {
    event->fileName = url;
    event->id = request.index;
    event->httpStatus = httpStatus;
    event->status = length == 0 || !data ? -1 : 0;
    CSprite* sprite = Sprite_Get(request.index);
    if (httpStatus != 200 || length == 0 || !data || !sprite) return 60;
    const bool removeBackground = (request.options & 2) != 0;
    const SpriteLoadOptions options =
        MakeOptions(request.frames, (request.options & 1) != 0, removeBackground, (request.options & 4) != 0,
                    request.originX, request.originY);
    // Only data that starts like a JPEG, GIF or PNG reaches the decoder, so a text page sent with
    // status 200 is turned away here.
    const bool jpeg = length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    const bool gif = length >= 4 && std::memcmp(data, "GIF8", 4) == 0;
    const bool png = length >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0;
    bool loaded = false;
    if (jpeg || gif || png) loaded = sprite->LoadFromImageData(data, length, options, url.c_str());
    if (!loaded) g_LogConsole->Output("Failed to decode data in Sprite_Add %s\n", url.c_str());
    Attach(request.index);
    Sprite_RefreshInstances(request.index);
    return 60;
}

// Copies a sprite into a new slot under a generated name, not the source's. If the copy has no
// bitmaps but they can be rebuilt from textures, it gets textures and entries of its own.
int Sprite_Duplicate(int index) {
    CSprite* source = Sprite_Get(index);
    if (!source) return -1;
    const int copyIndex = Grow();
    CSprite* copy = Sprite_Get(copyIndex);
    copy->Assign(*source);
    if (copy->BitmapCount() == 0 && copy->RebuildBitmapsFromTextures()) {
        // The old entries are copied by value before they are released, because their sizes are
        // needed after the new ones are made.
        std::vector<TexturePageEntry> saved;
        for (int f = 0; f < copy->FrameCount(); ++f) {
            const TexturePageEntry* e = copy->Entry(f);
            saved.push_back(e ? *e : TexturePageEntry{});
        }
        copy->ReleaseSharedEntries();
        copy->CreateTextures();
        copy->CreateTexturePageEntries();
        for (int f = 0; f < copy->FrameCount(); ++f) {
            TexturePageEntry* e = copy->Entry(f);
            const TexturePageEntry& old = saved[size_t(f)];
            // Guarded: an entry with a source width of 0 keeps its size.
            if (!e || old.sourceWidth == 0) continue;
            // Carries over the enlargement of a frame stored smaller than it is drawn. An old
            // target of 64 over a source of 32 gives k = 2, so a new target of 32 becomes 64. The
            // division drops fractions, and a target smaller than its source gives 0 and is
            // skipped.
            const int k = old.targetWidth / old.sourceWidth;
            if (k <= 0) continue;
            e->targetWidth = uint16_t(e->targetWidth * k);
            e->frameWidth = uint16_t(e->frameWidth * k);
            e->targetHeight = uint16_t(e->targetHeight * k);
            e->frameHeight = uint16_t(e->frameHeight * k);
        }
    }
    MapName(copyIndex);
    Attach(copyIndex);
    return copyIndex;
}

// The destination keeps its own index and name, which Attach sets again after the copy. Assigning
// a sprite to itself skips the copy but still succeeds.
bool Sprite_Assign(int destination, int source) {
    Registry& r = TheRegistry();
    if (destination < 0 || size_t(destination) >= r.sprites.size() || !Sprite_Exists(source)) return false;
    if (!r.sprites[size_t(destination)]) r.sprites[size_t(destination)] = std::make_unique<CSprite>();
    if (destination != source) r.sprites[size_t(destination)]->Assign(*Sprite_Get(source));
    Attach(destination);
    return true;
}

bool Sprite_Delete(int index) {
    Registry& r = TheRegistry();
    if (!Sprite_Exists(index)) return false;
    r.sprites[size_t(index)]->Free();
    r.sprites[size_t(index)].reset();
    // Must come before the name is reset, because UnmapName reads the text to find the map entry.
    UnmapName(index);
    r.names[size_t(index)].reset();
    return true;
}

void Sprite_Free() {
    Registry& r = TheRegistry();
    // All sprites release their textures before the first one is destroyed.
    for (auto& sprite : r.sprites)
        if (sprite) sprite->FreeTextures();
    r.sprites.clear();
    // The map holds its own copies of the names, so the texts can go.
    r.names.clear();
}
