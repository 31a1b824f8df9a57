/*
 * Checks minisign-format public keys and signatures with libsodium. read_public_key decodes a
 * base64 file into two lines, then decodes the second line into an "Ed" tag, an 8-byte key id and
 * an Ed25519 public key. verify decodes a four-line signature file the same way and requires the
 * "ED" tag and the key's id. It checks the signature over the BLAKE2b hash of the data, then a
 * second signature over that signature followed by the trusted comment. Last, the comment must
 * name the expected version, and any failure gives the one REFUSED code.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace updater::minisign {
namespace {

constexpr base::Code INVALID_KEY{"invalid public key"};
constexpr base::Code REFUSED{"signature refused"};

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::string_view KEY_ALGORITHM = "Ed";
constexpr std::string_view HASHED_ALGORITHM = "ED";
constexpr std::size_t ALGORITHM_BYTES = 2;
constexpr std::size_t KEY_ID_BYTES = 8;
constexpr std::size_t KEY_LINE_BYTES = ALGORITHM_BYTES + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t SIGNATURE_LINE_BYTES = ALGORITHM_BYTES + KEY_ID_BYTES + crypto_sign_BYTES;

/// Decodes standard base64 with padding and nothing else in the text.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    // Room for 3 bytes per 4 characters plus 3 spare, so any valid decoding fits: 8 characters get
    // 9 bytes for at most 6.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, decoding stops at the first character it cannot use. Comparing
    // that pointer with the text's end refuses trailing or stray characters; no characters are
    // ignored.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

/// Exactly `count` lines, each ended by "\n" (the last one may lack it); a "\r" before a line
/// end is dropped.
std::optional<std::vector<std::string_view>> lines(std::string_view text, std::size_t count) {
    // Dropping one final newline keeps it from counting as an empty extra line: "a\nb\n" gives two
    // lines, "a\nb\n\n" gives three and fails a count of two.
    if (text.ends_with('\n')) text.remove_suffix(1);
    std::vector<std::string_view> out;
    for (;;) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Splits on spaces and tabs and needs one whole token equal to "version:<version>", so
// "version:1.2" does not match a comment holding "version:1.2.3".
bool names_version(std::string_view trusted_comment, std::string_view version) {
    const std::string wanted = "version:" + std::string(version);
    while (!trusted_comment.empty()) {
        const auto end = trusted_comment.find_first_of("\t ");
        if (trusted_comment.substr(0, end) == wanted) return true;
        if (end == std::string_view::npos) break;
        trusted_comment.remove_prefix(end + 1);
    }
    return false;
}

bool ed25519_verifies(const PublicKey& key, std::span<const std::uint8_t> signature,
                      std::span<const std::uint8_t> message) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.key.data()) == 0;
}

}  // namespace

base::Result<PublicKey> read_public_key(std::string_view base64_file) {
    const auto file = from_base64(base64_file);
    if (!file) return std::unexpected(INVALID_KEY);
    const auto parts = lines(as_text(*file), 2);
    // Only the first line's prefix is checked; its remaining text is not used.
    if (!parts || !(*parts)[0].starts_with(UNTRUSTED_PREFIX)) return std::unexpected(INVALID_KEY);
    const auto key_line = from_base64((*parts)[1]);
    // The key line must be exactly 2 + 8 + 32 = 42 bytes and start with "Ed".
    if (!key_line || key_line->size() != KEY_LINE_BYTES ||
        as_text(*key_line).substr(0, ALGORITHM_BYTES) != KEY_ALGORITHM) {
        return std::unexpected(INVALID_KEY);
    }
    PublicKey key;
    const auto* id = key_line->data() + ALGORITHM_BYTES;
    std::copy(id, id + KEY_ID_BYTES, key.key_id.begin());
    std::copy(id + KEY_ID_BYTES, key_line->data() + key_line->size(), key.key.begin());
    return key;
}

base::Status verify(const PublicKey& key, std::string_view base64_signature_file,
                    std::span<const std::uint8_t> data, std::string_view version) {
    // libsodium must be initialised before the hash and verify calls below; a negative result
    // refuses at once.
    if (sodium_init() < 0) return std::unexpected(REFUSED);
    const auto file = from_base64(base64_signature_file);
    if (!file) return std::unexpected(REFUSED);
    const auto parts = lines(as_text(*file), 4);
    if (!parts || !(*parts)[0].starts_with(UNTRUSTED_PREFIX) ||
        !(*parts)[2].starts_with(TRUSTED_PREFIX)) {
        return std::unexpected(REFUSED);
    }
    const auto signature_line = from_base64((*parts)[1]);
    const auto global = from_base64((*parts)[3]);
    if (!signature_line || signature_line->size() != SIGNATURE_LINE_BYTES || !global ||
        global->size() != crypto_sign_BYTES) {
        return std::unexpected(REFUSED);
    }
    const std::span<const std::uint8_t> line(*signature_line);
    // The key id in bytes 2 to 9 of the signature line must equal the key's id, so a signature
    // made with another key is refused before any cryptographic work.
    if (as_text(*signature_line).substr(0, ALGORITHM_BYTES) != HASHED_ALGORITHM ||
        !std::equal(key.key_id.begin(), key.key_id.end(), line.begin() + ALGORITHM_BYTES)) {
        return std::unexpected(REFUSED);
    }
    const auto signature = line.subspan(ALGORITHM_BYTES + KEY_ID_BYTES);

    // The data is hashed with the largest BLAKE2b output, 64 bytes, and no key; the first
    // signature is checked over this hash, not over the data itself.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    if (crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0) != 0 ||
        !ed25519_verifies(key, signature, hash)) {
        return std::unexpected(REFUSED);
    }

    // The global signature covers the first signature's bytes followed by the comment text after
    // its prefix. Changing the comment, or pairing it with another signature, fails this check,
    // and the version is looked for only in a comment that passed.
    const auto trusted_comment = (*parts)[2].substr(TRUSTED_PREFIX.size());
    std::vector<std::uint8_t> signed_comment(signature.begin(), signature.end());
    signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
    if (!ed25519_verifies(key, *global, signed_comment) ||
        !names_version(trusted_comment, version)) {
        return std::unexpected(REFUSED);
    }
    return {};
}

}  // namespace updater::minisign
