// Create, import and export: the key file as a whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "desktop/commands.hpp"
#include "desktop/dialog_answer.hpp"

namespace desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr base::Code STALE_ACTION = "STALE_ACTION";

/// The one filter both backup dialogs offer.
FileFilter backup_filter() {
    return FileFilter{"Копия кошелька", {"json"}};
}

/// Creates the wallet (no source) or imports the backup at `source` on the blocking pool, with
/// the state mutex held for the whole of the core's work and the epoch compared on both sides of
/// it. The install task keeps an admission unit of its own until it ends, even when nobody waits
/// for its answer any more.
base::Result<AppView> install_wallet(const App& app, base::Secret password,
                                     std::optional<fs::path> source, std::uint64_t epoch) {
    // Not refused in practice: the command's own unit keeps an update install from closing the
    // word.
    auto unit = updater::Unit::enter(app.host->admission());
    if (!unit) return std::unexpected(unit.error());
    auto task = [host = app.host, password = std::move(password), source = std::move(source), epoch,
                 unit = std::move(*unit)]() mutable -> base::Result<AppView> {
        auto held = host->guard();
        if (!held) return std::unexpected(held.error());
        if (host->epoch() != epoch) return std::unexpected(STALE_ACTION);
        auto& core = (*held)->core;
        // The slow step, key derivation included; either call wipes the password.
        const auto installed =
            source ? core.import(*source, std::move(password)) : core.create(std::move(password));
        if (host->epoch() != epoch) {
            // A lock or another access action began meanwhile (a lock may be waiting for this
            // very mutex): the new wallet must not stay open behind it.
            core.lock();
            return std::unexpected(STALE_ACTION);
        }
        if (!installed) return std::unexpected(installed.error());
        return host->view_locked(*held);
    };
    return submit(*app.pool, std::move(task)).wait();
}

}  // namespace

base::Result<AppView> wallet_create(const App& app, updater::Unit unit, base::Secret password) {
    // Left when the body returns, before the bridge answers.
    const updater::Unit command = std::move(unit);
    const std::uint64_t epoch = app.host->raise_epoch();
    auto view = install_wallet(app, std::move(password), std::nullopt, epoch);
    emit(*app.platform, *app.host);
    return view;
}

base::Result<AppView> wallet_import(const App& app, updater::Unit unit, base::Secret password) {
    const updater::Unit command = std::move(unit);
    // Raised before the dialog: whatever is in flight is stale even if the dialog is dismissed.
    const std::uint64_t epoch = app.host->raise_epoch();
    auto source = chosen_path(app.platform->open_dialog(DialogRequest{
        "Восстановить кошелёк из зашифрованной копии", backup_filter(), std::nullopt}));
    if (!source) return std::unexpected(source.error());
    auto view = install_wallet(app, std::move(password), std::move(*source), epoch);
    emit(*app.platform, *app.host);
    return view;
}

base::Result<AppView> wallet_export(const App& app, updater::Unit unit) {
    const updater::Unit command = std::move(unit);
    Host& host = *app.host;
    const auto before = host.view();
    if (!before) return std::unexpected(before.error());
    if (before->wallet.locked) return std::unexpected(base::Code{"WALLET_LOCKED"});
    const std::uint64_t epoch = host.epoch();
    const auto destination = chosen_path(app.platform->save_dialog(
        DialogRequest{"Сохранить зашифрованную копию", backup_filter(), "Zarvo-wallet.json"}));
    if (!destination) return std::unexpected(destination.error());

    auto held = host.guard();
    if (!held) return std::unexpected(held.error());
    // No lock is held while the dialog is open; a lock, unlock, sign-in, create or import begun
    // meanwhile makes the choice stale.
    if (host.epoch() != epoch) return std::unexpected(STALE_ACTION);
    if (auto exported = (*held)->core.export_backup(*destination); !exported) {
        return std::unexpected(exported.error());
    }
    return host.view_locked(*held);
}

}  // namespace desktop::commands
