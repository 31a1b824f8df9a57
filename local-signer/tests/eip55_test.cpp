/*
 * Checks that eip55 turns each decoded 20-byte address into exactly the mixed-case text listed,
 * including one all-upper and one all-lower case example.
 */
#include "local-signer/eip55.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"

namespace zarvo_local_signer {
namespace {

// The examples published with EIP-55.
TEST(Eip55, MatchesThePublishedExamples) {
    const char* const cases[] = {
        "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
        "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
        "0x52908400098527886E0F7030069857D2E4169EE7", "0xde709f2102306220921060314715629080e2fb77",
    };
    for (const std::string_view expected : cases) {
        SCOPED_TRACE(expected);
        Address address{};
        // substr(2) drops the "0x". The decoder must accept either case, since the expected texts
        // are mixed.
        ASSERT_TRUE(base::from_hex_into(expected.substr(2), address));
        EXPECT_EQ(eip55(address), expected);
    }
}

}  // namespace
}  // namespace zarvo_local_signer
