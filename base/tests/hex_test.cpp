/*
 * Checks hex conversion. Encoding gives lower case, with or without a 0x prefix. Decoding takes
 * either case but refuses odd lengths, prefixes, spaces and non-hex characters. Decoding into a
 * fixed array succeeds only when the text holds exactly as many bytes as the array.
 */
#include "base/hex.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(Hex, EncodesLowerCase) {
    const std::array<std::uint8_t, 4> bytes{0x00, 0xab, 0x7f, 0xff};
    EXPECT_EQ(base::to_hex(bytes), "00ab7fff");
    EXPECT_EQ(base::to_hex_prefixed(bytes), "0x00ab7fff");
    EXPECT_EQ(base::to_hex({}), "");
}

TEST(Hex, DecodesEitherCaseAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"", true},    {"00ABcd", true}, {"abc", false}, {"0x00", false},
        {"zz", false}, {"0 ", false},    {"ff", true},   {"g0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::from_hex(c.text).has_value(), c.ok);
    }
    // A mixed-case decode re-encodes in lower case.
    EXPECT_EQ(base::to_hex(*base::from_hex("00ABcd")), "00abcd");
}

TEST(Hex, DecodesIntoAFixedSizeOnly) {
    std::array<std::uint8_t, 2> out{};
    EXPECT_TRUE(base::from_hex_into("BEef", out));
    EXPECT_EQ(out[0], 0xbe);
    EXPECT_EQ(out[1], 0xef);
    EXPECT_FALSE(base::from_hex_into("beef00", out));
    EXPECT_FALSE(base::from_hex_into("be", out));
}

}  // namespace
