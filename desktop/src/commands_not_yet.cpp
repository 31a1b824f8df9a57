// Commands whose bodies are not built yet; each answers NOT_AVAILABLE_YET. A body moves out of
// this file when it is built, and the file goes with the last one.
#include "desktop/commands.hpp"

namespace desktop::commands {

base::Result<AppView> wallet_confirm(const App&, updater::Unit, std::string) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Status wallet_copy_address(const App&, updater::Unit) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Status wallet_open_explorer(const App&, updater::Unit, std::string) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Result<AppView> wallet_refresh(const App&, updater::Unit) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Result<PreparedView> wallet_prepare(const App&, updater::Unit,
                                          zarvo_wallet_core::wire::TransferInput) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

base::Result<AppView> wallet_cancel_draft(const App&, updater::Unit, std::string) {
    return std::unexpected(NOT_AVAILABLE_YET);
}

}  // namespace desktop::commands
