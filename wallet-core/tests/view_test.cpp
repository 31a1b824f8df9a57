/*
 * Tests the local view records: the names read and written for each local status, which statuses
 * are final, and how draft and operation views are read from JSON and written back. Reading goes
 * through read_draft_view, wrapped by test::over_text so each case can feed JSON text. Writing
 * goes through to_json and compact, and the results are compared as exact bytes, so key order and
 * null placement are fixed. GROUP_DRAFT serves both as input and as expected output, so any change
 * to the written form must keep it byte-identical.
 */
#include "wallet-core/view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "record_shape.hpp"
#include "wallet-core/json_text.hpp"

namespace zarvo_wallet_core {
namespace {

using test::FieldShape;
using test::Shape;

// A private draft with every key present and non-null. Its key order is the order to_json writes,
// which is why the round-trip test can compare it byte for byte.
const std::string GROUP_DRAFT =
    R"({"draftId":"123e4567-e89b-42d3-a456-426614174000","kind":"private",)"
    R"("groupId":"0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470",)"
    R"("groupName":"Team","asset":"QLP","recipient":"0x1111111111111111111111111111111111111111",)"
    R"("amount":"1.5","amountBaseUnits":"1500000000000000000","expiresAt":1700000060000})";

TEST(LocalStatusNames, ReadAndWritten) {
    const std::string_view names[] = {"saved",   "queued",    "submitted",
                                      "unknown", "confirmed", "failed"};
    test::check_enum_names<LocalStatus>(read_local_status, names, true);
    // A name outside the six listed is refused rather than mapped to some default status.
    EXPECT_FALSE(read_local_status(base::json::Value("pending")).has_value());
}

TEST(LocalStatusFinal, OnlyConfirmedAndFailed) {
    struct Case {
        LocalStatus status;
        bool final;
    };
    // Only Confirmed and Failed are final; every other status, Unknown included, counts as not
    // final.
    const Case cases[] = {
        {LocalStatus::Saved, false},     {LocalStatus::Queued, false},
        {LocalStatus::Submitted, false}, {LocalStatus::Unknown, false},
        {LocalStatus::Confirmed, true},  {LocalStatus::Failed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name(c.status));
        EXPECT_EQ(is_final(c.status), c.final);
    }
}

TEST(DraftViewShape, ObjectOrArrayOfNine) {
    // groupId and groupName carry the third flag; these are the two keys a native draft writes as
    // null.
    const FieldShape fields[] = {{"draftId", Shape::Text},       {"kind", Shape::Enum},
                                 {"groupId", Shape::Text, true}, {"groupName", Shape::Text, true},
                                 {"asset", Shape::Text},         {"recipient", Shape::Text},
                                 {"amount", Shape::Text},        {"amountBaseUnits", Shape::Text},
                                 {"expiresAt", Shape::Signed}};
    test::check_record_shape(test::over_text(read_draft_view), GROUP_DRAFT, fields);
}

TEST(DraftView, ExpiresAtIsAnySigned64BitInteger) {
    struct Case {
        std::string value;
        bool accepted;
    };
    // Both bounds of std::int64_t are accepted. One past the maximum, a fraction, an integer
    // written with .0 and a quoted number are all refused, so expiresAt must be a JSON integer
    // that fits in 64 bits.
    const Case cases[] = {
        {"0", true},
        {"-1", true},
        {"9223372036854775807", true},
        {"-9223372036854775808", true},
        {"9223372036854775808", false},
        {"1.5", false},
        {"1700000060000.0", false},
        {"\"1700000060000\"", false},
    };
    const auto read = test::over_text(read_draft_view);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case starts from a fresh copy of GROUP_DRAFT, so only expiresAt differs between
        // cases.
        auto draft = base::json::Value::parse(GROUP_DRAFT);
        draft["expiresAt"] = base::json::Value::parse(c.value);
        const auto got = read(draft.dump());
        ASSERT_EQ(got.has_value(), c.accepted);
        if (got) {
            // An accepted value must read back unchanged; for example, -9223372036854775808 comes
            // back as exactly that number.
            EXPECT_EQ(got->expires_at, draft["expiresAt"].get<std::int64_t>());
        }
    }
}

TEST(DraftView, WrittenWithEveryKeyAndReadBackEqual) {
    // A native draft with no group, whose negative expiresAt of -5 is written as is.
    const DraftView native{"123e4567-e89b-42d3-a456-426614174000",
                           wire::Kind::Native,
                           std::nullopt,
                           std::nullopt,
                           "QLN",
                           "0x1111111111111111111111111111111111111111",
                           "0.25",
                           "250000000000000000",
                           -5};
    const std::string written = compact(to_json(native));
    // The absent groupId and groupName are written as explicit nulls rather than left out.
    EXPECT_EQ(written,
              R"({"draftId":"123e4567-e89b-42d3-a456-426614174000","kind":"native",)"
              R"("groupId":null,"groupName":null,"asset":"QLN",)"
              R"("recipient":"0x1111111111111111111111111111111111111111","amount":"0.25",)"
              R"("amountBaseUnits":"250000000000000000","expiresAt":-5})");
    const auto back = test::over_text(read_draft_view)(written);
    ASSERT_TRUE(back.has_value());
    // Reading the written text gives back an equal value, so native drafts round-trip.
    EXPECT_TRUE(*back == native);

    const auto group = test::over_text(read_draft_view)(GROUP_DRAFT);
    ASSERT_TRUE(group.has_value());
    // The group form is checked the other way round: it is read from text and then written, and
    // must give the original bytes.
    EXPECT_EQ(compact(to_json(*group)), GROUP_DRAFT);
}

TEST(OperationView, WrittenWithNullsForAbsentReports) {
    const auto draft = test::over_text(read_draft_view)(GROUP_DRAFT);
    ASSERT_TRUE(draft.has_value());
    // An operation with no remote reports yet. The three absent optionals are written as null
    // keys, and the draft is nested whole under transfer.
    OperationView view{"op-1",       *draft,       LocalStatus::Submitted,
                       std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(compact(to_json(view)), R"({"operationId":"op-1","transfer":)" + GROUP_DRAFT +
                                          R"(,"status":"submitted","transactionHash":null,)"
                                          R"("paladinTransactionId":null,"failureCode":null})");
    // Filling in every report changes only those keys and the status name; the nested transfer
    // text stays the same.
    view.status = LocalStatus::Failed;
    view.transaction_hash = "0xab";
    view.paladin_transaction_id = "tx-9";
    view.failure_code = "REVERTED";
    EXPECT_EQ(compact(to_json(view)),
              R"({"operationId":"op-1","transfer":)" + GROUP_DRAFT +
                  R"(,"status":"failed","transactionHash":"0xab",)"
                  R"("paladinTransactionId":"tx-9","failureCode":"REVERTED"})");
}

}  // namespace
}  // namespace zarvo_wallet_core
