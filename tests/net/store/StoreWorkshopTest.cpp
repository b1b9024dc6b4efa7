// Workshop items: requests answered later as events, item state into maps
// and lists, installed folders on the read allow list.

#include "net/store/StoreTestSupport.h"

#include "data/containers/DsNative.h"
#include "data/file/AllowList.h"
#include "core/object/Array.h"

#include <gtest/gtest.h>

namespace storetest {
namespace {

// The layer is already running when a test body begins, with item 11 installed and subscribed, so
// tests deal with requests and item state and not with start-up. A request goes to the fake at
// once and its answer becomes an event at the next Step; what the fake shall answer is therefore
// set before. MapText reads the maps that built-ins fill, ReadAllowed asks the read allow list and
// ArrayInto builds array arguments.
class StoreWorkshop : public StoreWorld {
protected:
    void SetUp() override {
        StoreWorld::SetUp();
        // Item 11 has to exist before Start, which walks the subscribed items and allows their
        // folders.
        fake->items[11] = {4, root + "/items/11", 500, true, 0, 0};
        Start();
    }
    // Keys are compared as text. A map that does not exist and a key that is not in it give
    // different answers, so a failing check tells which it was.
    std::string MapText(int map, const char* key) {
        CDS_Map* m = DS_FindMap(map);
        if (!m) return "<no map>";
        for (DsMapNode* n = m->FindFirst(); n; n = m->Next(n))
            if (ValueText(&n->key) == key) return ValueText(&n->value);
        return "<none>";
    }
    bool ReadAllowed(const std::string& path) { return LoadSave_IsAllowedPath(g_ReadAllowList, path); }
    // Makes the undefined slot an array: a string per text, a number per null.
    static void ArrayInto(RValue* slot, std::initializer_list<const char*> texts) {
        // The slot's old value is overwritten without being released, so it must hold nothing that
        // needs freeing; callers pass one made by Undef.
        RefDynamicArrayOfRValue* array = RefArray_Create();
        slot->kind = uint32_t(RValueKind::Array);
        slot->array = array;
        // The room for all elements is made first; the loop writes straight into items.
        array->Grow(int64_t(texts.size()));
        int i = 0;
        for (const char* text : texts) {
            RValue element;
            RValue_MakeUndefined(&element);
            if (text)
                RValue_SetString(&element, text);
            else
                RValue_MakeReal(&element, i);
            array->items[i++].CopyFrom(&element);
            // CopyFrom has given the array its own value, so the temporary's text is released in
            // each round.
            element.Free();
        }
    }
};

TEST_F(StoreWorkshop, StartUpAllowsSubscribedItemsFolders) {
    EXPECT_TRUE(Logged("Logged in steam user id 76561197971525103\n")) << CapturedLog();
    EXPECT_TRUE(Logged("Found 1 subscribed items\n"));
    EXPECT_TRUE(Logged("Adding Workshop Item to whitelist: " + root + "/items/11\n"));
    EXPECT_TRUE(ReadAllowed(root + "/items/11/level.json"));
}

TEST_F(StoreWorkshop, SubscriptionsAnswerWithTheirOwnIds) {
    Args a;
    a.Num(21);
    const double first = Real("steam_ugc_subscribe_item", a);
    Args b;
    b.Num(22);
    const double second = Real("steam_ugc_subscribe_item", b);
    // Both requests are open before the step, so the ids have to pair each answer with its own
    // request, in the order of the calls.
    EXPECT_EQ(second, first + 1);
    Step();
    const std::vector<StoreEvent> got = Events("ugc_subscribe_item");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["id"], std::to_string(int(first)));
    EXPECT_EQ(got[0]["published_file_id"], "21");
    EXPECT_EQ(got[0]["result"], "1");
    EXPECT_EQ(got[1]["id"], std::to_string(int(second)));
    // The request fails at the I/O level this time. The event still arrives, with result 0 where a
    // success has 1.
    fake->ioFailures["UnsubscribeItem"] = 1;
    Args c;
    c.Num(21);
    Real("steam_ugc_unsubscribe_item", c);
    Step();
    ASSERT_EQ(Events("ugc_unsubscribe_item").size(), 1u);
    EXPECT_EQ(Events("ugc_unsubscribe_item")[0]["result"], "0");
}

TEST_F(StoreWorkshop, QueriesReleaseTheirHandleWhateverTheResult) {
    StoreItemDetails details{};
    details.item = 31;
    details.result = 1;
    std::snprintf(details.title, sizeof details.title, "A level");
    details.owner = 0x0110000100000042ull;
    details.score = 0.5f;
    fake->queryResults = {details, details};
    Args q;
    q.Num(0).Num(0).Num(1);
    Result handle;
    Call(handle, "steam_ugc_create_query_all", q);
    ASSERT_EQ(handle.value.Kind(), RValueKind::Int64);
    Args send;
    // The handle goes back as a double, which holds whole numbers exactly up to 2 to the power of
    // 53.
    send.Num(double(handle.value.i64));
    Real("steam_ugc_send_query", send);
    // The first query took its result when it was sent, so this change affects the second alone,
    // although one Step delivers both answers.
    fake->queryResult = 2;
    Args send2;
    send2.Num(double(handle.value.i64));
    Real("steam_ugc_send_query", send2);
    Step();
    const std::vector<StoreEvent> got = Events("ugc_query");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["result"], "1");
    EXPECT_EQ(got[0]["num_results"], "2");
    EXPECT_EQ(got[0]["results_list#size"], "2");
    EXPECT_EQ(got[0]["ugc_query_handle"], std::to_string(handle.value.i64));
    EXPECT_EQ(got[1]["result"], "2");
    // A failed query has no results_list key at all, rather than an empty list.
    EXPECT_EQ(got[1]["results_list"], "<none>");
    // One release per sent query, the failed one included.
    EXPECT_EQ(fake->Count("ReleaseQueryUGCRequest"), 2);
    // The query creators ask with the own app id.
    EXPECT_EQ(fake->Count("CreateQueryAllUGCRequest 0 0 0 480 1"), 1);
}

TEST_F(StoreWorkshop, ItemDetailsCarryTheirKeysOnlyOnSuccess) {
    StoreItemDetails d{};
    d.item = 40;
    d.result = 1;
    std::snprintf(d.title, sizeof d.title, "T");
    d.owner = 0x0110000100000042ull;
    // Item 40 gets details, 41 none; the request for 41 is answered with result 9 and without a
    // title.
    fake->itemDetails[40] = d;
    Args ok;
    ok.Num(40).Num(60);
    Real("steam_ugc_request_item_details", ok);
    Args missing;
    missing.Num(41).Num(60);
    Real("steam_ugc_request_item_details", missing);
    Step();
    const std::vector<StoreEvent> got = Events("ugc_item_details");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["title"], "T");
    // The owner 0x0110000100000042 is cut to its low 32 bits, 0x42, which is 66 in the event's
    // text.
    EXPECT_EQ(got[0]["account_id_owner"], std::to_string(0x42));
    EXPECT_EQ(got[0]["published_file_id"], "40");
    EXPECT_EQ(got[1]["result"], "9");
    EXPECT_EQ(got[1]["title"], "<none>");
}

// Each query creator and query setting to the call it makes: the own
// account (the low 32 bits of the user's id) and own app id where the
// built-in has none; a setting answers what the call answers.
TEST_F(StoreWorkshop, QueryBuiltinsPassTheirArgumentsInTheirPlaces) {
    // The numbers differ within a row, so an argument in the wrong place shows. In the
    // seven-number row the fourth, 4, ends up last and the fifth, 77, comes first: 1, 2, 3, 4, 77,
    // 5, 6 becomes 77 1 2 3 5 6 4. The rows without app ids get 0 and 480 in those places.
    struct Creator {
        const char* builtin;
        std::vector<double> numbers;
        const char* call;
    } creators[] = {
        {"steam_ugc_create_query_user", {1, 2, 3, 4}, "CreateQueryUserUGCRequest 11259375 1 2 3 0 480 4"},
        {"steam_ugc_create_query_user_ex", {1, 2, 3, 4, 77, 5, 6}, "CreateQueryUserUGCRequest 77 1 2 3 5 6 4"},
        {"steam_ugc_create_query_all", {1, 2, 3}, "CreateQueryAllUGCRequest 1 2 0 480 3"},
        {"steam_ugc_create_query_all_ex", {1, 2, 3, 5, 6}, "CreateQueryAllUGCRequest 1 2 5 6 3"},
    };
    // The user id 76561197971525103 less 0x0110000100000000 leaves 11259375, the account the first
    // row expects.
    ASSERT_EQ(uint32_t(fake->steamId), 11259375u);
    int64_t handle = 0;
    for (const Creator& c : creators) {
        SCOPED_TRACE(c.builtin);
        Args a;
        for (double n : c.numbers) a.Num(n);
        Result r;
        Call(r, c.builtin, a);
        ASSERT_EQ(r.value.Kind(), RValueKind::Int64);
        EXPECT_NE(r.value.i64, 0);
        handle = r.value.i64;
        EXPECT_EQ(fake->Count(c.call), 1);
    }
    // argument is kept as text for both kinds. A number is parsed for the call, and the fake
    // records it in the same form, so "60" serves as input and as expected output.
    struct Setting {
        const char* builtin;
        bool text;
        const char* argument;
        const char* call; // followed by the handle and the argument as passed
    } settings[] = {
        {"steam_ugc_query_add_required_tag", true, "maps", "AddRequiredTag"},
        {"steam_ugc_query_add_excluded_tag", true, "mods", "AddExcludedTag"},
        {"steam_ugc_query_set_cloud_filename_filter", true, "a.bin", "SetCloudFileNameFilter"},
        {"steam_ugc_query_set_search_text", true, "sea", "SetSearchText"},
        {"steam_ugc_query_set_return_long_description", false, "1", "SetReturnLongDescription"},
        {"steam_ugc_query_set_return_total_only", false, "0", "SetReturnTotalOnly"},
        {"steam_ugc_query_set_match_any_tag", false, "1", "SetMatchAnyTag"},
        {"steam_ugc_query_set_allow_cached_response", false, "60", "SetAllowCachedResponse"},
        {"steam_ugc_query_set_ranked_by_trend_days", false, "7", "SetRankedByTrendDays"},
    };
    for (const Setting& c : settings) {
        SCOPED_TRACE(c.builtin);
        for (const int64_t h : {handle, int64_t(0)}) {
            Args a;
            a.Num(double(h));
            if (c.text)
                a.Str(c.argument);
            else
                a.Num(std::stod(c.argument));
            // The fake refuses handle 0: the refusal comes through as 0.
            EXPECT_EQ(Real(c.builtin, a), h ? 1 : 0);
            // The call is counted for handle 0 too: the built-in passes it on and leaves the
            // refusal to the service.
            EXPECT_EQ(fake->Count(std::string(c.call) + " " + std::to_string(h) + " " + c.argument), 1);
        }
    }
}

// Subscriptions made elsewhere reach the game as events; those of another
// app do not. A created item's event names the new item.
TEST_F(StoreWorkshop, SubscriptionCallbacksAndCreatedItems) {
    // The fields are the item, then the app. 999 is not the running app, so item 51 must leave
    // neither an event nor a log line.
    fake->QueueCallback(kStoreItemSubscribed, StoreItemSubscribed{51, 999});
    fake->QueueCallback(kStoreItemSubscribed, StoreItemSubscribed{52, 480});
    fake->QueueCallback(kStoreItemUnsubscribed, StoreItemSubscribed{53, 480});
    // Ids are printed signed.
    fake->QueueCallback(kStoreItemSubscribed, StoreItemSubscribed{(1ull << 63) + 5, 480});
    Args create;
    create.Num(480).Num(0);
    const double id = Real("steam_ugc_create_item", create);
    EXPECT_EQ(fake->Count("CreateItem 480 0"), 1);
    Step();
    ASSERT_EQ(Events("ugc_item_subscribed").size(), 2u);
    EXPECT_EQ(Events("ugc_item_subscribed")[0]["published_file_id"], "52");
    // The item 2^63 + 5 read as a signed number is -9223372036854775808 + 5.
    EXPECT_TRUE(Logged("Steam UGC - an item was subscribed (-9223372036854775803)\n")) << CapturedLog();
    ASSERT_EQ(Events("ugc_item_unsubscribed").size(), 1u);
    EXPECT_EQ(Events("ugc_item_unsubscribed")[0]["published_file_id"], "53");
    EXPECT_TRUE(Logged("Steam UGC - an item was subscribed (52)\n"));
    EXPECT_TRUE(Logged("Steam UGC - an item was unsubscribed (53)\n"));
    EXPECT_FALSE(Logged("(51)"));
    const std::vector<StoreEvent> created = Events("ugc_create_item");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["id"], std::to_string(int(id)));
    EXPECT_EQ(created[0]["result"], "1");
    EXPECT_EQ(created[0]["legal_agreement_required"], "1");
    // The fake picks the new id, so the test asks just that the key is there and is not zero.
    EXPECT_NE(created[0]["published_file_id"], "<none>");
    EXPECT_NE(created[0]["published_file_id"], "0");
}

TEST_F(StoreWorkshop, UpdatesTagsAndProgress) {
    Args start;
    start.Num(480).Num(11);
    Result update;
    Call(update, "steam_ugc_start_item_update", start);
    ASSERT_EQ(update.value.Kind(), RValueKind::Int64);
    const double h = double(update.value.i64);

    Args numbers;
    numbers.Num(h).Num(3);
    EXPECT_EQ(Real("steam_ugc_set_item_tags", numbers), 0); // not an array
    EXPECT_EQ(fake->Count("SetItemTags"), 0);
    // An array of numbers has no tag; of a mix, only the strings go, in order.
    Args noStrings;
    // Undef leaves a slot in the second place, which ArrayInto then turns into the array; the
    // count of arguments stays two.
    noStrings.Num(h).Undef();
    ArrayInto(&noStrings.Data()[1], {nullptr, nullptr});
    EXPECT_EQ(Real("steam_ugc_set_item_tags", noStrings), 0);
    EXPECT_EQ(fake->Count("SetItemTags"), 0);
    Args mixed;
    mixed.Num(h).Undef();
    ArrayInto(&mixed.Data()[1], {"red", nullptr, "blue"});
    EXPECT_EQ(Real("steam_ugc_set_item_tags", mixed), 1);
    EXPECT_EQ(fake->Count("SetItemTags " + std::to_string(int64_t(h)) + " red,blue"), 1);

    Args progress;
    // Map -1 is no map: the call still answers 1, without a place to write the details.
    progress.Num(h).Num(-1);
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", progress), 1);
    const int map = DS_CreateMap();
    Args progressMap;
    progressMap.Num(h).Num(map);
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", progressMap), 1);
    EXPECT_EQ(MapText(map, "status_string"), "UploadingContent");
    EXPECT_EQ(MapText(map, "bytes_total"), "1200");

    Args content;
    content.Num(h).Str("nowhere");
    EXPECT_EQ(Real("steam_ugc_set_item_content", content), 0);
    EXPECT_TRUE(Logged("ERROR:failed to find content directory nowhere\n"));
    // A relative name is found in the save area: "mod" becomes save + "/mod" once the folder is
    // there. A folder that cannot be found, as above, answers 0.
    std::filesystem::create_directories(save + "/mod");
    Args content2;
    content2.Num(h).Str("mod");
    EXPECT_EQ(Real("steam_ugc_set_item_content", content2), 1);
    EXPECT_TRUE(Logged("Found content directory: " + save + "/mod\n"));
    EXPECT_TRUE(Logged("SetItemContent result=1\n"));

    Args submit;
    submit.Num(h).Str("first");
    const double id = Real("steam_ugc_submit_item_update", submit);
    Step();
    ASSERT_EQ(Events("ugc_update_item").size(), 1u);
    EXPECT_EQ(Events("ugc_update_item")[0]["id"], std::to_string(int(id)));
    EXPECT_EQ(Events("ugc_update_item")[0]["legal_agreement_required"], "0");
}

// Each update status reaches the map as its code and its name; any other
// code is "unknown".
TEST_F(StoreWorkshop, UpdateProgressNamesEachStatus) {
    Args start;
    start.Num(480).Num(11);
    Result update;
    Call(update, "steam_ugc_start_item_update", start);
    ASSERT_EQ(update.value.Kind(), RValueKind::Int64);
    // 0 to 5 have names; 6 and -1 lie just outside either end.
    const struct {
        int status;
        const char* text;
    } cases[] = {{0, "Invalid"},
                 {1, "PreparingConfig"},
                 {2, "PreparingContent"},
                 {3, "UploadingContent"},
                 {4, "UploadingPreviewFile"},
                 {5, "CommittingChanges"},
                 {6, "unknown"},
                 {-1, "unknown"}};
    // One map serves all cases, so each call must replace the keys of the one before and not keep
    // its first values.
    const int map = DS_CreateMap();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        fake->updateStatus = c.status;
        Args progress;
        progress.Num(double(update.value.i64)).Num(map);
        EXPECT_EQ(Real("steam_ugc_get_item_update_progress", progress), 1);
        EXPECT_EQ(MapText(map, "status_code"), std::to_string(c.status));
        EXPECT_EQ(MapText(map, "status_string"), c.text);
    }
}

TEST_F(StoreWorkshop, InstallInfoAllowsFoldersOnce) {
    // State bit 2 marks a legacy item, for which folder names a file. What gets allowed is the
    // directory that holds it, hence other.bin beside file.bin is readable too.
    fake->items[12] = {4 | 2, root + "/legacy/12/file.bin", 10, true, 0, 0};
    const int map = DS_CreateMap();
    Args a;
    a.Num(12).Num(map);
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", a), 1);
    EXPECT_EQ(MapText(map, "legacy_item"), "1");
    EXPECT_EQ(MapText(map, "folder"), root + "/legacy/12/file.bin");
    EXPECT_TRUE(ReadAllowed(root + "/legacy/12/other.bin"));
    CapturedLog().clear();
    Args again;
    again.Num(11).Num(-1);
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", again), 1);
    EXPECT_EQ(CapturedLog(), ""); // covered already: not added again

    // A folder the service reports with a ".." part, or relative, widens nothing.
    fake->items[13] = {4, root + "/items/../../etc", 1, true, 0, 0};
    fake->items[14] = {4, "relative/folder", 1, true, 0, 0};
    for (double item : {13.0, 14.0}) {
        Args bad;
        bad.Num(item).Num(-1);
        Real("steam_ugc_get_item_install_info", bad);
    }
    EXPECT_FALSE(ReadAllowed("/etc/passwd"));
    EXPECT_EQ(LogCount("Adding Workshop Item"), 0);
    EXPECT_EQ(LogCount("Workshop item folder refused: "), 2);

    const int info = DS_CreateMap();
    // 4 | 8 | 16 is 28: bit 8 comes out as needs_update and bit 16 as is_downloading, while
    // is_download_pending reads neither of them and stays 0.
    fake->items[11].state = 4 | 8 | 16;
    fake->items[11].downloaded = 5;
    fake->items[11].total = 9;
    Args update;
    update.Num(11).Num(info);
    EXPECT_EQ(Real("steam_ugc_get_item_update_info", update), 1);
    EXPECT_EQ(MapText(info, "needs_update"), "1");
    EXPECT_EQ(MapText(info, "is_downloading"), "1");
    EXPECT_EQ(MapText(info, "is_download_pending"), "0");
    EXPECT_EQ(MapText(info, "bytes_downloaded"), "5");
}

TEST_F(StoreWorkshop, SubscribedListAndInstalledCallback) {
    // State 0 and no folder: a subscription counts before anything is installed, so items 11 and
    // 15 make two.
    fake->items[15] = {0, "", 0, true, 0, 0};
    const int list = DS_CreateList();
    Args a;
    a.Num(list);
    EXPECT_EQ(Real("steam_ugc_get_subscribed_items", a), 2);
    EXPECT_EQ(DS_FindList(list)->Size(), 2);
    EXPECT_EQ(Real("steam_ugc_num_subscribed_items"), 2);

    fake->items[16] = {4, root + "/items/16", 1, true, 0, 0};
    // Here the app comes first and the item second, the reverse of StoreItemSubscribed.
    fake->QueueCallback(kStoreItemInstalled, StoreItemInstalled{999, 16}); // another app: ignored
    fake->QueueCallback(kStoreItemInstalled, StoreItemInstalled{480, 16});
    // This id is 4294967296 + 42 = 4294967338. The event carries it whole, while the log line
    // keeps 2a. The fake has no such item, yet its event is still sent.
    fake->QueueCallback(kStoreItemInstalled, StoreItemInstalled{480, (1ull << 32) | 0x2A});
    Step();
    ASSERT_EQ(Events("ugc_item_installed").size(), 2u);
    EXPECT_EQ(Events("ugc_item_installed")[0]["published_file_id"], "16");
    EXPECT_EQ(Events("ugc_item_installed")[1]["published_file_id"], "4294967338");
    // The line prints the id's low 32 bits in hex.
    EXPECT_EQ(LogCount("SteamUGC - an item was installed ("), 2) << CapturedLog();
    EXPECT_TRUE(Logged("SteamUGC - an item was installed (10)\n")) << CapturedLog();
    EXPECT_TRUE(Logged("SteamUGC - an item was installed (2a)\n")) << CapturedLog();
    EXPECT_TRUE(ReadAllowed(root + "/items/16/x"));
}

TEST_F(StoreWorkshop, DownloadsLandInTheSaveArea) {
    Args a;
    a.Num(77).Str("mods/level.bin");
    const double id = Real("steam_ugc_download", a);
    ASSERT_EQ(fake->downloads.size(), 1u);
    EXPECT_EQ(fake->downloads[0], save + "/mods/level.bin");
    Step();
    ASSERT_EQ(Events("ugc_download").size(), 1u);
    const StoreEvent e = Events("ugc_download")[0];
    EXPECT_EQ(e["id"], std::to_string(int(id)));
    EXPECT_EQ(e["dest_filename"], "mods/level.bin");
    EXPECT_EQ(e["original_filename"], "remote.bin");
    EXPECT_EQ(e["ugc_handle"], "77");
    // The path climbs out of the save area, so it is refused with -1 and no download reaches the
    // service.
    Args escape;
    escape.Num(78).Str("../../outside.bin");
    EXPECT_EQ(Real("steam_ugc_download", escape), -1);
    EXPECT_EQ(fake->downloads.size(), 1u);

    // A long nested name downloads to the file it names; only the event's
    // copy of it is kept to 1023 bytes.
    std::string longName = "mods";
    // Six parts of 201 characters, slash included, follow the 4 of "mods"; "/level.bin" adds 10,
    // so the name has 4 + 1206 + 10 = 1220 characters. Each long part stays at 200, below the 255
    // bytes that common file systems allow a name.
    for (char c = 'a'; c < 'g'; ++c) longName += "/" + std::string(200, c);
    longName += "/level.bin";
    Args deep;
    deep.Num(79).Str(longName.c_str());
    const double deepId = Real("steam_ugc_download", deep);
    ASSERT_EQ(fake->downloads.size(), 2u);
    EXPECT_EQ(fake->downloads[1], save + "/" + longName);
    // The first download's event would otherwise still be in the list and make the count two.
    events.clear();
    Step();
    ASSERT_EQ(Events("ugc_download").size(), 1u);
    EXPECT_EQ(Events("ugc_download")[0]["id"], std::to_string(int(deepId)));
    EXPECT_EQ(Events("ugc_download")[0]["dest_filename"], longName.substr(0, 1023));
}

} // namespace
} // namespace storetest
