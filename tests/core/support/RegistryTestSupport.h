#pragma once
// Fixture of the registry tests (built-ins, scripts, code table): every
// registry starts and ends empty, the data-file settings, the module, the
// options and the error flags are restored, and console text is captured.

#include "core/base/Console.h"
#include "core/base/DataFileError.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CodeTable.h"
#include "core/code/CoreBootstrap.h"
#include "core/code/ScriptRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/GameDataInfo.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace regtest {

struct Captured {
    std::string log;
    std::string debug;
};

inline Captured& Console() {
    static Captured captured;
    return captured;
}

inline void CaptureConsole(const tagIConsole* console, const char* text, void*) {
    if (console == g_LogConsole) Console().log += text;
    if (console == g_DebugConsole) Console().debug += text;
}

inline void Word(std::vector<uint8_t>& out, uint32_t w) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}

// A data-file image: texts and script records at known offsets.
struct DataImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0xEE); // the file's header bytes

    uint32_t Text(const char* text) {
        const auto offset = uint32_t(bytes.size());
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        return offset;
    }
    // A record {name offset, code index or text offset}.
    uint32_t Record(uint32_t nameOffset, uint32_t second) {
        const auto offset = uint32_t(bytes.size());
        Word(bytes, nameOffset);
        Word(bytes, second);
        return offset;
    }
    uint32_t Script(const char* name, uint32_t codeIndex) { return Record(Text(name), codeIndex); }
};

// A chunk {count, offsets}.
inline std::vector<uint8_t> Chunk(std::initializer_list<uint32_t> offsets) {
    std::vector<uint8_t> chunk;
    Word(chunk, uint32_t(offsets.size()));
    for (uint32_t offset : offsets)
        Word(chunk, offset);
    return chunk;
}

inline bool Load(const std::vector<uint8_t>& chunk, const DataImage& image) {
    return Script_Load(chunk.data(), chunk.size(), image.bytes.data(), image.bytes.size(), 0);
}

// The message of the report body raises, or "" when it raised none.
template <typename Body> std::string ReportOf(Body body) {
    try {
        body();
    } catch (const KXQVLException& e) {
        return e.Message();
    }
    return "";
}

// The message of the data-file refusal body throws, or "" when it threw none.
template <typename Body> std::string DataRefusalOf(Body body) {
    try {
        body();
    } catch (const DataFileError& e) {
        return e.what();
    }
    return "";
}

inline RValue Undefined() {
    RValue value;
    value.i64 = 0;
    value.flags = 0;
    value.kind = uint32_t(RValueKind::Undefined);
    return value;
}

inline RValue Real(double v) {
    RValue value = Undefined();
    value.kind = uint32_t(RValueKind::Real);
    value.real = v;
    return value;
}

// A string value the test releases with Free.
inline RValue String(const char* text) {
    RValue value = Undefined();
    RValue_SetString(&value, text);
    return value;
}

inline std::string TextOf(const RValue& value) {
    if (value.Kind() != RValueKind::String || !value.str) return "<not a string>";
    return value.str->Text();
}

class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_info = GameData_Info();
        m_module = CoreBootstrap_Module();
        m_options = Runner_Options();
        m_suppressed = Error_Suppressed;
        m_pending = Error_Pending;
        GameData_Info() = GameDataInfo{};
        Error_Suppressed = false;
        Error_Pending = false;
        Script_Init();
        Code_FreeEntries();
        Code_Function_Free();
        Console() = Captured{};
        Console_SetSink(CaptureConsole, nullptr);
    }

    void TearDown() override {
        Script_Free();
        Code_FreeEntries();
        Code_Function_Free();
        // Scripts and code objects go before the game's objects.
        if (GC_GlobalObject()) CoreBootstrap_Shutdown();
        Console_SetSink(nullptr, nullptr);
        Error_Pending = m_pending;
        Error_Suppressed = m_suppressed;
        Runner_Options() = m_options;
        CoreBootstrap_SetModule(m_module);
        GameData_Info() = m_info;
    }

private:
    GameDataInfo m_info;
    const CompiledModuleDescriptor* m_module = nullptr;
    RunnerOptions m_options;
    bool m_suppressed = false;
    bool m_pending = false;
};

} // namespace regtest
