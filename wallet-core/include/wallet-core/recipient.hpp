#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "local-signer/canonical.hpp"

namespace zarvo_wallet_core {

/// A recipient address read from what the user typed.
struct TypedRecipient {
    /// The canonical text: "0x" and 40 lower-case hexadecimal digits.
    std::string text;
    zarvo_local_signer::Address address{};
};

/// Reads a typed recipient: Unicode white space around it is dropped and ASCII letters are
/// lower-cased before the canonical-address check ("INVALID_RECIPIENT", also for the zero
/// address); text whose hexadecimal letters are of both cases must carry a valid EIP-55
/// checksum ("INVALID_RECIPIENT_CHECKSUM"). Pure.
[[nodiscard]] base::Result<TypedRecipient> read_typed_recipient(std::string_view typed);

}  // namespace zarvo_wallet_core
