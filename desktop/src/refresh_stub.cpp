// Stands in for the refresh until it is built: only sends the state.
#include "desktop/host.hpp"
#include "desktop/refresh.hpp"

namespace desktop {

void refresh_under_gate(const App& app) {
    emit(*app.platform, *app.host);
}

}  // namespace desktop
