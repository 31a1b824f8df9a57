#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "base/secret.hpp"

namespace zarvo_wallet_core {

/// What a ticket was issued for, with the payload that ties a reply to its request. The one-byte
/// tag is the position in `Value`: 0 `Zarvo` to 5 `Operation`; the order is fixed.
class Purpose {
  public:
    /// The private-token requests.
    struct Zarvo {};
    /// Starting a sign-in.
    struct Login {
        std::string login_id;
    };
    /// The profile request.
    struct Profile {
        std::uint64_t request = 0;
    };
    /// The balances request.
    struct Balances {
        std::uint64_t request = 0;
        std::uint64_t profile_version = 0;
    };
    /// Starting a transfer preparation.
    struct Prepare {
        std::uint64_t profile_version = 0;
        std::string prepare_id;
    };
    /// The operation lookup (`lookup` true) or the submission (false).
    struct Operation {
        bool lookup = false;
        std::string operation_id;
    };

    using Value = std::variant<Zarvo, Login, Profile, Balances, Prepare, Operation>;

    /// A purpose of one of the kinds above.
    template <class Kind>
    requires std::constructible_from<Value, Kind&&> Purpose(Kind&& kind)
        : m_value(std::forward<Kind>(kind)) {}

    /// The payload when the purpose is of `Kind`, else null. Valid while the purpose lives.
    template <class Kind>
    const Kind* as() const {
        return std::get_if<Kind>(&m_value);
    }

  private:
    Value m_value;
};

/// The guard every request object of the core carries: the opening of the store, the address and
/// the access generation it was issued under, and what it was issued for. Texts compare byte for
/// byte.
struct Ticket {
    std::string instance;
    std::string address;
    Purpose purpose;
    std::uint64_t generation = 0;
};

/// An authenticated backend request: its ticket and the session's bearer token, which is wiped
/// when the request is dropped. Move-only.
struct AuthRequest {
    Ticket ticket;
    base::Secret token;
};

}  // namespace zarvo_wallet_core
