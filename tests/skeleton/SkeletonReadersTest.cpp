// The atlas and skeleton JSON readers: what they read and what they refuse.
#include "SkeletonFixture.h"

#include <cstring>
#include <vector>

namespace skeleton_test {
namespace {

// Feeds literal atlas and JSON text to the runtime's readers and checks the parsed fields, or the
// reported reason when the text is bad. A successful read returns an object whose pages, regions,
// bones, slots and animations are compared with the numbers in the text. A failed read returns
// null and leaves its reason in the runtime's last error, so that is read straight after the call.
// The malformed inputs sit in tables that pair a text with a fragment of the expected message, and
// one loop runs through each table.
TEST(SkeletonAtlas, PagesRegionsRotationAndOffsets) {
    // Two spellings of the format are mixed on purpose of coverage: arm and leg use separate xy,
    // size, orig and offset lines, while eye packs them into bounds and offsets. A blank line ends
    // a page, so the name after it starts a new page and not another region.
    const char* text =
        "\nfirst.png\nsize: 128, 64\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
        "arm\n  rotate: true\n  xy: 4, 8\n  size: 20, 10\n  orig: 24, 12\n  offset: 2, 1\n  index: -1\n"
        "leg\n  rotate: false\n  xy: 40, 0\n  size: 8, 16\n  orig: 8, 16\n  offset: 0, 0\n  index: 3\n"
        "\nsecond.png\nsize: 32, 32\npma: true\n"
        "eye\nbounds: 1, 2, 3, 4\noffsets: 1, 1, 5, 6\nrotate: 90\n";
    std::vector<std::string> asked;
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    // The callback receives the page and the directory joined to the page name, in file order, and
    // may fill in the page's texture.
    auto atlas = rt.CreateAtlas(text, std::strlen(text), "dir/", [&](AtlasPage& page, const std::string& path) {
        asked.push_back(path);
        if (page.name == "second.png") page.texture = 7;
    });
    ASSERT_TRUE(atlas) << rt.LastError();
    EXPECT_EQ(asked, (std::vector<std::string>{"dir/first.png", "dir/second.png"}));
    ASSERT_EQ(atlas->pages.size(), 2u);
    EXPECT_EQ(atlas->pages[1].texture, 7);
    EXPECT_TRUE(atlas->pages[1].premultipliedAlpha);
    ASSERT_EQ(atlas->regions.size(), 3u);

    const AtlasRegion* arm = atlas->FindRegion("arm");
    ASSERT_TRUE(arm);
    // The word true stands for a quarter turn, the same result as the number 90 used by eye.
    EXPECT_EQ(arm->degrees, 90);
    EXPECT_EQ(arm->page, 0);
    EXPECT_FLOAT_EQ(arm->u, 4.0f / 128);
    EXPECT_FLOAT_EQ(arm->v, 8.0f / 64);
    // Turned: it covers its height across and its width down the page.
    EXPECT_FLOAT_EQ(arm->u2, (4.0f + 10) / 128);
    EXPECT_FLOAT_EQ(arm->v2, (8.0f + 20) / 64);
    EXPECT_EQ(arm->originalWidth, 24);
    EXPECT_FLOAT_EQ(arm->offsetX, 2);

    const AtlasRegion* leg = atlas->FindRegion("leg");
    ASSERT_TRUE(leg);
    EXPECT_EQ(leg->index, 3);
    // Unturned, the region keeps its axes: 40 + 8 = 48 across and 0 + 16 = 16 down.
    EXPECT_FLOAT_EQ(leg->u2, 48.0f / 128);
    EXPECT_FLOAT_EQ(leg->v2, 16.0f / 64);

    const AtlasRegion* eye = atlas->FindRegion("eye");
    ASSERT_TRUE(eye);
    // Regions refer to their page by index, and this one follows the second page's header.
    EXPECT_EQ(eye->page, 1);
    EXPECT_EQ(eye->x, 1);
    EXPECT_EQ(eye->height, 4);
    // The four offsets numbers are offset x, offset y, original width and original height, so the
    // last one, 6, is expected here.
    EXPECT_EQ(eye->originalHeight, 6);
    EXPECT_EQ(eye->degrees, 90);
}

TEST(SkeletonJson, ReadsSetupDataAndListsConstraintsAsIgnored) {
    const char* json = R"({"skeleton": {"spine": "4.0.64", "hash": "h", "fps": 24},
      "bones": [{"name": "root"}, {"name": "hip", "parent": "root", "length": 12, "shearX": 5}],
      "slots": [{"name": "body", "bone": "hip", "color": "ff800080", "dark": "102030", "blend": "additive"}],
      "ik": [{"name": "leg", "bones": ["hip"], "target": "root"}],
      "transform": [], "path": [{"name": "p"}],
      "skins": [{"name": "default", "attachments": {"body": {
        "p": {"type": "path", "vertexCount": 2, "vertices": [0,0,1,1]},
        "pt": {"type": "point", "x": 1}}}}],
      "events": {"step": {"int": 3, "float": 0.5, "string": "left"}},
      "animations": {"idle": {}, "walk": {"events": [{"time": 0.5, "name": "step", "string": "right"}]}}})";
    auto data = LoadJson(json);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->version, "4.0.64");
    EXPECT_FLOAT_EQ(data->fps, 24);
    // One ik entry and one path entry are counted; the empty transform list adds nothing.
    EXPECT_EQ(data->ignoredConstraints, 2);
    EXPECT_EQ(data->bones[1].parent, 0);
    EXPECT_FLOAT_EQ(data->bones[1].length, 12);
    const SlotData& body = data->slots[0];
    EXPECT_EQ(body.blendMode, BlendMode::Additive);
    // Colours are hex pairs in the order red, green, blue, alpha, so ff800080 has green 80, which
    // is 128.
    EXPECT_NEAR(body.color.g, 128.0f / 255, 1e-6);
    EXPECT_TRUE(body.hasDark);
    // The dark colour has no alpha pair; its last pair, 30, is 48 in decimal.
    EXPECT_NEAR(body.dark.b, 48.0f / 255, 1e-6);
    ASSERT_TRUE(data->defaultSkin);
    EXPECT_TRUE(data->defaultSkin->attachments.empty()); // path and point are not kept
    const Animation* walk = data->FindAnimation("walk");
    ASSERT_TRUE(walk);
    // The duration comes from the latest key, here the single event at 0.5.
    EXPECT_FLOAT_EQ(walk->duration, 0.5f);
    const Event& e = walk->timelines[0].events[0];
    // The key gives no int, so the value 3 comes from the event's definition, while its own string
    // replaces the default "left".
    EXPECT_EQ(e.intValue, 3);
    EXPECT_EQ(e.stringValue, "right");
    EXPECT_FLOAT_EQ(data->FindAnimation("idle")->duration, 0);
}

TEST(SkeletonJson, MalformedInputFailsWithItsMessage) {
    // These fragments are shared by the cases below. They define two bones and one slot, so bone
    // indices 0 and 1 are valid, and a case going out of range must go past those.
    const std::string bones = R"("bones": [{"name": "root"}, {"name": "b", "parent": "root"}])";
    const std::string slot = R"("slots": [{"name": "s", "bone": "b"}])";
    // The body is spliced into an open mesh object and the closing brackets are added after it, so
    // a case supplies only the mesh's own fields.
    auto mesh = [&](const std::string& body) {
        return "{" + bones + "," + slot + R"(, "skins": [{"name": "default", "attachments": {"s": {"m": {"type": "mesh", )" +
               body + "}}}}]}";
    };
    // The outermost value is an array too, so the depth limit has to be reported ahead of the
    // complaint that the root is not an object.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    struct Case {
        std::string text, message;
    };
    // In the mesh cases, a vertex list whose length differs from the uvs is read as weighted. With
    // one uv pair, [2, 0, 0, 0, 1] promises two bones but holds one, and [1, 0, 0, 0, 1, 7] leaves
    // a number over. With three vertices, index 3 is one past the end. The draw order case moves
    // the only slot by 5, beyond the list.
    const Case cases[] = {
        {"{\"bones\": [", "not valid JSON"},
        {"[1, 2]", "is not an object"},
        {deep, "nests too deeply"},
        {R"({"skeleton": {"spine": "3.8.99"}})", "version 3.8.99 is not supported"},
        {R"({"bones": [{"name": "a"}, {"name": "b", "parent": "nobody"}]})", "parent bone \"nobody\" not found"},
        {R"({"bones": [{"name": "a"}, {"name": "b"}]})", "has no parent"},
        {R"({"bones": [{"name": "a", "transform": "sideways"}]})", "unknown transform mode"},
        {R"({"bones": [{"name": "a", "x": "left"}]})", "is not a number"},
        {R"({"bones": [{"name": "a", "x": 1e300}]})", "is out of range"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "hand"}]})", "bone \"hand\" not found"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "b", "color": "red"}]})", "is not a colour"},
        {mesh(R"("uvs": [0,0, 1,0, 0,1], "vertices": [0,0, 1,0, 0,1], "triangles": [0, 1, 3])"), "triangle index is out of range"},
        {mesh(R"("uvs": [0,0, 1,0, 0,1], "vertices": [0,0, 1,0, 0,1], "triangles": [0, 1])"), "bad triangle count"},
        {mesh(R"("uvs": [0,0], "vertices": [1, 9, 0, 0, 1], "triangles": [])"), "weight bone is out of range"},
        {mesh(R"("uvs": [0,0], "vertices": [2, 0, 0, 0, 1], "triangles": [])"), "weighted vertices end early"},
        {mesh(R"("uvs": [0,0], "vertices": [1, 0, 0, 0, 1, 7], "triangles": [])"), "longer than its vertices"},
        {"{" + bones + R"(, "animations": {"a": {"bones": {"b": {"rotate": [{"time": 1}, {"time": 0.5}]}}}}})", "key times go backwards"},
        {"{" + bones + R"(, "animations": {"a": {"bones": {"b": {"rotate": [{"curve": [1, 2]}]}}}}})", "curve needs 4 numbers"},
        {"{" + bones + R"(, "animations": {"a": {"bones": {"b": {"wobble": []}}}}})", "unknown timeline"},
        {"{" + bones + R"(, "animations": {"a": {"events": [{"name": "nope"}]}}})", "event \"nope\" not found"},
        {"{" + bones + "," + slot + R"(, "animations": {"a": {"drawOrder": [{"offsets": [{"slot": "s", "offset": 5}]}]}}})", "out of place"},
        {"{" + bones + "," + slot + R"(, "skins": [{"name": "default", "attachments": {"s": {"c": {"type": "clipping", "vertexCount": 300}}}}]})", "more than 256 vertices"},
        {"{" + bones + "," + slot + R"(, "skins": [{"name": "default", "attachments": {"s": {"c": {"type": "clipping", "vertexCount": 3, "end": "x", "vertices": [0,0,1,0,0,1]}}}}]})", "end slot \"x\" not found"},
        {"{" + bones + "," + slot + R"(, "skins": [{"name": "default", "attachments": {"s": {"r": {}}}}]})", ""},
    };
    for (const Case& c : cases) {
        // The trace is cut short because the nesting case alone is 400 characters long.
        SCOPED_TRACE(c.text.substr(0, 120));
        ISkeletonRuntime& rt = SkeletonRuntime_Get();
        auto data = rt.ReadSkeletonData(nullptr, c.text.data(), c.text.size());
        // An empty message marks the one text that must be accepted.
        if (c.message.empty()) {
            EXPECT_TRUE(data) << rt.LastError(); // a region without an atlas is allowed
            continue;
        }
        EXPECT_FALSE(data);
        // Matching a fragment lets the reader put context around the reason without breaking the
        // table.
        EXPECT_NE(rt.LastError().find(c.message), std::string::npos) << rt.LastError();
    }
}

TEST(SkeletonJson, ARegionMissingFromTheAtlasIsNamed) {
    auto atlas = LoadAtlas("p.png\nsize: 8, 8\nhead\n  xy: 0, 0\n  size: 8, 8\n");
    ASSERT_TRUE(atlas);
    // The path differs from the attachment name, so the message shows which of the two was looked
    // up: hats/red, not hat.
    const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
      "skins": [{"name": "default", "attachments": {"s": {"hat": {"path": "hats/red"}}}}]})";
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    // Passing an atlas makes a missing region an error, whereas the same kind of attachment is
    // accepted when the atlas is null.
    EXPECT_FALSE(rt.ReadSkeletonData(atlas.get(), json.data(), json.size()));
    EXPECT_NE(rt.LastError().find("region \"hats/red\" not found"), std::string::npos) << rt.LastError();
}

TEST(SkeletonAtlas, MalformedInputFailsWithItsMessage) {
    // Pins a departure: the message "a value before the first page name" is the runner's own.
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"", "atlas is empty"},
        {"size: 4, 4\n", "line 1: a value before the first page name"},
        {"p.png\nsize: big\n", "line 2: bad page size"},
        {"p.png\nsize: 4, 4\nr\n  xy: -1, 0\n", "line 4: bad region position"},
        {"p.png\nr\n  rotate: 45\n", "unsupported region rotation \"45\""},
        {"p.png\nr\n  bounds: 1, 2, 3\n", "bad region bounds"},
        {"p.png\nr\n  size: 99999999999, 1\n", "bad region size"},
        {std::string("p.png\nr\0x\n", 10), "zero byte"},
        {"\n\n\n", "atlas has no page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ISkeletonRuntime& rt = SkeletonRuntime_Get();
        // The size is passed along with the pointer so that the embedded zero reaches the reader,
        // and no page callback is given.
        EXPECT_FALSE(rt.CreateAtlas(c.text.data(), c.text.size(), "", nullptr));
        EXPECT_NE(rt.LastError().find(c.message), std::string::npos) << rt.LastError();
    }
}

} // namespace
} // namespace skeleton_test
