#pragma once
// Platform file helpers the file built-ins share. Paths are UTF-8 and take
// '\' or '/' as separators; returned texts are memory-manager blocks the
// caller frees.

#include <string>

// Creates the directory and every missing parent; true when it exists after.
bool Support_CreateDirectoryTree(const char* path);
// Creates the directory part of a file path (up to its last separator).
void File_CreateDirectoryOf(const char* path);
char* Support_FilenameName(const char* path);
// From the last "." (included) to the end; "" when none.
char* Support_FilenameExt(const char* path);
// A drive letter and colon at the start; "" when none (always on this system
// unless the script wrote one).
char* Support_FilenameDrive(const char* path);
// $TMPDIR, else /tmp, without a trailing separator.
void Support_InitTempDirectory();
char* Support_GetTempDirectory();
// The game's own folder under the temporary folder, one per game and user:
// "<temporary folder>/runner-<user id>-<game name>", made 0700 on first use
// and checked on every call to be a real folder of this user's (a link or a
// stranger's folder planted there is refused, logged once). No trailing
// separator; "" when it cannot be had.
std::string Support_GameTempDirectory();
// The path of that folder, neither made nor checked: for path checks that
// must not make it when the game never uses it.
std::string Support_GameTempDirectoryName();
// temp_directory's text: the game's own temporary folder, else (it cannot be
// had) the temporary folder itself.
char* Support_GetGameTempDirectory();
bool Support_IsDotOrDotDot(const char* name);
