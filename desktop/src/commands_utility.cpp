// The refresh, clipboard and explorer commands.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "base/process.hpp"
#include "desktop/commands.hpp"
#include "desktop/refresh.hpp"

namespace desktop::commands {
namespace {

using zarvo_wallet_core::LocalStatus;
using zarvo_wallet_core::Snapshot;

constexpr base::Code CLIPBOARD_FAILED = "CLIPBOARD_FAILED";
constexpr base::Code EXPLORER_UNAVAILABLE = "EXPLORER_UNAVAILABLE";

/// The block explorer's origin; a transaction's page is this, "/tx/" and the hash.
constexpr std::string_view EXPLORER_BASE = "https://explorer.zarvo.network";
static_assert(EXPLORER_BASE.starts_with("https://") && !EXPLORER_BASE.ends_with("/"));

/// "0x" and 64 hexadecimal digits of either case.
constexpr std::size_t HASH_TEXT_SIZE = 66;

const base::ToolCommand& tool(const App& app, base::Tool which) {
    return (*app.tools)[static_cast<std::size_t>(which)];
}

/// The transaction hash of the confirmed operation `operation_id` as the snapshot shows it, or
/// nothing when the wallet is not signed in, no operation qualifies or it carries no hash.
std::optional<std::string> confirmed_hash(const Snapshot& wallet, std::string_view operation_id) {
    if (!wallet.authenticated || wallet.locked) return std::nullopt;
    if (wallet.zarvo.enabled) {
        if (!wallet.zarvo.ready) return std::nullopt;
        // The first entry with the id decides.
        const auto& operations = wallet.zarvo.operations;
        const auto found = std::ranges::find(operations, operation_id,
                                             &zarvo_wallet_core::zarvo::OperationZ::operation_id);
        if (found == operations.end() || found->status != LocalStatus::Confirmed) {
            return std::nullopt;
        }
        return found->transaction_hash;
    }
    // Entries that are not a confirmed native transfer with the id are passed over.
    for (const auto& operation : wallet.operations) {
        if (operation.operation_id == operation_id &&
            operation.transfer.kind == zarvo_wallet_core::wire::Kind::Native &&
            operation.status == LocalStatus::Confirmed) {
            return operation.transaction_hash;
        }
    }
    return std::nullopt;
}

bool hash_text(std::string_view text) {
    return text.size() == HASH_TEXT_SIZE && text.starts_with("0x") &&
           std::ranges::all_of(text.substr(2), base::is_hex_digit);
}

}  // namespace

base::Result<AppView> wallet_refresh(const App& app, updater::Unit) {
    auto gate = app.host->network_gate().acquire();
    const auto refreshed = refresh(*app.host);
    emit(*app.platform, *app.host);
    if (!refreshed) return std::unexpected(refreshed.error());
    return app.host->view();
}

base::Status wallet_copy_address(const App& app, updater::Unit) {
    const auto view = app.host->view();
    if (!view) return std::unexpected(view.error());
    const auto& address = view->wallet.address;
    if (!address) return std::unexpected(base::Code{"NO_WALLET"});
    const auto copied = base::run_tool(
        tool(app, base::Tool::clipboard), {},
        {base::Stream::pipe, base::Stream::null, base::Stream::null},
        std::span(reinterpret_cast<const std::uint8_t*>(address->data()), address->size()));
    if (!copied) return std::unexpected(CLIPBOARD_FAILED);
    return {};
}

base::Status wallet_open_explorer(const App& app, updater::Unit, std::string operation_id) {
    const auto view = app.host->view();
    if (!view) return std::unexpected(view.error());
    const auto hash = confirmed_hash(view->wallet, operation_id);
    if (!hash || !hash_text(*hash)) return std::unexpected(EXPLORER_UNAVAILABLE);
    const std::string url = std::string(EXPLORER_BASE) + "/tx/" + *hash;
    const std::array<std::string_view, 1> operands{url};
    if (!base::run_tool(tool(app, base::Tool::browser), operands, {})) {
        return std::unexpected(EXPLORER_UNAVAILABLE);
    }
    return {};
}

}  // namespace desktop::commands
