/*
 * Plays the store service from memory: each method reads or changes public script fields, and many
 * first append a line to calls, so attempts that are then refused still show up. Synchronous
 * requests return their result straight away. Operations that return a StoreApiCall compute their
 * answer at once, hand it to Answer, and leave it queued until RunCallbacks passes it to whoever
 * registered for that call. A test therefore sets the script before the operation, registers the
 * call result, and then pumps. Boards, shared files, queries, created items and item updates all
 * draw their handles from one rising counter.
 */
#include "net/support/StoreFake.h"

#include <algorithm>
#include <cstdio>

namespace {

// Constructing std::string from a null pointer is undefined, so null takes the literal branch and
// can still be logged or used as a map key.
std::string Text(const char* text) {
    return text ? text : "";
}

// Meant for unsigned ids and sizes; a negative argument would wrap to a huge number here, which is
// why signed values in this code go through std::to_string directly.
std::string Number(uint64_t value) {
    return std::to_string(value);
}

// N is deduced from the array, so the bound always matches the field. Longer text is cut to N - 1
// characters plus the terminator: a char[8] keeps at most 7.
template <size_t N> void Fill(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

} // namespace

// Matches the start of each recorded line, not a whole word. Count("SetStat") also counts
// "SetStatFloat ..." lines, while Count("SetStat ") with the trailing space counts only the
// integer overload.
int FakeStoreService::Count(const std::string& prefix) const {
    return int(std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

// The error is written on success too, as 0, so the caller must pass a valid pointer in both
// cases.
bool FakeStoreService::LoadLibrary(const char* name, int* error) {
    calls.push_back("LoadLibrary " + Text(name));
    *error = libraryPresent ? 0 : loadError;
    m_loaded = libraryPresent;
    return libraryPresent;
}

// Entry points are present unless the script lists them as missing. Nothing is added to calls
// here, so a test can't count these lookups.
bool FakeStoreService::HasEntryPoint(const char* name, int* error) {
    const bool present = missingEntryPoints.count(Text(name)) == 0;
    *error = present ? 0 : 127;
    return present;
}

void FakeStoreService::UnloadLibrary() {
    calls.push_back("UnloadLibrary");
    m_loaded = false;
}

bool FakeStoreService::InitSafe() {
    calls.push_back("InitSafe");
    return initSafe;
}

// Missing interfaces are checked before any version is matched, so the script can take away a
// known version or an unknown one. The comparison is exact: another version number of the same
// interface falls through to the marker at the end.
void* FakeStoreService::GetInterface(int32_t user, int32_t pipe, const char* version) {
    const std::string v = Text(version);
    calls.push_back("GetInterface " + std::to_string(user) + " " + std::to_string(pipe) + " " + v);
    if (missingInterfaces.count(v)) return nullptr;
    // The casts matter because the result travels as void*. With several base classes each
    // interface sits at its own address inside the object, and returning plain this would make the
    // caller use the wrong one.
    if (v == "SteamUser018") return static_cast<IStoreUser*>(this);
    if (v == "SteamFriends015") return static_cast<IStoreFriends*>(this);
    if (v == "SteamUtils007") return static_cast<IStoreUtils*>(this);
    if (v == "STEAMUSERSTATS_INTERFACE_VERSION011") return static_cast<IStoreUserStats*>(this);
    if (v == "STEAMAPPS_INTERFACE_VERSION007") return static_cast<IStoreApps*>(this);
    if (v == "STEAMREMOTESTORAGE_INTERFACE_VERSION013") return static_cast<IStoreRemoteStorage*>(this);
    if (v == "STEAMSCREENSHOTS_INTERFACE_VERSION002") return static_cast<IStoreScreenshots*>(this);
    if (v == "STEAMUGC_INTERFACE_VERSION007") return static_cast<IStoreUGC*>(this);
    // Interfaces the layer never calls: any non-null marker will do.
    return this;
}

// Delivers the queued answers in order. Broadcasts (call 0) go to every callback registered for
// their id; the rest go to the single object registered for that call handle.
void FakeStoreService::RunCallbacks() {
    calls.push_back("RunCallbacks");
    // Answers queued while these run wait for the next pump.
    std::vector<Pending> pending;
    // Swapping empties the member queue before anything runs, so code called from Run can queue
    // more without disturbing this loop.
    pending.swap(m_pending);
    for (const Pending& p : pending) {
        if (p.call == 0) {
            // Matching callbacks are copied out first, since Run may register or unregister
            // callbacks and so invalidate iterators into m_callbacks.
            std::vector<StoreCallbackBase*> targets;
            for (const auto& [callback, id] : m_callbacks)
                if (id == p.id) targets.push_back(callback);
            for (StoreCallbackBase* callback : targets) callback->Run(p.bytes.data(), false);
            continue;
        }
        auto found = m_callResults.find(p.call);
        // An answer nobody registered for is dropped, not kept. The call result has to be
        // registered before the pump that would deliver it.
        if (found == m_callResults.end()) continue;
        StoreCallbackBase* callback = found->second;
        // A call result fires once. The entry is erased and the flag bit cleared before Run, so
        // Run can register the same object for a new call without that registration being undone
        // afterwards.
        m_callResults.erase(found);
        callback->flags &= uint8_t(~1u);
        callback->Run(p.bytes.data(), p.ioFailure);
    }
}

void FakeStoreService::RegisterCallback(StoreCallbackBase* callback, int id) {
    // Duplicates are kept: an object registered twice for one id runs twice per broadcast.
    m_callbacks.emplace_back(callback, id);
    callback->flags |= 1;
}

void FakeStoreService::UnregisterCallback(StoreCallbackBase* callback) {
    // Removes the object under every id it was registered for, not just one.
    std::erase_if(m_callbacks, [&](const auto& entry) { return entry.first == callback; });
    // The mask is 0xFE, which clears the lowest bit and leaves the other flags as they were.
    callback->flags &= uint8_t(~1u);
}

void FakeStoreService::RegisterCallResult(StoreCallbackBase* callback, StoreApiCall call) {
    // One object per call: registering a second one for the same handle replaces the first.
    m_callResults[call] = callback;
    callback->flags |= 1;
}

void FakeStoreService::UnregisterCallResult(StoreCallbackBase* callback, StoreApiCall call) {
    auto found = m_callResults.find(call);
    // The entry goes only if it still belongs to this callback, so a late unregister can't remove
    // another object's registration for the same call.
    if (found != m_callResults.end() && found->second == callback) m_callResults.erase(found);
    callback->flags &= uint8_t(~1u);
}

// The returned pointer belongs to the personas entry and stays usable only until the test changes
// or removes that name.
const char* FakeStoreService::PersonaNameOf(uint64_t id) {
    auto found = personas.find(id);
    return found == personas.end() ? "" : found->second.c_str();
}

// Returns the scripted yes or no and queues nothing. A test that wants the user's data to arrive
// later must call QueueCallback itself.
bool FakeStoreService::RequestUserInformation(uint64_t id, bool) {
    calls.push_back("RequestUserInformation " + Number(id));
    return usersToFetch.count(id) != 0;
}

// The four overlay methods only log their arguments; overlayEnabled is neither checked nor
// changed.
void FakeStoreService::ActivateGameOverlay(const char* dialog) {
    calls.push_back("ActivateGameOverlay " + Text(dialog));
}

void FakeStoreService::ActivateGameOverlayToWebPage(const char* url) {
    calls.push_back("ActivateGameOverlayToWebPage " + Text(url));
}

void FakeStoreService::ActivateGameOverlayToStore(uint32_t app, int flags) {
    calls.push_back("ActivateGameOverlayToStore " + Number(app) + " " + std::to_string(flags));
}

void FakeStoreService::ActivateGameOverlayToUser(const char* dialog, uint64_t id) {
    calls.push_back("ActivateGameOverlayToUser " + Text(dialog) + " " + Number(id));
}

// The return value is true even when statsArrive is off, so a test can play a request that was
// accepted but is never answered.
bool FakeStoreService::RequestCurrentStats() {
    calls.push_back("RequestCurrentStats");
    if (statsArrive) QueueCallback(kStoreUserStatsReceived, StoreUserStatsReceived{appId, statsResult, steamId});
    return true;
}

bool FakeStoreService::SetAchievement(const char* name) {
    calls.push_back("SetAchievement " + Text(name));
    // Uses find, not operator[], so an unknown name fails and isn't created. Tests must seed the
    // names of achievements and statistics they expect to work.
    auto found = achievements.find(Text(name));
    if (found == achievements.end()) return false;
    found->second = true;
    return true;
}

bool FakeStoreService::GetAchievement(const char* name, bool* achieved) {
    auto found = achievements.find(Text(name));
    if (found == achievements.end()) return false;
    *achieved = found->second;
    return true;
}

bool FakeStoreService::ClearAchievement(const char* name) {
    calls.push_back("ClearAchievement " + Text(name));
    auto found = achievements.find(Text(name));
    if (found == achievements.end()) return false;
    found->second = false;
    return true;
}

bool FakeStoreService::SetStat(const char* name, int32_t value) {
    calls.push_back("SetStat " + Text(name) + " " + std::to_string(value));
    auto found = intStats.find(Text(name));
    if (found == intStats.end()) return false;
    found->second = value;
    return true;
}

bool FakeStoreService::SetStat(const char* name, float value) {
    // The value is left out of the line, which spares tests from matching formatted floats; read
    // floatStats for it.
    calls.push_back("SetStatFloat " + Text(name));
    auto found = floatStats.find(Text(name));
    if (found == floatStats.end()) return false;
    found->second = value;
    return true;
}

// Stores this one session's rate and keeps no running average: count 30 over length 60 stores 0.5,
// whatever was there before. The length check also prevents division by zero.
bool FakeStoreService::UpdateAvgRateStat(const char* name, float count, double length) {
    auto found = floatStats.find(Text(name));
    if (found == floatStats.end() || length <= 0) return false;
    found->second = float(count / length);
    return true;
}

bool FakeStoreService::GetStat(const char* name, int32_t* value) {
    auto found = intStats.find(Text(name));
    if (found == intStats.end()) return false;
    *value = found->second;
    return true;
}

bool FakeStoreService::GetStat(const char* name, float* value) {
    auto found = floatStats.find(Text(name));
    if (found == floatStats.end()) return false;
    *value = found->second;
    return true;
}

// Values go back to zero but the names stay, so later calls on the same statistics still succeed.
// Achievements change only on request.
bool FakeStoreService::ResetAllStats(bool achievementsToo) {
    calls.push_back(achievementsToo ? "ResetAllStats 1" : "ResetAllStats 0");
    for (auto& [name, value] : intStats) value = 0;
    for (auto& [name, value] : floatStats) value = 0;
    if (achievementsToo)
        for (auto& [name, value] : achievements) value = false;
    return true;
}

bool FakeStoreService::StoreStats() {
    calls.push_back("StoreStats");
    // One switch drives both outcomes: when storeAnswer is false the call returns false and no
    // stored callback follows.
    if (storeAnswer) QueueCallback(kStoreUserStatsStored, StoreUserStatsStored{appId, 1});
    return storeAnswer;
}

// An unknown board is still a completed call: the answer carries handle 0 and a found flag of 0. A
// seeded board's handle is passed on as it stands, since only FindOrCreateLeaderboard assigns one.
StoreApiCall FakeStoreService::FindLeaderboard(const char* name) {
    calls.push_back("FindLeaderboard " + Text(name));
    auto found = boards.find(Text(name));
    const StoreLeaderboardFindResult result{found == boards.end() ? 0 : found->second.handle,
                                            uint8_t(found != boards.end())};
    return Answer("FindLeaderboard", result);
}

StoreApiCall FakeStoreService::FindOrCreateLeaderboard(const char* name, int sort, int display) {
    calls.push_back("FindOrCreateLeaderboard " + Text(name) + " " + std::to_string(sort) + " " +
                    std::to_string(display));
    // operator[] adds the board if the name is new. A handle is assigned only while it is 0, so
    // repeated calls answer with the same one; sort and display are logged but not stored.
    Board& board = boards[Text(name)];
    if (board.handle == 0) board.handle = ++m_lastHandle;
    return Answer("FindOrCreateLeaderboard", StoreLeaderboardFindResult{board.handle, 1});
}

// Searches by handle, since boards is keyed by name. The pointer refers into the map, and adding
// other boards leaves it valid.
const FakeStoreService::Board* FakeStoreService::BoardOf(uint64_t handle) const {
    for (const auto& [name, board] : boards)
        if (board.handle == handle) return &board;
    return nullptr;
}

const char* FakeStoreService::GetLeaderboardName(uint64_t handle) {
    for (const auto& [name, board] : boards)
        if (board.handle == handle) return name.c_str();
    return "";
}

StoreApiCall FakeStoreService::DownloadLeaderboardEntries(uint64_t handle, int type, int start, int end) {
    calls.push_back("DownloadLeaderboardEntries " + std::string(GetLeaderboardName(handle)) + " " +
                    std::to_string(type) + " " + std::to_string(start) + " " + std::to_string(end));
    const Board* board = BoardOf(handle);
    // The board handle fills both leading fields, so GetDownloadedLeaderboardEntry can look up the
    // entries handle with BoardOf. The count covers all seeded entries; type, start and end only
    // reach the log.
    return Answer("DownloadLeaderboardEntries",
                  StoreLeaderboardScoresDownloaded{handle, handle, board ? int32_t(board->entries.size()) : 0});
}

bool FakeStoreService::GetDownloadedLeaderboardEntry(uint64_t entries, int index, StoreLeaderboardEntry* entry,
                                                     int32_t* details, int maxDetails) {
    const Board* board = BoardOf(entries);
    // The sign is tested before the cast, because a negative index would turn into a huge size_t.
    if (!board || index < 0 || size_t(index) >= board->entries.size()) return false;
    *entry = board->entries[size_t(index)];
    // details may be shorter than entries; an entry without words leaves the caller's buffer
    // untouched.
    if (size_t(index) < board->details.size()) {
        const std::vector<int32_t>& words = board->details[size_t(index)];
        // Copies no more than the caller has room for: 5 stored words with maxDetails 3 give the
        // first 3.
        std::copy_n(words.begin(), std::min<size_t>(words.size(), size_t(maxDetails)), details);
    }
    return true;
}

StoreApiCall FakeStoreService::UploadLeaderboardScore(uint64_t board, int method, int32_t score,
                                                      const int32_t* details, int count) {
    calls.push_back("UploadLeaderboardScore " + std::string(GetLeaderboardName(board)) + " " + std::to_string(score));
    // A null details pointer yields an empty vector, whatever count says. The score goes to
    // uploads only and isn't added to the board's entries, so a later download won't show it.
    uploads.push_back({board, method, score, std::vector<int32_t>(details, details + (details ? count : 0))});
    return Answer("UploadLeaderboardScore",
                  StoreLeaderboardScoreUploaded{uint8_t(uploadSucceeds), board, score, uint8_t(uploadChanges), 1, 2});
}

bool FakeStoreService::FileWrite(const char* name, const void* data, int32_t size) {
    calls.push_back("FileWrite " + Text(name) + " " + std::to_string(size));
    if (size < 0) return false;
    // Replaces the whole content rather than appending, and creates the file if needed.
    files[Text(name)].assign(static_cast<const char*>(data), size_t(size));
    return true;
}

int32_t FakeStoreService::FileRead(const char* name, void* data, int32_t size) {
    auto found = files.find(Text(name));
    if (found == files.end()) return 0;
    // Reads from the start and stops at the shorter length: a 10-byte file read with size 4
    // returns 4. A missing file returns 0, the same as an empty one.
    const int32_t n = std::min<int32_t>(size, int32_t(found->second.size()));
    std::memcpy(data, found->second.data(), size_t(n));
    return n;
}

// Only logs. The file stays in files and keeps being reported as persisted.
bool FakeStoreService::FileForget(const char* name) {
    calls.push_back("FileForget " + Text(name));
    return true;
}

bool FakeStoreService::FileDelete(const char* name) {
    calls.push_back("FileDelete " + Text(name));
    return files.erase(Text(name)) != 0;
}

StoreApiCall FakeStoreService::FileShare(const char* name) {
    calls.push_back("FileShare " + Text(name));
    // Each share gets a fresh handle, even for the same name, and the file isn't required to
    // exist.
    StoreFileShareResult result{shareResult, ++m_lastHandle, {}};
    Fill(result.name, Text(name));
    return Answer("FileShare", result);
}

bool FakeStoreService::SetSyncPlatforms(const char* name, uint32_t platforms) {
    calls.push_back("SetSyncPlatforms " + Text(name) + " " + Number(platforms));
    // Records that the name was set; the platforms value can be checked only in calls.
    syncedFiles.insert(Text(name));
    return true;
}

int32_t FakeStoreService::GetFileSize(const char* name) {
    auto found = files.find(Text(name));
    return found == files.end() ? 0 : int32_t(found->second.size());
}

bool FakeStoreService::GetQuota(int32_t* total, int32_t* available) {
    *total = quotaTotal;
    *available = quotaFree;
    return true;
}

StoreApiCall FakeStoreService::UGCDownloadToLocation(uint64_t file, const char* path, uint32_t) {
    calls.push_back("UGCDownloadToLocation " + Number(file));
    // No file is written to disk. The destination goes to downloads, because the log line holds
    // only the file id.
    downloads.push_back(Text(path));
    StoreDownloadUGCResult result{ugcResult, file, appId, 10, {}, steamId};
    Fill(result.fileName, "remote.bin");
    return Answer("UGCDownloadToLocation", result);
}

uint32_t FakeStoreService::AddScreenshotToLibrary(const char* path, const char*, int, int) {
    screenshots.push_back(Text(path));
    // Handles follow the list length: the first screenshot gets 701, the second 702.
    return uint32_t(screenshots.size()) + 700;
}

uint64_t FakeStoreService::CreateQueryUserUGCRequest(uint32_t account, int list, int matching, int sort,
                                                     uint32_t creatorApp, uint32_t consumerApp, uint32_t page) {
    calls.push_back("CreateQueryUserUGCRequest " + Number(account) + " " + std::to_string(list) + " " +
                    std::to_string(matching) + " " + std::to_string(sort) + " " + Number(creatorApp) + " " +
                    Number(consumerApp) + " " + Number(page));
    // The arguments are only logged. They don't filter anything, as the outcome comes from
    // queryResults.
    return ++m_lastHandle;
}

uint64_t FakeStoreService::CreateQueryAllUGCRequest(int queryType, int matching, uint32_t creatorApp,
                                                    uint32_t consumerApp, uint32_t page) {
    calls.push_back("CreateQueryAllUGCRequest " + std::to_string(queryType) + " " + std::to_string(matching) + " " +
                    Number(creatorApp) + " " + Number(consumerApp) + " " + Number(page));
    return ++m_lastHandle;
}

StoreApiCall FakeStoreService::SendQueryUGCRequest(uint64_t query) {
    calls.push_back("SendQueryUGCRequest " + Number(query));
    // Reports 5 more matches in total than were returned, as if further pages existed: 3 results
    // give 3 and 8.
    return Answer("SendQueryUGCRequest",
                  StoreUGCQueryCompleted{query, queryResult, uint32_t(queryResults.size()),
                                         uint32_t(queryResults.size() + 5), 0});
}

// Ignores the query handle, so every query sees the same scripted list, and still does after its
// release.
bool FakeStoreService::GetQueryUGCResult(uint64_t, uint32_t index, StoreItemDetails* details) {
    if (index >= queryResults.size()) return false;
    *details = queryResults[index];
    return true;
}

bool FakeStoreService::ReleaseQueryUGCRequest(uint64_t query) {
    calls.push_back("ReleaseQueryUGCRequest " + Number(query));
    return true;
}

// Shared by the query and item setters. Writes "name handle text", for example "SetMatchAnyTag
// 5001 1", and refuses handle 0, though only after logging it.
bool FakeStoreService::Record(const char* name, uint64_t handle, const char* text) {
    calls.push_back(std::string(name) + " " + Number(handle) + " " + Text(text));
    return handle != 0;
}

bool FakeStoreService::SetReturnLongDescription(uint64_t query, bool value) {
    return Record("SetReturnLongDescription", query, value ? "1" : "0");
}

bool FakeStoreService::SetReturnTotalOnly(uint64_t query, bool value) {
    return Record("SetReturnTotalOnly", query, value ? "1" : "0");
}

bool FakeStoreService::SetAllowCachedResponse(uint64_t query, uint32_t maxAge) {
    // The temporary string lives until the full expression ends, and Record copies the text, so
    // passing c_str() here is valid.
    return Record("SetAllowCachedResponse", query, Number(maxAge).c_str());
}

bool FakeStoreService::SetCloudFileNameFilter(uint64_t query, const char* name) {
    return Record("SetCloudFileNameFilter", query, name);
}

bool FakeStoreService::SetMatchAnyTag(uint64_t query, bool value) {
    return Record("SetMatchAnyTag", query, value ? "1" : "0");
}

bool FakeStoreService::SetRankedByTrendDays(uint64_t query, uint32_t days) {
    return Record("SetRankedByTrendDays", query, Number(days).c_str());
}

StoreApiCall FakeStoreService::RequestUGCDetails(uint64_t item, uint32_t maxAge) {
    calls.push_back("RequestUGCDetails " + Number(item) + " " + Number(maxAge));
    StoreUGCDetailsResult result{};
    auto found = itemDetails.find(item);
    if (found != itemDetails.end()) {
        result.details = found->second;
    } else {
        // An unknown item is still answered, with its id filled in and an error code inside the
        // details, so the caller must check the details' own result.
        result.details.item = item;
        result.details.result = 9; // file not found
    }
    return Answer("RequestUGCDetails", result);
}

StoreApiCall FakeStoreService::CreateItem(uint32_t app, int fileType) {
    calls.push_back("CreateItem " + Number(app) + " " + std::to_string(fileType));
    // Hands out a new id but adds nothing to items; the item has no state there until a test or
    // SubscribeItem creates it.
    return Answer("CreateItem", StoreCreateItemResult{ugcResult, ++m_lastHandle, 1});
}

uint64_t FakeStoreService::StartItemUpdate(uint32_t app, uint64_t item) {
    calls.push_back("StartItemUpdate " + Number(app) + " " + Number(item));
    return ++m_lastHandle;
}

bool FakeStoreService::SetItemDescription(uint64_t update, const char* text) {
    return Record("SetItemDescription", update, text);
}

bool FakeStoreService::SetItemVisibility(uint64_t update, int visibility) {
    return Record("SetItemVisibility", update, std::to_string(visibility).c_str());
}

bool FakeStoreService::SetItemTags(uint64_t update, const char* const* tags, int count) {
    std::string joined;
    // Joins tags with commas so they fit one log line: "map" and "coop" become "map,coop".
    for (int i = 0; i < count; ++i) joined += (i ? "," : "") + Text(tags[i]);
    return Record("SetItemTags", update, joined.c_str());
}

bool FakeStoreService::SetItemContent(uint64_t update, const char* folder) {
    return Record("SetItemContent", update, folder);
}

bool FakeStoreService::SetItemPreview(uint64_t update, const char* file) {
    return Record("SetItemPreview", update, file);
}

StoreApiCall FakeStoreService::SubmitItemUpdate(uint64_t update, const char* note) {
    calls.push_back("SubmitItemUpdate " + Number(update) + " " + Text(note));
    return Answer("SubmitItemUpdate", StoreSubmitItemUpdateResult{ugcResult, 0});
}

// Reports a fixed quarter done, 300 of 1200, for any update handle; only the status is scripted.
int FakeStoreService::GetItemUpdateProgress(uint64_t, uint64_t* processed, uint64_t* total) {
    *processed = 300;
    *total = 1200;
    return updateStatus;
}

StoreApiCall FakeStoreService::SubscribeItem(uint64_t item) {
    calls.push_back("SubscribeItem " + Number(item));
    // Takes effect now, before the answer is delivered and even if the answer reports failure. An
    // unknown item is created with the default state 4, so GetItemInstallInfo then accepts it.
    items[item].subscribed = true;
    return Answer("SubscribeItem", StoreSubscribeItemResult{ugcResult, item});
}

StoreApiCall FakeStoreService::UnsubscribeItem(uint64_t item) {
    calls.push_back("UnsubscribeItem " + Number(item));
    // Clears only the subscription; state and folder stay, so the item still counts as installed.
    items[item].subscribed = false;
    return Answer("UnsubscribeItem", StoreSubscribeItemResult{ugcResult, item});
}

uint32_t FakeStoreService::GetNumSubscribedItems() {
    return uint32_t(std::count_if(items.begin(), items.end(), [](const auto& e) { return e.second.subscribed; }));
}

// Fills ids in ascending order, as the map is sorted, and stops at max: with 3 subscribed and max
// 2, the two lowest ids come back.
uint32_t FakeStoreService::GetSubscribedItems(uint64_t* ids, uint32_t max) {
    uint32_t n = 0;
    for (const auto& [id, item] : items)
        if (item.subscribed && n < max) ids[n++] = id;
    return n;
}

uint32_t FakeStoreService::GetItemState(uint64_t item) {
    auto found = items.find(item);
    return found == items.end() ? 0 : found->second.state;
}

bool FakeStoreService::GetItemInstallInfo(uint64_t item, uint64_t* size, char* folder, uint32_t folderSize,
                                          uint32_t* timeStamp) {
    auto found = items.find(item);
    // Needs bit 4 of the item's state. On failure the outputs are left unwritten.
    if (found == items.end() || !(found->second.state & 4)) return false;
    *size = found->second.sizeOnDisk;
    *timeStamp = 1700000000;
    std::snprintf(folder, folderSize, "%s", found->second.folder.c_str());
    return true;
}

bool FakeStoreService::GetItemDownloadInfo(uint64_t item, uint64_t* downloaded, uint64_t* total) {
    auto found = items.find(item);
    if (found == items.end()) return false;
    *downloaded = found->second.downloaded;
    *total = found->second.total;
    return true;
}
