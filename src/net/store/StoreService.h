#pragma once
// The store service the store layer talks to, shaped after what the layer
// asks of a store client library: named entry points, per-area interfaces
// obtained by version string, and answers that arrive later as callbacks
// (by callback id) and call results (by API call handle), all delivered
// inside RunCallbacks on the main thread. No library is linked or loaded:
// the null back end is the default ("library not found"), and a scripted
// fake serves the tests.

#include <cstdint>

using StoreApiCall = uint64_t;

// Callback ids of the answers the layer listens for.
enum StoreCallbackId : int {
    kStoreOverlayActivated = 331,
    kStoreUserStatsReceived = 1101,
    kStoreUserStatsStored = 1102,
    kStoreUserAchievementStored = 1103,
    kStoreLeaderboardFindResult = 1104,
    kStoreLeaderboardScoresDownloaded = 1105,
    kStoreLeaderboardScoreUploaded = 1106,
    kStoreFileShareResult = 1307,
    kStoreSubscribeItemResult = 1313,
    kStoreUnsubscribeItemResult = 1315,
    kStoreDownloadUGCResult = 1317,
    kStoreItemSubscribed = 1321,
    kStoreItemUnsubscribed = 1322,
    kStoreScreenshotRequested = 2302,
    kStoreUGCQueryCompleted = 3401,
    kStoreUGCDetailsResult = 3402,
    kStoreCreateItemResult = 3403,
    kStoreSubmitItemUpdateResult = 3404,
    kStoreItemInstalled = 3405,
};

// Result codes the layer tests for.
constexpr int32_t kStoreResultOK = 1;
constexpr int32_t kStoreResultInvalidParam = 8;

struct StoreUserStatsReceived {
    uint64_t gameId;
    int32_t result;
    uint64_t steamId;
};
struct StoreUserStatsStored {
    uint64_t gameId;
    int32_t result;
};
struct StoreUserAchievementStored {
    uint64_t gameId;
};
struct StoreLeaderboardFindResult {
    uint64_t board;
    uint8_t found;
};
struct StoreLeaderboardScoresDownloaded {
    uint64_t board;
    uint64_t entries;
    int32_t count;
};
struct StoreLeaderboardScoreUploaded {
    uint8_t success;
    uint64_t board;
    int32_t score;
    uint8_t changed;
    int32_t newRank;
    int32_t previousRank;
};
struct StoreOverlayActivated {
    uint8_t active;
};
struct StoreFileShareResult {
    int32_t result;
    uint64_t file;
    char name[260];
};
// Subscribe and unsubscribe answers.
struct StoreSubscribeItemResult {
    int32_t result;
    uint64_t item;
};
struct StoreItemSubscribed {
    uint64_t item;
    uint32_t appId;
};
struct StoreItemInstalled {
    uint32_t appId;
    uint64_t item;
};
struct StoreCreateItemResult {
    int32_t result;
    uint64_t item;
    uint8_t legalAgreementRequired;
};
struct StoreSubmitItemUpdateResult {
    int32_t result;
    uint8_t legalAgreementRequired;
};
struct StoreDownloadUGCResult {
    int32_t result;
    uint64_t file;
    uint32_t appId;
    int32_t size;
    char fileName[260];
    uint64_t owner;
};
struct StoreItemDetails {
    uint64_t item;
    int32_t result;
    int32_t fileType;
    uint32_t creatorAppId;
    uint32_t consumerAppId;
    char title[129];
    char description[8000];
    uint64_t owner;
    uint32_t timeCreated;
    uint32_t timeUpdated;
    uint32_t timeAddedToUserList;
    int32_t visibility;
    uint8_t banned;
    uint8_t acceptedForUse;
    uint8_t tagsTruncated;
    char tags[1025];
    uint64_t file;
    uint64_t previewFile;
    char fileName[260];
    int32_t fileSize;
    int32_t previewFileSize;
    char url[256];
    uint32_t votesUp;
    uint32_t votesDown;
    float score;
    uint32_t numChildren;
};
struct StoreUGCDetailsResult {
    StoreItemDetails details;
    uint8_t cachedData;
};
struct StoreUGCQueryCompleted {
    uint64_t query;
    int32_t result;
    uint32_t numResults;
    uint32_t totalMatching;
    uint8_t cachedData;
};

struct StoreLeaderboardEntry {
    uint64_t steamId;
    int32_t globalRank;
    int32_t score;
    int32_t details;
    uint64_t ugc;
};

// A callback or call-result object. The service sets bit 0 of flags while
// the object is registered and clears it before a call result runs.
class StoreCallbackBase {
public:
    virtual ~StoreCallbackBase() = default;
    virtual void Run(const void* param, bool ioFailure) = 0;
    uint8_t flags = 0;
};

class IStoreUser {
public:
    virtual bool LoggedOn() = 0;
    virtual uint64_t SteamId() = 0;
};

class IStoreFriends {
public:
    virtual const char* PersonaName() = 0;
    virtual const char* PersonaNameOf(uint64_t steamId) = 0;
    // True when the data must be fetched first.
    virtual bool RequestUserInformation(uint64_t steamId, bool nameOnly) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToStore(uint32_t appId, int flags) = 0;
    virtual void ActivateGameOverlayToUser(const char* dialog, uint64_t steamId) = 0;
};

class IStoreUtils {
public:
    virtual uint32_t AppId() = 0;
    virtual bool IsOverlayEnabled() = 0;
};

class IStoreUserStats {
public:
    virtual bool RequestCurrentStats() = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float count, double length) = 0;
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual bool StoreStats() = 0;
    virtual StoreApiCall FindLeaderboard(const char* name) = 0;
    virtual StoreApiCall FindOrCreateLeaderboard(const char* name, int sort, int display) = 0;
    virtual const char* GetLeaderboardName(uint64_t board) = 0;
    virtual StoreApiCall DownloadLeaderboardEntries(uint64_t board, int type, int start, int end) = 0;
    virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int index, StoreLeaderboardEntry* entry,
                                               int32_t* details, int maxDetails) = 0;
    virtual StoreApiCall UploadLeaderboardScore(uint64_t board, int method, int32_t score, const int32_t* details,
                                                int count) = 0;
};

class IStoreApps {
public:
    virtual const char* CurrentGameLanguage() = 0;
    virtual const char* AvailableGameLanguages() = 0;
};

class IStoreRemoteStorage {
public:
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual StoreApiCall FileShare(const char* name) = 0;
    virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual bool GetQuota(int32_t* total, int32_t* available) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    virtual StoreApiCall UGCDownloadToLocation(uint64_t file, const char* path, uint32_t priority) = 0;
};

class IStoreScreenshots {
public:
    virtual void HookScreenshots(bool hook) = 0;
    virtual uint32_t AddScreenshotToLibrary(const char* path, const char* thumbnail, int width, int height) = 0;
};

class IStoreUGC {
public:
    virtual uint64_t CreateQueryUserUGCRequest(uint32_t account, int list, int matching, int sort, uint32_t creatorApp,
                                               uint32_t consumerApp, uint32_t page) = 0;
    virtual uint64_t CreateQueryAllUGCRequest(int queryType, int matching, uint32_t creatorApp, uint32_t consumerApp,
                                              uint32_t page) = 0;
    virtual StoreApiCall SendQueryUGCRequest(uint64_t query) = 0;
    virtual bool GetQueryUGCResult(uint64_t query, uint32_t index, StoreItemDetails* details) = 0;
    virtual bool ReleaseQueryUGCRequest(uint64_t query) = 0;
    virtual bool AddRequiredTag(uint64_t query, const char* tag) = 0;
    virtual bool AddExcludedTag(uint64_t query, const char* tag) = 0;
    virtual bool SetReturnLongDescription(uint64_t query, bool value) = 0;
    virtual bool SetReturnTotalOnly(uint64_t query, bool value) = 0;
    virtual bool SetAllowCachedResponse(uint64_t query, uint32_t maxAgeSeconds) = 0;
    virtual bool SetCloudFileNameFilter(uint64_t query, const char* name) = 0;
    virtual bool SetMatchAnyTag(uint64_t query, bool value) = 0;
    virtual bool SetSearchText(uint64_t query, const char* text) = 0;
    virtual bool SetRankedByTrendDays(uint64_t query, uint32_t days) = 0;
    virtual StoreApiCall RequestUGCDetails(uint64_t item, uint32_t maxAgeSeconds) = 0;
    virtual StoreApiCall CreateItem(uint32_t appId, int fileType) = 0;
    virtual uint64_t StartItemUpdate(uint32_t appId, uint64_t item) = 0;
    virtual bool SetItemTitle(uint64_t update, const char* title) = 0;
    virtual bool SetItemDescription(uint64_t update, const char* description) = 0;
    virtual bool SetItemVisibility(uint64_t update, int visibility) = 0;
    virtual bool SetItemTags(uint64_t update, const char* const* tags, int count) = 0;
    virtual bool SetItemContent(uint64_t update, const char* folder) = 0;
    virtual bool SetItemPreview(uint64_t update, const char* file) = 0;
    virtual StoreApiCall SubmitItemUpdate(uint64_t update, const char* note) = 0;
    virtual int GetItemUpdateProgress(uint64_t update, uint64_t* processed, uint64_t* total) = 0;
    virtual StoreApiCall SubscribeItem(uint64_t item) = 0;
    virtual StoreApiCall UnsubscribeItem(uint64_t item) = 0;
    virtual uint32_t GetNumSubscribedItems() = 0;
    virtual uint32_t GetSubscribedItems(uint64_t* items, uint32_t max) = 0;
    virtual uint32_t GetItemState(uint64_t item) = 0;
    virtual bool GetItemInstallInfo(uint64_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                    uint32_t* timeStamp) = 0;
    virtual bool GetItemDownloadInfo(uint64_t item, uint64_t* downloaded, uint64_t* total) = 0;
};

class IStoreService {
public:
    virtual ~IStoreService() = default;
    // The library by name; false with the system's error code when it does
    // not load.
    virtual bool LoadLibrary(const char* name, int* error) = 0;
    // Whether the loaded library exports the entry point.
    virtual bool HasEntryPoint(const char* name, int* error) = 0;
    virtual void UnloadLibrary() = 0;
    virtual bool InitSafe() = 0;
    // Whether the client interface exists ("SteamClient" non-null).
    virtual bool HasClient() = 0;
    virtual int32_t UserHandle() = 0;
    virtual int32_t PipeHandle() = 0;
    // The interface of the version string (IStoreUser* for the user
    // version, ...), null when the library has none. The utils interface is
    // asked with the pipe handle alone (user 0).
    virtual void* GetInterface(int32_t user, int32_t pipe, const char* version) = 0;
    virtual void SetWarningMessageHook(void (*hook)(int severity, const char* text)) = 0;
    virtual void RunCallbacks() = 0;
    virtual void Shutdown() = 0;
    virtual void RegisterCallback(StoreCallbackBase* callback, int id) = 0;
    virtual void UnregisterCallback(StoreCallbackBase* callback) = 0;
    virtual void RegisterCallResult(StoreCallbackBase* callback, StoreApiCall call) = 0;
    virtual void UnregisterCallResult(StoreCallbackBase* callback, StoreApiCall call) = 0;
};

// The service in use; the null back end unless one was set. Set null to go
// back to it. The service must outlive its use.
IStoreService& Store_Service();
void Store_SetService(IStoreService* service);
