#pragma once
// Extracting a zip archive into a folder of the save area.

#include <cstddef>
#include <cstdint>

// Largest entry extracted; an entry declaring more is passed over.
constexpr uint64_t kUnzipMaxEntrySize = uint64_t(256) << 20;

// Bytes one extraction may write in all, unless RUNNER_UNZIP_BUDGET_MB says
// otherwise: a small archive can declare gigabytes of zeros.
constexpr uint64_t kUnzipDefaultBudget = uint64_t(1) << 30;
// The budget in force: the one set by Unzip_SetBudget, else the environment
// setting RUNNER_UNZIP_BUDGET_MB (whole MiB, 1 to 1048576), else the default.
uint64_t Unzip_Budget();
// Sets the budget in bytes; 0 goes back to the environment or the default.
void Unzip_SetBudget(uint64_t bytes);

// Writes every entry of the archive below destination and answers the
// number of entries (0 when the archive cannot be opened, and 0 with
// nothing written when its entries would write more than the budget). The first
// nameCapacity entries' target paths go into names, one slot of stride
// bytes each. Entries named absolutely, through "..", or stored as symbolic
// links are passed over, as are folders and empty files.
int Command_Unzip(const char* archive, const char* destination, int nameCapacity, char* names, size_t stride);

// The extractor behind zip_unzip.
void Unzip_Install();
