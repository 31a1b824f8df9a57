/*
 * Tests base::U256 as decimal text, big-endian bytes and checked arithmetic: conversions must
 * round-trip exactly up to 2^256 − 1, malformed or too large text is refused, and add, subtract
 * and multiply report overflow instead of wrapping.
 */
#include "base/u256.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace {

// 2^256 − 1, the largest value; the next constant is 2^256, one past it.
constexpr const char* MAX_DECIMAL =
    "115792089237316195423570985008687907853269984665640564039457584007913129639935";
constexpr const char* TWO_POW_256 =
    "115792089237316195423570985008687907853269984665640564039457584007913129639936";

TEST(U256, DecimalRoundTripsUpToTheMaximum) {
    // 2^64 − 1 and 2^64 sit either side of the first 64-bit boundary, and the fifth text is 2^128.
    const char* texts[] = {"0",
                           "1",
                           "18446744073709551615",
                           "18446744073709551616",
                           "340282366920938463463374607431768211456",
                           MAX_DECIMAL};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto v = base::U256::from_decimal(text);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->to_decimal(), text);
    }
    // The largest decimal must equal max() itself, not only print back the same.
    EXPECT_EQ(*base::U256::from_decimal(MAX_DECIMAL), base::U256::max());
}

TEST(U256, DecimalRefusesOverflowAndNonDigits) {
    // Signs, spaces, a fraction point, a hex prefix and the empty string are refused, as is any
    // value above the maximum.
    const char* texts[] = {
        TWO_POW_256,
        "",
        "-1",
        "+1",
        "1 ",
        "1.0",
        "0x10",
        "12345678901234567890123x5",  // a non-digit past the first 19-digit chunk
        "999999999999999999999999999999999999999999999999999999999999999999999999999999"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base::U256::from_decimal(text));
    }
}

TEST(U256, BigEndianWordsRoundTrip) {
    const auto v = *base::U256::from_decimal("4660");  // 0x1234
    const auto word = v.to_be();
    EXPECT_EQ(base::to_hex(word),
              "0000000000000000000000000000000000000000000000000000000000001234");
    EXPECT_EQ(base::U256::from_be(word), v);
    // to_minimal_be drops leading zero bytes, so zero gives an empty string; from_be_bytes takes
    // up to 32 bytes, and 33 are refused.
    EXPECT_EQ(v.to_minimal_be(), std::string("\x12\x34"));
    EXPECT_EQ(base::U256{}.to_minimal_be(), "");
    const std::uint8_t short_bytes[] = {0x12, 0x34};
    EXPECT_EQ(*base::U256::from_be_bytes(short_bytes), v);
    const std::array<std::uint8_t, 33> too_long{};
    EXPECT_FALSE(base::U256::from_be_bytes(too_long));
}

TEST(U256, ArithmeticCarriesAcrossLimbsAndReportsOverflow) {
    const auto limb = *base::U256::from_decimal("18446744073709551615");
    EXPECT_EQ(checked_add(limb, base::U256::from_u64(1))->to_decimal(), "18446744073709551616");
    EXPECT_FALSE(checked_add(base::U256::max(), base::U256::from_u64(1)));
    EXPECT_EQ(*checked_sub(*checked_add(limb, base::U256::from_u64(1)), base::U256::from_u64(1)),
              limb);
    EXPECT_FALSE(checked_sub(base::U256::from_u64(1), base::U256::from_u64(2)));
    // (2^64 − 1)^2 = 2^128 − 2^65 + 1, which fits in 256 bits, so the product is returned.
    EXPECT_EQ(checked_mul(limb, limb)->to_decimal(), "340282366920938463426481119284349108225");
    EXPECT_FALSE(checked_mul(base::U256::max(), base::U256::from_u64(2)));
    EXPECT_LT(limb, base::U256::max());
    EXPECT_GT(base::U256::from_u64(2), base::U256::from_u64(1));
    EXPECT_EQ(limb.to_u64(), 18446744073709551615ULL);
    // to_u64 yields nothing once the value needs more than 64 bits.
    EXPECT_FALSE(base::U256::max().to_u64());
}

}  // namespace
