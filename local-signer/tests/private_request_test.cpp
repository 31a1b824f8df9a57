/*
 * Checks PrivateRequest's JSON writing and strict reading. SAMPLE fills the eight string fields in
 * their declared order; the first test fixes the exact text to_json writes, and the second feeds
 * the reader object forms, an eight-string array and malformed variants, requiring each accepted
 * one to equal SAMPLE.
 */
#include "local-signer/private_request.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace zarvo_local_signer::restricted {
namespace {

// Fields in the order from, to, value, gas, nonce, deadline, data, signature, as the written text
// shows; the signature is 130 hex digits, 65 bytes.
const PrivateRequest SAMPLE{"0x1111111111111111111111111111111111111111",
                            "0x2222222222222222222222222222222222222222",
                            "0",
                            "500000",
                            "7",
                            "1700000600",
                            "0xa9059cbb",
                            "0x" + std::string(130, 'f')};

base::Result<PrivateRequest> read(std::string_view text) {
    // Uses a smaller limit than the challenge reader, 1 << 16 = 65536.
    const auto value = base::json::parse_strict(text, 1 << 16, "bad json");
    if (!value) return std::unexpected(value.error());
    return PrivateRequest::from_value(*value);
}

TEST(PrivateRequestJson, WritesTheEightKeysInFieldOrder) {
    EXPECT_EQ(std::string(SAMPLE.to_json().dump()),
              R"({"from":"0x1111111111111111111111111111111111111111",)"
              R"("to":"0x2222222222222222222222222222222222222222","value":"0","gas":"500000",)"
              R"("nonce":"7","deadline":"1700000600","data":"0xa9059cbb","signature":"0x)" +
                  std::string(130, 'f') + R"("})");
}

TEST(PrivateRequestJson, ReadsStrictlyInEitherForm) {
    const std::string sig = "0x" + std::string(130, 'f');
    // The eight values by position with no keys, for the array form.
    const std::string values = R"("0x1111111111111111111111111111111111111111",)"
                               R"("0x2222222222222222222222222222222222222222",)"
                               R"("0","500000","7","1700000600","0xa9059cbb",")" +
                               sig + "\"";
    // head ends with a comma, so head + tail joins into one list of all eight keys.
    const std::string tail = R"("nonce":"7","deadline":"1700000600","data":"0xa9059cbb",)"
                             R"("signature":")" +
                             sig + "\"";
    const std::string head = R"("from":"0x1111111111111111111111111111111111111111",)"
                             R"("to":"0x2222222222222222222222222222222222222222",)"
                             R"("value":"0","gas":"500000",)";
    struct Case {
        const char* why;
        std::string text;
        bool accepted;
    };
    // Refused rows show the reader wants exactly eight keys, each once, spelled in lower case and
    // holding strings, or an array of exactly eight strings.
    const Case cases[] = {
        {"as written", std::string(SAMPLE.to_json().dump()), true},
        {"keys in another order", "{" + tail + "," + head.substr(0, head.size() - 1) + "}", true},
        {"array of eight strings", "[" + values + "]", true},
        {"white space around values", "{ " + head + tail + " }\n", true},
        {"ninth key", "{" + head + tail + R"(,"extra":"1"})", false},
        {"repeated key", "{" + head + tail + R"(,"gas":"500000"})", false},
        {"missing key", "{" + head + R"("nonce":"7"})", false},
        {"number in place of a string",
         "{" + head + R"("nonce":7,)" + tail.substr(tail.find("\"deadline")) + "}", false},
        {"null value", "{" + head + R"("nonce":null,)" + tail.substr(tail.find("\"deadline")) + "}",
         false},
        {"key in upper case",
         "{" + head.substr(0, head.find("\"gas")) + R"("Gas":"500000",)" + tail + "}", false},
        {"seven strings", "[" + values.substr(0, values.rfind(',')) + "]", false},
        {"nine strings", "[" + values + R"(,"x"])", false},
        {"a string", "\"x\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto request = read(c.text);
        EXPECT_EQ(request.has_value(), c.accepted);
        if (request) {
            // Every accepted form must read back equal to SAMPLE, so key order and white space
            // leave no trace.
            EXPECT_EQ(*request, SAMPLE);
        }
    }
}

}  // namespace
}  // namespace zarvo_local_signer::restricted
