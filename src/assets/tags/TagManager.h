#pragma once
// Asset tags: tag texts interned once each (looked up by their text, so two
// texts that share a hash stay two tags) and, per asset, the list of its
// tags as interned addresses, compared by address. Loaded from the TAGS
// chunk; the tag built-ins add, remove and query tags at run time.

#include "core/base/OpenHashMap.h"

#include <cstdint>
#include <vector>

// Asset key: index in bits 0-23, asset type in bits 24-31. Indexes and types
// wider than that name no asset (they would alias another key).
constexpr int32_t TagManager_AssetKey(int index, int type) {
    return int32_t((uint32_t(index) & 0xFFFFFFu) | (uint32_t(type) << 24));
}

struct TagList {
    std::vector<const char*> tags; // interned addresses
};

class TagManager {
public:
    TagManager();
    ~TagManager();
    TagManager(const TagManager&) = delete;
    TagManager& operator=(const TagManager&) = delete;

    // Replaces both maps from a TAGS body. A version other than 1 is logged
    // and leaves no tags (false). Refuses (DataFileError) counts and offsets
    // outside the chunk or the file.
    bool Load(const uint8_t* body, uint32_t size);
    // Replaces each text by its interned address, compacting the array in
    // place; unknown texts are dropped, or with add copied and interned
    // (empty texts are always dropped). The new count.
    int InternTags(const char** texts, int count, bool add);
    bool AddTags(int index, int type, const char* const* texts, int count);
    bool RemoveTags(int index, int type, const char* const* texts, int count);
    bool ClearTags(int index, int type);
    bool HasTags(int index, int type, const char* const* texts, int count, bool all);
    // The asset's list, or none.
    const TagList* GetTags(int index, int type) const;
    // Names of the assets holding any of the tags, once each, in slot order.
    std::vector<const char*> GetAssetsWithTags(const char* const* texts, int count);
    // Indexes of such assets; typeFilter -1 takes every type.
    std::vector<int> GetAssetIdsWithTags(const char* const* texts, int typeFilter, int count);

    int TagCount() const { return m_tags.Count(); }
    int AssetCount() const { return m_assets.Count(); }

    // Both maps empty (128 entries each).
    void Clear();

private:
    std::vector<const char*> Interned(const char* const* texts, int count, bool add);
    template <class Visit> void ForAssetsWithAny(const std::vector<const char*>& tags, Visit visit);

    OpenHashMap<const char*, const char*> m_tags;
    OpenHashMap<int32_t, TagList*> m_assets;
};

// The one tag manager.
TagManager& Tags();
// The TAGS chunk reader (body, size, image base).
bool Tags_Load(const uint8_t* body, uint32_t size, uint8_t* base);
// Forgets every tag (before the chunks).
void Tags_Reset();
