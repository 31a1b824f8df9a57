#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "local-signer/secp.hpp"

/// Web3 Secret Storage v3 encryption in memory: scrypt (n 8192, r 8, p 1, 32 bytes),
/// AES-128-CTR and a Keccak-256 MAC. Thread-safe; each call needs 8 MiB of scrypt memory.
namespace zarvo_local_signer {

/// The random inputs of one key file. `create` draws them from the operating system; a test fixes
/// them to reproduce a key file byte for byte.
struct KeystoreSeed {
    std::array<std::uint8_t, 32> salt{};
    std::array<std::uint8_t, 16> iv{};
    /// Random bytes for "id"; the version (4) and variant bits are set on them.
    std::array<std::uint8_t, 16> uuid{};
};

/// Encrypts a 32-byte private key under the password into a key file of the written form.
/// Fails with "keystore creation failed". Wipes the derived key on every path.
[[nodiscard]] base::Result<std::string> encrypt_keystore(ScalarView key, std::string_view password,
                                                         const KeystoreSeed& seed);

/// Checks the key file's shape and decrypts its 32-byte private key. Fails with
/// "invalid or unsupported Web3 v3 keystore" (shape) or "invalid keystore or password" (MAC,
/// compared in constant time, or the cipher). Wipes the derived key on every path; the plaintext
/// exists only inside the returned buffer.
[[nodiscard]] base::Result<base::Secret> decrypt_keystore(std::span<const std::uint8_t> key_file,
                                                          std::string_view password);

}  // namespace zarvo_local_signer
