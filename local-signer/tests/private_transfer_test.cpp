/*
 * Tests the private transfer path: restricted_private's rules on a profile and intent,
 * sign_private, which adds a deadline window and then runs the forwarded signer, and
 * verify_private, which checks a signed request against profile, intent and a stored sender.
 * base_profile and base_intent make a valid pair, and each table row changes one thing and names
 * the expected message, with rows holding two faults fixing the check order. Oracle vectors pin
 * the signed request text and show verify_private accepts it. The VerifyPrivate fixture signs one
 * request and tests damaged copies, including other v bytes and high-s signatures.
 */
#include "local-signer/private_transfer.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "local-signer/eip55.hpp"
#include "local-signer/text_parsers.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "oracle_vectors.hpp"
#include "signer_test_support.hpp"
#include "typed_signing.hpp"
#include "zarvo_testing/typed_cases.hpp"

namespace zarvo_local_signer::restricted {
namespace {

using typed_testing::MAX_U256;
using typed_testing::TWO_POW_256;

// Time passed as now; base_intent's deadline is NOW + 600, the far end of the window sign_private
// accepts.
constexpr std::uint64_t NOW = 1700000000;
const std::string TO = "0x3333333333333333333333333333333333333333";

// Chain id, a 32-byte group id, forwarder, token, and a recipient list holding only TO.
Profile base_profile() {
    return {"263031",
            "0x" + std::string(64, 'a'),
            "0x" + std::string(40, '1'),
            "0x" + std::string(40, '2'),
            {TO}};
}

// Recipient TO, amount 1000, nonce 3, deadline NOW + 600 and gas 500000, as the later rows
// confirm.
Intent base_intent() {
    return {TO, "1000", "3", std::to_string(NOW + 600), "500000"};
}

// Signs each vector with its recorded key and time and expects the recorded request text exactly,
// then reads that text back and verifies it, taking its own from field as the stored sender.
TEST(PrivateVectors, SignedRequestsMatchEthersByteForByteAndVerify) {
    const auto vectors = load_oracle_vectors("private.json");
    ASSERT_FALSE(vectors["cases"].empty());
    for (const auto& c : vectors["cases"]) {
        const std::string expected = c["request"];
        SCOPED_TRACE(expected);
        const Profile profile = zarvo_testing::forward_profile(c["profile"]);
        const Intent intent = zarvo_testing::forward_intent(c["intent"]);
        const auto signer = signer_for(c["key"].get<std::string>());
        const auto request =
            signer.sign_private(profile, intent, std::stoull(c["now"].get<std::string>()));
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(std::string(request->to_json().dump()), expected);

        const auto oracle = PrivateRequest::from_value(base::json::Value::parse(expected));
        ASSERT_TRUE(oracle);
        const auto verified = verify_private(*oracle, profile, intent, oracle->from);
        EXPECT_TRUE(verified) << verified.error();
    }
}

using Change = std::function<void(Profile&, Intent&)>;

TEST(RestrictedPrivate, ChecksInTheirOrder) {
    // recipients(count) appends the strings 1 to count - 1, so the list holds count entries with
    // TO first; these are not addresses, and the rules accept up to 1000 entries but refuse 1001.
    const auto recipients = [](std::size_t count) {
        return [count](Profile& p, Intent&) {
            for (std::size_t n = 1; n < count; ++n) p.recipients.push_back(std::to_string(n));
        };
    };
    struct Case {
        const char* why;
        Change change;
        std::string_view error;  // empty: accepted
    };
    const Case cases[] = {
        {"valid", [](Profile&, Intent&) {}, ""},
        {"chain id with a leading zero", [](Profile& p, Intent&) { p.chain_id = "0263031"; },
         "invalid private network/gas"},
        {"another chain id", [](Profile& p, Intent&) { p.chain_id = "263032"; },
         "invalid private network/gas"},
        {"gas one more", [](Profile&, Intent& i) { i.gas = "500001"; },
         "invalid private network/gas"},
        {"gas with a leading zero", [](Profile&, Intent& i) { i.gas = "0500000"; },
         "invalid private network/gas"},
        {"gas before addresses",
         [](Profile& p, Intent& i) {
             // The bad forwarder would fail too, but the gas error is reported, so network and gas
             // are checked before addresses.
             i.gas = "21000";
             p.forwarder = "x";
         },
         "invalid private network/gas"},
        {"group without prefix", [](Profile& p, Intent&) { p.group_id = std::string(64, 'a'); },
         "noncanonical group"},
        {"group of 63 digits", [](Profile& p, Intent&) { p.group_id.pop_back(); }, "invalid group"},
        {"group before forwarder",
         [](Profile& p, Intent&) {
             // Both fail; the group error shows the group is checked before the forwarder.
             p.group_id.pop_back();
             p.forwarder = "x";
         },
         "invalid group"},
        {"forwarder upper case", [](Profile& p, Intent&) { p.forwarder.back() = 'A'; },
         "noncanonical address"},
        {"forwarder zero", [](Profile& p, Intent&) { p.forwarder = "0x" + std::string(40, '0'); },
         "zero address forbidden"},
        {"token with 0X", [](Profile& p, Intent&) { p.token[1] = 'X'; }, "invalid address"},
        {"recipient upper case", [](Profile&, Intent& i) { i.to.back() = 'A'; },
         "noncanonical address"},
        {"forwarder equal to token", [](Profile& p, Intent&) { p.token = p.forwarder; },
         "invalid private profile"},
        {"listed in another case than the canonical recipient",
         [](Profile& p, Intent& i) {
             // The list is matched by exact text, so the upper-case spelling of the lower-case
             // recipient is not found.
             i.to = "0x" + std::string(40, 'a');
             p.recipients = {"0x" + std::string(40, 'A')};
         },
         "invalid private profile"},
        {"recipient not listed", [](Profile& p, Intent&) { p.recipients = {"x"}; },
         "invalid private profile"},
        {"unchecked entries beside the recipient",
         [](Profile& p, Intent&) { p.recipients.push_back("not an address"); }, ""},
        {"1,000 recipients", recipients(1000), ""},
        {"1,001 recipients with the recipient listed", recipients(1001), "invalid private profile"},
        {"amount zero", [](Profile&, Intent& i) { i.amount = "0"; }, "invalid private intent"},
        {"amount zero before deadline",
         [](Profile&, Intent& i) {
             // The amount error is reported over the unreadable deadline.
             i.amount = "0";
             i.deadline = "x";
         },
         "invalid private intent"},
        {"amount with a leading zero", [](Profile&, Intent& i) { i.amount = "01"; },
         "invalid decimal integer"},
        // Length is tested before the characters here, unlike the forwarded signer's parser.
        {"amount of 79 letters", [](Profile&, Intent& i) { i.amount = std::string(79, 'x'); },
         "integer out of range"},
        {"amount 2^256", [](Profile&, Intent& i) { i.amount = TWO_POW_256; },
         "integer out of range"},
        {"amount 2^256 - 1", [](Profile&, Intent& i) { i.amount = MAX_U256; }, ""},
        {"deadline 2^48 - 1",
         [](Profile&, Intent& i) { i.deadline = std::to_string((std::uint64_t{1} << 48) - 1); },
         ""},
        {"deadline 2^48",
         [](Profile&, Intent& i) { i.deadline = std::to_string(std::uint64_t{1} << 48); },
         "invalid private intent"},
        {"deadline 2^256 - 1", [](Profile&, Intent& i) { i.deadline = MAX_U256; },
         "invalid private intent"},
        {"deadline not decimal", [](Profile&, Intent& i) { i.deadline = "1e9"; },
         "invalid decimal integer"},
        {"nonce 2^256 - 1", [](Profile&, Intent& i) { i.nonce = MAX_U256; }, ""},
        {"nonce empty", [](Profile&, Intent& i) { i.nonce = ""; }, "invalid decimal integer"},
    };
    // Rows also show deadlines up to 2^48 - 1 = 281474976710655 accepted and 2^48 refused, while
    // nonce and amount may reach 2^256 - 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Profile profile = base_profile();
        Intent intent = base_intent();
        c.change(profile, intent);
        const auto ok = restricted_private(profile, intent);
        expect_outcome(ok, c.error);
    }
}

// At NOW, deadlines with NOW < deadline <= NOW + 600 are signed. The private rules run first; list
// entries they ignore are then checked by the forwarded signer.
TEST(SignPrivate, ChecksRulesThenDeadlineWindowThenTheForwardedSigner) {
    const auto signer = signer_for("0x" + std::string(64, '1'));
    struct Case {
        const char* why;
        Change change;
        std::string_view error;  // empty: signed
    };
    const Case cases[] = {
        {"deadline now + 600", [](Profile&, Intent&) {}, ""},
        {"deadline now + 1", [](Profile&, Intent& i) { i.deadline = std::to_string(NOW + 1); }, ""},
        {"deadline now + 601", [](Profile&, Intent& i) { i.deadline = std::to_string(NOW + 601); },
         "invalid private deadline"},
        {"deadline now", [](Profile&, Intent& i) { i.deadline = std::to_string(NOW); },
         "invalid private deadline"},
        {"rules before the window",
         [](Profile&, Intent& i) {
             // Both the deadline and the amount are wrong; the rule's message wins.
             i.deadline = std::to_string(NOW);
             i.amount = "0";
         },
         "invalid private intent"},
        // Entries beside the recipient pass the private rules and fail in the forwarded signer.
        {"an unreadable entry", [](Profile& p, Intent&) { p.recipients.push_back("x"); },
         "invalid address"},
        {"the recipient twice", [](Profile& p, Intent&) { p.recipients.push_back(TO); },
         "invalid recipients list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Profile profile = base_profile();
        Intent intent = base_intent();
        c.change(profile, intent);
        const auto request = signer.sign_private(profile, intent, NOW);
        expect_outcome(request, c.error);
        // A signed request carries the signer's address as from and the intent's gas and deadline,
        // and verifies against the same profile and intent with that from as sender.
        if (request) {
            EXPECT_EQ(request->from, base::to_hex_prefixed(signer.address()));
            EXPECT_EQ(request->gas, "500000");
            EXPECT_EQ(request->deadline, intent.deadline);
            EXPECT_TRUE(verify_private(*request, profile, intent, request->from));
        }
    }
}

// A request signed by the fixture's key; each row damages one thing and names the message.
class VerifyPrivate : public testing::Test {
  protected:
    // m_signer signs the base request, unwrapped with value() so a failed signing stops the
    // fixture; m_other is another key; m_sender is the signer's address in to_hex_prefixed form,
    // used as the stored sender.
    VerifyPrivate()
        : m_signer(signer_for("0x" + std::string(64, '1'))),
          m_other(signer_for("0x" + std::string(64, '2'))),
          m_request(m_signer.sign_private(base_profile(), base_intent(), NOW).value()),
          m_sender(base::to_hex_prefixed(m_signer.address())) {}

    // The request's signature with another v byte.
    std::string with_v(std::uint8_t v) const {
        // A copy of the 65 signature bytes; the last is v.
        auto bytes = signature_bytes();
        bytes.back() = v;
        return base::to_hex_prefixed(bytes);
    }

    // The request's signature with s replaced by n - s, and v switched between 27 and 28 or not.
    std::string high_s_twin(bool flip_v) const {
        auto bytes = signature_bytes();
        const auto order = base::U256::from_be(std::array<std::uint8_t, 32>{
            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
            0xff, 0xff, 0xff, 0xff, 0xfe, 0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48,
            0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41});
        // s is bytes 32 to 63, read big-endian.
        const auto s = base::U256::from_be(std::span<const std::uint8_t, 32>(&bytes[32], 32));
        // The subtraction is unwrapped with value(), so the twin is built only when it succeeds.
        const auto twin = base::checked_sub(order, s).value().to_be();
        std::copy(twin.begin(), twin.end(), bytes.begin() + 32);
        // Switching v gives the twin that recovers the same key; keeping v gives a mismatched one.
        // The rows expect both refused.
        if (flip_v) bytes.back() = bytes.back() == 27 ? 28 : 27;
        return base::to_hex_prefixed(bytes);
    }

    std::array<std::uint8_t, 65> signature_bytes() const {
        std::array<std::uint8_t, 65> bytes{};
        // substr(2) drops the 0x before the 65 bytes are decoded.
        EXPECT_TRUE(base::from_hex_into(std::string_view(m_request.signature).substr(2), bytes));
        return bytes;
    }

    // Subtracts 27, so it gives 0 or 1 when the stored v is 27 or 28.
    std::uint8_t parity() const { return static_cast<std::uint8_t>(signature_bytes()[64] - 27); }

    UnlockedSigner m_signer;
    UnlockedSigner m_other;
    PrivateRequest m_request;
    std::string m_sender;
};

// Rule errors come first; then a changed from, to, value, gas, nonce, deadline or data, or a
// signature without prefix or of another length, gives "private payload mismatch". The stored
// sender must be in lower case. Upper-case signature text with 0X, and v as the bare parity or 35
// + parity, are accepted; v of 29, 2 or 34, non-hex digits, r zero, high s, another key or another
// group are refused.
TEST_F(VerifyPrivate, RefusesEveryDamageWithItsMessage) {
    std::string upper_data = m_request.data;
    std::transform(upper_data.begin() + 2, upper_data.end(), upper_data.begin() + 2,
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    std::string upper_signature = m_request.signature;
    // The whole signature, so the prefix becomes 0X.
    std::transform(upper_signature.begin(), upper_signature.end(), upper_signature.begin(),
                   [](char c) { return static_cast<char>(std::toupper(c)); });
    PrivateRequest by_other = m_other.sign_private(base_profile(), base_intent(), NOW).value();
    // A valid signature by the other key, claiming the fixture's sender.
    by_other.from = m_sender;
    const std::string other_group = "0x" + std::string(64, 'b');
    // The EIP-55 mixed-case spelling of the signer's address.
    const std::string upper_sender = eip55(m_signer.address());

    struct Case {
        const char* why;
        std::function<void(PrivateRequest&, Profile&, std::string& sender)> change;
        std::string_view error;  // empty: accepted
    };
    using R = PrivateRequest;
    const Case cases[] = {
        {"as signed", [](R&, Profile&, std::string&) {}, ""},
        {"rules first",
         [](R& r, Profile& p, std::string&) {
             // Both the chain and the value are wrong; the rule message shows the rules run before
             // the payload comparison.
             p.chain_id = "1";
             r.value = "1";
         },
         "invalid private network/gas"},
        {"from in EIP-55 case", [&](R& r, Profile&, std::string&) { r.from = upper_sender; },
         "private payload mismatch"},
        {"another to", [](R& r, Profile&, std::string&) { r.to.back() = '3'; },
         "private payload mismatch"},
        {"value 00", [](R& r, Profile&, std::string&) { r.value = "00"; },
         "private payload mismatch"},
        {"another gas", [](R& r, Profile&, std::string&) { r.gas = "50000"; },
         "private payload mismatch"},
        {"another nonce", [](R& r, Profile&, std::string&) { r.nonce = "4"; },
         "private payload mismatch"},
        {"another deadline", [](R& r, Profile&, std::string&) { r.deadline.back() = '1'; },
         "private payload mismatch"},
        {"data in upper case", [&](R& r, Profile&, std::string&) { r.data = upper_data; },
         "private payload mismatch"},
        {"signature without prefix",
         [](R& r, Profile&, std::string&) { r.signature = r.signature.substr(2); },
         "private payload mismatch"},
        {"signature one byte longer", [](R& r, Profile&, std::string&) { r.signature += "00"; },
         "private payload mismatch"},
        {"sender in upper case as stored",
         [&](R& r, Profile&, std::string& sender) {
             // from now equals the stored sender, so the failure comes from the sender not being
             // in lower case.
             r.from = upper_sender;
             sender = upper_sender;
         },
         "noncanonical address"},
        {"signature in upper case with 0X",
         [&](R& r, Profile&, std::string&) { r.signature = upper_signature; }, ""},
        {"v as the parity", [&](R& r, Profile&, std::string&) { r.signature = with_v(parity()); },
         ""},
        {"v 35 + parity",
         [&](R& r, Profile&, std::string&) {
             r.signature = with_v(static_cast<std::uint8_t>(35 + parity()));
         },
         ""},
        {"v 29", [&](R& r, Profile&, std::string&) { r.signature = with_v(29); },
         "invalid signature"},
        {"v 2", [&](R& r, Profile&, std::string&) { r.signature = with_v(2); },
         "invalid signature"},
        {"v 34", [&](R& r, Profile&, std::string&) { r.signature = with_v(34); },
         "invalid signature"},
        {"not hexadecimal", [](R& r, Profile&, std::string&) { r.signature.back() = 'g'; },
         "invalid signature"},
        {"high-s twin", [&](R& r, Profile&, std::string&) { r.signature = high_s_twin(true); },
         "invalid private signature"},
        {"high s, v kept", [&](R& r, Profile&, std::string&) { r.signature = high_s_twin(false); },
         "invalid private signature"},
        {"r zero",
         [](R& r, Profile&, std::string&) { r.signature.replace(2, 64, std::string(64, '0')); },
         "invalid signature"},
        {"signed by another key", [&](R& r, Profile&, std::string&) { r = by_other; },
         "invalid private signature"},
        {"another group", [&](R&, Profile& p, std::string&) { p.group_id = other_group; },
         "invalid private signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Fresh copies of the request, profile and sender for each row; the intent is always
        // base_intent.
        PrivateRequest request = m_request;
        Profile profile = base_profile();
        std::string sender = m_sender;
        c.change(request, profile, sender);
        const auto ok = verify_private(request, profile, base_intent(), sender);
        expect_outcome(ok, c.error);
    }
}

}  // namespace
}  // namespace zarvo_local_signer::restricted
