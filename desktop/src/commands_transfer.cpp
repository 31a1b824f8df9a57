// "wallet_prepare" and "wallet_cancel_draft".
#include <optional>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "desktop/commands.hpp"
#include "desktop/prepare.hpp"
#include "transfer_steps.hpp"

namespace desktop {
namespace {

using base::https::Method;
using zarvo_wallet_core::AuthRequest;
using zarvo_wallet_core::WalletCore;
using zarvo_wallet_core::zarvo::ZarvoPrepare;
namespace wire = zarvo_wallet_core::wire;
using transfer::draft_path;
using transfer::with_core;

// A reply that is not JSON, or whose operation id differs from the announced one.
constexpr base::Code INVALID_RESPONSE = "INVALID_RESPONSE";
// The backend never reported the draft ready within DRAFT_WAIT_LIMIT.
constexpr base::Code DRAFT_NOT_READY = "DRAFT_NOT_READY";

/// True when the announcement's reply is JSON whose "operationId" is the text `id`, byte for
/// byte; every other member is ignored.
bool echoes(const base::Secret& reply, std::string_view id) {
    // A reply that fails strict parsing counts as no echo, not as a separate error.
    auto parsed = base::json::parse_strict(reply.text(), Api::MAX_REPLY, INVALID_RESPONSE);
    if (!parsed) return false;
    bool same = false;
    if (parsed->is_object()) {
        const auto it = parsed->find("operationId");
        // A missing, non-string or differing "operationId" leaves `same` false, so the
        // announcement is treated as invalid.
        same = it != parsed->end() && it->is_string() &&
               it->get_ref<const base::json::String&>() == id;
    }
    return same;
}

/// Announces the core's draft and waits for the backend to assemble it.
base::Result<PreparedView> announce_and_wait(Host& host, TaskClock& clock,
                                             const ZarvoPrepare& made) {
    const Api& api = *host.api();
    const AuthRequest& request = made.request;
    {
        // Scoped so the announcement's reply is dropped before polling begins.
        const auto announced = transfer::post_record(api, "/v1/zarvo/prepare", request,
                                                     zarvo_wallet_core::zarvo::to_json(made.body));
        if (!announced) return std::unexpected(host.http_error(request, announced.error()).code);
        if (!echoes(*announced, made.operation_id)) return std::unexpected(INVALID_RESPONSE);
    }
    // Taken after the announcement, so only the polling counts against DRAFT_WAIT_LIMIT.
    const auto start = clock.now();
    const std::string path = draft_path(made.operation_id);
    for (;;) {
        // An error reply ends the wait at once, whatever its code.
        const auto reply = api.request(Method::get, path, request.token.text(), std::nullopt);
        if (!reply) return std::unexpected(host.http_error(request, reply.error()).code);
        {
            // The guard is taken for each reply and released before the pause, so other commands
            // can reach the core between polls.
            auto held = host.guard();
            if (!held) return std::unexpected(held.error());
            auto draft =
                (*held)->core.finalize_zarvo_draft(request, made.operation_id, reply->bytes());
            // A core error ends the wait; an empty draft means the backend is not ready yet, so
            // the loop polls again.
            if (!draft) return std::unexpected(draft.error());
            if (*draft) return PreparedView{host.view_locked(*held), std::move(**draft)};
        }
        // Request time counts against the limit: it is tested only after a "not ready" reply.
        if (clock.now() - start > DRAFT_WAIT_LIMIT) return std::unexpected(DRAFT_NOT_READY);
        // For example, a "not ready" reply that comes back after the limit has passed ends the
        // wait with DRAFT_NOT_READY, and no further pause follows.
        clock.sleep(DRAFT_POLL_PAUSE);
    }
}

/// Drops the draft in the core and asks the backend to cancel it with the announcement's token,
/// ignoring both results; answers `code`, or "CORE_UNAVAILABLE" (nothing sent) when poisoned.
base::Code withdraw(Host& host, const ZarvoPrepare& made, base::Code code) {
    {
        auto held = host.guard();
        if (!held) return held.error();
        // The core's result is ignored, so the backend cancel below is sent even when the core had
        // no such draft.
        static_cast<void>((*held)->core.cancel_zarvo_draft(made.operation_id));
    }
    static_cast<void>(host.api()->post(draft_path(made.operation_id, "/cancel"),
                                       made.request.token.text(), base::json::Value::object()));
    return code;
}

base::Result<PreparedView> prepare_zarvo(Host& host, TaskClock& clock,
                                         const wire::TransferInput& input) {
    // The core builds the announcement body, its operation id and the bearer request under the
    // host's guard.
    const auto made =
        with_core(host, [&](WalletCore& core) { return core.begin_zarvo_prepare(input); });
    if (!made) return std::unexpected(made.error());
    auto prepared = announce_and_wait(host, clock, *made);
    // Every failure after the core began the draft is withdrawn, a failed announcement included;
    // the caller gets the original code unless the guard fails, in which case it gets that error
    // instead.
    if (!prepared) return std::unexpected(withdraw(host, *made, prepared.error()));
    return prepared;
}

// Normal mode sends a single request and does no polling; a failure here withdraws nothing.
base::Result<PreparedView> prepare_normal(Host& host, const wire::TransferInput& input) {
    const auto request =
        with_core(host, [&](WalletCore& core) { return core.begin_prepare(input); });
    if (!request) return std::unexpected(request.error());
    const auto reply = transfer::post_record(*host.api(), "/v1/transfers/prepare", request->auth,
                                             wire::to_json(request->body));
    if (!reply) return std::unexpected(host.http_error(request->auth, reply.error()).code);
    auto held = host.guard();
    if (!held) return std::unexpected(held.error());
    auto draft = (*held)->core.finalize_draft(request->auth, reply->bytes());
    if (!draft) return std::unexpected(draft.error());
    return PreparedView{host.view_locked(*held), std::move(*draft)};
}

}  // namespace

base::Result<PreparedView> prepare(Host& host, TaskClock& clock, wire::TransferInput input) {
    // The mode lookup's error is returned before anything is prepared.
    const auto zarvo = transfer::zarvo_mode(host);
    if (!zarvo) return std::unexpected(zarvo.error());
    return *zarvo ? prepare_zarvo(host, clock, input) : prepare_normal(host, input);
}

namespace commands {

base::Result<PreparedView> wallet_prepare(const App& app, updater::Unit,
                                          zarvo_wallet_core::wire::TransferInput input) {
    // prepare takes its clock by reference, and the wait loop reads time and pauses through it.
    SteadyTaskClock clock;
    return prepare(*app.host, clock, std::move(input));
}

base::Result<AppView> wallet_cancel_draft(const App& app, updater::Unit, std::string draft_id) {
    Host& host = *app.host;
    const auto zarvo = transfer::zarvo_mode(host);
    if (!zarvo) return std::unexpected(zarvo.error());
    // Outside zarvo mode the draft is cancelled in the core alone; nothing is sent to the backend.
    if (!*zarvo) {
        auto held = host.guard();
        if (!held) return std::unexpected(held.error());
        const auto cancelled = (*held)->core.cancel_draft(draft_id);
        if (!cancelled) return std::unexpected(cancelled.error());
        return host.view_locked(*held);
    }
    const auto request =
        with_core(host, [&](WalletCore& core) { return core.cancel_zarvo_draft(draft_id); });
    if (!request) return std::unexpected(request.error());
    // The core has matched the id to its own draft, so it is safe in a path.
    const auto reply = host.api()->post(draft_path(draft_id, "/cancel"), request->token.text(),
                                        base::json::Value::object());
    // A backend failure is returned, but the cancellation already made in the core is not undone.
    if (!reply) return std::unexpected(host.http_error(*request, reply.error()).code);
    // A fresh view, taken after the guard that with_core held has been released.
    return host.view();
}

}  // namespace commands
}  // namespace desktop
