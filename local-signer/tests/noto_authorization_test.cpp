/*
 * Checks Noto intent validation and signing against recorded oracle vectors, then probes each
 * validation check on its own. read_case turns one vector's JSON into a signer, an intent, a
 * challenge read through the strict parser, and the current time. The vector test compares the
 * transfer and approval digests and the exact authorization text with the recorded ones, then
 * overwrites the challenge digest with each wrong value. The NotoValidate fixture keeps the vector
 * case that has wrong_digests as a base; each table row copies it, changes one thing and expects
 * one message or acceptance. A last test shows sign_noto_transfer checks the signer before it
 * validates the challenge.
 */
#include "local-signer/noto_authorization.hpp"

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "oracle_vectors.hpp"
#include "signer_test_support.hpp"
#include "typed_signing.hpp"
#include "zarvo_testing/typed_cases.hpp"

namespace zarvo_local_signer::restricted::noto {
namespace {

using typed_testing::MAX_U256;
using typed_testing::TWO_POW_256;

// One vector case: the signer, the intent, the challenge as read, and now.
struct NotoCase {
    UnlockedSigner signer;
    Intent intent;
    Challenge challenge;
    // Current time in the same units as the intent's expiry; the tests below compare expiries
    // against it.
    std::uint64_t now = 0;
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void; the value() calls on the return line then stop the case if reading the intent or challenge
// failed.
NotoCase read_case(const nlohmann::json& c) {
    auto intent = zarvo_testing::noto_intent(c["intent"]);
    EXPECT_TRUE(intent);
    // The challenge is dumped back to text and read again by the strict parser with a limit of 1
    // << 20 = 1048576, so it takes the same reading path as text from the backend.
    const auto value = base::json::parse_strict(c["challenge"].dump(), 1 << 20, "bad json");
    EXPECT_TRUE(value);
    auto challenge = Challenge::from_value(*value);
    EXPECT_TRUE(challenge) << challenge.error();
    // The key is a hex string given to signer_for, and now is stored in the vectors as a decimal
    // string that std::stoull reads into 64 bits.
    return {signer_for(c["key"].get<std::string>()), std::move(intent).value(),
            std::move(challenge).value(), std::stoull(c["now"].get<std::string>())};
}

// For every case, validate must give both recorded digests and the signer must give the recorded
// authorization text. Cases with wrong_digests then replace the challenge digest and expect a
// refusal.
TEST(NotoVectors, DigestsAndAuthorizationsMatchEthersByteForByte) {
    const auto vectors = load_oracle_vectors("noto.json");
    // Stops the test from passing with nothing checked when the vector file has no cases.
    ASSERT_FALSE(vectors["cases"].empty());
    for (const auto& c : vectors["cases"]) {
        // Labels every failure with the case's expected authorization, so the failing vector can
        // be found.
        SCOPED_TRACE(c["authorization"].get<std::string>());
        NotoCase v = read_case(c);
        const auto digests = v.intent.validate(v.challenge, v.now);
        ASSERT_TRUE(digests) << digests.error();
        EXPECT_EQ(base::to_hex_prefixed(digests->transfer), c["transfer_digest"]);
        EXPECT_EQ(base::to_hex_prefixed(digests->approval), c["approval_digest"]);

        const auto authorization = v.signer.sign_noto_transfer(v.intent, v.challenge, v.now);
        ASSERT_TRUE(authorization) << authorization.error();
        // Compares the dumped text rather than parsed JSON, so key order and number spelling must
        // match as well as the values.
        EXPECT_EQ(std::string(authorization->to_json().dump()), c["authorization"]);

        // Only some cases list wrong digests; the others end after the authorization check.
        if (!c.contains("wrong_digests")) continue;
        for (const auto& wrong : c["wrong_digests"]) {
            SCOPED_TRACE(wrong.get<std::string>());
            ASSERT_TRUE(
                base::from_hex_into(wrong.get<std::string>().substr(2), v.challenge.digest));
            const auto refused = v.intent.validate(v.challenge, v.now);
            ASSERT_FALSE(refused);
            // Everything except the digest is still the valid case, so this refusal comes from the
            // digest comparison alone.
            EXPECT_EQ(refused.error(), "Z digest mismatch");
        }
    }
}

// The oracle case with one input of 10000 paying 1 to the recipient and 9999 back as change;
// each row changes one thing and names the first check that fails.
class NotoValidate : public testing::Test {
  protected:
    // Keeps the case with wrong_digests as the base. emplace replaces any earlier match, so the
    // last one read wins; if none matches, m_base stays empty and each test's ASSERT_TRUE(m_base)
    // fails.
    NotoValidate() {
        const auto vectors = load_oracle_vectors("noto.json");
        for (const auto& c : vectors["cases"]) {
            if (c.contains("wrong_digests")) m_base.emplace(read_case(c));
        }
    }

    // One row: a label, a change applied to copies of the base intent, challenge and time, and the
    // exact message expected.
    struct Case {
        const char* why;
        std::function<void(Intent&, Challenge&, std::uint64_t&)> change;
        std::string_view error;  // empty: accepted
    };

    // Works on copies, so a row's change never reaches the base or the next row.
    void check(const Case& c) const {
        SCOPED_TRACE(c.why);
        Intent intent = m_base->intent;
        Challenge challenge = m_base->challenge;
        std::uint64_t now = m_base->now;
        c.change(intent, challenge, now);
        const auto digests = intent.validate(challenge, now);
        expect_outcome(digests, c.error);
    }

    // Optional because the base is found only by scanning the vector file in the constructor.
    std::optional<NotoCase> m_base;
};

// A coin with its own salt.
CoinWire coin(std::uint8_t salt, const Address& owner, std::string amount) {
    // The salt starts empty and is then filled with the given value in every byte, so coin(7, ...)
    // has 32 bytes of 7 and differs from coins built with other values.
    CoinWire out{{}, owner, std::move(amount)};
    out.salt.fill(salt);
    return out;
}

// Each row passes every check before the one it targets, so the message shows which check fired.
// Rows with two faults fix the order, and the order of the table follows the order of the checks.
TEST_F(NotoValidate, ChecksInTheirOrder) {
    ASSERT_TRUE(m_base);
    // These pin the base shape the rows rely on: one input of 10000, output 0 as the payment and
    // output 1 as the change.
    ASSERT_EQ(m_base->challenge.inputs.size(), 1u);
    ASSERT_EQ(m_base->challenge.outputs.size(), 2u);
    ASSERT_EQ(m_base->challenge.inputs[0].amount, "10000");
    // An address whose first byte is 0x42 and whose other bytes are zero.
    const Address other{0x42};
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    using I = Intent;
    using C = Challenge;
    using T = std::uint64_t;
    // Every signing-context row expects this same message, so those rows differ only in what they
    // change.
    const auto context = "invalid Z signing context";
    const Case cases[] = {
        {"valid", [](I&, C&, T&) {}, ""},
        // Signing context.
        {"intent chain id", [](I& i, C&, T&) { i.chain_id = 1; }, context},
        {"token zero", [](I& i, C&, T&) { i.token = {}; }, context},
        {"sender zero", [](I& i, C&, T&) { i.sender = {}; }, context},
        {"recipient zero", [](I& i, C&, T&) { i.recipient = {}; }, context},
        {"recipient is the sender", [](I& i, C&, T&) { i.recipient = i.sender; }, context},
        {"amount zero", [](I& i, C&, T&) { i.amount = {}; }, context},
        {"operation id upper case",
         [](I& i, C& c, T&) {
             // Intent and challenge operation ids are compared with each other, so both change
             // together and only the upper-case rule is tested.
             i.operation_id[0] = 'A';
             c.operation_id = i.operation_id;
         },
         context},
        {"operation id nil",
         [](I& i, C& c, T&) {
             // The all-zero id is refused even when intent and challenge agree.
             i.operation_id = "00000000-0000-0000-0000-000000000000";
             c.operation_id = i.operation_id;
         },
         context},
        {"expiry now",
         [](I& i, C& c, T& now) {
             // Expiry equal to now is refused; with the next two rows this makes the accepted
             // range now < expiry <= now + 180.
             i.expiry = now;
             c.expires_at = now;
         },
         context},
        {"expiry now + 181",
         [](I& i, C& c, T& now) {
             i.expiry = now + 181;
             c.expires_at = now + 181;
         },
         context},
        {"expiry now + 180",
         [](I& i, C& c, T& now) {
             i.expiry = now + 180;
             c.expires_at = now + 180;
         },
         ""},
        {"expiry at the 64-bit end, the window saturating",
         [](I& i, C& c, T& now) {
             // Here now + 180 would pass 2^64 - 1; the row expects acceptance, so the upper bound
             // of the window must not wrap round to a small number.
             now = MAX - 10;
             i.expiry = MAX;
             c.expires_at = MAX;
         },
         ""},
        {"challenge chain id", [](I&, C& c, T&) { c.chain_id = 1; }, context},
        {"challenge token", [&](I&, C& c, T&) { c.token = other; }, context},
        {"challenge operation id", [](I&, C& c, T&) { c.operation_id[0] ^= 1; }, context},
        {"challenge expiry", [](I&, C& c, T&) { c.expires_at += 1; }, context},
        {"no inputs", [](I&, C& c, T&) { c.inputs.clear(); }, context},
        {"33 inputs",
         [](I& i, C& c, T&) {
             // Adds coins with salts 1 to 32, all owned by the sender, to the one base input,
             // giving 33 inputs; n stays within uint8_t range.
             for (std::uint8_t n = 1; n <= 32; ++n) c.inputs.push_back(coin(n, i.sender, "1"));
         },
         context},
        {"no outputs", [](I&, C& c, T&) { c.outputs.clear(); }, context},
        {"three outputs, one unreadable",
         [](I& i, C& c, T&) { c.outputs.push_back(coin(9, i.sender, "x")); }, context},
        // Coins, inputs first.
        {"amount 007", [](I&, C& c, T&) { c.inputs[0].amount = "007"; }, "invalid decimal integer"},
        {"amount empty", [](I&, C& c, T&) { c.inputs[0].amount = ""; }, "invalid decimal integer"},
        {"amount of 79 digits", [](I&, C& c, T&) { c.inputs[0].amount = std::string(79, '1'); },
         "integer out of range"},
        {"amount 2^256", [](I&, C& c, T&) { c.inputs[0].amount = TWO_POW_256; },
         "integer out of range"},
        {"input amount 0", [](I&, C& c, T&) { c.inputs[0].amount = "0"; }, "invalid Z coin"},
        {"input salt zero", [](I&, C& c, T&) { c.inputs[0].salt = {}; }, "invalid Z coin"},
        {"output salt equal to an input's",
         [](I&, C& c, T&) { c.outputs[1].salt = c.inputs[0].salt; }, "invalid Z coin"},
        {"input read before output",
         [](I&, C& c, T&) {
             // The zero output salt would fail the coin check too, but the unreadable input amount
             // is reported, so inputs are read before outputs.
             c.outputs[0].salt = {};
             c.inputs[0].amount = "x";
         },
         "invalid decimal integer"},
        // Inputs.
        {"input owned by the recipient", [](I& i, C& c, T&) { c.inputs[0].owner = i.recipient; },
         "Z input does not belong to sender"},
        {"inputs past 2^256 - 1",
         [](I& i, C& c, T&) {
             // MAX_U256 plus a second coin of 1 cannot be summed within 256 bits.
             c.inputs[0].amount = MAX_U256;
             c.inputs.push_back(coin(7, i.sender, "1"));
         },
         "Z input overflow"},
        {"amount above the inputs", [](I& i, C&, T&) { i.amount = base::U256::from_u64(10001); },
         "insufficient Z"},
        // Outputs.
        {"payment to another owner", [&](I&, C& c, T&) { c.outputs[0].owner = other; },
         "unexpected Z outputs or fee"},
        {"payment of another amount", [](I&, C& c, T&) { c.outputs[0].amount = "2"; },
         "unexpected Z outputs or fee"},
        {"change kept by the backend", [](I&, C& c, T&) { c.outputs.pop_back(); },
         "unexpected Z outputs or fee"},
        {"change to another owner", [](I& i, C& c, T&) { c.outputs[1].owner = i.recipient; },
         "unexpected Z outputs or fee"},
        {"change one short", [](I&, C& c, T&) { c.outputs[1].amount = "9998"; },
         "unexpected Z outputs or fee"},
        {"exact inputs with a zero change coin",
         [](I& i, C& c, T&) {
             // Paying the whole 10000 leaves a change coin of 0, and a zero amount fails the coin
             // check before the output rules are reached.
             i.amount = base::U256::from_u64(10000);
             c.outputs[0].amount = "10000";
             c.outputs[1].amount = "0";
         },
         "invalid Z coin"},
        {"exact inputs with a change coin",
         [](I& i, C& c, T&) {
             // Input 9995 pays 9995 yet still lists a change coin of 5, so outputs total 10000
             // against 9995 of inputs.
             i.amount = base::U256::from_u64(9995);
             c.outputs[0].amount = "9995";
             c.outputs[1].amount = "5";
             c.inputs[0].amount = "9995";
         },
         "unexpected Z outputs or fee"},
        // Digest.
        {"digest one bit off", [](I&, C& c, T&) { c.digest[31] ^= 1; }, "Z digest mismatch"},
    };
    for (const auto& c : cases) check(c);
}

// The challenge with no inputs fails the context check for the right signer, yet another key gets
// "Z signer mismatch" for it, so the signer check runs before every other check.
TEST_F(NotoValidate, SignerMismatchComesBeforeEveryOtherCheck) {
    ASSERT_TRUE(m_base);
    // A key of 64 hex digits of 2.
    const auto other = signer_for("0x" + std::string(64, '2'));
    Challenge broken = m_base->challenge;
    broken.inputs.clear();
    const auto refused = other.sign_noto_transfer(m_base->intent, broken, m_base->now);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Z signer mismatch");

    const auto invalid = m_base->signer.sign_noto_transfer(m_base->intent, broken, m_base->now);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), "invalid Z signing context");
}

}  // namespace
}  // namespace zarvo_local_signer::restricted::noto
