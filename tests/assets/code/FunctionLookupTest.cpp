// The indexed function lookup answers exactly as Code_Function_Find does.

#include "assets/code/FunctionLookup.h"
#include "assets/support/LoaderTestSupport.h"

namespace loadertest {
namespace {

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

} // namespace
} // namespace loadertest
