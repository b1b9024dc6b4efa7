/*
 * Pins the platform-service tables: which built-in names exist, in what order, with how many
 * arguments and which function behind them, and which constants a start-up adds. The built-in
 * tests run on a registry that the fixture frees and refills before each test, and compare the
 * static lists with what a lookup by name or by number returns. The constant tests need no files
 * or built-ins, so they have a fixture of their own that empties the constant table on both sides
 * of a test. Both tables are shared by the whole process, which is why leftovers must be cleared.
 */
#include "net/platformservices/PlatformTestSupport.h"

#include "assets/builtins/ConstantLookup.h"
#include "core/services/ShellServices.h"

#include <cstring>
#include <set>
#include <utility>

namespace {

using platformtest::Args;
using platformtest::PlatformWorld;
using platformtest::Result;

// FNV-1a over "name count\n" of each row; the figures were computed from
// the published lists by a separate script.
uint64_t PlatformTables_Checksum(PlatformList list) {
    int count = 0;
    const BuiltinRow* rows = PlatformServices_List(list, &count);
    // The 64-bit FNV offset basis; a list without rows would return it unchanged.
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < count; ++i) {
        // A row such as push_local_notification with 4 arguments feeds "push_local_notification
        // 4\n". The function pointer is left out, as its value differs between builds.
        const std::string line = std::string(rows[i].name) + " " + std::to_string(rows[i].argumentCount) + "\n";
        for (char c : line) {
            // The cast keeps a negative char from being sign-extended over the upper bytes. The
            // xor comes before the multiplication, as FNV-1a demands, and the product wraps modulo
            // 2^64, so the order of the rows counts too.
            h ^= uint8_t(c);
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class PlatformTables : public PlatformWorld {};

// Checks each list by its length, its two end names and its checksum. Adding, renaming or moving a
// row, or changing its argument count, means updating the figures here.
TEST_F(PlatformTables, ListsArePinned) {
    struct Case {
        PlatformList list;
        int count;
        const char* first;
        const char* last;
        uint64_t checksum;
    } cases[] = {
        {PlatformList::Live, 171, "Nimb_AddVirtualKey", "extension_stubfunc_string", 0x35f61cb1ed63a699ull},
        {PlatformList::Stub, 336, "ps4_share_screenshot_enable", "switch_mask_profanity", 0xbfb57d9edfcd5c28ull},
        {PlatformList::Win8, 33, "win8_livetile_tile_notification", "win8_livetile_notification_end",
         0xa833ae0f4748478aull},
        {PlatformList::Uwp, 21, "uwp_livetile_tile_clear", "uwp_device_touchscreen_available", 0x5213ddf5efd9dcc0ull},
    };
    for (const Case& c : cases) {
        int count = 0;
        const BuiltinRow* rows = PlatformServices_List(c.list, &count);
        // Stops the test on a wrong count, because rows[count - 1] below would otherwise index
        // with a length nobody expected, with zero even before the first row.
        ASSERT_EQ(count, c.count) << c.first;
        EXPECT_STREQ(rows[0].name, c.first);
        EXPECT_STREQ(rows[count - 1].name, c.last);
        // Catches what the end names miss, such as two rows swapped in the middle of the list.
        EXPECT_EQ(PlatformTables_Checksum(c.list), c.checksum) << c.first;
    }
    // The push list is short enough to go without a checksum; its six rows are spelled out in the
    // test of the other platforms' families.
    int pushCount = 0;
    const BuiltinRow* push = PlatformServices_List(PlatformList::Push, &pushCount);
    ASSERT_EQ(pushCount, 6);
    EXPECT_STREQ(push[0].name, "push_local_notification");
    EXPECT_EQ(push[0].argumentCount, 4);
    EXPECT_STREQ(push[5].name, "push_set_application_badge_number");
}

// Walks the live rows and then the stub rows against the registry's numbers, starting at 0. That
// works because the fixture frees the registry before it registers the family.
TEST_F(PlatformTables, RegistrationKeepsTheOrderThenAddsTheSupportBuiltins) {
    int live = 0, stub = 0;
    const BuiltinRow* liveRows = PlatformServices_List(PlatformList::Live, &live);
    const BuiltinRow* stubRows = PlatformServices_List(PlatformList::Stub, &stub);
    // Every listed name registers, the longest (64 characters) too, in order.
    int index = 0;
    for (int i = 0; i < live + stub; ++i) {
        // One index runs over both lists: with 171 live rows, i = 170 is the last live row and i =
        // 171 is stubRows[0].
        const BuiltinRow& row = i < live ? liveRows[i] : stubRows[i - live];
        const BuiltinFunction* entry = Builtin_Get(index++);
        ASSERT_NE(entry, nullptr);
        ASSERT_STREQ(entry->name, row.name) << i;
        EXPECT_EQ(entry->argumentCount, row.argumentCount) << row.name;
        EXPECT_EQ(entry->function, row.function) << row.name;
    }
    EXPECT_TRUE(Code_Function_Find("switch_irsensor_moment_config_set_preprocess_intensity_threshold", nullptr));
    // The support built-ins compiled code calls by name come right after.
    int number = -1;
    ASSERT_TRUE(Code_Function_Find("@@NewQVLArray@@", &number));
    // After the loop index is 171 + 336 = 507, the first number past the platform rows. A smaller
    // number here would mean that a support built-in had been registered among them.
    EXPECT_GE(number, index);
}

// The families of other platforms as the registry holds them: the push
// names in one run, and the Windows 8 names followed at once by the UWP
// names, each with its argument count.
TEST_F(PlatformTables, OtherPlatformFamiliesRegisterInTheirOrder) {
    // A registry row as the test expects it; count is the number of arguments, not a position.
    struct Row {
        const char* name;
        int count;
    };
    const Row push[] = {
        {"push_local_notification", 4},           {"push_get_first_local_notification", 1},
        {"push_get_next_local_notification", 1},  {"push_cancel_local_notification", 1},
        {"push_get_application_badge_number", 0}, {"push_set_application_badge_number", 1},
    };
    // The 33 win8_ rows and the 21 uwp_ rows stand in one array, so the check below also proves
    // that no gap lies between the families: uwp_livetile_tile_clear must have the number first +
    // 33.
    const Row windows[] = {
        {"win8_livetile_tile_notification", 4}, {"win8_livetile_tile_clear", 0},
        {"win8_livetile_badge_notification", 1}, {"win8_livetile_badge_clear", 0}, {"win8_livetile_queue_enable", 1},
        {"win8_appbar_enable", 1}, {"win8_appbar_add_element", 6}, {"win8_appbar_remove_element", 1},
        {"win8_share_image", 3}, {"win8_share_screenshot", 2}, {"win8_share_file", 3}, {"win8_share_url", 3},
        {"win8_share_text", 3}, {"win8_settingscharm_add_entry", 2}, {"win8_settingscharm_add_html_entry", 3},
        {"win8_settingscharm_add_xaml_entry", 4}, {"win8_settingscharm_set_xaml_property", 4},
        {"win8_settingscharm_get_xaml_property", 3}, {"win8_settingscharm_remove_entry", 1},
        {"win8_search_enable", 1}, {"win8_search_disable", 0}, {"win8_search_add_suggestions", 1},
        {"win8_device_touchscreen_available", 0}, {"win8_secondarytile_pin", 8}, {"win8_secondarytile_delete", 1},
        {"win8_secondarytile_badge_notification", 2}, {"win8_livetile_notification_begin", 1},
        {"win8_livetile_notification_secondary_begin", 2}, {"win8_livetile_notification_expiry", 1},
        {"win8_livetile_notification_tag", 1}, {"win8_livetile_notification_text_add", 1},
        {"win8_livetile_notification_image_add", 1}, {"win8_livetile_notification_end", 0},
        {"uwp_livetile_tile_clear", 0}, {"uwp_livetile_badge_notification", 1}, {"uwp_livetile_badge_clear", 0},
        {"uwp_livetile_queue_enable", 1}, {"uwp_secondarytile_pin", 8}, {"uwp_secondarytile_delete", 1},
        {"uwp_secondarytile_badge_notification", 2}, {"uwp_secondarytile_tile_clear", 1},
        {"uwp_secondarytile_badge_clear", 1}, {"uwp_livetile_notification_begin", 1},
        {"uwp_livetile_notification_secondary_begin", 2}, {"uwp_livetile_notification_expiry", 1},
        {"uwp_livetile_notification_tag", 1}, {"uwp_livetile_notification_text_add", 1},
        {"uwp_livetile_notification_image_add", 1}, {"uwp_livetile_notification_end", 0},
        {"uwp_livetile_notification_template_add", 1}, {"uwp_appbar_enable", 1}, {"uwp_appbar_add_element", 7},
        {"uwp_appbar_remove_element", 1}, {"uwp_device_touchscreen_available", 0},
    };
    // Called here by the test itself; no separate call is made for the uwp_ names, which are
    // expected along with the win8_ ones.
    Push_Register();
    Win8_Register();
    // Building the pair turns each array into a pointer, so both entries have the same type
    // although the arrays differ in length. The length has to travel beside the pointer.
    for (const auto& [rows, count] : {std::pair{push, std::size(push)}, std::pair{windows, std::size(windows)}}) {
        // The run may start at any number; only the distances from its first name are checked, not
        // where the two runs lie relative to each other.
        int first = -1;
        ASSERT_TRUE(Code_Function_Find(rows[0].name, &first));
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(rows[i].name);
            int number = -1;
            ASSERT_TRUE(Code_Function_Find(rows[i].name, &number));
            // For example push_set_application_badge_number is row 5 and must be numbered first +
            // 5. A foreign entry inside the run would shift the rows behind it.
            EXPECT_EQ(number, first + int(i));
            EXPECT_EQ(Builtin_Get(number)->argumentCount, rows[i].count);
        }
    }
}

TEST_F(PlatformTables, EveryStubAnswersMinusOneWithoutReadingArguments) {
    int count = 0;
    const BuiltinRow* rows = PlatformServices_List(PlatformList::Stub, &count);
    for (int i = 0; i < count; ++i) {
        // Must stop the test before the call below: another function in this row might read the
        // null argument array and bring down the whole test program.
        ASSERT_EQ(rows[i].function, Platform_UnsupportedStub) << rows[i].name;
        // A fresh result for each row, so that an answer left by the row before cannot pass for
        // this one's.
        Result r;
        // A null argument array: reading any argument would fault.
        rows[i].function(&r.value, nullptr, nullptr, 7, nullptr);
        ASSERT_TRUE(r.IsReal()) << rows[i].name;
        EXPECT_EQ(r.Real(), -1.0) << rows[i].name;
    }
}

// Works in two directions: each listed alias must share the function of its plain name, and the
// live rows that are not listed must all have different functions. A new alias therefore needs a
// line here, or the count at the end fails.
TEST_F(PlatformTables, AliasesShareTheirPlainNamesFunction) {
    const std::pair<const char*, const char*> aliases[] = {
        {"Nimb_AddVirtualKey", "virtual_key_add"},
        {"Nimb_DeleteVirtualKey", "virtual_key_delete"},
        {"Nimb_ShowVirtualKey", "virtual_key_show"},
        {"Nimb_HideVirtualKey", "virtual_key_hide"},
        {"Nimb_LoginAchievements", "achievement_login"},
        {"Nimb_LogoutAchievements", "achievement_logout"},
        {"Nimb_PostAchievement", "achievement_post"},
        {"Nimb_PostScore", "achievement_post_score"},
        {"Nimb_AchievementsAvailable", "achievement_available"},
        {"Nimb_OpenURL", "url_open"},
        {"Nimb_OpenURL_ext", "url_open_ext"},
        {"Nimb_OpenURL_full", "url_open_full"},
        {"Nimb_DisableAds", "ads_disable"},
        {"Nimb_LeaveRating", "shop_leave_rating"},
        {"Nimb_GetTimer", "get_timer"},
        {"Nimb_GetConfig", "os_get_config"},
        {"Nimb_OF_StartDashboard", "openfeint_start"},
        {"Nimb_OF_AddAchievement", "achievement_map_achievement"},
        {"Nimb_OF_AddLeaderboard", "achievement_map_leaderboard"},
        {"Nimb_OF_SendChallenge", "openfeint_send_challenge"},
        {"Nimb_OF_SendInvite", "openfeint_send_invite"},
        {"Nimb_OF_SendSocial", "openfeint_send_social"},
        {"Nimb_OF_SetURL", "openfeint_set_url"},
        {"Nimb_OF_AcceptChallenge", "openfeint_accept_challenge"},
        {"Nimb_OF_IsOnline", "achievement_login_status"},
        {"Nimb_OF_SendChallengeResult", "openfeint_send_result"},
        {"Nimb_MouseCheckButton", "device_mouse_check_button"},
        {"Nimb_MouseCheckButtonPressed", "device_mouse_check_button_pressed"},
        {"Nimb_MouseCheckButtonReleased", "device_mouse_check_button_released"},
        {"Nimb_MouseX", "device_mouse_x"},
        {"Nimb_MouseY", "device_mouse_y"},
        {"Nimb_MouseXRaw", "device_mouse_raw_x"},
        {"Nimb_MouseYRaw", "device_mouse_raw_y"},
        {"Nimb_GetTiltX", "device_get_tilt_x"},
        {"Nimb_GetTiltY", "device_get_tilt_y"},
        {"Nimb_GetTiltZ", "device_get_tilt_z"},
        {"Nimb_IsKeypadOpen", "device_is_keypad_open"},
        {"display_set_gui_maximize", "display_set_gui_maximise"},
    };
    // Holds strings rather than pointers, because the names in the rows are other pointers than
    // the literals above and must match by their text.
    std::set<std::string> seen;
    for (const auto& [alias, plain] : aliases) {
        // Needed before the comparison, since two names that both came back null would count as
        // equal.
        ASSERT_NE(Routine(alias), nullptr) << alias;
        EXPECT_EQ(Routine(alias), Routine(plain)) << alias;
        seen.insert(alias);
    }
    // Every other Nimb_ name has a function of its own.
    int count = 0;
    const BuiltinRow* rows = PlatformServices_List(PlatformList::Live, &count);
    // Inserting a function a second time reports false, so distinct grows just once for each
    // function among the rows that are not aliases.
    std::set<BuiltinRoutine> functions;
    int distinct = 0;
    for (int i = 0; i < count; ++i)
        if (!seen.count(rows[i].name) && functions.insert(rows[i].function).second) ++distinct;
    // 171 live rows less 38 aliases leaves 133 functions. Two unlisted rows sharing one would make
    // the sum fall short, as would an alias that is missing from the live list.
    EXPECT_EQ(distinct, count - int(std::size(aliases)));
}

// Derives from the plain test class, so nothing is registered beforehand and each test fills the
// constant table itself.
class PlatformConstants : public ::testing::Test {
protected:
    void SetUp() override { Code_Constant_Free(); }
    // The hook is dropped as well as the rows; left in place, it would still be set for whatever
    // fills the table after this test.
    void TearDown() override {
        Code_Constant_Free();
        Code_Constant_SetPlatformHook(nullptr);
    }
    // Reports a missing name as a test failure but does not stop the test. The number is copied
    // out before the value is freed.
    static double Value(const char* name) {
        RValue v;
        RValue_MakeUndefined(&v);
        EXPECT_TRUE(ConstantTable_FindNewest(name, &v)) << name;
        const double x = v.real;
        v.Free();
        return x;
    }
    // The same lookup for names that may be absent: a miss is an answer here, not a failure.
    static bool Has(const char* name) {
        RValue v;
        RValue_MakeUndefined(&v);
        const bool found = ConstantTable_FindNewest(name, &v);
        v.Free();
        return found;
    }
};

// The flags exchange rows rather than just adding some: os_psp is there with both off and gone
// with both on, while the kbv_ names come in and the total goes from 88 to 110.
TEST_F(PlatformConstants, CountsAndValuesFollowTheFormatFlag) {
    PlatformServices_RegisterConstants(ConstantFlags{false, false});
    EXPECT_EQ(Code_Constant_Count(), 88);
    EXPECT_EQ(Value("os_psp"), 2);
    EXPECT_FALSE(Has("kbv_type_url"));
    // Without this the rows of the first registration would still be in the table, and neither the
    // total of 110 nor the absence of os_psp could be checked.
    Code_Constant_Free();
    PlatformServices_RegisterConstants(ConstantFlags{true, true});
    EXPECT_EQ(Code_Constant_Count(), 110);
    EXPECT_FALSE(Has("os_psp"));
    // Different names may share a number, as os_win32 and os_windows do with 0, so each name is
    // looked up by itself.
    const std::pair<const char*, double> values[] = {
        {"device_tablet", 2},        {"device_ios_ipad", 2},         {"os_win32", 0},
        {"os_windows", 0},           {"os_amazon", 19},              {"os_llvm_winphone", 65543},
        {"achievement_stat_event", 1015}, {"achievement_challenge_launched", 1011}, {"browser_ie_mobile", 10},
        {"asset_unknown", -1},       {"asset_timeline", 8},          {"ds_type_priority", 6},
        {"kbv_type_url", 2},         {"kbv_returnkey_emergency", 11}, {"kbv_autocapitalize_characters", 3},
    };
    for (const auto& [name, value] : values) EXPECT_EQ(Value(name), value) << name;
}

// A start-up fills the built-in rows and then the platform's, the platform
// entries winning the names both define.
TEST_F(PlatformConstants, StartUpAddsThePlatformRowsLast) {
    // Must be set before the table is initialised, because the platform's rows are added during
    // that call.
    Code_Constant_SetPlatformHook(PlatformServices_RegisterConstants);
    Code_Constant_Init(ConstantFlags{});
    EXPECT_EQ(Code_Constant_Count(), 511 + 88);
    // Positions count from 0, so 511 is the first row after the 511 built-in ones.
    EXPECT_EQ(std::string(Code_Constant_NameAt(511)), "os_unknown");
    EXPECT_EQ(Value("os_tvos"), 20);
    EXPECT_EQ(Value("os_linux"), 6);
}

// What a start-up installs: the flags of the last header and "-steam".
TEST_F(PlatformConstants, StartUpFlagsAndLookupByName) {
    const bool savedSteam = Runner_Options().steam;
    Runner_Options().steam = true;
    PlatformServices_Install();
    PlatformServices_InitConstants();
    // Put back before the first check, so that a failed assertion, which leaves the test early,
    // cannot leave the option switched on for later tests.
    Runner_Options().steam = savedSteam;
    EXPECT_FALSE(Has("dll_cdecl"));
    // One value serves both lookups: it holds 255 after the hit, so the -1 read at the end must
    // have been written by the miss.
    RValue v;
    RValue_MakeUndefined(&v);
    ASSERT_TRUE(Code_Constant_Find("c_red", &v));
    EXPECT_EQ(v.real, 255.0);
    // A miss answers false and leaves the real -1, not what the value held.
    EXPECT_FALSE(Code_Constant_Find("no_such_constant_or_asset", &v));
    EXPECT_EQ(v.Kind(), RValueKind::Real);
    EXPECT_EQ(v.real, -1.0);
    v.Free();
}

} // namespace
