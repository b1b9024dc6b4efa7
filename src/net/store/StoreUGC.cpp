// Workshop items: create and update, subscriptions, install and download
// state, queries and downloads. Every answer that comes later returns a
// request id at once and raises a Steam event carrying it.

#include "net/store/StoreBuiltins.h"
#include "net/store/StoreInternal.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/object/Array.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsNative.h"
#include "data/file/AllowList.h"
#include "data/file/LoadSave.h"
#include "world/async/AsyncEvents.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Script built-ins read their arguments, reach the workshop interface through the shared
// Steam_Table, and either answer at once or start a call whose answer comes back later. For a
// later answer the built-in takes a request id, and StartCall pairs a handler with the API call;
// when the answer arrives, the handler builds a map, a fill function adds the answer's keys, and
// the map is queued as a Steam event. An item update runs in order: start it to get a handle, set
// its fields through that handle, then submit. Queries follow the same pattern of create,
// configure and send, and the handle is released once the answer has been read. Between
// Steam_UGC_Init and Steam_UGC_Shutdown a callback object also turns subscribe, unsubscribe and
// install notices into events. Folders of installed items are put on the read allow list along the
// way.
constexpr uint32_t kItemLegacy = 2;
// These are bits of one state word from GetItemState, so several can be set together: a state of
// 12 is 4 + 8, an installed item that also needs an update. Test them with a mask, not with
// equality.
constexpr uint32_t kItemInstalled = 4;
constexpr uint32_t kItemNeedsUpdate = 8;
constexpr uint32_t kItemDownloading = 16;
constexpr uint32_t kItemDownloadPending = 32;

// Looked up on each use rather than kept, and it can be null. Callers test it and fall back to 0
// or an early return.
IStoreUGC* Ugc() {
    return Steam_Table().ugc;
}

// The bool parameter folds any non-zero mask result to 1, so Flag(state & kItemDownloading) gives
// 1 and not 16.
double Flag(bool value) {
    return value ? 1 : 0;
}

// Adds an installed item's folder (a legacy item's file's folder) to the
// read allow list unless a prefix entry covers it already.
void AllowItemFolder(std::string folder, uint32_t state) {
    // For a legacy item the service names a file, so the last path part is cut off:
    // "/ws/10/map.bin" becomes "/ws/10". A name with no slash becomes empty and is then refused by
    // the check below.
    if (state & kItemLegacy) {
        const size_t slash = folder.find_last_of("/\\");
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    if (!Steam_FolderAcceptable(folder.c_str())) {
        g_DebugConsole->Output("Workshop item folder refused: %s\n", folder.c_str());
        return;
    }
    // An entry that is not a prefix does not stop the add, since it would not cover the files
    // beneath the folder. Finding a prefix entry first keeps repeated calls for one item from
    // piling up duplicates.
    const AllowListEntry* entry = LoadSave_FindAllowed(g_ReadAllowList, folder);
    if (entry && entry->prefix) return;
    g_DebugConsole->Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
    LoadSave_AddAllowed(g_ReadAllowList, folder.c_str(), true);
}

// Used both for the start-up scan and for install notices. An item that is subscribed but has no
// install info yet is skipped without a message; its install notice brings it back here later.
void AllowInstalledItem(uint64_t item) {
    IStoreUGC* ugc = Ugc();
    if (!ugc) return;
    const uint32_t state = ugc->GetItemState(item);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[1024] = {};
    if (!ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp)) return;
    // Guarantees a terminator even if the service filled the whole buffer, because the text
    // becomes a std::string on the next line.
    folder[sizeof folder - 1] = '\0';
    AllowItemFolder(folder, state);
}

// Hands the finished map to the event queue. All keys must be in the map before this call, so it
// comes last in each handler.
void QueueMap(int map) {
    Async_QueueEvent(map, kAsyncEventSteam);
}

// Starts the map for an answer to a request. The id lets a script match the event with the number
// its built-in returned. Notices that answer no request are built in CUGCCallbacks::Raise instead
// and carry no id.
int NewEventMap(int32_t requestId, const char* type) {
    const DsMapPair pairs[] = {{"id", double(requestId), nullptr}, {"event_type", 0.0, type}};
    return DS_CreateMapFromPairs(2, pairs);
}

// Texts of the details record are kept within their fields.
template <size_t N> std::string FieldText(const char (&field)[N]) {
    // strnlen stops at the array size, so a field filled to its last byte without a terminator is
    // still read within bounds: a full 129-byte title gives 129 characters.
    return std::string(field, strnlen(field, N));
}

// Shared by the single-item details answer and by each row of a query, so a key added here shows
// up in both. The 64-bit ids and file handles go in as int64, because a double holds whole numbers
// exactly only up to 2^53 and a Steam id such as 76561197960265733 lies above that.
void AddItemDetails(int map, const StoreItemDetails& d) {
    DS_MapAddInt64(map, "published_file_id", int64_t(d.item));
    DS_MapAddReal(map, "result", d.result);
    DS_MapAddReal(map, "file_type", d.fileType);
    DS_MapAddReal(map, "creator_app_id", d.creatorAppId);
    DS_MapAddReal(map, "consumer_app_id", d.consumerAppId);
    DS_MapAddString(map, "title", FieldText(d.title).c_str());
    DS_MapAddString(map, "description", FieldText(d.description).c_str());
    DS_MapAddInt64(map, "steam_id_owner", int64_t(d.owner));
    DS_MapAddReal(map, "time_created", d.timeCreated);
    DS_MapAddReal(map, "time_updated", d.timeUpdated);
    DS_MapAddReal(map, "time_added_to_user_list", d.timeAddedToUserList);
    DS_MapAddReal(map, "visibility", d.visibility);
    DS_MapAddReal(map, "banned", Flag(d.banned));
    DS_MapAddReal(map, "accepted_for_use", Flag(d.acceptedForUse));
    DS_MapAddReal(map, "tags_truncated", Flag(d.tagsTruncated));
    DS_MapAddString(map, "tags", FieldText(d.tags).c_str());
    DS_MapAddInt64(map, "handle_file", int64_t(d.file));
    DS_MapAddInt64(map, "handle_preview_file", int64_t(d.previewFile));
    DS_MapAddString(map, "filename", FieldText(d.fileName).c_str());
    DS_MapAddReal(map, "file_size", d.fileSize);
    DS_MapAddReal(map, "preview_file_size", d.previewFileSize);
    DS_MapAddString(map, "url", FieldText(d.url).c_str());
    DS_MapAddReal(map, "votes_up", d.votesUp);
    DS_MapAddReal(map, "votes_down", d.votesDown);
    DS_MapAddReal(map, "score", double(d.score));
    DS_MapAddReal(map, "num_children", d.numChildren);
    // The account id is the low 32 bits of the 64-bit Steam id, so the cast just drops the upper
    // half: owner 76561197960265733 gives 5. It fits a double exactly.
    DS_MapAddReal(map, "account_id_owner", double(uint32_t(d.owner)));
}

// A call-result handler raising one event with the request id it was made
// with; the fill adds the keys after "id" and "event_type".
template <class Param> class UgcEventHandler final : public StoreCallResultHandler {
public:
    using Fill = void (*)(int map, const Param* result, bool ioFailure);
    // The type text is kept as a bare pointer until the answer arrives, so it must outlive the
    // call. The callers in this code pass string literals. The fill is a plain function pointer,
    // so a lambda given here cannot capture anything.
    UgcEventHandler(int32_t requestId, const char* type, Fill fill)
        : m_requestId(requestId), m_type(type), m_fill(fill) {}

protected:
    // The fill is told about the I/O failure instead of being skipped, so a failed call still
    // raises its event and a waiting script gets an answer.
    bool OnResult(const void* param, bool ioFailure) override {
        const int map = NewEventMap(m_requestId, m_type);
        m_fill(map, static_cast<const Param*>(param), ioFailure);
        QueueMap(map);
        return true;
    }

private:
    int32_t m_requestId;
    const char* m_type;
    Fill m_fill;
};

// Param has to be named at the call, since it cannot be deduced from a captureless lambda. It must
// be the struct the service delivers for that call, because OnResult casts the raw pointer to it
// unchecked.
template <class Param>
double StartCall(const char* type, typename UgcEventHandler<Param>::Fill fill, StoreApiCall call, int32_t id) {
    // The API call has already been made by the time the handler is created. That order works
    // because answers are delivered only inside RunCallbacks on the main thread, so none can
    // arrive before the handler is tracked. With no interface the call is 0, and the request id is
    // returned all the same.
    Steam_Track(new UgcEventHandler<Param>(id, type, fill), call);
    return id;
}

// An I/O failure is reported as 0, which differs from kStoreResultOK (1), so code that tests for
// success treats it as a failure.
int32_t ResultOf(int32_t result, bool ioFailure) {
    return ioFailure ? 0 : result;
}

// Listens for the three notices that arrive without a request. Each member callback is given this
// object's address, so the object must stay where it was built; Callbacks() holds it by pointer
// for that reason. Notices for another app id are dropped before anything is printed or raised.
class CUGCCallbacks {
public:
    CUGCCallbacks()
        : m_subscribed(this, &CUGCCallbacks::OnSubscribed, kStoreItemSubscribed),
          m_unsubscribed(this, &CUGCCallbacks::OnUnsubscribed, kStoreItemUnsubscribed),
          m_installed(this, &CUGCCallbacks::OnInstalled, kStoreItemInstalled) {}

private:
    static void Raise(const char* type, uint64_t item) {
        const DsMapPair pairs[] = {{"event_type", 0.0, type}};
        const int map = DS_CreateMapFromPairs(1, pairs);
        // The item id is added after the map is made because the pair table carries numbers as
        // doubles, which could round a 64-bit id.
        DS_MapAddInt64(map, "published_file_id", int64_t(item));
        QueueMap(map);
    }
    void OnSubscribed(const StoreItemSubscribed* p) {
        if (p->appId != Steam_AppId()) return;
        g_DebugConsole->Output("Steam UGC - an item was subscribed (%lld)\n", (long long)int64_t(p->item));
        Raise("ugc_item_subscribed", p->item);
    }
    void OnUnsubscribed(const StoreItemSubscribed* p) {
        if (p->appId != Steam_AppId()) return;
        g_DebugConsole->Output("Steam UGC - an item was unsubscribed (%lld)\n", (long long)int64_t(p->item));
        Raise("ugc_item_unsubscribed", p->item);
    }
    void OnInstalled(const StoreItemInstalled* p) {
        if (p->appId != Steam_AppId()) return;
        // A 32-bit hex print: the low half of the id.
        g_DebugConsole->Output("SteamUGC - an item was installed (%x)\n", unsigned(p->item & 0xFFFFFFFFu));
        // The folder is allowed before the event is queued, so a script that reacts to
        // ugc_item_installed can already open the item's files.
        AllowInstalledItem(p->item);
        Raise("ugc_item_installed", p->item);
    }

    StoreCallback<CUGCCallbacks, StoreItemSubscribed> m_subscribed;
    // Unsubscribe notices share the subscribe struct; only the callback id tells the two apart.
    StoreCallback<CUGCCallbacks, StoreItemSubscribed> m_unsubscribed;
    StoreCallback<CUGCCallbacks, StoreItemInstalled> m_installed;
};

// The holder is created on first use and stays empty outside the span from Steam_UGC_Init to
// Steam_UGC_Shutdown.
std::unique_ptr<CUGCCallbacks>& Callbacks() {
    static std::unique_ptr<CUGCCallbacks> callbacks;
    return callbacks;
}

// Also used for update, query and file handles. The value goes from unsigned to signed and back
// with its bits unchanged, so a handle with the top bit set looks negative to a script but returns
// here intact.
uint64_t ItemArg(const RValue* args, int argc, int index) {
    return uint64_t(Arg_GetInt64(args, argc, index));
}

// The error_code overload reports a missing or unreadable path as false instead of throwing.
bool IsDirectory(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

} // namespace

// Accepts absolute paths that begin with "/" and have no ".." part, treating both kinds of slash
// as separators. "/ws/../save" is refused, while "/ws/..data" passes because only a whole part
// equal to ".." counts. Null and empty text are refused. The check is on the text alone and does
// not touch the disk.
bool Steam_FolderAcceptable(const char* folder) {
    if (!folder || folder[0] != '/') return false;
    const std::string text = folder;
    size_t start = 0;
    // The loop visits one path part per turn. When no separator is left, end becomes the text size
    // and start moves to size + 1, which ends the loop; a trailing slash just yields one last
    // empty part.
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// The callbacks are set up before the interface is tested, so they exist even when the rest of the
// start-up stops early. The scan then allows the folders of items that are already installed,
// which would otherwise wait for an install notice or a script's query.
void Steam_UGC_Init() {
    Callbacks() = std::make_unique<CUGCCallbacks>();
    if (Steam_UserLoggedOn())
        g_DebugConsole->Output("Logged in steam user id %lld\n",
                               (long long)int64_t(Steam_Table().user->SteamId()));
    IStoreUGC* ugc = Ugc();
    if (!ugc) {
        g_DebugConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    const uint32_t count = ugc->GetNumSubscribedItems();
    g_DebugConsole->Output("Found %d subscribed items\n", int(count));
    if (count == 0) return;
    std::vector<uint64_t> items(count);
    // The service may return fewer ids than it announced, or claim more than the buffer holds. The
    // smaller number bounds the loop: 3 announced and 5 returned reads 3.
    const uint32_t got = std::min(ugc->GetSubscribedItems(items.data(), count), count);
    for (uint32_t i = 0; i < got; ++i) AllowInstalledItem(items[i]);
}

// Destroys the callback object and its three member callbacks. Calling it with nothing set up does
// nothing.
void Steam_UGC_Shutdown() {
    Callbacks().reset();
}

// --- Built-ins (called only while the service runs) ------------------------------

void F_SteamUgcCreateItem(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint32_t appId = uint32_t(Arg_GetInt32(args, argc, 0));
    const int type = Arg_GetInt32(args, argc, 1);
    const int32_t id = Steam_TakeRequestId();
    IStoreUGC* ugc = Ugc();
    // On an I/O failure the answer's fields are not used: the event reports result 0, no agreement
    // flag and item id 0.
    const auto fill = [](int map, const StoreCreateItemResult* r, bool io) {
        DS_MapAddReal(map, "result", ResultOf(r->result, io));
        DS_MapAddReal(map, "legal_agreement_required", Flag(!io && r->legalAgreementRequired));
        DS_MapAddInt64(map, "published_file_id", io ? 0 : int64_t(r->item));
    };
    Steam_SetReal(result, StartCall<StoreCreateItemResult>("ugc_create_item", fill,
                                                           ugc ? ugc->CreateItem(appId, type) : 0, id));
}

// Answers directly with the update handle that the setters, the submit and the progress query take
// as their first argument. It is returned as int64 to keep all its bits, and 0 means there is no
// interface.
void F_SteamUgcStartItemUpdate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint32_t appId = uint32_t(Arg_GetInt32(args, argc, 0));
    const uint64_t item = ItemArg(args, argc, 1);
    IStoreUGC* ugc = Ugc();
    Steam_SetInt64(result, ugc ? int64_t(ugc->StartItemUpdate(appId, item)) : 0);
}

namespace {
// Common body of the title and description setters: the update handle, a text, and 1 or 0 for the
// service's answer. A missing interface counts as a refusal.
template <class Call> void SetItemText(RValue* result, int argc, RValue* args, Call call) {
    const uint64_t update = ItemArg(args, argc, 0);
    const char* text = Arg_GetString(args, argc, 1);
    IStoreUGC* ugc = Ugc();
    Steam_SetReal(result, ugc && call(ugc, update, text) ? 1 : 0);
}
} // namespace

void F_SteamUgcSetItemTitle(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetItemText(result, argc, args, [](IStoreUGC* u, uint64_t h, const char* t) { return u->SetItemTitle(h, t); });
}

void F_SteamUgcSetItemDescription(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetItemText(result, argc, args,
                [](IStoreUGC* u, uint64_t h, const char* t) { return u->SetItemDescription(h, t); });
}

void F_SteamUgcSetItemVisibility(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t update = ItemArg(args, argc, 0);
    const int visibility = Arg_GetInt32(args, argc, 1);
    IStoreUGC* ugc = Ugc();
    Steam_SetReal(result, ugc && ugc->SetItemVisibility(update, visibility) ? 1 : 0);
}

void F_SteamUgcSetItemTags(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t update = ItemArg(args, argc, 0);
    // Set first so that each early return below answers 0.
    Steam_SetReal(result, 0);
    // Anything but an array has no tags to read.
    if (argc < 2 || args[1].Kind() != RValueKind::Array) return;
    std::vector<std::string> texts;
    RefDynamicArrayOfRValue* array = args[1].array;
    for (int i = 0; array && i < array->Length(); ++i) {
        const RValue* element = array->ElementAt(i);
        // Elements that are not strings are skipped, not converted: ["map", 5, "coop"] sends two
        // tags.
        if (element->Kind() == RValueKind::String) texts.emplace_back(RValue_GetCString(element));
    }
    IStoreUGC* ugc = Ugc();
    // An array that leaves no strings answers 0 without calling the service, so an empty array
    // does not clear an item's tags.
    if (texts.empty() || !ugc) return;
    std::vector<const char*> pointers;
    // The pointers are collected only after texts is complete. Growing that vector can move its
    // strings, which would leave earlier pointers dangling. texts must also stay alive until
    // SetItemTags returns.
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    Steam_SetReal(result, ugc->SetItemTags(update, pointers.data(), int(pointers.size())) ? 1 : 0);
}

void F_SteamUgcSetItemContent(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t update = ItemArg(args, argc, 0);
    const char* name = Arg_GetString(args, argc, 1);
    Steam_SetReal(result, 0);
    // The save area is tried first and the bundle second, so a folder present in both is taken
    // from the save area. The service is given the resolved path, not the script's name.
    std::string path = LoadSave_SavePath(name);
    if (!IsDirectory(path)) path = LoadSave_BundlePath(name);
    if (!IsDirectory(path)) {
        g_DebugConsole->Output("ERROR:failed to find content directory %s\n", name);
        return;
    }
    g_DebugConsole->Output("Found content directory: %s\n", path.c_str());
    IStoreUGC* ugc = Ugc();
    const bool ok = ugc && ugc->SetItemContent(update, path.c_str());
    g_DebugConsole->Output("SetItemContent result=%d\n", ok ? 1 : 0);
    Steam_SetReal(result, Flag(ok));
}

void F_SteamUgcSetItemPreview(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t update = ItemArg(args, argc, 0);
    const char* name = Arg_GetString(args, argc, 1);
    Steam_SetReal(result, 0);
    // An empty path means no local file was found for the name; the built-in then answers 0
    // without calling the service.
    const std::string path = Steam_LocalFilePath(name);
    if (path.empty()) {
        g_DebugConsole->Output("ERROR:failed to find preview file %s\n", name);
        return;
    }
    g_DebugConsole->Output("found preview file: %s\n", path.c_str());
    IStoreUGC* ugc = Ugc();
    const bool ok = ugc && ugc->SetItemPreview(update, path.c_str());
    g_DebugConsole->Output("SetItemPreview result=%d\n", ok ? 1 : 0);
    Steam_SetReal(result, Flag(ok));
}

void F_SteamUgcSubmitItemUpdate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t update = ItemArg(args, argc, 0);
    const char* note = Arg_GetString(args, argc, 1);
    // The request id is for the event only; the update handle stays the key for
    // F_SteamUgcGetItemUpdateProgress while the upload runs.
    const int32_t id = Steam_TakeRequestId();
    IStoreUGC* ugc = Ugc();
    const auto fill = [](int map, const StoreSubmitItemUpdateResult* r, bool io) {
        DS_MapAddReal(map, "result", ResultOf(r->result, io));
        DS_MapAddReal(map, "legal_agreement_required", Flag(!io && r->legalAgreementRequired));
    };
    Steam_SetReal(result, StartCall<StoreSubmitItemUpdateResult>("ugc_update_item", fill,
                                                                 ugc ? ugc->SubmitItemUpdate(update, note) : 0, id));
}

void F_SteamUgcGetItemUpdateProgress(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t update = ItemArg(args, argc, 0);
    const int map = Arg_GetInt32(args, argc, 1);
    uint64_t processed = 0;
    uint64_t total = 0;
    IStoreUGC* ugc = Ugc();
    const int status = ugc ? ugc->GetItemUpdateProgress(update, &processed, &total) : 0;
    // The answer is 1 whatever the status, even with no interface, so a script has to read
    // status_code from the map. A negative map id means no details are wanted.
    Steam_SetReal(result, 1);
    if (map < 0) return;
    static const char* const kStatus[] = {"Invalid", "PreparingConfig", "PreparingContent", "UploadingContent",
                                          "UploadingPreviewFile", "CommittingChanges"};
    DS_MapClear(map);
    DS_MapAddReal(map, "status_code", status);
    // The bounds test keeps a status outside 0 to 5 from indexing past the table. Its upper limit
    // must change along with kStatus.
    DS_MapAddString(map, "status_string", status >= 0 && status <= 5 ? kStatus[status] : "unknown");
    DS_MapAddReal(map, "bytes_processed", double(processed));
    DS_MapAddReal(map, "bytes_total", double(total));
}

namespace {
// Shared by subscribe and unsubscribe, which answer with the same struct; the event type passed to
// StartCall tells a script which one it was.
void FillSubscription(int map, const StoreSubscribeItemResult* r, bool io) {
    DS_MapAddReal(map, "result", ResultOf(r->result, io));
    DS_MapAddInt64(map, "published_file_id", int64_t(r->item));
}
} // namespace

void F_SteamUgcSubscribeItem(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t item = ItemArg(args, argc, 0);
    const int32_t id = Steam_TakeRequestId();
    IStoreUGC* ugc = Ugc();
    Steam_SetReal(result, StartCall<StoreSubscribeItemResult>("ugc_subscribe_item", FillSubscription,
                                                              ugc ? ugc->SubscribeItem(item) : 0, id));
}

void F_SteamUgcUnsubscribeItem(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t item = ItemArg(args, argc, 0);
    const int32_t id = Steam_TakeRequestId();
    IStoreUGC* ugc = Ugc();
    Steam_SetReal(result, StartCall<StoreSubscribeItemResult>("ugc_unsubscribe_item", FillSubscription,
                                                              ugc ? ugc->UnsubscribeItem(item) : 0, id));
}

void F_SteamUgcNumSubscribedItems(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreUGC* ugc = Ugc();
    Steam_SetReal(result, ugc ? ugc->GetNumSubscribedItems() : 0);
}

void F_SteamUgcGetSubscribedItems(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int list = Arg_GetInt32(args, argc, 0);
    IStoreUGC* ugc = Ugc();
    const uint32_t count = ugc ? ugc->GetNumSubscribedItems() : 0;
    Steam_SetReal(result, 0);
    if (list < 0) return;
    // Cleared before the count is tested, so with no subscriptions the script gets an empty list
    // and not entries left from an earlier call.
    DS_ListClear(list);
    if (count == 0) return;
    std::vector<uint64_t> items(count);
    // No null test is needed here, because a non-zero count can only have come from a valid
    // interface. The clamp keeps the loop within the buffer.
    const uint32_t got = std::min(ugc->GetSubscribedItems(items.data(), count), count);
    for (uint32_t i = 0; i < got; ++i) DS_ListAddInt64(list, int64_t(items[i]));
    Steam_SetReal(result, got);
}

void F_SteamUgcGetItemInstallInfo(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t item = ItemArg(args, argc, 0);
    const int map = Arg_GetInt32(args, argc, 1);
    IStoreUGC* ugc = Ugc();
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[512] = {};
    const uint32_t state = ugc ? ugc->GetItemState(item) : 0;
    const bool ok = ugc && ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp);
    folder[sizeof folder - 1] = '\0';
    if (map >= 0) {
        // The map is emptied even when the query fails, so old values cannot be taken for this
        // item's.
        DS_MapClear(map);
        if (ok) {
            DS_MapAddReal(map, "size_on_disk", double(size));
            DS_MapAddReal(map, "legacy_item", Flag(state & kItemLegacy));
            DS_MapAddString(map, "folder", folder);
        }
    }
    // Outside the map test, so asking about an installed item allows its folder even when no map
    // was given.
    if (ok) AllowItemFolder(folder, state);
    Steam_SetReal(result, Flag(ok));
}

void F_SteamUgcGetItemUpdateInfo(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t item = ItemArg(args, argc, 0);
    const int map = Arg_GetInt32(args, argc, 1);
    IStoreUGC* ugc = Ugc();
    uint64_t downloaded = 0;
    uint64_t total = 0;
    // The return value follows the download info alone. The state word only supplies the flags,
    // and with state 20 (4 + 16) the map shows is_installed and is_downloading as 1 and the other
    // flags as 0.
    const bool ok = ugc && ugc->GetItemDownloadInfo(item, &downloaded, &total);
    const uint32_t state = ugc ? ugc->GetItemState(item) : 0;
    if (map >= 0) {
        DS_MapClear(map);
        if (ok) {
            DS_MapAddReal(map, "needs_update", Flag(state & kItemNeedsUpdate));
            DS_MapAddReal(map, "is_downloading", Flag(state & kItemDownloading));
            DS_MapAddReal(map, "bytes_downloaded", double(downloaded));
            DS_MapAddReal(map, "bytes_total", double(total));
            DS_MapAddReal(map, "is_legacy", Flag(state & kItemLegacy));
            DS_MapAddReal(map, "is_download_pending", Flag(state & kItemDownloadPending));
            DS_MapAddReal(map, "is_installed", Flag(state & kItemInstalled));
        }
    }
    Steam_SetReal(result, Flag(ok));
}

void F_SteamUgcRequestItemDetails(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t item = ItemArg(args, argc, 0);
    const uint32_t maxAge = uint32_t(Arg_GetInt32(args, argc, 1));
    const int32_t id = Steam_TakeRequestId();
    IStoreUGC* ugc = Ugc();
    const auto fill = [](int map, const StoreUGCDetailsResult* r, bool io) {
        const int32_t code = ResultOf(r->details.result, io);
        DS_MapAddReal(map, "result", code);
        DS_MapAddReal(map, "cached_data", Flag(!io && r->cachedData));
        // The item's fields are added only for a good answer. Otherwise the event has just id,
        // event_type, result and cached_data, so a script must check result before reading the
        // title or the rest.
        if (code == kStoreResultOK) AddItemDetails(map, r->details);
    };
    Steam_SetReal(result, StartCall<StoreUGCDetailsResult>("ugc_item_details", fill,
                                                           ugc ? ugc->RequestUGCDetails(item, maxAge) : 0, id));
}

namespace {
// Query handles go out as int64 and come back through ItemArg unchanged. 0 stands for no
// interface.
void QueryHandle(RValue* result, uint64_t handle) {
    Steam_SetInt64(result, int64_t(handle));
}
// The low half of the signed-in user's Steam id, the same account number that events report as
// account_id_owner. It is 0 when there is no user interface.
uint32_t OwnAccountId() {
    IStoreUser* user = Steam_Table().user;
    return user ? uint32_t(user->SteamId()) : 0;
}
} // namespace

// Covers the common case: the user's own items, with the running app as consumer and creator app
// 0. The Ex form below takes account, creator and consumer from the script instead.
void F_SteamUgcCreateQueryUser(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int list = Arg_GetInt32(args, argc, 0);
    const int matching = Arg_GetInt32(args, argc, 1);
    const int sort = Arg_GetInt32(args, argc, 2);
    const uint32_t page = uint32_t(Arg_GetInt32(args, argc, 3));
    IStoreUGC* ugc = Ugc();
    QueryHandle(result,
                ugc ? ugc->CreateQueryUserUGCRequest(OwnAccountId(), list, matching, sort, 0, Steam_AppId(), page) : 0);
}

void F_SteamUgcCreateQueryUserEx(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int list = Arg_GetInt32(args, argc, 0);
    const int matching = Arg_GetInt32(args, argc, 1);
    const int sort = Arg_GetInt32(args, argc, 2);
    const uint32_t page = uint32_t(Arg_GetInt32(args, argc, 3));
    const uint32_t account = uint32_t(Arg_GetInt32(args, argc, 4));
    const uint32_t creator = uint32_t(Arg_GetInt32(args, argc, 5));
    const uint32_t consumer = uint32_t(Arg_GetInt32(args, argc, 6));
    IStoreUGC* ugc = Ugc();
    QueryHandle(result,
                ugc ? ugc->CreateQueryUserUGCRequest(account, list, matching, sort, creator, consumer, page) : 0);
}

void F_SteamUgcCreateQueryAll(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int type = Arg_GetInt32(args, argc, 0);
    const int matching = Arg_GetInt32(args, argc, 1);
    const uint32_t page = uint32_t(Arg_GetInt32(args, argc, 2));
    IStoreUGC* ugc = Ugc();
    QueryHandle(result, ugc ? ugc->CreateQueryAllUGCRequest(type, matching, 0, Steam_AppId(), page) : 0);
}

void F_SteamUgcCreateQueryAllEx(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int type = Arg_GetInt32(args, argc, 0);
    const int matching = Arg_GetInt32(args, argc, 1);
    const uint32_t page = uint32_t(Arg_GetInt32(args, argc, 2));
    const uint32_t creator = uint32_t(Arg_GetInt32(args, argc, 3));
    const uint32_t consumer = uint32_t(Arg_GetInt32(args, argc, 4));
    IStoreUGC* ugc = Ugc();
    QueryHandle(result, ugc ? ugc->CreateQueryAllUGCRequest(type, matching, creator, consumer, page) : 0);
}

namespace {
// A query setting: the handle, one argument read by kind, the call's answer.
template <class Call> void QueryText(RValue* result, int argc, RValue* args, Call call) {
    const uint64_t query = ItemArg(args, argc, 0);
    const char* text = Arg_GetString(args, argc, 1);
    IStoreUGC* ugc = Ugc();
    Steam_SetReal(result, Flag(ugc && call(ugc, query, text)));
}
// Switches and counts share this form. Callers that set a switch compare the value with 0
// themselves, so any non-zero number turns it on, while day and age settings pass the number
// through.
template <class Call> void QueryNumber(RValue* result, int argc, RValue* args, Call call) {
    const uint64_t query = ItemArg(args, argc, 0);
    const int32_t value = Arg_GetInt32(args, argc, 1);
    IStoreUGC* ugc = Ugc();
    Steam_SetReal(result, Flag(ugc && call(ugc, query, value)));
}
} // namespace

void F_SteamUgcQueryAddRequiredTag(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryText(result, argc, args, [](IStoreUGC* u, uint64_t q, const char* t) { return u->AddRequiredTag(q, t); });
}
void F_SteamUgcQueryAddExcludedTag(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryText(result, argc, args, [](IStoreUGC* u, uint64_t q, const char* t) { return u->AddExcludedTag(q, t); });
}
void F_SteamUgcQuerySetCloudFilenameFilter(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryText(result, argc, args,
              [](IStoreUGC* u, uint64_t q, const char* t) { return u->SetCloudFileNameFilter(q, t); });
}
void F_SteamUgcQuerySetSearchText(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryText(result, argc, args, [](IStoreUGC* u, uint64_t q, const char* t) { return u->SetSearchText(q, t); });
}
void F_SteamUgcQuerySetReturnLongDescription(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryNumber(result, argc, args,
                [](IStoreUGC* u, uint64_t q, int32_t v) { return u->SetReturnLongDescription(q, v != 0); });
}
void F_SteamUgcQuerySetReturnTotalOnly(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryNumber(result, argc, args,
                [](IStoreUGC* u, uint64_t q, int32_t v) { return u->SetReturnTotalOnly(q, v != 0); });
}
void F_SteamUgcQuerySetAllowCachedResponse(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryNumber(result, argc, args,
                [](IStoreUGC* u, uint64_t q, int32_t v) { return u->SetAllowCachedResponse(q, uint32_t(v)); });
}
void F_SteamUgcQuerySetMatchAnyTag(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryNumber(result, argc, args, [](IStoreUGC* u, uint64_t q, int32_t v) { return u->SetMatchAnyTag(q, v != 0); });
}
void F_SteamUgcQuerySetRankedByTrendDays(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    QueryNumber(result, argc, args,
                [](IStoreUGC* u, uint64_t q, int32_t v) { return u->SetRankedByTrendDays(q, uint32_t(v)); });
}

// Sends a query that was created and configured earlier. The handle is used up by this: the fill
// releases it after reading the rows, so a script needs a new query for another page.
void F_SteamUgcSendQuery(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t query = ItemArg(args, argc, 0);
    const int32_t id = Steam_TakeRequestId();
    IStoreUGC* ugc = Ugc();
    const auto fill = [](int map, const StoreUGCQueryCompleted* r, bool io) {
        const int32_t code = ResultOf(r->result, io);
        DS_MapAddReal(map, "result", code);
        DS_MapAddReal(map, "num_results", r->numResults);
        DS_MapAddReal(map, "total_matching", r->totalMatching);
        DS_MapAddInt64(map, "ugc_query_handle", int64_t(r->query));
        DS_MapAddReal(map, "cached_data", Flag(r->cachedData));
        // Looked up again because the fill runs later and, as a captureless lambda, cannot carry
        // the ugc pointer from the call.
        IStoreUGC* service = Ugc();
        // results_list exists only when the query succeeded with at least one row, so a script
        // must check for the key or num_results first.
        if (code == kStoreResultOK && r->numResults > 0 && service) {
            const int list = DS_CreateList();
            DS_MapAddList(map, "results_list", list);
            for (uint32_t i = 0; i < r->numResults; ++i) {
                // The record is close to 10 KB, with 8000 bytes of description alone, so it is
                // kept off the stack. A fresh zeroed one per row also means no text carries over
                // from the row before.
                auto details = std::make_unique<StoreItemDetails>();
                // A row that cannot be read is left out, so results_list can be shorter than
                // num_results.
                if (!service->GetQueryUGCResult(r->query, i, details.get())) continue;
                const int item = DS_CreateMap();
                AddItemDetails(item, *details);
                DS_ListAddMap(list, item);
            }
        }
        // Must stay after the loop, since the rows are read through this handle. The event is
        // queued after the release, so its ugc_query_handle serves to recognise the query, not to
        // use it again.
        if (service) service->ReleaseQueryUGCRequest(r->query);
    };
    Steam_SetReal(result,
                  StartCall<StoreUGCQueryCompleted>("ugc_query", fill, ugc ? ugc->SendQueryUGCRequest(query) : 0, id));
}

namespace {
// Separate from UgcEventHandler because the event repeats the destination name, which a
// captureless fill could not carry. The handler owns its copy of the name, as the built-in's
// string is gone by the time the answer arrives.
class CUGCDownloadResultHandler final : public StoreCallResultHandler {
public:
    CUGCDownloadResultHandler(int32_t requestId, std::string destination)
        : m_requestId(requestId), m_destination(std::move(destination)) {}

protected:
    bool OnResult(const void* param, bool ioFailure) override {
        const auto* r = static_cast<const StoreDownloadUGCResult*>(param);
        const int map = NewEventMap(m_requestId, "ugc_download");
        DS_MapAddReal(map, "result", ResultOf(r->result, ioFailure));
        DS_MapAddString(map, "original_filename", FieldText(r->fileName).c_str());
        DS_MapAddString(map, "dest_filename", m_destination.c_str());
        DS_MapAddInt64(map, "ugc_handle", int64_t(r->file));
        QueueMap(map);
        return true;
    }

private:
    int32_t m_requestId;
    std::string m_destination;
};
} // namespace

void F_SteamUgcDownload(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const uint64_t file = ItemArg(args, argc, 0);
    std::string destination = Arg_GetString(args, argc, 1);
    // Resolved inside the save area: a name cannot lead the download out.
    // The whole name makes the path (a cut one would name another file).
    const std::string path = LoadSave_SavePath(destination.c_str());
    // A refusal answers -1 before a request id is taken, so no event follows and a script should
    // not wait for one. A path of 2047 bytes still passes; 2048 is refused.
    if (path.empty() || path.size() > 2047) {
        g_DebugConsole->Output("steam_ugc_download: destination refused: %s\n", destination.c_str());
        Steam_SetReal(result, -1);
        return;
    }
    // Only the answer's copy of the name is kept to 1023 bytes.
    if (destination.size() > 1023) destination.resize(1023);
    const int32_t id = Steam_TakeRequestId();
    IStoreRemoteStorage* storage = Steam_Table().remoteStorage;
    // The service writes to the full resolved path, while the handler keeps the script's own name
    // for dest_filename. Scripts therefore see the name they passed in and not a path on disk.
    Steam_Track(new CUGCDownloadResultHandler(id, destination),
                storage ? storage->UGCDownloadToLocation(file, path.c_str(), 0) : 0);
    Steam_SetReal(result, id);
}
