#pragma once
// The dialogs the runner shows to the player: message, question, text
// input, login, the runtime error box and file-name choosers. Back ends:
// DialogScripted (tests and headless runs: answers from a script, else each
// dialog's default at once), SDL message boxes for message, question and
// error (sdl/SdlDialogHost.cpp), and zenity for text input, login and file
// names when it is installed (posix/ZenityDialogs.cpp). Every call is modal:
// it returns once the player has answered. Texts are UTF-8.

#include <string>

namespace platform {

enum class DialogOutcome {
    Confirmed, // OK or Yes
    Cancelled, // Cancel, No or closed
    Failed,    // the dialog could not be shown
};

// Buttons of the runtime error box; Copy and Clear leave it open.
enum class ErrorDialogButton { Abort = 3, Ignore = 4, Copy = 1063, Clear = 1064, Failed = -1 };

struct FileDialogRequest {
    bool save = false;
    // Pairs of description and pattern separated by '|' (several patterns in
    // one field separated by ';'); empty for no file-type list.
    std::string filter;
    std::string initialName;
    std::string initialDirectory; // empty: none
    std::string title;            // empty: the system's
    // Appended (after a '.') to a saved name that has no extension.
    std::string defaultExtension;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;
    // True when a person answers (the runner then may wait on the dialog).
    virtual bool Interactive() const = 0;

    virtual DialogOutcome Message(const char* caption, const char* text) = 0;
    // Confirmed for Yes.
    virtual DialogOutcome Question(const char* caption, const char* text) = 0;
    // answer is written only when confirmed.
    virtual DialogOutcome InputQuery(const char* caption, const char* prompt, const char* defaultText,
                                     std::string& answer) = 0;
    virtual DialogOutcome Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                                std::string& password) = 0;
    // One showing of the error box with the text as it stands now; the
    // Ignore button only when canIgnore. See RunErrorDialog.
    virtual ErrorDialogButton ErrorBox(const char* text, bool canIgnore) = 0;
    // path is written only when confirmed.
    virtual DialogOutcome FileName(const FileDialogRequest& request, std::string& path) = 0;
    virtual void SetClipboard(const char* text) = 0;
};

// The host in use: the one installed, else the SDL host while a window is
// shown to a person, else the headless host. Calls through it show the
// dialog as the runner's own (see Window_OwnDialogOpened).
DialogHost& DialogHost_Get();
// Installs a host (not owned); null goes back to the choice above.
void DialogHost_Set(DialogHost* host);
// Answers every dialog with its default at once and prints message and
// error texts to standard error.
DialogHost& DialogHost_Headless();
// The SDL message-box host (zenity for the others when installed).
DialogHost& DialogHost_Sdl();

// The runtime error box until Abort (1) or Ignore (0): Copy puts the text on
// the clipboard and Clear forgets it (the box then shows " "), each showing
// the box again. A box that cannot be shown answers as the runner does with
// errors switched off: Ignore when allowed, else Abort.
int RunErrorDialog(DialogHost& host, const char* text, bool canIgnore);

} // namespace platform
