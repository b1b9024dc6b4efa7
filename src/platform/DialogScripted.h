#pragma once
// A dialog host without windows: each dialog takes the next scripted answer,
// or answers its default at once when none is queued (a message is
// acknowledged, a question answered Yes, an input or login keeps its
// defaults, the error box ignores an error that may be ignored and aborts
// otherwise, a file chooser is cancelled). Tests read back what was shown.

#include "platform/DialogHost.h"

#include <deque>
#include <string>
#include <vector>

namespace platform {

enum class DialogKind { Message, Question, InputQuery, Login, ErrorBox, FileName };

struct DialogScriptedAnswer {
    DialogOutcome outcome = DialogOutcome::Confirmed;
    std::string text;   // input answer, user name or chosen path
    std::string second; // password
    ErrorDialogButton button = ErrorDialogButton::Abort;
};

struct DialogScriptedShown {
    DialogKind kind;
    std::string caption;
    std::string text; // prompt, message or error text
    std::string defaultText;
    std::string defaultSecond;
    bool canIgnore = false;
    FileDialogRequest file;
};

class DialogScripted final : public DialogHost {
public:
    // print: message and error texts go to standard error (headless runs);
    // record: every dialog is kept in Shown() (tests).
    explicit DialogScripted(bool print = false, bool record = true) : m_print(print), m_record(record) {}

    void Queue(const DialogScriptedAnswer& answer) { m_script.push_back(answer); }
    const std::vector<DialogScriptedShown>& Shown() const { return m_shown; }
    const std::string& Clipboard() const { return m_clipboard; }
    int ClipboardWrites() const { return m_clipboardWrites; }
    size_t Pending() const { return m_script.size(); }

    bool Interactive() const override { return false; }
    DialogOutcome Message(const char* caption, const char* text) override;
    DialogOutcome Question(const char* caption, const char* text) override;
    DialogOutcome InputQuery(const char* caption, const char* prompt, const char* defaultText,
                             std::string& answer) override;
    DialogOutcome Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                        std::string& password) override;
    ErrorDialogButton ErrorBox(const char* text, bool canIgnore) override;
    DialogOutcome FileName(const FileDialogRequest& request, std::string& path) override;
    void SetClipboard(const char* text) override;

private:
    bool Next(DialogScriptedAnswer* answer);
    void Record(DialogScriptedShown shown);

    bool m_print;
    bool m_record;
    std::deque<DialogScriptedAnswer> m_script;
    std::vector<DialogScriptedShown> m_shown;
    std::string m_clipboard;
    int m_clipboardWrites = 0;
};

} // namespace platform
