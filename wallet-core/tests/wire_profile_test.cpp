/*
 * Tests the profile and balance wire records: the JSON shapes each reader accepts, the whole-body
 * rules of parse_profile and parse_balances, how missing, null and empty recipient lists differ,
 * and the exact bytes the writers give. The text constants are built from one another. PROFILE
 * nests NETWORK, WALLET, RECIPIENT and GROUP, so a change to any one of them reaches every test
 * that uses the larger body. Nested records are read through test::over_text, while parse_profile
 * and parse_balances take text directly.
 */
#include "wallet-core/wire_profile.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_shape.hpp"
#include "wallet-core/json_text.hpp"

namespace zarvo_wallet_core::wire {
namespace {

using test::FieldShape;
using test::Shape;

// Its key order is the order to_json writes for Network, which the exact-bytes test relies on.
const std::string NETWORK =
    R"({"chainId":"263031","name":"Zarvo","nativeSymbol":"QLN","nativeDecimals":18})";
const std::string WALLET =
    R"({"address":"0x52908400098527886e0f7030069857d2e4169ee7","organizationId":"org-7",)"
    R"("label":"Main"})";
const std::string RECIPIENT =
    R"({"address":"0x1111111111111111111111111111111111111111","label":"Alice"})";
// The seven group fields without braces or recipients, so tests can append a recipients key in
// different forms or leave it out.
const std::string GROUP_FIELDS_TEXT =
    R"("id":"0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470",)"
    R"("name":"Team","forwarder":"0x2222222222222222222222222222222222222222",)"
    R"("token":"0x3333333333333333333333333333333333333333",)"
    R"("store":"0x4444444444444444444444444444444444444444","symbol":"QLP","decimals":18)";
const std::string GROUP = "{" + GROUP_FIELDS_TEXT + R"(,"recipients":[)" + RECIPIENT + "]}";
const std::string PROFILE = R"({"network":)" + NETWORK + R"(,"wallet":)" + WALLET +
                            R"(,"recipients":[)" + RECIPIENT + R"(],"groups":[)" + GROUP + "]}";
const std::string BALANCE = R"({"balance":"1000"})";
const std::string GROUP_BALANCE =
    R"({"groupId":"0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470",)"
    R"("balance":"5"})";
const std::string BALANCES = R"({"native":)" + BALANCE + R"(,"private":[)" + GROUP_BALANCE + "]}";

TEST(WireProfileShape, Network) {
    const FieldShape fields[] = {{"chainId", Shape::Text},
                                 {"name", Shape::Text},
                                 {"nativeSymbol", Shape::Text},
                                 {"nativeDecimals", Shape::Byte}};
    test::check_record_shape(test::over_text(read_network), NETWORK, fields);
}

TEST(WireProfileShape, Wallet) {
    const FieldShape fields[] = {
        {"address", Shape::Text}, {"organizationId", Shape::Text}, {"label", Shape::Text}};
    test::check_record_shape(test::over_text(read_wallet), WALLET, fields);
}

TEST(WireProfileShape, Recipient) {
    const FieldShape fields[] = {{"address", Shape::Text}, {"label", Shape::Text}};
    test::check_record_shape(test::over_text(read_recipient), RECIPIENT, fields);
}

TEST(WireProfileShape, GroupArrayMayLeaveOutRecipients) {
    const FieldShape fields[] = {{"id", Shape::Text},        {"name", Shape::Text},
                                 {"forwarder", Shape::Text}, {"token", Shape::Text},
                                 {"store", Shape::Text},     {"symbol", Shape::Text},
                                 {"decimals", Shape::Byte},  {"recipients", Shape::List, true}};
    // The 7 passed here matches the seven required group fields before the optional recipients
    // list; the array test below reads a group from exactly seven values.
    test::check_record_shape(test::over_text(read_group), GROUP, fields, 7);
}

TEST(WireProfileShape, Profile) {
    const FieldShape fields[] = {{"network", Shape::Record},
                                 {"wallet", Shape::Record},
                                 {"recipients", Shape::List, true},
                                 {"groups", Shape::List}};
    // parse_profile takes text itself, so it is passed without over_text.
    test::check_record_shape(parse_profile, PROFILE, fields);
}

TEST(WireProfileShape, Balance) {
    const FieldShape fields[] = {{"balance", Shape::Text}};
    test::check_record_shape(parse_balance, BALANCE, fields);
}

TEST(WireProfileShape, GroupBalance) {
    const FieldShape fields[] = {{"groupId", Shape::Text}, {"balance", Shape::Text}};
    test::check_record_shape(test::over_text(read_group_balance), GROUP_BALANCE, fields);
}

TEST(WireProfileShape, Balances) {
    const FieldShape fields[] = {{"native", Shape::Record}, {"private", Shape::List}};
    test::check_record_shape(parse_balances, BALANCES, fields);
}

// Replaces only the first occurrence. In PROFILE, "label":"Alice" therefore edits the top-level
// recipient, not the one inside the group. EXPECT_NE reports a from that is not found.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(WireProfile, BodyIsRefusedWholeForAnyFaultAtAnyDepth) {
    struct Case {
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {PROFILE, true},
        {PROFILE + "  \n", true},
        {" \t\r\n" + PROFILE, true},
        {PROFILE + PROFILE, false},
        {PROFILE + "x", false},
        {PROFILE + ",", false},
        {"\xEF\xBB\xBF" + PROFILE, false},
        {"", false},
        {" \n", false},
        {replace(PROFILE, R"("name":"Zarvo")", R"("name":"Zarvo","x":1)"), false},
        {replace(PROFILE, R"("label":"Main")", R"("label":"Main","x":1)"), false},
        {replace(PROFILE, R"("name":"Team")", R"("name":"Team","x":1)"), false},
        {replace(PROFILE, R"("label":"Alice")", R"("label":"Alice","x":1)"), false},
        {replace(PROFILE, R"("nativeSymbol")", R"("NativeSymbol")"), false},
        {replace(PROFILE, R"("decimals":18)", R"("decimals":0)"), true},
        {replace(PROFILE, R"("decimals":18)", R"("decimals":255)"), true},
        {replace(PROFILE, R"("nativeDecimals":18)", R"("nativeDecimals":255)"), true},
        {replace(PROFILE, R"("decimals":18)", R"("decimals":256)"), false},
        {replace(PROFILE, R"("chainId":"263031")", R"("chainId":263031)"), false},
        {replace(PROFILE, R"("label":"Alice")", R"("label":"Al\u0000ice")"), true},
        {replace(PROFILE, R"("label":"Alice")",
                 R"("label":"Al)"
                 "\x01"
                 R"(ice")"),
         false},
        {replace(PROFILE, R"("groups":[)", R"("groups":[1,)"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parse_profile(c.body).has_value(), c.accepted);
    }
    // parse_balances follows the same rules: trailing whitespace passes, while an extra key in a
    // nested group balance or a numeric balance refuses the body.
    EXPECT_TRUE(parse_balances(BALANCES + "\n").has_value());
    EXPECT_FALSE(parse_balances(replace(BALANCES, R"("balance":"5")", R"("balance":"5","x":1)")));
    EXPECT_FALSE(parse_balances(replace(BALANCES, R"("balance":"1000")", R"("balance":1000)")));
}

TEST(WireProfile, RecipientListsMissingNullAndEmptyDiffer) {
    const std::string group_missing = "{" + GROUP_FIELDS_TEXT + "}";
    const std::string group_null = "{" + GROUP_FIELDS_TEXT + R"(,"recipients":null})";
    const std::string group_empty = "{" + GROUP_FIELDS_TEXT + R"(,"recipients":[]})";
    const std::string head = R"({"network":)" + NETWORK + R"(,"wallet":)" + WALLET;
    struct Case {
        std::string body;
        bool top_listed;
        bool group_listed;
    };
    // A missing key and null both read as no list, while [] reads as an empty list. This holds for
    // the top-level recipients and for a group's recipients alike.
    const Case cases[] = {
        {head + R"(,"groups":[)" + group_missing + "]}", false, false},
        {head + R"(,"recipients":null,"groups":[)" + group_null + "]}", false, false},
        {head + R"(,"recipients":[],"groups":[)" + group_empty + "]}", true, true},
    };
    // Every case writes this same text. Both recipients keys are left out, even when the parsed
    // value held an empty list.
    const std::string written = R"({"network":)" + NETWORK + R"(,"wallet":)" + WALLET +
                                R"(,"groups":[)" + group_missing + "]}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto profile = parse_profile(c.body);
        ASSERT_TRUE(profile.has_value()) << profile.error();
        EXPECT_EQ(profile->recipients.has_value(), c.top_listed);
        EXPECT_EQ(profile->groups.at(0).recipients.has_value(), c.group_listed);
        if (c.top_listed) {
            EXPECT_TRUE(profile->recipients->empty());
        }
        EXPECT_EQ(compact(to_json(*profile)), written);
    }
    // None and an empty list are different profiles.
    EXPECT_FALSE(*parse_profile(cases[0].body) == *parse_profile(cases[2].body));
}

TEST(WireProfile, GroupArrayWithNullOrListInLastPlace) {
    const std::string values =
        R"(["0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470","Team",)"
        R"("0x2222222222222222222222222222222222222222",)"
        R"("0x3333333333333333333333333333333333333333",)"
        R"("0x4444444444444444444444444444444444444444","QLP",18)";
    const auto read = test::over_text(read_group);
    // A group can also be read from an array of values in field order. Seven values and seven
    // values plus null both read as no list and compare equal; seven values plus a list equal the
    // object form GROUP.
    const auto seven = read(values + "]");
    const auto with_null = read(values + ",null]");
    const auto with_list = read(values + ",[" + RECIPIENT + "]]");
    ASSERT_TRUE(seven && with_null && with_list);
    EXPECT_FALSE(seven->recipients.has_value());
    EXPECT_TRUE(*seven == *with_null);
    EXPECT_TRUE(*with_list == *read(GROUP));
}

TEST(WireProfile, GroupStoredAndReadBackLosesItsRecipients) {
    const auto group = test::over_text(read_group)(GROUP);
    ASSERT_TRUE(group.has_value());
    ASSERT_TRUE(group->recipients.has_value());
    // to_json of an optional Group writes no recipients. Reading it back gives the same group with
    // recipients reset.
    const auto stored = read_optional_group(to_json(std::optional{*group}));
    ASSERT_TRUE(stored.has_value());
    ASSERT_TRUE(stored->has_value());
    EXPECT_FALSE((*stored)->recipients.has_value());
    Group expected = *group;
    expected.recipients.reset();
    EXPECT_TRUE(**stored == expected);

    // An empty optional reads back successfully as holding no group.
    const auto none = read_optional_group(to_json(std::optional<Group>{}));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

TEST(WireProfile, WritersGiveExactBytes) {
    // The values follow declaration order: chainId, name, nativeSymbol, nativeDecimals.
    const Network network{"263031", "Zarvo", "QLN", 18};
    EXPECT_EQ(compact(to_json(network)), NETWORK);
    const auto profile = parse_profile(PROFILE);
    ASSERT_TRUE(profile.has_value());
    // The parsed PROFILE is written with no recipients key at the top or in the group, so the
    // output is shorter than the input.
    EXPECT_EQ(compact(to_json(*profile)), R"({"network":)" + NETWORK + R"(,"wallet":)" + WALLET +
                                              R"(,"groups":[{)" + GROUP_FIELDS_TEXT + "}]}");
    // A default wallet writes an empty string for each key. An empty recipients list is still left
    // out, while an empty groups list is written as [].
    EXPECT_EQ(compact(to_json(Profile{network, {}, std::vector<Recipient>{}, {}})),
              R"({"network":)" + NETWORK +
                  R"(,"wallet":{"address":"","organizationId":"","label":""},"groups":[]})");
    const auto balances = parse_balances(BALANCES);
    ASSERT_TRUE(balances.has_value());
    EXPECT_EQ(compact(to_json(*balances)), BALANCES);
    // An empty private list is written as [] rather than left out.
    EXPECT_EQ(compact(to_json(Balances{{"0"}, {}})), R"({"native":{"balance":"0"},"private":[]})");
    // Quotes, backslashes and control characters are escaped; other text is UTF-8 as is.
    EXPECT_EQ(compact(to_json(Wallet{"a\"b\\c", "\x01\n", "Zürich €"})),
              R"({"address":"a\"b\\c","organizationId":"\u0001\n","label":"Zürich €"})");
}

}  // namespace
}  // namespace zarvo_wallet_core::wire
