/*
 * Checks how a text given to the URL built-ins becomes the argument list of an opener program, and
 * that the timer built-ins follow the runtime clock. Most URL tests replace the launcher with a
 * recorder, so nothing is started and the exact arguments can be compared; one test calls the real
 * launcher with a small shell script. The recorder, the BROWSER variable and the clock are
 * process-wide, so each is reset or put back around its use.
 */
#include "net/platformservices/PlatformTestSupport.h"

#include "core/base/Timing.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using platformtest::Args;
using platformtest::CapturedLog;
using platformtest::PlatformWorld;
using platformtest::Result;

// What the recording launcher saw and how it should answer; calls holds one argument list per
// attempt, program name first.
struct UrlLaunches {
    std::vector<std::vector<std::string>> calls;
    std::string failing; // a program that fails to start
};

// The launcher is a free function without access to the fixture, so its record lives in a static.
// It outlasts a test, which is why SetUp resets it.
UrlLaunches& UrlTest_Launches() {
    static UrlLaunches launches;
    return launches;
}

// Records the attempt before answering, so a failed start is counted too. The fallback test relies
// on this to see both programs.
bool UrlTest_Launcher(const std::vector<std::string>& argv) {
    UrlTest_Launches().calls.push_back(argv);
    return argv[0] != UrlTest_Launches().failing;
}

class PlatformUrl : public PlatformWorld {
protected:
    void SetUp() override {
        // Has to come first: the base fixture clears the launcher, and would remove the recorder
        // if it ran later.
        PlatformWorld::SetUp();
        UrlTest_Launches() = UrlLaunches{};
        PlatformUrl_SetLauncher(UrlTest_Launcher);
        const char* browser = std::getenv("BROWSER");
        // Remembers whether the variable existed at all, so that TearDown can tell a variable set
        // to an empty text from one that was not set.
        hadBrowser = browser != nullptr;
        // Copied before the variable is removed, since the pointer from getenv need not stay valid
        // after that.
        if (browser) savedBrowser = browser;
        unsetenv("BROWSER");
    }
    void TearDown() override {
        if (hadBrowser)
            setenv("BROWSER", savedBrowser.c_str(), 1);
        else
            unsetenv("BROWSER");
        PlatformWorld::TearDown();
    }
    bool hadBrowser = false;
    std::string savedBrowser;
};

TEST_F(PlatformUrl, TextsReachTheOpenerOrFailWithTheirError) {
    // One file in the save area and one in the game folder, so that a bare name is resolved
    // through both places.
    WriteFile(save + "/notes.txt", "saved");
    WriteFile(game + "/readme.txt", "shipped");
    struct Case {
        const char* text;
        std::string opened; // what xdg-open receives, when it is called
        const char* error;  // the runtime error, when one is raised
    } cases[] = {
        {"https://jam.example/auth?redirect_uri=http://127.0.0.1:5000/cb",
         "https://jam.example/auth?redirect_uri=http://127.0.0.1:5000/cb", nullptr},
        {"http://host.example//a///b?x=1", "http://host.example/a/b?x=1", nullptr},
        {"http://host.example/a?next=x//y///z", "http://host.example/a?next=x/y/z", nullptr},
        {"http:\\\\host.example\\dir\\page", "http://host.example/dir/page", nullptr},
        {"http:////host.example/x", "http://host.example/x", nullptr},
        {"ab:/b//c:///d", "ab:/b/c://d", nullptr},
        {"mailto:someone@example.org", "mailto:someone@example.org", nullptr},
        {"notes.txt", "file:" + save + "/notes.txt", nullptr},
        {"readme.txt", "file:" + game + "/readme.txt", nullptr},
        {"C:missing.txt", "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file."},
        {"nothing_here", "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file."},
        {"", "",
         "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
         "file."},
        {"FILE:/etc/passwd", "", "file URI protocol not support."},
        {"file:///etc/passwd", "", "file URI protocol not support."},
        // Backslashes become slashes before the opener sees the text.
        {"file:\\etc\\passwd", "", "file URI protocol not support."},
        {"FiLe:\\/etc/shadow", "", "file URI protocol not support."},
        {"file:etc/hosts", "", "file URI protocol not support."},
        {"files.example:/x", "files.example:/x", nullptr},
        {"-x:--help", "", "Could not launch openUrl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UrlTest_Launches().calls.clear();
        Args args;
        args.Str(c.text);
        if (c.error) {
            EXPECT_NE(ErrorOf("url_open", args).find(c.error), std::string::npos);
            // The refusal must come before any launch. For "-x:--help" this matters most, as an
            // opener could take a leading dash for an option.
            EXPECT_TRUE(UrlTest_Launches().calls.empty());
            continue;
        }
        EXPECT_EQ(Real("url_open", args), 0.0);
        ASSERT_EQ(UrlTest_Launches().calls.size(), 1u);
        // Compares the whole list, so the text has to arrive as exactly one argument after the
        // program name.
        EXPECT_EQ(UrlTest_Launches().calls[0], (std::vector<std::string>{"xdg-open", c.opened}));
    }
}

// url_open takes one argument and refuses two, while the longer forms are called with three, of
// which the URL is the one looked for in the launch.
TEST_F(PlatformUrl, ArgumentChecksAndTheIgnoredTarget) {
    Args two;
    two.Str("http://a.example/").Str("_blank");
    EXPECT_NE(ErrorOf("url_open", two).find("Illegal argument count"), std::string::npos);
    Args number;
    number.Num(5);
    EXPECT_NE(ErrorOf("url_open", number).find("Illegal argument type"), std::string::npos);
    Args none;
    EXPECT_NE(ErrorOf("url_open_ext", none).find("Illegal argument count"), std::string::npos);
    for (const char* name : {"url_open_ext", "url_open_full", "Nimb_OpenURL_full"}) {
        UrlTest_Launches().calls.clear();
        Args args;
        args.Str("http://a.example/").Str("_blank").Str("width=10");
        EXPECT_EQ(Real(name, args), 0.0) << name;
        ASSERT_EQ(UrlTest_Launches().calls.size(), 1u) << name;
        EXPECT_EQ(UrlTest_Launches().calls[0][1], "http://a.example/");
    }
    // A number instead of a text: this built-in answers without checking the type.
    Args any;
    any.Num(1);
    EXPECT_EQ(Text("url_get_domain", any), "localhost");
}

// The first half makes xdg-open fail with BROWSER set, giving two attempts; the second half
// removes the variable, so one attempt is made and the error is raised.
TEST_F(PlatformUrl, FallsBackToTheUsersBrowserThenFails) {
    UrlTest_Launches().failing = "xdg-open";
    setenv("BROWSER", "my-browser", 1);
    Args args;
    args.Str("https://a.example/");
    EXPECT_EQ(Real("url_open", args), 0.0);
    ASSERT_EQ(UrlTest_Launches().calls.size(), 2u);
    EXPECT_EQ(UrlTest_Launches().calls[1], (std::vector<std::string>{"my-browser", "https://a.example/"}));

    unsetenv("BROWSER");
    UrlTest_Launches().calls.clear();
    // Emptied so that the message can be required at the very start of the log.
    CapturedLog().clear();
    Args again;
    again.Str("https://a.example/");
    EXPECT_NE(ErrorOf("url_open", again).find("Could not launch openUrl"), std::string::npos);
    EXPECT_EQ(UrlTest_Launches().calls.size(), 1u);
    // The console text has no line end of its own.
    EXPECT_EQ(CapturedLog().rfind("OpenURL: ShellExecute failed.", 0), 0u) << CapturedLog();
    EXPECT_EQ(CapturedLog().find("OpenURL: ShellExecute failed.\n"), std::string::npos) << CapturedLog();
}

// The real launcher starts a program without a shell and does not wait for
// it: the text reaches it as one argument, a missing program fails.
TEST_F(PlatformUrl, SpawnedLauncherStartsTheProgramWithoutAShell) {
    const std::string marker = root + "/opened";
    const std::string never = root + "/never";
    const auto start = std::chrono::steady_clock::now();
    // A shell that parsed this text would run the touch command after the semicolon and create the
    // file never.
    const std::string url = "http://x.example/;touch " + never;
    // With sh -c, the argument after the script becomes $0, so the script can write down what it
    // received. It writes to a .part file and renames it, so the loop below cannot find a
    // half-written marker.
    EXPECT_TRUE(PlatformUrl_SpawnLauncher({"sh", "-c", "sleep 1; echo \"$0\" > " + marker + ".part && mv " + marker + ".part " + marker, url}));
    // The script sleeps for a second, so a launcher that waited for it could not return within 800
    // ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    // Polls for at least 300 x 10 ms = 3 s, which leaves room for the script's one-second sleep.
    for (int i = 0; i < 300 && !Exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(marker), url + "\n");
    EXPECT_FALSE(Exists(never));
    EXPECT_FALSE(PlatformUrl_SpawnLauncher({"no-such-program-anywhere", "x"}));
    EXPECT_FALSE(PlatformUrl_SpawnLauncher({}));
}

struct TimerClock {
    int64_t now = 5000000;
};

TEST_F(PlatformWorld, TimerCountsTheRuntimeClock) {
    // Static so that the lambda below can read it without a capture.
    static TimerClock clock;
    TimingPlatform fake{[](void*) { return clock.now; }, [](int64_t, void*) {}, nullptr};
    Timing_SetPlatformForTest(&fake);
    const double first = Real("get_timer");
    clock.now += 1234;
    const double second = Real("Nimb_GetTimer");
    // Must happen before the test returns, because fake is a local object, and before the later
    // readings, which are meant to use the real clock.
    Timing_SetPlatformForTest(nullptr);
    // Just the difference is compared, so the start value of the clock does not matter; the two
    // readings also go through two names of the same built-in.
    EXPECT_EQ(second - first, 1234.0);
    const double a = Real("get_timer");
    const double b = Real("get_timer");
    EXPECT_GE(b, a);
    EXPECT_EQ(Real("code_is_compiled"), 1.0);
}

} // namespace
