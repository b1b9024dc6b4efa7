#include "net/extension/ExtensionTestSupport.h"

#include "ExtensionWriter.h"
#include "assets/datafile/DataImage.h"
#include "core/code/BuiltinRegistry.h"
#include "core/support/RegistryTestSupport.h"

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
    ExtensionsFields fields = ExtensionPackagesTest_OnePackage({ExtensionPackagesTest_Function("nimb", 0, "fixture_add", {2, 2})});
    fields.packages[0]->name = "NimbGames";
    ExtensionsFields other = ExtensionPackagesTest_OnePackage({ExtensionPackagesTest_Function("mine", 1, "fixture_add", {2, 2})});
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
    Load(ExtensionPackagesTest_OnePackage({ExtensionPackagesTest_Function("wide", 2, "fixture_weighted", types)}));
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
        {"function name", [](ExtensionsFields& f) { f.packages[0]->files[0]->functions[0].nameOverride = 0xFFFFFFF0u; },
         "function's name lies outside"},
        {"function count", [](ExtensionsFields& f) { f.packages[0]->files[0]->functionCountOverride = 0x40000000u; },
         "function list leaves the file"},
        {"negative id", [](ExtensionsFields& f) { f.packages[0]->files[0]->functions[0].id = -1; },
         "has the id -1, outside 0 to 65535"},
        {"huge id", [](ExtensionsFields& f) { f.packages[0]->files[0]->functions[0].id = 65536; },
         "has the id 65536, outside 0 to 65535"},
        {"duplicate id", [](ExtensionsFields& f) { f.packages[0]->files[0]->functions[1].id = 4; },
         "id 4 is used twice"},
        {"a package named twice", [](ExtensionsFields& f) {
             f.packages[0]->files[0]->functions.clear();
             f.repeatFirstPackage = true;
         },
         "an extension record is named twice"},
        {"argument count", [](ExtensionsFields& f) {
             auto& fn = f.packages[0]->files[0]->functions[1];
             fn.argumentCountOverride = 0xFFFFFFFFu;
             fn.argumentTypes.clear();
         }, nullptr},
    };
    for (const Case& c : cases) {
        ExtensionsFields fields = ExtensionPackagesTest_OnePackage(
            {ExtensionPackagesTest_Function("a", 4, "fixture_add", {2, 2}), ExtensionPackagesTest_Function("b", 5, "fixture_constant")});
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

// What the files' initialisation and finalisation functions ran.
int g_extensionPackagesScriptRuns = 0;

RValue* ExtensionPackagesTest_Script(KXObjectBase* self, KXObjectBase* other, RValue* result, int argc, RValue**) {
    ++g_extensionPackagesScriptRuns;
    EXPECT_NE(self, nullptr);
    EXPECT_EQ(self, other);
    EXPECT_EQ(argc, 0);
    RValue_MakeReal(result, 1);
    return result;
}

TEST_F(ExtensionPackages, InitAndFinalFunctionsRunScriptsFirstAndSkipEmptyNames) {
    CompiledFunctionEntry functions[] = {{"qvl_Script_ext_start", ExtensionPackagesTest_Script, nullptr}};
    CompiledModuleDescriptor module;
    module.functions = functions;
    module.functionCount = 1;
    CoreBootstrap_SetModule(&module);
    Script_Init();
    regtest::DataImage scripts;
    const std::vector<uint8_t> chunk = regtest::Chunk({scripts.Script("ext_start", 0)});
    ASSERT_TRUE(regtest::Load(chunk, scripts));
    ASSERT_TRUE(Script_Prepare());

    // File 1: its init names a script and a function alike; file 2: no
    // init, a function as its final; file 3: a final nothing has.
    ExtensionsFields fields = ExtensionPackagesTest_OnePackage(
        {ExtensionPackagesTest_Function("ext_start", 1, "fixture_constant"),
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
    Script_Free();
}

} // namespace
