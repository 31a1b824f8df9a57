#pragma once

#include <string_view>

#include "base/result.hpp"
#include "desktop/host.hpp"

namespace desktop {

/// Posts the stored signed submission of the journal record `operation_id` to
/// "/v1/operations/native" or "/v1/operations/private" (by the submission's kind) and reconciles
/// the backend's answer into the journal. Counts itself in on the admission word for the call
/// ("UPDATE_IN_PROGRESS"). A failed request gives the code of `Host::operation_error` (the record
/// becomes "unknown"); a refused reconcile marks the record uncertain and gives the reconcile's
/// code; also "CORE_UNAVAILABLE" and the codes of `WalletCore::submission`. The caller holds the
/// network gate. Blocks the calling task.
[[nodiscard]] base::Status send_saved(Host& host, std::string_view operation_id);

}  // namespace desktop
