#pragma once
// What the jam-site login library offers besides its scripts.

#include <string>

namespace oauth {

// count characters of the 62-character alphabet from the system's random
// source; empty when the source fails.
std::string SecureRandomText(int count);

// The globals the asset's top-level code binds, in binding order.
int BindingCount();
const char* BindingName(int i);

} // namespace oauth

class KXObjectBase;

#include "oauth_text.h"

namespace oauth {

// Reads the settings beside the running game's data file.
void LoadSettings(KXObjectBase* self);
const Settings& CurrentSettings();

// The S256 code challenge of a verifier (base64url of its SHA-256, unpadded).
std::string PkceChallenge(const std::string& verifier);

// The sign-in could not start or was refused: the menu's row says so.
void LoginFailed(KXObjectBase* self);

} // namespace oauth
