/*
 * Tests the sign-in-with-Ethereum path: building the message, checking a challenge against the
 * signer's address and a clock, signing it, and reading challenges from JSON. Oracle vectors check
 * messages and signatures byte for byte. The `SiweWindow` fixture builds challenges from
 * millisecond offsets around the fixed instant `T`, so each row varies only the times or the
 * clock. Every refusal by `validate_challenge` or `sign_siwe` is checked for its exact error text.
 */
#include "local-signer/siwe.hpp"

#include <gtest/gtest.h>

#include "base/build_config.hpp"
#include "base/hex.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "oracle_vectors.hpp"
#include "signer_test_support.hpp"
#include "zarvo_testing/siwe_for_host.hpp"

namespace zarvo_local_signer::restricted {
namespace {

// The search resumes at `at + to.size()`, past the inserted text, so a replacement that contains
// `from` is not rescanned. For example, "\n" to "\r\n" ends after one pass.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The braced list follows the member order of `Challenge`: id, message, nonce, issued at, expiry.
Challenge challenge_of(const nlohmann::json& c) {
    return {c["challengeId"], c["message"], c["nonce"], c["issuedAt"], c["expirationTime"]};
}

// The vectors name the host they were written for; the signer is given it, whatever host this
// build signs in to.
TEST(SiweVectors, MessagesAndSignaturesMatchSiweAndEthersByteForByte) {
    const auto vectors = load_oracle_vectors("siwe.json");
    const std::string host = vectors["backend_host"].get<std::string>();
    for (const auto& c : vectors["cases"]) {
        const Challenge challenge = challenge_of(c["challenge"]);
        SCOPED_TRACE(challenge.message);
        const auto signer = signer_for(c["key"].get<std::string>());
        EXPECT_EQ(base::to_hex_prefixed(signer.address()), c["address"].get<std::string>());
        // The builder must reproduce the vector's message exactly from the address, times,
        // statement and host.
        EXPECT_EQ(
            siwe_with_statement(signer.address(), challenge.nonce, challenge.issued_at,
                                challenge.expiration_time, c["statement"].get<std::string>(), host),
            challenge.message);
        const auto signature =
            SignerProbe::sign_siwe_for(signer, challenge, c["now"].get<std::int64_t>(), host);
        ASSERT_TRUE(signature) << signature.error();
        EXPECT_EQ(*signature, c["signature"].get<std::string>());
    }
}

// One base challenge at 2026-01-15T12:00:00Z with a lifetime of five minutes; each row moves the
// times (in milliseconds from that instant) or the clock.
class SiweWindow : public testing::Test {
  protected:
    static constexpr std::int64_t T = 1'768'478'400'000;  // 2026-01-15T12:00:00.000Z
    static constexpr std::string_view ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
    static constexpr std::string_view NONCE = "0123456789abcdef0123456789abcdef";

    // The RFC 3339 text of T + offset_ms, within the same day.
    static std::string at(std::int64_t offset_ms) {
        // This is milliseconds since midnight. Offset 300'000 gives 43'500'000, which prints as
        // 12:05:00.000. Offset -1 gives 11:59:59.999, so negative offsets work while they stay
        // within the day.
        const std::int64_t day_ms = 12 * 3'600'000 + offset_ms;
        char text[32];
        std::snprintf(text, sizeof text, "2026-01-15T%02d:%02d:%02d.%03dZ",
                      static_cast<int>(day_ms / 3'600'000), static_cast<int>(day_ms / 60'000 % 60),
                      static_cast<int>(day_ms / 1000 % 60), static_cast<int>(day_ms % 1000));
        return text;
    }

    // No host is passed, so the message names the host this build signs in to.
    Challenge challenge(std::string issued, std::string expires,
                        std::string_view statement = SIWE_STATEMENT) const {
        // The message starts empty and is then built from the same fields, so fields and text
        // always agree.
        Challenge c{std::string(ID), "", std::string(NONCE), std::move(issued), std::move(expires)};
        c.message = siwe_with_statement(m_signer.address(), c.nonce, c.issued_at, c.expiration_time,
                                        statement);
        return c;
    }

    UnlockedSigner m_signer =
        signer_for("0x1111111111111111111111111111111111111111111111111111111111111111");
};

TEST_F(SiweWindow, TimeBoundaries) {
    struct Case {
        const char* why;
        std::int64_t issued, expires, now;
        bool accepted;
    };
    // These rows pin the window rules. Issue time may be at most 30 s ahead of the clock. Expiry
    // must lie strictly after both the clock and the issue time. The lifetime may be at most 300
    // s: issued at +1 and expiring at +300'001 passes, while the same expiry from 0 fails. Every
    // refusal reads the same text.
    const Case cases[] = {
        {"issued now, five minutes", 0, 300'000, T, true},
        {"issued exactly 30 s ahead", 0, 60'000, T - 30'000, true},
        {"issued 30.001 s ahead", 0, 60'000, T - 30'001, false},
        {"issued 299.999 s ago", 0, 300'000, T + 299'999, true},
        // Within the five-minute lifetime the age limit is never the only fault left.
        {"issued 300.001 s ago", 0, 300'000, T + 300'001, false},
        {"expires exactly now", 0, 1'000, T + 1'000, false},
        {"expires when issued", 0, 0, T - 1, false},
        {"expires before issued", 0, -1, T - 2, false},
        {"lifetime 300.000 s", 1, 300'001, T, true},
        {"lifetime 300.001 s", 0, 300'001, T, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto result =
            validate_challenge(challenge(at(c.issued), at(c.expires)), m_signer.address(), c.now);
        if (c.accepted) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), "invalid SIWE challenge");
        }
    }
}

// Both extremes of the clock must be refused with the ordinary error, so the time arithmetic must
// not overflow.
TEST_F(SiweWindow, ClockAtTheEndsOfTheRangeDoesNotOverflow) {
    const auto c = challenge(at(0), at(300'000));
    for (const std::int64_t now :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const auto result = validate_challenge(c, m_signer.address(), now);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "invalid SIWE challenge");
    }
}

TEST_F(SiweWindow, FieldAndMessageRules) {
    const Challenge base = challenge(at(0), at(300'000));
    const auto with = [&](auto change) {
        Challenge c = base;
        change(c);
        return c;
    };
    // The address starts after the first line feed and is 42 characters: "0x" and 40 digits.
    std::string lower_address_message = base.message;
    const std::string checksummed =
        lower_address_message.substr(lower_address_message.find('\n') + 1, 42);
    std::string lower = checksummed;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The address must contain upper-case letters; otherwise lower-casing changes nothing and the
    // row tests nothing.
    ASSERT_NE(lower, checksummed);
    lower_address_message = replace_all(lower_address_message, checksummed, lower);

    struct Case {
        const char* why;
        Challenge challenge;
        std::string_view error;  // empty: accepted
    };
    // Only the two known statements pass. An offset issue time is accepted. Badly formed or
    // over-long timestamps fail with "invalid timestamp", not the general error. The nonce must be
    // exactly 32 lower-case characters, and the id lower case. The message is capped at 2,048
    // bytes, must name this build's host, and must keep line feeds only, with none trailing.
    const Case cases[] = {
        {"as built", base, ""},
        {"demo statement", challenge(at(0), at(300'000), SIWE_DEMO_STATEMENT), ""},
        {"another statement", challenge(at(0), at(300'000), "Sign in."), "invalid SIWE challenge"},
        {"issuedAt with an offset", challenge("2026-01-15T15:00:00+03:00", at(300'000)), ""},
        {"issuedAt not RFC 3339", challenge("2026-01-15 12:00:00Z", at(300'000)),
         "invalid timestamp"},
        {"expirationTime over 50 bytes",
         challenge(at(0), "2026-01-15T12:05:00.000000000000000000000000000000Z"),
         "invalid timestamp"},
        {"upper-case nonce", with([](Challenge& c) { c.nonce[0] = 'A'; }),
         "invalid SIWE challenge"},
        {"nonce of 31", with([](Challenge& c) { c.nonce.pop_back(); }), "invalid SIWE challenge"},
        {"nonce of 33", with([](Challenge& c) { c.nonce += '0'; }), "invalid SIWE challenge"},
        {"upper-case id",
         with([](Challenge& c) { c.challenge_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }),
         "invalid SIWE challenge"},
        {"message over 2,048 bytes",
         with([](Challenge& c) { c.message += std::string(2049 - c.message.size(), ' '); }),
         "invalid SIWE challenge"},
        {"lower-case address line", with([&](Challenge& c) { c.message = lower_address_message; }),
         "invalid SIWE challenge"},
        {"another host", with([&](Challenge& c) {
             c.message = siwe_with_statement(m_signer.address(), c.nonce, c.issued_at,
                                             c.expiration_time, SIWE_STATEMENT, "wallet.example");
         }),
         "invalid SIWE challenge"},
        {"trailing line feed", with([](Challenge& c) { c.message += '\n'; }),
         "invalid SIWE challenge"},
        {"carriage returns",
         with([&](Challenge& c) { c.message = replace_all(c.message, "\n", "\r\n"); }),
         "invalid SIWE challenge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Every row is judged at `T`, inside the base window.
        expect_outcome(validate_challenge(c.challenge, m_signer.address(), T), c.error);
    }
}

TEST_F(SiweWindow, OffsetTimeIsRepeatedVerbatim) {
    // The offset time is the same instant as `T`, so signing at `T` succeeds.
    const auto c = challenge("2026-01-15T15:00:00+03:00", at(300'000));
    // The offset text must appear unchanged, not rewritten to UTC.
    EXPECT_NE(c.message.find("\nIssued At: 2026-01-15T15:00:00+03:00\n"), std::string::npos);
    EXPECT_TRUE(m_signer.sign_siwe(c, T));
}

TEST_F(SiweWindow, MessageHasElevenLinesAndNoOtherField) {
    const auto c = challenge(at(0), at(300'000));
    // The address is taken from the message itself, so only the fixed wording and field order are
    // compared.
    const std::string expected =
        std::string(base::BACKEND_HOST) + " wants you to sign in with your Ethereum account:\n" +
        c.message.substr(c.message.find('\n') + 1, 42) +
        "\n\nSign in to Zarvo network.\n\nURI: https://" + std::string(base::BACKEND_HOST) +
        "\nVersion: 1\nChain ID: 263031\nNonce: " + std::string(NONCE) + "\nIssued At: " + at(0) +
        "\nExpiration Time: " + at(300'000);
    EXPECT_EQ(c.message, expected);
}

TEST_F(SiweWindow, SigningIsDeterministicWithV27Or28) {
    const auto c = challenge(at(0), at(300'000));
    const auto first = m_signer.sign_siwe(c, T);
    const auto second = m_signer.sign_siwe(c, T);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // 132 characters are "0x" plus 65 bytes in hex. The last byte, v, must be 1b or 1c.
    ASSERT_EQ(first->size(), 132u);
    EXPECT_TRUE(first->ends_with("1b") || first->ends_with("1c"));
    // At `T + 300'000` the challenge expires exactly at the clock, which the window rules refuse.
    const auto refused = m_signer.sign_siwe(c, T + 300'000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid SIWE challenge");
}

TEST(SiweChallengeJson, StrictReader) {
    const std::string fields =
        R"("challengeId":"0f8fad5b-d9cb-469f-a165-70867728950e","message":"m","nonce":"n",)"
        R"("issuedAt":"i","expirationTime":"e")";
    struct Case {
        const char* why;
        std::string json;
        bool accepted;
    };
    // An object must hold exactly the five keys, spelled with this case and each once. An array
    // must hold exactly five values in field order. Every value must be a string. After the
    // closing bracket a line feed is allowed but any other character is not.
    const Case cases[] = {
        {"object", "{" + fields + "}", true},
        {"object and line feed", "{" + fields + "}\n", true},
        {"array of five", R"(["0f8fad5b-d9cb-469f-a165-70867728950e","m","n","i","e"])", true},
        {"array of four", R"(["0f8fad5b-d9cb-469f-a165-70867728950e","m","n","i"])", false},
        {"array of six", R"(["0f8fad5b-d9cb-469f-a165-70867728950e","m","n","i","e","x"])", false},
        {"extra key", "{" + fields + R"(,"extra":"x"})", false},
        {"repeated key", "{" + fields + R"(,"nonce":"n"})", false},
        {"missing key", R"({"challengeId":"c","message":"m","nonce":"n","issuedAt":"i"})", false},
        {"numeric nonce",
         R"({"challengeId":"c","message":"m","nonce":5,"issuedAt":"i","expirationTime":"e"})",
         false},
        {"null value",
         R"({"challengeId":"c","message":null,"nonce":"n","issuedAt":"i","expirationTime":"e"})",
         false},
        {"trailing character", "{" + fields + "}x", false},
        {"key in another case", "{" + replace_all(fields, "\"nonce\"", "\"Nonce\"") + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto challenge = Challenge::from_json(c.json);
        EXPECT_EQ(challenge.has_value(), c.accepted);
        if (challenge) {
            // Checks that the first and last fields land in the right members whether read from an
            // object or an array.
            EXPECT_EQ(challenge->challenge_id, "0f8fad5b-d9cb-469f-a165-70867728950e");
            EXPECT_EQ(challenge->expiration_time, "e");
        }
    }
}

}  // namespace
}  // namespace zarvo_local_signer::restricted
