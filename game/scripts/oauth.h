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
