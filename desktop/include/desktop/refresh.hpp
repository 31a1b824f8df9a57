#pragma once

#include "desktop/app.hpp"

namespace desktop {

/// Refreshes the wallet from the backend, then sends "wallet-state". The caller holds the
/// network gate for the whole call.
void refresh_under_gate(const App& app);

}  // namespace desktop
