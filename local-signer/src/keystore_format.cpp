/*
 * Parses and writes the key-file JSON. read_keystore_fields parses strictly under KEYSTORE_LIMIT
 * and picks out the nested objects by the key lists below. It accepts a file only when every fixed
 * parameter matches the constants and every byte field decodes into its fixed-size array.
 * write_keystore_fields emits the same fields by string concatenation, built to match what the
 * reader accepts.
 */
#include "keystore_format.hpp"

#include <string_view>

#include "base/hex.hpp"
#include "base/json.hpp"

namespace zarvo_local_signer {
namespace {

namespace json = base::json;
using keystore_messages::INVALID_KEYSTORE;

// Fields::read returns values in the order of these arrays, and the numeric indexes in
// read_keystore_fields are positions in them: for example, (*crypto)[4] is kdfparams and
// (*scrypt)[2] is p. Reordering an array therefore means renumbering every use.
constexpr json::Field KEYSTORE_SPEC[] = {{"version"}, {"id"}, {"crypto"}};
constexpr json::Field CRYPTO_SPEC[] = {{"cipher"}, {"cipherparams"}, {"ciphertext"},
                                       {"kdf"},    {"kdfparams"},    {"mac"}};
constexpr json::Field CIPHER_SPEC[] = {{"iv"}};
constexpr json::Field SCRYPT_SPEC[] = {{"dklen"}, {"n"}, {"p"}, {"r"}, {"salt"}};

// Checks only the 8-4-4-4-12 shape: hyphens at indexes 8, 13, 18 and 23 and hex digits elsewhere,
// with no test of the version or variant digits.
bool uuid_shaped(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? id[i] != '-' : !base::is_hex_digit(id[i])) return false;
    }
    return true;
}

// A non-string value fails the same way as a string with the wrong text.
bool read_equal(const json::Value& v, std::string_view expected) {
    const auto text = json::string(v, INVALID_KEYSTORE);
    return text && *text == expected;
}

// Each number has one accepted value, which lies inside its type's range, so no range test is
// needed beyond being a non-negative integer.
bool read_number(const json::Value& v, std::uint64_t expected) {
    const auto n = json::unsigned_integer(v, INVALID_KEYSTORE);
    return n && *n == expected;
}

bool read_hex(const json::Value& v, std::span<std::uint8_t> out) {
    const auto text = json::string(v, INVALID_KEYSTORE);
    return text && base::from_hex_into(*text, out);
}

}  // namespace

base::Result<KeystoreFields> read_keystore_fields(std::span<const std::uint8_t> bytes) {
    const std::string_view text{reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    const auto root = json::parse_strict(text, KEYSTORE_LIMIT, INVALID_KEYSTORE);
    if (!root) return std::unexpected(root.error());
    const auto keystore = json::Fields::read(*root, KEYSTORE_SPEC, INVALID_KEYSTORE);
    if (!keystore) return std::unexpected(keystore.error());
    const auto crypto = json::Fields::read((*keystore)[2], CRYPTO_SPEC, INVALID_KEYSTORE);
    if (!crypto) return std::unexpected(crypto.error());
    const auto cipher = json::Fields::read((*crypto)[1], CIPHER_SPEC, INVALID_KEYSTORE);
    if (!cipher) return std::unexpected(cipher.error());
    const auto scrypt = json::Fields::read((*crypto)[4], SCRYPT_SPEC, INVALID_KEYSTORE);
    if (!scrypt) return std::unexpected(scrypt.error());

    KeystoreFields out;
    const auto id = json::string((*keystore)[1], INVALID_KEYSTORE);
    // id is copied as read; the UUID shape leaves it with only hex digits and hyphens, so
    // write_keystore_fields can insert it without escaping.
    if (!id || !uuid_shaped(*id)) return std::unexpected(INVALID_KEYSTORE);
    out.id = *id;
    // The chain stops at the first failing field, and every failure is reported as
    // INVALID_KEYSTORE; the version must be exactly 3.
    const bool ok = read_number((*keystore)[0], 3) && read_equal((*crypto)[0], "aes-128-ctr") &&
                    read_equal((*crypto)[3], "scrypt") && read_number((*scrypt)[0], SCRYPT_DKLEN) &&
                    read_number((*scrypt)[1], SCRYPT_N) && read_number((*scrypt)[2], SCRYPT_P) &&
                    read_number((*scrypt)[3], SCRYPT_R) && read_hex((*scrypt)[4], out.salt) &&
                    read_hex((*cipher)[0], out.iv) && read_hex((*crypto)[2], out.ciphertext) &&
                    read_hex((*crypto)[5], out.mac);
    if (!ok) return std::unexpected(INVALID_KEYSTORE);
    return out;
}

std::string write_keystore_fields(const KeystoreFields& fields) {
    std::string out;
    // The fixed text is 176 characters, and the hex fields plus a 36-character id add 260, so the
    // 436-character result fits this reservation without regrowth.
    out.reserve(512);
    out += R"({"crypto":{"cipher":"aes-128-ctr","cipherparams":{"iv":")";
    out += base::to_hex(fields.iv);
    out += R"("},"ciphertext":")";
    out += base::to_hex(fields.ciphertext);
    out += R"(","kdf":"scrypt","kdfparams":{"dklen":)" + std::to_string(SCRYPT_DKLEN);
    out += R"(,"n":)" + std::to_string(SCRYPT_N);
    out += R"(,"p":)" + std::to_string(SCRYPT_P);
    out += R"(,"r":)" + std::to_string(SCRYPT_R);
    out += R"(,"salt":")";
    out += base::to_hex(fields.salt);
    out += R"("},"mac":")";
    out += base::to_hex(fields.mac);
    out += R"("},"id":")";
    out += fields.id;
    out += R"(","version":3})";
    return out;
}

}  // namespace zarvo_local_signer
