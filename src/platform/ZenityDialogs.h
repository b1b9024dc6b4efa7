#pragma once
// Text input, login and file-name dialogs through the zenity program, for
// the dialogs SDL's message boxes cannot show. Each answers Failed when
// zenity is not installed or could not run.

#include "platform/DialogHost.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Bound on what one zenity run may write before it counts as failed.
constexpr size_t kZenityOutputLimit = 64 * 1024;
// An entry's answer keeps at most this many UTF-16 units, as a dialog's edit
// field would give.
constexpr size_t kZenityEntryUnits = 4096;

DialogOutcome Zenity_InputQuery(const char* caption, const char* prompt, const char* defaultText,
                                std::string& answer);
DialogOutcome Zenity_Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                           std::string& password);
// The process's working directory is the same afterwards.
DialogOutcome Zenity_FileName(const FileDialogRequest& request, std::string& path);

// The program's arguments for a file request (without the program name).
std::vector<std::string> Zenity_FileArguments(const FileDialogRequest& request);
// text cut after at most units UTF-16 units, never inside a character.
std::string Zenity_CutToUnits(const std::string& text, size_t units);

} // namespace platform
