/*
 * Sends a journal operation's stored submission to the backend and folds the reply back into the
 * wallet core. It enters an updater unit first, reads the submission under the state mutex, and
 * posts with the mutex released. It then retakes the mutex to reconcile the reply. If reconciling
 * fails, it marks the operation uncertain before returning that error.
 */
#include "desktop/send_saved.hpp"

#include <variant>

#include "transfer_steps.hpp"
#include "updater/admission.hpp"
#include "wallet-core/wire_transfer.hpp"

namespace desktop {

base::Status send_saved(Host& host, std::string_view operation_id) {
    using zarvo_wallet_core::WalletCore;
    namespace wire = zarvo_wallet_core::wire;
    const auto unit = updater::Unit::enter(host.admission());
    if (!unit) return std::unexpected(unit.error());
    const auto request =
        transfer::with_core(host, [&](WalletCore& core) { return core.submission(operation_id); });
    if (!request) return std::unexpected(request.error());
    // The body's variant picks the endpoint: a native body goes to the native path, and any other
    // alternative goes to the private one.
    const std::string_view path = std::holds_alternative<wire::NativeBody>(request->submission)
                                      ? "/v1/operations/native"
                                      : "/v1/operations/private";
    const auto reply =
        transfer::post_record(*host.api(), path, request->auth, wire::to_json(request->submission));
    if (!reply) return std::unexpected(host.operation_error(request->auth, reply.error()).code);
    auto held = host.guard();
    if (!held) return std::unexpected(held.error());
    const auto reconciled = (*held)->core.reconcile_operation(request->auth, reply->bytes());
    if (reconciled) return {};
    // The result of marking the operation uncertain is dropped; the caller sees the reconcile
    // error.
    static_cast<void>((*held)->core.operation_uncertain(request->auth));
    return std::unexpected(reconciled.error());
}

}  // namespace desktop
