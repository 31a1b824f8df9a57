#pragma once

#include <string_view>

/// Values the core's tests share.
namespace zarvo_wallet_core::samples {

/// A well-formed session token: 43 URL-safe characters.
inline constexpr std::string_view SESSION_TOKEN = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234";
/// The EIP-55 standard's own example address, checksummed and in its canonical lower case.
inline constexpr std::string_view CHECKSUMMED = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
inline constexpr std::string_view LOWER = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";

}  // namespace zarvo_wallet_core::samples
