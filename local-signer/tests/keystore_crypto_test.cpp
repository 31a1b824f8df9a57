/*
 * Checks the keystore encrypt and decrypt functions against oracle vectors loaded from
 * keystore.json. Encryption gets each vector's salt, IV and UUID as a fixed seed, so its output
 * can be compared with the stored file as text. Decryption must return the vector's key, and the
 * signer built from that key must have the vector's address. A wrong password and a tampered field
 * must give one identical error. The ethers-written variant is refused with the shape message
 * rather than the password message.
 */
#include "local-signer/keystore_crypto.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "oracle_vectors.hpp"
#include "zarvo_testing/files.hpp"

namespace zarvo_local_signer {
namespace {

// Drops the first two characters of the hex text (the 0x prefix) and decodes exactly N bytes. A
// failed decode is recorded as a test failure, and the zeroed array is still returned.
template <std::size_t N>
std::array<std::uint8_t, N> bytes_of(const nlohmann::json& hex_text) {
    std::array<std::uint8_t, N> out{};
    EXPECT_TRUE(base::from_hex_into(hex_text.get<std::string>().substr(2), out));
    return out;
}

using zarvo_testing::bytes_of;

class KeystoreVectors : public testing::Test {
  protected:
    const nlohmann::json m_vectors = load_oracle_vectors("keystore.json");
};

TEST_F(KeystoreVectors, EncryptionReproducesEthersKeyFilesByteForByte) {
    for (const auto& c : m_vectors["cases"]) {
        SCOPED_TRACE(c["keystore"].get<std::string>());
        const KeystoreSeed seed{bytes_of<32>(c["salt"]), bytes_of<16>(c["iv"]),
                                bytes_of<16>(c["uuid"])};
        const auto key = bytes_of<32>(c["key"]);
        const auto file = encrypt_keystore(key, c["password"].get<std::string>(), seed);
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(*file, c["keystore"].get<std::string>());
    }
}

TEST_F(KeystoreVectors, DecryptionReturnsTheKeyAndItsAddress) {
    for (const auto& c : m_vectors["cases"]) {
        const std::string file = c["keystore"];
        SCOPED_TRACE(file);
        const auto key = decrypt_keystore(bytes_of(file), c["password"].get<std::string>());
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(base::to_hex_prefixed(key->bytes()), c["key"].get<std::string>());
        const auto signer = UnlockedSigner::from_scalar(ScalarView{key->data(), 32});
        ASSERT_TRUE(signer);
        EXPECT_EQ(base::to_hex_prefixed(signer->address()), c["address"].get<std::string>());
    }
}

TEST_F(KeystoreVectors, WrongPasswordAndDamagedFilesAreOneFailure) {
    const auto& c = m_vectors["cases"][0];
    const std::string file = c["keystore"];
    const std::string password = c["password"];
    // 7 and 14 are the lengths of the quoted key prefixes, so each substring starts at the field's
    // first hex digit and spans 64 digits.
    const std::string mac = file.substr(file.find("\"mac\":\"") + 7, 64);
    const std::string ciphertext = file.substr(file.find("\"ciphertext\":\"") + 14, 64);
    // Switches the first character of the first match of digits between '0' and '1', so the file
    // always changes in exactly one hex digit.
    auto flip_first = [&](std::string text, const std::string& digits) {
        const auto at = text.find(digits);
        text[at] = text[at] == '0' ? '1' : '0';
        return text;
    };
    struct Case {
        const char* why;
        std::string file;
        std::string password;
    };
    const Case cases[] = {
        {"one byte more of password", file, password + "!"},
        {"password differing in its last byte", file,
         password.substr(0, password.size() - 1) + "5"},
        {"damaged MAC", flip_first(file, mac), password},
        {"damaged ciphertext", flip_first(file, ciphertext), password},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        const auto key = decrypt_keystore(bytes_of(row.file), row.password);
        ASSERT_FALSE(key);
        // Tampering and a wrong password give the same message, so the error does not show which
        // of the two failed.
        EXPECT_EQ(key.error(), "invalid keystore or password");
    }
}

TEST_F(KeystoreVectors, EthersWrittenFileIsRefusedAsUnsupported) {
    const auto& c = m_vectors["cases"][0];
    const std::string written = c["ethers_written"];
    const auto key = decrypt_keystore(bytes_of(written), c["password"].get<std::string>());
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "invalid or unsupported Web3 v3 keystore");
}

}  // namespace
}  // namespace zarvo_local_signer
