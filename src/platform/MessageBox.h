#pragma once
// A modal, top-most message box with an OK button, shown by the dialog host
// in use (platform/DialogHost.h).

namespace platform {

constexpr int kMessageBoxOk = 1;

// Shows the text under the caption (both UTF-8) and returns the button the
// user chose.
int ShowMessageBox(const char* caption, const char* text);

} // namespace platform
