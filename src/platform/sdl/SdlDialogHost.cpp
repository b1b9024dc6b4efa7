// Message, question and error boxes through SDL's message boxes; text
// input, login and file names through zenity when it is installed, else
// "cannot be shown".
#include "platform/DialogHost.h"
#include "platform/WindowSystem.h"
#include "platform/ZenityDialogs.h"

#include <SDL2/SDL.h>

namespace platform {

namespace {

// Button ids must stay clear of -1 and -2, which SdlDialog_Show uses for a box closed without a
// button and for failure.
constexpr int kSdlDialogOk = 1;
constexpr int kSdlDialogCancel = 2;

// Blocks until the box is closed and returns the id of the chosen button, -1 if it was closed
// without one, or -2 if SDL could not show it. Callers test for -2 first, since both negative
// results mean different things.
int SdlDialog_Show(Uint32 flags, const char* caption, const char* text, const SDL_MessageBoxButtonData* buttons,
                   int count) {
    SDL_MessageBoxData data{};
    data.flags = flags;
    data.window = WindowSystem_Get().NativeHandle();
    data.title = caption ? caption : "";
    data.message = text ? text : "";
    data.numbuttons = count;
    data.buttons = buttons;
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) return -2;
    return chosen;
}

// Keeps no state of its own: each call shows its box, waits and returns the answer.
class SdlDialogHost final : public DialogHost {
public:
    bool Interactive() const override { return true; }

    // The single button answers both Return and Escape. Closing the box another way gives -1 and
    // still counts as confirmed, as there is nothing to decline; only a box that could not be
    // shown is a failure.
    DialogOutcome Message(const char* caption, const char* text) override {
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kSdlDialogOk, "OK"}};
        const int chosen = SdlDialog_Show(SDL_MESSAGEBOX_INFORMATION, caption, text, buttons, 1);
        return chosen == -2 ? DialogOutcome::Failed : DialogOutcome::Confirmed;
    }

    DialogOutcome Question(const char* caption, const char* text) override {
        const SDL_MessageBoxButtonData buttons[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kSdlDialogOk, "Yes"},
            {0, kSdlDialogCancel, "No"},
        };
        // A box closed without a button gives -1 and is shown again. Failure has to leave the
        // loop, or a missing display would keep it turning forever.
        for (;;) {
            const int chosen = SdlDialog_Show(SDL_MESSAGEBOX_INFORMATION, caption, text, buttons, 2);
            if (chosen == -2) return DialogOutcome::Failed;
            // Only Yes and No close the question.
            if (chosen == kSdlDialogOk) return DialogOutcome::Confirmed;
            if (chosen == kSdlDialogCancel) return DialogOutcome::Cancelled;
        }
    }

    DialogOutcome InputQuery(const char* caption, const char* prompt, const char* defaultText,
                             std::string& answer) override {
        return Zenity_InputQuery(caption, prompt, defaultText, answer);
    }

    DialogOutcome Login(const char* defaultUser, const char* defaultPassword, std::string& user,
                        std::string& password) override {
        return Zenity_Login(defaultUser, defaultPassword, user, password);
    }

    // The button ids are the ErrorDialogButton values themselves, so the chosen id converts
    // straight back to the result.
    ErrorDialogButton ErrorBox(const char* text, bool canIgnore) override {
        const SDL_MessageBoxButtonData all[] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, int(ErrorDialogButton::Abort), "Abort"},
            {0, int(ErrorDialogButton::Ignore), "Ignore"},
            {0, int(ErrorDialogButton::Copy), "Copy"},
            {0, int(ErrorDialogButton::Clear), "Clear"},
        };
        // Sized for the full set. Without canIgnore, Abort, Copy and Clear are packed into the
        // first three places and count is 3, so SDL never reads the unfilled one.
        SDL_MessageBoxButtonData shown[4];
        int count = 0;
        for (const SDL_MessageBoxButtonData& button : all)
            if (canIgnore || button.buttonid != int(ErrorDialogButton::Ignore)) shown[count++] = button;
        const int chosen = SdlDialog_Show(SDL_MESSAGEBOX_ERROR, "Code Error", text, shown, count);
        if (chosen == -2) return ErrorDialogButton::Failed;
        // Closing the box without a button takes the mildest choice on offer: Ignore where it is
        // allowed, otherwise Abort. This also keeps -1 from being cast to a button.
        if (chosen < 0) return canIgnore ? ErrorDialogButton::Ignore : ErrorDialogButton::Abort;
        return static_cast<ErrorDialogButton>(chosen);
    }

    DialogOutcome FileName(const FileDialogRequest& request, std::string& path) override {
        return Zenity_FileName(request, path);
    }

    void SetClipboard(const char* text) override {
        if (SDL_SetClipboardText(text ? text : "") != 0) {
            // Without a clipboard the text stays only in the box.
        }
    }
};

} // namespace

// The host is built on the first call, which C++ makes safe across threads, and lives until the
// program exits. Callers share this one object and must not delete it.
DialogHost& DialogHost_Sdl() {
    static SdlDialogHost host;
    return host;
}

} // namespace platform
