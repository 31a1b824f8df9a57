// Test-only bridge from the JavaScript checks to the signer: one JSON request per line on standard
// input, one JSON answer per line on standard output ({"ok": {...}} or {"error": "message"}).
// The operations are listed in testing/oracle/README.md; add one by adding a row to OPS.
#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"
#include "local-signer/keystore.hpp"
#include "local-signer/native.hpp"
#include "local-signer/siwe.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "typed_probe_ops.hpp"
#include "zarvo_testing/siwe_for_host.hpp"

namespace {

namespace signer = zarvo_local_signer;
namespace restricted = zarvo_local_signer::restricted;
using Json = base::json::Value;
using Answer = base::Result<Json>;

// Answers every malformed request: a line that does not parse, a field of the wrong type, or a key
// or address text that does not read. Failures from the signer keep their own codes.
constexpr base::Code BAD_REQUEST{"bad probe request"};

// Views the text's bytes without copying, so the span is valid only as long as the request that
// owns the string.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A string field of the request; any other type throws, and the dispatcher answers BAD_REQUEST.
std::string_view text(const Json& request, const char* key) {
    return request.at(key).get_ref<const base::json::String&>();
}

// Accepts a "key" that starts with "0x" and whose remaining digits from_hex_into takes into 32
// bytes. The local copy of the scalar is wiped after from_scalar, whether or not that call
// succeeded.
base::Result<signer::UnlockedSigner> signer_from(const Json& request) {
    std::array<std::uint8_t, 32> key{};
    const std::string_view hex = text(request, "key");
    if (!hex.starts_with("0x") || !base::from_hex_into(hex.substr(2), key)) {
        return std::unexpected(BAD_REQUEST);
    }
    auto out = signer::UnlockedSigner::from_scalar(key);
    base::wipe(key.data(), key.size());
    return out;
}

Answer op_create(const Json& r) {
    const auto address = signer::create(text(r, "path"), text(r, "password"));
    if (!address) return std::unexpected(address.error());
    return Json{{"address", base::to_hex_prefixed(*address)}};
}

Answer op_unlock(const Json& r) {
    const auto unlocked =
        signer::UnlockedSigner::decrypt(bytes_of(text(r, "keystore")), text(r, "password"));
    if (!unlocked) return std::unexpected(unlocked.error());
    return Json{{"address", base::to_hex_prefixed(unlocked->address())}};
}

Answer op_validate_keystore(const Json& r) {
    const auto valid = signer::validate_keystore(bytes_of(text(r, "keystore")));
    if (!valid) return std::unexpected(valid.error());
    return Json::object();
}

// A key that does not read answers BAD_REQUEST, and a failed signature answers the signer's own
// code; success gives the raw transaction and its hash.
Answer op_sign_native(const Json& r) {
    const auto key = signer_from(r);
    if (!key) return std::unexpected(key.error());
    const auto signed_tx = key->sign_native(text(r, "to"), text(r, "amount"), text(r, "nonce"));
    if (!signed_tx) return std::unexpected(signed_tx.error());
    return Json{{"raw", signed_tx->raw}, {"hash", signed_tx->hash}};
}

// Copies raw and hash into the stored form that verify_native reads; a pass against sender,
// recipient, amount and nonce answers an empty object.
Answer op_verify_native(const Json& r) {
    const restricted::NativeSigned stored{std::string(text(r, "raw")),
                                          std::string(text(r, "hash"))};
    const auto ok = restricted::verify_native(stored, text(r, "sender"), text(r, "to"),
                                              text(r, "amount"), text(r, "nonce"));
    if (!ok) return std::unexpected(ok.error());
    return Json::object();
}

Answer op_sign_siwe(const Json& r) {
    const auto key = signer_from(r);
    if (!key) return std::unexpected(key.error());
    // The challenge is re-serialized with dump because from_json reads text. "now" is a signed
    // 64-bit millisecond count, and "host" replaces the build's backend host through SignerProbe.
    const auto challenge = restricted::Challenge::from_json(r.at("challenge").dump());
    if (!challenge) return std::unexpected(challenge.error());
    const auto signature = signer::SignerProbe::sign_siwe_for(
        *key, *challenge, r.at("now").get<std::int64_t>(), text(r, "host"));
    if (!signature) return std::unexpected(signature.error());
    return Json{{"signature", *signature}};
}

Answer op_siwe_message(const Json& r) {
    // Reads the address by the same rule as the key and only builds the sign-in message text;
    // nothing is signed.
    signer::Address address{};
    const std::string_view hex = text(r, "address");
    if (!hex.starts_with("0x") || !base::from_hex_into(hex.substr(2), address)) {
        return std::unexpected(BAD_REQUEST);
    }
    return Json{{"message", restricted::siwe_with_statement(
                                address, text(r, "nonce"), text(r, "issuedAt"),
                                text(r, "expirationTime"), text(r, "statement"), text(r, "host"))}};
}

// answer scans these rows in order and the first matching name wins, so a duplicated name would
// never reach its later row.
constexpr std::pair<std::string_view, Answer (*)(const Json&)> OPS[] = {
    {"create", op_create},
    {"unlock", op_unlock},
    {"validate_keystore", op_validate_keystore},
    {"sign_native", op_sign_native},
    {"verify_native", op_verify_native},
    {"sign_siwe", op_sign_siwe},
    {"siwe_message", op_siwe_message},
    {"sign_at", typed_probe::sign_at},
    {"sign_private", typed_probe::sign_private},
    {"verify_private", typed_probe::verify_private},
    {"noto_validate", typed_probe::noto_validate},
    {"sign_noto_transfer", typed_probe::sign_noto_transfer},
};

// A request without a string "op" is a bad request, and an unmatched name gets its own message.
// For example, {"op":"unlock",...} reaches op_unlock: its success is wrapped as
// {"ok":{"address":...}} and its failure as {"error": code}.
Json answer(const Json& request) {
    const auto op = request.find("op");
    if (op == request.end() || !op->is_string()) return Json{{"error", BAD_REQUEST}};
    for (const auto& [name, handler] : OPS) {
        if (name != op->get_ref<const base::json::String&>()) continue;
        // Request fields of the wrong type throw here, in the test-only probe, and nowhere else.
        try {
            const auto result = handler(request);
            if (!result) return Json{{"error", result.error()}};
            return Json{{"ok", *result}};
        } catch (const Json::exception&) {
            return Json{{"error", BAD_REQUEST}};
        }
    }
    return Json{{"error", "unknown probe operation"}};
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        // Requests carry keys and passwords: the value wipes its own strings.
        const auto request = base::json::parse_strict(line, line.size(), BAD_REQUEST);
        const Json reply =
            request && request->is_object() ? answer(*request) : Json{{"error", BAD_REQUEST}};
        // The raw line, which may hold a key or password, is wiped before the next getline reuses
        // its buffer.
        base::wipe(line.data(), line.size());
        // Flushing each reply lets the caller read it before writing the next request; end of
        // input ends the loop.
        std::cout << reply.dump() << '\n' << std::flush;
    }
    return 0;
}
