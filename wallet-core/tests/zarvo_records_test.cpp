/*
 * Tests the readers and the writer for private-token records (a profile, one operation and a
 * history) at the level of JSON shape, not wallet rules. PROFILE and OPERATION are well-formed
 * samples, and most tests edit one field of them. The shape tests pass each sample to
 * test::check_record_shape with each field's expected kind. The other tests cover the token's
 * accepted spellings, show that parse_profile keeps values the core refuses later, show that
 * absent reports are written as null and read back, and show that one bad operation refuses the
 * whole history.
 */
#include "wallet-core/zarvo_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "record_shape.hpp"
#include "wallet-core/json_text.hpp"

namespace zarvo_wallet_core::zarvo {
namespace {

using test::FieldShape;
using test::Shape;

// Forty hex digits, the twenty bytes of the token address; the profile sample writes them with a
// 0x prefix.
const std::string TOKEN_DIGITS = "52908400098527886e0f7030069857d2e4169ee7";
const std::string PROFILE = R"({"protocol":1,"chainId":263031,"token":"0x)" + TOKEN_DIGITS +
                            R"(","symbol":"Z","decimals":4,)"
                            R"("address":"0x1111111111111111111111111111111111111111"})";
// A confirmed outgoing operation with both optional reports present. Its updatedAt carries a
// fraction and an offset, and the round-trip test below expects to_json to give this exact text
// back.
const std::string OPERATION =
    R"({"operationId":"123e4567-e89b-42d3-a456-426614174000","status":"confirmed",)"
    R"("direction":"outgoing","from":"0x1111111111111111111111111111111111111111",)"
    R"("recipient":"0x2222222222222222222222222222222222222222","amount":"125",)"
    R"("createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:05.5+02:00",)"
    R"("transactionHash":"0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470",)"
    R"("failureCode":"NONE"})";

TEST(ZarvoRecordShape, Profile) {
    const FieldShape fields[] = {{"protocol", Shape::Byte}, {"chainId", Shape::Unsigned},
                                 {"token", Shape::Bytes},   {"symbol", Shape::Text},
                                 {"decimals", Shape::Byte}, {"address", Shape::Text}};
    test::check_record_shape(parse_profile, PROFILE, fields);
}

TEST(ZarvoRecordShape, Operation) {
    // The trailing true marks the two reports, which the later test shows may be absent and are
    // then written as null.
    const FieldShape fields[] = {{"operationId", Shape::Text},
                                 {"status", Shape::Enum},
                                 {"direction", Shape::Enum},
                                 {"from", Shape::Text},
                                 {"recipient", Shape::Text},
                                 {"amount", Shape::Text},
                                 {"createdAt", Shape::Text},
                                 {"updatedAt", Shape::Text},
                                 {"transactionHash", Shape::Text, true},
                                 {"failureCode", Shape::Text, true}};
    test::check_record_shape(parse_operation, OPERATION, fields);
}

TEST(ZarvoRecordShape, History) {
    const FieldShape fields[] = {{"operations", Shape::List}};
    test::check_record_shape(parse_history, R"({"operations":[)" + OPERATION + "]}", fields);
}

TEST(ZarvoDirection, OnlyTheTwoNamesAsStrings) {
    const std::string_view names[] = {"outgoing", "incoming"};
    test::check_enum_names<Direction>(read_direction, names, false);
}

// Every accepted spelling must give the same twenty bytes as TOKEN_DIGITS: hex with 0x or 0X, bare
// hex in either case, or a JSON array of byte values. The refused forms are 38, 42 or 39 digits, a
// non-hex digit, a doubled prefix, arrays of 19 or 21 values, a value of 256 and a string element.
TEST(ZarvoProfile, TokenInAnyHexSpellingOrAsByteArray) {
    struct Case {
        std::string token;
        bool accepted;
    };
    std::string upper = TOKEN_DIGITS;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string bytes = "[82,144,132,0,9,133,39,136,110,15,112,48,6,152,87,210,228,22,158,231]";
    const Case cases[] = {
        {"\"0x" + TOKEN_DIGITS + "\"", true},
        {"\"0X" + upper + "\"", true},
        {"\"" + TOKEN_DIGITS + "\"", true},
        {"\"" + upper + "\"", true},
        {bytes, true},
        {"\"0x" + TOKEN_DIGITS.substr(2) + "\"", false},
        {"\"0x" + TOKEN_DIGITS + "00\"", false},
        {"\"0x" + TOKEN_DIGITS.substr(1) + "\"", false},
        {"\"0x" + TOKEN_DIGITS.substr(1) + "g\"", false},
        {"\"0x0x" + TOKEN_DIGITS.substr(2) + "\"", false},
        {"[82,144,132,0,9,133,39,136,110,15,112,48,6,152,87,210,228,22,158]", false},
        {"[82,144,132,0,9,133,39,136,110,15,112,48,6,152,87,210,228,22,158,231,0]", false},
        {"[82,144,132,0,9,133,39,136,110,15,112,48,6,152,87,210,228,22,158,256]", false},
        {"[82,144,132,0,9,133,39,136,110,15,112,48,6,152,87,210,228,22,158,\"e7\"]", false},
    };
    zarvo_local_signer::Address expected{};
    ASSERT_TRUE(base::from_hex_into(TOKEN_DIGITS, expected));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        auto body = base::json::Value::parse(PROFILE);
        // Parsing the case text lets the token be either a JSON string or an array within the same
        // profile.
        body["token"] = base::json::Value::parse(c.token);
        const auto got = parse_profile(body.dump());
        ASSERT_EQ(got.has_value(), c.accepted);
        if (got) {
            EXPECT_EQ(got->token, expected);
        }
    }
}

// parse_profile only reads the fields. A trailing newline, the largest 64-bit chainId, decimals of
// 255 and a lower-case symbol are all accepted here. The snapshot check in the history tests
// refuses a lower-case symbol.
TEST(ZarvoProfile, ReadsValuesWithoutJudgingThem) {
    const auto profile = parse_profile(PROFILE + "\n");
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->protocol, 1);
    EXPECT_EQ(profile->chain_id, 263031u);
    EXPECT_EQ(profile->symbol, "Z");
    EXPECT_EQ(profile->decimals, 4);
    EXPECT_EQ(profile->address, "0x1111111111111111111111111111111111111111");
    auto other = base::json::Value::parse(PROFILE);
    other["chainId"] = 18446744073709551615u;
    other["decimals"] = 255;
    other["symbol"] = "z";
    EXPECT_TRUE(parse_profile(other.dump()).has_value());
}

TEST(ZarvoOperation, AbsentReportsWrittenAsNullAndReadBack) {
    auto object = base::json::Value::parse(OPERATION);
    object.erase("transactionHash");
    object.erase("failureCode");
    object["status"] = "queued";
    const auto operation = parse_operation(object.dump());
    ASSERT_TRUE(operation.has_value());
    EXPECT_FALSE(operation->transaction_hash.has_value());
    EXPECT_FALSE(operation->failure_code.has_value());
    // Missing reports are written as explicit null, so every key stays in place and reading the
    // text back gives an equal operation.
    const std::string written = compact(to_json(*operation));
    EXPECT_EQ(written,
              R"({"operationId":"123e4567-e89b-42d3-a456-426614174000","status":"queued",)"
              R"("direction":"outgoing","from":"0x1111111111111111111111111111111111111111",)"
              R"("recipient":"0x2222222222222222222222222222222222222222","amount":"125",)"
              R"("createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:05.5+02:00",)"
              R"("transactionHash":null,"failureCode":null})");
    const auto back = parse_operation(written);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == *operation);

    const auto full = parse_operation(OPERATION);
    ASSERT_TRUE(full.has_value());
    // With both reports present, the writer reproduces OPERATION byte for byte, so key order and
    // the timestamp text survive.
    EXPECT_EQ(compact(to_json(*full)), OPERATION);
}

// The history keeps the backend's order. An unknown status word in any one entry, or text after
// the closing brace, refuses the whole history.
TEST(ZarvoHistory, KeepsTheBackendsOrderAndRefusesAnyBadOperation) {
    auto second = base::json::Value::parse(OPERATION);
    second["operationId"] = "223e4567-e89b-42d3-a456-426614174000";
    second["direction"] = "incoming";
    const std::string two = R"({"operations":[)" + OPERATION + "," + compact(second) + "]}";
    const auto history = parse_history(two);
    ASSERT_TRUE(history.has_value());
    ASSERT_EQ(history->operations.size(), 2u);
    EXPECT_EQ(history->operations[1].direction, Direction::Incoming);
    EXPECT_TRUE(parse_history(R"({"operations":[]})").has_value());
    second["status"] = "pending";
    EXPECT_FALSE(parse_history(R"({"operations":[)" + OPERATION + "," + compact(second) + "]}"));
    EXPECT_FALSE(parse_history(two + "{}"));
}

}  // namespace
}  // namespace zarvo_wallet_core::zarvo
