/*
 * Calls the platform-service built-ins by name inside the test process and compares what they
 * answer with a state the test has just set up. That state is global: the locale variables, the
 * machine-id sources, the DPI query, the window system, the virtual-button table, the run state
 * and the options. A test therefore sets its state first, builds an argument list, calls through
 * Real, Text, Call or ErrorOf, and then looks at the value, the error text, the captured log or
 * the table. Where a changed global could reach a later test, the closing lines or a guard object
 * put it back, so new cases belong before those lines.
 */
#include "net/platformservices/PlatformTestSupport.h"

#include "assets/options/OptionsIni.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsNative.h"
#include "data/services/MachineId.h"
#include "platform/WindowScripted.h"
#include "world/input/InputState.h"
#include "shell/services/RenderControls.h"
#include "world/run/RunState.h"
#include "world/save/VirtualButtons.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using platformtest::Args;
using platformtest::CapturedLog;
using platformtest::PlatformWorld;
using platformtest::Result;

// Saves and restores the locale variables.
class QueriesLocale {
public:
    // Clears each variable after noting it, so a test starts with no locale at all and the
    // machine's own settings cannot decide an answer.
    QueriesLocale() {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kNames[i]);
            had[i] = v != nullptr;
            if (v) saved[i] = v;
            unsetenv(kNames[i]);
        }
    }
    // Runs on any exit from the test, a failed assertion included. A variable that was unset
    // before is unset again instead of being set to an empty string.
    ~QueriesLocale() {
        for (int i = 0; i < 3; ++i) {
            if (had[i])
                setenv(kNames[i], saved[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    // The index into this list is also the index into had and saved, so the three arrays must keep
    // the same length and order.
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    // Needed beside saved, because an empty string there could mean either a variable that was
    // unset or one that was set to nothing.
    bool had[3] = {};
    std::string saved[3];
};

class PlatformQueries : public PlatformWorld {};

TEST_F(PlatformQueries, LanguageAndRegionFromTheLocale) {
    QueriesLocale keep;
    struct Case {
        const char* variable;
        const char* value;
        const char* language;
        const char* region;
    } cases[] = {
        {"LANG", "cs_CZ.UTF-8", "cs", "CZ"}, {"LANG", "hsb_DE", "dsb", "DE"},   {"LANG", "km_KH.UTF-8", "kh", "KH"},
        {"LANG", "xx_YY", "--", "YY"},       {"LANG", "C", "--", ""},          {"LANG", "ca_ES@valencia", "ca", "ES"},
        {"LC_MESSAGES", "de_AT", "de", "AT"}, {"LC_ALL", "en_GB.UTF-8", "en", "GB"},
    };
    // Each row gives the whole locale: "cs_CZ.UTF-8" splits into "cs" and "CZ" with the encoding
    // dropped, and "ca_ES@valencia" loses its modifier the same way. An unknown language still
    // yields its region, as "xx_YY" gives "--" and "YY", while "C" has no region and gives an
    // empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv(c.variable, c.value, 1);
        Args none;
        EXPECT_EQ(Text("os_get_language", none), c.language);
        EXPECT_EQ(Text("os_get_region", none), c.region);
        // Without this a value from one row would still be set when a later row uses another
        // variable, and that row would no longer test its variable alone.
        unsetenv(c.variable);
    }
    // LC_ALL wins over LANG.
    setenv("LANG", "fr_FR", 1);
    // Both variables are now set to different languages, so "ja" can only have come from LC_ALL.
    // The guard at the top removes them afterwards.
    setenv("LC_ALL", "ja_JP", 1);
    Args none;
    EXPECT_EQ(Text("os_get_language", none), "ja");
}

// Every row of the language table, each asked through a locale of its own
// code, answers its code, but for Upper Sorbian, whose identifier's first
// row is Lower Sorbian. Linux names some of the table's languages by other
// codes; those answer the row of the language's identifier, and languages
// the table has no row for answer "--".
TEST_F(PlatformQueries, EveryLanguageRowAndTheLinuxCodesForIt) {
    QueriesLocale keep;
    // "ca" stands in the list twice, since two rows of the table share that code; both entries ask
    // the same question and get the same answer.
    const char* const rows[] = {
        "af",  "sq", "gsw", "am",  "ar", "hy",  "as", "az",  "ba",  "eu",  "be",  "bn", "br",  "bg",  "ku",
        "chr", "ca", "zh",  "co",  "hr", "cs",  "da", "prs", "dv",  "nl",  "en",  "et", "fo",  "fil", "fi",
        "fr",  "fy", "gl",  "ka",  "de", "el",  "kl", "gu",  "ha",  "haw", "he",  "hi", "hu",  "is",  "ig",
        "id",  "iu", "ga",  "xh",  "zu", "it",  "ja", "kn",  "kk",  "kh",  "qut", "rw", "kok", "ko",  "ky",
        "lo",  "lv", "lt",  "dsb", "lb", "mk",  "ms", "ml",  "mt",  "mi",  "arn", "mr", "moh", "mn",  "ne",
        "no",  "oc", "or",  "ps",  "pl", "pt",  "ff", "pa",  "quz", "ro",  "rm",  "ru", "sah", "smn", "sa",
        "nso", "tn", "si",  "sk",  "sl", "es",  "sw", "sv",  "syr", "tg",  "tzm", "ta", "tt",  "te",  "th",
        "bo",  "ti", "tr",  "tk",  "uk", "hsb", "ur", "ug",  "uz",  "ca",  "vi",  "cy", "wo",  "ii",  "yo",
    };
    // Fails the build if a row is lost or added by mistake while the list is edited.
    static_assert(sizeof rows / sizeof rows[0] == 120);
    Args none;
    for (const char* code : rows) {
        // The region "XX" is only filler, as the language alone is compared. setenv copies its
        // text, so the temporary string may end with this statement.
        setenv("LANG", (std::string(code) + "_XX.UTF-8").c_str(), 1);
        EXPECT_EQ(Text("os_get_language", none), std::strcmp(code, "hsb") == 0 ? "dsb" : code) << code;
    }
    const struct {
        const char* locale;
        const char* language;
    } otherCodes[] = {
        {"nb_NO.UTF-8", "no"},  {"nn_NO.UTF-8", "no"},   {"sr_RS.UTF-8", "hr"},  {"sr_RS@latin", "hr"},
        {"sr_ME", "hr"},        {"bs_BA.UTF-8", "hr"},   {"sh_BA", "hr"},        {"se_NO.UTF-8", "smn"},
        {"sma_NO", "smn"},      {"smj_SE", "smn"},       {"sms_FI", "smn"},      {"km_KH.UTF-8", "kh"},
        {"tl_PH.UTF-8", "fil"}, {"fil_PH.UTF-8", "fil"}, {"ckb_IQ.UTF-8", "ku"}, {"qu_PE", "quz"},
        {"cmn_TW.UTF-8", "zh"}, {"iw_IL", "he"},         {"in_ID", "id"},        {"mo_MD", "ro"},
        {"fa_IR.UTF-8", "--"},  {"gd_GB.UTF-8", "--"},   {"st_ZA", "--"},        {"NB_NO", "--"},
        {"POSIX", "--"},        {"_NO", "--"},
    };
    // The last rows mark the limits of the match: "nb_NO" answers "no" but "NB_NO" answers "--",
    // so case counts, and "_NO" has an empty language part and answers "--" too. Each pass
    // overwrites LANG, so nothing needs unsetting between rows.
    for (const auto& c : otherCodes) {
        setenv("LANG", c.locale, 1);
        EXPECT_EQ(Text("os_get_language", none), c.language) << c.locale;
    }
}

TEST_F(PlatformQueries, InfoMapsAreNewEachTimeAndHideTheMachineId) {
    const std::string idFile = root + "/machine-id";
    std::ofstream(idFile) << "0123456789abcdef0123456789abcdef\n";
    const char* sources[] = {idFile.c_str()};
    // A file with a known id replaces the machine's own sources, so the test can look for that id
    // in the answer and does not depend on the host.
    MachineId_SetSources(sources, 1);
    const int first = int(Real("os_get_info"));
    // The first map is still alive here, so a different handle means a second map was made. The
    // caller owns both, and they are destroyed at the end of the test.
    const int second = int(Real("os_get_info"));
    EXPECT_NE(first, second);
    std::string udid;
    double is64 = 0;
    {
        // The lock covers the time in which raw map and node pointers are in use. The results are
        // copied into locals, so the checks and the next built-in call run after the block has
        // released it.
        DsLockScope lock;
        CDS_Map* map = DS_FindMap(first);
        ASSERT_NE(map, nullptr);
        RValue key;
        RValue_MakeString(&key, "udid");
        DsMapNode* node = map->Find(&key);
        // Freed before the assertion, because a failing ASSERT returns from the test at once and
        // would skip a later Free.
        key.Free();
        ASSERT_NE(node, nullptr);
        udid = node->value.str->Text();
        RValue key64;
        RValue_MakeString(&key64, "is64bit");
        is64 = map->Find(&key64)->value.real;
        key64.Free();
    }
    EXPECT_EQ(udid.size(), 40u);
    // The id in the file is this run of sixteen characters twice over, so finding either half
    // would show that the raw id had leaked into the answer.
    EXPECT_EQ(udid.find("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(is64, 1.0);
    EXPECT_EQ(udid, Platform_GetDeviceId()); // stable for one machine and game
    // The graphics device names its renderer.
    RenderControls controls{};
    controls.deviceNames = [](std::string* vendor, std::string* renderer, std::string* version) {
        *vendor = "Vendor V", *renderer = "Renderer R", *version = "4.5 (Core)";
    };
    Render_SetControls(controls);
    const int named = int(Real("os_get_info"));
    // The controls are cleared before the map is read, so the names below must have been stored in
    // the map when it was built.
    Render_SetControls(RenderControls{});
    {
        DsLockScope lock;
        CDS_Map* map = DS_FindMap(named);
        ASSERT_NE(map, nullptr);
        for (const auto& [key, text] : {std::pair<const char*, const char*>{"video_adapter_description", "Renderer R"},
                                        {"video_adapter_vendor", "Vendor V"},
                                        {"video_adapter_version", "4.5 (Core)"}}) {
            RValue k;
            RValue_MakeString(&k, key);
            DsMapNode* node = map->Find(&k);
            k.Free();
            ASSERT_NE(node, nullptr) << key;
            EXPECT_EQ(node->value.str->Text(), std::string(text)) << key;
        }
    }
    DS_MapDestroy(named);
    const char* missing[] = {"/nonexistent/machine-id"};
    MachineId_SetSources(missing, 1);
    // The same function answered the 40-character id a moment ago, so an earlier answer must not
    // outlive a change of sources. With no readable source the answer is this text, not an empty
    // string.
    EXPECT_EQ(Platform_GetDeviceId(), "NOT SUPPORTED");
    MachineId_SetSources(nullptr, 0);
    DS_MapDestroy(first);
    DS_MapDestroy(second);
}

TEST_F(PlatformQueries, OperatingSystemAndDisplayAnswers) {
    EXPECT_EQ(Platform_GetOSType(), 6.0);
    EXPECT_EQ(Real("Nimb_GetDevice"), -1.0);
    EXPECT_EQ(Real("display_get_dpi_x"), 96.0);
    EXPECT_EQ(Real("display_get_dpi_y"), 96.0);
    // The two axes get different values, so an exchange of horizontal and vertical would show: x
    // must answer 144 and y 120.
    Platform_SetDpiQuery([](bool vertical) { return vertical ? 120.0 : 144.0; });
    EXPECT_EQ(Real("display_get_dpi_x"), 144.0);
    EXPECT_EQ(Real("display_get_dpi_y"), 120.0);
    // Removed before the window part, so that the DPI values read there can only come from the
    // window system.
    Platform_SetDpiQuery(nullptr);
    EXPECT_EQ(Real("window_has_focus"), 0.0); // headless: no window has it
    platform::WindowScripted windows;
    platform::WindowSystem_Set(&windows);
    windows.focus = true;
    EXPECT_EQ(Real("window_has_focus"), 0.0); // focus of a window not open
    // Opening is the only change between the answer 0 above and the answer 1 below, which shows
    // that the focus flag counts only for an open window.
    ASSERT_TRUE(windows.Open(platform::WindowDesc{0, 0, 64, 48}));
    EXPECT_EQ(Real("window_has_focus"), 1.0);
    // The display's own DPI, as the window system reports it.
    windows.dpiX = 110.0, windows.dpiY = 108.0;
    EXPECT_EQ(Real("display_get_dpi_x"), 110.0);
    EXPECT_EQ(Real("display_get_dpi_y"), 108.0);
    windows.focus = false;
    EXPECT_EQ(Real("window_has_focus"), 0.0);
    windows.Close();
    // The window system is a local object, so the global pointer to it has to be cleared before
    // the test returns.
    platform::WindowSystem_Set(nullptr);
    // The answer depends on the machine running the test, so only its range is checked.
    const double connected = Real("os_is_network_connected");
    EXPECT_TRUE(connected == 0.0 || connected == 1.0);
    Args none;
    EXPECT_EQ(Text("os_get_config", none), Text("Nimb_GetConfig", none));
}

TEST_F(PlatformQueries, PointerPositionsPerDevice) {
    IO_ResetState();
    // The move is staged first and then taken in, in that order; the queries below read the
    // position that results.
    IO_StageMouseMove(10, 20);
    IO_TakeWindowInput();
    struct Case {
        const char* name;
        double device;
        double expected; // -99: result left undefined
    } cases[] = {
        {"device_mouse_raw_x", 0, 10}, {"device_mouse_raw_y", 0, 20}, {"device_mouse_raw_x", 10, 0},
        {"device_mouse_raw_x", -1, 0}, {"device_mouse_x_to_gui", 0, 10}, {"device_mouse_y_to_gui", 0, 20},
        {"device_mouse_x_to_gui", 10, -99}, {"device_mouse_y_to_gui", -1, -99},
    };
    // Devices 10 and -1 lie outside the range, and the two families differ there: the raw queries
    // answer 0, while the gui ones leave the result undefined. Call is used instead of Real so
    // that an undefined result can be told from a number.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.device));
        Args args;
        args.Num(c.device);
        Result r;
        Call(r, c.name, args);
        if (c.expected == -99)
            EXPECT_TRUE(r.IsUndefined());
        else
            EXPECT_EQ(r.Real(), c.expected);
    }
    IO_ResetState();
}

// Adds a virtual-button table to the plain world. The table is made after the world is set up and
// freed before the world is torn down, so it exists only inside the world's lifetime.
class PlatformServiceCalls : public PlatformWorld {
protected:
    void SetUp() override {
        PlatformWorld::SetUp();
        VirtualButton_CreateTable();
    }
    void TearDown() override {
        VirtualButton_FreeTable();
        PlatformWorld::TearDown();
    }
    // Adds a button at x 10, y 20, 30 wide and 40 high for key 65, and returns its handle or -1.
    // The record stores edges, so right becomes 10 + 30 = 40 and bottom 20 + 40 = 60.
    double AddKey() {
        Args args;
        args.Num(10).Num(20).Num(30).Num(40).Num(65);
        return Real("virtual_key_add", args);
    }
};

TEST_F(PlatformServiceCalls, VirtualKeysTakeTheFirstFreeRecord) {
    EXPECT_EQ(AddKey(), 1);
    EXPECT_EQ(AddKey(), 2);
    const VirtualButton& b = VirtualButton_Table()[0];
    EXPECT_EQ(b.flags, 1); // in use, not shown
    EXPECT_EQ(b.right, 40);
    EXPECT_EQ(b.bottom, 60);
    EXPECT_EQ(b.key, 65);
    Args one;
    one.Num(1);
    Result shown;
    Call(shown, "virtual_key_show", one);
    // Showing adds the value 2 to the in-use 1, giving 3; hiding takes only that part away, so the
    // record stays in use.
    EXPECT_EQ(VirtualButton_Table()[0].flags, 3);
    Result hidden;
    Call(hidden, "Nimb_HideVirtualKey", one);
    EXPECT_EQ(VirtualButton_Table()[0].flags, 1);
    Result deleted;
    Call(deleted, "virtual_key_delete", one);
    // Record 2 is still taken, yet the answer is 1: the search starts from the front and reuses
    // the deleted record instead of going on after the last one.
    EXPECT_EQ(AddKey(), 1);
    // Two records are in use already, so capacity minus two more adds fill the table exactly, and
    // the next add has to answer -1.
    for (int i = 2; i < kVirtualButtonCapacity; ++i) AddKey();
    EXPECT_EQ(AddKey(), -1);
    // Before the input layer made its table there is nothing to take.
    VirtualButton_FreeTable();
    EXPECT_EQ(AddKey(), -1);
    EXPECT_EQ(VirtualButton_Table()[0].flags, 0);
    // Handles run from 1 to the table's count: none without a table, and
    // only as many as a loaded saved game gave it.
    const struct {
        int count;
        double handle;
        bool legal;
    } cases[] = {{0, 0, false}, {0, 1, false}, {0, 129, false}, {128, 128, true},
                 {128, 129, false}, {2, 2, true}, {2, 3, false}};
    for (const auto& c : cases) {
        // The count is set directly, with no table made and no key added since it was freed.
        // Legality therefore rests on the count alone: handle 2 passes with a count of 2, and
        // handle 3 is refused.
        VirtualButton_Count() = c.count;
        Args handle;
        handle.Num(c.handle);
        for (const char* name : {"virtual_key_show", "virtual_key_hide", "virtual_key_delete"}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(c.handle) + " of " + std::to_string(c.count));
            if (!c.legal) {
                EXPECT_NE(ErrorOf(name, handle).find("Illegal virtual key handle"), std::string::npos);
                continue;
            }
            Result none;
            EXPECT_NO_THROW(Call(none, name, handle));
        }
        if (c.legal) {
            // show, hide, delete: the record is free again.
            EXPECT_EQ(VirtualButton_Table()[int(c.handle) - 1].flags, 0);
        }
    }
    // Records past the count are never touched.
    VirtualButton_Count() = 2;
    VirtualButton_Table()[2].flags = kVirtualButtonInUse;
    Args third;
    third.Num(3);
    // The error text is not looked at here; what matters is that the refused call leaves the third
    // record as it was.
    ErrorOf("virtual_key_delete", third);
    EXPECT_EQ(VirtualButton_Table()[2].flags, kVirtualButtonInUse);
}

TEST_F(PlatformServiceCalls, AnalyticsAdsAndSurfaceSwitches) {
    Args name;
    name.Str("level_done");
    Result plain;
    Call(plain, "analytics_event_ext", name);
    EXPECT_TRUE(plain.IsUndefined());
    Args pairs;
    // After the event name the arguments are read as pairs of string and number: score 5, then
    // time 7. The last string has no partner, and that is not an error.
    pairs.Str("level_done").Str("score").Num(5).Str("time").Num(7).Str("odd");
    Result ok;
    Call(ok, "analytics_event_ext", pairs);
    Args bad;
    // Here the pair is complete but its second half is a string, which raises the error.
    bad.Str("level_done").Str("score").Str("five");
    EXPECT_NE(ErrorOf("analytics_event_ext", bad).find("malformed analytics parameter must be string, number pair"),
              std::string::npos);

    for (const char* call : {"ads_disable", "ads_get_display_width"}) {
        // These values lie just outside both ends of the range; slot 4, used below, is the highest
        // one accepted, so the slots run from 0 to 4.
        for (double slot : {5.0, -1.0}) {
            Args args;
            args.Num(slot);
            EXPECT_NE(ErrorOf(call, args).find("Illegal advertising slot number"), std::string::npos) << call;
        }
    }
    Args slot;
    slot.Num(4);
    EXPECT_EQ(Real("ads_get_display_height", slot), 0);
    Args none;
    Result noSlot;
    Call(noSlot, "Nimb_DisableAds", none); // slot 0
    EXPECT_EQ(Real("ads_interstitial_available"), 0);

    // Without a renderer the switch is only kept (the renderer's own is
    // tried with the frame in the render tests).
    RunState& run = Run_State();
    // Starts from on, so that the first switch to off makes a visible change; the switch back then
    // leaves the run state as it was set here.
    run.applicationSurfaceEnabled = true;
    Args off, on;
    off.Num(0);
    on.Num(1);
    Result r1, r2;
    Call(r1, "application_surface_enable", off);
    EXPECT_EQ(Real("application_surface_is_enabled"), 0);
    Call(r2, "application_surface_enable", on);
    EXPECT_EQ(Real("application_surface_is_enabled"), 1);

    Result position;
    Call(position, "application_get_position", none);
    EXPECT_EQ(position.value.Kind(), RValueKind::Array);
    Args empty;
    EXPECT_EQ(Text("extension_stubfunc_string", empty), "");
}

// Unlocking allows what "options.ini" allows; locking allows only the
// current orientation, which a desktop window keeps at landscape.
TEST_F(PlatformServiceCalls, OrientationLockFollowsTheOptionsOrTheCurrentOrientation) {
    // A reference into the global options, so the writes below change what the built-in reads. The
    // copy made next is what restores them.
    int (&allowed)[4] = Options_IniSettings().orientation;
    const int saved[4] = {allowed[0], allowed[1], allowed[2], allowed[3]};
    allowed[0] = 1, allowed[1] = 0, allowed[2] = 1, allowed[3] = 0;
    const struct {
        double flag;
        bool expected[4];
    } cases[] = {
        {0, {true, false, true, false}},
        {-3, {true, false, true, false}},
        {1, {true, false, false, false}},
        {2, {true, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Starts each case from the reverse of the options, so a call that did nothing fails at
        // index 0. Index 2 tells the two outcomes apart: it becomes true when unlocking and stays
        // false when locking.
        Platform_SetOrientation(false, true, false, true);
        Args args;
        args.Num(c.flag);
        EXPECT_EQ(Real("os_lock_orientation", args), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Platform_AllowedOrientations()[i], c.expected[i]) << i;
    }
    for (int i = 0; i < 4; ++i) allowed[i] = saved[i];
    Platform_SetOrientation(true, true, true, true);
}

TEST_F(PlatformServiceCalls, OtherPlatformsAnswerNeutrally) {
    // Both families are registered here, before the first call looks their built-ins up by name.
    Push_Register();
    Win8_Register();
    CapturedLog().clear();
    Args any;
    any.Num(1).Str("x").Num(3);
    EXPECT_EQ(Real("win8_share_url", any), 0);
    EXPECT_EQ(CapturedLog(), "Windows8 functionality not supported\n");
    // The log is compared as a whole, so it has to be emptied before a call whose own line is to
    // be checked.
    CapturedLog().clear();
    EXPECT_EQ(Real("uwp_appbar_enable", any), 0);
    EXPECT_EQ(CapturedLog(), "Windows UWP functionality not supported\n");
    CapturedLog().clear();
    Args none;
    EXPECT_EQ(Real("push_get_application_badge_number", none), -1);
    // The push query differs from the others here: it answers -1 and writes no line at all.
    EXPECT_EQ(CapturedLog(), "");
    Args number;
    number.Num(3);
    EXPECT_EQ(Real("winphone_tile_title", number), 0);
    EXPECT_EQ(CapturedLog(), "incorrect arguments to winphone_tile_title( title )\n");
    Args ten;
    for (int i = 0; i < 10; ++i) ten.Str("f.png");
    EXPECT_NE(ErrorOf("winphone_tile_cycle_images", ten).find("Illegal argument count"), std::string::npos);
}

// The tile setters take exactly one string; anything else gets the
// setter's own usage line, never a runtime error.
TEST_F(PlatformServiceCalls, TileSettersAcceptOneStringAndNameTheirUsageOtherwise) {
    const std::string phoneLine = "Windows Phone functionality not supported on this platform\n";
    const struct {
        const char* name;
        const char* usage;
    } setters[] = {
        {"winphone_tile_title", "title"},
        {"winphone_tile_back_title", "title"},
        {"winphone_tile_back_content", "content"},
        {"winphone_tile_back_content_wide", "content"},
        {"winphone_tile_front_image", "filename"},
        {"winphone_tile_front_image_small", "filename"},
        {"winphone_tile_front_image_wide", "filename"},
        {"winphone_tile_back_image", "filename"},
        {"winphone_tile_back_image_wide", "filename"},
        {"winphone_tile_icon_image", "filename"},
        {"winphone_tile_small_icon_image", "filename"},
        {"winphone_tile_small_background_image", "filename"},
    };
    for (const auto& setter : setters) {
        SCOPED_TRACE(setter.name);
        // For the first setter this gives "incorrect arguments to winphone_tile_title( title )"
        // and a line end, so each setter has to name itself and its own parameter.
        const std::string usageLine =
            std::string("incorrect arguments to ") + setter.name + "( " + setter.usage + " )\n";
        Args string;
        string.Str("tile.png");
        Args number;
        number.Num(3);
        Args none;
        Args twoStrings;
        twoStrings.Str("a").Str("b");
        const struct {
            const char* what;
            Args* args;
            const std::string* line;
        } calls[] = {
            {"one string", &string, &phoneLine},
            {"a number", &number, &usageLine},
            {"nothing", &none, &usageLine},
            {"two strings", &twoStrings, &usageLine},
        };
        // The return value is 0 in each case, so the log line is the only thing that tells an
        // accepted call from a refused one.
        for (const auto& call : calls) {
            SCOPED_TRACE(call.what);
            CapturedLog().clear();
            EXPECT_EQ(Real(setter.name, *call.args), 0);
            EXPECT_EQ(CapturedLog(), *call.line);
        }
    }
}

// One to nine file names, the first a string: the platform line and 0;
// anything else also raises the argument-count error.
TEST_F(PlatformServiceCalls, TileCycleImagesTakesOneToNineNames) {
    const std::string usageLine =
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n";
    Args one;
    one.Str("a.png");
    Args nine;
    for (int i = 0; i < 9; ++i) nine.Str("f.png");
    // Accepted although the second argument is a number: only the first one has its type checked,
    // which the refused list confirms with the same kinds in reverse order.
    Args stringThenNumber;
    stringThenNumber.Str("a.png").Num(2);
    for (Args* accepted : {&one, &nine, &stringThenNumber}) {
        CapturedLog().clear();
        EXPECT_EQ(Real("winphone_tile_cycle_images", *accepted), 0);
        EXPECT_EQ(CapturedLog(), "Windows Phone functionality not supported on this platform\n");
    }
    Args none;
    Args ten;
    for (int i = 0; i < 10; ++i) ten.Str("f.png");
    Args numberFirst;
    numberFirst.Num(1).Str("a.png");
    // The three refusals cover a count below the range, a count above it and a wrong first type.
    // Unlike the single-string setters, this built-in both writes its usage line and raises an
    // error, so the two are checked together.
    for (Args* refused : {&none, &ten, &numberFirst}) {
        CapturedLog().clear();
        EXPECT_NE(ErrorOf("winphone_tile_cycle_images", *refused).find("Illegal argument count"), std::string::npos);
        EXPECT_EQ(CapturedLog(), usageLine);
    }
}

} // namespace
