#pragma once
// Asynchronous buffer saves and loads: buffer contents queued to be written
// to, or read from, files of the save area, alone or as a named group. The
// file work happens at the request's first poll by the pump, all at once on
// the main thread; the save/load event (72) reports it with an async_load map
// {"id", "status", "error"}.

#include "core/code/BuiltinFunction.h"
#include "data/services/AsyncRequests.h"

#include <cstdint>

// One file of a request.
struct BufferAsyncFile {
    BufferAsyncFile* next;
    int32_t bufferId;
    char* name;    // malloc'd copy
    uint8_t* data; // a save's copy of the bytes (malloc); null for a load
    int32_t size;  // a load's -1 reads the whole file
    int32_t offset;
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT(BufferAsyncFile* fileList, const char* group, bool saving, bool grouped);
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override;

    BufferAsyncFile* files = nullptr;
    char* groupName = nullptr;
    int32_t save = 0;
    int32_t status = 1; // 0 once any file failed
    int32_t error = 0;
    int32_t groupFlag = 0;
};

// Starts a request over files (both pending lists are emptied); the request
// id, or -1 (raising the mixing error) for a load group whose files lie
// partly in the game's folder.
int BufferAsync_Start(bool save, BufferAsyncFile* files, const char* groupName, bool groupFlag);
void BufferAsync_Poll(HTTP_REQ_CONTEXT* request);
int BufferAsync_OnEvent(HTTP_REQ_CONTEXT* request, void* userData, int* mapId);

// Drops the open group, the pending lists (lowering the loads' buffer
// counts) and the options (shutdown, tests).
void BufferAsync_Reset();

#define BUFFER_ASYNC_BUILTIN(name)                                                                           \
    void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
BUFFER_ASYNC_BUILTIN(buffer_save_async);
BUFFER_ASYNC_BUILTIN(buffer_load_async);
BUFFER_ASYNC_BUILTIN(buffer_async_group_begin);
BUFFER_ASYNC_BUILTIN(buffer_async_group_end);
BUFFER_ASYNC_BUILTIN(buffer_async_group_option);
#undef BUFFER_ASYNC_BUILTIN
