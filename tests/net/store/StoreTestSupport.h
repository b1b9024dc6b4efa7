/*
 * Puts the store layer into a closed world: SetUp installs a fake service, a fake clock, a scratch
 * folder and an event recorder behind global hooks, and TearDown takes them out again. A test
 * calls Start, uses built-ins through Call, Text or Real and then Step, which pumps the service
 * and after that delivers the queued events. The recorder turns each event's map into plain
 * strings in events, so checks can come after the containers are gone. Because the hooks are
 * global, one such fixture can be live at a time.
 */
#pragma once
// Fixture of the store tests: the scripted service, a program folder of
// its own, a fake clock, the built-ins registered into a fresh table and
// called by name, and every Steam event's map copied out while it runs
// (a nested list's size under "<key>#size").

#include "data/file/FileTestSupport.h"

#include "assets/header/GameHeader.h"
#include "core/base/Timing.h"
#include "core/code/BuiltinRegistry.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/services/AsyncLoad.h"
#include "data/services/AsyncRequests.h"
#include "net/store/Store.h"
#include "net/support/StoreFake.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace storetest {

using filetest::Args;
using filetest::CapturedLog;
using filetest::Result;

// "%.17g" prints a whole real without a decimal point, so a real 1 and an Int64 1 both give "1"; a
// test that cares asks for Kind as well.
inline std::string ValueText(const RValue* v) {
    char text[64];
    switch (v->Kind()) {
    case RValueKind::String: return RValue_GetCString(v);
    case RValueKind::Int64: std::snprintf(text, sizeof text, "%" PRId64, v->i64); return text;
    case RValueKind::Undefined: return "undefined";
    default: std::snprintf(text, sizeof text, "%.17g", RValue_ToReal(v)); return text;
    }
}

struct StoreEvent {
    int subtype = 0;
    std::map<std::string, std::string> map;
    const std::string& operator[](const char* key) const {
        static const std::string none = "<none>";
        auto found = map.find(key);
        return found == map.end() ? none : found->second;
    }
};

class StoreWorld : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        program = root + "/program";
        std::filesystem::create_directories(program);
        fake = std::make_unique<FakeStoreService>();
        Store_SetService(fake.get());
        Store_SetProgramFolder(program + "/");
        savedAppId = Game_Header().steamAppId;
        Code_Function_Free();
        // Time stands still until something sleeps; a sleep of 1000000 returns at once and adds
        // that to fakeTime.
        clock.now = [](void* user) { return *static_cast<int64_t*>(user); };
        clock.sleep = [](int64_t us, void* user) { *static_cast<int64_t*>(user) += us; };
        clock.user = &fakeTime;
        Timing_SetPlatformForTest(&clock);
        Async_SetEventHandler(
            [](int subtype, void* user) {
                StoreEvent e;
                e.subtype = subtype;
                DsLockScope lock;
                if (CDS_Map* map = DS_FindMap(AsyncLoad_Get())) {
                    for (DsMapNode* n = map->FindFirst(); n; n = map->Next(n)) {
                        const std::string key = ValueText(&n->key);
                        e.map[key] = ValueText(&n->value);
                        // A nested list is stored as its number with a mark in kind; its size is
                        // read here, while the number still finds the list.
                        if (n->value.kind & kDsMarkNestedList)
                            if (CDS_List* list = DS_FindList(int(RValue_ToReal(&n->value))))
                                e.map[key + "#size"] = std::to_string(list->Size());
                    }
                }
                static_cast<StoreWorld*>(user)->events.push_back(e);
            },
            this);
    }

    void TearDown() override {
        // The layer is reset while its fake still exists. Events left in the queue are then
        // delivered before the handler is removed, and the containers they may refer to are freed
        // after that.
        Store_ResetForTests();
        Async_DispatchPending();
        AsyncRequests_FreeAll();
        Async_SetEventHandler(nullptr, nullptr);
        DS_FreeAll();
        Store_SetService(nullptr);
        Store_SetProgramFolder("");
        Code_Function_Free();
        Game_Header().steamAppId = savedAppId;
        Timing_SetPlatformForTest(nullptr);
        FileWorld::TearDown();
    }

    // Starts the layer for app id (the built-ins registered after).
    void Start(int32_t appId = 480) {
        // The header field is unsigned, so a negative id travels as its bit pattern: -480 is
        // stored as 4294966816.
        Game_Header().steamAppId = uint32_t(appId);
        Steam_Init();
        Steam_RegisterBuiltins();
    }
    // One step's store phase, then the asynchronous phase.
    void Step() {
        Steam_Process();
        Async_DispatchPending();
    }

    // Fills a result passed in because an ASSERT needs a function returning void. For an unknown
    // name it ends this call alone, and the result stays as it was.
    static void Call(Result& result, const char* name, Args& args) {
        BuiltinRoutine routine = filetest::BuiltinNamed(name);
        ASSERT_NE(routine, nullptr) << name;
        routine(&result.value, nullptr, nullptr, args.Count(), args.Data());
    }
    static std::string Text(const char* name, Args& args) {
        Result r;
        Call(r, name, args);
        return ValueText(&r.value);
    }
    static std::string Text(const char* name) {
        Args none;
        return Text(name, none);
    }
    static double Real(const char* name, Args& args) {
        Result r;
        Call(r, name, args);
        EXPECT_TRUE(r.IsReal()) << name << " answered " << ValueText(&r.value);
        return r.Real();
    }
    static double Real(const char* name) {
        Args none;
        return Real(name, none);
    }
    bool Logged(const std::string& text) const { return CapturedLog().find(text) != std::string::npos; }
    int LogCount(const std::string& text) const {
        int n = 0;
        for (size_t at = CapturedLog().find(text); at != std::string::npos; at = CapturedLog().find(text, at + 1)) ++n;
        return n;
    }
    std::vector<StoreEvent> Events(const char* type) const {
        std::vector<StoreEvent> out;
        for (const StoreEvent& e : events)
            if (e["event_type"] == type) out.push_back(e);
        return out;
    }

    std::unique_ptr<FakeStoreService> fake;
    std::string program;
    std::vector<StoreEvent> events;
    int64_t fakeTime = 0;

private:
    TimingPlatform clock{};
    uint32_t savedAppId = 0;
};

} // namespace storetest
