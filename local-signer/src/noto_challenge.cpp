/*
 * Parses a JSON challenge record into a Challenge with an operation id, chain id, token and digest
 * byte strings, an expiry, and two coin lists whose coins each carry a salt, owner and amount.
 * COIN_FIELDS and CHALLENGE_FIELDS drive base::json::Fields::read, and the code then indexes the
 * result in list order, so each index below must match the key's position in its array. Every
 * failure returns an error code at once, and no partly filled Challenge is returned.
 * optional_from_value wraps from_value so that a JSON null means the challenge is absent.
 */
#include "local-signer/noto_challenge.hpp"

#include <span>

#include "base/hex.hpp"

namespace zarvo_local_signer::restricted::noto {
namespace {

// Used by read_coins when a coin list is not an array and by Challenge::from_value for bad
// challenge fields, while a coin's own field errors carry INVALID_COIN.
constexpr base::Code INVALID_CHALLENGE{"invalid struct Challenge"};
constexpr base::Code INVALID_COIN{"invalid struct CoinWire"};

constexpr std::array<base::json::Field, 3> COIN_FIELDS{{{"salt"}, {"owner"}, {"amount"}}};
constexpr std::array<base::json::Field, 7> CHALLENGE_FIELDS{
    {{"operationId"}, {"chainId"}, {"token"}, {"expiresAt"}, {"digest"}, {"inputs"}, {"outputs"}}};

// A fixed-size byte string: hexadecimal text with an optional "0x" or "0X" and exactly two digits
// a byte, or an array of exactly that many integers 0 to 255.
bool read_bytes(const base::json::Value& value, std::span<std::uint8_t> out) {
    if (value.is_string()) {
        std::string_view text = value.get_ref<const base::json::String&>();
        if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
        // The hex text must decode into exactly out.size() bytes through base::from_hex_into, and
        // that call decides whether the length fits.
        return base::from_hex_into(text, out);
    }
    // In array form the length must equal the target size, so a 32-byte target needs exactly 32
    // elements. A value that is neither a string nor an array is refused.
    if (!value.is_array() || value.size() != out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const base::json::Value& byte = value[i];
        // Only unsigned JSON integers up to 0xff pass, so -1 or 256 fails the whole read. When
        // that happens, out may already hold the earlier bytes.
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 0xff) return false;
        out[i] = static_cast<std::uint8_t>(byte.get<std::uint64_t>());
    }
    return true;
}

base::Result<std::vector<CoinWire>> read_coins(const base::json::Value& value) {
    // A non-array list is reported with the challenge code rather than the coin code.
    if (!value.is_array()) return std::unexpected(INVALID_CHALLENGE);
    std::vector<CoinWire> coins;
    coins.reserve(value.size());
    for (const base::json::Value& item : value) {
        auto coin = CoinWire::from_value(item);
        // The first bad coin aborts the whole list and passes on its own error code.
        if (!coin) return std::unexpected(coin.error());
        coins.push_back(std::move(*coin));
    }
    return coins;
}

}  // namespace

base::Result<CoinWire> CoinWire::from_value(const base::json::Value& value) {
    const auto fields = base::json::Fields::read(value, COIN_FIELDS, INVALID_COIN);
    if (!fields) return std::unexpected(fields.error());
    CoinWire out;
    // The salt and owner sizes come from the CoinWire array members. The amount stays as text and
    // is not checked as a number here.
    if (!read_bytes((*fields)[0], out.salt) || !read_bytes((*fields)[1], out.owner)) {
        return std::unexpected(INVALID_COIN);
    }
    const auto amount = base::json::string((*fields)[2], INVALID_COIN);
    if (!amount) return std::unexpected(amount.error());
    out.amount = *amount;
    return out;
}

base::Result<Challenge> Challenge::from_value(const base::json::Value& value) {
    const auto fields = base::json::Fields::read(value, CHALLENGE_FIELDS, INVALID_CHALLENGE);
    if (!fields) return std::unexpected(fields.error());
    Challenge out;
    const auto operation_id = base::json::string((*fields)[0], INVALID_CHALLENGE);
    if (!operation_id) return std::unexpected(operation_id.error());
    out.operation_id = *operation_id;
    // chainId and expiresAt must be JSON unsigned integers, while token and digest accept hex text
    // or byte arrays through read_bytes.
    const auto chain_id = base::json::unsigned_integer((*fields)[1], INVALID_CHALLENGE);
    if (!chain_id) return std::unexpected(chain_id.error());
    out.chain_id = *chain_id;
    if (!read_bytes((*fields)[2], out.token)) return std::unexpected(INVALID_CHALLENGE);
    const auto expires_at = base::json::unsigned_integer((*fields)[3], INVALID_CHALLENGE);
    if (!expires_at) return std::unexpected(expires_at.error());
    out.expires_at = *expires_at;
    if (!read_bytes((*fields)[4], out.digest)) return std::unexpected(INVALID_CHALLENGE);
    // Inputs are read before outputs, so when both lists are bad the error reported comes from
    // inputs.
    auto inputs = read_coins((*fields)[5]);
    if (!inputs) return std::unexpected(inputs.error());
    out.inputs = std::move(*inputs);
    auto outputs = read_coins((*fields)[6]);
    if (!outputs) return std::unexpected(outputs.error());
    out.outputs = std::move(*outputs);
    return out;
}

base::Result<std::optional<Challenge>> Challenge::optional_from_value(
    const base::json::Value& value) {
    // A JSON null yields a successful empty optional. Any other value must parse fully, or its
    // error is passed on.
    if (value.is_null()) return std::optional<Challenge>{};
    auto challenge = from_value(value);
    if (!challenge) return std::unexpected(challenge.error());
    return std::optional{std::move(*challenge)};
}

}  // namespace zarvo_local_signer::restricted::noto
