#pragma once
// The operations behind the steam_ built-ins, module by module, and the
// built-ins themselves (declared from the generated list).

#include "core/code/BuiltinFunction.h"

#include <cstdint>
#include <string>

struct HTTP_REQ_CONTEXT;
struct LeaderboardQueueEntry;

// Leaderboards.
double Steam_CreateLeaderboard(const char* name, int sort, int display);
double Steam_DownloadScores(const char* name, int type, int start, int end);
double Steam_UploadScore(const char* name, int32_t score, int bufferId, bool force);
void Steam_RunLeaderboardQueue();
// Drops the requests queued for a board: downloads finish with status -1;
// uploads are answered with a failed upload event only when answerUploads.
void Steam_DropLeaderboardQueue(const char* name, bool answerUploads = false);
void Steam_SendQueuedLeaderboardOp(LeaderboardQueueEntry* entry, uint64_t handle);
int Steam_LeaderboardDownloadEvent(HTTP_REQ_CONTEXT* context, void* userData, int* mapId);
// A persona name as the entries text carries it: '"' and '\' escaped.
std::string Steam_EscapeName(const char* name);

// Whether a folder the service reports may widen the file sandbox: an
// absolute path without a ".." part.
bool Steam_FolderAcceptable(const char* folder);

// What a built-in answers while the service is not running.
enum StoreAnswer {
    kStoreAnswerMinusOne,
    kStoreAnswerZero,
    kStoreAnswerEmpty,
    kStoreAnswerInt64MinusOne,
    kStoreAnswerUndefined,
    // -1, after reading the first argument as an integer.
    kStoreAnswerMinusOneAfterIndex,
};

#define STORE_ROW(name, count, function, answer, ...)                                                          \
    void function(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
#include "net/store/StoreBuiltinList.inc"
