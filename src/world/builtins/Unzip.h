#pragma once
// Extracting a zip archive into a folder of the save area.

#include <cstddef>
#include <cstdint>

// Bytes one extraction may write in all, unless RUNNER_UNZIP_BUDGET_MB says
// otherwise: a small archive can declare gigabytes of zeros.
constexpr uint64_t kUnzipDefaultBudget = uint64_t(1) << 30;
// The budget in force: the one set by Unzip_SetBudget, else the environment
// setting RUNNER_UNZIP_BUDGET_MB (whole MiB, 1 to 1048576), else the default.
uint64_t Unzip_Budget();
// Sets the budget in bytes; 0 goes back to the environment or the default.
void Unzip_SetBudget(uint64_t bytes);

// Entries one archive may hold, unless RUNNER_UNZIP_MAX_ENTRIES says
// otherwise: each written entry costs a file, and a small archive can hold
// tens of thousands.
constexpr uint64_t kUnzipDefaultEntryLimit = 65536;
constexpr uint64_t kUnzipMaxEntryLimit = uint64_t(1) << 24;
// The limit in force: the one set by Unzip_SetEntryLimit, else the setting
// RUNNER_UNZIP_MAX_ENTRIES (1 to kUnzipMaxEntryLimit), else the default.
uint64_t Unzip_EntryLimit();
// Sets the limit; 0 goes back to the environment or the default.
void Unzip_SetEntryLimit(uint64_t entries);

// Writes every entry of the archive below destination and answers the
// number of entries (0 when the archive cannot be opened, and 0 with
// nothing written when it holds more entries than the limit or its entries
// would write more than the budget). The first nameCapacity entries' target
// paths go into names, one slot of stride bytes each. Entries named
// absolutely, with a drive letter or through ".." are passed over (each
// said on the log), as are folders and empty files; an entry stored as a
// symbolic link is written as a file of its bytes. Messages name the archive
// as shown, or by its path when shown is null.
int Command_Unzip(const char* archive, const char* destination, int nameCapacity, char* names, size_t stride,
                  const char* shown = nullptr);

// The extractor behind zip_unzip.
void Unzip_Install();
