#include "world/builtins/Unzip.h"

#include "core/base/Console.h"
#include "core/base/Settings.h"
#include "data/file/FileSupport.h"
#include "data/file/FileSystemBuiltins.h"
#include "data/file/LoadSave.h"
#include "data/file/PathText.h"
#include "platform/FileSystem.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr size_t kUnzipPathMax = 1023;
constexpr uint64_t kUnzipBudgetMaxMiB = uint64_t(1) << 20;

uint64_t s_unzipBudget = 0;     // 0: none set
uint64_t s_unzipEntryLimit = 0; // 0: none set

// Each entry still replaces its old file whole, but is not flushed to the
// disk on its own (an extraction can be run again from its archive), and no
// sweep lists the folder once per entry.
constexpr platform::ReplaceOptions kUnzipWrite{false, false};

// A name that would land outside the destination: absolute (also with a
// drive letter), or with a ".." part; '\' counts as a separator. A ':'
// elsewhere is an ordinary character of a file name here.
bool NameEscapes(const char* name) {
    if (!name || !*name) return true;
    if (name[0] == '/' || name[0] == '\\') return true;
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return true;
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

// The bytes entry index would write below folder; 0 for an entry passed over
// (set *target to its path). quiet leaves the log alone on the counting pass.
// An entry stored as a symbolic link is written as a file holding its
// bytes (the link's text), never as a link.
uint64_t UnzipEntry_Size(zip_t* zip, zip_uint64_t index, const char* folder, std::string* target,
                         bool quiet) {
    const char* name = zip_get_name(zip, index, ZIP_FL_UNCHANGED);
    if (!name) {
        if (!quiet)
            g_LogConsole->Output("UNZIP: entry %" PRIu64 " not extracted: its name cannot be read\n",
                                 uint64_t(index));
        return 0;
    }
    *target = std::string(folder) + "/" + name;
    if (NameEscapes(name)) {
        // Passed over, and said so: the game would otherwise lose it unseen.
        if (!quiet) g_LogConsole->Output("UNZIP: %s not extracted: its name leads out of the folder\n", name);
        return 0;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size == 0) return 0;
    if (target->size() > kUnzipPathMax) {
        // Never a cut path that names another file: the entry's write fails,
        // and says so as any failed write does.
        if (!quiet) g_LogConsole->Output("UNZIP: Failed to write compressed file entry :o");
        return 0;
    }
    return st.size;
}

// The folders of one extraction that resolve to themselves in the save area
// (no link inside leads out) and exist: each is checked once, not once per
// entry. The file itself may be a link: the write renames over it.
class UnzipFolders {
public:
    bool Ready(const std::string& folder) {
        if (m_ready.count(folder)) return true;
        if (LoadSave_SavePath(folder.c_str()) != folder) return false;
        if (!LoadSave_CreateFolder(folder)) return false;
        m_ready.insert(folder);
        return true;
    }

private:
    std::unordered_set<std::string> m_ready;
};

// Streamed through a block of this size: an entry may be as large as the
// whole budget.
constexpr size_t kUnzipBlock = size_t(1) << 20;

void ExtractEntry(zip_t* zip, zip_uint64_t index, const std::string& target, uint64_t declared,
                  UnzipFolders& folders) {
    // Entry names may separate with backslashes and hold "." parts, as any
    // path a game gives.
    const std::string path = Path_Normalise(target, "/");
    // Within the area the checked folder lies in, so a folder swapped for a
    // link since the check cannot send the entry elsewhere.
    bool unavailable = false;
    const std::string root = LoadSave_ConfiningRoot(path, &unavailable);
    platform::ReplaceOptions options = kUnzipWrite;
    if (!root.empty()) options.beneath = root.c_str();
    platform::ReplacingFile out;
    zip_file_t* file = nullptr;
    bool written = !unavailable && folders.Ready(path.substr(0, path.find_last_of('/'))) &&
                   out.Open(path.c_str(), options) && (file = zip_fopen_index(zip, index, 0)) != nullptr;
    if (written) {
        std::vector<uint8_t> block(size_t(std::min<uint64_t>(declared, kUnzipBlock)));
        uint64_t got = 0;
        while (got < declared) {
            const zip_int64_t n =
                zip_fread(file, block.data(), size_t(std::min<uint64_t>(declared - got, block.size())));
            if (n <= 0) break;
            got += uint64_t(n);
            if (!out.Write(block.data(), size_t(n))) {
                written = false;
                break;
            }
        }
        // Only what was read is written.
        if (written && got < declared) g_LogConsole->Output("read underflow detected");
        written = written && out.Commit();
    }
    if (file) zip_fclose(file);
    if (!written) g_LogConsole->Output("UNZIP: Failed to write compressed file entry :o");
}

int ExtractForBuiltin(const char* archive, const char* target, const char* shown) {
    return Command_Unzip(archive, target, 0, nullptr, 0, shown);
}

} // namespace

int Command_Unzip(const char* archive, const char* destination, int nameCapacity, char* names, size_t stride,
                  const char* shown) {
    if (!shown) shown = archive ? archive : "";
    int error = 0;
    zip_t* zip = archive ? zip_open(archive, 0, &error) : nullptr;
    if (!zip) {
        File_ReportUnopenedArchive(shown);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    const uint64_t limit = Unzip_EntryLimit();
    if (count > 0 && uint64_t(count) > limit) {
        g_LogConsole->Output("UNZIP: %s holds %" PRId64 " entries, more than the limit of %" PRIu64
                             "; nothing extracted\n",
                             shown, int64_t(count), limit);
        zip_discard(zip);
        return 0;
    }
    const char* folder = destination ? destination : "";
    // The whole archive is weighed before anything is written, so a refusal
    // leaves no part of it behind. Reads never go past the declared sizes.
    const uint64_t budget = Unzip_Budget();
    uint64_t total = 0;
    std::string target;
    for (zip_int64_t i = 0; i < count && total <= budget; ++i)
        total += UnzipEntry_Size(zip, zip_uint64_t(i), folder, &target, true);
    if (total > budget) {
        g_LogConsole->Output("UNZIP: %s would write more than the extraction budget of %" PRIu64
                             " bytes; nothing extracted\n",
                             shown, budget);
        zip_discard(zip);
        return 0;
    }
    UnzipFolders folders;
    for (zip_int64_t i = 0; i < count; ++i) {
        target.clear();
        const uint64_t size = UnzipEntry_Size(zip, zip_uint64_t(i), folder, &target, false);
        if (i < nameCapacity && names && stride > 0 && !target.empty())
            std::snprintf(names + size_t(i) * stride, stride, "%s", target.c_str());
        if (size > 0) ExtractEntry(zip, zip_uint64_t(i), target, size, folders);
    }
    zip_discard(zip);
    return count > INT32_MAX ? INT32_MAX : int(count);
}

uint64_t Unzip_Budget() {
    if (s_unzipBudget) return s_unzipBudget;
    const uint64_t mib = Setting_WholeNumber("RUNNER_UNZIP_BUDGET_MB", kUnzipBudgetMaxMiB, "MiB");
    return mib ? mib << 20 : kUnzipDefaultBudget;
}

void Unzip_SetBudget(uint64_t bytes) {
    s_unzipBudget = bytes;
}

uint64_t Unzip_EntryLimit() {
    if (s_unzipEntryLimit) return s_unzipEntryLimit;
    const uint64_t configured =
        Setting_WholeNumber("RUNNER_UNZIP_MAX_ENTRIES", kUnzipMaxEntryLimit, "entries");
    return configured ? configured : kUnzipDefaultEntryLimit;
}

void Unzip_SetEntryLimit(uint64_t entries) {
    s_unzipEntryLimit = entries;
}

void Unzip_Install() {
    File_SetUnzipHook(ExtractForBuiltin);
}
