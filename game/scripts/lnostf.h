#pragma once
// What the jam-site leaderboards library offers besides its scripts.

namespace leaderboards {

// The globals the asset's top-level code binds, in binding order.
int BindingCount();
const char* BindingName(int i);

} // namespace leaderboards
