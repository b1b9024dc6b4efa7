#pragma once
// Fixture of the extension tests: a private file world whose game folder
// gets copies of the fixture library under the names a test chooses, the
// extension area installed (its hooks restored afterwards), and every
// definition dropped at the end.

#include "data/file/FileTestSupport.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/DataFileLoader.h"
#include "core/base/DataFileError.h"
#include "core/services/Extensions.h"
#include "data/misc/ExternalCalls.h"
#include "net/extension/Extensions.h"
#include "world/room/RoomRun.h"

#include <filesystem>
#include <string>

namespace exttest {

inline bool KeepExtensionChunk(const uint8_t* body, uint32_t size, uint8_t*) {
    return DataFile_KeepChunk(ChunkId("EXTN"), body, size);
}

class ExtensionWorld : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        m_roomHooks = RoomRun_Hooks();
        Extension_Install();
        ExternalCallsOff = false;
    }
    void TearDown() override {
        Extension_Clear();
        DLL_FreeAll();
        ExternalCallsOff = false;
        DLL_SetEventQueue(nullptr);
        Extension_SetFinder(nullptr);
        DataFile_SetPrepareStep(PrepareStep::Extensions, nullptr);
        DataFile_SetChunkReader(ChunkId("EXTN"), KeepExtensionChunk);
        RoomRun_SetHooks(m_roomHooks);
        FileWorld::TearDown();
    }
    // Copies the fixture library to path (made absolute under the game
    // folder when relative).
    std::string PlaceLibrary(const std::string& path) {
        const std::string full = path.front() == '/' ? path : game + "/" + path;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::filesystem::copy_file(EXTERNAL_CALL_FIXTURE, full, std::filesystem::copy_options::overwrite_existing);
        return full;
    }
    // A call of a definition with real arguments (strings where text is
    // given, in order); the result's text or number.
    static RValue CallReals(int index, std::initializer_list<double> reals) {
        RValue args[kExternalMaxArguments];
        int n = 0;
        for (double r : reals)
            RValue_MakeReal(&args[n++], r);
        RValue result;
        RValue_MakeUndefined(&result);
        DLL_Call(index, n, args, &result);
        return result;
    }
    // How many calls reached the fixture library loaded for path.
    static double LibraryCalls(const char* path) {
        const int calls = DLL_Define(path, "fixture_calls", 0, 0, nullptr, false);
        RValue result = CallReals(calls, {});
        return result.real;
    }

private:
    RoomRunHooks m_roomHooks{};
};

} // namespace exttest
