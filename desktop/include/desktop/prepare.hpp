#pragma once

#include <chrono>

#include "base/result.hpp"
#include "desktop/host.hpp"
#include "desktop/task_clock.hpp"
#include "desktop/views.hpp"
#include "wallet-core/wire_transfer.hpp"

namespace desktop {

/// The pause between a "not ready" draft reply and the next poll.
inline constexpr std::chrono::milliseconds DRAFT_POLL_PAUSE{400};

/// The draft wait gives up at the first "not ready" reply that comes strictly later than this
/// after the announcement's reply was accepted (monotonic time).
inline constexpr std::chrono::seconds DRAFT_WAIT_LIMIT{25};

/// The body of "wallet_prepare", which runs it with `SteadyTaskClock`. The private-token mode
/// flag chooses the chain; the wallet core judges the input.
///
/// Private-token chain: the core makes the draft under a new operation id, the draft is announced
/// (POST "/v1/zarvo/prepare", whose reply must echo the id), then GET "/v1/zarvo/drafts/" + id is
/// polled, `DRAFT_POLL_PAUSE` apart, until the core finds the assembled challenge in a reply.
/// After any failure past the core's first step the draft is withdrawn: dropped by the core and
/// POST ".../cancel" sent with the announcement's token (result ignored); the code is the
/// failure's, or "CORE_UNAVAILABLE" when the mutex is poisoned then (nothing is sent).
///
/// Normal chain: the core's prepare request is posted to "/v1/transfers/prepare" and the reply
/// turned into the draft.
///
/// Answers the view built right after the draft was stored (one revision) and the draft. Codes:
/// "CORE_UNAVAILABLE", the core's codes, the backend client's codes through `Host::http_error`,
/// "INVALID_RESPONSE" (the announcement's reply), "DRAFT_NOT_READY". The state mutex is held only
/// around single core steps; the network gate is not taken. Blocks the calling task.
[[nodiscard]] base::Result<PreparedView> prepare(Host& host, TaskClock& clock,
                                                 zarvo_wallet_core::wire::TransferInput input);

}  // namespace desktop
