/*
 * Checks the RLP writer and reader against fixed hex encodings. Each item is wrapped in a
 * one-element `RlpList`, so every expected text begins with the list prefix. The reader must
 * return exactly what the writer produced, report trailing bytes separately, and refuse
 * non-canonical or over-long input. Integers are checked as big-endian byte strings with no
 * leading zero and at most 32 bytes.
 */
#include "local-signer/rlp.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace zarvo_local_signer {
namespace {

// Unwraps the parse result with `value()`, so only well-formed hex digits may be passed.
std::vector<std::uint8_t> hex(std::string_view digits) {
    return base::from_hex(digits).value();
}

TEST(Rlp, EncodesStringsAndIntegersAtLengthBoundaries) {
    struct Case {
        std::vector<std::uint8_t> item;
        std::string expected;
    };
    // The two long rows sit either side of the short/long string boundary. For 55 bytes the string
    // prefix is b7 (0x80 + 55) and the list payload is 56 bytes, written as f8 38. For 56 bytes
    // the string needs b8 38, the payload grows to 58, and the list prefix becomes f8 3a.
    const Case cases[] = {
        {{}, "c180"},
        {{0x00}, "c100"},
        {{0x7f}, "c17f"},
        {{0x80}, "c28180"},
        {std::vector<std::uint8_t>(55, 0xaa), "f838b7" + std::string(110, 'a')},
        {std::vector<std::uint8_t>(56, 0xaa), "f83ab838" + std::string(112, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(base::to_hex(RlpList().bytes(c.item).encode()), c.expected);
    }
    // Zero is the empty string 80. 1024 is 0x0400, two bytes behind 82, so the list is c3.
    EXPECT_EQ(base::to_hex(RlpList().integer(base::U256::from_u64(0)).encode()), "c180");
    EXPECT_EQ(base::to_hex(RlpList().integer(base::U256::from_u64(1024)).encode()), "c3820400");
    std::vector<std::uint8_t> long_item(256, 0x01);
    const auto list = RlpList().bytes(long_item).encode();
    // 256 bytes take the two-byte length b9 0100. The list payload is 259 = 0x0103, hence f9 0103;
    // only these six prefix bytes are compared.
    EXPECT_EQ(base::to_hex(std::span{list}.first(6)), "f90103b90100");
}

TEST(Rlp, DecodesWhatItEncodesAndReportsTrailingBytes) {
    auto encoded = RlpList()
                       .integer(base::U256::max())
                       .bytes(std::vector<std::uint8_t>(60, 0x42))
                       .bytes(hex("05"))
                       .encode();
    // A stray byte after the list must come back in `rest`, not as an error.
    encoded.push_back(0x99);
    const auto decoded = rlp_decode_list(encoded, 9);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->items.size(), 3u);
    // The maximum value is 32 bytes, the largest integer `rlp_integer` accepts.
    EXPECT_EQ(rlp_integer(decoded->items[0]), base::U256::max());
    EXPECT_EQ(decoded->items[1].size(), 60u);
    EXPECT_EQ(base::to_hex(decoded->items[2]), "05");
    ASSERT_EQ(decoded->rest.size(), 1u);
    EXPECT_EQ(decoded->rest[0], 0x99);
}

TEST(Rlp, RefusesMalformedAndNonCanonicalInput) {
    struct Case {
        const char* why;
        std::string_view input;
    };
    const Case cases[] = {
        {"empty input", ""},
        {"a string, not a list", "8180"},
        {"list longer than the input", "c38080"},
        {"item longer than the list", "c28280"},
        {"nested list", "c2c180"},
        {"single byte below 0x80 behind a prefix", "c28105"},
        {"long length with a leading zero", "f8003a"},
        {"long form for a short list", "f80180"},
        {"long string form for a short string", "c3b80161"},
        {"length of length past the input", "fb0102"},
        {"more items than allowed", "c480808080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto bytes = hex(c.input);
        // The item limit is 3, so the last row fails only on its four empty strings.
        EXPECT_FALSE(rlp_decode_list(bytes, 3));
    }
}

TEST(Rlp, IntegersHaveNoLeadingZeroAndFitIn256Bits) {
    EXPECT_EQ(rlp_integer({}), base::U256::from_u64(0));
    // Zero is canonical only as the empty string; a single 00 byte counts as a leading zero.
    EXPECT_FALSE(rlp_integer(hex("00")));
    EXPECT_FALSE(rlp_integer(hex("0001")));
    EXPECT_FALSE(rlp_integer(std::vector<std::uint8_t>(33, 0x01)));
}

}  // namespace
}  // namespace zarvo_local_signer
