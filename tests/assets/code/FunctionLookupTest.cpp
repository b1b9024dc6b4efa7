// The indexed function lookup answers exactly as Code_Function_Find does.

#include "assets/code/FunctionLookup.h"
#include "assets/support/LoaderTestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace loadertest {
namespace {

// Compares FunctionLookup with Code_Function_Find, name by name, on both the found flag and the id
// written. Each test loads a file of scripts first and builds the lookup afterwards, so that the
// scripts are registered by then. The first test uses a few chosen names: bare and prefixed forms,
// a repeated script, a script named like a built-in, and names that miss. The second does the same
// over hundreds of generated names and every built-in.
TEST_F(LoaderFixture, TheIndexedLookupAgreesWithTheRegistries) {
    DataFileBuilder file;
    AddHeader(file, Header());
    AddScripts(file, {{"walk", 0},
                      {"qvl_Script_walk", 1},
                      {"run", 2},
                      {"run", 3},
                      {"qvl_Script_jump", 4},
                      {"debug_get_callstack", 5}});
    ASSERT_TRUE(Load(file));
    const FunctionLookup lookup;
    for (const char* name : {"walk", "qvl_Script_walk", "run", "qvl_Script_run", "jump", "qvl_Script_jump",
                             "debug_get_callstack", "nothing", "", "qvl_Script_"}) {
        int expected = 0, got = 0;
        const bool found = Code_Function_Find(name, &expected);
        EXPECT_EQ(lookup.Find(name, &got), found) << name;
        EXPECT_EQ(got, expected) << name;
    }
    int none = 0;
    EXPECT_FALSE(lookup.Find(nullptr, &none));
    EXPECT_EQ(none, -1);
}

// Hundreds of names, bare, prefixed and repeated, share the index's slots
// with every built-in: each still answers as the registries do.
TEST_F(LoaderFixture, TheIndexedLookupAgreesOverManyNames) {
    DataFileBuilder file;
    AddHeader(file, Header());
    std::vector<std::pair<std::string, uint32_t>> scripts;
    std::vector<std::string> asked;
    for (uint32_t i = 0; i < 600; ++i) {
        // 600 scripts share 450 names, so numbers 450 to 599 repeat g0 to g149. As 450 is a
        // multiple of 3, a repeat has the same form as the first: both 0 and 450 give
        // "qvl_Script_g0".
        const std::string bare = "g" + std::to_string(i % 450);
        scripts.emplace_back(i % 3 == 0 ? "qvl_Script_" + bare : bare, i);
        asked.push_back(bare);
        asked.push_back("qvl_Script_" + bare);
        // No script has a name ending in x, so these names, such as "g1x", search the index for
        // something the file never registered.
        asked.push_back(bare + "x");
    }
    AddScripts(file, scripts);
    ASSERT_TRUE(Load(file));
    for (int i = 0; i < Builtin_Count(); ++i)
        asked.emplace_back(Builtin_Get(i)->name);
    // Without this check an empty built-in table would pass unnoticed, with no built-in name
    // compared.
    ASSERT_GT(Builtin_Count(), 0);
    const FunctionLookup lookup;
    for (const std::string& name : asked) {
        // Both ids are compared after a miss as well, so the two must also agree on what they
        // write when nothing is found.
        int expected = 0, got = 0;
        const bool found = Code_Function_Find(name.c_str(), &expected);
        EXPECT_EQ(lookup.Find(name.c_str(), &got), found) << name;
        EXPECT_EQ(got, expected) << name;
    }
}

} // namespace
} // namespace loadertest
