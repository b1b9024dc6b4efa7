// The order of the built-in table is what compiled code and bytecode link
// against. With every area installed and every group registered, the
// runner's own additions come after every built-in the reference tables
// list (tests/shell/fixtures, made by tools/gen_builtin_order.py), and the
// networking family is one run in its listed order. The registration runs
// in a child process, so the rest of the shell's tests keep the bare shell.

#include "shell/Runner.h"
#include "shell/RunnerAreas.h"

#include "assets/header/GameHeader.h"
#include "core/code/BuiltinRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Built-ins the runner adds that no reference table has.
const char* const kBuiltinOrderAdditions[] = {"network_server_port"};

std::vector<std::vector<std::string>> BuiltinOrder_Tables() {
    std::vector<std::vector<std::string>> tables(1);
    std::ifstream in(RUNNER_SHELL_FIXTURES "/builtin_order.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            if (!tables.back().empty()) tables.emplace_back();
        } else if (line[0] != '#') {
            tables.back().push_back(line);
        }
    }
    if (tables.back().empty()) tables.pop_back();
    return tables;
}

int BuiltinOrder_Index(const std::string& name) {
    int index = -1;
    return Code_Function_Find(name.c_str(), &index) && index < kFunctionNumberScriptBase ? index : -1;
}

// Registers every group with every area installed and exits with 0 when
// the additions come last; otherwise prints each fault and exits with 1.
void BuiltinOrder_RegisterAndCheck() {
    std::string problems;
    Runner_InstallAreas();
    Game_Header().newMode = true;
    Runner_FreeBuiltins();
    InitQVLFunctions(2);
    const std::vector<std::vector<std::string>> tables = BuiltinOrder_Tables();
    if (tables.size() < 50) problems += "the reference tables are missing\n";
    int lastListed = -1;
    size_t registeredRows = 0;
    for (const std::vector<std::string>& table : tables)
        for (const std::string& name : table)
            if (const int index = BuiltinOrder_Index(name); index >= 0) {
                ++registeredRows;
                if (index > lastListed) lastListed = index;
            }
    if (registeredRows < 1000) problems += "only " + std::to_string(registeredRows) + " listed rows registered\n";
    const int count = Builtin_Count();
    const int additions = int(std::size(kBuiltinOrderAdditions));
    for (int i = 0; i < additions; ++i) {
        const int index = BuiltinOrder_Index(kBuiltinOrderAdditions[i]);
        if (index != count - additions + i)
            problems += std::string(kBuiltinOrderAdditions[i]) + " at " + std::to_string(index) + ", not " +
                        std::to_string(count - additions + i) + " of " + std::to_string(count) + "\n";
    }
    if (lastListed >= count - additions)
        problems += "a listed row at " + std::to_string(lastListed) + " follows the additions\n";
    std::fputs(problems.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(problems.empty() ? 0 : 1);
}

TEST(BuiltinOrder, TheRunnersOwnAdditionsComeAfterEveryListedBuiltin) {
    EXPECT_EXIT(BuiltinOrder_RegisterAndCheck(), ::testing::ExitedWithCode(0), "");
}

// The networking family is one run, so network_set_timeout and every row
// after it keep the indexes the reference gives them.
void BuiltinOrder_CheckNetworkFamily() {
    Runner_InstallAreas();
    Game_Header().newMode = true;
    Runner_FreeBuiltins();
    InitQVLFunctions(2);
    const char* const family[] = {"network_create_socket", "network_create_socket_ext", "network_create_server",
                                  "network_create_server_raw", "network_connect", "network_connect_raw",
                                  "network_connect_async", "network_connect_raw_async", "network_send_packet",
                                  "network_send_raw", "network_send_broadcast", "network_send_udp",
                                  "network_send_udp_raw", "network_resolve", "network_destroy",
                                  "network_set_timeout", "network_set_config"};
    std::string problems;
    const int first = BuiltinOrder_Index(family[0]);
    for (size_t i = 0; i < std::size(family); ++i)
        if (BuiltinOrder_Index(family[i]) != first + int(i))
            problems += std::string(family[i]) + " at " + std::to_string(BuiltinOrder_Index(family[i])) + "\n";
    std::fputs(problems.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(first >= 0 && problems.empty() ? 0 : 1);
}

TEST(BuiltinOrder, TheNetworkingFamilyIsOneRunWithNothingBetween) {
    EXPECT_EXIT(BuiltinOrder_CheckNetworkFamily(), ::testing::ExitedWithCode(0), "");
}

} // namespace
