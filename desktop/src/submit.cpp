// "wallet_confirm" and the submit tasks it starts.
#include <string>
#include <utility>

#include "desktop/commands.hpp"
#include "desktop/refresh.hpp"
#include "transfer_steps.hpp"

namespace desktop {
namespace {

using zarvo_wallet_core::zarvo::ZarvoSubmit;

/// Posts the transfer's two signatures under the network gate, then refreshes and sends the
/// state. Ends silently, posting nothing and sending no event, when the mutex is poisoned or the
/// request is no longer current (the wallet was locked or signed out meanwhile).
void submit_zarvo(const App& app, const ZarvoSubmit& submit, std::string_view draft_id) {
    Host& host = *app.host;
    const auto gate = host.network_gate().acquire();
    const auto current = transfer::with_core(host, [&](zarvo_wallet_core::WalletCore& core) {
        return core.verify_zarvo_submit_session(submit.request);
    });
    if (!current) return;
    const auto reply = transfer::post_record(*host.api(), transfer::draft_path(draft_id, "/submit"),
                                             submit.request, submit.authorization.to_json());
    // Only the effect on the session counts; the refresh reports the rest.
    if (!reply) static_cast<void>(host.http_error(submit.request, reply.error()));
    // The refresh records its own outcome in the view.
    static_cast<void>(refresh(host));
    emit(*app.platform, host);
}

/// Sends the journal record's stored submission under the network gate, then the state. The
/// outcome is in the journal; the auto-refresh follows the operation from here.
void submit_saved(const App& app, std::string_view operation_id) {
    Host& host = *app.host;
    const auto gate = host.network_gate().acquire();
    static_cast<void>(send_saved(host, operation_id));
    emit(*app.platform, host);
}

}  // namespace

namespace commands {

base::Result<AppView> wallet_confirm(const App& app, updater::Unit unit, std::string draft_id) {
    Host& host = *app.host;
    const auto zarvo = transfer::zarvo_mode(host);
    if (!zarvo) return std::unexpected(zarvo.error());
    // The task owns the unit, so an update install waits until the submission is over.
    Executor::Job task;
    auto view = [&]() -> base::Result<AppView> {
        auto held = host.guard();
        if (!held) return std::unexpected(held.error());
        auto& core = (*held)->core;
        if (*zarvo) {
            auto submit = core.confirm_zarvo(draft_id);
            if (!submit) return std::unexpected(submit.error());
            task = [app, unit = std::move(unit), submit = std::move(*submit),
                    id = std::move(draft_id)] { submit_zarvo(app, submit, id); };
        } else {
            auto record = core.confirm(draft_id);
            if (!record) return std::unexpected(record.error());
            task = [app, unit = std::move(unit), id = std::move(record->operation_id)] {
                submit_saved(app, id);
            };
        }
        return host.view_locked(*held);
    }();
    if (view) app.tasks->post(std::move(task));
    return view;
}

}  // namespace commands
}  // namespace desktop
