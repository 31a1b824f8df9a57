/*
 * Encrypts and decrypts the 32-byte signing scalar with the Web3 v3 scheme. scrypt turns the
 * password and salt into 32 bytes: the first 16 key AES-128-CTR, and the last 16 are placed before
 * the ciphertext in a Keccak-256 MAC. DerivedKey holds those bytes only for the length of one call
 * and wipes them on destruction. Decryption checks the MAC before running the cipher, so a wrong
 * password is caught without producing any plaintext.
 */
#include "local-signer/keystore_crypto.hpp"

#include <memory>

#include <openssl/evp.h>
#include <sodium.h>

#include "base/hex.hpp"
#include "base/keccak.hpp"
#include "keystore_format.hpp"
#include "local-signer/canonical.hpp"

namespace zarvo_local_signer {
namespace {

using keystore_messages::CREATION_FAILED;
using keystore_messages::WRONG_PASSWORD;

// SCRYPT_DKLEN is 32, so cipher_key and mac_key each get 16 bytes.
constexpr std::size_t CIPHER_KEY_SIZE = 16;

// The derived key, wiped when it goes out of scope.
class DerivedKey {
  public:
    DerivedKey() = default;
    // Copying is deleted so the key bytes live in one place, which the destructor wipes.
    DerivedKey(const DerivedKey&) = delete;
    DerivedKey& operator=(const DerivedKey&) = delete;
    ~DerivedKey() { base::wipe(m_bytes.data(), m_bytes.size()); }

    // libsodium's scrypt takes about a fifth less time than OpenSSL's for the same bytes, and
    // the derivation is nearly all of an unlock.
    [[nodiscard]] bool derive(std::string_view password, std::span<const std::uint8_t> salt) {
        // The function-local static runs sodium_init once per process under the language's
        // thread-safe initialisation; if it failed, every later derive returns false.
        static const bool ready = sodium_init() >= 0;
        return ready && crypto_pwhash_scryptsalsa208sha256_ll(
                            reinterpret_cast<const std::uint8_t*>(password.data()), password.size(),
                            salt.data(), salt.size(), SCRYPT_N, SCRYPT_R, SCRYPT_P, m_bytes.data(),
                            m_bytes.size()) == 0;
    }
    std::span<const std::uint8_t> cipher_key() const {
        return std::span{m_bytes}.first(CIPHER_KEY_SIZE);
    }
    std::span<const std::uint8_t> mac_key() const {
        return std::span{m_bytes}.subspan(CIPHER_KEY_SIZE);
    }

  private:
    std::array<std::uint8_t, SCRYPT_DKLEN> m_bytes{};
};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// AES-128-CTR is its own inverse, so one function both encrypts and decrypts.
bool aes_128_ctr(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                 std::span<const std::uint8_t, 32> in, std::span<std::uint8_t, 32> out) {
    const std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    int written = 0;
    // CTR mode has no padding, so one EncryptUpdate must emit all 32 bytes and no final call is
    // made.
    return ctx &&
           EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, key.data(), iv.data()) == 1 &&
           EVP_EncryptUpdate(ctx.get(), out.data(), &written, in.data(),
                             static_cast<int>(in.size())) == 1 &&
           written == static_cast<int>(in.size());
}

base::Hash32 keystore_mac(const DerivedKey& key, std::span<const std::uint8_t> ciphertext) {
    // The MAC is fed the ciphertext, so it authenticates what is stored, not the scalar.
    return base::Keccak256().update(key.mac_key()).update(ciphertext).finalize();
}

}  // namespace

base::Result<std::string> encrypt_keystore(ScalarView key, std::string_view password,
                                           const KeystoreSeed& seed) {
    KeystoreFields fields;
    fields.id = restricted::uuid_v4_text(seed.uuid);
    fields.salt = seed.salt;
    fields.iv = seed.iv;
    DerivedKey derived;
    if (!derived.derive(password, fields.salt) ||
        !aes_128_ctr(derived.cipher_key(), fields.iv, key, fields.ciphertext)) {
        return std::unexpected(CREATION_FAILED);
    }
    fields.mac = keystore_mac(derived, fields.ciphertext);
    return write_keystore_fields(fields);
}

base::Result<base::Secret> decrypt_keystore(std::span<const std::uint8_t> key_file,
                                            std::string_view password) {
    const auto fields = read_keystore_fields(key_file);
    if (!fields) return std::unexpected(fields.error());
    DerivedKey derived;
    // Any failure after parsing, including a libsodium or OpenSSL error, reports WRONG_PASSWORD,
    // so callers cannot tell these cases apart.
    if (!derived.derive(password, fields->salt)) return std::unexpected(WRONG_PASSWORD);
    const base::Hash32 mac = keystore_mac(derived, fields->ciphertext);
    if (!base::equal_ct(mac, fields->mac)) return std::unexpected(WRONG_PASSWORD);
    // ciphertext is a 32-byte array, so the Secret is 32 bytes and the fixed-extent span below
    // covers it exactly.
    base::Secret plaintext(fields->ciphertext.size());
    if (!aes_128_ctr(derived.cipher_key(), fields->iv, fields->ciphertext,
                     std::span<std::uint8_t, 32>{plaintext.data(), 32})) {
        return std::unexpected(WRONG_PASSWORD);
    }
    return plaintext;
}

}  // namespace zarvo_local_signer
