/*
 * Declares one object that plays the service and the eight interfaces it hands out, so they all
 * share the same state. Public fields fall into two kinds: settings a test fills in beforehand,
 * and records such as calls, uploads and downloads that it reads afterwards. QueueCallback and the
 * private Answer both copy a result struct into the same pending queue, one as a broadcast by id,
 * the other under a new call handle. RunCallbacks empties that queue into the registered objects.
 */
#pragma once
// A scripted store service for tests: a library that loads (or not), entry
// points and interfaces that can be taken away, a logged-on user,
// statistics, boards, cloud files, workshop items, and the answers the
// layer waits for, delivered by RunCallbacks in the order they were made.
// Every call the layer makes is recorded.

#include "net/store/StoreService.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// Interface pointers from GetInterface point into this object, so it must outlive their users. It
// doesn't own the StoreCallbackBase objects registered with it; they have to stay alive until
// unregistered or, for a call result, until run.
class FakeStoreService final : public IStoreService,
                               public IStoreUser,
                               public IStoreFriends,
                               public IStoreUtils,
                               public IStoreUserStats,
                               public IStoreApps,
                               public IStoreRemoteStorage,
                               public IStoreScreenshots,
                               public IStoreUGC {
public:
    // --- The script -----------------------------------------------------------
    bool libraryPresent = true;
    // Handed out by LoadLibrary only while libraryPresent is false.
    int loadError = 126;
    // Names listed here are reported absent by HasEntryPoint; while the set is empty, every name
    // is present.
    std::set<std::string> missingEntryPoints;
    bool initSafe = true;
    bool client = true;
    std::set<std::string> missingInterfaces; // by version string

    bool loggedOn = true;
    uint64_t steamId = 0x0110000100ABCDEFull;
    std::string persona = "Ada";
    // Names looked up by id. The logged-on user's persona isn't consulted there, so a test that
    // asks for steamId by id must add it here too.
    std::map<uint64_t, std::string> personas;
    std::set<uint64_t> usersToFetch; // RequestUserInformation answers true
    uint32_t appId = 480;
    bool overlayEnabled = true;
    std::string language = "english";
    std::string languages = "english,french,german";

    // Statistics arrive (with this result code) when requested.
    bool statsArrive = true;
    int32_t statsResult = 1;
    // When false, StoreStats refuses and sends no callback.
    bool storeAnswer = true;
    // Setters and getters fail for names not in these maps, so an entry here also declares that
    // the statistic exists.
    std::map<std::string, int32_t> intStats;
    std::map<std::string, float> floatStats;
    std::map<std::string, bool> achievements;

    // A scripted leaderboard. Entry i and details i belong together, and details may be left
    // shorter or empty.
    struct Board {
        // 0 means no handle yet; FindOrCreateLeaderboard then assigns one. Lookups go by handle,
        // so seeded boards need distinct values.
        uint64_t handle = 0;
        std::vector<StoreLeaderboardEntry> entries;
        std::vector<std::vector<int32_t>> details;
    };
    std::map<std::string, Board> boards;
    // Answers of the named operation that fail on I/O, counted down.
    std::map<std::string, int> ioFailures;
    // Only a flag in the upload answer; it doesn't decide whether board entries change.
    bool uploadChanges = true;
    bool uploadSucceeds = true; // the service's own answer, apart from I/O
    // One attempted upload with its full arguments, including the method and detail words that the
    // log line omits. It is recorded even when the answer reports failure.
    struct Upload {
        uint64_t board;
        int method;
        int32_t score;
        std::vector<int32_t> details;
    };
    std::vector<Upload> uploads;

    // File contents by name, held as raw bytes that may include zeros. Tests can seed it or
    // inspect what was written.
    std::map<std::string, std::string> files;
    std::set<std::string> syncedFiles;
    // Both quota figures are fixed by the test; writing or deleting files doesn't change them.
    int32_t quotaTotal = 1048576;
    int32_t quotaFree = 524288;
    bool cloudAccount = true;
    bool cloudApp = true;
    // Result code placed in each FileShare answer.
    int32_t shareResult = 1;

    bool screenshotsHooked = false;
    std::vector<std::string> screenshots;

    // The local state of a workshop item, apart from the descriptive details kept in itemDetails.
    struct Item {
        // Bit 4 is what GetItemInstallInfo tests, so a default item counts as installed. Clear it
        // to play one that isn't.
        uint32_t state = 4;
        std::string folder;
        uint64_t sizeOnDisk = 0;
        // True by default, so merely adding an item to the map makes it count as subscribed.
        bool subscribed = true;
        uint64_t downloaded = 0;
        uint64_t total = 0;
    };
    std::map<uint64_t, Item> items;
    // Answers for RequestUGCDetails only. An item present in items but not here is still answered
    // as not found.
    std::map<uint64_t, StoreItemDetails> itemDetails;
    std::vector<StoreItemDetails> queryResults;
    // Shared by the answers to downloads, item creation, item submission, subscribing and
    // unsubscribing. Queries have their own code in queryResult.
    int32_t ugcResult = 1;
    // The status an item update reports its progress in.
    int updateStatus = 3;
    int32_t queryResult = 1;
    std::vector<std::string> downloads; // destination paths

    // Every call made, "Name arg ...", in order.
    std::vector<std::string> calls;
    int Count(const std::string& prefix) const;
    // The warning hook the layer installed.
    void (*warningHook)(int, const char*) = nullptr;

    // Queues a callback for the next RunCallbacks.
    template <class T> void QueueCallback(int id, const T& param) {
        // call keeps its default 0, which is how RunCallbacks tells a broadcast from the answer to
        // a call.
        Pending p;
        p.id = id;
        p.bytes.resize(sizeof(T));
        // The bytes are copied, so param may be a temporary. T must be trivially copyable, as
        // memcpy runs no constructors.
        std::memcpy(p.bytes.data(), &param, sizeof(T));
        m_pending.push_back(std::move(p));
    }
    // Counts registrations, not distinct objects: one object under two ids counts twice. A test
    // can use both counters to check that everything was unregistered.
    int RegisteredCallbacks() const { return int(m_callbacks.size()); }
    // Drops as answers are delivered, because a call result is removed just before it runs.
    int RegisteredCallResults() const { return int(m_callResults.size()); }

    // --- IStoreService -------------------------------------------------------
    bool LoadLibrary(const char* name, int* error) override;
    bool HasEntryPoint(const char* name, int* error) override;
    void UnloadLibrary() override;
    bool InitSafe() override;
    bool HasClient() override { return client; }
    // Fixed handles. A caller that passes them on to GetInterface produces lines starting
    // "GetInterface 1 2 ".
    int32_t UserHandle() override { return 1; }
    int32_t PipeHandle() override { return 2; }
    void* GetInterface(int32_t user, int32_t pipe, const char* version) override;
    void SetWarningMessageHook(void (*hook)(int, const char*)) override { warningHook = hook; }
    void RunCallbacks() override;
    // Only logs: registrations and queued answers stay as they are, so a test can still examine
    // them afterwards.
    void Shutdown() override { calls.push_back("Shutdown"); }
    void RegisterCallback(StoreCallbackBase* callback, int id) override;
    void UnregisterCallback(StoreCallbackBase* callback) override;
    void RegisterCallResult(StoreCallbackBase* callback, StoreApiCall call) override;
    void UnregisterCallResult(StoreCallbackBase* callback, StoreApiCall call) override;

    // --- Interfaces ------------------------------------------------------------
    bool LoggedOn() override { return loggedOn; }
    uint64_t SteamId() override { return steamId; }

    const char* PersonaName() override { return persona.c_str(); }
    const char* PersonaNameOf(uint64_t id) override;
    bool RequestUserInformation(uint64_t id, bool nameOnly) override;
    void ActivateGameOverlay(const char* dialog) override;
    void ActivateGameOverlayToWebPage(const char* url) override;
    void ActivateGameOverlayToStore(uint32_t app, int flags) override;
    void ActivateGameOverlayToUser(const char* dialog, uint64_t id) override;

    uint32_t AppId() override { return appId; }
    bool IsOverlayEnabled() override { return overlayEnabled; }

    bool RequestCurrentStats() override;
    bool SetAchievement(const char* name) override;
    bool GetAchievement(const char* name, bool* achieved) override;
    bool ClearAchievement(const char* name) override;
    bool SetStat(const char* name, int32_t value) override;
    bool SetStat(const char* name, float value) override;
    bool UpdateAvgRateStat(const char* name, float count, double length) override;
    bool GetStat(const char* name, int32_t* value) override;
    bool GetStat(const char* name, float* value) override;
    bool ResetAllStats(bool achievementsToo) override;
    bool StoreStats() override;
    StoreApiCall FindLeaderboard(const char* name) override;
    StoreApiCall FindOrCreateLeaderboard(const char* name, int sort, int display) override;
    const char* GetLeaderboardName(uint64_t board) override;
    StoreApiCall DownloadLeaderboardEntries(uint64_t board, int type, int start, int end) override;
    bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, StoreLeaderboardEntry* entry, int32_t* details,
                                       int maxDetails) override;
    StoreApiCall UploadLeaderboardScore(uint64_t board, int method, int32_t score, const int32_t* details,
                                        int count) override;

    const char* CurrentGameLanguage() override { return language.c_str(); }
    const char* AvailableGameLanguages() override { return languages.c_str(); }

    bool FileWrite(const char* name, const void* data, int32_t size) override;
    int32_t FileRead(const char* name, void* data, int32_t size) override;
    bool FileForget(const char* name) override;
    bool FileDelete(const char* name) override;
    StoreApiCall FileShare(const char* name) override;
    bool SetSyncPlatforms(const char* name, uint32_t platforms) override;
    bool FileExists(const char* name) override { return files.count(name) != 0; }
    // Same test as FileExists, so a file is persisted for as long as it exists.
    bool FilePersisted(const char* name) override { return files.count(name) != 0; }
    int32_t GetFileSize(const char* name) override;
    bool GetQuota(int32_t* total, int32_t* available) override;
    bool IsCloudEnabledForAccount() override { return cloudAccount; }
    bool IsCloudEnabledForApp() override { return cloudApp; }
    StoreApiCall UGCDownloadToLocation(uint64_t file, const char* path, uint32_t priority) override;

    void HookScreenshots(bool hook) override { screenshotsHooked = hook; }
    uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) override;

    uint64_t CreateQueryUserUGCRequest(uint32_t account, int list, int matching, int sort, uint32_t creatorApp,
                                       uint32_t consumerApp, uint32_t page) override;
    uint64_t CreateQueryAllUGCRequest(int queryType, int matching, uint32_t creatorApp, uint32_t consumerApp,
                                      uint32_t page) override;
    StoreApiCall SendQueryUGCRequest(uint64_t query) override;
    bool GetQueryUGCResult(uint64_t query, uint32_t index, StoreItemDetails* details) override;
    bool ReleaseQueryUGCRequest(uint64_t query) override;
    bool AddRequiredTag(uint64_t query, const char* tag) override { return Record("AddRequiredTag", query, tag); }
    bool AddExcludedTag(uint64_t query, const char* tag) override { return Record("AddExcludedTag", query, tag); }
    bool SetReturnLongDescription(uint64_t query, bool value) override;
    bool SetReturnTotalOnly(uint64_t query, bool value) override;
    bool SetAllowCachedResponse(uint64_t query, uint32_t maxAge) override;
    bool SetCloudFileNameFilter(uint64_t query, const char* name) override;
    bool SetMatchAnyTag(uint64_t query, bool value) override;
    bool SetSearchText(uint64_t query, const char* text) override { return Record("SetSearchText", query, text); }
    bool SetRankedByTrendDays(uint64_t query, uint32_t days) override;
    StoreApiCall RequestUGCDetails(uint64_t item, uint32_t maxAge) override;
    StoreApiCall CreateItem(uint32_t app, int fileType) override;
    uint64_t StartItemUpdate(uint32_t app, uint64_t item) override;
    bool SetItemTitle(uint64_t update, const char* title) override { return Record("SetItemTitle", update, title); }
    bool SetItemDescription(uint64_t update, const char* text) override;
    bool SetItemVisibility(uint64_t update, int visibility) override;
    bool SetItemTags(uint64_t update, const char* const* tags, int count) override;
    bool SetItemContent(uint64_t update, const char* folder) override;
    bool SetItemPreview(uint64_t update, const char* file) override;
    StoreApiCall SubmitItemUpdate(uint64_t update, const char* note) override;
    int GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) override;
    StoreApiCall SubscribeItem(uint64_t item) override;
    StoreApiCall UnsubscribeItem(uint64_t item) override;
    uint32_t GetNumSubscribedItems() override;
    uint32_t GetSubscribedItems(uint64_t* ids, uint32_t max) override;
    uint32_t GetItemState(uint64_t item) override;
    bool GetItemInstallInfo(uint64_t item, uint64_t* size, char* folder, uint32_t folderSize,
                            uint32_t* timeStamp) override;
    bool GetItemDownloadInfo(uint64_t item, uint64_t* downloaded, uint64_t* total) override;

private:
    // One undelivered answer. A broadcast uses id and leaves call at 0; the answer to a call uses
    // call and leaves id at 0.
    struct Pending {
        int id = 0;
        StoreApiCall call = 0;
        // Passed to Run for call results. Broadcasts are always delivered with false.
        bool ioFailure = false;
        // A raw copy of the result struct; the receiver gets a pointer to it that is good only
        // during the pump.
        std::vector<uint8_t> bytes;
    };
    // Queues the answer of operation; the new call handle.
    template <class T> StoreApiCall Answer(const char* operation, const T& param) {
        Pending p;
        // Handles start at 1001 and rise, so they never collide with the 0 that marks a broadcast.
        p.call = ++m_lastCall;
        // Failures are counted when the operation is called, not when it is delivered. With
        // ioFailures["FileShare"] = 2, the first two shares fail and the third succeeds.
        auto failures = ioFailures.find(operation);
        if (failures != ioFailures.end() && failures->second > 0) {
            --failures->second;
            p.ioFailure = true;
        }
        p.bytes.resize(sizeof(T));
        // The payload is filled in even for an I/O failure, so the receiver must go by the failure
        // flag rather than by the bytes.
        std::memcpy(p.bytes.data(), &param, sizeof(T));
        m_pending.push_back(std::move(p));
        return m_lastCall;
    }
    bool Record(const char* name, uint64_t handle, const char* text);
    const Board* BoardOf(uint64_t handle) const;

    std::vector<Pending> m_pending;
    // A list of pairs rather than a map, since one id can have several listeners and one object
    // several ids; they run in order of registration.
    std::vector<std::pair<StoreCallbackBase*, int>> m_callbacks;
    // At most one receiver per call handle, removed on delivery.
    std::map<StoreApiCall, StoreCallbackBase*> m_callResults;
    StoreApiCall m_lastCall = 1000;
    // The first handle given out is 5001. The range lies apart from the first call handles, which
    // makes a mix-up of the two visible in a test.
    uint64_t m_lastHandle = 5000;
    bool m_loaded = false;
};
