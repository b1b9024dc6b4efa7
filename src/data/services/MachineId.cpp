/*
 * Finds the machine's identifier by trying a list of files in order and returning the first
 * non-empty first line. The list is the system's own unless another has been set.
 */
#include "data/services/MachineId.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kSystemSources[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
std::vector<std::string> s_sources;

// The first line of a short file, blanks trimmed; "" when unreadable.
std::string ReadId(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return {};
    char text[256] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    std::string id(text, n);
    // Without a line break find_first_of gives npos and the whole text is kept. Cutting at either
    // character handles both line endings, so "ab \r\n" becomes "ab " and the loop then trims it
    // to "ab".
    id = id.substr(0, id.find_first_of("\r\n"));
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())))
        id.pop_back();
    return id;
}

} // namespace

void MachineId_SetSources(const char* const* paths, int count) {
    // The paths are copied, so the caller's array need not live on.
    s_sources.assign(paths, paths + count);
}

char* Platform_GetMachineId() {
    std::vector<std::string> sources = s_sources;
    if (sources.empty()) sources.assign(std::begin(kSystemSources), std::end(kSystemSources));
    for (const std::string& path : sources) {
        const std::string id = ReadId(path.c_str());
        if (!id.empty()) return strdup(id.c_str());
    }
    return strdup("NOT SUPPORTED");
}
