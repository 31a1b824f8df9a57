/*
 * Implements the probe's typed-data operations. Each handler that signs first reads a key through
 * key_of, then builds the signer's inputs with the zarvo_testing readers, calls the signer or
 * verifier, and wraps the result as the answer's "ok" object. A failure returns the signer's own
 * code, and text that does not read returns BAD_REQUEST. Missing or wrongly typed fields throw,
 * and the dispatcher catches them. No state is kept between calls.
 */
#include "typed_probe_ops.hpp"

#include <cstdint>
#include <string>

#include "base/hex.hpp"
#include "base/secret.hpp"
#include "local-signer/forward.hpp"
#include "local-signer/noto_authorization.hpp"
#include "local-signer/noto_challenge.hpp"
#include "local-signer/private_transfer.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "zarvo_testing/typed_cases.hpp"

namespace typed_probe {
namespace {

namespace signer = zarvo_local_signer;
namespace restricted = zarvo_local_signer::restricted;
namespace noto = zarvo_local_signer::restricted::noto;

// Same text as the dispatcher's own bad-request code, so malformed input is answered alike in both
// files.
constexpr base::Code BAD_REQUEST{"bad probe request"};

// The request's "key": "0x" and 64 hexadecimal digits.
base::Result<signer::UnlockedSigner> key_of(const Json& request) {
    // A non-string "key" throws here. A text without "0x", or whose digits from_hex_into rejects
    // for 32 bytes, returns BAD_REQUEST. The scalar is held in a base::Secret and handed over as a
    // 32-byte view.
    const std::string_view text = request.at("key").get_ref<const base::json::String&>();
    base::Secret key(32);
    if (!text.starts_with("0x") || !base::from_hex_into(text.substr(2), key.bytes())) {
        return std::unexpected(BAD_REQUEST);
    }
    return signer::UnlockedSigner::from_scalar(signer::ScalarView{key.data(), 32});
}

}  // namespace

Answer sign_at(const Json& request) {
    const auto key = key_of(request);
    if (!key) return std::unexpected(key.error());
    // The "now" field must be an unsigned 64-bit integer; the envelope is moved into the answer
    // unchanged.
    auto envelope = signer::sign_at(*key, zarvo_testing::forward_profile(request.at("profile")),
                                    zarvo_testing::forward_intent(request.at("intent")),
                                    request.at("now").get<std::uint64_t>());
    if (!envelope) return std::unexpected(envelope.error());
    return Json{{"envelope", std::move(*envelope)}};
}

Answer sign_private(const Json& request) {
    const auto key = key_of(request);
    if (!key) return std::unexpected(key.error());
    const auto signed_request =
        key->sign_private(zarvo_testing::forward_profile(request.at("profile")),
                          zarvo_testing::forward_intent(request.at("intent")),
                          request.at("now").get<std::uint64_t>());
    if (!signed_request) return std::unexpected(signed_request.error());
    return Json{{"request", signed_request->to_json()}};
}

Answer verify_private(const Json& request) {
    // The stored request is read first, so a request that from_value refuses answers with that
    // code before profile and intent are read.
    const auto stored = restricted::PrivateRequest::from_value(request.at("request"));
    if (!stored) return std::unexpected(stored.error());
    const auto ok =
        restricted::verify_private(*stored, zarvo_testing::forward_profile(request.at("profile")),
                                   zarvo_testing::forward_intent(request.at("intent")),
                                   request.at("sender").get_ref<const base::json::String&>());
    if (!ok) return std::unexpected(ok.error());
    return Json::object();
}

Answer noto_validate(const Json& request) {
    // Needs no key. An intent whose amount, expiry or addresses do not read returns BAD_REQUEST.
    // The challenge is then checked at "now" to yield the transfer and approval digests as
    // "0x"-prefixed hex.
    const auto intent = zarvo_testing::noto_intent(request.at("intent"));
    if (!intent) return std::unexpected(BAD_REQUEST);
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
    const auto intent = zarvo_testing::noto_intent(request.at("intent"));
    if (!intent) return std::unexpected(BAD_REQUEST);
    const auto challenge = noto::Challenge::from_value(request.at("challenge"));
    if (!challenge) return std::unexpected(challenge.error());
    const auto authorization =
        key->sign_noto_transfer(*intent, *challenge, request.at("now").get<std::uint64_t>());
    if (!authorization) return std::unexpected(authorization.error());
    // The authorization's own JSON is the whole "ok" object, not wrapped under a key as the other
    // answers are.
    return authorization->to_json();
}

}  // namespace typed_probe
