// Leaderboards: finds, the queue of parked requests, downloads with their
// entries text, uploads with details.

#include "net/store/StoreTestSupport.h"

#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace storetest {
namespace {

class StoreLeaderboards : public StoreWorld {
protected:
    void SetUp() override {
        StoreWorld::SetUp();
        Start();
        Step(); // the statistics arrive
        events.clear();
    }
    double Upload(const char* board, int score, int buffer = -1) {
        Args a;
        a.Str(board).Num(score);
        if (buffer >= 0) a.Num(buffer);
        return Real(buffer >= 0 ? "steam_upload_score_buffer" : "steam_upload_score", a);
    }
    double Download(const char* board, int start = 1, int end = 10) {
        Args a;
        a.Str(board).Num(start).Num(end);
        return Real("steam_download_scores", a);
    }
    void AddBoard(const char* name, int entries) {
        FakeStoreService::Board& board = fake->boards[name];
        board.handle = 9000 + fake->boards.size();
        for (int i = 0; i < entries; ++i) {
            const uint64_t user = 100 + uint64_t(i);
            fake->personas[user] = "player" + std::to_string(i);
            board.entries.push_back({user, i + 1, 1000 - i, 0, 0});
            board.details.emplace_back();
        }
    }
};

TEST_F(StoreLeaderboards, UploadsParkedBehindAFindAreSentNewestFirst) {
    AddBoard("speed", 0);
    const double first = Upload("speed", 10);
    const double second = Upload("speed", 20);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(fake->Count("FindLeaderboard speed"), 1); // one find for both
    EXPECT_TRUE(fake->uploads.empty());
    Step(); // the find answers: the queue goes out
    ASSERT_EQ(fake->uploads.size(), 2u);
    EXPECT_EQ(fake->uploads[0].score, 20);
    EXPECT_EQ(fake->uploads[1].score, 10);
    EXPECT_TRUE(Logged("found leaderboard: speed\n"));
    EXPECT_TRUE(Logged("Sending queued LB post: speed, 20 \n"));
    Step(); // the uploads answer
    const std::vector<StoreEvent> done = Events("leaderboard_upload");
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0]["post_id"], std::to_string(int(second)));
    EXPECT_EQ(done[1]["post_id"], std::to_string(int(first)));
    EXPECT_EQ(done[0]["lb_name"], "speed");
    EXPECT_EQ(done[0]["success"], "1");
    EXPECT_EQ(done[0]["updated"], "1");
    EXPECT_EQ(done[0]["score"], "20");
    EXPECT_EQ(done[0].subtype, 69);
    // Known now: the next upload goes at once, keep-best.
    Upload("speed", 30);
    ASSERT_EQ(fake->uploads.size(), 3u);
    EXPECT_EQ(fake->uploads[2].method, 1);
}

// Each leaderboard built-in to the request it sends once its board is
// known: the download type and range, the upload method and details.
TEST_F(StoreLeaderboards, EachBuiltinSendsItsOwnRequest) {
    AddBoard("t", 0);
    Upload("t", 0);
    Step(); // the find: "t" is known from now on
    fake->uploads.clear();
    const int buffer = Buffer_Create(16, 1, 1);
    IBuffer* bytes = Buffer_Get(buffer);
    for (int i = 0; i < 16; ++i) bytes->data[i] = uint8_t(0x10 + i);
    bytes->seekPosition = 4;

    struct Case {
        const char* builtin;
        std::vector<double> numbers; // after the board's name
        const char* download;        // the download call, or null for an upload
        int method;                  // upload: 1 keep best, 2 force
        int32_t score;
        size_t words;
    };
    const double b = buffer;
    const Case cases[] = {
        {"steam_download_scores", {2, 5}, "DownloadLeaderboardEntries t 0 2 5", 0, 0, 0},
        {"steam_download_scores_around_user", {-3, 3}, "DownloadLeaderboardEntries t 1 -3 3", 0, 0, 0},
        {"steam_download_friends_scores", {}, "DownloadLeaderboardEntries t 2 0 0", 0, 0, 0},
        {"steam_upload_score", {7}, nullptr, 1, 7, 0},
        {"steam_upload_score_ext", {8, 1}, nullptr, 2, 8, 0},
        {"steam_upload_score_ext", {9, 0}, nullptr, 1, 9, 0},
        {"steam_upload_score_buffer", {10, b}, nullptr, 1, 10, 1},
        {"steam_upload_score_buffer_ext", {11, b, 1}, nullptr, 2, 11, 1},
    };
    double lastPost = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        Args a;
        a.Str("t");
        for (double n : c.numbers) a.Num(n);
        const size_t uploadsBefore = fake->uploads.size();
        const double answer = Real(c.builtin, a);
        if (c.download) {
            EXPECT_EQ(fake->Count(c.download), 1);
            EXPECT_GE(answer, 0); // a request id
            EXPECT_EQ(fake->uploads.size(), uploadsBefore);
            continue;
        }
        ASSERT_EQ(fake->uploads.size(), uploadsBefore + 1);
        const FakeStoreService::Upload& sent = fake->uploads.back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.score, c.score);
        ASSERT_EQ(sent.details.size(), c.words);
        if (c.words) {
            EXPECT_EQ(uint32_t(sent.details[0]), 0x13121110u); // the first four bytes, little-endian
        }
        // Post ids count up by one per upload.
        if (lastPost) {
            EXPECT_EQ(answer, lastPost + 1);
        }
        lastPost = answer;
    }
    Buffer_Delete(buffer);

    // The post id counter goes on across a shutdown and a new start.
    Steam_Shutdown();
    Steam_Init();
    ASSERT_TRUE(Steam_IsInitialised());
    EXPECT_EQ(Upload("t", 12), lastPost + 1);
}

TEST_F(StoreLeaderboards, BufferDetailsAreWordsOfItsBytesUpToItsPosition) {
    AddBoard("b", 0);
    Upload("b", 0);
    Step();
    fake->uploads.clear();
    struct Case {
        int position;
        size_t words;
    } cases[] = {{0, 0}, {5, 2}, {300, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const int id = Buffer_Create(400, 1, 1);
        IBuffer* buffer = Buffer_Get(id);
        for (int i = 0; i < 400; ++i) buffer->data[i] = uint8_t(i + 1);
        buffer->seekPosition = c.position;
        Upload("b", 1, id);
        ASSERT_FALSE(fake->uploads.empty());
        const std::vector<int32_t>& words = fake->uploads.back().details;
        ASSERT_EQ(words.size(), c.words);
        if (c.position == 5) {
            EXPECT_EQ(words[1], 5); // byte 5, then three zero bytes
        }
        if (c.position == 300) {
            EXPECT_TRUE(Logged("requested upload of 300 bytes was truncated to max of 256 bytes"));
        }
        Buffer_Delete(id);
    }
    Upload("b", 1, 100000);
    EXPECT_TRUE(Logged("buffer index 100000 does not exist - no data will be uploaded\n"));
    EXPECT_TRUE(fake->uploads.back().details.empty());
}

TEST_F(StoreLeaderboards, DownloadCarriesTheEntriesText) {
    AddBoard("hi", 2);
    fake->personas[100] = "Say \"hi\" \\o/";
    fake->boards["hi"].entries[1].details = 2;
    fake->boards["hi"].details[1] = {1, 2};
    const double id = Download("hi");
    Step(); // find
    EXPECT_TRUE(Logged("Sending queued LB get: hi, " + std::to_string(int(id)) + ", 0, 1, 10 \n"));
    Step(); // download answer, then the event
    EXPECT_TRUE(Logged("got scores for lb:hi 2 entries\n"));
    const std::vector<StoreEvent> got = Events("leaderboard_download");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].subtype, 69);
    EXPECT_EQ(got[0]["id"], std::to_string(int(id)));
    EXPECT_EQ(got[0]["status"], "0");
    EXPECT_EQ(got[0]["lb_name"], "hi");
    EXPECT_EQ(got[0]["num_entries"], "2");
    EXPECT_EQ(got[0]["entries"], "{\n\"entries\": [\n"
                                 "{ \"name\":\"Say \\\"hi\\\" \\\\o/\" , \"score\":1000 , \"rank\":1 },\n"
                                 "{ \"name\":\"player1\" , \"score\":999 , \"rank\":2, \"data\":\"AQAAAAIAAAA=\" }\n"
                                 "]}");
}

// A download asked again from its own answer's event (the store layer's
// row of the requests asked again from their answers; no store is reachable
// from the shipped runner): every step answers one, the request made in
// the answer waits for a later step.
TEST_F(StoreLeaderboards, ADownloadAskedAgainFromItsAnswerIsAnsweredInALaterStep) {
    AddBoard("again", 1);
    Download("again");
    Step(); // find
    int asked = 0;
    using Self = std::remove_pointer_t<decltype(this)>;
    Async_SetEventHandler(
        [](int, void* user) {
            auto* test = static_cast<Self*>(user);
            test->events.push_back({});
            test->Download("again");
        },
        this);
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        const size_t before = events.size();
        Step();
        EXPECT_EQ(events.size(), before + 1);
        asked = int(events.size());
    }
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(fake->Count("DownloadLeaderboardEntries"), 5);
}

TEST_F(StoreLeaderboards, DownloadKeepsAtMostAHundredAndZeroGivesTheBareText) {
    AddBoard("many", 150);
    AddBoard("none", 0);
    Download("many");
    Download("none");
    Step();
    Step();
    for (const StoreEvent& e : Events("leaderboard_download")) {
        if (e["lb_name"] == "many") {
            EXPECT_EQ(e["num_entries"], "100");
        } else {
            EXPECT_EQ(e["num_entries"], "0");
            EXPECT_EQ(e["entries"], "{\n\"entries\": [\n]}");
        }
    }
    EXPECT_EQ(Events("leaderboard_download").size(), 2u);
}

TEST_F(StoreLeaderboards, AnUnknownBoardFailsItsDownloadsDropsItsUploadsAndIsForgotten) {
    const double id = Download("ghost");
    Upload("ghost", 5);
    Step();
    EXPECT_TRUE(Logged("Failed to find leaderboard \"ghost\"\n"));
    const std::vector<StoreEvent> got = Events("leaderboard_download");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["id"], std::to_string(int(id)));
    EXPECT_EQ(got[0]["status"], "-1");
    EXPECT_EQ(got[0]["lb_name"], "0");
    EXPECT_TRUE(Events("leaderboard_upload").empty());
    EXPECT_TRUE(fake->uploads.empty());
    Download("ghost"); // forgotten: a new find starts
    EXPECT_EQ(fake->Count("FindLeaderboard ghost"), 2);
}

// Given up on I/O, the board may exist: its queued downloads fail and its
// queued uploads are each answered as failed, none silently lost.
TEST_F(StoreLeaderboards, FindRetriesOnIOFailureStopAfterThree) {
    AddBoard("flaky", 0);
    fake->ioFailures["FindLeaderboard"] = 10;
    Download("flaky");
    const double post = Upload("flaky", 77);
    for (int i = 0; i < 6; ++i) Step();
    EXPECT_EQ(LogCount("IO Error finding leaderboard \"flaky\" - retrying\n"), 3);
    EXPECT_EQ(fake->Count("FindLeaderboard flaky"), 4);
    ASSERT_EQ(Events("leaderboard_download").size(), 1u);
    EXPECT_EQ(Events("leaderboard_download")[0]["status"], "-1");
    const std::vector<StoreEvent> uploads = Events("leaderboard_upload");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["lb_name"], "flaky");
    EXPECT_EQ(uploads[0]["success"], "0");
    EXPECT_EQ(uploads[0]["updated"], "0");
    EXPECT_EQ(uploads[0]["post_id"], std::to_string(int(post)));
    EXPECT_EQ(uploads[0]["score"], "77");
    EXPECT_EQ(uploads[0].subtype, 69);
    EXPECT_TRUE(fake->uploads.empty());
}

TEST_F(StoreLeaderboards, ACreateDuringAFindStartsOneFindOrCreate) {
    Download("new");
    Args create;
    create.Str("new").Num(1).Num(2);
    EXPECT_EQ(Real("steam_create_leaderboard", create), 1);
    Args again;
    again.Str("new").Num(1).Num(2);
    EXPECT_EQ(Real("steam_create_leaderboard", again), 1);
    EXPECT_EQ(fake->Count("FindOrCreateLeaderboard new 1 2"), 1);
    EXPECT_EQ(fake->Count("FindLeaderboard new"), 1);
}

TEST_F(StoreLeaderboards, NotLoggedOnRefusesEachRequest) {
    fake->loggedOn = false;
    Args create;
    create.Str("x").Num(0).Num(0);
    EXPECT_EQ(Real("steam_create_leaderboard", create), 0);
    EXPECT_EQ(Download("x"), -1);
    EXPECT_EQ(Upload("x", 1), -1);
    EXPECT_TRUE(Logged("Create leaderboard failed: must be logged on\n"));
    EXPECT_TRUE(Logged("Download scores failed: must be logged on\n"));
    EXPECT_TRUE(Logged("Upload score failed: must be logged on\n"));
    EXPECT_EQ(fake->Count("Find"), 0);
}

TEST_F(StoreLeaderboards, UploadAnswersTellFailureApart) {
    AddBoard("u", 0);
    Upload("u", 1);
    Step(); // the find
    Step(); // the upload's answer
    ASSERT_EQ(Events("leaderboard_upload").size(), 1u);
    events.clear();
    fake->uploadChanges = false;
    Upload("u", 2);
    fake->ioFailures["UploadLeaderboardScore"] = 1;
    fake->uploadChanges = true;
    Upload("u", 3);
    Step();
    const std::vector<StoreEvent> got = Events("leaderboard_upload");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["updated"], "0");
    EXPECT_EQ(got[0]["success"], "1");
    EXPECT_TRUE(Logged("uploaded score 2 to lb u - score was not updated\n"));
    EXPECT_EQ(got[1]["success"], "0");
    EXPECT_TRUE(Logged("IO Error uploading score 3 to \"u\"\n"));

    // Refused by the service itself: failed, nothing updated.
    events.clear();
    fake->uploadSucceeds = false;
    const double refused = Upload("u", 4);
    Step();
    const std::vector<StoreEvent> no = Events("leaderboard_upload");
    ASSERT_EQ(no.size(), 1u);
    EXPECT_EQ(no[0]["success"], "0");
    EXPECT_EQ(no[0]["updated"], "0");
    EXPECT_EQ(no[0]["post_id"], std::to_string(int(refused)));
    EXPECT_EQ(no[0]["score"], "4");
    EXPECT_EQ(no[0].subtype, 69);
    EXPECT_TRUE(Logged("Failed to upload score 4 to \"u\"\n"));
}

// A download the service fails on I/O ends with status -1 and no entries.
TEST_F(StoreLeaderboards, ADownloadFailedOnIOEndsWithStatusMinusOne) {
    AddBoard("io", 3);
    fake->ioFailures["DownloadLeaderboardEntries"] = 1;
    const double id = Download("io");
    Step(); // find
    Step(); // download answer
    EXPECT_TRUE(Logged("Download leaderboard scores: IO Failure\n"));
    EXPECT_FALSE(Logged("got scores for lb:"));
    const std::vector<StoreEvent> got = Events("leaderboard_download");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["id"], std::to_string(int(id)));
    EXPECT_EQ(got[0]["status"], "-1");
    EXPECT_EQ(got[0]["lb_name"], "0");
    EXPECT_EQ(got[0]["num_entries"], "0");
    EXPECT_EQ(got[0]["entries"], "0");
    EXPECT_EQ(got[0].subtype, 69);
}

// A find's answer for a board the table no longer holds (a find-only answer
// removed it while a find-or-create was out) is logged and changes nothing.
TEST_F(StoreLeaderboards, AFindAnswerForAForgottenBoardIsLoggedOnly) {
    Download("x");
    Args create;
    create.Str("x").Num(1).Num(1);
    EXPECT_EQ(Real("steam_create_leaderboard", create), 1);
    Step();
    EXPECT_TRUE(Logged("Failed to find leaderboard \"x\"\n"));
    EXPECT_TRUE(Logged("ERROR: failed to find entry for leaderboard: x\n"));
    EXPECT_FALSE(Logged("found leaderboard: x\n"));
    Download("x"); // still forgotten: a new find starts
    EXPECT_EQ(fake->Count("FindLeaderboard x"), 2);
}

// A board not found in the middle of the table is replaced by the last
// one: the boards on either side stay known and send at once.
TEST_F(StoreLeaderboards, ABoardNotFoundLeavesTheOthersKnown) {
    AddBoard("a", 0);
    AddBoard("c", 0);
    Download("a");
    Download("ghost");
    Download("c");
    Step(); // the finds
    Step(); // the downloads
    EXPECT_TRUE(Logged("Failed to find leaderboard \"ghost\"\n"));
    fake->calls.clear();
    Download("c");
    Download("a");
    EXPECT_EQ(fake->Count("DownloadLeaderboardEntries c"), 1);
    EXPECT_EQ(fake->Count("DownloadLeaderboardEntries a"), 1);
    EXPECT_EQ(fake->Count("Find"), 0);
    Download("ghost");
    EXPECT_EQ(fake->Count("FindLeaderboard ghost"), 1);
}

} // namespace
} // namespace storetest
