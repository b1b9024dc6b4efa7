/*
 * Keeps two hash maps: one from a tag's text to the single address that stands for it, one from a
 * packed asset key to an owned heap list of such addresses. Loading empties both maps, checks the
 * chunk into local vectors and fills the maps last. Calls that take texts turn them into interned
 * addresses first, so searching a list needs only pointer comparisons. Texts from the chunk are
 * held as pointers, not copies, so the data file's image has to outlive the maps.
 */
#include "assets/tags/TagManager.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "assets/services/AssetNames.h"
#include "core/base/Console.h"
#include "core/base/DataFileView.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kTAGS = ChunkId("TAGS");
constexpr uint32_t kTagsVersion = 1;
constexpr int kInitialCapacity = 128;

// Tags added at run time: their copies live until the process ends, since
// lists of earlier loads may still hold them.
std::vector<std::unique_ptr<char[]>>& TagCopies() {
    static std::vector<std::unique_ptr<char[]>> copies;
    return copies;
}

// The bytes sit in their own heap block, so growth of the copies vector moves only the owning
// pointers and the returned address stays valid as an interned tag.
const char* CopyTag(const char* text) {
    const size_t length = std::strlen(text);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), text, length + 1);
    TagCopies().push_back(std::move(copy));
    return TagCopies().back().get();
}

// Takes every list out of the map and frees it.
void DeleteLists(OpenHashMap<int32_t, TagList*>& assets) {
    int cursor = 0;
    int32_t key = 0;
    TagList* list = nullptr;
    while (assets.TakeNextEntry(&cursor, &key, &list))
        delete list;
}

// An asset key holds the index in 24 bits and the type in 8: anything wider
// would name another asset's key, so it names no asset.
bool Keyable(int index, int type) {
    // Index 0x1000005 would be masked to 5 in the key, the same key as the real index 5, hence the
    // upper bounds.
    return index >= 0 && index <= 0xFFFFFF && type >= 0 && type <= 0xFF;
}

bool Holds(const TagList& list, const char* tag) {
    return std::find(list.tags.begin(), list.tags.end(), tag) != list.tags.end();
}

} // namespace

TagManager::TagManager() {
    Clear();
}

TagManager::~TagManager() {
    DeleteLists(m_assets);
}

void TagManager::Clear() {
    // The lists go first: the map holds them as raw pointers, and Init would drop the last way to
    // reach them.
    DeleteLists(m_assets);
    m_tags.Init(kInitialCapacity);
    m_assets.Init(kInitialCapacity);
}

bool TagManager::Load(const uint8_t* body, uint32_t size) {
    Clear();
    const DataView chunk{body, size};
    const DataView file = DataFile_ImageView();
    const uint64_t at = uint64_t(body - DataFile_Image());
    uint32_t version = 0;
    if (!chunk.U32(0, &version)) DataFile_Refuse(kTAGS, at, "the tag chunk has no version");
    if (version != kTagsVersion) {
        g_DebugConsole->Output("unknown TAGS_VERSION:%d expected:%d\n", int(version), int(kTagsVersion));
        return false;
    }
    uint32_t tagCount = 0, assetCount = 0;
    if (!chunk.ListCount(4, &tagCount)) DataFile_Refuse(kTAGS, at, "the tag count is larger than the chunk");
    // With 3 tags their offsets fill bytes 8 to 19, so the asset count is at 20 and the asset
    // offsets start at 24.
    const uint64_t assetsAt = 8 + uint64_t(tagCount) * 4;
    if (!chunk.ListCount(assetsAt, &assetCount))
        DataFile_Refuse(kTAGS, at, "the tagged asset count is larger than the chunk");
    // Everything is read and checked before the maps take any of it.
    std::vector<const char*> tags(tagCount);
    for (uint32_t i = 0; i < tagCount; ++i) {
        uint32_t offset = 0;
        chunk.U32(8 + uint64_t(i) * 4, &offset);
        if (!file.Text(offset, &tags[i]) || !tags[i])
            DataFile_Refuse(kTAGS, at + 8 + uint64_t(i) * 4, "tag %u's text lies outside the file", i);
    }
    struct Entry {
        int32_t key;
        std::vector<const char*> tags;
    };
    std::vector<Entry> entries(assetCount);
    for (uint32_t a = 0; a < assetCount; ++a) {
        uint32_t offset = 0, key = 0, count = 0;
        chunk.U32(assetsAt + 4 + uint64_t(a) * 4, &offset);
        // Offsets count from the start of the file: with the chunk at 1000, an offset of 1100 puts
        // the key at chunk byte 100, the tag count at 104 and the text offsets from 108. The first
        // test keeps the unsigned subtraction from wrapping.
        if (offset < at || !chunk.U32(offset - at, &key) || !chunk.ListCount(offset - at + 4, &count))
            DataFile_Refuse(kTAGS, offset, "tagged asset %u lies outside its chunk", a);
        entries[a].key = int32_t(key);
        entries[a].tags.resize(count);
        for (uint32_t t = 0; t < count; ++t) {
            uint32_t textOffset = 0;
            chunk.U32(offset - at + 8 + uint64_t(t) * 4, &textOffset);
            if (!file.Text(textOffset, &entries[a].tags[t]) || !entries[a].tags[t])
                DataFile_Refuse(kTAGS, offset, "a tag of asset %u lies outside the file", a);
        }
    }
    for (const char* tag : tags)
        if (!m_tags.Contains(tag)) m_tags.Insert(tag, tag);
    for (Entry& entry : entries) {
        // Asset entries point at the tag list's texts; one that names a
        // text of its own is interned by its text all the same.
        for (const char*& tag : entry.tags) {
            // Swaps the entry's pointer for the interned one, or makes this pointer the interned
            // one if the text is new. Without this Holds would miss equal texts stored at
            // different places in the file.
            const char* interned = m_tags.Find(tag, nullptr);
            if (!interned) m_tags.Insert(tag, tag);
            tag = interned ? interned : tag;
        }
        // Two entries may carry the same key; the list made for the earlier one is owned here and
        // would leak if merely overwritten.
        TagList* old = m_assets.Find(entry.key, nullptr);
        delete old;
        auto* list = new TagList;
        list->tags = std::move(entry.tags);
        m_assets.Insert(entry.key, list);
    }
    return true;
}

// Writes into the array it reads; kept never passes i, so no unread text is lost. Known texts "a"
// and "b" with an empty one between them end up in slots 0 and 1, and the result is 2.
int TagManager::InternTags(const char** texts, int count, bool add) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (!text || !*text) continue;
        const char* interned = m_tags.Find(text, nullptr);
        if (!interned) {
            if (!add) continue;
            interned = CopyTag(text);
            m_tags.Insert(interned, interned);
        }
        texts[kept++] = interned;
    }
    return kept;
}

std::vector<const char*> TagManager::Interned(const char* const* texts, int count, bool add) {
    std::vector<const char*> list(texts, texts + (count > 0 ? count : 0));
    list.resize(size_t(InternTags(list.data(), int(list.size()), add)));
    return list;
}

bool TagManager::AddTags(int index, int type, const char* const* texts, int count) {
    if (!Keyable(index, type)) return false;
    const int32_t key = TagManager_AssetKey(index, type);
    TagList* list = m_assets.Find(key, nullptr);
    // The list is made before the texts are looked at, so a call with only empty texts returns
    // false yet leaves the asset an empty list.
    if (!list) {
        list = new TagList;
        m_assets.Insert(key, list);
    }
    const std::vector<const char*> tags = Interned(texts, count, true);
    if (list->tags.size() + tags.size() > list->tags.capacity())
        list->tags.reserve(list->tags.size() + tags.size());
    bool added = false;
    for (const char* tag : tags) {
        if (Holds(*list, tag)) continue;
        list->tags.push_back(tag);
        added = true;
    }
    return added;
}

bool TagManager::RemoveTags(int index, int type, const char* const* texts, int count) {
    if (!Keyable(index, type)) return false;
    TagList* list = m_assets.Find(TagManager_AssetKey(index, type), nullptr);
    if (!list) return false;
    bool removed = false;
    for (const char* tag : Interned(texts, count, false)) {
        auto found = std::find(list->tags.begin(), list->tags.end(), tag);
        if (found == list->tags.end()) continue;
        // The last tag fills the gap.
        *found = list->tags.back();
        list->tags.pop_back();
        removed = true;
    }
    return removed;
}

bool TagManager::ClearTags(int index, int type) {
    if (!Keyable(index, type)) return false;
    TagList* list = m_assets.Find(TagManager_AssetKey(index, type), nullptr);
    if (!list) return false;
    // The empty list stays in the map, so GetTags still gives a list and a second call returns
    // true again.
    list->tags.clear();
    return true;
}

bool TagManager::HasTags(int index, int type, const char* const* texts, int count, bool all) {
    const TagList* list = GetTags(index, type);
    if (!list) return false;
    for (const char* tag : Interned(texts, count, false)) {
        const bool held = Holds(*list, tag);
        if (all && !held) return false;
        if (!all && held) return true;
    }
    // Reaching the end means no tag was missing when all is set, or none was found when it is not,
    // so the answer equals all.
    return all;
}

const TagList* TagManager::GetTags(int index, int type) const {
    if (!Keyable(index, type)) return nullptr;
    // The list stays owned by the manager; the pointer is dead after Clear, Load or the
    // destructor.
    return m_assets.Find(TagManager_AssetKey(index, type), nullptr);
}

template <class Visit> void TagManager::ForAssetsWithAny(const std::vector<const char*>& tags, Visit visit) {
    int cursor = 0;
    int32_t key = 0;
    while (auto* entry = m_assets.NextEntry(&cursor, &key)) {
        const TagList* list = entry->value;
        for (const char* tag : tags) {
            if (!Holds(*list, tag)) continue;
            // Undoes TagManager_AssetKey: key 0x02000005 gives index 5, type 2. The cast to
            // unsigned matters from type 0x80 up, where the key is negative and a signed shift
            // would give a negative type.
            visit(int(uint32_t(key) & 0xFFFFFFu), int(uint32_t(key) >> 24));
            break;
        }
    }
}

std::vector<const char*> TagManager::GetAssetsWithTags(const char* const* texts, int count) {
    std::vector<const char*> names;
    const std::vector<const char*> tags = Interned(texts, count, false);
    if (tags.empty()) return names;
    names.reserve(256);
    ForAssetsWithAny(tags, [&](int index, int type) {
        if (const char* name = Asset_GetName(index, type)) names.push_back(name);
    });
    return names;
}

std::vector<int> TagManager::GetAssetIdsWithTags(const char* const* texts, int typeFilter, int count) {
    std::vector<int> ids;
    const std::vector<const char*> tags = Interned(texts, count, false);
    if (tags.empty()) return ids;
    ids.reserve(256);
    ForAssetsWithAny(tags, [&](int index, int type) {
        // With -1 the types mix, so index 5 held by two types appears as 5 twice.
        if (typeFilter == -1 || type == typeFilter) ids.push_back(index);
    });
    return ids;
}

TagManager& Tags() {
    static TagManager manager;
    return manager;
}

bool Tags_Load(const uint8_t* body, uint32_t size, uint8_t*) {
    // A version the runner does not know leaves no tags and is no load error.
    Tags().Load(body, size);
    return true;
}

void Tags_Reset() {
    Tags().Clear();
}
