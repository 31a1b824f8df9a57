/*
 * Tests the signing of forwarded transfer envelopes. Recorded oracle vectors must be reproduced
 * byte for byte. addr and decimal, the looser text readers, get their own tables. The SignAt
 * fixture starts from one valid profile and intent, applies a single change per row and checks the
 * first error sign_at reports, so the rows also fix the order of the checks. A final test requires
 * signing to give identical output for identical input.
 */
#include "local-signer/forward.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "local-signer/text_parsers.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "oracle_vectors.hpp"
#include "signer_test_support.hpp"
#include "typed_signing.hpp"
#include "zarvo_testing/typed_cases.hpp"

namespace zarvo_local_signer {
namespace {

using typed_testing::MAX_U256;
using typed_testing::TWO_POW_256;

// Each vector supplies a key, a profile, an intent and a signing time. The time is stored as
// decimal text and read with stoull.
TEST(ForwardVectors, EnvelopesMatchEthersAndViemByteForByte) {
    const auto vectors = load_oracle_vectors("forward.json");
    ASSERT_FALSE(vectors["cases"].empty());
    for (const auto& c : vectors["cases"]) {
        SCOPED_TRACE(c["envelope"].get<std::string>());
        const auto now = std::stoull(c["now"].get<std::string>());
        const auto envelope = sign_at(signer_for(c["key"].get<std::string>()),
                                      zarvo_testing::forward_profile(c["profile"]),
                                      zarvo_testing::forward_intent(c["intent"]), now);
        ASSERT_TRUE(envelope) << envelope.error();
        // The whole serialised envelope is compared as text, so field order and number spelling
        // matter as well as values.
        EXPECT_EQ(std::string(envelope->dump()), c["envelope"].get<std::string>());
    }
}

// Unlike canonical_address, addr accepts upper or mixed hex digits after a lower-case "0x" prefix.
// It still refuses "0X", a missing prefix, 39 or 41 digits, a bad digit and the zero address.
TEST(TextParsers, AddrReadsAnyCaseBehindLowerCasePrefix) {
    struct Case {
        std::string text;
        std::string_view error;  // empty: accepted
    };
    const Case cases[] = {
        {"0x8ba1f109551bd432803012645ac136ddd64dba72", ""},
        {"0x8BA1F109551BD432803012645AC136DDD64DBA72", ""},
        {"0x" + std::string(39, '0') + "1", ""},
        {"0X8ba1f109551bd432803012645ac136ddd64dba72", "invalid address"},
        {"8ba1f109551bd432803012645ac136ddd64dba7200", "invalid address"},
        {"0x8ba1f109551bd432803012645ac136ddd64dba7", "invalid address"},
        {"0x8ba1f109551bd432803012645ac136ddd64dba722", "invalid address"},
        {"0x8ba1f109551bd432803012645ac136ddd64dba7g", "invalid address"},
        {"", "invalid address"},
        {"0x" + std::string(40, '0'), "zero address forbidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = addr(c.text);
        expect_outcome(address, c.error);
        if (address) {
            // Lower-casing the accepted text must give the re-encoded address, so decoding ignores
            // case and keeps every nibble.
            std::string lower = c.text;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](char ch) { return static_cast<char>(std::tolower(ch)); });
            EXPECT_EQ(base::to_hex_prefixed(*address), lower);
        }
    }
}

// Unlike canonical_integer, decimal has no length limit. Characters are checked before range, so
// 100 nines are out of range while 100 letters are invalid, and leading zeros, signs, spaces and
// points are invalid.
TEST(TextParsers, DecimalTestsCharactersBeforeRange) {
    struct Case {
        std::string text;
        std::string_view error;  // empty: accepted
    };
    const Case cases[] = {
        {"0", ""},
        {"1", ""},
        {MAX_U256, ""},
        {TWO_POW_256, "integer out of range"},
        // No length limit of its own: a long text of digits is out of range, of letters invalid.
        {std::string(100, '9'), "integer out of range"},
        {std::string(100, 'a'), "invalid decimal integer"},
        {"", "invalid decimal integer"},
        {"00", "invalid decimal integer"},
        {"01", "invalid decimal integer"},
        {"+1", "invalid decimal integer"},
        {"-1", "invalid decimal integer"},
        {" 1", "invalid decimal integer"},
        {"1 ", "invalid decimal integer"},
        {"1.0", "invalid decimal integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = decimal(c.text);
        expect_outcome(value, c.error);
        if (value) {
            EXPECT_EQ(value->to_decimal(), c.text);
        }
    }
}

// A valid group transfer; each row of the table changes it and names the first failing check.
class SignAt : public testing::Test {
  protected:
    // Signing time in seconds. The baseline deadline is NOW + 3600, the last second the rows below
    // accept.
    static constexpr std::uint64_t NOW = 1700000000;
    static constexpr std::string_view FORWARDER = "0x1111111111111111111111111111111111111111";
    static constexpr std::string_view TOKEN = "0x2222222222222222222222222222222222222222";
    static constexpr std::string_view TO = "0x3333333333333333333333333333333333333333";

    struct Case {
        const char* why;
        // Each row edits the baseline profile, intent or signing time in place before sign_at
        // runs.
        std::function<void(Profile&, Intent&, std::uint64_t&)> change;
        std::string_view error;  // empty: signed
    };

    // Rebuilds the baseline for every row, so no change carries over between rows.
    void check(const Case& c) {
        SCOPED_TRACE(c.why);
        Profile profile{"263031",
                        "0x" + std::string(64, 'a'),
                        std::string(FORWARDER),
                        std::string(TOKEN),
                        {std::string(TO)}};
        // Baseline intent: recipient TO, amount 1, nonce 0, a deadline one hour ahead and the
        // lowest accepted gas, 21000.
        Intent intent{std::string(TO), "1", "0", std::to_string(NOW + 3600), "21000"};
        std::uint64_t now = NOW;
        c.change(profile, intent, now);
        const auto envelope = sign_at(m_signer, profile, intent, now);
        expect_outcome(envelope, c.error);
    }

    // A fixed key of 32 bytes of 0x11, shared by every row.
    UnlockedSigner m_signer = signer_for("0x" + std::string(64, '1'));
};

// An address text for a small number, to fill recipient lists.
std::string address_of(std::uint64_t n) {
    // to_be gives the 32 big-endian bytes, and the last 20 are the address, so 9 becomes 0x
    // followed by 38 zeros and "09".
    auto word = base::U256::from_u64(n).to_be();
    return base::to_hex_prefixed(std::span(word).subspan(12));
}

TEST_F(SignAt, ChecksInTheirOrder) {
    const std::string upper_to = "0x" + std::string(40, 'A');
    const std::string lower_to = "0x" + std::string(40, 'a');
    // Rows with two faults show which check runs first. Chain id comes before group, and recipient
    // validity before duplicates. Amount comes before nonce, and gas before deadline.
    const Case cases[] = {
        {"valid", [](Profile&, Intent&, std::uint64_t&) {}, ""},
        {"chain id zero", [](Profile& p, Intent&, std::uint64_t&) { p.chain_id = "0"; },
         "zero chainId"},
        {"chain id leading zero", [](Profile& p, Intent&, std::uint64_t&) { p.chain_id = "01"; },
         "invalid decimal integer"},
        {"chain id 2^256", [](Profile& p, Intent&, std::uint64_t&) { p.chain_id = TWO_POW_256; },
         "integer out of range"},
        {"chain id 2^256 - 1", [](Profile& p, Intent&, std::uint64_t&) { p.chain_id = MAX_U256; },
         ""},
        {"chain id before group",
         [](Profile& p, Intent&, std::uint64_t&) {
             // The zero chain id is reported although the group text "x" is also bad.
             p.chain_id = "0";
             p.group_id = "x";
         },
         "zero chainId"},
        {"group without prefix",
         [](Profile& p, Intent&, std::uint64_t&) { p.group_id = std::string(64, 'a'); },
         "groupId must be canonical lowercase bytes32 hex"},
        {"group with 0X",
         [](Profile& p, Intent&, std::uint64_t&) { p.group_id = "0X" + std::string(64, 'a'); },
         "groupId must be canonical lowercase bytes32 hex"},
        {"group upper case",
         [](Profile& p, Intent&, std::uint64_t&) { p.group_id = "0x" + std::string(64, 'A'); },
         "groupId must be canonical lowercase bytes32 hex"},
        {"group of 63 digits",
         [](Profile& p, Intent&, std::uint64_t&) { p.group_id = "0x" + std::string(63, 'a'); },
         "invalid groupId"},
        {"group with g", [](Profile& p, Intent&, std::uint64_t&) { p.group_id.back() = 'g'; },
         "invalid groupId"},
        {"group zero",
         [](Profile& p, Intent&, std::uint64_t&) { p.group_id = "0x" + std::string(64, '0'); }, ""},
        {"forwarder 0X", [](Profile& p, Intent&, std::uint64_t&) { p.forwarder[1] = 'X'; },
         "invalid address"},
        {"forwarder zero", [](Profile& p, Intent&, std::uint64_t&) { p.forwarder = address_of(0); },
         "zero address forbidden"},
        {"token invalid", [](Profile& p, Intent&, std::uint64_t&) { p.token = "0x22"; },
         "invalid address"},
        {"token equals forwarder in another case",
         [](Profile& p, Intent&, std::uint64_t&) {
             // Forwarder and token are compared as addresses, not as text, so the same digits in
             // another case are equal.
             p.forwarder = "0x" + std::string(40, 'b');
             p.token = "0x" + std::string(40, 'B');
         },
         "token and forwarder must differ"},
        {"no recipients", [](Profile& p, Intent&, std::uint64_t&) { p.recipients.clear(); },
         "invalid recipients list"},
        {"1,025 recipients",
         [](Profile& p, Intent&, std::uint64_t&) {
             // With the baseline's TO this makes 1025 recipients, one more than the largest
             // accepted list.
             for (std::uint64_t n = 1; n <= 1024; ++n) p.recipients.push_back(address_of(n));
         },
         "invalid recipients list"},
        {"1,024 recipients",
         [](Profile& p, Intent&, std::uint64_t&) {
             // 1023 added plus TO gives 1024, the largest accepted list.
             for (std::uint64_t n = 1; n <= 1023; ++n) p.recipients.push_back(address_of(n));
         },
         ""},
        {"recipient twice in two cases",
         [&](Profile& p, Intent&, std::uint64_t&) {
             // TO is already listed in upper case, so the list holds the same address three times
             // across two spellings, and duplicates are found without regard to case.
             p.recipients.push_back(lower_to);
             p.recipients.push_back(upper_to);
         },
         "invalid recipients list"},
        {"recipient equal to the forwarder",
         [](Profile& p, Intent&, std::uint64_t&) { p.recipients.push_back(p.forwarder); },
         "invalid recipients list"},
        {"recipient invalid before a later duplicate",
         [](Profile& p, Intent&, std::uint64_t&) {
             // The invalid "0x1" is reported before the later duplicate of TO.
             p.recipients.push_back("0x1");
             p.recipients.push_back(p.recipients[0]);
         },
         "invalid address"},
        {"recipient zero",
         [](Profile& p, Intent&, std::uint64_t&) { p.recipients.push_back(address_of(0)); },
         "zero address forbidden"},
        {"token among recipients",
         [](Profile& p, Intent&, std::uint64_t&) { p.recipients.push_back(p.token); }, ""},
        {"to in mixed case",
         [&](Profile& p, Intent& i, std::uint64_t&) {
             // Membership is tested on parsed addresses, so an upper-case to matches a lower-case
             // entry.
             p.recipients = {lower_to};
             i.to = upper_to;
         },
         ""},
        {"to not listed", [](Profile&, Intent& i, std::uint64_t&) { i.to = address_of(9); },
         "recipient not allowed"},
        {"to equal to the forwarder",
         [](Profile& p, Intent& i, std::uint64_t&) { i.to = p.forwarder; },
         "recipient not allowed"},
        {"to invalid", [](Profile&, Intent& i, std::uint64_t&) { i.to = "0X33"; },
         "invalid address"},
        {"amount zero", [](Profile&, Intent& i, std::uint64_t&) { i.amount = "0"; },
         "amount must be positive"},
        {"amount zero before a bad nonce",
         [](Profile&, Intent& i, std::uint64_t&) {
             // A positive-amount failure wins over the unparsable nonce.
             i.amount = "0";
             i.nonce = "x";
         },
         "amount must be positive"},
        {"amount 2^256", [](Profile&, Intent& i, std::uint64_t&) { i.amount = TWO_POW_256; },
         "integer out of range"},
        {"nonce leading zero", [](Profile&, Intent& i, std::uint64_t&) { i.nonce = "00"; },
         "invalid decimal integer"},
        {"nonce 2^256 - 1", [](Profile&, Intent& i, std::uint64_t&) { i.nonce = MAX_U256; }, ""},
        {"gas 20999", [](Profile&, Intent& i, std::uint64_t&) { i.gas = "20999"; },
         "gas outside 21000..5000000"},
        {"gas 5000001", [](Profile&, Intent& i, std::uint64_t&) { i.gas = "5000001"; },
         "gas outside 21000..5000000"},
        {"gas 5000000", [](Profile&, Intent& i, std::uint64_t&) { i.gas = "5000000"; }, ""},
        {"gas before deadline",
         [](Profile&, Intent& i, std::uint64_t&) {
             // The gas range check runs before the deadline, which would also fail.
             i.gas = "1";
             i.deadline = "0";
         },
         "gas outside 21000..5000000"},
        {"deadline now", [](Profile&, Intent& i, std::uint64_t&) { i.deadline = "1700000000"; },
         "deadline must be within the next hour"},
        {"deadline now + 1", [](Profile&, Intent& i, std::uint64_t&) { i.deadline = "1700000001"; },
         ""},
        {"deadline now + 3601",
         [](Profile&, Intent& i, std::uint64_t&) { i.deadline = "1700003601"; },
         "deadline must be within the next hour"},
        {"deadline 2^256 - 1", [](Profile&, Intent& i, std::uint64_t&) { i.deadline = MAX_U256; },
         "deadline must be within the next hour"},
        {"deadline 2^48 one second ahead",
         [](Profile&, Intent& i, std::uint64_t& now) {
             // The deadline is one second after now, yet 2^48 is refused, while 2^48 - 1 one
             // second ahead is accepted in the next row. So a deadline must be below 2^48 as well
             // as within the hour.
             now = (std::uint64_t{1} << 48) - 1;
             i.deadline = std::to_string(std::uint64_t{1} << 48);
         },
         "deadline must be within the next hour"},
        {"deadline 2^48 - 1 one second ahead",
         [](Profile&, Intent& i, std::uint64_t& now) {
             now = (std::uint64_t{1} << 48) - 2;
             i.deadline = std::to_string((std::uint64_t{1} << 48) - 1);
         },
         ""},
        {"deadline not decimal", [](Profile&, Intent& i, std::uint64_t&) { i.deadline = "1e9"; },
         "invalid decimal integer"},
    };
    for (const auto& c : cases) check(c);
}

// Two signatures of the same intent at the same time must serialise identically, so signing here
// draws on no fresh randomness.
TEST_F(SignAt, SigningTwiceGivesTheSameEnvelope) {
    const Profile profile{"263031",
                          "0x" + std::string(64, 'a'),
                          std::string(FORWARDER),
                          std::string(TOKEN),
                          {std::string(TO)}};
    const Intent intent{std::string(TO), "5", "7", std::to_string(NOW + 60), "21000"};
    const auto first = sign_at(m_signer, profile, intent, NOW);
    const auto second = sign_at(m_signer, profile, intent, NOW);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->dump(), second->dump());
}

}  // namespace
}  // namespace zarvo_local_signer
