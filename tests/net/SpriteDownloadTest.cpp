// Sprites added from a URL, end to end: the download runs over the real
// transport against a loopback server, the pump completes the sprite and
// raises the image-load event with its four keys.
#include "net/HttpTestSupport.h"

#include "assets/image/PngWrite.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteDownload.h"
#include "assets/sprite/SpriteRegistry.h"

#include <chrono>
#include <string>
#include <vector>

namespace nettest {
namespace {

// Adds and replaces sprites from URLs of a loopback server and checks the sprite, the event and
// the request list afterwards. A test serves a file, calls Sprite_Add or Sprite_Replace, runs
// PumpUntil and then reads what the event handler stored in images and progress. Events reach the
// handler while Async_DispatchPending runs, so a test that never pumps sees none. The sprite
// registry, the request list and the handler are global, so TearDown empties them for the next
// test.
class SpriteDownload : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Net_Install();
        Sprite_Init();
        Async_SetEventHandler(
            [](int subtype, void* user) {
                auto* self = static_cast<SpriteDownload*>(user);
                Event e;
                e.subtype = subtype;
                // The map is turned into text during the event, so that a test can compare it
                // after the pump has returned.
                e.map = MapContents(AsyncLoad_Get());
                (subtype == 60 ? self->images : self->progress).push_back(e);
            },
            this);
    }
    void TearDown() override {
        // Lets requests still under way finish first. The loop is bounded at 2000 rounds of 2 ms,
        // about 4 s, so a stuck request cannot hang the run.
        for (int i = 0; i < 2000 && AsyncRequests_Head(); ++i) {
            Async_DispatchPending();
            Thread_Sleep(2);
        }
        HTTP_Shutdown();
        AsyncRequests_FreeAll();
        // The handler holds a pointer to this fixture, so it must be gone before the fixture is
        // destroyed.
        Async_SetEventHandler(nullptr, nullptr);
        DS_FreeAll();
        Sprite_Free();
        // Set up again after being freed, which leaves an empty registry; the first test relies on
        // its sprite getting index 0.
        Sprite_Init();
        // Reset so that the check for true after Sprite_Add proves that the call itself set it.
        g_HttpInUse = false;
        FileWorld::TearDown();
    }

    // Runs the pump until count image-load events arrived (a guard against a
    // hang, not a speed requirement).
    void PumpUntil(size_t count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // count is the total in images, not the number of new events: a second download in the
        // same test waits for 2 unless images was cleared.
        while (images.size() < count && std::chrono::steady_clock::now() < limit) {
            Async_DispatchPending();
            if (images.size() < count) Thread_Sleep(2);
        }
        ASSERT_GE(images.size(), count) << "the image-load event did not arrive";
    }

    // A 4 x 2 opaque PNG.
    static std::string Png() {
        std::vector<uint8_t> rgba(4 * 2 * 4, 0xFF), png;
        EXPECT_TRUE(PNG_Encode(rgba.data(), 4, 2, &png));
        return std::string(png.begin(), png.end());
    }

    // The maps are compared whole, so a missing or an extra key fails as well as a wrong value.
    // The id is the sprite's index.
    static MapText Expected(const std::string& url, int id, const char* httpStatus, const char* status) {
        return {
            {"filename", url}, {"id", std::to_string(id)}, {"http_status", httpStatus}, {"status", status}};
    }

    LoopbackServer server;
    std::vector<Event> images;
    std::vector<Event> progress;
};

TEST_F(SpriteDownload, AnImageFromAUrlBecomesTheSpriteAndRaisesTheImageLoadEvent) {
    server.Serve("/hero.png", Png());
    const std::string url = server.Url("/hero.png");
    // The 2 asks for two frames side by side: the 4 x 2 image is cut into frames 4 / 2 = 2 wide
    // and 2 high.
    const int index = Sprite_Add(url.c_str(), 2, false, false, false, false, 1, 0);
    ASSERT_EQ(index, 0);
    EXPECT_TRUE(g_HttpInUse);
    EXPECT_EQ(Sprite_Get(index)->FrameCount(), 0); // nothing until the pump ran
    PumpUntil(1);
    EXPECT_EQ(images[0].map, Expected(url, index, "200", "0"));
    EXPECT_EQ(Sprite_Get(index)->FrameCount(), 2);
    EXPECT_EQ(Sprite_Get(index)->Width(), 2);
    EXPECT_EQ(Sprite_Get(index)->Height(), 2);
    EXPECT_EQ(Sprite_Find("__newsprite0"), index);
    EXPECT_EQ(AsyncRequests_Head(), nullptr);
    EXPECT_TRUE(SpriteDownload_Pending().empty());
    ASSERT_EQ(server.Seen().size(), 1u);
    EXPECT_EQ(server.Seen()[0].method, "GET");
    EXPECT_EQ(server.Seen()[0].path, "/hero.png");
    // Progress events may be absent, as the loop then checks nothing; any that came must have
    // subtype 62.
    for (const Event& p : progress)
        EXPECT_EQ(p.subtype, 62);
}

TEST_F(SpriteDownload, FailedDownloadsStillRaiseTheEventAndLeaveTheSpriteEmpty) {
    server.Serve("/junk.png", "this is not an image");
    struct Case {
        const char* name;
        std::string url;
        const char* httpStatus;
        const char* status;
        bool decodeLogged;
    };
    const std::string closed = "http://127.0.0.1:" + std::to_string(LoopbackServer::ClosedPort()) + "/a.png";
    // Neither status field alone tells a failure. The 404 has status 0, the closed port shows
    // http_status 200 with status -1, and undecodable data reports 200 and 0 just like a success,
    // with only the log line to tell it apart.
    const Case cases[] = {
        {"not found", server.Url("/missing.png"), "404", "0", false},
        {"undecodable", server.Url("/junk.png"), "200", "0", true},
        {"nothing listening", closed, "200", "-1", false},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that PumpUntil(1) waits for this case's event and images[0] is
        // that event. The sprites of earlier cases stay, so the index grows.
        images.clear();
        filetest::CapturedLog().clear();
        const int index = Sprite_Add(c.url.c_str(), 1, false, false, false, false, 0, 0);
        ASSERT_GE(index, 0) << c.name;
        PumpUntil(1);
        EXPECT_EQ(images[0].map, Expected(c.url, index, c.httpStatus, c.status)) << c.name;
        EXPECT_TRUE(Sprite_Exists(index)) << c.name;
        EXPECT_EQ(Sprite_Get(index)->FrameCount(), 0) << c.name;
        const bool logged = filetest::CapturedLog().find("Failed to decode data in Sprite_Add " + c.url +
                                                         "\n") != std::string::npos;
        EXPECT_EQ(logged, c.decodeLogged) << c.name;
        EXPECT_EQ(AsyncRequests_Head(), nullptr) << c.name;
    }
}

TEST_F(SpriteDownload, AReplacementFromAUrlKeepsTheOldFramesUntilItArrives) {
    server.Serve("/old.png", Png());
    // 3 x 5 differs from the first image in both width and height, so the size shows which image
    // the sprite holds.
    std::vector<uint8_t> rgba(3 * 5 * 4, 0x80), png;
    ASSERT_TRUE(PNG_Encode(rgba.data(), 3, 5, &png));
    server.Serve("/new.png", std::string(png.begin(), png.end()));
    const int index = Sprite_Add(server.Url("/old.png").c_str(), 1, false, false, false, false, 0, 0);
    PumpUntil(1);
    ASSERT_EQ(Sprite_Get(index)->Width(), 4);

    // False although the download has started: the new image is not in place yet, and the old
    // width of 4 still holds on the next line.
    EXPECT_FALSE(Sprite_Replace(index, server.Url("/new.png").c_str(), 1, false, false, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->Width(), 4);
    PumpUntil(2);
    EXPECT_EQ(images[1].map, Expected(server.Url("/new.png"), index, "200", "0"));
    EXPECT_EQ(Sprite_Get(index)->Width(), 3);
    EXPECT_EQ(Sprite_Get(index)->Height(), 5);
    // The replacement went into the same sprite and did not add a second one.
    EXPECT_EQ(Sprite_Count(), 1);
}

TEST_F(SpriteDownload, ASpriteDeletedBeforeItsImageArrivesStaysDeleted) {
    server.Serve("/gone.png", Png());
    const std::string url = server.Url("/gone.png");
    const int index = Sprite_Add(url.c_str(), 1, false, false, false, false, 0, 0);
    // Deleted before the pump has run, so the download completes for an index that no longer
    // exists. The event still comes with that id, and the sprite is not made again.
    ASSERT_TRUE(Sprite_Delete(index));
    PumpUntil(1);
    EXPECT_EQ(images[0].map, Expected(url, index, "200", "0"));
    EXPECT_FALSE(Sprite_Exists(index));
    EXPECT_EQ(Sprite_Get(index), nullptr);
}

TEST_F(SpriteDownload, ADownloadNeverDeliveredReleasesItsRequestAtShutdown) {
    server.Serve("/late.png", Png());
    Sprite_Add(server.Url("/late.png").c_str(), 1, false, false, false, false, 0, 0);
    // The list is checked before the shutdown, so the empty list at the end shows that the entry
    // was removed, not that it was never there.
    const std::vector<PendingSpriteDownload> pending = SpriteDownload_Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].url, server.Url("/late.png"));
    EXPECT_EQ(pending[0].request.index, 0);
    // Shut down with the request in the list: its clean-up frees the request
    // (the leak checker of the sanitizer builds watches this).
    HTTP_Shutdown();
    // Freeing the requests raises no image-load event and drops the pending entry too. TearDown
    // repeats both calls, so they must also work with nothing left to release.
    AsyncRequests_FreeAll();
    EXPECT_TRUE(images.empty());
    EXPECT_TRUE(SpriteDownload_Pending().empty());
}

} // namespace
} // namespace nettest
