#include "net/extension/ExtensionTestSupport.h"

#include "ExtensionWriter.h"
#include "assets/datafile/DataImage.h"
#include "core/code/BuiltinRegistry.h"
#include "core/support/RegistryTestSupport.h"
#ifdef RUNNER_PROGRAM
#include "vm/support/CallScript.h"
#endif

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using databuilder::ExtensionFileFields;
using databuilder::ExtensionFunctionFields;
using databuilder::ExtensionPackageFields;
using databuilder::ExtensionsFields;

ExtensionFunctionFields ExtensionPackagesTest_Function(const char* name, int32_t id, const char* external,
                                                       std::vector<int32_t> arguments = {}) {
    ExtensionFunctionFields f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argumentTypes = std::move(arguments);
    return f;
}

// One package "Tools" of one file, the library "fixture.dll", with these
// functions.
ExtensionsFields ExtensionPackagesTest_OnePackage(std::vector<ExtensionFunctionFields> functions) {
    ExtensionFileFields file;
    file.fileName = "fixture.dll";
    file.functions = std::move(functions);
    ExtensionPackageFields package;
    package.name = "Tools";
    package.files.push_back(file);
    ExtensionsFields fields;
    fields.packages.push_back(package);
    return fields;
}

class ExtensionPackages : public exttest::ExtensionWorld {
protected:
    void SetUp() override {
        ExtensionWorld::SetUp();
        // The package's "fixture.dll" is found as "fixture.so".
        library = PlaceLibrary("fixture.so");
    }
    void TearDown() override {
        DataFile_SetImage(nullptr, 0);
        ExtensionWorld::TearDown();
    }
    // Builds a file of the EXTN chunk and reads the chunk from it.
    void Load(const ExtensionsFields& fields) {
        uint32_t at = 0, size = 0;
        image = databuilder::BuildExtensionsFile(fields, &at, &size);
        DataFile_SetImage(image.data(), image.size());
        Extension_Load(&image[at], size, image.data());
    }
    std::string Refusal(const ExtensionsFields& fields) {
        try {
            Load(fields);
        } catch (const DataFileError& e) {
            return e.what();
        }
        return "";
    }
    static double CallId(int id, std::initializer_list<double> reals, bool* called = nullptr) {
        RValue args[4];
        int n = 0;
        for (double r : reals)
            RValue_MakeReal(&args[n++], r);
        RValue result;
        RValue_MakeUndefined(&result);
        const bool ok = Extension_Call(id, n, args, &result);
        if (called) *called = ok;
        return ok ? result.real : -1;
    }

    std::string library;
    std::vector<uint8_t> image;
};

TEST_F(ExtensionPackages, FunctionsAreBoundAndCalledByTheirSparseIds) {
    ExtensionsFields fields = ExtensionPackagesTest_OnePackage(
        {ExtensionPackagesTest_Function("ext_add", 3, "fixture_add", {2, 2}),
         ExtensionPackagesTest_Function("ext_greet", 10, "fixture_greeting", {1, 2}),
         ExtensionPackagesTest_Function("ext_lost", 7, "no_such_export")});
    fields.packages[0]->files[0]->functions[1].returnType = 1;
    fields.packages[0]->files[0]->initName = "ext_add";
    Load(fields);
    const auto& packages = Extension_Packages();
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0]->name, "Tools");
    const CExtensionFunction* greet = packages[0]->FindFunction("ext_greet");
    ASSERT_NE(greet, nullptr);
    EXPECT_EQ(greet->externalName, "fixture_greeting");
    EXPECT_EQ(greet->argumentCount, 2);
    EXPECT_EQ(greet->argumentTypes[0], 1);
    EXPECT_EQ(greet->argumentTypes[2], kExtensionTypeDefault);
    // The link step finds them by name before preparation.
    int number = -1;
    EXPECT_TRUE(Code_Function_Find("ext_greet", &number));
    EXPECT_EQ(number, kFunctionNumberExtensionBase + 10);
    EXPECT_EQ(packages[0]->FindFunction("ext_GREET"), nullptr);

    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(greet->package, packages[0].get());
    EXPECT_EQ(CallId(3, {2, 3}), 5);
    RValue args[2];
    RValue_MakeUndefined(&args[0]);
    RValue_MakeString(&args[0], "yo");
    RValue_MakeReal(&args[1], 2);
    RValue result;
    RValue_MakeUndefined(&result);
    ASSERT_TRUE(Extension_Call(10, 2, args, &result));
    ASSERT_EQ(result.Kind(), RValueKind::String);
    EXPECT_STREQ(result.str->Text(), "yo!yo!");
    result.Free();
    args[0].Free();
    // An id between the declared ones, past the highest, or below 0 is not
    // callable; a function whose export is missing calls nothing.
    for (int id : {0, 4, 11, 65535, -1})
        EXPECT_EQ(CallId(id, {}), -1) << id;
    EXPECT_EQ(Extension_DllIndex(7), -1);
    bool called = false;
    EXPECT_EQ(CallId(7, {}, &called), 0);
    EXPECT_TRUE(called);
}

TEST_F(ExtensionPackages, TheNimbGamesPackageIsDropped) {
    ExtensionsFields fields =
        ExtensionPackagesTest_OnePackage({ExtensionPackagesTest_Function("nimb", 0, "fixture_add", {2, 2})});
    fields.packages[0]->name = "NimbGames";
    ExtensionsFields other =
        ExtensionPackagesTest_OnePackage({ExtensionPackagesTest_Function("mine", 1, "fixture_add", {2, 2})});
    fields.packages.push_back(other.packages[0]);
    fields.packages.push_back(std::nullopt); // an empty place stays
    Load(fields);
    ASSERT_EQ(Extension_Packages().size(), 3u);
    EXPECT_EQ(Extension_FindFunctionInPackages("nimb"), 0);
    ASSERT_TRUE(Extension_Prepare());
    ASSERT_EQ(Extension_Packages().size(), 3u);
    EXPECT_EQ(Extension_Packages()[0], nullptr);
    EXPECT_EQ(Extension_Packages()[2], nullptr);
    EXPECT_EQ(Extension_FindFunctionInPackages("nimb"), -1);
    EXPECT_EQ(CallId(0, {1, 2}), -1);
    EXPECT_EQ(CallId(1, {1, 2}), 3);
}

TEST_F(ExtensionPackages, OnlySixteenArgumentTypesAreKept) {
    std::vector<int32_t> types;
    for (int i = 0; i < 20; ++i)
        types.push_back(i % 2 ? 1 : 2);
    Load(ExtensionPackagesTest_OnePackage(
        {ExtensionPackagesTest_Function("wide", 2, "fixture_weighted", types)}));
    const CExtensionFunction* wide = Extension_Packages()[0]->FindFunction("wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->argumentCount, 20);
    for (int i = 0; i < kExtensionMaxArgumentTypes; ++i)
        EXPECT_EQ(wide->argumentTypes[i], types[size_t(i)]) << i;
    // Twenty arguments cannot be bound: the id is there and calls nothing.
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_EQ(Extension_DllIndex(2), -1);
    bool called = false;
    EXPECT_EQ(CallId(2, {}, &called), 0);
    EXPECT_TRUE(called);
}

TEST_F(ExtensionPackages, DamagedChunksAreRefused) {
    struct Case {
        const char* what;
        std::function<void(ExtensionsFields&)> damage;
        const char* message;
    } cases[] = {
        {"package offset", [](ExtensionsFields& f) { f.packageOffsetOverride = 0xFFFFFF00u; },
         "package's name lies outside"},
        {"file offset", [](ExtensionsFields& f) { f.packages[0]->fileOffsetOverride = 0x7FFFFFF0u; },
         "file's name lies outside"},
        {"function name",
         [](ExtensionsFields& f) { f.packages[0]->files[0]->functions[0].nameOverride = 0xFFFFFFF0u; },
         "function's name lies outside"},
        {"function count",
         [](ExtensionsFields& f) { f.packages[0]->files[0]->functionCountOverride = 0x40000000u; },
         "function list leaves the file"},
        {"negative id", [](ExtensionsFields& f) { f.packages[0]->files[0]->functions[0].id = -1; },
         "has the id -1, outside 0 to 65535"},
        {"huge id", [](ExtensionsFields& f) { f.packages[0]->files[0]->functions[0].id = 65536; },
         "has the id 65536, outside 0 to 65535"},
        {"duplicate id", [](ExtensionsFields& f) { f.packages[0]->files[0]->functions[1].id = 4; },
         "id 4 is used twice"},
        {"a package named twice",
         [](ExtensionsFields& f) {
             f.packages[0]->files[0]->functions.clear();
             f.repeatFirstPackage = true;
         },
         "an extension record is named twice"},
        {"argument count",
         [](ExtensionsFields& f) {
             auto& fn = f.packages[0]->files[0]->functions[1];
             fn.argumentCountOverride = 0xFFFFFFFFu;
             fn.argumentTypes.clear();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        ExtensionsFields fields =
            ExtensionPackagesTest_OnePackage({ExtensionPackagesTest_Function("a", 4, "fixture_add", {2, 2}),
                                              ExtensionPackagesTest_Function("b", 5, "fixture_constant")});
        c.damage(fields);
        const std::string refusal = Refusal(fields);
        if (!c.message) {
            // Types are read only as far as they are kept: a count far past
            // the file with the types the file holds still loads.
            EXPECT_EQ(refusal, "") << c.what;
            continue;
        }
        EXPECT_EQ(refusal.rfind("corrupt data file: ", 0), 0u) << c.what << ": " << refusal;
        EXPECT_NE(refusal.find(c.message), std::string::npos) << c.what << ": " << refusal;
    }
}

// How many captured log lines name the file in quotes.
int ExtensionPackagesTest_LinesNaming(const std::string& name) {
    std::istringstream lines(filetest::CapturedLog());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find("'" + name + "'") != std::string::npos;
    return count;
}

// A library the process has loaded from path (without loading it now).
bool ExtensionPackagesTest_IsLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// A data file names the library of each extension file; only one inside the
// game's folder is loaded. The others get one line naming them, are never
// opened and their functions do nothing, while the rest of the game goes on.
TEST_F(ExtensionPackages, FilesOutsideTheGameFolderAreNotLoaded) {
    namespace fs = std::filesystem;
    struct Case {
        std::string fileName;
        std::string place;  // where a copy of the library lies, absolute
        std::string linkAt; // a link to it, in the game's folder ("" none)
        bool loads;
    };
    const Case cases[] = {
        {"plain.so", game + "/plain.so", "", true},
        {"sub/inner.so", game + "/sub/inner.so", "", true},
        {"sub\\windows.so", game + "/sub/windows.so", "", true},
        {"retried.dll", game + "/retried.so", "", true},
        {"link_in.so", game + "/real/target.so", "link_in.so", true},
        {"../up.so", root + "/up.so", "", false},
        {"sub/../../up_again.so", root + "/up_again.so", "", false},
        {"sub\\..\\..\\up_back.so", root + "/up_back.so", "", false},
        {outside + "/absolute.so", outside + "/absolute.so", "", false},
        {"link_out.so", outside + "/link_target.so", "link_out.so", false},
        {"dir_out/lib.so", outside + "/dir/lib.so", "dir_out", false},
        // Loading "escape.dll" fails and the loader would try "escape.so".
        {"escape.dll", outside + "/escape_target.so", "escape.so", false},
    };
    ExtensionPackageFields package;
    package.name = "Paths";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        PlaceLibrary(c.place);
        if (!c.linkAt.empty()) {
            const bool directory = c.fileName.find('/') != std::string::npos;
            fs::create_symlink(directory ? fs::path(c.place).parent_path() : fs::path(c.place),
                               game + "/" + c.linkAt);
        }
        ExtensionFileFields file;
        file.fileName = c.fileName;
        file.initName = "start_" + std::to_string(i);
        const std::string add = "add_" + std::to_string(i);
        file.functions.push_back(
            ExtensionPackagesTest_Function(add.c_str(), int32_t(i), "fixture_add", {2, 2}));
        file.functions.push_back(
            ExtensionPackagesTest_Function(file.initName.c_str(), int32_t(100 + i), "fixture_constant"));
        package.files.push_back(file);
    }
    ExtensionsFields fields;
    fields.packages.push_back(package);
    Load(fields);
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_TRUE(Extension_RunInitFunctions());

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int id = int(i);
        bool called = false;
        const double sum = CallId(id, {2, 3}, &called);
        EXPECT_TRUE(called) << c.fileName;
        EXPECT_EQ(ExtensionPackagesTest_IsLoaded(c.place), c.loads) << c.fileName;
        if (c.loads) {
            ASSERT_GE(Extension_DllIndex(id), 0) << c.fileName;
            EXPECT_EQ(sum, 5) << c.fileName;
            // The run of the init function and this call.
            EXPECT_EQ(LibraryCalls(c.place.c_str()), 2) << c.fileName;
            EXPECT_EQ(ExtensionPackagesTest_LinesNaming(c.fileName), 0) << c.fileName << "\n"
                                                                        << filetest::CapturedLog();
        } else {
            EXPECT_EQ(Extension_DllIndex(id), -1) << c.fileName;
            EXPECT_EQ(sum, 0) << c.fileName;
            EXPECT_EQ(ExtensionPackagesTest_LinesNaming(c.fileName), 1) << c.fileName << "\n"
                                                                        << filetest::CapturedLog();
        }
    }
    EXPECT_NE(filetest::CapturedLog().find(
                  "Extension file '../up.so' lies outside the game's folder: not loaded\n"),
              std::string::npos)
        << filetest::CapturedLog();
}

// What the files' initialisation and finalisation functions ran.
int g_extensionPackagesScriptRuns = 0;

RValue* ExtensionPackagesTest_Script(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc,
                                     RValue**) {
    ++g_extensionPackagesScriptRuns;
    EXPECT_NE(self, nullptr);
    EXPECT_EQ(self, other);
    EXPECT_EQ(argc, 0);
    RValue_MakeReal(result, 1);
    return result;
}

RValue* ExtensionPackagesTest_Refuses(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    Error_Report("the device is not ready");
    return result;
}

TEST_F(ExtensionPackages, InitAndFinalFunctionsRunScriptsFirstAndSkipEmptyNames) {
    CompiledFunctionEntry functions[] = {{"qvl_Script_ext_start", ExtensionPackagesTest_Script, nullptr},
                                         {"qvl_Script_ext_broken", ExtensionPackagesTest_Refuses, nullptr}};
    CompiledModuleDescriptor module;
    module.functions = functions;
    module.functionCount = 2;
    CoreBootstrap_SetModule(&module);
    Script_Init();
    regtest::DataImage scripts;
    const std::vector<uint8_t> chunk =
        regtest::Chunk({scripts.Script("ext_start", 0), scripts.Script("ext_broken", 1)});
    ASSERT_TRUE(regtest::Load(chunk, scripts));
    ASSERT_TRUE(Script_Prepare());

    // File 1: its init names a script and a function alike; file 2: no
    // init, a function as its final; file 3: a final nothing has.
    ExtensionsFields fields =
        ExtensionPackagesTest_OnePackage({ExtensionPackagesTest_Function("ext_start", 1, "fixture_constant"),
                                          ExtensionPackagesTest_Function("ext_stop", 2, "fixture_constant")});
    ExtensionFileFields& first = *fields.packages[0]->files[0];
    first.initName = "ext_start";
    ExtensionFileFields second;
    second.fileName = "fixture.dll";
    second.finalName = "ext_stop";
    fields.packages[0]->files.push_back(second);
    Load(fields);
    ASSERT_TRUE(Extension_Prepare());
    g_extensionPackagesScriptRuns = 0;

    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(g_extensionPackagesScriptRuns, 1);
    EXPECT_EQ(LibraryCalls(library.c_str()), 0) << "the script ran instead of the function";
    EXPECT_TRUE(Extension_RunFinalFunctions());
    EXPECT_EQ(LibraryCalls(library.c_str()), 1);
    EXPECT_EQ(g_extensionPackagesScriptRuns, 1);

    ExtensionFileFields third;
    third.fileName = "fixture.dll";
    third.initName = "nothing_has_me";
    third.finalName = "nor_me";
    fields.packages[0]->files.push_back(third);
    Load(fields);
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_STREQ(Raise([] { Extension_RunInitFunctions(); }).Message(),
                 "Could not locate initialization function nothing_has_me");
    EXPECT_STREQ(Raise([] { Extension_RunFinalFunctions(); }).Message(),
                 "Could not locate finalization function nor_me");

    // A script that fails is the run's runtime error: the files after it
    // are not run.
    fields.packages[0]->files.pop_back();
    ExtensionFileFields broken;
    broken.fileName = "fixture.dll";
    broken.initName = "ext_broken";
    fields.packages[0]->files.insert(fields.packages[0]->files.begin(), broken);
    Load(fields);
    ASSERT_TRUE(Extension_Prepare());
    g_extensionPackagesScriptRuns = 0;
    EXPECT_NE(std::string(Raise([] { Extension_RunInitFunctions(); }).Message()).find("the device is not ready"),
              std::string::npos);
    EXPECT_EQ(g_extensionPackagesScriptRuns, 0) << "the file after the failing one ran";
    Script_Free();
}

} // namespace

#ifdef RUNNER_PROGRAM
// A game's extension package as the shipped runner binds it: the library
// named "fixture.dll" is found as "fixture.so" in the game's folder, the
// file's init function (a library function) runs before the first room's
// create event, the game calls the functions by name with real and string
// arguments of both call forms, a missing export answers 0, and the final
// function (a script) runs at the game's end. The digest and Base64
// built-ins answer in the same run, as the runner registers them.
TEST_F(ExtensionPackages, AGameCallsItsPackageThroughTheShippedRunner) {
    namespace fs = std::filesystem;
    const assemblygame::GameDirectory dir("ext-game");
    fs::copy_file(EXTERNAL_CALL_FIXTURE, dir.Path() / "fixture.so");
    fs::create_directories(dir.Path() / "save" / "BytecodeGame");
    std::ofstream(dir.Path() / "shipped.txt") << "shipped side";
    std::ofstream(dir.Path() / "both.txt") << "shipped side";
    std::ofstream(dir.Path() / "save" / "BytecodeGame" / "both.txt") << "saved side";

    std::string sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += std::string(i ? ", " : "") + "2";
    assemblygame::RunOptions options;
    options.leadingChunks = R"({"id": "EXTN", "packages": [
      {"name": "NimbGames", "files": [{"file": "fixture.dll", "init": "ext_never",
        "functions": [{"name": "ext_never", "id": 9, "externalName": "fixture_constant"}]}]},
      {"name": "Tools", "files": [{"file": "fixture.dll", "init": "ext_boot", "final": "ext_farewell", "functions": [
        {"name": "ext_boot", "id": 1, "externalName": "fixture_constant"},
        {"name": "ext_calls", "id": 2, "externalName": "fixture_calls"},
        {"name": "ext_add", "id": 4, "externalName": "fixture_add", "arguments": [2, 2]},
        {"name": "ext_greet", "id": 5, "externalName": "fixture_greeting", "arguments": [1, 2], "returnType": 1},
        {"name": "ext_join", "id": 6, "externalName": "fixture_join", "arguments": [2, 1, 2, 1],
         "returnType": 1},
        {"name": "ext_weighted", "id": 7, "externalName": "fixture_weighted",
         "arguments": [2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2]},
        {"name": "ext_lost", "id": 12, "externalName": "no_such_export"}]}]}]},
  )";
    assemblygame::Program program;
    program.main = callscript::Assemble({
        // The init function ran once; the package named NimbGames not, and
        // a call of its function does nothing and answers undefined.
        "show ext_calls()",
        "show ext_never()",
        "show ext_add(2, 3)",
        "show ext_greet(\"yo\", 2)",
        "show ext_join(1, \"b\", 2.5, \"d\")",
        "show ext_weighted(" + sixteen + ")",
        "show ext_lost()",
        "show ext_calls()",
        "show md5_string_unicode(\"abc\")",
        "show md5_string_utf8(\"abc\")",
        "show sha1_string_utf8(\"\")",
        "show sha1_string_unicode(12)",
        "show base64_encode(\"abc\")",
        "show base64_encode(\"a\")",
        "show base64_decode(\"aGVs!bG8=\")",
        "show md5_file(\"shipped.txt\")",
        "show sha1_file(\"shipped.txt\")",
        "show md5_file(\"both.txt\")",
        "show md5_file(\"nowhere.txt\")",
        "show os_is_paused()",
        "show \"end\"",
    });
    program.scripts.emplace_back("ext_farewell", callscript::Assemble({"show \"farewell\""}));
    const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run,
                              {"1", "undefined", "5", "yo!yo!", "1|b|2.5|d", "272", "0", "5",
                               // abc as 16-bit units, as UTF-8, no bytes, "12" as units
                               "ce1473cf80c6b3fda8e3dfc006adc315", "900150983cd24fb0d6963f7d28e17f72",
                               "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                               "b9e15d36dacfa970d8917f8a2d25b3e56074b572", "YWJj", "YQ==", "hel",
                               // "shipped side" (MD5, SHA-1), then "saved side": the save side wins
                               "06851bd571e2c96882a055fb7de5b698", "6351020142ac099a0e7310e5ff307de5cabb4539",
                               "0cbe757c30127656ecd3821420fbbf16", "", "0", "end"});
    // The final function runs once the game ends, after the last step.
    const auto end = std::find(run.lines.begin(), run.lines.end(), "end");
    EXPECT_EQ(std::count(end, run.lines.end(), "farewell"), 1) << run.output;
}
#endif
