#include "platform/DialogHost.h"

#include "platform/DialogScripted.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"
#include "platform/WindowSystem.h"

#include <string>

namespace platform {

namespace {
DialogHost* g_dialogHost = nullptr;

// While a dialog someone sees is up it has the focus: the game window's
// focus losses then are no switch to another program.
class OwnDialogScope {
public:
    explicit OwnDialogScope(const DialogHost& host) : m_marked(host.Interactive()) {
        if (m_marked) Window_OwnDialogOpened();
    }
    ~OwnDialogScope() {
        if (m_marked) Window_OwnDialogClosed();
    }
    OwnDialogScope(const OwnDialogScope&) = delete;
    OwnDialogScope& operator=(const OwnDialogScope&) = delete;

private:
    bool m_marked;
};

// Every dialog the runner shows goes through here to the host in use.
class OwnDialogs final : public DialogHost {
public:
    DialogHost* shown = nullptr;

    bool Interactive() const override { return shown->Interactive(); }
    DialogOutcome Message(const char* caption, const char* text) override {
        OwnDialogScope scope(*shown);
        return shown->Message(caption, text);
    }
    DialogOutcome Question(const char* caption, const char* text) override {
        OwnDialogScope scope(*shown);
        return shown->Question(caption, text);
    }
    DialogOutcome InputQuery(const char* caption, const char* prompt, const char* defaultText,
                             std::string& answer) override {
        OwnDialogScope scope(*shown);
        return shown->InputQuery(caption, prompt, defaultText, answer);
    }
    DialogOutcome Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                        std::string& password) override {
        OwnDialogScope scope(*shown);
        return shown->Login(defaultUser, defaultPassword, user, password);
    }
    ErrorDialogButton ErrorBox(const char* text, bool canIgnore) override {
        OwnDialogScope scope(*shown);
        return shown->ErrorBox(text, canIgnore);
    }
    DialogOutcome FileName(const FileDialogRequest& request, std::string& path) override {
        OwnDialogScope scope(*shown);
        return shown->FileName(request, path);
    }
    void SetClipboard(const char* text) override { shown->SetClipboard(text); }
};
} // namespace

DialogHost& DialogHost_Headless() {
    // Never records: a long headless run shows many boxes.
    static DialogScripted host(true, false);
    return host;
}

DialogHost& DialogHost_Get() {
    static OwnDialogs own;
    if (g_dialogHost)
        own.shown = g_dialogHost;
    else
        own.shown = WindowSystem_Get().HasDisplay() ? &DialogHost_Sdl() : &DialogHost_Headless();
    return own;
}

void DialogHost_Set(DialogHost* host) {
    g_dialogHost = host;
}

int RunErrorDialog(DialogHost& host, const char* text, bool canIgnore) {
    // The box owns no copy: Clear only stops showing and copying the text.
    const char* current = text;
    for (;;) {
        switch (host.ErrorBox(current ? current : " ", canIgnore)) {
        case ErrorDialogButton::Abort:
            return 1;
        case ErrorDialogButton::Ignore:
            if (canIgnore) return 0;
            break; // not offered: show the box again
        case ErrorDialogButton::Copy:
            if (current) host.SetClipboard(current);
            break;
        case ErrorDialogButton::Clear:
            current = nullptr;
            break;
        case ErrorDialogButton::Failed:
            return canIgnore ? 0 : 1;
        }
    }
}

int ShowMessageBox(const char* caption, const char* text) {
    DialogHost_Get().Message(caption ? caption : "", text ? text : "");
    return kMessageBoxOk;
}

} // namespace platform
