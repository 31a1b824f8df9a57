#include "typed_probe_ops.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "base/hex.hpp"
#include "base/secret.hpp"
#include "local-signer/forward.hpp"
#include "local-signer/noto_authorization.hpp"
#include "local-signer/noto_challenge.hpp"
#include "local-signer/private_transfer.hpp"
#include "local-signer/text_parsers.hpp"
#include "local-signer/unlocked_signer.hpp"

namespace typed_probe {
namespace {

namespace signer = zarvo_local_signer;
namespace restricted = zarvo_local_signer::restricted;
namespace noto = zarvo_local_signer::restricted::noto;

constexpr base::Code BAD_REQUEST{"bad probe request"};

// "0x" and exactly 2 * N hexadecimal digits, read without any of the signer's own checks.
template <std::size_t N>
base::Result<std::array<std::uint8_t, N>> fixed_hex(const Json& request, const char* key) {
    const std::string& text = request.at(key).get_ref<const std::string&>();
    std::array<std::uint8_t, N> out{};
    if (!text.starts_with("0x") || !base::from_hex_into(std::string_view(text).substr(2), out)) {
        return std::unexpected(BAD_REQUEST);
    }
    return out;
}

base::Result<signer::UnlockedSigner> key_of(const Json& request) {
    auto key = fixed_hex<32>(request, "key");
    if (!key) return std::unexpected(key.error());
    auto unlocked = signer::UnlockedSigner::from_scalar(*key);
    base::wipe(key->data(), key->size());
    return unlocked;
}

signer::Profile profile_of(const Json& request) {
    const Json& p = request.at("profile");
    return {p.at("chainId"), p.at("groupId"), p.at("forwarder"), p.at("token"), p.at("recipients")};
}

signer::Intent intent_of(const Json& request) {
    const Json& i = request.at("intent");
    return {i.at("to"), i.at("amount"), i.at("nonce"), i.at("deadline"), i.at("gas")};
}

base::Result<noto::Intent> noto_intent_of(const Json& request) {
    const Json& i = request.at("intent");
    noto::Intent out;
    out.operation_id = i.at("operationId");
    out.chain_id = i.at("chainId");
    const auto amount = base::U256::from_decimal(i.at("amount").get_ref<const std::string&>());
    const auto token = fixed_hex<20>(i, "token");
    const auto sender = fixed_hex<20>(i, "sender");
    const auto recipient = fixed_hex<20>(i, "recipient");
    if (!amount || !token || !sender || !recipient) return std::unexpected(BAD_REQUEST);
    out.amount = *amount;
    out.expiry = i.at("expiry");
    out.token = *token;
    out.sender = *sender;
    out.recipient = *recipient;
    return out;
}

}  // namespace

Answer sign_at(const Json& request) {
    const auto key = key_of(request);
    if (!key) return std::unexpected(key.error());
    auto envelope = signer::sign_at(*key, profile_of(request), intent_of(request),
                                    request.at("now").get<std::uint64_t>());
    if (!envelope) return std::unexpected(envelope.error());
    return Json{{"envelope", std::move(*envelope)}};
}

Answer sign_private(const Json& request) {
    const auto key = key_of(request);
    if (!key) return std::unexpected(key.error());
    const auto signed_request = key->sign_private(profile_of(request), intent_of(request),
                                                  request.at("now").get<std::uint64_t>());
    if (!signed_request) return std::unexpected(signed_request.error());
    return Json{{"request", signed_request->to_json()}};
}

Answer verify_private(const Json& request) {
    const auto stored = restricted::PrivateRequest::from_value(request.at("request"));
    if (!stored) return std::unexpected(stored.error());
    const auto ok = restricted::verify_private(*stored, profile_of(request), intent_of(request),
                                               request.at("sender").get_ref<const std::string&>());
    if (!ok) return std::unexpected(ok.error());
    return Json::object();
}

Answer noto_validate(const Json& request) {
    const auto intent = noto_intent_of(request);
    if (!intent) return std::unexpected(intent.error());
    const auto challenge = noto::Challenge::from_value(request.at("challenge"));
    if (!challenge) return std::unexpected(challenge.error());
    const auto digests = intent->validate(*challenge, request.at("now").get<std::uint64_t>());
    if (!digests) return std::unexpected(digests.error());
    return Json{{"transfer", base::to_hex_prefixed(digests->transfer)},
                {"approval", base::to_hex_prefixed(digests->approval)}};
}

Answer sign_noto_transfer(const Json& request) {
    const auto key = key_of(request);
    if (!key) return std::unexpected(key.error());
    const auto intent = noto_intent_of(request);
    if (!intent) return std::unexpected(intent.error());
    const auto challenge = noto::Challenge::from_value(request.at("challenge"));
    if (!challenge) return std::unexpected(challenge.error());
    const auto authorization =
        key->sign_noto_transfer(*intent, *challenge, request.at("now").get<std::uint64_t>());
    if (!authorization) return std::unexpected(authorization.error());
    return authorization->to_json();
}

}  // namespace typed_probe
