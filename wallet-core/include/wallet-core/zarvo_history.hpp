#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.hpp"
#include "wallet-core/zarvo_records.hpp"

namespace zarvo_wallet_core::zarvo {

/// The most operations a private-token history reply may hold.
inline constexpr std::size_t MAX_HISTORY = 100;

/// The rule every private-token operation from the backend must satisfy for the wallet `owner`:
/// a lower-case UUID, canonical and distinct sender and recipient, a canonical non-zero amount,
/// readable times with the update not before the creation, an outgoing operation sent by the
/// owner or an incoming one received by it and confirmed, and a 32-byte hash, required when
/// confirmed. Fails with "INVALID_ZARVO_HISTORY", or the message of the amount's or a time's
/// canonical check ("integer out of range", "invalid decimal integer", "invalid timestamp").
/// Pure.
[[nodiscard]] base::Status check_operation(const OperationZ& operation, std::string_view owner);

}  // namespace zarvo_wallet_core::zarvo
