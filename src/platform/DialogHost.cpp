#include "platform/DialogHost.h"

#include "platform/DialogScripted.h"
#include "platform/MessageBox.h"
#include "platform/WindowSystem.h"

#include <string>

namespace platform {

namespace {
DialogHost* g_dialogHost = nullptr;
} // namespace

DialogHost& DialogHost_Headless() {
    // Never records: a long headless run shows many boxes.
    static DialogScripted host(true, false);
    return host;
}

DialogHost& DialogHost_Get() {
    if (g_dialogHost) return *g_dialogHost;
    return WindowSystem_Get().HasDisplay() ? DialogHost_Sdl() : DialogHost_Headless();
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
