#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/keccak.hpp"
#include "base/result.hpp"
#include "local-signer/secp.hpp"

/// The backend's assembly of a private-token transfer, as read from its draft reply.
namespace zarvo_local_signer::restricted::noto {

/// One coin as the backend sends it; the amount is the received text, checked by
/// `Intent::validate`.
struct CoinWire {
    std::array<std::uint8_t, 32> salt{};
    Address owner{};
    std::string amount;

    /// Reads {"salt", "owner", "amount"} (each once, no other key) or an array of the three
    /// values in that order. salt and owner are 32 and 20 bytes: a string of exactly 64 or 40
    /// hexadecimal digits of either case after an optional "0x" or "0X", or an array of that many
    /// integers 0 to 255. amount must be a JSON string. Fails with "invalid struct CoinWire".
    [[nodiscard]] static base::Result<CoinWire> from_value(const base::json::Value& value);

    friend bool operator==(const CoinWire&, const CoinWire&) = default;
};

/// The coins to spend and create and the transfer digest the backend expects to be signed.
struct Challenge {
    std::string operation_id;
    std::uint64_t chain_id = 0;
    Address token{};
    std::uint64_t expires_at = 0;
    base::Hash32 digest{};
    std::vector<CoinWire> inputs;
    std::vector<CoinWire> outputs;

    /// Reads {"operationId", "chainId", "token", "expiresAt", "digest", "inputs", "outputs"}
    /// (each once, no other key) or an array of the seven values in that order. operationId is a
    /// string; chainId and expiresAt JSON integers of 64 bits (no string, sign or fraction); token
    /// and digest byte strings of 20 and 32 bytes as `CoinWire` reads them; inputs and outputs
    /// arrays of `CoinWire` of any length. Fails with "invalid struct Challenge", or the coin's
    /// "invalid struct CoinWire".
    [[nodiscard]] static base::Result<Challenge> from_value(const base::json::Value& value);

    /// As `from_value`, with null read as absent (the backend has not assembled the transfer yet).
    [[nodiscard]] static base::Result<std::optional<Challenge>> optional_from_value(
        const base::json::Value& value);

    friend bool operator==(const Challenge&, const Challenge&) = default;
};

}  // namespace zarvo_local_signer::restricted::noto
