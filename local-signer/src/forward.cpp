/*
 * Validates a transfer profile and intent, then builds and signs a forwarded token transfer.
 * sign_at runs check_profile and check_numbers, which stop at the first failure and otherwise fill
 * a shared Checked record. It then encodes a token transfer call as the request data and hashes
 * the request with EIP-712 under a domain named after the group. The digest is signed, the
 * signature is appended to the execute calldata, and a JSON report is assembled with
 * ObjectBuilder. Every failure comes back as a Code text; nothing is thrown.
 */
#include "local-signer/forward.hpp"

#include <unordered_set>

#include "base/hex.hpp"
#include "byte_hash.hpp"
#include "local-signer/abi.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/eip712.hpp"
#include "local-signer/text_parsers.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "signature_bytes.hpp"
#include "time_window.hpp"

namespace zarvo_local_signer {
namespace {

// The domain name is this prefix followed by profile.group_id as given, both in the name hash and
// in the JSON "name".
constexpr std::string_view DOMAIN_NAME_PREFIX = "QuendalPente:";
constexpr std::string_view DOMAIN_VERSION = "1";
constexpr std::string_view FORWARD_REQUEST_TYPE =
    "ForwardRequest(address from,address to,uint256 value,uint256 gas,uint256 nonce,"
    "uint48 deadline,bytes data)";
constexpr std::string_view SCHEMA = "quendal.signed-transfer/v1";
constexpr std::size_t MAX_RECIPIENTS = 1024;
constexpr std::uint64_t MIN_GAS = 21000;
constexpr std::uint64_t MAX_GAS = 5000000;
constexpr std::uint64_t DEADLINE_WINDOW = 3600;
// The deadline is a uint48 in FORWARD_REQUEST_TYPE, so it must stay below 2^48.
constexpr std::uint64_t DEADLINE_LIMIT = std::uint64_t{1} << 48;
constexpr std::uint8_t V_OFFSET = 27;

constexpr base::Code INVALID_RECIPIENTS{"invalid recipients list"};

// Builds a JSON object member by member, in the order given. nlohmann's initializer lists copy
// every value twice, which cost more than all the hashing of a signature.
class ObjectBuilder {
  public:
    // Reserving the number of members avoids regrowth only when the caller passes the count of add
    // calls that follow.
    explicit ObjectBuilder(std::size_t members) : m_value(base::json::Value::value_t::object) {
        m_value.get_ref<base::json::Value::object_t&>().reserve(members);
    }

    // Keys are this file's literals, each added once, so no test for a repeated key is needed.
    ObjectBuilder& add(std::string_view key, base::json::Value value) {
        // emplace_back keeps insertion order, so the output's key order is exactly the order of
        // add calls.
        m_value.get_ref<base::json::Value::object_t&>().emplace_back(base::json::String(key),
                                                                     std::move(value));
        return *this;
    }

    // Moves the object out; the builder is left moved-from, so take is the last call on it.
    base::json::Value take() { return std::move(m_value); }

  private:
    base::json::Value m_value;
};

// The values of a transfer that passed every check.
struct Checked {
    base::U256 chain_id;
    Address forwarder{};
    Address token{};
    Address to{};
    base::U256 amount;
    base::U256 nonce;
    base::U256 gas;
    std::uint64_t deadline = 0;
};

// Steps 1 to 6: the group and the recipient's place in it.
base::Status check_profile(const Profile& profile, const Intent& intent, Checked& out) {
    // decimal's own failure code is passed through unchanged.
    const auto chain_id = decimal(profile.chain_id);
    if (!chain_id) return std::unexpected(chain_id.error());
    if (chain_id->is_zero()) return std::unexpected(base::Code{"zero chainId"});
    out.chain_id = *chain_id;

    // The group id's two tests are exactly those of canonical_group, told in this signer's words.
    const auto group = restricted::canonical_group(profile.group_id);
    if (!group) {
        // This comparison depends on canonical.cpp's exact text "invalid group"; any other
        // failure, i.e. noncanonical, gets the second message.
        return std::unexpected(group.error() == "invalid group"
                                   ? base::Code{"invalid groupId"}
                                   : base::Code{"groupId must be canonical lowercase bytes32 hex"});
    }

    const auto forwarder = addr(profile.forwarder);
    if (!forwarder) return std::unexpected(forwarder.error());
    const auto token = addr(profile.token);
    if (!token) return std::unexpected(token.error());
    if (*forwarder == *token) return std::unexpected(base::Code{"token and forwarder must differ"});
    out.forwarder = *forwarder;
    out.token = *token;

    if (profile.recipients.empty() || profile.recipients.size() > MAX_RECIPIENTS) {
        return std::unexpected(INVALID_RECIPIENTS);
    }
    std::unordered_set<Address, ByteArrayHash<20>> allowed;
    allowed.reserve(profile.recipients.size());
    for (const std::string& text : profile.recipients) {
        const auto recipient = addr(text);
        if (!recipient) return std::unexpected(recipient.error());
        // One bad entry rejects the whole list: [A, A] fails at the second insert, and so does a
        // list naming the forwarder.
        if (*recipient == out.forwarder || !allowed.insert(*recipient).second) {
            return std::unexpected(INVALID_RECIPIENTS);
        }
    }

    const auto to = addr(intent.to);
    if (!to) return std::unexpected(to.error());
    if (!allowed.contains(*to)) return std::unexpected(base::Code{"recipient not allowed"});
    out.to = *to;
    return {};
}

// Steps 7 to 10: the intent's numbers.
base::Status check_numbers(const Intent& intent, std::uint64_t now, Checked& out) {
    const auto amount = decimal(intent.amount);
    if (!amount) return std::unexpected(amount.error());
    // A zero amount is rejected; the nonce below accepts any value, zero included.
    if (amount->is_zero()) return std::unexpected(base::Code{"amount must be positive"});
    out.amount = *amount;

    const auto nonce = decimal(intent.nonce);
    if (!nonce) return std::unexpected(nonce.error());
    out.nonce = *nonce;

    const auto gas = decimal(intent.gas);
    if (!gas) return std::unexpected(gas.error());
    // Both bounds are inclusive: 21000 and 5000000 pass, 20999 fails.
    if (*gas < base::U256::from_u64(MIN_GAS) || *gas > base::U256::from_u64(MAX_GAS)) {
        return std::unexpected(base::Code{"gas outside 21000..5000000"});
    }
    out.gas = *gas;

    const auto deadline = decimal(intent.deadline);
    if (!deadline) return std::unexpected(deadline.error());
    const auto seconds = deadline->to_u64();
    // A deadline too large for 64 bits, outside within_window's 3600-second window, or at least
    // 2^48 gets the same message.
    if (!seconds || !within_window(*seconds, now, DEADLINE_WINDOW) || *seconds >= DEADLINE_LIMIT) {
        return std::unexpected(base::Code{"deadline must be within the next hour"});
    }
    out.deadline = *seconds;
    return {};
}

}  // namespace

base::Hash32 forward_digest(const ForwardDomain& domain, const ForwardRequest& request) {
    // Function-local statics, hashed once on first use.
    static const base::Hash32 REQUEST_TYPE = eip712::type_hash(FORWARD_REQUEST_TYPE);
    static const base::Hash32 VERSION_HASH = base::keccak256(DOMAIN_VERSION);
    // Hashing prefix then group id in two updates equals hashing their concatenation, the same
    // text reported as the domain "name".
    const base::Hash32 name_hash =
        base::Keccak256{}.update(DOMAIN_NAME_PREFIX).update(domain.group_id).finalize();
    const base::Hash32 separator =
        eip712::domain_separator(name_hash, VERSION_HASH, domain.chain_id, domain.forwarder);
    // The field order must match FORWARD_REQUEST_TYPE; data goes in as its Keccak-256 through
    // bytes().
    const base::Hash32 struct_hash = eip712::StructHash(REQUEST_TYPE)
                                         .address(request.from)
                                         .address(request.to)
                                         .uint(request.value)
                                         .uint(request.gas)
                                         .uint(request.nonce)
                                         .uint(request.deadline)
                                         .bytes(request.data)
                                         .finalize();
    return eip712::signing_hash(separator, struct_hash);
}

base::Result<base::json::Value> sign_at(const UnlockedSigner& signer, const Profile& profile,
                                        const Intent& intent, std::uint64_t now) {
    Checked checked;
    // Profile failures are reported before any number is parsed, so an intent with bad numbers and
    // a bad recipient reports the recipient.
    if (const auto ok = check_profile(profile, intent, checked); !ok) {
        return std::unexpected(ok.error());
    }
    if (const auto ok = check_numbers(intent, now, checked); !ok) {
        return std::unexpected(ok.error());
    }

    // The request targets the token contract, and its data is the transfer of amount to the
    // checked recipient.
    const auto data = transferCall{checked.to, checked.amount}.encode();
    const ForwardRequest request{signer.address(), checked.token,    base::U256{}, checked.gas,
                                 checked.nonce,    checked.deadline, data};
    const base::Hash32 digest =
        forward_digest({profile.group_id, checked.chain_id, checked.forwarder}, request);
    const auto signed_digest = signer.sign_digest(digest);
    // Any signer failure collapses into one code.
    if (!signed_digest) return std::unexpected(base::Code{"signing failed"});
    const auto signature = signature_bytes(*signed_digest, V_OFFSET);
    // The execute call takes the request fields except the nonce, followed by the signature bytes.
    const auto calldata = executeCall{request.from,     request.to,   request.value, request.gas,
                                      request.deadline, request.data, signature}
                              .encode();

    // Keys are added in byte order at every level.
    const std::string forwarder = base::to_hex_prefixed(checked.forwarder);
    // The JSON echoes the caller's chainId, amount, gas, nonce and deadline texts rather than
    // re-rendering the parsed values; each nested builder is sized to its member count.
    return ObjectBuilder(8)
        .add("digest", base::to_hex_prefixed(digest))
        .add("domain", ObjectBuilder(4)
                           .add("chainId", profile.chain_id)
                           .add("name", std::string(DOMAIN_NAME_PREFIX) + profile.group_id)
                           .add("verifyingContract", forwarder)
                           .add("version", DOMAIN_VERSION)
                           .take())
        .add("execute", ObjectBuilder(3)
                            .add("calldata", base::to_hex_prefixed(calldata))
                            .add("to", forwarder)
                            .add("value", "0")
                            .take())
        .add("groupId", profile.group_id)
        .add("intent", ObjectBuilder(2)
                           .add("amount", intent.amount)
                           .add("recipient", base::to_hex_prefixed(checked.to))
                           .take())
        .add("message", ObjectBuilder(7)
                            .add("data", base::to_hex_prefixed(data))
                            .add("deadline", intent.deadline)
                            .add("from", base::to_hex_prefixed(request.from))
                            .add("gas", intent.gas)
                            .add("nonce", intent.nonce)
                            .add("to", base::to_hex_prefixed(request.to))
                            .add("value", "0")
                            .take())
        .add("schema", SCHEMA)
        .add("signature", base::to_hex_prefixed(signature))
        .take();
}

}  // namespace zarvo_local_signer
