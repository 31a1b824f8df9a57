#pragma once

#include <cstdint>
#include <string>

#include "wallet-core/ticket.hpp"

namespace zarvo_wallet_core {

/// One sign-in attempt as `WalletCore::begin_login` hands it out; the host gives it back
/// unchanged with the challenge reply and with the verify reply. Good for that one attempt only.
struct LoginRequest {
    /// Issued for `Purpose::Login` with the attempt's login id.
    Ticket ticket;
    /// The wallet address (the ticket's), which the host sends with the challenge request.
    std::string address;
};

/// The sign-in under way inside the core.
struct PendingLogin {
    /// A random version 4 UUID, also the payload of the ticket's `Purpose::Login`.
    std::string login_id;
    /// Expiry of the signed challenge, Unix milliseconds; 0 until it is signed.
    std::int64_t challenge_expires_ms = 0;
    /// The challenge has been signed; it is signed at most once an attempt.
    bool challenge_signed = false;
};

}  // namespace zarvo_wallet_core
