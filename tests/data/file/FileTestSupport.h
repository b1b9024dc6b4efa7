/*
 * Gives file tests their surroundings and a way to call built-ins without a running script.
 * FileWorld points process-wide settings at throwaway folders in SetUp and puts them back in
 * TearDown, while its EnvSave members restore the environment when the fixture is destroyed. Args
 * builds an argument list, CallInto hands it to a routine, and Result owns the value that comes
 * back.
 */
#pragma once
// A private file world for each test: a fresh folder holding the game's
// folder (also the current directory), the user's data folder (through
// XDG_DATA_HOME) with the save area in it, a temporary area (TMPDIR) and an
// outside folder. The real home is never touched. Log lines are captured.

#include "core/support/ErrorTestSupport.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/services/GameDataInfo.h"
#include "core/services/GameOptions.h"
#include "core/services/ShellServices.h"
#include "data/file/AllowList.h"
#include "data/file/FileSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace filetest {

// Remembers one environment variable and puts it back on destruction.
struct EnvSave {
    explicit EnvSave(const char* n) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        // Copied, because a later setenv may invalidate the pointer from getenv.
        if (v) value = v;
    }
    ~EnvSave() {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
    // Not copied, so it must outlive the object; the fixture passes string literals.
    const char* name;
    // Tells an unset variable from one set to empty text, so the first is unset again instead of
    // being left empty.
    bool had = false;
    std::string value;
};

// One string for the whole process, shared by all tests, so a test that checks exact text clears
// it first.
inline std::string& CapturedLog() {
    static std::string text;
    return text;
}

// Text for other consoles is dropped.
inline void CaptureConsole(const tagIConsole* console, const char* text, void*) {
    if (console == g_LogConsole || console == g_DebugConsole) CapturedLog() += text;
}

class FileWorld : public errtest::ErrorFixture {
protected:
    void SetUp() override {
        ErrorFixture::SetUp();
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a literal.
        char pattern[] = "/tmp/runner-file-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        game = root + "/game";
        save = root + "/xdg/TestGame";
        temp = root + "/tmp";
        outside = root + "/outside";
        for (const std::string& d : {game, temp, outside, root + "/xdg"})
            std::filesystem::create_directories(d);
        previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(game);
        // Environment and game name are set before the save path is reset and read, since that
        // path is built from them: root/xdg plus TestGame.
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
        Support_InitTempDirectory();
        savedName = GameData_Info().gameName;
        GameData_Info().gameName = "TestGame";
        savedFlags = GameOptions_Flags;
        GameOptions_Flags = 0;
        Platform_SetDataDirectory((game + "/").c_str());
        Platform_ResetSavePrePend();
        Runner_SetWorkingDirectory(nullptr);
        Runner_SetParentWorkingDirectory(nullptr);
        LoadSave_ClearAllowLists();
        Console_SetSink(CaptureConsole, nullptr);
        // Stops the test before its body runs if the redirection did not work, so nothing is
        // written to another save area.
        ASSERT_EQ(std::string(Platform_GetSavePrePend()), save + "/");
        // The sink is already active, so lines logged during setup are discarded here.
        CapturedLog().clear();
    }

    void TearDown() override {
        Console_SetSink(nullptr, nullptr);
        LoadSave_ClearAllowLists();
        Runner_SetWorkingDirectory(nullptr);
        Platform_SetDataDirectory(nullptr);
        Platform_ResetSavePrePend();
        GameOptions_Flags = savedFlags;
        GameData_Info().gameName = savedName;
        // Leaves the game folder before the tree that contains it is removed.
        std::filesystem::current_path(previousDirectory);
        // With an error code, a failed cleanup does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root, ec);
        ErrorFixture::TearDown();
    }

    // Creates missing parent folders and replaces an existing file.
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Looks at the entry itself without following links, so a dangling link still counts as
    // existing.
    static bool Exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
    }

    std::string root, game, save, temp, outside;

private:
    // These are initialized before SetUp changes the variables and destroyed after TearDown, so
    // they hold the outer values.
    EnvSave xdg{"XDG_DATA_HOME"};
    EnvSave tmpdir{"TMPDIR"};
    std::filesystem::path previousDirectory;
    std::string savedName;
    uint32_t savedFlags = 0;
};

// Arguments of a built-in call, released with the list.
class Args {
public:
    Args() = default;
    // A copy would free the same values a second time.
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    ~Args() {
        for (RValue& v : values)
            v.Free();
    }
    // Returns the list, so calls can be chained in argument order.
    Args& Str(const char* text) {
        RValue v;
        RValue_MakeUndefined(&v);
        v.AssignCString(text);
        values.push_back(v);
        return *this;
    }
    Args& Num(double real) {
        RValue v;
        v.flags = 0;
        v.kind = static_cast<uint32_t>(RValueKind::Real);
        v.real = real;
        values.push_back(v);
        return *this;
    }
    Args& I64(int64_t value) {
        RValue v;
        v.flags = 0;
        v.kind = static_cast<uint32_t>(RValueKind::Int64);
        v.i64 = value;
        values.push_back(v);
        return *this;
    }
    Args& Undef() {
        RValue v;
        values.push_back(*RValue_MakeUndefined(&v));
        return *this;
    }
    int Count() { return static_cast<int>(values.size()); }
    // The pointer is valid only until another argument is added, which may move the storage.
    RValue* Data() { return values.empty() ? nullptr : values.data(); }
    std::vector<RValue> values;
};

// The result of one built-in call, released with it.
struct Result {
    // Starts as undefined, so a routine that never sets its result is seen as returning undefined.
    Result() { RValue_MakeUndefined(&value); }
    ~Result() { value.Free(); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    bool IsReal() const { return value.Kind() == RValueKind::Real; }
    bool IsUndefined() const { return value.Kind() == RValueKind::Undefined; }
    // The odd fallback makes a result of the wrong kind fail a comparison with 0, 1 or -1 instead
    // of passing by chance.
    double Real() const { return IsReal() ? value.real : -12345.0; }
    std::string Text() const { return errtest::TextOf(&value); }
    RValue value;
};

// Both instance arguments are null, so only routines that work without an instance can be called
// this way.
template <typename Routine> void CallInto(Result& result, Routine routine, Args& args) {
    routine(&result.value, nullptr, nullptr, args.Count(), args.Data());
}

// The built-in registered under name, or null.
inline BuiltinRoutine BuiltinNamed(const char* name) {
    int number = -1;
    if (!Code_Function_Find(name, &number) || number < 0 || number >= Builtin_Count()) return nullptr;
    return Builtin_Get(number)->function;
}

} // namespace filetest
