/*
 * Plays back a queue of answers in place of real dialogs. Each dialog first records what it was
 * given, then asks Next for an answer and falls back to its own default when the queue is empty.
 * The queue is shared by all dialog kinds, so answers must be queued in the order the dialogs will
 * appear.
 */
#include "platform/DialogScripted.h"

#include <cstdio>

namespace platform {

namespace {
// Building a std::string from a null pointer is undefined, so null texts become empty ones here.
const char* DialogScripted_Text(const char* text) {
    return text ? text : "";
}
} // namespace

// Leaves answer untouched and returns false when the queue is empty; otherwise the front answer is
// used up, whatever kind of dialog asks.
bool DialogScripted::Next(DialogScriptedAnswer* answer) {
    if (m_script.empty()) return false;
    *answer = m_script.front();
    m_script.pop_front();
    return true;
}

void DialogScripted::Record(DialogScriptedShown shown) {
    if (m_record) m_shown.push_back(std::move(shown));
}

DialogOutcome DialogScripted::Message(const char* caption, const char* text) {
    Record({DialogKind::Message, DialogScripted_Text(caption), DialogScripted_Text(text), {}, {}, false, {}});
    // Printed even when an answer is queued, whereas ErrorBox prints only without one.
    if (m_print) {
        if (caption && *caption)
            std::fprintf(stderr, "%s: %s\n", caption, DialogScripted_Text(text));
        else
            std::fprintf(stderr, "%s\n", DialogScripted_Text(text));
        std::fflush(stderr);
    }
    DialogScriptedAnswer answer;
    return Next(&answer) ? answer.outcome : DialogOutcome::Confirmed;
}

DialogOutcome DialogScripted::Question(const char* caption, const char* text) {
    Record({DialogKind::Question, DialogScripted_Text(caption), DialogScripted_Text(text), {}, {}, false, {}});
    DialogScriptedAnswer answer;
    return Next(&answer) ? answer.outcome : DialogOutcome::Confirmed;
}

DialogOutcome DialogScripted::InputQuery(const char* caption, const char* prompt, const char* defaultText,
                                         std::string& out) {
    Record({DialogKind::InputQuery, DialogScripted_Text(caption), DialogScripted_Text(prompt),
            DialogScripted_Text(defaultText), {}, false, {}});
    DialogScriptedAnswer answer;
    if (!Next(&answer)) {
        out = DialogScripted_Text(defaultText);
        return DialogOutcome::Confirmed;
    }
    // A confirmed answer with empty text still overwrites out; the default text is used only when
    // nothing is queued.
    if (answer.outcome == DialogOutcome::Confirmed) out = answer.text;
    return answer.outcome;
}

DialogOutcome DialogScripted::Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                                    std::string& password) {
    Record({DialogKind::Login, "Login", {}, DialogScripted_Text(defaultUser), DialogScripted_Text(defaultPassword),
            false, {}});
    DialogScriptedAnswer answer;
    if (!Next(&answer)) {
        user = DialogScripted_Text(defaultUser);
        password = DialogScripted_Text(defaultPassword);
        return DialogOutcome::Confirmed;
    }
    if (answer.outcome == DialogOutcome::Confirmed) {
        user = answer.text;
        password = answer.second;
    }
    return answer.outcome;
}

ErrorDialogButton DialogScripted::ErrorBox(const char* text, bool canIgnore) {
    Record({DialogKind::ErrorBox, "Code Error", DialogScripted_Text(text), {}, {}, canIgnore, {}});
    DialogScriptedAnswer answer;
    // The button is returned unchecked against canIgnore. Under RunErrorDialog, queued Copy, Clear
    // and Abort give three showings, one clipboard write and a result of 1.
    if (Next(&answer)) return answer.button;
    if (m_print) {
        std::fprintf(stderr, "%s\n", DialogScripted_Text(text));
        std::fflush(stderr);
    }
    // Either default ends the loop in RunErrorDialog, so an empty queue cannot keep it running.
    return canIgnore ? ErrorDialogButton::Ignore : ErrorDialogButton::Abort;
}

DialogOutcome DialogScripted::FileName(const FileDialogRequest& request, std::string& path) {
    Record({DialogKind::FileName, request.title, {}, request.initialName, {}, false, request});
    DialogScriptedAnswer answer;
    if (!Next(&answer)) return DialogOutcome::Cancelled;
    if (answer.outcome == DialogOutcome::Confirmed) path = answer.text;
    return answer.outcome;
}

void DialogScripted::SetClipboard(const char* text) {
    m_clipboard = DialogScripted_Text(text);
    // Counts every call, even one that sets the same text again.
    ++m_clipboardWrites;
}

} // namespace platform
