// The 81 built-ins: names, argument counts and order as generated, and the
// answer of each while the service is not running.

#include "net/store/StoreTestSupport.h"

#include "net/store/StoreBuiltins.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace storetest {
namespace {

// Covers the built-ins as a table: that they sit in the registry in a fixed order with fixed
// argument counts, and that each has a fixed answer of a fixed kind when no service runs. Both
// tests leave the layer not running, by different routes, and then call by name as a script would.
// A new built-in needs a row in kRows and, if its answer is not the real -1, a place in one of the
// sets below.
class StoreTables : public StoreWorld {};

// The expected argument count is compared with the one in the registry; it is not the number of
// arguments the test passes.
struct Row {
    const char* name;
    int count;
};

// The 81 built-ins in registration order with their argument counts,
// written out here rather than read from the list the code is made from.
const Row kRows[] = {
    {"steam_activate_overlay", 1},
    {"steam_is_overlay_enabled", 0},
    {"steam_is_overlay_activated", 0},
    {"steam_get_persona_name", 0},
    {"steam_initialised", 0},
    {"steam_is_cloud_enabled_for_app", 0},
    {"steam_is_cloud_enabled_for_account", 0},
    {"steam_file_persisted", 1},
    {"steam_get_quota_total", 0},
    {"steam_get_quota_free", 0},
    {"steam_file_write", 3},
    {"steam_file_write_file", 2},
    {"steam_file_read", 1},
    {"steam_file_delete", 1},
    {"steam_file_exists", 1},
    {"steam_file_size", 1},
    {"steam_file_share", 1},
    {"steam_is_screenshot_requested", 0},
    {"steam_send_screenshot", 3},
    {"steam_is_user_logged_on", 0},
    {"steam_get_user_steam_id", 0},
    {"steam_current_game_language", 1},
    {"steam_available_languages", 1},
    {"steam_activate_overlay_browser", 1},
    {"steam_activate_overlay_user", 2},
    {"steam_activate_overlay_store", 1},
    {"steam_get_user_persona_name", 1},
    {"steam_set_achievement", 1},
    {"steam_get_achievement", 1},
    {"steam_clear_achievement", 1},
    {"steam_set_stat_int", 2},
    {"steam_set_stat_float", 2},
    {"steam_set_stat_avg_rate", 3},
    {"steam_get_stat_int", 1},
    {"steam_get_stat_float", 1},
    {"steam_get_stat_avg_rate", 1},
    {"steam_reset_all_stats", 0},
    {"steam_reset_all_stats_achievements", 0},
    {"steam_stats_ready", 0},
    {"steam_create_leaderboard", 3},
    {"steam_upload_score", 2},
    {"steam_download_scores_around_user", 3},
    {"steam_download_scores", 3},
    {"steam_download_friends_scores", 1},
    {"steam_upload_score_buffer", 3},
    {"steam_upload_score_ext", 3},
    {"steam_upload_score_buffer_ext", 4},
    {"steam_get_app_id", 0},
    {"steam_get_user_account_id", 0},
    {"steam_ugc_download", 2},
    {"steam_ugc_create_item", 2},
    {"steam_ugc_start_item_update", 2},
    {"steam_ugc_set_item_title", 2},
    {"steam_ugc_set_item_description", 2},
    {"steam_ugc_set_item_visibility", 2},
    {"steam_ugc_set_item_tags", 2},
    {"steam_ugc_set_item_content", 2},
    {"steam_ugc_set_item_preview", 2},
    {"steam_ugc_submit_item_update", 2},
    {"steam_ugc_get_item_update_progress", 2},
    {"steam_ugc_subscribe_item", 1},
    {"steam_ugc_unsubscribe_item", 1},
    {"steam_ugc_num_subscribed_items", 0},
    {"steam_ugc_get_subscribed_items", 1},
    {"steam_ugc_get_item_install_info", 2},
    {"steam_ugc_get_item_update_info", 2},
    {"steam_ugc_request_item_details", 2},
    {"steam_ugc_create_query_user", 4},
    {"steam_ugc_create_query_user_ex", 7},
    {"steam_ugc_create_query_all", 3},
    {"steam_ugc_create_query_all_ex", 5},
    {"steam_ugc_query_set_cloud_filename_filter", 2},
    {"steam_ugc_query_set_match_any_tag", 2},
    {"steam_ugc_query_set_search_text", 2},
    {"steam_ugc_query_set_ranked_by_trend_days", 2},
    {"steam_ugc_query_add_required_tag", 2},
    {"steam_ugc_query_add_excluded_tag", 2},
    {"steam_ugc_query_set_return_long_description", 2},
    {"steam_ugc_query_set_return_total_only", 2},
    {"steam_ugc_query_set_allow_cached_response", 2},
    {"steam_ugc_send_query", 1},
};

// What each answers while the service is not running; every name not
// listed answers the real -1.
const std::set<std::string> kAnswerZero = {"steam_initialised", "steam_activate_overlay_browser",
                                           "steam_activate_overlay_store", "steam_activate_overlay_user",
                                           "steam_get_user_persona_name"};
// A string with nothing in it, not undefined; the kind is checked along with the text.
const std::set<std::string> kAnswerEmpty = {"steam_get_persona_name", "steam_current_game_language",
                                            "steam_available_languages", "steam_file_read"};
// ValueText prints an Int64 -1 and a real -1 alike, so the test compares the kind and reads i64
// directly for these.
const std::set<std::string> kAnswerInt64MinusOne = {
    "steam_get_user_steam_id", "steam_ugc_create_query_user", "steam_ugc_create_query_user_ex",
    "steam_ugc_create_query_all", "steam_ugc_create_query_all_ex"};
// steam_ugc_start_item_update gives an Int64 handle when the service runs, but undefined here and
// not the -1 of the query creators.
const std::set<std::string> kAnswerUndefined = {"steam_ugc_start_item_update", "steam_reset_all_stats",
                                                "steam_reset_all_stats_achievements"};

TEST_F(StoreTables, EveryNameAnswersItsFixedValueWithoutTheService) {
    // The count is fixed apart from the table, so a row added or lost by mistake shows before
    // anything is compared.
    ASSERT_EQ(std::size(kRows), 81u);
    // The app id is left at 480, so the start-up is tried and fails on the library; the built-ins
    // are registered all the same.
    fake->libraryPresent = false;
    Start();
    ASSERT_FALSE(Steam_IsInitialised());
    // Registered in this order, one after another.
    int first = -1;
    // The first name's number is the base for the rest, so the test does not depend on where the
    // block begins: with a base of 100, the row at index 9 must have number 109.
    ASSERT_TRUE(Code_Function_Find(kRows[0].name, &first));
    // Counts the rows found in one of the four sets. These hold 5, 4, 5 and 3 names, 17 together;
    // a misspelt name would match no row and leave the total short.
    size_t named = 0;
    for (size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(kRows[i].name);
        int number = -1;
        ASSERT_TRUE(Code_Function_Find(kRows[i].name, &number));
        EXPECT_EQ(number, first + int(i));
        EXPECT_EQ(Builtin_Get(number)->argumentCount, kRows[i].count);
        // Emptied for each row, so that the check after the call shows this one built-in logged
        // nothing.
        CapturedLog().clear();
        Args args; // arguments are not read (but one reads its first)
        args.Num(2);
        Result r;
        Call(r, kRows[i].name, args);
        EXPECT_EQ(CapturedLog(), "");
        const std::string name = kRows[i].name;
        // The sets are tried in turn and the first hit decides, so a name belongs in one of them
        // at most. A name in none falls through to the real -1, as 64 of the 81 do.
        if (kAnswerZero.count(name)) {
            EXPECT_EQ(r.value.Kind(), RValueKind::Real);
            EXPECT_EQ(ValueText(&r.value), "0");
            ++named;
        } else if (kAnswerEmpty.count(name)) {
            EXPECT_EQ(r.value.Kind(), RValueKind::String);
            EXPECT_EQ(ValueText(&r.value), "");
            ++named;
        } else if (kAnswerInt64MinusOne.count(name)) {
            EXPECT_EQ(r.value.Kind(), RValueKind::Int64);
            EXPECT_EQ(r.value.i64, -1);
            ++named;
        } else if (kAnswerUndefined.count(name)) {
            EXPECT_TRUE(r.IsUndefined());
            ++named;
        } else {
            EXPECT_EQ(r.value.Kind(), RValueKind::Real);
            EXPECT_EQ(ValueText(&r.value), "-1");
        }
    }
    // Every listed name is a registered one.
    EXPECT_EQ(named, 17u);
    // The table the code is generated from holds the same names.
    size_t generated = 0;
// Each STORE_ROW in the included list expands to one increment and its columns are dropped, so
// generated ends as the number of rows.
#define STORE_ROW(name, ...) ++generated;
#include "net/store/StoreBuiltinList.inc"
    EXPECT_EQ(generated, std::size(kRows));
    EXPECT_EQ(fake->Count("RunCallbacks"), 0);
}

// Start(0) is the other way to a layer that is not running: the start-up ends early instead of
// failing on the library, and the answers have to be the same.
TEST_F(StoreTables, AnswersWithoutTheServiceMatchTheGameFacingList) {
    // The cases scripts see most, spelled out.
    Start(0);
    EXPECT_EQ(Real("steam_initialised"), 0);
    EXPECT_EQ(Text("steam_get_persona_name"), "");
    Args overlay;
    overlay.Num(1);
    EXPECT_EQ(Real("steam_activate_overlay", overlay), -1);
    Args browser;
    browser.Str("https://example.org");
    EXPECT_EQ(Real("steam_activate_overlay_browser", browser), 0);
    Args upload;
    upload.Str("b").Num(1);
    EXPECT_EQ(Real("steam_upload_score", upload), -1);
    EXPECT_EQ(Text("steam_reset_all_stats"), "undefined");
}

} // namespace
} // namespace storetest
