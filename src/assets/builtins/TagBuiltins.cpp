// The tag built-ins: tags of assets given by name, or by index and type.
#include "assets/builtins/ResourceBuiltins.h"

#include "assets/builtins/ResourceValues.h"
#include "assets/services/AssetNames.h"
#include "assets/tags/TagManager.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"

#include <string>

namespace {

// The texts of a tag argument, freed with the holder.
class TagTexts {
public:
    TagTexts(RValue* args, int argc, int position, const char* builtinName)
        : m_list(Resource_GetStringList(args, argc, position, builtinName, &m_count)) {}
    // The list is released on every way out of a built-in, early returns included, so texts taken
    // from it must not be kept past the holder.
    ~TagTexts() { MemoryManager::Free(m_list); }
    // Copying is barred because two holders would free the same list twice.
    TagTexts(const TagTexts&) = delete;
    TagTexts& operator=(const TagTexts&) = delete;
    // False when no list could be made from the argument; the built-ins then return with the
    // default answer they set first.
    bool Valid() const { return m_list != nullptr; }
    const char* const* Texts() const { return m_list; }
    int Count() const { return m_count; }

private:
    // Must stay declared before m_list. Members are initialised in declaration order, and the call
    // that makes the list also fills this count; the other way round, the 0 would overwrite it.
    int m_count = 0;
    const char** m_list;
};

struct AssetRef {
    int index = -1;
    int type = -1;
};

// Argument 0 by name, or by number with the type at typePosition; false when
// the type argument is missing (after raising the error).
bool DesignateAsset(RValue* args, int argc, int typePosition, const char* builtin, AssetRef* asset) {
    // A name settles the type by itself, so a type argument given along with it is not read. A
    // string value without text is looked up as an empty name.
    if (argc > 0 && args[0].Kind() == RValueKind::String) {
        const char* name = args[0].str ? args[0].str->Text() : "";
        // A name nothing has leaves the type at -1.
        asset->index = Asset_FindByName(name, &asset->type);
        return true;
    }
    // With typePosition 2, a numeric asset needs three arguments, while a named one gets by with
    // two.
    if (argc <= typePosition) {
        Error_Report("%s() - asset type argument is required", builtin);
        return false;
    }
    asset->index = Arg_GetInt32(args, argc, 0);
    asset->type = Arg_GetInt32(args, argc, typePosition);
    return true;
}

// Both limits are allowed values.
bool CountIn(int argc, int low, int high, const char* builtin) {
    if (argc >= low && argc <= high) return true;
    Error_Report("%s() - wrong number of arguments", builtin);
    return false;
}

// asset_has_tags and asset_has_any_tag.
void HasTags(RValue* result, int argc, RValue* args, const char* builtin, bool all) {
    // The answer is set to 0 first, so a wrong count, a missing type or an unusable tag argument
    // reads as no.
    RValue_AssignReal(result, 0.0);
    if (!CountIn(argc, 2, 3, builtin)) return;
    AssetRef asset;
    if (!DesignateAsset(args, argc, 2, builtin, &asset)) return;
    TagTexts tags(args, argc, 1, "asset_has_tag");
    if (!tags.Valid()) return;
    const bool has = Tags().HasTags(asset.index, asset.type, tags.Texts(), tags.Count(), all);
    RValue_AssignReal(result, has ? 1.0 : 0.0);
}

// asset_add_tags and asset_remove_tags.
template <class Change>
void ChangeTags(RValue* result, int argc, RValue* args, const char* builtin, Change change) {
    // Same course as HasTags, but the change function decides the answer. It runs only with the
    // asset settled and a usable tag list.
    RValue_AssignReal(result, 0.0);
    if (!CountIn(argc, 2, 3, builtin)) return;
    AssetRef asset;
    if (!DesignateAsset(args, argc, 2, builtin, &asset)) return;
    TagTexts tags(args, argc, 1, builtin);
    if (!tags.Valid()) return;
    RValue_AssignReal(result, change(asset, tags) ? 1.0 : 0.0);
}

} // namespace

void F_TagGetAssetIds(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // An empty array is stored first, so a script that loops over the answer gets an array on the
    // error paths too.
    Resource_ReturnRealArray(result, {});
    if (argc != 2) {
        Error_Report("tag_get_asset_ids() - wrong number of arguments");
        return;
    }
    TagTexts tags(args, argc, 0, "tag_get_asset_ids");
    const int type = Arg_GetInt32(args, argc, 1);
    if (!tags.Valid()) return;
    const std::vector<int> ids = Tags().GetAssetIdsWithTags(tags.Texts(), type, tags.Count());
    // The ids are widened to doubles because the array returned to the script holds reals.
    Resource_ReturnRealArray(result, std::vector<double>(ids.begin(), ids.end()));
}

void F_TagGetAssets(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Resource_ReturnStringArray(result, {});
    if (argc != 1) {
        Error_Report("tag_get_assets() - wrong number of arguments");
        return;
    }
    TagTexts tags(args, argc, 0, "tag_get_assets");
    if (!tags.Valid()) return;
    Resource_ReturnStringArray(result, Tags().GetAssetsWithTags(tags.Texts(), tags.Count()));
}

void F_AssetGetTags(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Resource_ReturnStringArray(result, {});
    if (!CountIn(argc, 1, 2, "asset_get_tags")) return;
    AssetRef asset;
    if (!DesignateAsset(args, argc, 1, "asset_get_tags", &asset)) return;
    // An asset without a tag list gives null here, and the empty array set at the start remains
    // the answer.
    if (const TagList* list = Tags().GetTags(asset.index, asset.type))
        Resource_ReturnStringArray(result, list->tags);
}

void F_AssetAddTags(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeTags(result, argc, args, "asset_add_tags", [](const AssetRef& asset, const TagTexts& tags) {
        return Tags().AddTags(asset.index, asset.type, tags.Texts(), tags.Count());
    });
}

void F_AssetRemoveTags(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    ChangeTags(result, argc, args, "asset_remove_tags", [](const AssetRef& asset, const TagTexts& tags) {
        return Tags().RemoveTags(asset.index, asset.type, tags.Texts(), tags.Count());
    });
}

void F_AssetHasTags(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // True asks for all the given tags; asset_has_any_tag passes false, so a single match is
    // enough.
    HasTags(result, argc, args, "asset_has_tag", true);
}

void F_AssetHasAnyTag(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    HasTags(result, argc, args, "asset_has_any_tag", false);
}

// There is no tag argument, so the type of a numeric asset moves up to position 1, as in
// asset_get_tags.
void F_AssetClearTags(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_AssignReal(result, 0.0);
    if (!CountIn(argc, 1, 2, "asset_clear_tags")) return;
    AssetRef asset;
    if (!DesignateAsset(args, argc, 1, "asset_clear_tags", &asset)) return;
    RValue_AssignReal(result, Tags().ClearTags(asset.index, asset.type) ? 1.0 : 0.0);
}
