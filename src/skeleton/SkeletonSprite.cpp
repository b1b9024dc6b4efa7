// Loading skeleton sprites from the data file's records and from files,
// their atlas pages' textures, and the name lists of their skeleton data.
#include "assets/header/GameHeader.h"
#include "assets/image/ImageDecode.h"
#include "assets/services/RenderServices.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "core/services/ShellServices.h"
#include "data/containers/DsList.h"
#include "data/containers/DsNative.h"
#include "data/file/LoadSave.h"
#include "skeleton/SkeletonSprites.h"
#include "skeleton/SkeletonTextScramble.h"
#include "world/room/RoomRun.h"

#include <cstring>

namespace skeleton_glue {

namespace {

// A file from the save area when the game saved it there, else from the
// game's bundle; freed on scope exit.
struct SkeletonFile {
    // Both members get their defaults before this body runs, so a path found in neither place
    // leaves data null and size 0. Callers test data to tell a missing file.
    explicit SkeletonFile(const std::string& path) {
        const char* p = path.c_str();
        if (LoadSave_SaveFileExists(p))
            data = LoadSave_ReadSaveFile(p, &size);
        else if (LoadSave_BundleFileExists(p))
            data = LoadSave_ReadBundleFile(p, &size);
    }
    SkeletonFile(const SkeletonFile&) = delete;
    SkeletonFile& operator=(const SkeletonFile&) = delete;
    ~SkeletonFile() { MemoryManager::Free(data); }
    size_t size = 0;
    char* data = nullptr;
};

// Gives an atlas page its texture: the next pending page image, or the
// PNG file at path. A page whose image does not load keeps no texture.
void Skeleton_CreatePageTexture(skeleton::AtlasPage& page, const std::string& path) {
    // Control comes here from inside CreateAtlas, once for a page. The shared queue is how
    // LoadFromData hands its images over, since the callback's arguments carry just the page and a
    // path.
    SkeletonPendingPages& pending = Skeleton_PendingPages();
    if (!pending.pages.empty()) {
        const SkeletonTextureBlock& entry = pending.pages[pending.next];
        page.texture =
            Texture_CreateFromData(0, 0, reinterpret_cast<const uint32_t*>(entry.data), entry.length);
        int32_t width = int32_t(entry.width), height = int32_t(entry.height);
        // A record without sizes takes the decoded image's.
        if ((width <= 0 || height <= 0) && page.texture >= 0)
            Render_Services().TextureSize(page.texture, &width, &height);
        // Both sizes must be known, or the page keeps the ones it had. They are never mixed from
        // two sources.
        if (width > 0 && height > 0) page.width = width, page.height = height;
        // The index stops at the last image, so extra pages share it: with two images, three pages
        // take 0, 1 and 1. This keeps the index in range however many pages the atlas text names.
        if (pending.next + 1 < pending.pages.size()) ++pending.next;
        return;
    }
    const SkeletonFile file(path);
    if (!file.data) return;
    int32_t width = 0, height = 0;
    const uint8_t* pixels =
        Image_DecodePNG(reinterpret_cast<const uint8_t*>(file.data), file.size, &width, &height, false);
    if (pixels && width > 0 && height > 0) {
        page.width = width;
        page.height = height;
        // Decoded pixels take four bytes each, so a 64 by 32 page passes 8192 bytes.
        page.texture = Texture_CreateFromData(width, height, reinterpret_cast<const uint32_t*>(pixels),
                                              size_t(width) * size_t(height) * 4);
    }
    // The decoder holds the pixels, so this comes after the texture is made from them. A failed
    // decode passes through here too.
    Image_FreePNG();
}

void Skeleton_AddName(int list, const std::string& name) {
    CDS_List* l = DS_GetList(list);
    if (!l) return;
    RValue v;
    RValue_MakeUndefined(&v);
    RValue_MakeString(&v, name.c_str());
    l->Add(&v);
    v.Free();
}

void Skeleton_AddReal(int list, double value) {
    CDS_List* l = DS_GetList(list);
    if (!l) return;
    RValue v;
    RValue_MakeUndefined(&v);
    v.real = value;
    v.kind = static_cast<uint32_t>(RValueKind::Real);
    l->Add(&v);
}

} // namespace

double Skeleton_FrameRate() {
    if (Game_Header().newMode) return GameSpeedTimer::GetFPS();
    const RoomModel* room = Room_Current();
    return room ? double(room->speed) : 30.0;
}

double Skeleton_FrameRateFor(const CSprite* sprite) {
    if (sprite && Game_Header().newMode && sprite->SpeedType() != 1) return double(sprite->PlaybackSpeed());
    return Skeleton_FrameRate();
}

// One queue for the whole program, made on first use. Outside a load from the data file it should
// be empty, as any entry left in it would be used in place of a page's PNG.
SkeletonPendingPages& Skeleton_PendingPages() {
    static SkeletonPendingPages pending;
    return pending;
}

void Skeleton_DisposeAtlas(std::unique_ptr<skeleton::Atlas>& atlas) {
    if (!atlas) return;
    for (skeleton::AtlasPage& page : atlas->pages) {
        // Free raises the flag around its own call. With the flag down, the atlas goes but its
        // textures stay alive for whoever else draws with them.
        if (page.texture >= 0 && Skeleton_FreeingAtlas) Texture_Free(page.texture);
        page.texture = -1;
    }
    atlas.reset();
}

// The list must exist beforehand: the map is created before Skeleton_AddReal looks the list up,
// and would otherwise belong to nothing.
void Skeleton_AddSlotMap(int list, const std::string& slot, const std::string& bone,
                         const std::string& attachment) {
    const DsMapPair pairs[3] = {{"name", 0, slot.c_str()},
                                {"bone", 0, bone.c_str()},
                                {"attachment", 0, attachment.empty() ? "(none)" : attachment.c_str()}};
    Skeleton_AddReal(list, double(DS_CreateMapFromPairs(3, pairs)));
}

// --- Loading ----------------------------------------------------------------------

bool SkeletonSprite::LoadFromData(std::string json, std::string atlas, const SkeletonTextureBlock* pages,
                                  int count) {
    // Whatever was loaded goes first, so a failed load leaves the sprite without its former data.
    Free();
    SkeletonPendingPages& pending = Skeleton_PendingPages();
    // A negative count is taken as zero, giving an empty queue.
    pending.pages.assign(pages, pages + (count > 0 ? count : 0));
    pending.next = 0;
    // The key restarts for each text, so the two are undone separately and from their first byte.
    // Stored bytes 0xD5 and 0xF5 less the keys 0x5A and 0xD3 give the opening brace and quote of a
    // JSON text.
    skeleton_text::Unscramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    skeleton_text::Unscramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    skeleton::ISkeletonRuntime& runtime = skeleton::SkeletonRuntime_Get();
    m_atlas = runtime.CreateAtlas(atlas.data(), atlas.size(), "", Skeleton_CreatePageTexture);
    // Emptied before the result is tested, so that a failed atlas leaves no images behind for the
    // next load.
    pending.pages.clear();
    pending.next = 0;
    if (!m_atlas) {
        Skeleton_SetLastError(runtime.LastError().c_str());
        return false;
    }
    // The atlas has to exist by now, as the skeleton data is read against it. If this fails the
    // atlas stays until the next Free: IsLoaded is false, yet the page queries still answer.
    m_data = runtime.ReadSkeletonData(m_atlas.get(), json.data(), json.size());
    if (!m_data) Skeleton_SetLastError(runtime.LastError().c_str());
    return IsLoaded();
}

// The extension is dropped and may be anything. A path that can't be split, null included, returns
// before Free, so the sprite keeps what it had loaded.
bool SkeletonSprite::LoadFromFile(const char* path) {
    const std::string p = path ? path : "";
    const size_t dot = p.rfind('.');
    // The search runs back from the dot. For "spr/hero.json" the dot is at 8 and the slash at 3,
    // giving folder "spr/" and name "hero".
    const size_t slash = p.find_last_of("/\\", dot == std::string::npos ? std::string::npos : dot);
    // A bare file name gives no folder and no name.
    if (dot == std::string::npos || slash == std::string::npos) return false;
    Skeleton_PendingPages().pages.clear();
    return LoadFromFiles(p.substr(0, slash + 1), p.substr(slash + 1, dot - slash - 1));
}

// The folder must end in its separator, since the names are simply joined. Either file missing
// fails without a message, after the old data is gone; runtime errors go to the console here, not
// to Skeleton_SetLastError.
bool SkeletonSprite::LoadFromFiles(const std::string& folder, const std::string& name) {
    Free();
    const SkeletonFile atlasFile(folder + name + ".atlas");
    const SkeletonFile jsonFile(folder + name + ".json");
    if (!atlasFile.data || !jsonFile.data) return false;
    skeleton::ISkeletonRuntime& runtime = skeleton::SkeletonRuntime_Get();
    m_atlas = runtime.CreateAtlas(atlasFile.data, atlasFile.size, folder, Skeleton_CreatePageTexture);
    if (!m_atlas) {
        g_DebugConsole->Output("Error: %s\n", runtime.LastError().c_str());
        return false;
    }
    if (!m_atlas->regions.empty()) {
        const skeleton::AtlasRegion& r = m_atlas->regions[0];
        g_DebugConsole->Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
    }
    // The page callback has already run, so this prints the PNG's size where one was loaded.
    if (!m_atlas->pages.empty()) {
        const skeleton::AtlasPage& page = m_atlas->pages[0];
        g_DebugConsole->Output("First page name: %s, size: %d, %d\n", page.name.c_str(), page.width,
                               page.height);
    }
    m_data = runtime.ReadSkeletonData(m_atlas.get(), jsonFile.data, jsonFile.size);
    if (m_data)
        g_DebugConsole->Output("Default skin name: %s\n",
                               m_data->defaultSkin ? m_data->defaultSkin->name.c_str() : "");
    else
        g_DebugConsole->Output("Error: %s\n", runtime.LastError().c_str());
    return m_data != nullptr;
}

// Each state remembers its index, which lets RemoveState work without a search.
void SkeletonSprite::AddState(SkeletonInstance* state) {
    state->m_stateSlot = m_states.size();
    m_states.push_back(state);
}

void SkeletonSprite::RemoveState(SkeletonInstance* state) {
    const size_t slot = state->m_stateSlot;
    // A state that Free has already dropped, or that was never added, fails this test and is left
    // alone.
    if (slot >= m_states.size() || m_states[slot] != state) return;
    // The last state fills the gap, so order isn't kept: removing A from A, B, C leaves C, B, with
    // C's slot now 0. Removing the last one just assigns it to itself before the pop.
    m_states[slot] = m_states.back();
    m_states[slot]->m_stateSlot = slot;
    m_states.pop_back();
}

void SkeletonSprite::Free() {
    // A state kept past its sprite (an instance whose sprite was deleted)
    // must not pose bones of freed data.
    std::vector<SkeletonInstance*> states;
    // The list is emptied before the walk, so a RemoveState call made during it finds nothing and
    // can't change the vector being walked.
    states.swap(m_states);
    for (SkeletonInstance* state : states)
        state->ForgetSprite();
    // The skeleton data was read against the atlas, so it is released first.
    m_data.reset();
    m_clipper.reset();
    Skeleton_FreeingAtlas = true;
    Skeleton_DisposeAtlas(m_atlas);
    Skeleton_FreeingAtlas = false;
}

int SkeletonSprite::GetPageCount() const {
    return m_atlas ? int(m_atlas->pages.size()) : 0;
}

// An index out of range falls back to page 0; -1 means no atlas or no pages.
int SkeletonSprite::GetPageTexture(int n) const {
    if (!m_atlas || m_atlas->pages.empty()) return -1;
    if (n < 0 || size_t(n) >= m_atlas->pages.size()) n = 0;
    return m_atlas->pages[size_t(n)].texture;
}

float SkeletonSprite::FirstAnimationDuration() const {
    return m_data && !m_data->animations.empty() ? m_data->animations[0].duration : 0.0f;
}

// A sprite index that doesn't exist gives the general rate. An animation of 1.5 seconds at 30
// frames per second counts 45 frames, and fractions are kept.
float SkeletonSprite::FirstAnimationFrames(int sprite) const {
    const CSprite* owner = sprite >= 0 && Sprite_Exists(sprite) ? Sprite_Get(sprite) : nullptr;
    return float(double(FirstAnimationDuration()) * Skeleton_FrameRateFor(owner));
}

// --- Lists ------------------------------------------------------------------------

namespace {

// Appends name(item) for every item of the range, in order.
template <typename Range, typename Name> void Skeleton_AddNames(int list, const Range& range, Name name) {
    for (const auto& item : range)
        Skeleton_AddName(list, name(item));
}

} // namespace

// Like the other lists below, this appends in data order without clearing the list, and adds
// nothing while no data is loaded.
void SkeletonSprite::ListAnimations(int list) {
    if (m_data) Skeleton_AddNames(list, m_data->animations, [](const auto& a) { return a.name; });
}

void SkeletonSprite::ListSkins(int list) {
    if (m_data) Skeleton_AddNames(list, m_data->skins, [](const auto& skin) { return skin->name; });
}

void SkeletonSprite::ListBones(int list) {
    if (m_data) Skeleton_AddNames(list, m_data->bones, [](const auto& b) { return b.name; });
}

void SkeletonSprite::ListSlots(int list) {
    if (m_data) Skeleton_AddNames(list, m_data->slots, [](const auto& s) { return s.name; });
}

// These are the attachments of the setup pose, not what an instance currently shows.
void SkeletonSprite::FillSlotData(int list) {
    // The list is checked up front so that no map is created without a list to hold it.
    if (!m_data || !DS_GetList(list)) return;
    for (const skeleton::SlotData& s : m_data->slots)
        Skeleton_AddSlotMap(list, s.name, m_data->bones[size_t(s.bone)].name, s.attachmentName);
}

} // namespace skeleton_glue
