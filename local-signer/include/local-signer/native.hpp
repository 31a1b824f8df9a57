#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/u256.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/network.hpp"

/// Native-coin transfers as signed legacy EIP-155 transactions of the wallet's network.
/// Pure functions; thread-safe.
namespace zarvo_local_signer::restricted {

inline constexpr std::uint64_t NATIVE_GAS_LIMIT = 21000;

/// A legacy transaction with its chain id; built by `native_tx` with the network's constants
/// (gas price 0, gas limit 21000, empty input, chain 263031).
struct NativeTx {
    std::uint64_t nonce = 0;
    base::U256 gas_price;
    base::U256 gas_limit = base::U256::from_u64(NATIVE_GAS_LIMIT);
    Address to{};
    base::U256 value;
    std::vector<std::uint8_t> input;
    std::uint64_t chain_id = CHAIN_ID;

    friend bool operator==(const NativeTx&, const NativeTx&) = default;
};

/// A signed native transfer: "0x" and the lower-case hexadecimal of the signed transaction, and
/// "0x" and the 64 lower-case digits of its Keccak-256 hash.
struct NativeSigned {
    std::string raw;
    std::string hash;
};

/// The native transaction for canonical texts of recipient, amount (non-zero) and nonce (at most
/// 2^64 - 1). Fails with the message of `canonical_address` for `to`, of `canonical_integer` for
/// the amount and then the nonce, then "native nonce overflow", then "zero amount".
[[nodiscard]] base::Result<NativeTx> native_tx(std::string_view to, std::string_view amount,
                                               std::string_view nonce);

/// Proves that `signed_tx` is exactly the transaction the wallet signs for this transfer, signed
/// by `expected_sender`. Fails with the message of `native_tx`, "invalid native payload" (raw over
/// 2,048 characters, not hexadecimal, not one signed legacy transaction), "native payload
/// mismatch" (trailing bytes, another field, a non-canonical text, another hash or signer),
/// "invalid signature" (nothing recovers), or the message of `canonical_address` for the sender.
/// A signature whose s lies in the upper half of the order is accepted like its low twin.
[[nodiscard]] base::Status verify_native(const NativeSigned& signed_tx,
                                         std::string_view expected_sender, std::string_view to,
                                         std::string_view amount, std::string_view nonce);

}  // namespace zarvo_local_signer::restricted
