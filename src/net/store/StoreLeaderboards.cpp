// Leaderboards by name: a table of boards with the handles their finds
// answered, requests sent at once when the handle is known and parked in a
// queue until the find answers otherwise.

#include "net/store/StoreBuiltins.h"
#include "net/store/StoreInternal.h"

#include "core/base/Base64.h"
#include "core/base/Console.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsNative.h"
#include "data/services/AsyncRequests.h"
#include "world/async/AsyncEvents.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Names are stored and compared within 128 bytes, so two names that agree in their first 128 bytes
// count as the same board.
constexpr int kBoardNameSize = 128;
// A download keeps at most this many entries. The arrays of DownloadRecord are sized by it, so an
// answer of 250 entries is cut to the first 100.
constexpr int kMaxEntries = 100;
constexpr int kMaxDetails = 64;
// 256 bytes make 64 words of 4 bytes, the same number of detail words that kMaxDetails allows for
// one downloaded entry.
constexpr int kUploadDetailBytes = 256;
constexpr int kTableStep = 64;

// What is known of one board. The record is added before its find is sent, because the find's
// answer looks it up by name. A successful find fills in the handle, and a failed one removes the
// record so that a later request can start a new find.
struct LeaderboardRecord {
    uint64_t handle = 0;
    char name[kBoardNameSize] = {};
    // The handle may be used only once this is true; until then it is 0 and requests for the board
    // are parked.
    bool found = false;
    // Set only on the find-or-create path. A record made by a plain find leaves it false, so a
    // later create request for that name still sends its own find.
    bool findPending = false;
};

} // namespace

// One parked request; the queue is walked newest first.
struct LeaderboardQueueEntry {
    char name[kBoardNameSize] = {};
    // Chooses which fields count: a post uses score, postId, forceUpdate and details, while a
    // download uses requestType, the range and context.
    bool isPost = false;
    int32_t requestType = 0;
    int32_t score = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    // Set for downloads only. The entry does not own it: freeing the entry leaves the context in
    // place for the answer that comes later.
    HTTP_REQ_CONTEXT* context = nullptr;
    LeaderboardQueueEntry* next = nullptr;
    int32_t postId = 0;
    bool forceUpdate = false;
    std::vector<int32_t> details;
};

namespace {

// The download's answer, kept in its request context's data block.
struct DownloadRecord {
    // The fields have no initialisers because this type is laid over the raw bytes of a context's
    // data block. RecordOf gives access to it after checking the block's size.
    uint64_t board;
    char name[kBoardNameSize];
    int32_t count;
    StoreLeaderboardEntry entries[kMaxEntries];
    // Detail words stand apart from the entries, at the same index: details[i] belongs to
    // entries[i].
    struct {
        int32_t count;
        int32_t words[kMaxDetails];
    } details[kMaxEntries];
};

// The state the whole module shares. The queue owns its entries, and an entry is unlinked before
// it is freed.
struct LeaderboardState {
    std::vector<LeaderboardRecord> table;
    LeaderboardQueueEntry* queue = nullptr;
    int32_t postId = 1; // keeps counting across start-ups
};

LeaderboardState& Boards() {
    static LeaderboardState state;
    return state;
}

// Fetched anew on each use and null before the first start-up, so callers must test it before they
// call through it.
IStoreUserStats* Stats() {
    SteamInterfaceTable* table = Steam_Interfaces();
    return table ? table->userStats : nullptr;
}

// Up to the whole array, zero-padded; a name that fills it has no terminator.
void CopyName(char (&out)[kBoardNameSize], const char* name) {
    std::memset(out, 0, kBoardNameSize);
    std::memcpy(out, name, strnlen(name, kBoardNameSize));
}

// Bounded by the array size because a stored name of 128 bytes or more has no terminator to stop
// at.
bool SameName(const char* a, const char* b) {
    return std::strncmp(a, b, kBoardNameSize) == 0;
}

// Gives a terminated copy of a stored name, which is needed wherever the name goes to a %s or to a
// call that takes a C string.
std::string NameText(const char (&name)[kBoardNameSize]) {
    return std::string(name, strnlen(name, kBoardNameSize));
}

// The pointer leads into the vector, so it holds only until the table grows, is replaced or drops
// a record.
LeaderboardRecord* FindRecord(const char* name) {
    for (LeaderboardRecord& record : Boards().table)
        if (SameName(record.name, name)) return &record;
    return nullptr;
}

LeaderboardRecord& AppendRecord(const char* name, bool findPending) {
    std::vector<LeaderboardRecord>& table = Boards().table;
    // Grows 64 records at a time and one slot early: with a capacity of 64, the append that would
    // make 64 records first reserves 128. An empty table without capacity reserves 64 at once.
    if (table.size() + 1 >= table.capacity()) table.reserve(table.capacity() + kTableStep);
    LeaderboardRecord record;
    CopyName(record.name, name);
    record.findPending = findPending;
    table.push_back(record);
    return table.back();
}

// Turns a missing interface or an unknown name into "", so the result can always be printed.
const char* BoardName(uint64_t board) {
    IStoreUserStats* stats = Stats();
    const char* name = stats ? stats->GetLeaderboardName(board) : nullptr;
    return name ? name : "";
}

void FreeEntry(LeaderboardQueueEntry* entry) {
    delete entry;
}

// Keeps the name and the arguments of the find, since a retry after an I/O failure has to send the
// same request again.
class CLeaderboardFindHandler final : public StoreCallResultHandler {
public:
    CLeaderboardFindHandler(const char* name, bool create, int sort, int display)
        : m_create(create), m_sort(sort), m_display(display) {
        CopyName(m_name, name);
    }

protected:
    bool OnResult(const void* param, bool ioFailure) override;

private:
    char m_name[kBoardNameSize] = {};
    bool m_create;
    int m_sort;
    int m_display;
    int m_retries = 0;
};

// Holds the request id and not the context pointer. The context is looked up when the answer
// comes, so one that has left the request list by then is noticed and not touched.
class CLeaderboardDownloadHandler final : public StoreCallResultHandler {
public:
    explicit CLeaderboardDownloadHandler(int32_t requestId) : m_requestId(requestId) {}

protected:
    bool OnResult(const void* param, bool ioFailure) override;

private:
    int32_t m_requestId;
};

// Carries the post id that Steam_UploadScore returned, so the game can match the later event to
// its call.
class CLeaderboardUploadHandler final : public StoreCallResultHandler {
public:
    explicit CLeaderboardUploadHandler(int32_t postId) : m_postId(postId) {}

protected:
    bool OnResult(const void* param, bool ioFailure) override;

private:
    int32_t m_postId;
};

// Retries of a find that failed on I/O stop after this many in a row.
constexpr int kFindRetries = 3;

// Settles a find in one of three ways: it retries, it records the handle and sends the parked
// requests, or it gives up and removes both the parked requests and the record. False is returned
// only for a retry, which keeps this handler alive.
bool CLeaderboardFindHandler::OnResult(const void* param, bool ioFailure) {
    const auto* result = static_cast<const StoreLeaderboardFindResult*>(param);
    LeaderboardRecord* record = FindRecord(m_name);
    if (!record) {
        g_DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", NameText(m_name).c_str());
        return true;
    }
    // With three retries a find is sent at most four times. When the retry yields no call, the
    // code falls through to giving up.
    if (ioFailure && m_retries < kFindRetries) {
        ++m_retries;
        g_DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", NameText(m_name).c_str());
        IStoreUserStats* stats = Stats();
        const StoreApiCall call = !stats ? 0
                                  : m_create ? stats->FindOrCreateLeaderboard(NameText(m_name).c_str(), m_sort, m_display)
                                             : stats->FindLeaderboard(NameText(m_name).c_str());
        if (call != 0) {
            SetCall(call);
            return false;
        }
    }
    // The I/O flag is tested first, so the result's fields are read only when the call really
    // delivered one.
    if (!ioFailure && result->found) {
        g_DebugConsole->Output("found leaderboard: %s\n", NameText(m_name).c_str());
        // Both fields must be set before the queue runs, because Steam_RunLeaderboardQueue sends
        // only to boards whose record is marked found.
        record->found = true;
        record->handle = result->board;
        Steam_RunLeaderboardQueue();
        return true;
    }
    g_DebugConsole->Output("Failed to find leaderboard \"%s\"\n", NameText(m_name).c_str());
    const std::string name = NameText(m_name);
    // Given up on I/O the board may well exist: the game hears that its
    // queued scores were not posted.
    Steam_DropLeaderboardQueue(name.c_str(), ioFailure);
    std::vector<LeaderboardRecord>& table = Boards().table;
    // The record pointer is still good here: dropping parked requests changes the queue and not
    // the table.
    const size_t index = size_t(record - table.data());
    // The last record fills the gap, so nothing is shifted; in a table of four, removing index 1
    // moves record 3 there. Order in the table carries no meaning, as lookups go by name.
    if (table.size() > 1) table[index] = table.back();
    table.pop_back();
    return true;
}

// Walks the list of requests shared with other code, so the caller must hold the HttpLockScope, as
// the download handler does.
HTTP_REQ_CONTEXT* FindContext(int32_t requestId) {
    for (HTTP_REQ_CONTEXT* record = AsyncRequests_Head(); record; record = record->next)
        if (record->requestId == requestId) return record;
    return nullptr;
}

// Null when the block is absent or too small for a DownloadRecord; without the test, the cast
// would let later accesses run past the block.
DownloadRecord* RecordOf(HTTP_REQ_CONTEXT* context) {
    if (!context->data || context->capacity < int32_t(sizeof(DownloadRecord))) return nullptr;
    return reinterpret_cast<DownloadRecord*>(context->data);
}

bool CLeaderboardDownloadHandler::OnResult(const void* param, bool ioFailure) {
    const auto* result = static_cast<const StoreLeaderboardScoresDownloaded*>(param);
    // Taken before the lookup and held to the end, so the context cannot leave the list while its
    // record is being filled.
    HttpLockScope lock;
    HTTP_REQ_CONTEXT* context = FindContext(m_requestId);
    DownloadRecord* download = context ? RecordOf(context) : nullptr;
    if (!download) {
        g_DebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        return true;
    }
    if (ioFailure) {
        // A negative status is what makes Steam_LeaderboardDownloadEvent report a failure with no
        // entries.
        context->httpStatus = -1;
        g_DebugConsole->Output("Download leaderboard scores: IO Failure\n");
    } else {
        context->httpStatus = 1;
        // The service's count is limited to the array before it drives the loop below.
        download->count = std::clamp(result->count, 0, kMaxEntries);
        download->board = result->board;
        CopyName(download->name, BoardName(result->board));
        g_DebugConsole->Output("got scores for lb:%s %d entries\n", NameText(download->name).c_str(),
                               download->count);
        IStoreUserStats* stats = Stats();
        for (int i = 0; i < download->count && stats; ++i) {
            StoreLeaderboardEntry& entry = download->entries[i];
            stats->GetDownloadedLeaderboardEntry(result->entries, i, &entry, download->details[i].words, kMaxDetails);
            // An entry may report more details than the 64 words asked for, so only the number
            // that fits is kept.
            download->details[i].count = std::min(entry.details, kMaxDetails);
        }
    }
    // This comes last, with release order: a thread that reads the finished state with acquire
    // order also sees the status and the entries written above.
    context->state.store(kHttpStateFinished, std::memory_order_release);
    return true;
}

// A pair with a text carries that text and the others carry their number. A score that was
// accepted but did not change the board arrives as success 1 and updated 0.
void QueueUploadEvent(const char* name, int success, int updated, int32_t postId, int32_t score) {
    const DsMapPair pairs[] = {
        {"event_type", 0.0, "leaderboard_upload"},
        {"lb_name", 0.0, name},
        {"success", double(success), nullptr},
        {"updated", double(updated), nullptr},
        {"post_id", double(postId), nullptr},
        {"score", double(score), nullptr},
    };
    Async_QueueEvent(DS_CreateMapFromPairs(6, pairs), kAsyncEventSteam);
}

bool CLeaderboardUploadHandler::OnResult(const void* param, bool ioFailure) {
    const auto* result = static_cast<const StoreLeaderboardScoreUploaded*>(param);
    const std::string name = BoardName(result->board);
    int success = 0;
    int updated = 0;
    if (ioFailure) {
        g_DebugConsole->Output("IO Error uploading score %d to \"%s\"\n", result->score, name.c_str());
    } else if (result->success) {
        g_DebugConsole->Output(result->changed ? "uploaded score %d to lb %s - score was updated\n"
                                               : "uploaded score %d to lb %s - score was not updated\n",
                               result->score, name.c_str());
        success = 1;
        updated = result->changed ? 1 : 0;
    } else {
        g_DebugConsole->Output("Failed to upload score %d to \"%s\"\n", result->score, name.c_str());
    }
    QueueUploadEvent(name.c_str(), success, updated, m_postId, result->score);
    return true;
}

// "Steam_FindLeaderboard": the handle when known; otherwise starts a find
// unless a record exists already.
bool FindLeaderboard(const char* name, uint64_t* handle) {
    if (LeaderboardRecord* record = FindRecord(name)) {
        *handle = record->handle;
        return record->found;
    }
    // The record goes in first. It also stops the next request for this name from sending a second
    // find while this one is under way.
    AppendRecord(name, false);
    IStoreUserStats* stats = Stats();
    if (stats) Steam_Track(new CLeaderboardFindHandler(name, false, 0, 0), stats->FindLeaderboard(name));
    return false;
}

// True only when the handle is already known. A find that is under way from an earlier create
// request is left alone, so the new sort and display values are then not used.
bool FindOrCreateLeaderboard(const char* name, int sort, int display) {
    LeaderboardRecord* record = FindRecord(name);
    if (record && record->found) return true;
    if (record && record->findPending) return false;
    if (record)
        record->findPending = true;
    else
        AppendRecord(name, true);
    IStoreUserStats* stats = Stats();
    if (stats)
        Steam_Track(new CLeaderboardFindHandler(name, true, sort, display),
                    stats->FindOrCreateLeaderboard(name, sort, display));
    return false;
}

// New entries go in at the head, so parked requests are sent in reverse: scores 10 and then 20 for
// one board go out as 20, then 10.
void PushEntry(LeaderboardQueueEntry* entry) {
    entry->next = Boards().queue;
    Boards().queue = entry;
}

} // namespace

// Sends each parked request whose board has been found and leaves the rest in place. It tests all
// entries, not only those of the board that was answered last.
void Steam_RunLeaderboardQueue() {
    // Points at the pointer that leads to the current entry, so the head and the inner entries are
    // unlinked the same way. It moves on only past entries that stay.
    LeaderboardQueueEntry** link = &Boards().queue;
    while (LeaderboardQueueEntry* entry = *link) {
        const LeaderboardRecord* record = nullptr;
        for (const LeaderboardRecord& r : Boards().table) {
            if (SameName(r.name, entry->name) && r.found) {
                record = &r;
                break;
            }
        }
        if (!record) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        Steam_SendQueuedLeaderboardOp(entry, record->handle);
        FreeEntry(entry);
    }
}

// Removes the parked requests of one board. Downloads are finished as failed so that their event
// still comes; uploads get a failure event only when answerUploads is set.
void Steam_DropLeaderboardQueue(const char* name, bool answerUploads) {
    LeaderboardQueueEntry** link = &Boards().queue;
    while (LeaderboardQueueEntry* entry = *link) {
        if (!SameName(entry->name, name)) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        if (!entry->isPost && entry->context) {
            // The context is shared with the request list, so its status and state change under
            // the lock, with the state last.
            HttpLockScope lock;
            entry->context->httpStatus = -1;
            entry->context->state.store(kHttpStateFinished, std::memory_order_release);
        }
        if (entry->isPost && answerUploads) QueueUploadEvent(name, 0, 0, entry->postId, entry->score);
        FreeEntry(entry);
    }
}

void Steam_SendQueuedLeaderboardOp(LeaderboardQueueEntry* entry, uint64_t handle) {
    IStoreUserStats* stats = Stats();
    if (!stats) return;
    if (entry->isPost) {
        g_DebugConsole->Output("Sending queued LB post: %s, %d \n", BoardName(handle), entry->score);
        // Without details the service gets a null pointer and a count of 0.
        const StoreApiCall call =
            stats->UploadLeaderboardScore(handle, entry->forceUpdate ? 2 : 1, entry->score,
                                          entry->details.empty() ? nullptr : entry->details.data(),
                                          int(entry->details.size()));
        Steam_Track(new CLeaderboardUploadHandler(entry->postId), call);
    } else {
        g_DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", BoardName(handle),
                               entry->context->requestId, entry->requestType, entry->rangeStart, entry->rangeEnd);
        const StoreApiCall call =
            stats->DownloadLeaderboardEntries(handle, entry->requestType, entry->rangeStart, entry->rangeEnd);
        // Only the request id goes to the handler, so the caller can free the entry straight after
        // this call.
        Steam_Track(new CLeaderboardDownloadHandler(entry->context->requestId), call);
    }
}

// 1 means that the player was logged on and the request was taken up, not that the board exists.
double Steam_CreateLeaderboard(const char* name, int sort, int display) {
    if (!Steam_UserLoggedOn()) {
        g_DebugConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    FindOrCreateLeaderboard(name, sort, display);
    return 1;
}

// Returns the request id that the later event carries as "id", or -1 when the player is not logged
// on.
double Steam_DownloadScores(const char* name, int type, int start, int end) {
    if (!Steam_UserLoggedOn()) {
        g_DebugConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // Made before the board is looked up, because both paths need its id. The size given here is
    // the one RecordOf checks for.
    auto* context = new HTTP_REQ_CONTEXT(nullptr, int(sizeof(DownloadRecord)), Steam_LeaderboardDownloadEvent,
                                         nullptr, nullptr, false);
    const int32_t requestId = context->requestId;
    uint64_t handle = 0;
    if (FindLeaderboard(name, &handle)) {
        if (IStoreUserStats* stats = Stats())
            Steam_Track(new CLeaderboardDownloadHandler(requestId),
                        stats->DownloadLeaderboardEntries(handle, type, start, end));
    } else {
        auto* entry = new LeaderboardQueueEntry;
        CopyName(entry->name, name);
        entry->requestType = type;
        entry->rangeStart = start;
        entry->rangeEnd = end;
        entry->context = context;
        PushEntry(entry);
    }
    return requestId;
}

// Returns the post id that the upload event repeats, or -1 when not logged on. A negative buffer
// id means a score without details.
double Steam_UploadScore(const char* name, int32_t score, int bufferId, bool force) {
    if (!Steam_UserLoggedOn()) {
        g_DebugConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    std::vector<int32_t> details;
    if (bufferId >= 0) {
        IBuffer* buffer = Buffer_Get(bufferId);
        if (!buffer) {
            g_DebugConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferId);
        } else if (int n = buffer->seekPosition; n >= 1) {
            if (n > kUploadDetailBytes) {
                g_DebugConsole->Output(
                    "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", n);
                n = kUploadDetailBytes;
            }
            // Starts as zeros, so bytes that the buffer does not supply are sent as 0.
            uint8_t block[kUploadDetailBytes] = {};
            // The position may lie past the used bytes: copy only those.
            const int available = std::clamp(buffer->size, 0, n);
            if (buffer->data && available > 0) std::memcpy(block, buffer->data, size_t(available));
            // Rounds up to whole words: a position of 10 gives 3 words, the last padded with two
            // zero bytes. At the limit of 256 it gives 64 words, which is just the block, so the
            // copy never reads past it.
            details.resize(size_t((n + 3) / 4));
            std::memcpy(details.data(), block, details.size() * 4);
        }
    }
    // Taken for direct and parked uploads alike, so the id returned is valid before anything has
    // been sent.
    const int32_t postId = Boards().postId++;
    uint64_t handle = 0;
    if (FindLeaderboard(name, &handle)) {
        if (IStoreUserStats* stats = Stats())
            Steam_Track(new CLeaderboardUploadHandler(postId),
                        stats->UploadLeaderboardScore(handle, force ? 2 : 1, score,
                                                      details.empty() ? nullptr : details.data(),
                                                      int(details.size())));
    } else {
        auto* entry = new LeaderboardQueueEntry;
        CopyName(entry->name, name);
        entry->isPost = true;
        entry->score = score;
        entry->postId = postId;
        entry->forceUpdate = force;
        entry->details = std::move(details);
        PushEntry(entry);
    }
    return postId;
}

// Puts a backslash before quotes and backslashes, so a player name cannot end the JSON string it
// is placed in: a"b becomes a\"b.
std::string Steam_EscapeName(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

// Turns a finished download into the event's map. The entries go in as one JSON text, built by
// hand from the record that the download handler filled.
int Steam_LeaderboardDownloadEvent(HTTP_REQ_CONTEXT* context, void*, int* mapId) {
    const DownloadRecord* download = RecordOf(context);
    if (context->httpStatus < 0 || !download) {
        const DsMapPair pairs[] = {
            {"event_type", 0.0, "leaderboard_download"}, {"id", double(context->requestId), nullptr},
            {"status", -1.0, nullptr},                   {"lb_name", 0.0, nullptr},
            {"num_entries", 0.0, nullptr},               {"entries", 0.0, nullptr},
        };
        *mapId = DS_CreateMapFromPairs(6, pairs);
        return kAsyncEventSteam;
    }
    const int count = std::clamp(download->count, 0, kMaxEntries);
    std::string text = "{\n\"entries\": [\n";
    IStoreFriends* friends = Steam_Interfaces() ? Steam_Interfaces()->friends : nullptr;
    for (int i = 0; i < count; ++i) {
        const StoreLeaderboardEntry& entry = download->entries[i];
        const char* persona = friends ? friends->PersonaNameOf(entry.steamId) : nullptr;
        const std::string name = Steam_EscapeName(persona ? persona : "");
        const int words = std::clamp(download->details[i].count, 0, kMaxDetails);
        // Two 32-bit numbers take at most 11 characters each and the fixed text 10, so 64 bytes
        // are ample.
        char head[64];
        text += "{ \"name\":\"" + name + "\" , \"score\":";
        std::snprintf(head, sizeof head, "%d , \"rank\":%d", entry.score, entry.globalRank);
        text += head;
        if (words < 1) {
            text += " }";
        } else {
            // Room for padded Base64 plus its terminator: one word is 4 bytes, so 4 * ((4 + 2) /
            // 3) + 1 gives 9, for 8 characters and the zero.
            std::string data(size_t(4 * ((words * 4 + 2) / 3) + 1), '\0');
            Base64_Encode(download->details[i].words, size_t(words) * 4, data.data());
            // Going through c_str() ends the text at the terminator, so the buffer's trailing zero
            // does not get into the JSON.
            text += ", \"data\":\"" + std::string(data.c_str()) + "\" }";
        }
        text += i + 1 < count ? ",\n" : "\n";
    }
    text += "]}";
    // A named copy, because the pairs below hold only a pointer to its text and it must live until
    // the map is made.
    const std::string name = NameText(download->name);
    const DsMapPair pairs[] = {
        {"event_type", 0.0, "leaderboard_download"}, {"id", double(context->requestId), nullptr},
        {"status", 0.0, nullptr},                    {"lb_name", 0.0, name.c_str()},
        {"num_entries", double(count), nullptr},     {"entries", 0.0, text.c_str()},
    };
    *mapId = DS_CreateMapFromPairs(6, pairs);
    return kAsyncEventSteam;
}

// Empties the table but keeps at least its former capacity, and never less than 64 records. The
// queue and the post counter are left as they are.
void Steam_Leaderboards_Reset() {
    LeaderboardState& state = Boards();
    std::vector<LeaderboardRecord> fresh;
    fresh.reserve(std::max<size_t>(state.table.capacity(), kTableStep));
    state.table.swap(fresh);
}

void Steam_Leaderboards_Free() {
    LeaderboardState& state = Boards();
    state.table = {};
    // The head moves on before the entry is freed, since its next pointer cannot be read
    // afterwards.
    while (LeaderboardQueueEntry* entry = state.queue) {
        state.queue = entry->next;
        FreeEntry(entry);
    }
}
