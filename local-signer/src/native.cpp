/*
 * Builds, signs and checks legacy transactions that move the native coin, using EIP-155 replay
 * protection. native_tx turns the text inputs into a NativeTx. sign_native hashes its six fields
 * plus chain id, 0, 0 and RLP-encodes it again with v, r and s. verify_native decodes a stored
 * payload and requires it to equal both the expected transfer and its own re-encoding, then
 * recovers the signer from r, s and the parity in v. unsigned_fields is the shared prefix of every
 * encoding, so the signed and verified forms cannot drift apart.
 */
#include "local-signer/native.hpp"

#include "base/hex.hpp"
#include "base/keccak.hpp"
#include "local-signer/rlp.hpp"
#include "local-signer/secp.hpp"
#include "local-signer/unlocked_signer.hpp"

namespace zarvo_local_signer {
namespace restricted {
namespace {

constexpr base::Code NONCE_OVERFLOW{"native nonce overflow"};
constexpr base::Code ZERO_AMOUNT{"zero amount"};
constexpr base::Code SIGNING_FAILED{"native signing failed"};
constexpr base::Code INVALID_PAYLOAD{"invalid native payload"};
constexpr base::Code MISMATCH{"native payload mismatch"};

// Bounds the hex text of a stored payload, prefix included, before any decoding.
constexpr std::size_t RAW_LIMIT = 2048;
constexpr std::size_t SIGNED_FIELDS = 9;
// EIP-155: v = 2 x chain id + 35 + parity; 27 and 28 carry no chain id.
constexpr std::uint64_t EIP155_OFFSET = 35;

// Returns a fresh list on each call, so callers can append to it without affecting one another.
RlpList unsigned_fields(const NativeTx& tx) {
    RlpList list;
    list.integer(base::U256::from_u64(tx.nonce))
        .integer(tx.gas_price)
        .integer(tx.gas_limit)
        .bytes(tx.to)
        .integer(tx.value)
        .bytes(tx.input);
    return list;
}

base::Hash32 signing_hash(const NativeTx& tx) {
    const auto zero = base::U256::from_u64(0);
    return base::keccak256(unsigned_fields(tx)
                               .integer(base::U256::from_u64(tx.chain_id))
                               .integer(zero)
                               .integer(zero)
                               .encode());
}

std::vector<std::uint8_t> signed_encoding(const NativeTx& tx, std::uint64_t v, const base::U256& r,
                                          const base::U256& s) {
    return unsigned_fields(tx).integer(base::U256::from_u64(v)).integer(r).integer(s).encode();
}

// A signed legacy transaction as found in a stored payload.
struct StoredTx {
    NativeTx tx;
    bool has_to = false;
    bool has_chain_id = false;
    std::uint64_t v = 0;
    base::U256 r;
    base::U256 s;
    std::size_t trailing = 0;  // bytes after the RLP list
};

base::Result<StoredTx> decode_signed(std::span<const std::uint8_t> bytes) {
    const auto list = rlp_decode_list(bytes, SIGNED_FIELDS);
    // A list with more or fewer than nine items is rejected.
    if (!list || list->items.size() != SIGNED_FIELDS) return std::unexpected(INVALID_PAYLOAD);
    const auto& items = list->items;
    StoredTx out;
    const auto nonce = rlp_integer(items[0]);
    const auto gas_price = rlp_integer(items[1]);
    const auto gas_limit = rlp_integer(items[2]);
    const auto value = rlp_integer(items[4]);
    const auto v = rlp_integer(items[6]);
    const auto r = rlp_integer(items[7]);
    const auto s = rlp_integer(items[8]);
    if (!nonce || !gas_price || !gas_limit || !value || !v || !r || !s) {
        return std::unexpected(INVALID_PAYLOAD);
    }
    // nonce and v must fit in 64 bits; larger values are rejected here rather than truncated.
    const auto nonce64 = nonce->to_u64();
    const auto v64 = v->to_u64();
    if (!nonce64 || !v64) return std::unexpected(INVALID_PAYLOAD);
    // Any other v below 35 carries neither a parity nor a chain id: no signed transaction.
    if (*v64 < EIP155_OFFSET && *v64 != 27 && *v64 != 28) return std::unexpected(INVALID_PAYLOAD);
    // An empty recipient is a contract creation: decodable, but never the expected transfer.
    if (!items[3].empty() && items[3].size() != out.tx.to.size()) {
        return std::unexpected(INVALID_PAYLOAD);
    }
    out.has_to = !items[3].empty();
    if (out.has_to) std::copy(items[3].begin(), items[3].end(), out.tx.to.begin());
    out.tx.nonce = *nonce64;
    out.tx.gas_price = *gas_price;
    out.tx.gas_limit = *gas_limit;
    out.tx.value = *value;
    out.tx.input.assign(items[5].begin(), items[5].end());
    // Example: v = 38 gives chain id (38 - 35) / 2 = 1 and parity 1, while v = 27 or 28 leaves
    // has_chain_id false and chain_id 0.
    out.has_chain_id = *v64 >= EIP155_OFFSET;
    out.tx.chain_id = out.has_chain_id ? (*v64 - EIP155_OFFSET) / 2 : 0;
    out.v = *v64;
    out.r = *r;
    out.s = *s;
    out.trailing = list->rest.size();
    return out;
}

base::Result<std::vector<std::uint8_t>> decode_raw_hex(std::string_view raw) {
    // Either prefix case is accepted here; the exact-text comparison in verify_native is what
    // rejects any form sign_native would not produce.
    if (raw.starts_with("0x") || raw.starts_with("0X")) raw.remove_prefix(2);
    auto bytes = base::from_hex(raw);
    if (!bytes) return std::unexpected(INVALID_PAYLOAD);
    return std::move(*bytes);
}

}  // namespace

// Checks run in order: recipient, amount, nonce syntax, nonce width, then zero amount. Gas price,
// gas limit, chain id and input keep whatever a new NativeTx starts with.
base::Result<NativeTx> native_tx(std::string_view to, std::string_view amount,
                                 std::string_view nonce) {
    const auto to_address = canonical_address(to);
    if (!to_address) return std::unexpected(to_address.error());
    const auto value = canonical_integer(amount);
    if (!value) return std::unexpected(value.error());
    const auto nonce_value = canonical_integer(nonce);
    if (!nonce_value) return std::unexpected(nonce_value.error());
    const auto nonce64 = nonce_value->to_u64();
    if (!nonce64) return std::unexpected(NONCE_OVERFLOW);
    if (value->is_zero()) return std::unexpected(ZERO_AMOUNT);
    NativeTx tx;
    tx.nonce = *nonce64;
    tx.to = *to_address;
    tx.value = *value;
    return tx;
}

base::Status verify_native(const NativeSigned& signed_tx, std::string_view expected_sender,
                           std::string_view to, std::string_view amount, std::string_view nonce) {
    const auto expected = native_tx(to, amount, nonce);
    if (!expected) return std::unexpected(expected.error());
    // The length check comes before hex decoding, so an oversized payload is never parsed.
    if (signed_tx.raw.size() > RAW_LIMIT) return std::unexpected(INVALID_PAYLOAD);
    const auto bytes = decode_raw_hex(signed_tx.raw);
    if (!bytes) return std::unexpected(bytes.error());
    const auto stored = decode_signed(*bytes);
    if (!stored) return std::unexpected(stored.error());

    // A trailing byte, a contract creation, a v without a chain id, or any field that differs from
    // the rebuilt transfer is a mismatch, including the fields native_tx leaves at their defaults.
    if (stored->trailing != 0 || !stored->has_to || !stored->has_chain_id ||
        stored->tx != *expected) {
        return std::unexpected(MISMATCH);
    }
    const auto encoding = signed_encoding(stored->tx, stored->v, stored->r, stored->s);
    // Because the check re-encodes and compares text, the stored raw must be exactly what
    // sign_native would produce, with the same prefix, digit case and encoding choices, and the
    // hash must be the Keccak-256 of those bytes.
    if (base::to_hex_prefixed(encoding) != signed_tx.raw ||
        base::to_hex_prefixed(base::keccak256(encoding)) != signed_tx.hash) {
        return std::unexpected(MISMATCH);
    }

    // has_chain_id was required above, so v is at least 35 and the subtraction cannot wrap; for
    // example, v = 38 gives parity 1.
    const auto parity = static_cast<std::uint8_t>((stored->v - EIP155_OFFSET) % 2);
    const auto r = stored->r.to_be();
    const auto s = stored->s.to_be();
    const auto signer = recover_address(signing_hash(stored->tx), r, s, parity);
    if (!signer) return std::unexpected(signer.error());
    const auto sender = canonical_address(expected_sender);
    if (!sender) return std::unexpected(sender.error());
    // The signature must recover to the expected sender; a valid signature made with any other key
    // is a mismatch.
    if (*signer != *sender) return std::unexpected(MISMATCH);
    return {};
}

}  // namespace restricted

base::Result<restricted::NativeSigned> UnlockedSigner::sign_native(std::string_view to,
                                                                   std::string_view amount,
                                                                   std::string_view nonce) const {
    using namespace restricted;
    const auto tx = native_tx(to, amount, nonce);
    if (!tx) return std::unexpected(tx.error());
    const auto signature = sign_digest(signing_hash(*tx));
    if (!signature) return std::unexpected(SIGNING_FAILED);
    // Example: chain id 1 and parity 1 give v = 2 + 35 + 1 = 38, which decode_signed reads back as
    // chain id 1 and parity 1.
    const std::uint64_t v = 2 * tx->chain_id + EIP155_OFFSET + signature->parity;
    const auto encoding = signed_encoding(*tx, v, base::U256::from_be(signature->r),
                                          base::U256::from_be(signature->s));
    return NativeSigned{base::to_hex_prefixed(encoding),
                        base::to_hex_prefixed(base::keccak256(encoding))};
}

}  // namespace zarvo_local_signer
