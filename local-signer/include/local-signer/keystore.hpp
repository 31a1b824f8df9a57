#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "local-signer/secp.hpp"
#include "local-signer/unlocked_signer.hpp"

/// The wallet's key file: a Web3 Secret Storage v3 file in one narrow dialect (scrypt n 8192, r 8,
/// p 1; AES-128-CTR), created, read, checked and unlocked. Failures are fixed English messages
/// that the wallet core passes on unchanged. Blocking and stateless; any thread may call them, and
/// `create` and `unlock` run one scrypt derivation each (8 MiB, milliseconds), so callers keep them
/// off the interface thread. Passwords are owned, and wiped, by the caller.
namespace zarvo_local_signer {

/// Creates a key file for a new random key at `destination`, never replacing anything there; the
/// file has permissions 0600. Returns the new key's address. Fails with, in this order of tests,
/// "destination exists" (anything is there, even a dangling link; tested before the password),
/// "password must contain 12..1024 bytes", "keystore creation failed", or the messages of
/// `write_new`. On failure nothing is left at the destination, except after "directory sync
/// failed; destination may exist", when the complete key file is there. The key is wiped.
[[nodiscard]] base::Result<Address> create(const std::filesystem::path& destination,
                                           std::string_view password);

/// The bytes of a regular file of at most 65,536 bytes (a link is never followed), whose
/// permission bits must be exactly 0600 when `owner_only`. Fails with "cannot open regular file",
/// "cannot inspect file", "invalid file type, permissions or size", "file too large" or
/// "cannot read file".
[[nodiscard]] base::Result<std::vector<std::uint8_t>> read_regular(
    const std::filesystem::path& path, bool owner_only);

/// `read_regular` with the owner-only test always on.
[[nodiscard]] base::Result<std::vector<std::uint8_t>> read_keystore(
    const std::filesystem::path& path);

/// Checks the shape of a key file of the wallet's dialect without decrypting it.
/// Fails with "invalid or unsupported Web3 v3 keystore".
[[nodiscard]] base::Status validate_keystore(std::span<const std::uint8_t> bytes);

/// Writes the bytes to a new 0600 file at `destination`, never replacing an existing one. Fails
/// with "cannot create private temporary file", "cannot write keystore", "cannot sync keystore",
/// "destination exists or cannot be created" (nothing changed), or "directory sync failed;
/// destination may exist" (the file is in place, its durability unconfirmed).
[[nodiscard]] base::Status write_new(const std::filesystem::path& destination,
                                     std::span<const std::uint8_t> bytes);

/// Decrypts a key file with the password into the unlocked key. Fails with "password must
/// contain 12..1024 bytes", "invalid or unsupported Web3 v3 keystore", or "invalid keystore or
/// password" (a wrong password and a damaged file cannot be told apart). Nothing touches the disk;
/// the derived key and the plaintext are wiped on every path.
[[nodiscard]] base::Result<UnlockedSigner> unlock(std::span<const std::uint8_t> bytes,
                                                  std::string_view password);

}  // namespace zarvo_local_signer
