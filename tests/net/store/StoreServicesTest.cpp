// Statistics and achievements, cloud files, and the overlay, user, friends,
// screenshots and languages.

#include "net/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace storetest {
namespace {

// Drives the statistics, cloud file, overlay, user and screenshot built-ins against the in-memory
// service in `fake`, and checks their return values, the log, the events and the calls the service
// recorded. A test seeds `fake`, starts the store, calls built-ins by name with an `Args` list,
// then calls `Step` so that queued callbacks and answers are delivered. Many built-ins return
// before the service has answered, so a result of 1 often means only that the request was
// accepted, and the outcome shows after the next `Step`. The statistics fixture leaves `Start` to
// each test, while the cloud and friends fixtures start during `SetUp`.
class StoreStats : public StoreWorld {
protected:
    // Only the names seeded here exist for the service, which is why setting "nope" is refused
    // later. `Start` is left out because some tests must first turn off `statsArrive`.
    void SetUp() override {
        StoreWorld::SetUp();
        fake->intStats = {{"kills", 0}, {"deaths", 0}};
        fake->floatStats = {{"rate", 0.f}};
        fake->achievements = {{"ACH_WIN", false}};
    }
    // Gives back the built-in's own answer: 1 when the change is taken, 0 when the name is unknown
    // or the values have not arrived.
    double Set(const char* name, double value) {
        Args a;
        a.Str(name).Num(value);
        return Real("steam_set_stat_int", a);
    }
};

TEST_F(StoreStats, NothingReadsOrWritesBeforeTheValuesArrive) {
    fake->statsArrive = false;
    Start();
    Step();
    EXPECT_EQ(Real("steam_stats_ready"), 0);
    Args a;
    a.Str("ACH_WIN");
    EXPECT_EQ(Real("steam_set_achievement", a), 0);
    EXPECT_EQ(Set("kills", 3), 0);
    // A reset answers "undefined" whether or not it did anything, so the call count below is what
    // proves it was held back.
    EXPECT_TRUE(Text("steam_reset_all_stats") == "undefined");
    // Gives a wrongly marked change the chance to be stored; without this step the zero
    // `StoreStats` count would prove nothing.
    Step();
    EXPECT_EQ(fake->Count("SetAchievement"), 0);
    EXPECT_EQ(fake->Count("ResetAllStats"), 0);
    EXPECT_EQ(fake->Count("StoreStats"), 0);
}

TEST_F(StoreStats, ChangesOfOneStepAreStoredOnce) {
    Start();
    Step();
    EXPECT_TRUE(Logged("Received stats and achievements from Steam\n"));
    EXPECT_EQ(Real("steam_stats_ready"), 1);
    EXPECT_EQ(Set("kills", 1), 1);
    EXPECT_EQ(Set("kills", 2), 1);
    EXPECT_EQ(Set("deaths", 7), 1);
    // Setting a value only marks it as changed, and the store goes out during the step. Three
    // accepted sets therefore end in one `StoreStats` call.
    Step();
    EXPECT_EQ(fake->Count("StoreStats"), 1);
    EXPECT_EQ(LogCount("StoreStats called\n"), 1);
    Step(); // the stored answer; nothing dirty now
    EXPECT_EQ(fake->Count("StoreStats"), 1);
    EXPECT_TRUE(Logged("StoreStats - success\n"));
    Args k;
    k.Str("kills");
    EXPECT_EQ(Real("steam_get_stat_int", k), 2);
    // A reset answers nothing even while the service runs, and is stored.
    EXPECT_EQ(Text("steam_reset_all_stats_achievements"), "undefined");
    // The reset reaches the service inside the built-in call, before any step; only the store that
    // follows it waits for one.
    EXPECT_EQ(fake->calls.back(), "ResetAllStats 1");
    Step();
    // The count is cumulative: one store for the three sets and one for the reset.
    EXPECT_EQ(fake->Count("StoreStats"), 2);
}

TEST_F(StoreStats, AnUnknownNameChangesNothingAndARefusedStoreIsRetried) {
    Start();
    Step();
    EXPECT_EQ(Set("nope", 1), 0);
    // A refused set must not mark anything as changed, or this step would send a store.
    Step();
    EXPECT_EQ(fake->Count("StoreStats"), 0);
    // The service now turns down every store. The change stays pending after a refusal, so each of
    // the two steps below tries again and the log line appears twice.
    fake->storeAnswer = false;
    Args a;
    a.Str("ACH_WIN");
    EXPECT_EQ(Real("steam_set_achievement", a), 1);
    Step();
    Step();
    EXPECT_EQ(LogCount("StoreStats called\n"), 2);
    Args g;
    g.Str("ACH_WIN");
    // The new value can be read back although no store has succeeded, and clearing it takes effect
    // at once as well.
    EXPECT_EQ(Real("steam_get_achievement", g), 1);
    EXPECT_EQ(Real("steam_clear_achievement", g), 1);
    EXPECT_EQ(Real("steam_get_achievement", g), 0);
}

TEST_F(StoreStats, FloatsAndRatesReadAsFloats) {
    Start();
    Step();
    Args set;
    set.Str("rate").Num(30).Num(60);
    EXPECT_EQ(Real("steam_set_stat_avg_rate", set), 1);
    Args get;
    get.Str("rate");
    // 30 over 60 gives 0.5, which a float holds exactly, so an exact comparison works.
    EXPECT_EQ(Real("steam_get_stat_avg_rate", get), 0.5);
    Args f;
    f.Str("rate").Num(0.1);
    EXPECT_EQ(Real("steam_set_stat_float", f), 1);
    Args g;
    g.Str("rate");
    // 0.1 has no exact binary form. The value passes through a 32-bit float and comes back as
    // about 0.10000000149, so comparing with the plain double 0.1 would fail.
    EXPECT_EQ(Real("steam_get_stat_float", g), double(0.1f));
}

TEST_F(StoreStats, CallbacksOfAnotherGameAreIgnored) {
    fake->statsArrive = false;
    Start();
    // The result is 1, so the game id is the only reason to ignore this callback.
    fake->QueueCallback(kStoreUserStatsReceived, StoreUserStatsReceived{481, 1, 1});
    // This id has the same low 32 bits as 480, so a comparison cut to 32 bits would wrongly accept
    // it. The full 64-bit id has to match.
    fake->QueueCallback(kStoreUserStatsReceived, StoreUserStatsReceived{480 | (1ull << 32), 1, 1});
    // The stored answers of another game are not this game's either.
    for (const uint64_t other : {uint64_t(481), uint64_t(480 | (1ull << 32))}) {
        // Results 1 and 3 would log a success and an error if the id were not checked, so both log
        // branches are covered.
        fake->QueueCallback(kStoreUserStatsStored, StoreUserStatsStored{other, 1});
        fake->QueueCallback(kStoreUserStatsStored, StoreUserStatsStored{other, 3});
        fake->QueueCallback(kStoreUserAchievementStored, StoreUserAchievementStored{other});
    }
    Step();
    EXPECT_EQ(Real("steam_stats_ready"), 0);
    EXPECT_FALSE(Logged("StoreStats - success\n"));
    EXPECT_FALSE(Logged("Error storing stats\n"));
    EXPECT_FALSE(Logged("achievement store SUCCESS\n"));
    // The right game but a failing result: the failure is logged and the statistics stay not
    // ready.
    fake->QueueCallback(kStoreUserStatsReceived, StoreUserStatsReceived{480, 2, 1});
    fake->QueueCallback(kStoreUserStatsStored, StoreUserStatsStored{480, 8});
    fake->QueueCallback(kStoreUserStatsStored, StoreUserStatsStored{480, 3});
    fake->QueueCallback(kStoreUserAchievementStored, StoreUserAchievementStored{480});
    Step();
    EXPECT_TRUE(Logged("RequestStats - failed: 2\n"));
    EXPECT_TRUE(Logged("StoreStats - some failed to validate\n"));
    EXPECT_TRUE(Logged("Error storing stats\n"));
    EXPECT_TRUE(Logged("achievement store SUCCESS\n"));
    EXPECT_EQ(Real("steam_stats_ready"), 0);
}

class StoreCloud : public StoreWorld {
protected:
    void SetUp() override {
        StoreWorld::SetUp();
        Start();
    }
    // The size is passed apart from the text so that a test can make the two disagree, as with
    // 1000 or -1 for "abc".
    double Write(const char* name, const char* data, double size) {
        Args a;
        a.Str(name).Str(data).Num(size);
        return Real("steam_file_write", a);
    }
};

TEST_F(StoreCloud, WriteForgetsFirstAndMarksEveryPlatform) {
    fake->files["save.txt"] = "old";
    EXPECT_EQ(Write("save.txt", "new text", 8), 1);
    EXPECT_EQ(fake->files["save.txt"], "new text");
    // The order matters as well as the calls: forget, write, then set the platforms. 4294967295 is
    // 0xFFFFFFFF, a mask with all 32 bits set.
    const std::vector<std::string> want = {"FileForget save.txt", "FileWrite save.txt 8",
                                           "SetSyncPlatforms save.txt 4294967295"};
    std::vector<std::string> got;
    // Keeps only the file calls, so that anything else recorded since the start does not disturb
    // the comparison.
    for (const std::string& call : fake->calls)
        if (call.rfind("File", 0) == 0 || call.rfind("SetSync", 0) == 0) got.push_back(call);
    EXPECT_EQ(got, want);
    // A size past the string's end is cut to the string.
    EXPECT_EQ(Write("short", "abc", 1000), 1);
    EXPECT_EQ(fake->files["short"], "abc");
    // A negative size is refused, not written as an empty file.
    EXPECT_EQ(Write("negative", "abc", -1), 0);
    // Uses `count` because indexing the map would itself create an empty entry for the name.
    EXPECT_EQ(fake->files.count("negative"), 0u);
}

TEST_F(StoreCloud, ReadsTestsAndSizes) {
    // The explicit length of 8 keeps the embedded zero byte and what follows it. Reading as text
    // stops at that zero and gives "hi", while the file size is still reported as 8.
    fake->files["a"] = std::string("hi\0there", 8);
    fake->files["empty"] = "";
    Args a;
    a.Str("a");
    EXPECT_EQ(Text("steam_file_read", a), "hi");
    // An empty file and a missing one both read as "", so only the log tells them apart; it is
    // emptied here to show that the empty file logs nothing.
    CapturedLog().clear();
    Args e;
    e.Str("empty");
    EXPECT_EQ(Text("steam_file_read", e), "");
    EXPECT_EQ(CapturedLog(), "");
    Args m;
    m.Str("missing");
    EXPECT_EQ(Text("steam_file_read", m), "");
    EXPECT_TRUE(Logged("File read failed: file does not exist\n"));
    Args s;
    s.Str("a");
    EXPECT_EQ(Real("steam_file_size", s), 8);
    Args x;
    x.Str("a");
    EXPECT_EQ(Real("steam_file_exists", x), 1);
    Args p;
    p.Str("a");
    EXPECT_EQ(Real("steam_file_persisted", p), 1);
    Args d;
    d.Str("a");
    EXPECT_EQ(Real("steam_file_delete", d), 1);
    Args x2;
    x2.Str("a");
    EXPECT_EQ(Real("steam_file_exists", x2), 0);
    Args p2;
    p2.Str("a");
    EXPECT_EQ(Real("steam_file_persisted", p2), 0);
    EXPECT_EQ(Real("steam_get_quota_total"), 1048576);
    EXPECT_EQ(Real("steam_get_quota_free"), 524288);
    EXPECT_EQ(Real("steam_is_cloud_enabled_for_account"), 1);
    // Changed after the start and seen by the next query, so the answer is not one remembered from
    // startup.
    fake->cloudApp = false;
    EXPECT_EQ(Real("steam_is_cloud_enabled_for_app"), 0);
}

TEST_F(StoreCloud, WriteFilePrefersTheSaveArea) {
    WriteFile(game + "/local.txt", "from the game");
    Args a;
    a.Str("c1").Str("local.txt");
    EXPECT_EQ(Real("steam_file_write_file", a), 1);
    EXPECT_EQ(fake->files["c1"], "from the game");
    // The same relative name now exists in both places, and the copy in the save area wins.
    WriteFile(save + "/local.txt", "from the save");
    Args b;
    b.Str("c2").Str("local.txt");
    EXPECT_EQ(Real("steam_file_write_file", b), 1);
    EXPECT_EQ(fake->files["c2"], "from the save");
    Args c;
    c.Str("c3").Str("nowhere.txt");
    EXPECT_EQ(Real("steam_file_write_file", c), 0);
    EXPECT_TRUE(Logged("Failed to find local file nowhere.txt\n"));
    // Found but not readable whole (a sparse file of 2 GiB, past what is
    // ever read): the open failure names the path, and nothing is written.
    WriteFile(save + "/huge.bin", "");
    // The size is 2147483648, one more than a signed 32-bit integer can hold. The cast comes
    // before the shift because the product would not fit in a 32-bit `int`.
    std::filesystem::resize_file(save + "/huge.bin", uintmax_t(1) << 31);
    // Drops the `FileWrite` calls of the two successful writes above, so the zero count below
    // speaks for this attempt alone.
    fake->calls.clear();
    Args d;
    d.Str("c4").Str("huge.bin");
    EXPECT_EQ(Real("steam_file_write_file", d), 0);
    EXPECT_TRUE(Logged("ERROR!!! :: Failed to open file: " + save + "/huge.bin\n")) << CapturedLog();
    EXPECT_EQ(fake->Count("FileWrite"), 0);
    EXPECT_EQ(fake->files.count("c4"), 0u);
    std::filesystem::remove(save + "/huge.bin");
}

TEST_F(StoreCloud, ShareNeedsAWrittenFileAndLogsItsAnswer) {
    Args a;
    a.Str("never");
    EXPECT_EQ(Real("steam_file_share", a), 0);
    EXPECT_TRUE(Logged("File share failed: \"never\" does not exist, must write first\n"));
    Write("f", "x", 1);
    Args b;
    b.Str("f");
    EXPECT_EQ(Real("steam_file_share", b), 1);
    EXPECT_TRUE(Logged("Uploading f to cloud...\n"));
    // Set while the first share is still unanswered. That one still succeeds and only the second
    // fails with 2, so the fake settles the result when the request is made.
    fake->shareResult = 2;
    Args c;
    c.Str("f");
    Real("steam_file_share", c);
    Step();
    EXPECT_TRUE(Logged("File share success\n"));
    EXPECT_TRUE(Logged("File share failed with error: 2\n"));
    fake->ioFailures["FileShare"] = 1;
    Args io;
    io.Str("f");
    // The built-in still answers 1, since the I/O failure is only known when the answer arrives in
    // the next step.
    EXPECT_EQ(Real("steam_file_share", io), 1);
    Step();
    EXPECT_TRUE(Logged("File share failed : IO Failure\n"));
    // Share outcomes are reported through the log alone and raise no event for the script.
    EXPECT_TRUE(events.empty());
    fake->loggedOn = false;
    Args d;
    d.Str("f");
    EXPECT_EQ(Real("steam_file_share", d), 0);
    EXPECT_TRUE(Logged("File share failed: must be logged on\n"));
}

class StoreFriends : public StoreWorld {
protected:
    void SetUp() override {
        StoreWorld::SetUp();
        Start();
    }
};

TEST_F(StoreFriends, OverlayDialogsByIndex) {
    // The values just outside both ends of the accepted range; 5, used below, is the last valid
    // index.
    for (double index : {6.0, -1.0}) {
        Args a;
        a.Num(index);
        EXPECT_EQ(Real("steam_activate_overlay", a), 0) << index;
    }
    // The trailing space keeps `ActivateGameOverlayToStore` from being counted too.
    EXPECT_EQ(fake->Count("ActivateGameOverlay "), 0);
    Args a;
    a.Num(5);
    EXPECT_EQ(Real("steam_activate_overlay", a), 1);
    EXPECT_EQ(fake->calls.back(), "ActivateGameOverlay Achievements");
    Args s;
    s.Num(-1);
    EXPECT_EQ(Real("steam_activate_overlay_store", s), 1);
    // The -1 reaches the service as an unsigned 32-bit value, 4294967295.
    EXPECT_EQ(fake->calls.back(), "ActivateGameOverlayToStore 4294967295 0");
    EXPECT_EQ(Real("steam_is_overlay_enabled"), 1);
    // Asking for a dialog does not count as activation; the state changes only when the service's
    // callback is delivered.
    EXPECT_EQ(Real("steam_is_overlay_activated"), 0);
    fake->QueueCallback(kStoreOverlayActivated, StoreOverlayActivated{1});
    Step();
    EXPECT_EQ(Real("steam_is_overlay_activated"), 1);
    EXPECT_TRUE(Logged("Steam overlay now active\n"));
    fake->QueueCallback(kStoreOverlayActivated, StoreOverlayActivated{0});
    Step();
    EXPECT_EQ(Real("steam_is_overlay_activated"), 0);
    EXPECT_TRUE(Logged("Steam overlay now inactive\n"));
}

TEST_F(StoreFriends, TheUserAndOtherUsersNames) {
    EXPECT_EQ(Text("steam_get_persona_name"), "Ada");
    EXPECT_EQ(Text("steam_get_user_steam_id"), std::to_string(int64_t(fake->steamId)));
    // The account id is the low 32 bits of the full user id.
    EXPECT_EQ(Real("steam_get_user_account_id"), double(uint32_t(fake->steamId)));
    EXPECT_EQ(Real("steam_is_user_logged_on"), 1);
    EXPECT_EQ(Real("steam_get_app_id"), 480);
    Args lang;
    lang.Num(0);
    EXPECT_EQ(Text("steam_current_game_language", lang), "english");
    Args langs;
    langs.Num(0);
    EXPECT_EQ(Text("steam_available_languages", langs), "english,french,german");

    // Ids past 2^53, as real ones are: a real would not hold them.
    const uint64_t bob = 76561197971525103ull;
    fake->personas[bob] = "Bob";
    // Marks the neighbouring id as one whose name is not at hand and must be fetched.
    fake->usersToFetch.insert(bob + 1);
    Args known;
    known.I64(int64_t(bob));
    const double first = Real("steam_get_user_persona_name", known);
    Args fetch;
    fetch.I64(int64_t(bob + 1));
    const double second = Real("steam_get_user_persona_name", fetch);
    EXPECT_NE(first, second);
    // No `Step` is needed: the event for a known name is already queued by the call and only has
    // to be dispatched.
    Async_DispatchPending();
    const std::vector<StoreEvent> got = Events("user_persona_name");
    ASSERT_EQ(got.size(), 1u); // the fetched one raises nothing
    EXPECT_EQ(got[0]["id"], std::to_string(int(first)));
    EXPECT_EQ(got[0]["persona_name"], "Bob");
    EXPECT_EQ(got[0]["steamid"], "76561197971525103");
    EXPECT_EQ(got[0].subtype, 69);
}

TEST_F(StoreFriends, ScreenshotsOncePerRequest) {
    EXPECT_TRUE(fake->screenshotsHooked);
    EXPECT_EQ(Real("steam_is_screenshot_requested"), 0);
    fake->QueueCallback(kStoreScreenshotRequested, char(0));
    Step();
    EXPECT_EQ(Real("steam_is_screenshot_requested"), 1);
    // Reading the flag clears it, so one request is reported to the script once.
    EXPECT_EQ(Real("steam_is_screenshot_requested"), 0);
    Args missing;
    missing.Str("shot.png").Num(10).Num(10);
    EXPECT_EQ(Real("steam_send_screenshot", missing), -1);
    EXPECT_TRUE(Logged("steam_send_screenshot: failed to find file shot.png\n"));
    WriteFile(save + "/shot.png", "png");
    Args present;
    present.Str("shot.png").Num(10).Num(10);
    EXPECT_EQ(Real("steam_send_screenshot", present), 701);
    ASSERT_EQ(fake->screenshots.size(), 1u);
    // The service is handed the full path in the save area, not the relative name the script gave.
    EXPECT_EQ(fake->screenshots[0], save + "/shot.png");
}

// Started without its screenshots interface, a screenshot of a file that
// exists answers -1 as a missing file does.
using StoreNoScreenshots = StoreWorld;
// The interface has to be marked missing before `Start`, so this uses the plain world, which does
// not start by itself. The file is really written, which rules out a missing file as the cause of
// the -1.
TEST_F(StoreNoScreenshots, AScreenshotWithoutTheInterfaceAnswersMinusOne) {
    fake->missingInterfaces.insert("STEAMSCREENSHOTS_INTERFACE_VERSION002");
    Start();
    ASSERT_TRUE(Steam_IsInitialised());
    WriteFile(save + "/shot.png", "png");
    Args present;
    present.Str("shot.png").Num(10).Num(10);
    EXPECT_EQ(Real("steam_send_screenshot", present), -1);
}

} // namespace
} // namespace storetest
