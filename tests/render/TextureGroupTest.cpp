/*
 * Data files are built in memory and loaded through the real loader, and the texture group and
 * embedded image tables that result are checked. A test adds a header and the chunks it needs to a
 * builder, passes that to Load, then queries the global tables, so a second Load in one test also
 * shows what happens to the first one's results. Group page lists depend on the fixture's
 * recording renderer: page numbers turn into the ids it hands out, and textures made before the
 * load shift those ids away from the page numbers.
 */
#include "assets/support/LoaderTestSupport.h"

#include "Manifest.h"

#include "assets/texture/TextureGroups.h"
#include "assets/texture/TexturePages.h"
#include "render/recording/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace loadertest;

class TextureGroupLoad : public LoaderFixture {
protected:
    ScopedRecordingRenderer render;
    // Bound to a member of render, so it has to be declared after it.
    RecordingRenderer& renderer = render.renderer;
};

// Makes 1 x 1 raw pages whose only pixel is the page's own index.
TexturesFields Pages(int count) {
    TexturesFields pages;
    for (int i = 0; i < count; ++i)
        pages.pages.push_back({0, 0, RawPage(1, 1, {uint32_t(i)}), {}});
    return pages;
}

// A null group gives an empty list, so a failed lookup fails the comparison instead of crashing
// the test.
std::vector<int> Textures(const TextureGroup* group) {
    return group ? group->textures : std::vector<int>{};
}

// The lists are exposed as byte pointers, so plain indexing would give single bytes;
// TextureGroup_ListEntry reads whole numbers.
std::vector<int> List(const uint8_t* list, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(TextureGroup_ListEntry(list, count, i));
    return out;
}

TEST_F(TextureGroupLoad, PageNumbersBecomeTextureIdsAndGroupsAreFound) {
    // Two textures exist already, so pages 0..2 get ids 2, 3 and 4.
    const uint32_t pixel = 0;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(renderer.TextureCreateFromData(1, 1, &pixel, 4), i);
    DataFileBuilder file;
    AddHeader(file, Header());
    // Pages need a texture page entry chunk in the file, even an empty one, or the load is
    // refused.
    AddTexturePageEntries(file, {});
    TextureGroupsFields groups;
    // After the name come pages, then sprites; fonts are the fourth list and tilesets the fifth.
    groups.groups = {{"Default", {2, 0}, {7, 8}, {}, {3}, {}, {}, {}},
                     {"Level", {1, 9, 0x80000000u}, {}, {}, {}, {5, 6}, {}, {}}};
    AddTextureGroups(file, groups);
    AddTextures(file, Pages(3));
    ASSERT_TRUE(Load(file)) << DataFile_LastError();

    ASSERT_EQ(TextureGroup_Count(), 2);
    // Numbers below the page count are remapped, the others stay as they are.
    EXPECT_EQ(Textures(TextureGroup_At(0)), (std::vector<int>{4, 2}));
    // Page 1 becomes 2 + 1 = 3. The file has three pages, so 9 is left alone, and so is
    // 0x80000000, which a signed comparison would see as negative and take for a number below the
    // page count.
    EXPECT_EQ(Textures(TextureGroup_At(1)), (std::vector<int>{3, 9, int(0x80000000u)}));
    const TextureGroup* level = TextureGroup_Find("Level");
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level->name, "Level");
    EXPECT_EQ(level->textureCount, 3);
    EXPECT_EQ(List(level->tilesets, level->tilesetCount), (std::vector<int>{5, 6}));
    const TextureGroup* first = TextureGroup_At(0);
    EXPECT_EQ(List(first->sprites, first->spriteCount), (std::vector<int>{7, 8}));
    EXPECT_EQ(List(first->fonts, first->fontCount), (std::vector<int>{3}));
    EXPECT_EQ(first->skeletonSpriteCount, 0);
    // Index 2 is one past the two sprites and gives -1.
    EXPECT_EQ(TextureGroup_ListEntry(first->sprites, first->spriteCount, 2), -1);

    // Group names must match whole and in case; there is no search by part as there is for
    // embedded images.
    EXPECT_EQ(TextureGroup_Find("level"), nullptr);
    EXPECT_EQ(TextureGroup_Find("Lev"), nullptr);
    EXPECT_EQ(TextureGroup_Find(nullptr), nullptr);
    // The search uses the remapped ids: 2 is page 0, listed by "Default", and 3 is page 1, listed
    // by "Level".
    EXPECT_EQ(TextureGroup_FindByTexture(2), first);
    EXPECT_EQ(TextureGroup_FindByTexture(3), level);
    EXPECT_EQ(TextureGroup_FindByTexture(9), level);
    // "Default" lists page 0, but under texture id 2, so id 0 belongs to no group.
    EXPECT_EQ(TextureGroup_FindByTexture(0), nullptr);
    EXPECT_EQ(TextureGroup_FindByTexture(-1), nullptr);
}

TEST_F(TextureGroupLoad, ANewerVersionIsNotReadAndAReloadForgetsTheGroups) {
    DataFileBuilder good;
    AddHeader(good, Header());
    TextureGroupsFields groups;
    groups.groups = {{"Default", {}, {}, {}, {}, {}, {}, {}}};
    AddTextureGroups(good, groups);
    // The first load must leave a group behind, or the empty table after the second would prove
    // nothing.
    ASSERT_TRUE(Load(good)) << DataFile_LastError();
    ASSERT_NE(TextureGroup_Find("Default"), nullptr);

    DataFileBuilder newer;
    AddHeader(newer, Header());
    groups.version = 2;
    AddTextureGroups(newer, groups);
    // The loader goes on past a reader that declines its chunk.
    EXPECT_TRUE(Load(newer)) << DataFile_LastError();
    EXPECT_EQ(TextureGroup_Count(), 0);
    // Version 2 and a count of 0, little-endian. The reader is called directly because its false
    // result does not show in what Load returns.
    const uint8_t version2[] = {2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(TGIN_Load(version2, sizeof version2, nullptr));
    EXPECT_EQ(TextureGroup_Find("Default"), nullptr);
}

// One way to spoil a valid group chunk, with a part of the error text it must cause.
struct HostileCase {
    const char* name;
    std::function<void(TextureGroupsFields&)> change;
    const char* message;
};

TEST_F(TextureGroupLoad, HostileGroupChunksAreRefused) {
    // With four-byte offsets, 0x40000000 groups need 0x100000000 bytes, which is 0 in 32 bits, so
    // a wrapped product would pass the size check. A count of 2 gets past that check and fails at
    // the second record, as only one group is written. The last offset is so near the top of the
    // 32-bit range that adding a list's length to it can wrap.
    const std::vector<HostileCase> cases = {
        {"group count larger than the chunk", [](TextureGroupsFields& g) { g.countOverride = 0x40000000u; },
         "group count is larger than the chunk"},
        {"record outside the chunk", [](TextureGroupsFields& g) { g.countOverride = 2; },
         "record lies outside its chunk"},
        {"page list count larger than the chunk",
         [](TextureGroupsFields& g) { g.groups[0].pageCountOverride = 0xFFFFFFFFu; },
         "page list lies outside"},
        {"page list before the chunk", [](TextureGroupsFields& g) { g.groups[0].pageListOverride = 4; },
         "page list lies outside"},
        {"page list far past the chunk",
         [](TextureGroupsFields& g) { g.groups[0].pageListOverride = 0xFFFFFFF0u; },
         "page list lies outside"},
    };
    for (const HostileCase& c : cases) {
        DataFileBuilder file;
        AddHeader(file, Header());
        TextureGroupsFields groups;
        groups.groups = {{"Default", {0}, {1}, {}, {}, {}, {}, {}}};
        // Has to run between filling the group, since the changes index groups[0], and writing the
        // chunk.
        c.change(groups);
        AddTextureGroups(file, groups);
        EXPECT_FALSE(Load(file)) << c.name;
        // A refusal differs from a reader declining a version, after which Load still returns
        // true.
        EXPECT_TRUE(DataFile_Refused()) << c.name;
        EXPECT_NE(DataFile_LastError().find(c.message), std::string::npos)
            << c.name << ": " << DataFile_LastError();
    }
}

TEST_F(TextureGroupLoad, TruncatedGroupChunksAreRefused) {
    // Version only; a count without its record offset.
    const std::vector<std::vector<uint8_t>> bodies = {
        {1, 0, 0, 0},
        {1, 0, 0, 0, 1, 0, 0, 0},
    };
    for (const std::vector<uint8_t>& body : bodies) {
        DataFileBuilder file;
        AddHeader(file, Header());
        // RawChunk writes the bytes as given, so the body can stop where AddTextureGroups would go
        // on.
        file.RawChunk("TGIN", body);
        EXPECT_FALSE(Load(file)) << body.size();
        EXPECT_TRUE(DataFile_Refused()) << body.size();
    }
}

TEST_F(TextureGroupLoad, EmbeddedImagesAreFoundByWholeNameOrByPart) {
    DataFileBuilder file;
    AddHeader(file, Header());
    PageEntryFields entry;
    entry.sourceWidth = 5;
    AddTexturePageEntries(file, {PageEntryFields{}, entry});
    // The number is an index into the page entries: -1 means no entry, and 1 picks the one marked
    // by a source width of 5.
    AddEmbeddedImages(file, {1, {{"spark", -1}, {"flare", 1}}});
    AddTextures(file, Pages(1));
    ASSERT_TRUE(Load(file)) << DataFile_LastError();

    ASSERT_EQ(EmbeddedImage_Count(), 2);
    const EmbeddedImage* flare = EmbeddedImage_Find("flare", false);
    ASSERT_NE(flare, nullptr);
    ASSERT_NE(flare->entry, nullptr);
    EXPECT_EQ(flare->entry->sourceWidth, 5);
    EXPECT_EQ(EmbeddedImage_Find("fl", true), flare);
    EXPECT_EQ(EmbeddedImage_Find("fl", false), nullptr);
    // Both names contain "ar"; the first in the chunk's order is returned.
    EXPECT_EQ(EmbeddedImage_Find("ar", true), EmbeddedImage_Find("spark", false));
    EXPECT_EQ(EmbeddedImage_Find("spark", false)->entry, nullptr);
    EXPECT_EQ(EmbeddedImage_Find(nullptr, true), nullptr);
    EXPECT_EQ(EmbeddedImage_Find("smoke", true), nullptr);
}

TEST_F(TextureGroupLoad, EmbeddedImagesOfAnotherVersionOrOutsideTheChunkAreNotRead) {
    DataFileBuilder newer;
    AddHeader(newer, Header());
    AddEmbeddedImages(newer, {2, {{"flare", -1}}});
    EXPECT_TRUE(Load(newer)) << DataFile_LastError();
    EXPECT_EQ(EmbeddedImage_Count(), 0);
    EXPECT_EQ(EmbeddedImage_Find("flare", false), nullptr);
    // Versions on both sides of 1 are declined.
    for (uint8_t version : {0, 2}) {
        const uint8_t body[] = {version, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_FALSE(EMBI_Load(body, sizeof body, nullptr)) << int(version);
    }

    DataFileBuilder hostile;
    AddHeader(hostile, Header());
    // Version 1, so the reader goes on to the count of 0x0FFFFFFF, with only four bytes left after
    // it.
    hostile.RawChunk("EMBI", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0});
    EXPECT_FALSE(Load(hostile));
    EXPECT_TRUE(DataFile_Refused());
    EXPECT_NE(DataFile_LastError().find("image count is larger than the chunk"), std::string::npos);
}

TEST_F(TextureGroupLoad, ManifestWritesGroupsAndEmbeddedImages) {
    const std::string manifest = R"({"chunks": [
        {"id": "GEN8"},
        {"id": "TPAG", "entries": [{"sourceWidth": 3, "page": 1}]},
        {"id": "TGIN", "groups": [{"name": "Default", "pages": [1, 0], "fonts": [4]}]},
        {"id": "EMBI", "images": [{"name": "flare", "pageEntry": 0}]},
        {"id": "TXTR", "pages": [{"raw": {"width": 1, "height": 1, "pixels": [0]}},
                                 {"raw": {"width": 1, "height": 1, "pixels": [0]}}]},
        {"id": "STRG"}
    ]})";
    const uint32_t pixel = 0;
    // Takes id 0, so pages 0 and 1 get ids 1 and 2, and the page list [1, 0] must read {2, 1}.
    ASSERT_EQ(renderer.TextureCreateFromData(1, 1, &pixel, 4), 0);
    DataFileBuilder file;
    databuild::AddManifestText(file, manifest, "");
    ASSERT_TRUE(Load(file)) << DataFile_LastError();
    const TextureGroup* group = TextureGroup_Find("Default");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->textures, (std::vector<int>{2, 1}));
    EXPECT_EQ(List(group->fonts, group->fontCount), (std::vector<int>{4}));
    const EmbeddedImage* flare = EmbeddedImage_Find("flare", false);
    ASSERT_NE(flare, nullptr);
    ASSERT_NE(flare->entry, nullptr);
    EXPECT_EQ(flare->entry->sourceWidth, 3);
    // The entry names page 1, which is texture 2.
    EXPECT_EQ(flare->entry->texture, 2);
}

} // namespace
