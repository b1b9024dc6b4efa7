// The file-name built-ins and the zenity back end, with a zenity stand-in
// script on PATH that records its arguments and prints a scripted answer.

#include "data/file/FileTestSupport.h"

#include "core/code/BuiltinRegistry.h"
#include "data/file/AllowList.h"
#include "platform/DialogHost.h"
#include "platform/ZenityDialogs.h"
#include "shell/dialog/Dialogs.h"
#include "shell/dialog/FileDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Writes one argument per line and replaces the file on each run, so it holds only the latest
// call. The answer is printed for exit code 0 alone. A flood puts 70000 bytes ahead of it, and the
// change to / affects just the script's own process.
constexpr const char* kZenityStubScript = R"(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done > "$ZENITY_STUB_ARGS"
cd /
if [ -n "$ZENITY_STUB_FLOOD" ]; then head -c 70000 /dev/zero | tr '\0' a; fi
code=${ZENITY_STUB_EXIT:-0}
if [ "$code" = 0 ]; then printf '%s\n' "$ZENITY_STUB_ANSWER"; fi
exit "$code"
)";

// Registration runs once per process, guarded by the static flag, since the tests share one
// built-in table. An unknown name or a number without an entry gives nullptr, which Call reports
// as a test failure.
BuiltinRoutine FileDialogsTest_Builtin(const char* name) {
    static bool registered = false;
    if (!registered) {
        FileDialogs_RegisterFunctions();
        Dialogs_RegisterFunctions();
        registered = true;
    }
    int number = -1;
    if (!Code_Function_Find(name, &number)) return nullptr;
    const BuiltinFunction* entry = Builtin_Get(number);
    return entry ? entry->function : nullptr;
}

// Test and stub talk through the environment: the answer, exit code and flood switch go in, and
// the argument file comes back out. Tests change those variables after SetUp and before Call,
// because the script reads them when it starts.
class FileDialogsTest : public filetest::FileWorld {
protected:
    void SetUp() override {
        // The base must run first: the paths below are built from root.
        FileWorld::SetUp();
        stubFolder = root + "/bin";
        std::filesystem::create_directories(stubFolder);
        WriteFile(stubFolder + "/zenity", kZenityStubScript);
        // Without the execute bit a PATH search would not run the script.
        chmod((stubFolder + "/zenity").c_str(), 0755);
        argsFile = root + "/zenity-args";
        // The stub folder comes first so that it hides an installed zenity. The system folders
        // stay because the script itself needs head and tr.
        setenv("PATH", (stubFolder + ":/usr/bin:/bin").c_str(), 1);
        setenv("ZENITY_STUB_ARGS", argsFile.c_str(), 1);
        unsetenv("ZENITY_STUB_EXIT");
        unsetenv("ZENITY_STUB_FLOOD");
        platform::DialogHost_Set(&platform::DialogHost_Sdl());
    }
    void TearDown() override {
        platform::DialogHost_Set(nullptr);
        unsetenv("ZENITY_STUB_ARGS");
        unsetenv("ZENITY_STUB_ANSWER");
        unsetenv("ZENITY_STUB_EXIT");
        unsetenv("ZENITY_STUB_FLOOD");
        FileWorld::TearDown();
    }

    std::string Call(const char* name, std::vector<std::string> arguments) {
        filetest::Args args;
        for (const std::string& a : arguments) args.Str(a.c_str());
        filetest::Result result;
        BuiltinRoutine routine = FileDialogsTest_Builtin(name);
        if (!routine) {
            ADD_FAILURE() << name << " is not registered";
            return "<none>";
        }
        routine(&result.value, nullptr, nullptr, args.Count(), args.Data());
        return result.Text();
    }
    // Splits on newlines: "a\nb\n" gives two entries, as the last newline leaves nothing to read.
    // An empty argument still yields an empty entry, and an argument containing a newline would
    // appear as several.
    std::vector<std::string> StubArguments() {
        std::vector<std::string> lines;
        std::string text = ReadFile(argsFile);
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            // Must come before the step below: npos + 1 wraps to 0 and the loop would start over
            // without end.
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return lines;
    }
    static bool Has(const std::vector<std::string>& list, const std::string& item) {
        for (const std::string& entry : list)
            if (entry == item) return true;
        return false;
    }

    // Built with the fixture, before SetUp replaces PATH. TearDown does not touch PATH itself.
    filetest::EnvSave pathSave{"PATH"};
    std::string stubFolder;
    std::string argsFile;
};

TEST_F(FileDialogsTest, SaveAddsTheFiltersDefaultExtensionAndGrantsWriting) {
    // Typed without an extension, so the ".txt" expected below can only come from the filter.
    const std::string typed = outside + "/notes";
    setenv("ZENITY_STUB_ANSWER", typed.c_str(), 1);
    const std::string chosen = Call("get_save_filename", {"Text files|*.txt", ""});
    EXPECT_EQ(chosen, typed + ".txt");
    const std::vector<std::string> args = StubArguments();
    EXPECT_TRUE(Has(args, "--file-selection"));
    EXPECT_TRUE(Has(args, "--save"));
    EXPECT_TRUE(Has(args, "--confirm-overwrite"));
    EXPECT_TRUE(Has(args, "--file-filter=Text files | *.txt"));
    EXPECT_TRUE(LoadSave_IsAllowedPath(g_WriteAllowList, chosen));
    EXPECT_FALSE(LoadSave_IsAllowedPath(g_ReadAllowList, chosen)) << "saving grants no reading";
}

TEST_F(FileDialogsTest, OpenGrantsReadingOnlyAndAnEmptyFilterListsNoTypes) {
    const std::string picked = outside + "/data.bin";
    WriteFile(picked, "x");
    setenv("ZENITY_STUB_ANSWER", picked.c_str(), 1);
    EXPECT_EQ(Call("get_open_filename", {"", "start.bin"}), picked);
    const std::vector<std::string> args = StubArguments();
    EXPECT_FALSE(Has(args, "--save"));
    EXPECT_TRUE(Has(args, "--filename=start.bin"));
    // A search with rfind limited to position 0 gives 0 exactly when the argument starts with the
    // prefix, so this rejects filter arguments whatever their pattern.
    for (const std::string& a : args) EXPECT_NE(a.rfind("--file-filter", 0), 0u) << a;
    EXPECT_TRUE(LoadSave_IsAllowedPath(g_ReadAllowList, picked));
    EXPECT_FALSE(LoadSave_IsAllowedPath(g_WriteAllowList, picked));
    EXPECT_FALSE(LoadSave_IsAllowedPath(g_ReadAllowList, picked + "x")) << "the whole path must match";
}

TEST_F(FileDialogsTest, ExtendedFormsPassFolderTitleAndEveryPattern) {
    setenv("ZENITY_STUB_ANSWER", (outside + "/a.png").c_str(), 1);
    Call("get_open_filename_ext", {"Images|*.png;*.jpg|All|*.*", "a.png", outside, "Pick one"});
    const std::vector<std::string> args = StubArguments();
    EXPECT_TRUE(Has(args, "--title=Pick one"));
    // The start name "a.png" is joined to the folder argument with a slash, whereas the plain form
    // above passes the name alone.
    EXPECT_TRUE(Has(args, "--filename=" + outside + "/a.png"));
    // Each name and pattern pair becomes an argument of its own, and the semicolon between
    // patterns turns into a space.
    EXPECT_TRUE(Has(args, "--file-filter=Images | *.png *.jpg"));
    EXPECT_TRUE(Has(args, "--file-filter=All | *.*"));
}

TEST_F(FileDialogsTest, CancelFailureAndFloodGiveTheEmptyStringAndGrantNothing) {
    const struct {
        const char* name;
        const char* exitCode;
        bool flood;
        bool noZenity;
    } cases[] = {
        {"cancelled", "1", false, false},
        {"zenity failed", "3", false, false},
        {"output past the bound", nullptr, true, false},
        {"zenity not installed", nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An answer is ready in each case, so an empty result shows that it was withheld or
        // refused, not that there was none.
        setenv("ZENITY_STUB_ANSWER", (outside + "/x.txt").c_str(), 1);
        if (c.exitCode) setenv("ZENITY_STUB_EXIT", c.exitCode, 1);
        else unsetenv("ZENITY_STUB_EXIT");
        if (c.flood) setenv("ZENITY_STUB_FLOOD", "1", 1);
        else unsetenv("ZENITY_STUB_FLOOD");
        // The temporary strings live until the end of this full expression and setenv copies the
        // text, so passing their c_str() is sound.
        setenv("PATH", c.noZenity ? (root + "/empty").c_str() : (stubFolder + ":/usr/bin:/bin").c_str(), 1);
        EXPECT_EQ(Call("get_save_filename", {"Text|*.txt", "x"}), "");
        EXPECT_EQ(Call("get_open_filename", {"Text|*.txt", "x"}), "");
        // Neither list is reset inside the loop, so a grant made by an earlier case would also
        // show up here.
        EXPECT_EQ(g_ReadAllowList, nullptr);
        EXPECT_EQ(g_WriteAllowList, nullptr);
    }
}

// A file dialog that moves the process to another folder while it is open,
// as a system's dialog may, then answers or is cancelled.
class FileDialogsWanderingHost : public platform::DialogHost {
public:
    std::string folder;
    std::string answer;
    bool confirm = true;
    int shown = 0;
    bool Interactive() const override { return true; }
    platform::DialogOutcome Message(const char*, const char*) override {
        return platform::DialogOutcome::Failed;
    }
    platform::DialogOutcome Question(const char*, const char*) override {
        return platform::DialogOutcome::Failed;
    }
    platform::DialogOutcome InputQuery(const char*, const char*, const char*, std::string&) override {
        return platform::DialogOutcome::Failed;
    }
    platform::DialogOutcome Login(const char*, const char*, std::string&, std::string&) override {
        return platform::DialogOutcome::Failed;
    }
    platform::ErrorDialogButton ErrorBox(const char*, bool) override {
        return platform::ErrorDialogButton::Failed;
    }
    // The folder changes before the cancel check, so both outcomes leave the process moved. On
    // cancel, path is left as the caller passed it.
    platform::DialogOutcome FileName(const platform::FileDialogRequest&, std::string& path) override {
        ++shown;
        std::filesystem::current_path(folder);
        if (!confirm) return platform::DialogOutcome::Cancelled;
        path = answer;
        return platform::DialogOutcome::Confirmed;
    }
    void SetClipboard(const char*) override {}
};

// Whatever folder a dialog leaves the process in, and whatever the player
// answers, each of the four built-ins puts the current folder back; the
// path a player picks comes back whole, however long and whatever its
// characters.
TEST_F(FileDialogsTest, TheWorkingDirectoryIsKeptAndUtf8PathsComeBackWhole) {
    const std::filesystem::path before = std::filesystem::current_path();
    // If the test already started in the outside folder, the host's move would change nothing and
    // the checks below would prove nothing.
    ASSERT_NE(before, std::filesystem::path(outside));
    // The file name takes 221 bytes in UTF-8, long but within the usual 255-byte limit for a name.
    // It already ends in .txt, so the save forms have no extension to add.
    const std::string picked = outside + "/ñoño 日本語 " + std::string(200, 'z') + ".txt";
    FileDialogsWanderingHost host;
    host.folder = outside;
    host.answer = picked;
    platform::DialogHost_Set(&host);
    for (const char* builtin :
         {"get_open_filename", "get_open_filename_ext", "get_save_filename", "get_save_filename_ext"}) {
        for (const bool confirm : {true, false}) {
            SCOPED_TRACE(std::string(builtin) + (confirm ? " answered" : " cancelled"));
            host.confirm = confirm;
            const int shownBefore = host.shown;
            const std::string chosen = std::string(builtin).find("_ext") != std::string::npos
                                           ? Call(builtin, {"Text|*.txt", "", outside, ""})
                                           : Call(builtin, {"Text|*.txt", ""});
            // Proves that the dialog was really shown; otherwise a built-in that never asked would
            // pass the cancelled case with its empty string.
            EXPECT_EQ(host.shown, shownBefore + 1);
            EXPECT_EQ(chosen, confirm ? picked : "");
            EXPECT_EQ(std::filesystem::current_path(), before);
            // Puts the folder back even when the check above fails, so one failing case does not
            // spoil the next.
            std::filesystem::current_path(before);
        }
    }
    // Through zenity the long name comes back whole too.
    platform::DialogHost_Set(&platform::DialogHost_Sdl());
    setenv("ZENITY_STUB_ANSWER", picked.c_str(), 1);
    EXPECT_EQ(Call("get_save_filename_ext", {"Text|*.txt", "", outside, ""}), picked);
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(FileDialogsTest, InputWithoutZenityCountsAsConfirmedWithTheDefault) {
    setenv("PATH", (root + "/empty").c_str(), 1);
    // Unlike the file dialogs, which give an empty string when zenity cannot be found, this
    // returns the default text.
    EXPECT_EQ(Call("get_string", {"Name?", "Ada"}), "Ada");
    setenv("PATH", (stubFolder + ":/usr/bin:/bin").c_str(), 1);
    setenv("ZENITY_STUB_ANSWER", "Grace", 1);
    EXPECT_EQ(Call("get_string", {"Name?", "Ada"}), "Grace");
    const std::vector<std::string> args = StubArguments();
    EXPECT_TRUE(Has(args, "--entry"));
    EXPECT_TRUE(Has(args, "--text=Name?"));
    EXPECT_TRUE(Has(args, "--entry-text=Ada"));
}

// Only the first pattern counts, and the text after its first dot is kept whole: "*.tar.gz" gives
// "tar.gz". A dot in the filter's name, as in "v1.2 saves", must not be mistaken for the start of
// an extension.
TEST(FileDialogDefaultExtension, TakesTheFirstPatternsExtension) {
    const struct {
        const char* filter;
        const char* extension;
    } cases[] = {
        {"Text files|*.txt", "txt"},
        {"Text files|*.txt|All files|*.*", "txt"},
        {"Images|*.png;*.jpg", "png"},
        {"Archives|*.tar.gz", "tar.gz"},
        {"v1.2 saves|*.sav", "sav"},
        {"Anything|*", ""},
        {"", ""},
        {"No pattern", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Dialog_DefaultExtension(c.filter), c.extension) << c.filter;
    EXPECT_EQ(Dialog_DefaultExtension(nullptr), "");
}

// The limit counts UTF-16 units, not bytes: "aé日" is six bytes but three units, so it fits in 3.
// In "a😀b" the emoji would raise the count from 1 to 3, so a limit of 2 keeps only "a".
TEST(ZenityAnswerBound, CutsAtUtf16UnitsNeverInsideACharacter) {
    const struct {
        std::string text;
        size_t units;
        std::string kept;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"ab", 4, "ab"},
        {"aé日", 3, "aé日"},
        {"a😀b", 2, "a"},   // the emoji needs two units
        {"a😀b", 3, "a😀"},
        {"\xE6\x97", 4, ""}, // a character cut short is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(platform::Zenity_CutToUnits(c.text, c.units), c.kept) << c.text;
}

} // namespace
