// Tag built-ins: assets named or given by index and type, the argument
// checks, tag lists of the wrong kind, and the queries over tagged assets.
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/path/Path.h"
#include "assets/tags/TagManager.h"

#include <gtest/gtest.h>

using namespace restest;

namespace {

// Tags two paths and checks what the tag built-ins answer about them. An asset is given by name,
// or by index together with a type, where 5 means a path. StringArray builds tag lists and TagsOf
// reads an asset's tags back as strings. Tags and paths live in tables shared by the program, so
// the fixture resets both around a test and then adds paths 0 and 1.
RValue StringArray(std::initializer_list<RValue> values) {
    RValue v;
    RValue_MakeUndefined(&v);
    RefDynamicArrayOfRValue* array = RefArray_Create();
    v.kind = uint32_t(RValueKind::Array);
    v.array = array;
    array->Grow(int64_t(values.size()));
    int i = 0;
    // The array holds references of its own; the pool keeps the strings'.
    for (const RValue& x : values)
        array->items[i++].CopyFrom(&x);
    return v;
}

class TagBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        Tags_Reset();
        Path_FreeAll();
        // The tests use the indexes and generated names directly, so setup stops if the paths do
        // not get 0 and 1.
        ASSERT_EQ(Path_Add(), 0); // "__newpath0"
        ASSERT_EQ(Path_Add(), 1); // "__newpath1"
    }
    void TearDown() override {
        Tags_Reset();
        Path_FreeAll();
    }
    std::vector<std::string> TagsOf(std::vector<RValue> args) {
        RValue r = Invoke(F_AssetGetTags, "asset_get_tags", std::move(args));
        // The tags are copied into strings before the result that holds them is released.
        std::vector<std::string> tags = Strings(r);
        r.Free();
        return tags;
    }
};

TEST_F(TagBuiltins, AnAssetByNameNeedsNoTypeAndByIndexNeedsOne) {
    // The name supplies both index and type, so the tag set by name is found again under index 0
    // and type 5. An index alone is refused, because assets of different types can share it. The
    // type comes after the tags when adding, but straight after the asset when reading.
    EXPECT_EQ(Num(F_AssetAddTags, {S("__newpath0"), S("red")}), 1);
    EXPECT_EQ(TagsOf({R(0), R(5)}), (std::vector<std::string>{"red"}));
    EXPECT_EQ(Raised(F_AssetAddTags, "asset_add_tags", {R(0), S("red")}),
              "asset_add_tags() - asset type argument is required");
    EXPECT_EQ(Num(F_AssetAddTags, {R(1), S("blue"), R(5)}), 1);
    EXPECT_EQ(TagsOf({S("__newpath1")}), (std::vector<std::string>{"blue"}));
}

TEST_F(TagBuiltins, AddingRemovingAndClearingKeepTheListOrder) {
    // The second "a" and the number 3 are both dropped, which leaves a, b, c.
    RValue abc = StringArray({S("a"), S("b"), S("a"), R(3), S("c")});
    EXPECT_EQ(Num(F_AssetAddTags, {R(0), abc, R(5)}), 1);
    EXPECT_EQ(TagsOf({R(0), R(5)}), (std::vector<std::string>{"a", "b", "c"}));
    // The result tells whether anything changed: "a" is already there, so adding it answers 0.
    // Removing the unknown "zzz" and clearing path 1, which has no tags, answer 0 for the same
    // reason.
    EXPECT_EQ(Num(F_AssetAddTags, {R(0), S("a"), R(5)}), 0);
    // The last tag fills the gap.
    EXPECT_EQ(Num(F_AssetRemoveTags, {R(0), S("a"), R(5)}), 1);
    // Removal moves the last tag into the gap: taking "a" from a, b, c puts "c" first and gives c,
    // b.
    EXPECT_EQ(TagsOf({R(0), R(5)}), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(Num(F_AssetRemoveTags, {R(0), S("zzz"), R(5)}), 0);
    EXPECT_EQ(Num(F_AssetClearTags, {R(0), R(5)}), 1);
    EXPECT_EQ(TagsOf({R(0), R(5)}), (std::vector<std::string>{}));
    EXPECT_EQ(Num(F_AssetClearTags, {R(1), R(5)}), 0);
}

TEST_F(TagBuiltins, HasTagsAnswersForAllOrAny) {
    RValue ab = StringArray({S("a"), S("b")});
    ASSERT_EQ(Num(F_AssetAddTags, {R(0), ab, R(5)}), 1);
    // "x" is a known tag (of another asset); "never-seen" is not.
    ASSERT_EQ(Num(F_AssetAddTags, {R(1), S("x"), R(5)}), 1);
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        RValue tags;
        double expected;
    };
    // A known tag that the asset lacks makes "all" fail, as "x" does here. A text that no asset
    // has been tagged with is left out of the request instead, so "a" with "never-seen" is judged
    // on "a" alone. An empty request answers 1 for "all" and 0 for "any".
    const Case cases[] = {
        {"all of a, b", F_AssetHasTags, StringArray({S("a"), S("b")}), 1},
        {"all of a, x", F_AssetHasTags, StringArray({S("a"), S("x")}), 0},
        {"any of a, x", F_AssetHasAnyTag, StringArray({S("a"), S("x")}), 1},
        {"any of x, never-seen", F_AssetHasAnyTag, StringArray({S("x"), S("never-seen")}), 0},
        {"all of a, never-seen", F_AssetHasTags, StringArray({S("a"), S("never-seen")}), 1},
        // An unknown text drops out: the empty request answers "all".
        {"all of never-seen", F_AssetHasTags, S("never-seen"), 1},
        {"any of never-seen", F_AssetHasAnyTag, S("never-seen"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Num(c.routine, {R(0), c.tags, R(5)}), c.expected) << c.name;
    EXPECT_EQ(Num(F_AssetHasTags, {R(1), S("a"), R(5)}), 0);
    EXPECT_EQ(Num(F_AssetHasTags, {S("__newpath1"), S("x")}), 1);
    // "x" is a known tag, so the 0 comes from the asset name, which matches nothing.
    EXPECT_EQ(Num(F_AssetHasTags, {S("no such asset"), S("x")}), 0);
}

TEST_F(TagBuiltins, WrongCountsAndMissingTypesRaiseTheirTexts) {
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        const char* message;
    };
    // The expected texts are written out in full because the prefix is not always the built-in's
    // name: asset_has_tags reports as asset_has_tag(). A call with too few or too many arguments
    // gets the count message; one with a numeric asset and just the type lacking gets the type
    // message.
    const Case cases[] = {
        {"tag_get_asset_ids", F_TagGetAssetIds, {S("a")}, "tag_get_asset_ids() - wrong number of arguments"},
        {"tag_get_assets", F_TagGetAssets, {}, "tag_get_assets() - wrong number of arguments"},
        {"asset_get_tags", F_AssetGetTags, {R(0)}, "asset_get_tags() - asset type argument is required"},
        {"asset_add_tags", F_AssetAddTags, {R(0)}, "asset_add_tags() - wrong number of arguments"},
        {"asset_remove_tags",
         F_AssetRemoveTags,
         {R(0), S("a")},
         "asset_remove_tags() - asset type argument is required"},
        {"asset_has_tags", F_AssetHasTags, {R(0)}, "asset_has_tag() - wrong number of arguments"},
        {"asset_has_tags",
         F_AssetHasTags,
         {R(0), S("a")},
         "asset_has_tag() - asset type argument is required"},
        {"asset_has_any_tag",
         F_AssetHasAnyTag,
         {R(0), S("a")},
         "asset_has_any_tag() - asset type argument is required"},
        {"asset_clear_tags",
         F_AssetClearTags,
         {R(0), R(5), R(1)},
         "asset_clear_tags() - wrong number of arguments"},
        {"asset_clear_tags",
         F_AssetClearTags,
         {R(0)},
         "asset_clear_tags() - asset type argument is required"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Raised(c.routine, c.name, c.args), c.message) << c.name;
}

TEST_F(TagBuiltins, ATagListOfTheWrongKindPrintsANoticeAndGivesTheInitialResult) {
    // The capture adds up text for as long as it lives, so it is cleared between the calls to
    // compare one notice at a time.
    LogCapture log;
    RValue r = Invoke(F_TagGetAssets, "tag_get_assets", {R(1)});
    // The result is still an array, with no elements, so a caller can loop over it without a
    // check. The calls that answer numbers give 0 instead.
    ASSERT_EQ(r.Kind(), RValueKind::Array);
    EXPECT_EQ(r.array->length, 0);
    EXPECT_EQ(LogCapture::Text(), "tag_get_assets: parameter 1 should be string or array of strings\n");
    LogCapture::Text().clear();
    EXPECT_EQ(Num(F_AssetAddTags, {R(0), R(4), R(5)}), 0);
    EXPECT_EQ(LogCapture::Text(), "asset_add_tags: parameter 2 should be string or array of strings\n");
    LogCapture::Text().clear();
    EXPECT_EQ(Num(F_AssetHasAnyTag, {R(0), R(4), R(5)}), 0);
    EXPECT_EQ(LogCapture::Text(), "asset_has_tag: parameter 2 should be string or array of strings\n");
}

TEST_F(TagBuiltins, QueriesListTaggedAssetsByIdAndByName) {
    ASSERT_EQ(Num(F_AssetAddTags, {R(0), S("shared"), R(5)}), 1);
    ASSERT_EQ(Num(F_AssetAddTags, {R(1), S("shared"), R(5)}), 1);
    ASSERT_EQ(Num(F_AssetAddTags, {R(7), S("shared"), R(1)}), 1); // a sprite slot, no sprite
    RValue ids = Invoke(F_TagGetAssetIds, "tag_get_asset_ids", {S("shared"), R(5)});
    std::vector<double> paths = Reals(ids);
    // Sorting keeps the test independent of the order in which the query lists the assets.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<double>{0, 1}));
    // Type -1 asks for assets of every type, so slot 7 joins the two paths. Asking by id does not
    // need the asset to exist.
    RValue all = Invoke(F_TagGetAssetIds, "tag_get_asset_ids", {S("shared"), R(-1)});
    std::vector<double> every = Reals(all);
    std::sort(every.begin(), every.end());
    EXPECT_EQ(every, (std::vector<double>{0, 1, 7}));
    // Names only for assets that exist.
    RValue names = Invoke(F_TagGetAssets, "tag_get_assets", {S("shared")});
    std::vector<std::string> named = Strings(names);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"__newpath0", "__newpath1"}));
}

} // namespace
