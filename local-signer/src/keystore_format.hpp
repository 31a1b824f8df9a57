#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"
#include "keystore_messages.hpp"

// The wallet's narrow dialect of the Web3 Secret Storage v3 key file, shared by the reader and
// the writer.
namespace zarvo_local_signer {

inline constexpr std::size_t KEYSTORE_LIMIT = 65536;
inline constexpr std::uint64_t SCRYPT_N = 8192;
inline constexpr std::uint64_t SCRYPT_R = 8;
inline constexpr std::uint64_t SCRYPT_P = 1;
inline constexpr std::uint64_t SCRYPT_DKLEN = 32;

/// The values of a key file that vary; everything else is fixed by the dialect.
struct KeystoreFields {
    std::string id;
    std::array<std::uint8_t, 32> salt{};
    std::array<std::uint8_t, 16> iv{};
    std::array<std::uint8_t, 32> ciphertext{};
    std::array<std::uint8_t, 32> mac{};
};

/// Reads and checks a key file (object or array form, exact keys, fixed parameters, hexadecimal of
/// either case without prefix, "id" of the UUID shape).
/// Fails with "invalid or unsupported Web3 v3 keystore".
[[nodiscard]] base::Result<KeystoreFields> read_keystore_fields(
    std::span<const std::uint8_t> bytes);

/// The written form: compact JSON, keys in the fixed order, lower-case hexadecimal.
std::string write_keystore_fields(const KeystoreFields& fields);

}  // namespace zarvo_local_signer
