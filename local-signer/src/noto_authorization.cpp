/*
 * Checks a transfer request against the challenge it answers, then signs it twice.
 * Intent::validate checks the intent and the challenge header, reads every coin with one salt set
 * shared by inputs and outputs, and requires the inputs to belong to the sender and cover the
 * amount. It accepts only an output list of the payment plus, when nonzero, the change. It then
 * rebuilds the EIP-712 transfer digest, which must equal the challenge's, and derives an approval
 * digest binding the operation ID, the expiry and that digest. sign_noto_transfer checks the
 * signer's address first and then signs both digests.
 */
#include "local-signer/noto_authorization.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/hex.hpp"
#include "byte_hash.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/eip712.hpp"
#include "local-signer/text_parsers.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "signature_bytes.hpp"
#include "time_window.hpp"

namespace zarvo_local_signer::restricted::noto {
namespace {

// MAX_OUTPUTS is 2 because the only accepted shapes are the payment alone or the payment plus
// change.
constexpr std::size_t MAX_INPUTS = 32;
constexpr std::size_t MAX_OUTPUTS = 2;
constexpr std::string_view COIN_TYPE = "Coin(bytes32 salt,address owner,uint256 amount)";
// EIP-712 appends the referenced Coin type to the Transfer type's own string.
constexpr std::string_view TRANSFER_TYPE =
    "Transfer(Coin[] inputs,Coin[] outputs)Coin(bytes32 salt,address owner,uint256 amount)";
constexpr std::string_view APPROVAL_TYPE =
    "ZarvoApproval(bytes16 operationId,uint64 expiresAt,bytes32 stateDigest)";

constexpr base::Code INVALID_COIN{"invalid Z coin"};
constexpr base::Code UNEXPECTED_OUTPUTS{"unexpected Z outputs or fee"};

using Salt = std::array<std::uint8_t, 32>;

// A coin whose amount has been read.
struct Coin {
    Salt salt{};
    Address owner{};
    base::U256 amount;
};

template <std::size_t N>
bool all_zero(const std::array<std::uint8_t, N>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Step 1: the intent itself and the challenge's header against it.
bool valid_context(const Intent& intent, const Challenge& challenge, std::uint64_t now) {
    // All conditions are joined by &&, so any one failing yields the same generic context error;
    // the challenge header must repeat the intent's token, operation ID and expiry exactly.
    return intent.chain_id == CHAIN_ID && !all_zero(intent.token) && !all_zero(intent.sender) &&
           !all_zero(intent.recipient) && intent.recipient != intent.sender &&
           !intent.amount.is_zero() && valid_uuid(intent.operation_id) &&
           within_window(intent.expiry, now, Z_EXPIRY_WINDOW) && challenge.chain_id == CHAIN_ID &&
           challenge.token == intent.token && challenge.operation_id == intent.operation_id &&
           challenge.expires_at == intent.expiry && !challenge.inputs.empty() &&
           challenge.inputs.size() <= MAX_INPUTS && !challenge.outputs.empty() &&
           challenge.outputs.size() <= MAX_OUTPUTS;
}

// Step 2 for one coin; `salts` holds every salt read so far, inputs and outputs together.
base::Result<Coin> read_coin(const CoinWire& wire,
                             std::unordered_set<Salt, ByteArrayHash<32>>& salts) {
    const auto amount = decimal(wire.amount);
    if (!amount) return std::unexpected(amount.error());
    // A salt already seen among the inputs or outputs makes the insert fail, so no coin may appear
    // twice or on both sides; zero salts and zero amounts are refused too.
    if (all_zero(wire.salt) || !salts.insert(wire.salt).second || amount->is_zero()) {
        return std::unexpected(INVALID_COIN);
    }
    return Coin{wire.salt, wire.owner, *amount};
}

// The EIP-712 hash of a Coin[]: Keccak-256 of the coins' struct hashes in order.
base::Hash32 coins_hash(const std::vector<Coin>& coins) {
    // Type hashes and domains are function-local statics, computed once on first use.
    static const base::Hash32 COIN_TYPE_HASH = eip712::type_hash(COIN_TYPE);
    base::Keccak256 array;
    // Array hashing: for inputs A and B the result is keccak256(structHash(A) || structHash(B)),
    // so the order of the coins changes the digest.
    for (const Coin& coin : coins) {
        array.update(eip712::StructHash(COIN_TYPE_HASH)
                         .word(coin.salt)
                         .address(coin.owner)
                         .uint(coin.amount)
                         .finalize());
    }
    return array.finalize();
}

// An EIP-712 domain of this network whose verifying contract is the token; its name and version
// are hashed once.
class TokenDomain {
  public:
    TokenDomain(std::string_view name, std::string_view version)
        : m_name(base::keccak256(name)), m_version(base::keccak256(version)) {}

    // Only the token varies between calls; the domain separator is rebuilt each time from the
    // cached name and version hashes and CHAIN_ID.
    base::Hash32 digest(const Address& token, const base::Hash32& struct_hash) const {
        return eip712::signing_hash(
            eip712::domain_separator(m_name, m_version, base::U256::from_u64(CHAIN_ID), token),
            struct_hash);
    }

  private:
    base::Hash32 m_name;
    base::Hash32 m_version;
};

base::Hash32 transfer_digest(const std::vector<Coin>& inputs, const std::vector<Coin>& outputs,
                             const Address& token) {
    static const base::Hash32 TRANSFER_TYPE_HASH = eip712::type_hash(TRANSFER_TYPE);
    const base::Hash32 struct_hash = eip712::StructHash(TRANSFER_TYPE_HASH)
                                         .word(coins_hash(inputs))
                                         .word(coins_hash(outputs))
                                         .finalize();
    // Transfers use the domain named noto, version 0.0.1, while approvals below use Zarvo, version
    // 1; both name the token as the verifying contract.
    static const TokenDomain DOMAIN("noto", "0.0.1");
    return DOMAIN.digest(token, struct_hash);
}

base::Hash32 approval_digest(std::span<const std::uint8_t, 16> operation_id,
                             std::uint64_t expires_at, const base::Hash32& state_digest,
                             const Address& token) {
    static const base::Hash32 APPROVAL_TYPE_HASH = eip712::type_hash(APPROVAL_TYPE);
    const base::Hash32 struct_hash = eip712::StructHash(APPROVAL_TYPE_HASH)
                                         .fixed_bytes(operation_id)
                                         .uint(expires_at)
                                         .word(state_digest)
                                         .finalize();
    static const TokenDomain DOMAIN("Zarvo", "1");
    return DOMAIN.digest(token, struct_hash);
}

// The 16 bytes of a hyphenated UUID text in RFC 4122 byte order.
std::optional<std::array<std::uint8_t, 16>> uuid_bytes(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string digits;
    digits.reserve(32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Hyphens are dropped and the 32 remaining characters are decoded in text order, so the
        // first two digits become byte 0.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
        } else {
            digits.push_back(text[i]);
        }
    }
    std::array<std::uint8_t, 16> out{};
    if (!base::from_hex_into(digits, out)) return std::nullopt;
    return out;
}

}  // namespace

base::Result<Digests> Intent::validate(const Challenge& challenge, std::uint64_t now) const {
    if (!valid_context(*this, challenge, now)) {
        return std::unexpected(base::Code{"invalid Z signing context"});
    }

    std::unordered_set<Salt, ByteArrayHash<32>> salts;
    salts.reserve(challenge.inputs.size() + challenge.outputs.size());
    std::vector<Coin> inputs;
    std::vector<Coin> outputs;
    inputs.reserve(challenge.inputs.size());
    outputs.reserve(challenge.outputs.size());
    // Inputs are read before outputs, so the salt set already holds every input salt when the
    // outputs are checked, and the first bad coin's error is the one returned.
    for (const auto& [wires, coins] :
         {std::pair{&challenge.inputs, &inputs}, std::pair{&challenge.outputs, &outputs}}) {
        for (const CoinWire& wire : *wires) {
            const auto coin = read_coin(wire, salts);
            if (!coin) return std::unexpected(coin.error());
            coins->push_back(*coin);
        }
    }

    base::U256 sum;
    for (const Coin& input : inputs) {
        if (input.owner != sender) {
            return std::unexpected(base::Code{"Z input does not belong to sender"});
        }
        // checked_add fails instead of wrapping, so a sum above 2^256 - 1 is reported rather than
        // reduced.
        const auto next = base::checked_add(sum, input.amount);
        if (!next) return std::unexpected(base::Code{"Z input overflow"});
        sum = *next;
    }
    // Example: inputs of 70 and 50 with an amount of 100 give a sum of 120 and change of 20; an
    // amount of 130 fails here.
    const auto change = base::checked_sub(sum, amount);
    if (!change) return std::unexpected(base::Code{"insufficient Z"});

    const bool pays = outputs[0].owner == recipient && outputs[0].amount == amount;
    // One output requires zero change, and two require the second to return exactly the change to
    // the sender. With a sum of 120 and an amount of 120 only one output fits, since read_coin
    // refuses a zero-amount change coin.
    const bool returns_change = outputs.size() == 1
                                    ? change->is_zero()
                                    : outputs[1].owner == sender && outputs[1].amount == *change;
    if (!pays || !returns_change) return std::unexpected(UNEXPECTED_OUTPUTS);

    Digests out;
    out.transfer = transfer_digest(inputs, outputs, token);
    // The digest is recomputed from the coins as read; a challenge whose digest does not match its
    // own coins, their order or the token is refused.
    if (out.transfer != challenge.digest) return std::unexpected(base::Code{"Z digest mismatch"});
    const auto operation = uuid_bytes(operation_id);
    if (!operation) return std::unexpected(base::Code{"invalid Z operation ID"});
    // The approval commits to the transfer digest as its stateDigest, so an approval signature
    // covers this transfer only.
    out.approval = approval_digest(*operation, expiry, out.transfer, token);
    return out;
}

// Builds a JSON object holding the two hex signatures under the keys signature and approval.
base::json::Value Authorization::to_json() const {
    base::json::Value out = base::json::Value::object();
    out["signature"] = signature;
    out["approval"] = approval;
    return out;
}

}  // namespace zarvo_local_signer::restricted::noto

namespace zarvo_local_signer {

base::Result<restricted::noto::Authorization> UnlockedSigner::sign_noto_transfer(
    const restricted::noto::Intent& intent, const restricted::noto::Challenge& challenge,
    std::uint64_t now) const {
    // The sender check comes before validation, so a request for another address fails before any
    // hashing.
    if (intent.sender != m_address) return std::unexpected(base::Code{"Z signer mismatch"});
    const auto digests = intent.validate(challenge, now);
    if (!digests) return std::unexpected(digests.error());
    constexpr base::Code SIGNING_FAILED{"Z signing failed"};
    const auto transfer = sign_digest(digests->transfer);
    if (!transfer) return std::unexpected(SIGNING_FAILED);
    const auto approval = sign_digest(digests->approval);
    if (!approval) return std::unexpected(SIGNING_FAILED);
    // These two signatures carry the parity itself as v, not 27 + parity.
    return restricted::noto::Authorization{base::to_hex_prefixed(signature_bytes(*transfer, 0)),
                                           base::to_hex_prefixed(signature_bytes(*approval, 0))};
}

}  // namespace zarvo_local_signer
