/*
 * Checks read_typed_recipient. It trims ASCII and Unicode white space, accepts an all-lower,
 * all-upper or correctly checksummed address with either case of prefix, and yields the lower-case
 * text and the address bytes.
 */
#include "wallet-core/recipient.hpp"
#include "sample_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/hex.hpp"

namespace zarvo_wallet_core {
namespace {

// The EIP-55 example address, in its checksummed form and in lower case.
using samples::CHECKSUMMED;
using samples::LOWER;

TEST(TypedRecipient, TrimsLowersAndChecksMixedCase) {
    struct Case {
        const char* why;
        std::string typed;
        std::string_view error;  // empty: reads as LOWER
    };
    // All-upper hex digits carry no checksum, so only mixed case is checked.
    const std::string upper = "0x5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED";
    // A zero-width space is not trimmed. Input that is only white space and the zero address are
    // both refused as INVALID_RECIPIENT.
    const Case cases[] = {
        {"lower case", std::string(LOWER), ""},
        {"checksummed", std::string(CHECKSUMMED), ""},
        {"upper case inside ASCII spaces", " \t" + upper + "\r\n", ""},
        {"upper-case prefix, one case", "0X" + upper.substr(2), ""},
        {"ideographic and no-break spaces", "\xE3\x80\x80" + upper + "\xC2\xA0", ""},
        {"one letter's case flipped", "0x5aaeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
         "INVALID_RECIPIENT_CHECKSUM"},
        {"checksummed with upper-case prefix", "0X" + std::string(CHECKSUMMED.substr(2)), ""},
        {"zero-width space is not white space", "\xE2\x80\x8B" + std::string(LOWER),
         "INVALID_RECIPIENT"},
        {"41 characters", std::string(LOWER.substr(0, 41)), "INVALID_RECIPIENT"},
        {"space inside", "0x5aaeb6053f3e94c9b9a09f3366 435e7ef1beaed", "INVALID_RECIPIENT"},
        {"no prefix", std::string(LOWER.substr(2)) + "00", "INVALID_RECIPIENT"},
        {"zero address", "0x" + std::string(40, '0'), "INVALID_RECIPIENT"},
        {"only white space", " \xE2\x80\x80 ", "INVALID_RECIPIENT"},
    };
    // Every accepted row must read back as LOWER, both as text and as the hex of the parsed
    // address bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto read = read_typed_recipient(c.typed);
        if (!c.error.empty()) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.error);
            continue;
        }
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->text, LOWER);
        EXPECT_EQ(base::to_hex_prefixed(read->address), LOWER);
    }
}

}  // namespace
}  // namespace zarvo_wallet_core
