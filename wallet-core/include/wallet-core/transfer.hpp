#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wallet-core/ticket.hpp"
#include "wallet-core/view.hpp"
#include "wallet-core/wire_profile.hpp"
#include "wallet-core/wire_transfer.hpp"

/// A native or group transfer on its way from the user's input to the backend: the prepare that
/// waits for its answer, the draft that waits for confirmation, and the request objects the core
/// hands to the host for them. Plain values holding copies.
namespace zarvo_wallet_core {

/// A prepare sent to the backend and waiting for its answer.
struct PendingPrepare {
    /// A fresh lower-case UUID; it becomes the draft id.
    std::string id;
    /// Exactly the body handed to the host.
    wire::PrepareBody body;
    /// The user's amount as normalised display text.
    std::string amount;
    /// A copy of the profile's group for a group transfer; none for a native one.
    std::optional<wire::Group> group;
};

/// The request for POST "/v1/transfers/prepare": its ticket (purpose `Prepare` with the profile
/// version and the prepare id) and bearer token, and the body to send.
struct PrepareRequest {
    AuthRequest auth;
    wire::PrepareBody body;
};

/// A prepared transfer awaiting confirmation. Confirmable only under the access generation and
/// profile version it was made under, and before its view's `expires_at`.
struct Draft {
    /// What the user confirms.
    DraftView view;
    /// The backend's answer, as received and checked.
    wire::Prepared prepared;
    /// The group copy of the pending prepare.
    std::optional<wire::Group> group;
    std::uint64_t generation = 0;
    std::uint64_t profile_version = 0;
};

/// The request for POST "/v1/operations/native" or "/v1/operations/private" (by the form of the
/// submission): its ticket (purpose `Operation`, lookup flag false) and bearer token, and a copy of
/// the stored signed body, sent unchanged.
struct SubmitRequest {
    AuthRequest auth;
    wire::Submission submission;
};

}  // namespace zarvo_wallet_core
