#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.hpp"

/// Minisign signatures (Ed25519) of update archives.
namespace updater::minisign {

/// A minisign public key.
struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

/// Reads the standard base64 form of a minisign public-key file: an "untrusted comment: " line
/// and the base64 key line ("Ed", key id, key). Fails with "invalid public key".
[[nodiscard]] base::Result<PublicKey> read_public_key(std::string_view base64_file);

/// Verifies `data` against the standard base64 form of a minisign signature file (untrusted
/// comment, signature line, trusted comment, global signature). Accepts only the prehashed
/// algorithm "ED" (Ed25519 over the BLAKE2b-512 hash of the data; the legacy unhashed "Ed" is
/// refused), signed by the key with the key's id, whose global signature covers the signature
/// and the trusted comment, and whose trusted comment carries the field "version:" + `version`
/// (fields are separated by tabs or spaces). Fails with "signature refused". Thread-safe.
[[nodiscard]] base::Status verify(const PublicKey& key, std::string_view base64_signature_file,
                                  std::span<const std::uint8_t> data, std::string_view version);

}  // namespace updater::minisign
