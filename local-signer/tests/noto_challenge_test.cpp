/*
 * Checks how Challenge::from_value and optional_from_value read challenge JSON through the strict
 * parser. Parts holds each field as raw JSON text, so a case swaps one field and renders it either
 * as an object with named keys or as a seven-element array, and expected() builds the Challenge
 * those texts must give. The main test runs a table of accepted and refused spellings and checks
 * that each accepted one reads the same token and digest, then compares the plain object and array
 * forms in full with expected(). The second test shows null read as absent and other non-challenge
 * values refused.
 */
#include "local-signer/noto_challenge.hpp"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "base/json.hpp"

namespace zarvo_local_signer::restricted::noto {
namespace {

const std::string OPERATION = "0f8fad5b-d9cb-469f-a165-70867728950e";
// 40 hex digits without prefix, that is 20 bytes.
const std::string TOKEN = "8ba1f109551bd432803012645ac136ddd64dba72";
// 64 hex digits, 32 bytes, ending in a byte unlike the rest, so reading the bytes in the wrong
// order would show.
const std::string DIGEST = std::string(62, 'c') + "0d";
// SALT is 64 hex digits (32 bytes) and OWNER 40 (20 bytes).
const std::string SALT = std::string(64, '5');
const std::string OWNER = std::string(40, '7');

// The challenge as the backend might write it, with one part replaced.
struct Parts {
    // Each member is JSON text with its own quotes, so a case can put a number, array or null
    // where a string belongs.
    std::string operation_id = '"' + OPERATION + '"';
    std::string chain_id = "263031";
    std::string token = "\"0x" + TOKEN + '"';
    std::string expires_at = "1760000060";
    std::string digest = "\"0x" + DIGEST + '"';
    std::string coin = R"({"salt":"0x)" + SALT + R"(","owner":"0x)" + OWNER + R"(","amount":"5"})";
    std::string inputs = "[" + coin + "]";
    std::string outputs = "[]";
    // Added after outputs inside the closing brace or bracket, to append a key or an eighth
    // element.
    std::string extra;

    // Builds the object with keys in the same order as the array form's positions.
    std::string object() const {
        return R"({"operationId":)" + operation_id + R"(,"chainId":)" + chain_id + R"(,"token":)" +
               token + R"(,"expiresAt":)" + expires_at + R"(,"digest":)" + digest +
               R"(,"inputs":)" + inputs + R"(,"outputs":)" + outputs + extra + "}";
    }
    // The same values by position with no names: operation id, chain id, token, expiry, digest,
    // inputs, outputs.
    std::string array() const {
        return "[" + operation_id + "," + chain_id + "," + token + "," + expires_at + "," + digest +
               "," + inputs + "," + outputs + extra + "]";
    }
};

// Leaves outputs empty, matching Parts' default of [].
Challenge expected() {
    Challenge out;
    out.operation_id = OPERATION;
    out.chain_id = 263031;
    EXPECT_TRUE(base::from_hex_into(TOKEN, out.token));
    out.expires_at = 1760000060;
    EXPECT_TRUE(base::from_hex_into(DIGEST, out.digest));
    CoinWire coin;
    EXPECT_TRUE(base::from_hex_into(SALT, coin.salt));
    EXPECT_TRUE(base::from_hex_into(OWNER, coin.owner));
    coin.amount = "5";
    out.inputs = {coin};
    return out;
}

// Parses with a limit of 1 << 20 and passes a parser error through unchanged before reading the
// challenge.
base::Result<Challenge> read(const std::string& text) {
    const auto value = base::json::parse_strict(text, 1 << 20, "bad json");
    if (!value) return std::unexpected(value.error());
    return Challenge::from_value(*value);
}

// The byte list of a hex text as a JSON array.
std::string byte_array(const std::string& hex, std::string_view extra = "") {
    // Turns each pair of hex digits into a decimal element, so "8ba1" gives [139,161]; extra goes
    // in before the closing bracket to append a bad element. Expects an even number of digits.
    std::string out = "[";
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (i) out += ",";
        out += std::to_string(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out + std::string(extra) + "]";
}

std::string upper(std::string text) {
    // Casts through unsigned char because std::toupper is undefined for negative char values.
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Rows cover prefixes, letter case, byte arrays with out-of-range or fractional elements, wrong
// lengths, number ranges, extra, repeated, missing or null keys, and the array forms of the
// challenge and of a coin.
TEST(NotoChallengeJson, ReadsEveryAcceptedFormAndRefusesTheRest) {
    const auto with = [](auto change) {
        Parts p;
        change(p);
        return p.object();
    };
    const auto arr = [](auto change) {
        Parts p;
        change(p);
        return p.array();
    };
    struct Case {
        const char* why;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"object", Parts{}.object(), true},
        {"array of seven", Parts{}.array(), true},
        {"array of eight", arr([](Parts& p) { p.extra = ",1"; }), false},
        {"array of six",
         [] {
             // Written out by hand because Parts::array always adds outputs; this one stops after
             // inputs, giving six elements.
             const Parts p;
             return "[" + p.operation_id + "," + p.chain_id + "," + p.token + "," + p.expires_at +
                    "," + p.digest + "," + p.inputs + "]";
         }(),
         false},
        {"token upper case without prefix",
         with([](Parts& p) { p.token = '"' + upper(TOKEN) + '"'; }), true},
        {"token with 0X", with([](Parts& p) { p.token = "\"0X" + upper(TOKEN) + '"'; }), true},
        {"token as bytes", with([](Parts& p) { p.token = byte_array(TOKEN); }), true},
        {"token of 19 bytes", with([](Parts& p) { p.token = byte_array(TOKEN.substr(2)); }), false},
        {"token byte 256", with([](Parts& p) { p.token = byte_array(TOKEN.substr(2), ",256"); }),
         false},
        {"token byte -1", with([](Parts& p) { p.token = byte_array(TOKEN.substr(2), ",-1"); }),
         false},
        {"token byte 1.0", with([](Parts& p) { p.token = byte_array(TOKEN.substr(2), ",1.0"); }),
         false},
        {"token of 39 digits", with([](Parts& p) { p.token = "\"0x" + TOKEN.substr(1) + '"'; }),
         false},
        {"token with g", with([](Parts& p) { p.token = "\"0x" + TOKEN.substr(1) + "g\""; }), false},
        {"digest as bytes", with([](Parts& p) { p.digest = byte_array(DIGEST); }), true},
        {"digest of 20 bytes", with([](Parts& p) { p.digest = "\"0x" + TOKEN + '"'; }), false},
        {"chain id as a string", with([](Parts& p) { p.chain_id = "\"263031\""; }), false},
        {"chain id negative", with([](Parts& p) { p.chain_id = "-263031"; }), false},
        {"chain id with a fraction", with([](Parts& p) { p.chain_id = "263031.0"; }), false},
        {"expiry above 64 bits", with([](Parts& p) { p.expires_at = "18446744073709551616"; }),
         false},
        {"expiry 2^64 - 1", with([](Parts& p) { p.expires_at = "18446744073709551615"; }), true},
        {"operation id a number", with([](Parts& p) { p.operation_id = "1"; }), false},
        {"extra key", with([](Parts& p) { p.extra = R"(,"fee":"0")"; }), false},
        {"repeated key", with([](Parts& p) { p.extra = R"(,"chainId":263031)"; }), false},
        {"missing digest",
         [] {
             // Erases from ,"digest" up to but not including ,"inputs", removing the whole digest
             // member.
             std::string text = Parts{}.object();
             const auto at = text.find(R"(,"digest")");
             return text.erase(at, text.find(R"(,"inputs")") - at);
         }(),
         false},
        {"null digest", with([](Parts& p) { p.digest = "null"; }), false},
        {"inputs not an array", with([](Parts& p) { p.inputs = p.coin; }), false},
        {"no coins at all", with([](Parts& p) { p.inputs = "[]"; }), true},
        {"coin as an array", with([](Parts& p) {
             // A coin as an array is salt, owner, amount; the owner here is upper case with no
             // prefix and is still accepted.
             p.inputs = R"([["0x)" + SALT + R"(",")" + upper(OWNER) + R"(","5"]])";
         }),
         true},
        {"coin amount a number",
         with([](Parts& p) { p.inputs = "[" + p.coin.substr(0, p.coin.rfind(':')) + ":5}]"; }),
         false},
        {"coin extra key", with([](Parts& p) {
             // Drops the coin's closing brace so an extra key can be added before a new one.
             p.inputs = "[" + p.coin.substr(0, p.coin.size() - 1) + R"(,"x":1}])";
         }),
         false},
        {"coin without amount",
         with([](Parts& p) { p.inputs = "[" + p.coin.substr(0, p.coin.rfind(',')) + "}]"; }),
         false},
        {"coin of two values",
         with([](Parts& p) { p.inputs = R"([["0x)" + SALT + R"(","0x)" + OWNER + R"("]])"; }),
         false},
        {"coin salt of 31 bytes", with([](Parts& p) {
             // SALT.substr(2) is 62 digits, so the salt is 31 bytes.
             p.inputs = R"([["0x)" + SALT.substr(2) + R"(","0x)" + OWNER + R"(","5"]])";
         }),
         false},
        {"trailing text", Parts{}.object() + "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": " + c.text);
        const auto challenge = read(c.text);
        // ASSERT stops at the first row whose outcome differs, with its label and text in the
        // trace.
        ASSERT_EQ(challenge.has_value(), c.accepted);
        // Every accepted form spells the same token and digest.
        if (challenge) {
            EXPECT_EQ(challenge->token, expected().token);
            EXPECT_EQ(challenge->digest, expected().digest);
        }
    }
    const auto plain = read(Parts{}.object());
    ASSERT_TRUE(plain);
    // Compares the whole Challenge, including operation id, chain id, expiry and coin, which the
    // loop does not check.
    EXPECT_EQ(*plain, expected());
    EXPECT_EQ(read(Parts{}.array()).value(), expected());
}

// optional_from_value returns a result that holds an optional: null is accepted as absent, a
// challenge object as present, and a string or an empty object is refused rather than read as
// absent.
TEST(NotoChallengeJson, OptionalFormReadsNullAsAbsent) {
    struct Case {
        std::string text;
        bool accepted;
        bool present;
    };
    const Case cases[] = {
        {"null", true, false},
        {Parts{}.object(), true, true},
        {"\"pending\"", false, false},
        {"{}", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text parses as JSON, so any refusal comes from the challenge reader.
        const auto value = base::json::parse_strict(c.text, 1 << 20, "bad json");
        ASSERT_TRUE(value);
        const auto challenge = Challenge::optional_from_value(*value);
        ASSERT_EQ(challenge.has_value(), c.accepted);
        if (challenge) {
            EXPECT_EQ(challenge->has_value(), c.present);
        }
    }
}

}  // namespace
}  // namespace zarvo_local_signer::restricted::noto
