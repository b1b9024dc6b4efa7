/*
 * Queues buffer saves and loads as linked entries, turns a list of them into one request, does the
 * file work when that request is polled, and answers with a save/load event. A save copies its
 * bytes when it is queued, so later changes to the buffer do not reach the file. A load instead
 * raises the buffer's reference count until the event, or until the entry is dropped. Outside a
 * group a call starts its own request at once; inside one, entries pile up in the pending lists
 * until buffer_async_group_end starts them together.
 */
#include "data/buffer/BufferAsync.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "data/buffer/BufferTable.h"
#include "data/buffer/BufferValues.h"
#include "data/containers/DsNative.h"
#include "data/file/AllowList.h"
#include "data/file/LoadSave.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool s_groupOpen = false;
std::string s_groupName;
// Entries are pushed at the head, so a request works through its files in the reverse order of the
// calls. At most one of the two lists holds entries, because GroupEntryBuffer refuses the other
// direction.
BufferAsyncFile* s_saveList = nullptr;
BufferAsyncFile* s_loadList = nullptr;

// Values of buffer_async_group_option; only "temprloc" acts.
struct GroupOptions {
    std::string subtitle;
    std::string slotTitle;
    bool showDialog = false;
    int32_t savePadIndex = 0;
    int32_t saveSlotSize = 0;
    int32_t vitaOutOfSpaceMessage = 0;
    int32_t accountIndex = -1;
};
// Outlives a single group: the end of a group only puts accountIndex back to -1, and
// BufferAsync_Reset clears the rest.
GroupOptions s_options;

// Frees the old value first, since the built-ins set their result twice: a failure value at the
// start, then the request id.
void SetReal(RValue* result, double value) {
    result->Free();
    BufferValue_SetReal(result, value);
}

void FreeFiles(BufferAsyncFile* node) {
    while (node) {
        // Read before the delete, as the node is gone afterwards.
        BufferAsyncFile* following = node->next;
        std::free(node->name);
        std::free(node->data);
        delete node;
        node = following;
    }
}

// Works from the id and looks the buffer up again. A bad id or a missing buffer is only logged, so
// a cleanup loop goes on to its next entry.
void LowerCount(int id) {
    if (id < 0 || id >= Buffer_TableCapacity()) {
        g_LogConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", id);
        return;
    }
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        g_LogConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                             id);
        return;
    }
    if (--buffer->referenceCount < 0)
        g_LogConsole->Output("Decrementing buffer ref count to less than zero\n");
}

// A load list that never becomes a request gives its buffers back.
void DropLoads(BufferAsyncFile* files) {
    for (BufferAsyncFile* node = files; node; node = node->next)
        LowerCount(node->bufferId);
    FreeFiles(files);
}

bool IsAbsolute(const char* name) {
    const size_t length = std::strlen(name);
    // Takes "C:\a" and "C:/a" but not "C:a". The length test keeps name[2] inside the string, and
    // an empty name falls through to false.
    if (length > 2 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) return true;
    return name[0] == '\\' || name[0] == '/';
}

// Group "slot" and name "a.bin" give "slot/a.bin"; an absolute name ignores the group.
std::string FilePath(const std::string& groupPath, const char* name) {
    if (IsAbsolute(name) || groupPath.empty()) return name;
    return groupPath + "/" + name;
}

// The bytes of [offset, offset + size) that lie inside the buffer.
void SaveRange(const IBuffer* buffer, int offset, int size, int* start, int* count) {
    // With a buffer of 10 bytes, offset 8 and size 5 give start 8 and count 2, while offset -3 and
    // size 5 give start 0 and count 2. The sum is made in 64 bits so that a large offset plus a
    // large size cannot overflow. A negative size counts as 0, and using from as the lower bound
    // keeps the count from going below zero.
    const int64_t from = std::clamp<int64_t>(offset, 0, buffer->size);
    const int64_t to = std::clamp<int64_t>(int64_t(offset) + std::max(size, 0), from, buffer->size);
    const int64_t n = to - from;
    *start = static_cast<int>(from);
    *count = static_cast<int>(n);
}

int StartQueued(bool save, const char* group, bool grouped) {
    return BufferAsync_Start(save, save ? s_saveList : s_loadList, group, grouped);
}

} // namespace

// Takes over the file list, which the destructor frees, and keeps its own copy of the group name;
// a null group becomes an empty string.
ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(BufferAsyncFile* fileList, const char* group,
                                                         bool saving, bool grouped)
    : HTTP_REQ_CONTEXT(nullptr, 0, BufferAsync_OnEvent, nullptr, nullptr, false), files(fileList),
      groupName(strdup(group ? group : "")), save(saving ? 1 : 0), groupFlag(grouped ? 1 : 0) {
    poll = BufferAsync_Poll;
}

// Frees the entries without touching buffer reference counts; for loads, BufferAsync_OnEvent has
// that task.
ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
    FreeFiles(files);
    std::free(groupName);
}

int BufferAsync_Start(bool save, BufferAsyncFile* files, const char* groupName, bool groupFlag) {
    // The list being started is unhooked first, so the cleanup below frees only leftover entries
    // and not the files of this request.
    if (files == s_saveList) s_saveList = nullptr;
    if (files == s_loadList) s_loadList = nullptr;
    FreeFiles(s_saveList);
    DropLoads(s_loadList);
    s_saveList = nullptr;
    s_loadList = nullptr;

    // A single file cannot be mixed, so only longer load lists are checked. Of three files, one or
    // two found in the bundle refuse the group, while none or all three let it through.
    if (!save && files && files->next) {
        int numFiles = 0, numBundleFiles = 0;
        for (BufferAsyncFile* node = files; node; node = node->next) {
            g_LogConsole->Output("LOAD: checking file %s\n", node->name);
            ++numFiles;
            if (LoadSave_BundleFileExists(node->name)) ++numBundleFiles;
        }
        g_LogConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", numFiles, numBundleFiles);
        if (numBundleFiles > 0 && numBundleFiles < numFiles) {
            // The entries go before the error is raised, so the buffers get their counts back even
            // if the raise does not return here.
            DropLoads(files);
            Error_Report("Do not mix buffer loads from bundle and savedata in one group.");
            return -1;
        }
    }
    auto* request = new ASYNC_SAVE_LOAD_REQ_CONTEXT(files, groupName, save, groupFlag);
    return request->requestId;
}

void BufferAsync_Poll(HTTP_REQ_CONTEXT* record) {
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(record);
    // Later polls of a finished request must not repeat the file work.
    if (request->state.load(std::memory_order_acquire) == kHttpStateFinished) return;
    if (request->save) {
        const std::string groupPath = LoadSave_SavePath(request->groupName);
        for (BufferAsyncFile* node = request->files; node; node = node->next) {
            const std::string path = FilePath(groupPath, node->name);
            static const uint8_t kNothing = 0;
            // An entry without bytes still needs a valid pointer, and is written with length 0. A
            // failed file clears the status but does not stop the files after it.
            if (!LoadSave_WriteSaveFile(path.c_str(), node->data ? node->data : &kNothing,
                                        static_cast<size_t>(std::max(node->size, 0)))) {
                LoadSave_ReportFailedSave("buffer_save_async", path.c_str());
                request->status = 0;
            }
        }
    } else {
        // A load uses the group name itself as the folder, where a save asks LoadSave_SavePath. An
        // ungrouped load of "a.bin" therefore tries "default/a.bin" first and then plain "a.bin".
        const std::string groupPath = request->groupName;
        for (BufferAsyncFile* node = request->files; node; node = node->next) {
            const std::string path = FilePath(groupPath, node->name);
            size_t length = 0;
            char* block = LoadSave_ReadExistingFile(path.c_str(), &length);
            if (!block) block = LoadSave_ReadExistingFile(node->name, &length);
            if (!block) {
                request->status = 0;
                continue;
            }
            // The buffer is looked up by id at this point; if it is gone, the block is just
            // released.
            if (IBuffer* buffer = Buffer_Get(node->bufferId)) {
                IBuffer_CopyFromMemory(buffer, block, static_cast<int64_t>(length), 0, node->size,
                                       node->offset, buffer->type == buffer_grow, false, false);
            }
            MemoryManager::Free(block);
        }
    }
    // Stored last, with release order, so that a thread which reads the finished state with
    // acquire also sees the final status.
    request->state.store(kHttpStateFinished, std::memory_order_release);
}

int BufferAsync_OnEvent(HTTP_REQ_CONTEXT* record, void*, int* mapId) {
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(record);
    // Undoes the increment of buffer_load_async for every entry, whether or not its file could be
    // read.
    if (!request->save)
        for (BufferAsyncFile* node = request->files; node; node = node->next)
            LowerCount(node->bufferId);
    const DsMapPair pairs[] = {
        {"id", static_cast<double>(request->requestId), nullptr},
        {"status", static_cast<double>(request->status), nullptr},
        {"error", static_cast<double>(request->error), nullptr},
    };
    *mapId = DS_CreateMapFromPairs(3, pairs);
    return kAsyncEventSaveLoad;
}

// Requests already started own their files and are left alone.
void BufferAsync_Reset() {
    FreeFiles(s_saveList);
    DropLoads(s_loadList);
    s_saveList = nullptr;
    s_loadList = nullptr;
    s_groupOpen = false;
    s_groupName.clear();
    s_options = GroupOptions{};
}

// The buffer of argument 0 for a group entry, or null (reported) when the
// group already holds entries of the other direction or the id is bad.
static IBuffer* GroupEntryBuffer(const BufferAsyncFile* otherList, int argc, RValue* args, int* id) {
    if (otherList) {
        Error_Report("mixing async save and loads in the same group");
        return nullptr;
    }
    *id = Arg_GetInt32(args, argc, 0);
    IBuffer* buffer = Buffer_Get(*id);
    if (!buffer) Error_Report("Illegal Buffer Index %d", *id);
    return buffer;
}

// The result stays -1 on an error and also inside an open group, where the id comes from
// buffer_async_group_end.
void buffer_save_async(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    int id = -1;
    IBuffer* buffer = GroupEntryBuffer(s_loadList, argc, args, &id);
    if (!buffer) return;
    const char* name = Arg_GetString(args, argc, 1);
    int start = 0, count = 0;
    SaveRange(buffer, Arg_GetInt32(args, argc, 2), Arg_GetInt32(args, argc, 3), &start, &count);
    // Stores the clamped range, not the arguments. A count of 0 leaves data null, which the poll
    // handles.
    auto* node = new BufferAsyncFile{s_saveList, id, strdup(name), nullptr, count, start};
    if (count > 0) {
        node->data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count)));
        if (node->data) {
            std::memcpy(node->data, buffer->data + start, static_cast<size_t>(count));
        } else {
            node->size = 0;
        }
    }
    s_saveList = node;
    if (s_groupOpen) return;
    SetReal(result, StartQueued(true, "default", false));
}

void buffer_load_async(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    int id = -1;
    IBuffer* buffer = GroupEntryBuffer(s_saveList, argc, args, &id);
    if (!buffer) return;
    const char* name = Arg_GetString(args, argc, 1);
    const int offset = Arg_GetInt32(args, argc, 2);
    const int size = Arg_GetInt32(args, argc, 3);
    // Makes buffer_delete refuse this buffer while the load is pending. Offset and size are kept
    // unclamped, since the file's length is not known yet.
    ++buffer->referenceCount;
    s_loadList = new BufferAsyncFile{s_loadList, id, strdup(name), nullptr, size, offset};
    if (s_groupOpen) return;
    SetReal(result, StartQueued(false, "default", false));
}

void buffer_async_group_begin(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    if (s_groupOpen) {
        Error_Report("only one buffer group at a time");
        return;
    }
    const char* name = Arg_GetString(args, argc, 0);
    // The name becomes one folder part of a path, so a separator in it would change the depth. An
    // empty name passes.
    if (std::strpbrk(name, " \t\r\n\\/")) {
        Error_Report("Group name should not contain whitespace or slash characters.");
        return;
    }
    s_groupName = name;
    s_groupOpen = true;
}

void buffer_async_group_end(RValue* result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, -1);
    if (!s_groupOpen) {
        Error_Report("no matching buffer_group_begin");
        return;
    }
    // The group closes before anything is raised, so an error cannot leave
    // it open for good.
    const std::string group = s_groupName;
    s_groupOpen = false;
    s_groupName.clear();
    // The account index holds for one group only.
    s_options.accountIndex = -1;
    if (s_loadList) {
        SetReal(result, StartQueued(false, group.c_str(), true));
    } else if (s_saveList) {
        SetReal(result, StartQueued(true, group.c_str(), true));
    } else {
        Error_Report("no content in group to save");
    }
}

// Answers 1 for the subtitle, slot title and dialog options only; the other known options give 0,
// just as an unknown one does.
void buffer_async_group_option(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, 0);
    const std::string option = Arg_GetString(args, argc, 0);
    if (option == "subtitle") {
        s_options.subtitle = Arg_GetString(args, argc, 1);
        SetReal(result, 1);
    } else if (option == "slottitle") {
        s_options.slotTitle = Arg_GetString(args, argc, 1);
        SetReal(result, 1);
    } else if (option == "showdialog") {
        s_options.showDialog = Arg_GetBool(args, argc, 1);
        SetReal(result, 1);
    } else if (option == "temprloc") {
        // Takes effect at once, without waiting for a group to end.
        LoadSave_AddTempLocation(Arg_GetString(args, argc, 1));
    } else if (option == "savepadindex") {
        s_options.savePadIndex = Arg_GetInt32(args, argc, 1);
    } else if (option == "saveslotsize") {
        s_options.saveSlotSize = Arg_GetInt32(args, argc, 1);
    } else if (option == "vita_outofspace_msg") {
        s_options.vitaOutOfSpaceMessage = Arg_GetInt32(args, argc, 1);
    } else if (option == "accountindex") {
        s_options.accountIndex = Arg_GetInt32(args, argc, 1);
    } else {
        g_LogConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
    }
}
