// Achievements, the achievement cache and cloud saves. No achievement or
// cloud service exists here: the service stays unavailable and posts are
// dropped, but the cache file keeps what an earlier run queued.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/Console.h"
#include "core/base/Mutex.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsNative.h"
#include "data/file/LoadSave.h"
#include "data/services/AsyncRequests.h"
#include "net/platformservices/PlatformBackend.h"
#include "net/platformservices/PlatformBuiltins.h"
#include "net/platformservices/PlatformInternal.h"

namespace {

// One shared record drives the posting steps. The front queue entry is the one being worked on,
// state says how far it has come, and hasPosting stays true from the start of a post until its
// outcome has been handled.
struct AchievementState {
    std::vector<AchievementCacheEntry> queue;
    AchievementPostState state = AchievementPostState::Idle;
    bool hasPosting = false; // the head entry is being posted
    // Counted in calls of Achievement_ProcessQueue, not in seconds.
    int waitSteps = 0;
    int writes = 0;
    // Null until the first Achievement_ResetQueue, and Achievement_ProcessQueue does nothing while
    // it is null. Later resets keep the same mutex.
    Mutex* lock = nullptr;
};

// Built on first use, so the state exists even when a static initialiser elsewhere calls in early.
AchievementState& Achievement_State() {
    static AchievementState state;
    return state;
}

// Low byte first whatever the machine's own byte order, so the file format stays fixed: 0x00000102
// is stored as 02 01 00 00.
void Achievement_PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Undoes Achievement_PutU32. The caller must already know that four bytes are there. Each byte is
// widened to unsigned before its shift, since a plain int shifted by 24 could run into the sign
// bit.
uint32_t Achievement_GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Achievement_IsString(const RValue* v) {
    return v->Kind() == RValueKind::String;
}

// The posting built-ins' common checks: two arguments, a string and a real.
bool Achievement_CheckPostArguments(int argc, const RValue* args) {
    // The count is tested first because args[1] is read below and may not exist otherwise.
    if (argc != 2) {
        Error_Report("Illegal argument count");
        return false;
    }
    if (!Achievement_IsString(&args[0]) || args[1].Kind() != RValueKind::Real) {
        Error_Report("Illegal argument type");
        return false;
    }
    // Valid arguments still answer false while the service is unavailable, but without an error,
    // so the caller stops quietly with the 0 it set beforehand.
    return Achievement_Available();
}

// The cloud built-ins' common checks: two arguments, at least one a string.
bool Achievement_CheckCloudArguments(int argc, const RValue* args) {
    if (argc != 2) {
        Error_Report("Illegal argument count");
        return false;
    }
    // Fails only when neither is a string: ("a", 5) and (5, "a") both pass, so a caller cannot
    // take either one for text on the strength of this check.
    if (!Achievement_IsString(&args[0]) && !Achievement_IsString(&args[1])) {
        Error_Report("Illegal argument type");
        return false;
    }
    return true;
}

} // namespace

// Entries lie back to back with no header or count: type, name, a zero byte, value. {1, "ab", 5}
// becomes 01 00 00 00 61 62 00 05 00 00 00, eleven bytes. The zero byte ends the name, so a name
// must not contain one. Achievement_CacheWrites aside, any change here needs the same change in
// AchievementCache_Decode.
std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementCacheEntry>& entries) {
    std::vector<uint8_t> out;
    for (const AchievementCacheEntry& e : entries) {
        Achievement_PutU32(out, e.type);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        Achievement_PutU32(out, e.value);
    }
    return out;
}

// Reads entries until the bytes run out, most entries are held, or one is incomplete. A damaged or
// cut-off entry ends the loop, because nothing marks where the next one would start; the whole
// entries before it are kept. nameTooLong may be null.
std::vector<AchievementCacheEntry> AchievementCache_Decode(const uint8_t* bytes, size_t size, size_t most,
                                                           size_t longestName, bool* nameTooLong) {
    std::vector<AchievementCacheEntry> entries;
    if (nameTooLong) *nameTooLong = false;
    size_t at = 0;
    while (at < size && entries.size() < most) {
        // Written as a subtraction because at never passes size, whereas at + 4 could overflow for
        // a huge size.
        if (size - at < 4) break;
        const uint32_t type = Achievement_GetU32(bytes + at);
        const uint8_t* name = bytes + at + 4;
        const size_t left = size - at - 4;
        // The search covers the longest name plus its zero byte, but never goes past the buffer.
        // With longestName 3 and 10 bytes left it looks at 4; with 3 left it looks at 3.
        const bool bounded = longestName < left;
        const void* nul = std::memchr(name, 0, bounded ? longestName + 1 : left);
        if (!nul) {
            // Without the bound the zero byte is missing because the data ended, which is a
            // cut-off file and not a name that is too long.
            if (bounded && nameTooLong) *nameTooLong = true;
            break;
        }
        const size_t nameLength = size_t(static_cast<const uint8_t*>(nul) - name);
        const size_t valueAt = at + 4 + nameLength + 1;
        // valueAt is at most size, since the zero byte was found inside the buffer, so this
        // subtraction cannot wrap.
        if (size - valueAt < 4) break;
        entries.push_back({type, std::string(reinterpret_cast<const char*>(name), nameLength),
                           Achievement_GetU32(bytes + valueAt)});
        at = valueAt + 4;
    }
    return entries;
}

// Gives "playerachievementcache.dat" with the prefix "player". The prefix must not be null, as a
// std::string cannot be built from null; Achievement_ReadCache tests that before calling here.
std::string Achievement_CacheFileName() {
    return std::string(Platform_GetUserPrefix()) + "achievementcache.dat";
}

// Has to run once before Achievement_ProcessQueue can do anything, as it creates the mutex. It
// empties only the queue in memory: the cache file is untouched, so Achievement_ReadCache can fill
// the queue again afterwards. The write counter keeps running.
void Achievement_ResetQueue() {
    AchievementState& s = Achievement_State();
    if (!s.lock) s.lock = new Mutex("comsachievementcache");
    s.queue.clear();
    s.state = AchievementPostState::Idle;
    s.hasPosting = false;
    s.waitSteps = 0;
}

// The live queue, not a copy: references to its entries become invalid once
// Achievement_ProcessQueue erases or moves one.
const std::vector<AchievementCacheEntry>& Achievement_Queue() {
    return Achievement_State().queue;
}

// Writable because Achievement_ProcessQueue never sets Posted or Failed itself; the outcome of a
// post has to be stored through this reference.
AchievementPostState& Achievement_PostState() {
    return Achievement_State().state;
}

int& Achievement_WaitSteps() {
    return Achievement_State().waitSteps;
}

int Achievement_CacheWrites() {
    return Achievement_State().writes;
}

// Rewrites the whole file from the queue each time. An empty queue writes nothing and leaves an
// existing file as it is.
void Achievement_WriteCache() {
    AchievementState& s = Achievement_State();
    if (s.queue.empty()) return;
    const std::vector<uint8_t> image = AchievementCache_Encode(s.queue);
    // A replacing write: a crash mid-write leaves the old file whole.
    LoadSave_WriteSaveFile(Achievement_CacheFileName().c_str(), image.data(), image.size());
    ++s.writes;
}

void Achievement_ReadCache() {
    AchievementState& s = Achievement_State();
    // Only an empty queue is filled, so a second call cannot add the same entries twice.
    if (!s.queue.empty() || !Platform_GetUserPrefix()) return;
    const std::string fileName = Achievement_CacheFileName();
    std::FILE* file = LoadSave_OpenResolved(LoadSave_SavePath(fileName.c_str()));
    if (!file) return;
    // No more is read than the largest queue of the longest names takes.
    std::vector<uint8_t> image(kAchievementCacheBytes + 1);
    // The buffer is one byte larger than the limit, so a file that is too big shows up as read >
    // size. That extra byte is never decoded.
    const size_t read = std::fread(image.data(), 1, image.size(), file);
    std::fclose(file);
    const size_t size = std::min(read, kAchievementCacheBytes);
    bool nameTooLong = false;
    // One entry more than kAchievementQueueLimit is asked for, to match the loop below, which
    // stops only once the queue exceeds the limit. Were the limit 2, three entries would be kept.
    std::vector<AchievementCacheEntry> entries = AchievementCache_Decode(
        image.data(), size, size_t(kAchievementQueueLimit) + 1, kAchievementNameBytes, &nameTooLong);
    image = {};
    if (nameTooLong)
        g_DebugConsole->Output("Achievement cache %s: a name longer than %zu bytes, it and the entries after it "
                               "are dropped\n",
                               fileName.c_str(), kAchievementNameBytes);
    else if (read > size && entries.size() <= size_t(kAchievementQueueLimit))
        g_DebugConsole->Output("Achievement cache %s: larger than %zu bytes, the entries past them are dropped\n",
                               fileName.c_str(), kAchievementCacheBytes);
    // The whole restore is written once: the same final bytes as one write
    // per entry.
    for (const AchievementCacheEntry& e : entries) {
        if (int(s.queue.size()) > kAchievementQueueLimit) break;
        s.queue.push_back(e);
    }
    // Dropped or cut-off entries disappear from the file here, since it is rewritten from the
    // restored queue. If no entry could be restored the queue is empty and the file stays
    // unchanged.
    Achievement_WriteCache();
}

// Advances the queue by one state per call: Idle starts a post, Posted and Failed handle its
// outcome, Waiting counts down before the next attempt. An unavailable service or an empty queue
// freezes everything, including a countdown in progress.
void Achievement_ProcessQueue() {
    AchievementState& s = Achievement_State();
    if (!Achievement_Available() || s.queue.empty() || !s.lock) return;
    MutexLock lock(*s.lock);
    switch (s.state) {
    case AchievementPostState::Idle: {
        const AchievementCacheEntry& head = s.queue.front();
        s.hasPosting = true;
        // Set before the back end is called, so an outcome stored during that call is not
        // overwritten afterwards.
        s.state = AchievementPostState::Posting;
        if (head.type == 1) {
            Platform_AchievementCachePostValue(head.type, head.name.c_str(), int32_t(head.value));
        } else if (head.type == 2 || head.type == 3) {
            // For types 2 and 3 the stored 32 bits are a float's bit pattern, not a number to
            // convert: 0x3F800000 is 1.0. memcpy reinterprets them without breaking the aliasing
            // rules.
            float f = 0;
            std::memcpy(&f, &head.value, sizeof f);
            Platform_AchievementCachePost(head.type, head.name.c_str(), f);
        } else {
            // A type that cannot be posted would block the queue for good, so it is dropped. head
            // refers to the erased element and must not be used after this.
            s.queue.erase(s.queue.begin());
            s.hasPosting = false;
            Achievement_WriteCache();
            s.waitSteps = kAchievementRetrySteps;
            s.state = AchievementPostState::Waiting;
        }
        break;
    }
    // Nothing times out here: the state stays until it is changed through Achievement_PostState()
    // or by a reset.
    case AchievementPostState::Posting: break;
    case AchievementPostState::Posted:
        // hasPosting guards against an outcome that belongs to no post, which would otherwise
        // remove an entry that was never sent.
        if (s.hasPosting && !s.queue.empty()) s.queue.erase(s.queue.begin());
        s.hasPosting = false;
        Achievement_WriteCache();
        s.state = AchievementPostState::Idle;
        break;
    case AchievementPostState::Failed:
        s.waitSteps = kAchievementRetrySteps;
        s.state = AchievementPostState::Waiting;
        if (s.hasPosting && !s.queue.empty()) {
            // A copy, because the erase destroys the element. The failed entry goes to the back so
            // that it cannot hold up the others: A, B, C becomes B, C, A.
            AchievementCacheEntry head = s.queue.front();
            s.queue.erase(s.queue.begin());
            s.queue.push_back(head);
            Achievement_WriteCache();
        }
        s.hasPosting = false;
        break;
    case AchievementPostState::Waiting:
        // A count of 2 takes two calls to reach 0 and a third to return to Idle; the fourth call
        // starts the next post.
        if (s.waitSteps > 0)
            --s.waitSteps;
        else
            s.state = AchievementPostState::Idle;
        break;
    }
}

// The queue is saved before the platform is shut down, so unposted entries can be restored by the
// next run.
void PlatformServices_Shutdown() {
    Achievement_WriteCache();
    Platform_Shutdown();
}

// The built-ins.

void F_AchievementAvailable(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, Achievement_Available() ? 1.0 : 0.0);
}

// The result is set to 0 first, so each early return leaves a defined answer. The score and
// increment built-ins below follow the same order.
void F_AchievementPost(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, 0.0);
    if (!Achievement_CheckPostArguments(argc, args)) return;
    // No service takes posts here.
}

void F_AchievementPostScore(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, 0.0);
    if (!Achievement_CheckPostArguments(argc, args)) return;
}

void F_AchievementIncrement(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, 0.0);
    if (!Achievement_CheckPostArguments(argc, args)) return;
}

// The argument is read although its value goes unused, so whatever checking the reader does still
// takes place. The same holds for the other built-ins below that discard what they read.
void F_AchievementEvent(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    g_LogConsole->Output("Calling F_Nimb_AchievementEvent\n");
    PlatformBuiltin_SetReal(result, 0.0);
    Arg_GetString(args, argc, 0);
}

// The service calls that only ask the platform: nothing to do here.
void F_AchievementLogin(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_AchievementLogout(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_AchievementReset(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_AchievementShowAchievements(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_AchievementShowLeaderboards(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_AchievementLoadFriends(RValue*, CInstance*, CInstance*, int, RValue*) {}
void F_AchievementGetChallenges(RValue*, CInstance*, CInstance*, int, RValue*) {}

void F_AchievementLoginStatus(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}

void F_AchievementLoadLeaderboard(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
    for (int i = 1; i < 4; ++i) Arg_GetInt32(args, argc, i);
    PlatformBuiltin_SetReal(result, 0.0);
}

void F_AchievementLoadProgress(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetReal(result, 0.0);
}

void F_AchievementGetInfo(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
    PlatformBuiltin_SetReal(result, 0.0);
}

void F_AchievementSendChallenge(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
    Arg_GetString(args, argc, 1);
    Arg_GetInt32(args, argc, 2);
    Arg_GetInt32(args, argc, 3);
    Arg_GetString(args, argc, 4);
    PlatformBuiltin_SetReal(result, 0.0);
}

void F_AchievementGetPic(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
}

void F_AchievementShow(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetInt32(args, argc, 0);
    Arg_GetString(args, argc, 1);
    // The platform call's third value is 0 when only two are given.
    if (argc > 2) Arg_GetInt32(args, argc, 2);
}

void F_AchievementShowChallengeNotifications(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    for (int i = 0; i < 3; ++i) Arg_GetInt32(args, argc, i);
}

void F_AchievementMapAchievement(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
    Arg_GetString(args, argc, 1);
}

void F_AchievementMapLeaderboard(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
    Arg_GetString(args, argc, 1);
    // The third argument is read only when exactly three are given, so a two-argument call never
    // touches a missing one.
    if (argc == 3) Arg_GetInt32(args, argc, 2);
}

void F_OpenfeintStart(RValue*, CInstance*, CInstance*, int, RValue*) {}

void F_OpenfeintSendChallenge(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    for (int i = 0; i < 3; ++i) Arg_GetString(args, argc, i);
}

void F_OpenfeintSendSocial(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    for (int i = 0; i < 3; ++i) Arg_GetString(args, argc, i);
}

void F_OpenfeintSendInvite(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
}

void F_OpenfeintSetUrl(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetString(args, argc, 0);
}

void F_OpenfeintSendResult(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    Arg_GetInt32(args, argc, 0);
    Arg_GetString(args, argc, 1);
}

void F_OpenfeintAcceptChallenge(RValue* result, CInstance*, CInstance*, int, RValue*) {
    PlatformBuiltin_SetString(result, "");
}

// Answers a request id, or 0 when the arguments are wrong or the file cannot be found or read. The
// file's text is handed on as a zero-terminated string without its size.
void F_CloudFileSave(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, 0.0);
    if (!Achievement_CheckCloudArguments(argc, args)) return;
    const char* name = Arg_GetString(args, argc, 0);
    const std::string path = LoadSave_ExistingPath(name);
    if (path.empty()) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    size_t size = 0;
    char* text = LoadSave_ReadWholeFile(path.c_str(), &size);
    if (!text) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // Taken only after the file has been read, so a failed save uses up no id.
    const int32_t id = HttpRequest_NextId();
    Platform_CloudSave(text, RValue_GetCString(&args[1]), CloudFuncAsync);
    // The text is released as soon as the call returns, so a back end that works later must copy
    // it first.
    MemoryManager::Free(text);
    PlatformBuiltin_SetReal(result, id);
}

void F_CloudStringSave(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    PlatformBuiltin_SetReal(result, 0.0);
    if (!Achievement_CheckCloudArguments(argc, args)) return;
    const int32_t id = HttpRequest_NextId();
    Platform_CloudSave(RValue_GetCString(&args[0]), RValue_GetCString(&args[1]), CloudFuncAsync);
    PlatformBuiltin_SetReal(result, id);
}

// Turns a finished cloud request into a new ds_map, handed back through mapId. The block holds the
// description in its first bytesRead bytes and the result or error text in the rest.
int CloudFuncAsync(HTTP_REQ_CONTEXT* record, void*, int* mapId) {
    // The two sizes come from the back end: keep them inside the block.
    const int32_t capacity = record->data ? std::max<int32_t>(record->capacity, 0) : 0;
    // Keeps both slices inside the block: with capacity 16 and bytesRead 20 the offset becomes 16
    // and the second text is empty. Without data both sizes are 0.
    const int32_t offset = std::clamp<int32_t>(record->bytesRead.load(), 0, capacity);
    const char* bytes = reinterpret_cast<const char*>(record->data);
    g_LogConsole->Output("CloudFuncAsync. nDownloadBufferSize: %d. nDownloadOffset: %d. Buffer: %.*s.\n",
                         record->capacity, record->bytesRead.load(), int(capacity), bytes ? bytes : "");
    const std::string description(bytes ? bytes : "", size_t(offset));
    const std::string rest(bytes ? bytes + offset : "", size_t(capacity - offset));
    // Each text ends at its first zero byte, as the C texts did.
    const std::string descriptionText = description.c_str();
    const std::string restText = rest.c_str();
    const int32_t status = record->httpStatus;
    // A null text makes the pair use its number instead. A negative status fills errorString, 0
    // fills resultString and description, and a positive one fills description alone. The texts
    // point into the local strings above, which must outlive the map's creation.
    const DsMapPair pairs[] = {
        {"id", double(record->requestId), nullptr},
        {"errorString", 0.0, status < 0 ? restText.c_str() : nullptr},
        {"resultString", 0.0, status == 0 ? restText.c_str() : nullptr},
        {"status", double(status), nullptr},
        {"description", 0.0, status >= 0 ? descriptionText.c_str() : nullptr},
    };
    *mapId = DS_CreateMapFromPairs(5, pairs);
    return 67;
}

// An id is answered even when the back end starts nothing, so a nonzero result does not show that
// a synchronisation is under way.
void F_CloudSynchronise(RValue* result, CInstance*, CInstance*, int, RValue*) {
    const int32_t id = HttpRequest_NextId();
    Platform_CloudSynchronise(CloudFuncAsync);
    PlatformBuiltin_SetReal(result, id);
}
