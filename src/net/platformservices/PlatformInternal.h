#pragma once
// What the files of the platform-service family share, and what tests reach.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/platformservices/PlatformServices.h"

// The achievement cache: pending posts, kept in "<prefix>achievementcache.dat"
// in the save area as {u32 type, name, NUL, u32 value} records.
struct AchievementCacheEntry {
    uint32_t type;
    std::string name;
    uint32_t value; // int32 for type 1, float bits for types 2 and 3
};
enum class AchievementPostState { Idle, Posting, Posted, Failed, Waiting };

// The largest queue: an addition to a queue holding more is dropped.
constexpr int kAchievementQueueLimit = 2048;
constexpr int kAchievementRetrySteps = 600;

void Achievement_ResetQueue();
// Restores the queue from the file, when the queue is empty: each entry is
// appended while the queue holds at most 2048, and the file is rewritten.
void Achievement_ReadCache();
// Writes the queue's file image in one replacing write; nothing when empty.
void Achievement_WriteCache();
void Achievement_ProcessQueue();
const std::vector<AchievementCacheEntry>& Achievement_Queue();
std::string Achievement_CacheFileName();
// The file image of entries, and entries parsed from an image: parsing stops
// at the first entry cut short (no NUL after the name, or fewer than four
// value bytes); the whole entries before it are kept.
std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementCacheEntry>& entries);
// At most `most` entries are read: a cache file of millions would otherwise
// all be held before the queue's limit drops them. Parsing also stops at a
// name longer than `longestName` bytes (*nameTooLong then set).
std::vector<AchievementCacheEntry> AchievementCache_Decode(const uint8_t* bytes, size_t size,
                                                           size_t most = SIZE_MAX, size_t longestName = SIZE_MAX,
                                                           bool* nameTooLong = nullptr);
// The longest name a restored entry may have, and so the most bytes of the
// cache file that are read: a planted file of gigabytes must not be held.
constexpr size_t kAchievementNameBytes = 1024;
constexpr size_t kAchievementCacheBytes = size_t(kAchievementQueueLimit + 1) * (kAchievementNameBytes + 9);
// The post state machine, for a back end that reports outcomes.
AchievementPostState& Achievement_PostState();
int& Achievement_WaitSteps();
// The number of cache-file writes so far.
int Achievement_CacheWrites();

// The process callback of a cloud request: its block holds a description
// of bytesRead bytes, then a result or error text up to the capacity. Builds
// the Cloud event's map ("id", "errorString", "resultString", "status",
// "description") and answers 67.
struct HTTP_REQ_CONTEXT;
int CloudFuncAsync(HTTP_REQ_CONTEXT* record, void* userData, int* mapId);

void ScriptCallbacks_Reset();

const BuiltinRow* PlatformOther_List(PlatformList list, int* count);

// The debug console's lines of the family (tests read them).
void PlatformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
