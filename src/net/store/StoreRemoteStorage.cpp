// Cloud files: direct calls on the remote-storage interface; only sharing
// answers later, and its answer is only logged.

#include "net/store/StoreBuiltins.h"
#include "net/store/StoreInternal.h"

#include "core/base/Console.h"
#include "core/code/ArgumentReaders.h"
#include "core/memory/MemoryManager.h"
#include "data/file/LoadSave.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Null before the first start-up. The built-ins below treat that like a failed call and answer 0
// or an empty string.
IStoreRemoteStorage* Storage() {
    SteamInterfaceTable* table = Steam_Interfaces();
    return table ? table->remoteStorage : nullptr;
}

class CFileShareResultHandler final : public StoreCallResultHandler {
protected:
    bool OnResult(const void* param, bool ioFailure) override {
        const auto* result = static_cast<const StoreFileShareResult*>(param);
        // The I/O flag comes first, since the result code means something only when the call was
        // answered.
        if (ioFailure)
            g_DebugConsole->Output("File share failed : IO Failure\n");
        else if (result->result != kStoreResultOK)
            g_DebugConsole->Output("File share failed with error: %d\n", result->result);
        else
            g_DebugConsole->Output("File share success\n");
        return true;
    }
};

// Shared by both write built-ins. It answers 1 only when the service took the data, and the sync
// platforms are set only after that.
double FileWrite(const char* name, const void* data, int32_t size) {
    IStoreRemoteStorage* storage = Storage();
    if (!storage) return 0;
    storage->FileForget(name);
    // The service refuses a negative size; it never reaches it.
    if (size < 0 || !storage->FileWrite(name, data, size)) return 0;
    // The mask has all 32 bits set, so no platform is left out.
    storage->SetSyncPlatforms(name, 0xFFFFFFFFu);
    return 1;
}

} // namespace

// The save-area path of a file the game saved, else its path beside the
// game; "" when it is in neither.
std::string Steam_LocalFilePath(const char* name) {
    // The save area is asked first, so a file the game has saved hides one of the same name beside
    // the game.
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_BundlePath(name);
    return {};
}

// Nothing to set up or free: this module keeps no state and fetches the interface on each call.
void Steam_RemoteStorage_Init() {}
void Steam_RemoteStorage_Shutdown() {}

// The size is an upper limit: "abc" with size 10 writes 3 bytes, and with size 2 writes 2. A
// negative size passes through the minimum unchanged and is then refused by FileWrite.
void F_SteamFileWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    const char* data = Arg_GetString(args, argc, 1);
    const int32_t size = Arg_GetInt32(args, argc, 2);
    // Never read past the string: a larger size is cut to its length.
    const int32_t length = int32_t(std::min<size_t>(std::strlen(data), INT32_MAX));
    Steam_SetReal(result, FileWrite(name, data, std::min(size, length)));
}

void F_SteamFileWriteFile(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* cloudName = Arg_GetString(args, argc, 0);
    const char* localName = Arg_GetString(args, argc, 1);
    // Set first, so that the early returns below all answer 0.
    Steam_SetReal(result, 0);
    const std::string path = Steam_LocalFilePath(localName);
    if (path.empty()) {
        g_DebugConsole->Output("Failed to find local file %s\n", localName);
        return;
    }
    size_t size = 0;
    char* block = LoadSave_ReadWholeFile(path.c_str(), &size);
    // The storage interface takes a 32-bit size, so a larger file is refused here before the cast
    // below could change its length.
    if (!block || size > size_t(INT32_MAX)) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        // A file that was read but is too large still owns its block, which has to be freed on
        // this path too.
        if (block) MemoryManager::Free(block);
        return;
    }
    Steam_SetReal(result, FileWrite(cloudName, block, int32_t(size)));
    MemoryManager::Free(block);
}

// Answers the file's text, or "" when the file is missing or empty or cannot be read in full.
void F_SteamFileRead(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    Steam_SetString(result, "");
    IStoreRemoteStorage* storage = Storage();
    if (!storage || !storage->FileExists(name)) {
        g_DebugConsole->Output("File read failed: file does not exist\n");
        return;
    }
    const int32_t size = storage->GetFileSize(name);
    if (size <= 0) return;
    // One byte more than the file, left at zero, because the read does not terminate the text.
    std::vector<char> block(size_t(size) + 1, '\0');
    // A short read counts as a failure, so the game never gets part of a file.
    if (storage->FileRead(name, block.data(), size) != size) return;
    // Passed as a C string, so the text ends at the first zero byte even when the file goes on
    // after it.
    Steam_SetString(result, block.data());
}

void F_SteamFileExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreRemoteStorage* storage = Storage();
    Steam_SetReal(result, storage && storage->FileExists(name) ? 1 : 0);
}

void F_SteamFilePersisted(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreRemoteStorage* storage = Storage();
    Steam_SetReal(result, storage && storage->FilePersisted(name) ? 1 : 0);
}

// 0 can mean an empty file as well as a missing interface; F_SteamFileExists tells whether the
// file is there.
void F_SteamFileSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreRemoteStorage* storage = Storage();
    Steam_SetReal(result, storage ? storage->GetFileSize(name) : 0);
}

void F_SteamFileDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    IStoreRemoteStorage* storage = Storage();
    Steam_SetReal(result, storage && storage->FileDelete(name) ? 1 : 0);
}

// 1 says only that sharing was requested. How it ended comes later, in the handler's log line, and
// the game is not told.
void F_SteamFileShare(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = Arg_GetString(args, argc, 0);
    Steam_SetReal(result, 0);
    if (!Steam_UserLoggedOn()) {
        g_DebugConsole->Output("File share failed: must be logged on\n");
        return;
    }
    IStoreRemoteStorage* storage = Storage();
    // Only a file already in cloud storage can be shared; a local one must first be written there
    // with one of the write built-ins.
    if (!storage || !storage->FileExists(name)) {
        g_DebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return;
    }
    g_DebugConsole->Output("Uploading %s to cloud...\n", name);
    Steam_Track(new CFileShareResultHandler, storage->FileShare(name));
    Steam_SetReal(result, 1);
}

namespace {
// One service call fills both numbers, and the flag picks which to return. Both start at 0, which
// is the answer without an interface.
void Quota(RValue* result, bool total) {
    int32_t totalBytes = 0;
    int32_t available = 0;
    if (IStoreRemoteStorage* storage = Storage()) storage->GetQuota(&totalBytes, &available);
    Steam_SetReal(result, total ? totalBytes : available);
}
} // namespace

void F_SteamGetQuotaTotal(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Quota(result, true);
}

void F_SteamGetQuotaFree(RValue* result, CInstance*, CInstance*, int, RValue*) {
    Quota(result, false);
}

// A missing interface answers 0, just as a disabled cloud does, so the game cannot tell the two
// apart.
void F_SteamIsCloudEnabledForAccount(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreRemoteStorage* storage = Storage();
    Steam_SetReal(result, storage && storage->IsCloudEnabledForAccount() ? 1 : 0);
}

void F_SteamIsCloudEnabledForApp(RValue* result, CInstance*, CInstance*, int, RValue*) {
    IStoreRemoteStorage* storage = Storage();
    Steam_SetReal(result, storage && storage->IsCloudEnabledForApp() ? 1 : 0);
}
