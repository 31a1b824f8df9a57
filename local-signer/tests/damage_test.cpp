// Readers of stored and received bytes, fed every single-character change and every truncation of
// a valid input: each is refused with a message, none crashes or reads out of bounds (the dev
// preset runs this under AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "local-signer/keystore.hpp"
#include "local-signer/native.hpp"
#include "oracle_vectors.hpp"

namespace zarvo_local_signer::restricted {
namespace {

// Replacements that keep a hexadecimal text hexadecimal, leave it, or change its case.
constexpr char REPLACEMENTS[] = {'0', '1', 'f', 'F', 'x', '"', '\0', '\xff'};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DamagedNativePayload, EveryChangedCharacterAndEveryTruncationIsRefused) {
    const auto vectors = load_oracle_vectors("native.json");
    const auto& c = vectors["cases"][0];
    const std::string raw = c["raw"], hash = c["hash"], from = c["from"];
    const std::string to = c["to"], amount = c["amount"], nonce = c["nonce"];
    ASSERT_TRUE(verify_native({raw, hash}, from, to, amount, nonce));
    for (std::size_t i = 0; i < raw.size(); ++i) {
        for (const char r : REPLACEMENTS) {
            if (raw[i] == r) continue;
            std::string damaged = raw;
            damaged[i] = r;
            SCOPED_TRACE(damaged);
            EXPECT_FALSE(verify_native({damaged, hash}, from, to, amount, nonce));
        }
        EXPECT_FALSE(verify_native({raw.substr(0, i), hash}, from, to, amount, nonce));
    }
}

TEST(DamagedKeyFile, EveryTruncationIsRefusedAndNoChangeCrashesTheReader) {
    const auto vectors = load_oracle_vectors("keystore.json");
    const std::string file = vectors["cases"][0]["keystore"];
    ASSERT_TRUE(validate_keystore(bytes_of(file)));
    for (std::size_t i = 0; i < file.size(); ++i) {
        EXPECT_FALSE(validate_keystore(bytes_of(file.substr(0, i)))) << i;
        for (const char r : REPLACEMENTS) {
            std::string damaged = file;
            damaged[i] = r;
            // A hexadecimal digit may change and the shape still hold; the reader decides, and
            // must do so without crashing.
            (void)validate_keystore(bytes_of(damaged));
        }
    }
}

}  // namespace
}  // namespace zarvo_local_signer::restricted
