#pragma once
// Fixture of the loader tests: a fresh runtime (built-in variables "x" and
// "room", the core built-ins), consoles captured, files built with the
// data-file builder and loaded through both passes from memory.

#include "ChunkHelpers.h"
#include "support/CoreTestBuiltins.h"
#include "DataFileBuilder.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/options/Options.h"
#include "assets/support/FullFile.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CodeTable.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/BuiltinVariables.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace loadertest {

using namespace databuilder;

// Whether a record or text is used in place in the loaded data image.
inline bool InImage(const void* address) {
    const auto* p = static_cast<const uint8_t*>(address);
    const uint8_t* image = DataFile_Image();
    return image && p && p >= image && p < image + DataFile_ImageLength();
}

inline std::string& Log() {
    static std::string log;
    return log;
}

inline void CaptureConsole(const tagIConsole* console, const char* text, void*) {
    if (console == g_LogConsole) Log() += text;
}

inline bool ReadsNothing(KXObjectBase*, int, RValue*) {
    return false;
}

inline void RegisterCore(int majorVersion) {
    RegisterCoreTestBuiltins(majorVersion);
}

// The smallest sound file: a header of the given version.
inline HeaderFields Header(uint8_t version = 17) {
    HeaderFields h;
    h.bytecodeVersion = version;
    return h;
}

class LoaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_info = GameData_Info();
        GameData_Info() = GameDataInfo{};
        Variable_BuiltIn_Init();
        Variable_BuiltIn_Add("x", ReadsNothing, nullptr, false);
        Variable_BuiltIn_Add("room", ReadsNothing, nullptr, false);
        Code_Function_Free();
        Script_Init();
        CoreBootstrap_SetVariableCounts(0, 0);
        Code_Variable_Init(0, 0, 0);
        DataFile_SetBuiltinRegistration(RegisterCore);
        Runner_SetParameters(0, nullptr);
        Log().clear();
        Console_SetSink(CaptureConsole, nullptr);
    }

    void TearDown() override {
        Script_Free();
        Code_FreeEntries();
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
        FreeGameData();
        Code_Function_Free();
        Variable_BuiltIn_Free();
        CoreBootstrap_SetVariableCounts(0, 0);
        DataFile_SetBuiltinRegistration(nullptr);
        Console_SetSink(nullptr, nullptr);
        Runner_SetParameters(0, nullptr);
        GameData_Info() = m_info;
    }

    // Both passes over the built file; module none or the test's. The
    // result of the second pass (or false when the first refused).
    bool Load(DataFileBuilder& file, CompiledModuleDescriptor* module = nullptr) {
        image = file.Build();
        return LoadImage(module);
    }
    bool LoadImage(CompiledModuleDescriptor* module = nullptr) {
        CoreBootstrap_SetModule(module);
        if (!LoadGameHeader(image.data(), image.size())) return false;
        return LoadGameChunks(image.data(), image.size());
    }
    // The second pass again over the same image, as a restart does.
    bool LoadAgain() { return LoadGameChunks(image.data(), image.size()); }

    std::vector<uint8_t> image;

private:
    GameDataInfo m_info;
};

// A texture page entry of width x height at (sourceX, 0) on its page.
inline PageEntryFields Frame(uint16_t width, uint16_t height, uint16_t sourceX = 0) {
    PageEntryFields e;
    e.sourceX = sourceX;
    e.sourceWidth = e.targetWidth = e.frameWidth = width;
    e.sourceHeight = e.targetHeight = e.frameHeight = height;
    return e;
}

} // namespace loadertest
