#pragma once

#include <filesystem>
#include <memory>

#include "base/result.hpp"
#include "updater/admission.hpp"

namespace updater {

/// What an update install needs of the desktop host. The host implements it over its state
/// mutex, epoch counter and emitter; tests implement it with fakes. Called from task threads.
class HostSide {
  public:
    virtual ~HostSide() = default;

    /// The admission word shared with the wallet commands.
    [[nodiscard]] virtual std::shared_ptr<Admission> admission() = 0;

    /// Under the state mutex: whether the wallet core has a transfer whose outcome is not final
    /// (`WalletCore::has_pending_operations`). "CORE_UNAVAILABLE" when the mutex is poisoned.
    [[nodiscard]] virtual base::Result<bool> has_pending_operations() = 0;

    /// Raises the epoch counter by one, atomically.
    virtual void raise_epoch() = 0;

    /// Locks the state mutex, `WalletCore::lock`, unlocks, then emits "wallet-state" with the
    /// locked wallet. "CORE_UNAVAILABLE" when the mutex is poisoned (nothing is locked or sent).
    [[nodiscard]] virtual base::Status lock_wallet_and_emit() = 0;

    /// Replaces this process with `executable`, the new bundle's program (`restart_into`).
    /// Returns only when that failed, with its code: the install then puts the previous version
    /// back and this process goes on. A stand-in returns success for a replacement.
    [[nodiscard]] virtual base::Status restart(const std::filesystem::path& executable) = 0;
};

}  // namespace updater
