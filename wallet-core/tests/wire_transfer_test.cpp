/*
 * Tests the transfer wire records: prepare and verify request bodies, the prepared reply, the
 * session reply, remote operations, the two submission forms and the prepare command's argument.
 * GROUP_ID, FROM and RECIPIENT are spliced into the larger bodies, so they all share the same ids
 * and addresses. Readers are checked first for shape with check_record_shape, then through
 * targeted cases: whole-body rules, enum forms, null versus absent keys, and array forms. Writers
 * are compared byte for byte through compact(to_json(...)).
 */
#include "wallet-core/wire_transfer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_shape.hpp"
#include "wallet-core/json_text.hpp"

namespace zarvo_wallet_core::wire {
namespace {

using base::json::Value;
using test::FieldShape;
using test::Shape;

const std::string GROUP_ID = "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";
const std::string FROM = "0x52908400098527886e0f7030069857d2e4169ee7";
const std::string RECIPIENT = "0x1111111111111111111111111111111111111111";

// A private prepared reply with all thirteen keys present. Its prefix {"kind":"private" is 17
// characters, so PREPARED_GROUP.substr(17) below starts at the comma before groupId.
const std::string PREPARED_GROUP =
    R"({"kind":"private","groupId":")" + GROUP_ID + R"(","chainId":"263031","from":")" + FROM +
    R"(","recipient":")" + RECIPIENT +
    R"(","amount":"1500","balance":"9000","nonce":"7","gas":"500000","gasPrice":"0",)"
    R"("deadline":"1700000600","forwarder":"0x2222222222222222222222222222222222222222",)"
    R"("token":"0x3333333333333333333333333333333333333333"})";
// The form to_json writes for a native Prepared: the four group-only keys are written as null, not
// left out.
const std::string PREPARED_NATIVE_WRITTEN =
    R"({"kind":"native","groupId":null,"chainId":"263031","from":")" + FROM + R"(","recipient":")" +
    RECIPIENT +
    R"(","amount":"1500","balance":"9000","nonce":"7","gas":"21000","gasPrice":"1000000000",)"
    R"("deadline":null,"forwarder":null,"token":null})";
const std::string SESSION =
    R"({"token":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","expiresAt":"2024-05-01T10:30:00Z",)"
    R"("address":")" +
    FROM + R"("})";
const std::string REMOTE =
    R"({"operationId":"123e4567-e89b-42d3-a456-426614174000","kind":"private","groupId":")" +
    GROUP_ID + R"(","from":")" + FROM + R"(","recipient":")" + RECIPIENT +
    R"(","amount":"1500","status":"confirmed","transactionHash":"0xabc",)"
    R"("paladinTransactionId":"tx-1","failureCode":"NONE","createdAt":"2024-05-01T10:00:00Z",)"
    R"("updatedAt":"2024-05-01T10:01:00Z"})";
const std::string REQUEST =
    R"({"from":")" + FROM +
    R"(","to":"0x3333333333333333333333333333333333333333","value":"0","gas":"500000",)"
    R"("nonce":"7","deadline":"1700000600","data":"0xa9059cbb","signature":"0x1b"})";
const std::string NATIVE_BODY =
    R"({"operationId":"123e4567-e89b-42d3-a456-426614174000","rawTransaction":"0xf86c"})";
const std::string PRIVATE_BODY =
    R"({"operationId":"123e4567-e89b-42d3-a456-426614174000","groupId":")" + GROUP_ID +
    R"(","request":)" + REQUEST + "}";

TEST(WireTransferShape, TransferInput) {
    const FieldShape fields[] = {{"kind", Shape::Enum},
                                 {"groupId", Shape::Text, true},
                                 {"recipient", Shape::Text},
                                 {"amount", Shape::Text}};
    // The body is built inline with "r" as recipient, so the shape check does not depend on the
    // recipient looking like an address.
    test::check_record_shape(
        test::over_text(read_transfer_input),
        R"({"kind":"private","groupId":")" + GROUP_ID + R"(","recipient":"r","amount":"1.5"})",
        fields);
}

TEST(WireTransferShape, Prepared) {
    const FieldShape fields[] = {{"kind", Shape::Enum},
                                 {"groupId", Shape::Text, true},
                                 {"chainId", Shape::Text},
                                 {"from", Shape::Text},
                                 {"recipient", Shape::Text},
                                 {"amount", Shape::Text},
                                 {"balance", Shape::Text},
                                 {"nonce", Shape::Text},
                                 {"gas", Shape::Text},
                                 {"gasPrice", Shape::Text},
                                 {"deadline", Shape::Text, true},
                                 {"forwarder", Shape::Text, true},
                                 {"token", Shape::Text, true}};
    test::check_record_shape(parse_prepared, PREPARED_GROUP, fields);
}

TEST(WireTransferShape, SessionResponse) {
    const FieldShape fields[] = {
        {"token", Shape::Text}, {"expiresAt", Shape::Text}, {"address", Shape::Text}};
    test::check_record_shape(parse_session_response, SESSION, fields);
}

TEST(WireTransferShape, NativeBody) {
    const FieldShape fields[] = {{"operationId", Shape::Text}, {"rawTransaction", Shape::Text}};
    test::check_record_shape(test::over_text(read_native_body), NATIVE_BODY, fields);
}

TEST(WireTransferShape, PrivateBody) {
    const FieldShape fields[] = {
        {"operationId", Shape::Text}, {"groupId", Shape::Text}, {"request", Shape::Record}};
    test::check_record_shape(test::over_text(read_private_body), PRIVATE_BODY, fields);
}

TEST(WireTransferShape, RemoteOperation) {
    const FieldShape fields[] = {{"operationId", Shape::Text},
                                 {"kind", Shape::Enum},
                                 {"groupId", Shape::Text, true},
                                 {"from", Shape::Text},
                                 {"recipient", Shape::Text},
                                 {"amount", Shape::Text},
                                 {"status", Shape::Enum},
                                 {"transactionHash", Shape::Text, true},
                                 {"paladinTransactionId", Shape::Text, true},
                                 {"failureCode", Shape::Text, true},
                                 {"createdAt", Shape::Text},
                                 {"updatedAt", Shape::Text}};
    test::check_record_shape(parse_remote_operation, REMOTE, fields);
}

TEST(WirePrepareBody, GroupKeyLeftOutWhenAbsent) {
    // PrepareBody leaves groupId out when it is absent. Prepared and DraftView write null instead.
    EXPECT_EQ(compact(to_json(PrepareBody{Kind::Native, std::nullopt, RECIPIENT, "1500"})),
              R"({"kind":"native","recipient":")" + RECIPIENT + R"(","amount":"1500"})");
    EXPECT_EQ(compact(to_json(PrepareBody{Kind::Private, GROUP_ID, RECIPIENT, "1500"})),
              R"({"kind":"private","groupId":")" + GROUP_ID + R"(","recipient":")" + RECIPIENT +
                  R"(","amount":"1500"})");
}

TEST(WireVerifyBody, WrittenInFieldOrder) {
    // The newline inside message is written escaped as \n, and the keys follow field order.
    EXPECT_EQ(compact(to_json(VerifyBody{"c-1", "line one\nline two", "0x1b"})),
              R"({"challengeId":"c-1","message":"line one\nline two","signature":"0x1b"})");
}

TEST(WirePrepared, NativeWrittenWithNullsAndReadBack) {
    // A native Prepared with all four group-only optionals empty.
    const Prepared native{Kind::Native, std::nullopt, "263031",    FROM,    RECIPIENT,
                          "1500",       "9000",       "7",         "21000", "1000000000",
                          std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(compact(to_json(native)), PREPARED_NATIVE_WRITTEN);
    const auto back = parse_prepared(PREPARED_NATIVE_WRITTEN);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == native);

    const auto group = parse_prepared(PREPARED_GROUP);
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(compact(to_json(*group)), PREPARED_GROUP);
}

TEST(WirePrepared, ReplyBodyEdges) {
    // With the four optional keys removed, the body is still accepted, and each of them reads as
    // absent.
    auto without_group_fields = Value::parse(PREPARED_GROUP);
    for (const char* key : {"groupId", "deadline", "forwarder", "token"}) {
        without_group_fields.erase(key);
    }
    const auto object = Value::parse(PREPARED_GROUP);
    // The array form is built from the object's values in order. Index 10 is deadline, the
    // eleventh key, and it is set to null; the check after the loop expects deadline to read as
    // absent.
    auto array = Value::array();
    for (const auto& [key, value] : object.items()) array.push_back(value);
    array[10] = nullptr;
    struct Case {
        std::string body;
        bool accepted;
    };
    // kind is also accepted as an object with the name as its single key and a null value. A name
    // in the wrong case, a second body, trailing text or a trailing comma refuses the reply.
    const Case cases[] = {
        {PREPARED_GROUP + "\n", true},
        {compact(without_group_fields), true},
        {compact(array), true},
        {R"({"kind":{"private":null})" + PREPARED_GROUP.substr(17), true},
        {PREPARED_GROUP + PREPARED_GROUP, false},
        {PREPARED_GROUP + "a", false},
        {PREPARED_GROUP + ",", false},
        {R"({"kind":"Private")" + PREPARED_GROUP.substr(17), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parse_prepared(c.body).has_value(), c.accepted);
    }
    const auto absent = parse_prepared(without_group_fields.dump());
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->group_id || absent->deadline || absent->forwarder || absent->token);
    EXPECT_FALSE(parse_prepared(array.dump())->deadline.has_value());
}

TEST(WireSessionResponse, TokenKeptInWipingBuffer) {
    const auto session = parse_session_response(SESSION);
    ASSERT_TRUE(session.has_value());
    // text() gives the token back exactly as it was received.
    EXPECT_EQ(session->token.text(), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(session->expires_at, "2024-05-01T10:30:00Z");
    EXPECT_EQ(session->address, FROM);
}

TEST(WireRemoteOperation, AbsentReportsAndStatusForms) {
    auto object = Value::parse(REMOTE);
    object["transactionHash"] = nullptr;
    object["paladinTransactionId"] = nullptr;
    object["failureCode"] = nullptr;
    // status given in the single-key object form reads as Failed, like the object form accepted
    // for kind.
    object["status"] = Value{{"failed", nullptr}};
    const auto operation = parse_remote_operation(object.dump());
    ASSERT_TRUE(operation.has_value());
    EXPECT_EQ(operation->status, RemoteStatus::Failed);
    EXPECT_FALSE(operation->transaction_hash || operation->paladin_transaction_id ||
                 operation->failure_code);

    const auto full = parse_remote_operation(REMOTE);
    ASSERT_TRUE(full.has_value());
    // The fully filled operation writes back byte-identical to REMOTE.
    EXPECT_EQ(compact(to_json(*full)), REMOTE);

    // In a journal record the remote data may be null, and is written back as null.
    const auto none = read_optional_remote_operation(Value());
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(compact(to_json(*none)), "null");
    const auto some = read_optional_remote_operation(Value::parse(REMOTE));
    ASSERT_TRUE(some.has_value() && some->has_value());
    EXPECT_TRUE(**some == *full);
}

TEST(WireSubmission, FormToldApartByKeysAndWrittenWithoutTag) {
    struct Case {
        std::string text;
        // 'n' native, 'p' private, '-' refused.
        char form;
    };
    const std::string id = R"("123e4567-e89b-42d3-a456-426614174000")";
    // In object form the keys decide the form: rawTransaction means native, and groupId with
    // request means private. Both together, groupId without request, or an empty request record
    // are refused. In array form, two values read as native and three as private, and the request
    // may itself be an array of eight values. A one-value array, a native array with an extra
    // null, and null are refused.
    const Case cases[] = {
        {NATIVE_BODY, 'n'},
        {PRIVATE_BODY, 'p'},
        {"[" + id + R"(,"0xf86c"])", 'n'},
        {"[" + id + ",\"" + GROUP_ID + "\"," + REQUEST + "]", 'p'},
        {"[" + id + ",\"" + GROUP_ID + "\",[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\"]]",
         'p'},
        {R"({"operationId":)" + id + R"(,"rawTransaction":"0xf86c","groupId":")" + GROUP_ID + "\"}",
         '-'},
        {R"({"operationId":)" + id + R"(,"groupId":")" + GROUP_ID + "\"}", '-'},
        {R"({"operationId":)" + id + R"(,"groupId":")" + GROUP_ID + R"(","request":{}})", '-'},
        {"[" + id + "]", '-'},
        {"[" + id + R"(,"0xf86c",null])", '-'},
        {"null", '-'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = read_submission(Value::parse(c.text));
        if (c.form == '-') {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error();
        // Index 0 of the returned variant is the native alternative and 1 the private one.
        EXPECT_EQ(got->index(), c.form == 'n' ? 0u : 1u);
    }
    // Writing adds no kind tag: each form writes back as the same object it was read from.
    EXPECT_EQ(compact(to_json(*read_submission(Value::parse(NATIVE_BODY)))), NATIVE_BODY);
    EXPECT_EQ(compact(to_json(*read_submission(Value::parse(PRIVATE_BODY)))), PRIVATE_BODY);
}

TEST(WireTransferInput, FromThePrepareCommandArguments) {
    struct Case {
        std::string arguments;
        bool accepted;
    };
    const std::string native =
        R"({"kind":"native","recipient":")" + RECIPIENT + R"(","amount":"1.5"})";
    // input may be an object with groupId missing or null, or a four-value array. A wrongly typed
    // groupId, an extra key, a missing input, a null or bare-string input, and a non-object
    // argument are refused.
    const Case cases[] = {
        {R"({"input":)" + native + "}", true},
        {R"({"input":{"kind":"native","groupId":null,"recipient":")" + RECIPIENT +
             R"(","amount":"1.5"}})",
         true},
        {R"({"input":["native",null,")" + RECIPIENT + R"(","1.5"]})", true},
        {R"({"input":{"kind":"native","groupId":7,"recipient":"r","amount":"1.5"}})", false},
        {R"({"input":{"kind":"native","recipient":"r","amount":"1.5","memo":"x"}})", false},
        {R"({"other":)" + native + "}", false},
        {R"({"input":null})", false},
        {R"({"input":"native"})", false},
        {"[]", false},
    };
    const TransferInput expected{Kind::Native, std::nullopt, RECIPIENT, "1.5"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto got = read_transfer_input_argument(Value::parse(c.arguments));
        ASSERT_EQ(got.has_value(), c.accepted);
        if (got) {
            EXPECT_TRUE(*got == expected);
        }
    }
    // A missing input key fails with this exact message.
    EXPECT_EQ(read_transfer_input_argument(Value::parse(R"({"other":1})")).error(),
              "missing argument input");
}

}  // namespace
}  // namespace zarvo_wallet_core::wire
