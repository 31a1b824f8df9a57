// Commands whose bodies are not built yet; each answers NOT_AVAILABLE_YET. A body moves out of
// this file when it is built, and the file goes with the last one.
#include "desktop/commands.hpp"

namespace desktop::commands {

base::Result<AppView> wallet_lock(const App&, updater::Unit) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Result<AppView> wallet_create(const App&, updater::Unit, base::Secret) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Result<AppView> wallet_import(const App&, updater::Unit, base::Secret) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Result<AppView> wallet_export(const App&, updater::Unit) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Result<AppView> wallet_unlock(const App&, updater::Unit, base::Secret) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Result<AppView> wallet_login(const App&, updater::Unit, std::optional<std::string>) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

}  // namespace desktop::commands
