/*
 * Shows text, login and file dialogs by running zenity as a child process and reading its output.
 * The queries build an argument list and pass it to Zenity_Run, which turns the exit code into a
 * DialogOutcome. Callers' output strings are written only on Confirmed, so after a cancel or
 * failure they keep their old contents. Where zenity is not found, the outcome is Failed.
 */
#include "platform/ZenityDialogs.h"

#include "platform/ChildProcess.h"

#include <unistd.h>

namespace platform {

namespace {

// Starts as Failed, so the early returns of Zenity_Run and unexpected exit codes report a failure
// without setting anything.
struct ZenityAnswer {
    DialogOutcome outcome = DialogOutcome::Failed;
    std::string text;
};

ZenityAnswer Zenity_Run(std::vector<std::string> arguments) {
    ZenityAnswer answer;
    const std::string program = ChildProcess_FindOnPath("zenity");
    if (program.empty()) return answer;
    arguments.insert(arguments.begin(), program);
    const ChildProcessResult run = ChildProcess_Run(arguments, kZenityOutputLimit);
    // Output beyond the limit is refused whole: a shortened path or text would pass for the user's
    // answer.
    if (!run.started || run.truncated) return answer;
    if (run.exitCode == 0) {
        answer.outcome = DialogOutcome::Confirmed;
        answer.text = run.output;
        // zenity ends its answer with one line feed.
        if (!answer.text.empty() && answer.text.back() == '\n') answer.text.pop_back();
    } else if (run.exitCode == 1 || run.exitCode == 5) {
        answer.outcome = DialogOutcome::Cancelled; // Cancel, closed, or timed out
    }
    return answer;
}

// Appending a null pointer to a std::string is undefined, so null becomes empty text.
const char* Zenity_Text(const char* text) {
    return text ? text : "";
}

// Each value is joined to its option in one argument, so text that begins with dashes is not taken
// for an option.
ZenityAnswer Zenity_Entry(const char* title, const char* prompt, const char* defaultText, bool hidden) {
    std::vector<std::string> arguments = {"--entry", std::string("--title=") + Zenity_Text(title),
                                          std::string("--text=") + Zenity_Text(prompt),
                                          std::string("--entry-text=") + Zenity_Text(defaultText)};
    if (hidden) arguments.push_back("--hide-text");
    ZenityAnswer answer = Zenity_Run(arguments);
    answer.text = Zenity_CutToUnits(answer.text, kZenityEntryUnits);
    return answer;
}

} // namespace

// Returns the longest start of a UTF-8 text that fits in the given number of UTF-16 units without
// splitting a character. With units 3 and the text a, euro sign, emoji: the first two cost 1 unit
// each and take 1 + 3 bytes, the emoji would raise the cost to 4, so 4 bytes are returned.
std::string Zenity_CutToUnits(const std::string& text, size_t units) {
    size_t used = 0;
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const size_t cost = length == 4 ? 2 : 1; // outside the basic plane: a surrogate pair
        // A last character whose bytes are incomplete is dropped as well.
        if (used + cost > units || at + length > text.size()) break;
        used += cost;
        at += length;
    }
    return text.substr(0, at);
}

DialogOutcome Zenity_InputQuery(const char* caption, const char* prompt, const char* defaultText,
                                std::string& answer) {
    const ZenityAnswer entry = Zenity_Entry(caption, prompt, defaultText, false);
    if (entry.outcome == DialogOutcome::Confirmed) answer = entry.text;
    return entry.outcome;
}

// Asks in two dialogs, one after the other. Both outputs are written together at the end, so
// cancelling the password also discards the name just typed.
DialogOutcome Zenity_Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                           std::string& password) {
    const ZenityAnswer name = Zenity_Entry("Login", "Username", defaultUser, false);
    if (name.outcome != DialogOutcome::Confirmed) return name.outcome;
    const ZenityAnswer secret = Zenity_Entry("Login", "Password", defaultPassword, true);
    if (secret.outcome != DialogOutcome::Confirmed) return secret.outcome;
    user = name.text;
    password = secret.text;
    return DialogOutcome::Confirmed;
}

std::vector<std::string> Zenity_FileArguments(const FileDialogRequest& request) {
    std::vector<std::string> arguments = {"--file-selection"};
    if (!request.title.empty()) arguments.push_back("--title=" + request.title);
    if (request.save) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    }
    std::string start;
    // The slash keeps folder and name apart: folder /home/a and name b.txt give /home/a/b.txt.
    // With no name, the closing slash marks the path as a folder to open rather than a file to
    // select.
    if (!request.initialDirectory.empty()) {
        start = request.initialDirectory;
        if (start.back() != '/') start += '/';
    }
    start += request.initialName;
    if (!start.empty()) arguments.push_back("--filename=" + start);
    // Pairs of description and patterns; ';' separates patterns in one field.
    size_t at = 0;
    const std::string& filter = request.filter;
    // Each round takes one pair: "Text|*.txt;*.md|All|*" gives the filters "Text | *.txt *.md" and
    // "All | *". A last description with no bar after it is ignored.
    while (at < filter.size()) {
        size_t bar = filter.find('|', at);
        const std::string name = filter.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (bar == std::string::npos) break;
        size_t next = filter.find('|', bar + 1);
        std::string patterns =
            filter.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        for (char& c : patterns)
            if (c == ';') c = ' ';
        arguments.push_back("--file-filter=" + name + " | " + patterns);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return arguments;
}

DialogOutcome Zenity_FileName(const FileDialogRequest& request, std::string& path) {
    ZenityAnswer chosen = Zenity_Run(Zenity_FileArguments(request));
    if (chosen.outcome != DialogOutcome::Confirmed) return chosen.outcome;
    // A confirmed dialog without a path has nothing to open or save, so it counts as cancelled.
    if (chosen.text.empty()) return DialogOutcome::Cancelled;
    if (request.save && !request.defaultExtension.empty()) {
        // Only a dot after the last slash belongs to the file name. With extension txt,
        // /my.dir/save becomes /my.dir/save.txt, while /my.dir/save.dat stays. The extension is
        // expected without its own dot.
        const size_t slash = chosen.text.rfind('/');
        const size_t dot = chosen.text.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            chosen.text += "." + request.defaultExtension;
    }
    path = chosen.text;
    return DialogOutcome::Confirmed;
}

} // namespace platform
