// Start-up, the per-step pump and shutdown of the store layer.

#include "net/store/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <fstream>

namespace storetest {
namespace {

// Start-up itself is under test here, so the fixture adds nothing to StoreWorld: a test shapes the
// fake service first and then calls Start or Steam_Init. What happened is read back from the
// captured log, the calls the fake recorded and the answers of the built-ins. The layer remembers
// an attempt, even a failed one, so a second start inside one test needs Store_ResetForTests, or a
// shutdown after a start that worked.
class StoreStartup : public StoreWorld {};

// The fields up to initSafe shape the start-up, the rest say what must come of it. The strings in
// lines are fragments to be found one after another; other log text may stand between them.
struct StartupCase {
    const char* name;
    int32_t appId;
    bool library;
    const char* missingEntry;
    bool initSafe;
    const char* file; // the app id file's contents, null when none
    bool initialised;
    std::vector<std::string> lines; // in this order in the log
};

TEST_F(StoreStartup, TableOfStartUps) {
    // A negative id starts the layer under its magnitude and writes no id file: -480 is logged as
    // 480. INT32_MIN has the magnitude 2147483648, which int32_t cannot hold, so negating the id
    // in that type would fail this row.
    const std::vector<StartupCase> cases = {
        {"no app id", 0, true, nullptr, true, nullptr, false, {}},
        {"app id 480", 480, true, nullptr, true, "480", true,
         {"Steam_Init\n", "Steam - SteamAPI_InitSafe\n", "Steam - SteamClient()->SetWarningMessageHook()\n",
          "Steam - Steam_UserStats_Init()\n", "Steam - Steam_RemoteStorage_Init()\n",
          "Steam - Steam_Screenshots_Init()\n", "Steam - Steam_Friends_Init()\n", "Steam - Steam_UGC_Init()\n",
          "g_bSteamInitialised being set to trueSteam_Init\n", "LoadSteamLib and _steamInit both ok\n"}},
        {"negative app id", -480, true, nullptr, true, nullptr, true,
         {"Steam being initialised with appId 480\n", "Steam_Init\n"}},
        {"lowest app id", INT32_MIN, true, nullptr, true, nullptr, true,
         {"Steam being initialised with appId 2147483648\n", "Steam_Init\n"}},
        {"no library", 480, false, nullptr, true, "480", false,
         {"Steam_Init\n", "ERROR: Failed to load steam_api.dll error 126\n",
          "Failed LoadSteamLib() call: Error loading steam_api.dll\n",
          "SteamInit failed: Error loading steam_api.dll\n"}},
        {"an entry point missing", 480, true, "SteamAPI_RunCallbacks", true, "480", false,
         {"ERROR: Failed to find function SteamAPI_RunCallbacks error 127\n",
          "Failed LoadSteamLib() call: Failed to find steam api functions\n",
          "SteamInit failed: Failed to find steam api functions\n"}},
        {"InitSafe false", 480, true, nullptr, false, "480", false,
         {"Steam - SteamAPI_InitSafe\n", "SteamAPI_InitSafe() failed\n", "Steam_Init\n",
          "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"}},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset runs while the previous row's fake is still alive, because the layer may hold
        // on to it. The id file goes too, or a row that expects none would find the one written
        // before.
        Store_ResetForTests();
        std::filesystem::remove(program + "/steam_appid.txt");
        CapturedLog().clear();
        Code_Function_Free();
        // This destroys the old fake, so nothing may use the store layer until the next line hands
        // it the new one.
        fake = std::make_unique<FakeStoreService>();
        Store_SetService(fake.get());
        fake->libraryPresent = c.library;
        if (c.missingEntry) fake->missingEntryPoints.insert(c.missingEntry);
        fake->initSafe = c.initSafe;
        Start(c.appId);

        EXPECT_EQ(Steam_IsInitialised(), c.initialised);
        EXPECT_EQ(Real("steam_initialised"), c.initialised ? 1 : 0);
        const std::string path = program + "/steam_appid.txt";
        if (c.file)
            EXPECT_EQ(ReadFile(path), c.file);
        else
            EXPECT_FALSE(Exists(path));
        // App id 0 ends the start-up before it logs or asks the service anything. The other rows
        // log the path of the id file, even the negative ids, which write none.
        if (c.appId == 0) {
            EXPECT_EQ(CapturedLog(), "");
            EXPECT_TRUE(fake->calls.empty());
        } else {
            EXPECT_TRUE(Logged("steamfile:" + path + "\n"));
        }
        // Each search starts behind the last match: "Steam_Init\n" is 11 characters, so a match at
        // 40 moves at to 51. The check inside is an ASSERT because adding a length to npos would
        // wrap round to a small offset.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = CapturedLog().find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nlog:\n" << CapturedLog();
            at = found + line.size();
        }
        // A failed start-up unloads the library it loaded.
        if (!c.initialised && c.library && c.appId != 0) {
            EXPECT_EQ(fake->Count("UnloadLibrary"), 1);
        }
    }
}

// The interfaces are asked for in their order with the user and pipe handles
// (the utils interface with the pipe alone); the first one missing ends the
// walk, and the start-up goes on without the rest.
TEST_F(StoreStartup, InterfacesAreAskedInOrderUntilOneIsMissing) {
    const std::vector<std::string> order = {
        "1 2 SteamUser018",
        "1 2 SteamFriends015",
        "0 2 SteamUtils007",
        "1 2 SteamMatchMaking009",
        "1 2 SteamMatchMakingServers002",
        "1 2 STEAMUSERSTATS_INTERFACE_VERSION011",
        "1 2 STEAMAPPS_INTERFACE_VERSION007",
        "1 2 SteamNetworking005",
        "1 2 STEAMREMOTESTORAGE_INTERFACE_VERSION013",
        "1 2 STEAMSCREENSHOTS_INTERFACE_VERSION002",
        "1 2 STEAMHTTP_INTERFACE_VERSION002",
        "1 2 STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
        "1 2 SteamController003",
        "1 2 STEAMUGC_INTERFACE_VERSION007",
        "1 2 STEAMAPPLIST_INTERFACE_VERSION001",
        "1 2 STEAMMUSIC_INTERFACE_VERSION001",
        "1 2 STEAMMUSICREMOTE_INTERFACE_VERSION001",
        "1 2 STEAMHTMLSURFACE_INTERFACE_VERSION_003",
        "1 2 STEAMINVENTORY_INTERFACE_V001",
        "1 2 STEAMVIDEO_INTERFACE_V001",
    };
    // Keeps the interface requests from the fake's call record and cuts the 13 characters of the
    // prefix, so "GetInterface 1 2 SteamUser018" becomes "1 2 SteamUser018". It looks up fake at
    // each call and so reads the new service below as well.
    const auto asked = [this] {
        std::vector<std::string> out;
        for (const std::string& call : fake->calls)
            if (call.rfind("GetInterface ", 0) == 0) out.push_back(call.substr(13));
        return out;
    };
    Start();
    EXPECT_EQ(asked(), order);

    Store_ResetForTests();
    fake = std::make_unique<FakeStoreService>();
    Store_SetService(fake.get());
    fake->missingInterfaces.insert("STEAMUSERSTATS_INTERFACE_VERSION011");
    Steam_Init();
    // The stats interface is the sixth entry. The request for it is recorded although it fails, so
    // six are expected and not five.
    EXPECT_EQ(asked(), std::vector<std::string>(order.begin(), order.begin() + 6));
    EXPECT_TRUE(Steam_IsInitialised());
    // Without the apps interface, which was never asked for, no language.
    EXPECT_EQ(Text("steam_current_game_language"), "");
}

// A failed load still counts as an attempt: the next Steam_Init logs its refusal and nothing else.
// The built-ins stay callable and give their not-running answers.
TEST_F(StoreStartup, AFailedAttemptRefusesTheNextAndTheGameRunsOn) {
    fake->libraryPresent = false;
    Start();
    CapturedLog().clear();
    Steam_Init();
    EXPECT_EQ(CapturedLog(), "Steam already initialised\n");
    EXPECT_EQ(Real("steam_get_app_id"), -1);
    Step(); // nothing pumps
    EXPECT_EQ(fake->Count("RunCallbacks"), 0);
}

// The error number tells the two services apart: what answers for null reports 2, the fake without
// its library 126.
TEST_F(StoreStartup, TheNullServiceIsAMachineWithoutTheLibrary) {
    Store_SetService(nullptr);
    Start();
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_TRUE(Logged("ERROR: Failed to load steam_api.dll error 2\n"));
    EXPECT_TRUE(Logged("SteamInit failed: Error loading steam_api.dll\n"));
}

TEST_F(StoreStartup, AnUnwritableProgramFolderIsLoggedAndStartUpGoesOn) {
    // A "folder" that is a file stops every writer, root too.
    const std::string notFolder = root + "/not-a-folder";
    std::ofstream(notFolder) << "x";
    // SetUp gives the folder with a trailing slash and this call without one; the expected path
    // has a single slash in both cases.
    Store_SetProgramFolder(notFolder);
    Start();
    EXPECT_TRUE(Logged("Failed to open " + notFolder + "/steam_appid.txt\n"));
    EXPECT_TRUE(Steam_IsInitialised());
    Store_SetProgramFolder(program + "/");
    if (geteuid() == 0) return; // root writes into a read-only folder
    Store_ResetForTests();
    fake = std::make_unique<FakeStoreService>();
    Store_SetService(fake.get());
    CapturedLog().clear();
    chmod(program.c_str(), 0500);
    Steam_Init();
    chmod(program.c_str(), 0700);
    EXPECT_TRUE(Logged("Failed to open " + program + "/steam_appid.txt\n"));
    EXPECT_TRUE(Steam_IsInitialised());
}

// Text written to the output console (the "-output" file's) alone.
std::string& ReleaseText() {
    static std::string text;
    return text;
}

// Hands each text on to the usual sink after taking its copy, so CapturedLog still fills while
// this is installed. Equal contents in both mean that the lines went to g_DebugConsole.
void CaptureRelease(const tagIConsole* console, const char* text, void*) {
    if (console == g_DebugConsole) ReleaseText() += text;
    filetest::CaptureConsole(console, text, nullptr);
}

TEST_F(StoreStartup, ShutdownRunsItsStepsAndWaitsASecond) {
    Start();
    ASSERT_TRUE(Steam_IsInitialised());
    // Without callbacks registered now, the zero expected after the shutdown would prove nothing.
    ASSERT_GT(fake->RegisteredCallbacks(), 0);
    CapturedLog().clear();
    ReleaseText().clear();
    Console_SetSink(CaptureRelease, nullptr);
    const int64_t before = fakeTime;
    Steam_Shutdown();
    Console_SetSink(filetest::CaptureConsole, nullptr);
    std::string expected;
    for (int i = 1; i <= 9; ++i) expected += "Steam_Shutdown" + std::to_string(i) + "\n";
    EXPECT_EQ(CapturedLog(), expected);
    // Shutdown's lines are the output console's.
    EXPECT_EQ(ReleaseText(), expected);
    // The fake clock counts microseconds and moves when something sleeps, so this second costs no
    // real time.
    EXPECT_GE(fakeTime - before, 1000000);
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(fake->Count("Shutdown"), 1);
    EXPECT_EQ(fake->Count("UnloadLibrary"), 1);
    // Every callback object went with its module.
    EXPECT_EQ(fake->RegisteredCallbacks(), 0);
    EXPECT_EQ(Real("steam_initialised"), 0);

    // After a shutdown that followed a start, a start runs again.
    CapturedLog().clear();
    Steam_Init();
    EXPECT_TRUE(Steam_IsInitialised());
}

TEST_F(StoreStartup, ShutdownWithoutAStartSaysSoAlone) {
    Start(0);
    CapturedLog().clear();
    ReleaseText().clear();
    Console_SetSink(CaptureRelease, nullptr);
    Steam_Shutdown();
    Console_SetSink(filetest::CaptureConsole, nullptr);
    EXPECT_EQ(CapturedLog(), "Not shutting down steam as it is not initialised\n");
    EXPECT_EQ(ReleaseText(), CapturedLog());
    EXPECT_EQ(fakeTime, 0);
}

TEST_F(StoreStartup, WarningsReachTheConsoleAsTheyStand) {
    Start();
    ASSERT_NE(fake->warningHook, nullptr);
    CapturedLog().clear();
    // No argument goes with the %d: the text has to be written as data, since using it as a format
    // would read an argument that is not there.
    fake->warningHook(2, "careful: %d\n");
    EXPECT_EQ(CapturedLog(), "careful: %d\n");
}

TEST_F(StoreStartup, ACallWhoseHandleIsZeroLeaksNoHandler) {
    // Without the UGC interface the request gets call handle 0: its
    // handler is freed at once (the leak checker would see it otherwise).
    fake->missingInterfaces.insert("STEAMUGC_INTERFACE_VERSION007");
    Start();
    EXPECT_TRUE(Logged("SteamUGC is NULL, stopping init\n"));
    Args a;
    a.Num(480).Num(0);
    const double id = Real("steam_ugc_create_item", a);
    EXPECT_GE(id, 0);
    EXPECT_EQ(fake->RegisteredCallResults(), 0);
    Step();
    EXPECT_TRUE(Events("ugc_create_item").empty());
}

} // namespace
} // namespace storetest
