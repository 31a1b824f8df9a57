#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "local-signer/unlocked_signer.hpp"

namespace zarvo_wallet_core {

/// The outcome of an unlock's key-file decryption, with the opening and access generation of the
/// job it came from. Move-only; dropping it wipes a signer it still holds.
struct UnlockCompletion {
    /// The signer, or the key file's decryption message.
    base::Result<zarvo_local_signer::UnlockedSigner> result;
    std::string instance;
    std::uint64_t generation = 0;
};

/// Everything the decryption of an unlock needs, made by `WalletCore::begin_unlock`. A plain value
/// with no reference to the core, so it can be moved to a worker thread and decrypted there
/// without the caller's lock.
struct UnlockJob {
    /// The core's opening when the job was made.
    std::string instance;
    /// The bytes of "wallet.json" as read.
    std::vector<std::uint8_t> keystore;
    /// The core's access generation right after the job's own clearing of access.
    std::uint64_t generation = 0;

    /// Decrypts the key file with the password (key derivation: slow, run it off the caller's
    /// thread). Never fails itself: a wrong password or a damaged key file is the completion's
    /// result. Consumes the job; the password is wiped on return, whatever the outcome.
    [[nodiscard]] UnlockCompletion decrypt(base::Secret password) &&;
};

}  // namespace zarvo_wallet_core
