/*
 * Tests the checks the wallet core runs on server replies, user-entered values and journal
 * records. They cover reply size and shape, bounded text, recipient lists and groups, decimal
 * amounts, prepared transactions against the request body that asked for them, the
 * private-transfer input, fresh ids and the default network. Many tables list their cases in the
 * order the checks run, so each expected error also shows which check refuses first. Errors in
 * lower-case text come through unchanged from lower-level parsers, while upper-case codes come
 * from the checks themselves. The record tests build native and private records with one signer
 * from the signed_journal helpers, damage copies of them, and re-verify them against that signer's
 * address.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "local-signer/canonical.hpp"
#include "wallet-core/validation.hpp"
#include "zarvo_testing/signed_journal.hpp"

namespace zarvo_wallet_core {
namespace {

// The addresses are distinct lower-case values, so swapping one role for another always breaks an
// equality check.
constexpr const char* WALLET = "0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
constexpr const char* RECIPIENT = "0x1111111111111111111111111111111111111111";
constexpr const char* FORWARDER = "0x2222222222222222222222222222222222222222";
constexpr const char* TOKEN = "0x3333333333333333333333333333333333333333";
constexpr const char* STORE = "0x4444444444444444444444444444444444444444";
constexpr const char* GROUP_ID =
    "0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
/// 2^48 and 2^64.
constexpr const char* TWO_48 = "281474976710656";
constexpr const char* TWO_64 = "18446744073709551616";

// The span views the string's own bytes without copying, so the text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// Success when `error` is none, else exactly that error.
void expect_outcome(const base::Status& result, std::optional<std::string_view> error) {
    if (error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *error);
    } else {
        EXPECT_TRUE(result) << result.error();
    }
}

// Positionally: id, name, forwarder, token, store, symbol, decimals and recipients. The recipient
// list is absent (nullopt), which is different from an empty list.
wire::Group group() {
    return wire::Group{GROUP_ID, "Payroll", FORWARDER, TOKEN, STORE, "QLP", 18, std::nullopt};
}

// Positionally: kind, group id, chain id, from, recipient, amount 5, balance 10, nonce 7, gas
// 21000 and gas price 0. No deadline, forwarder or token is set.
wire::Prepared native_prepared() {
    return wire::Prepared{wire::Kind::Native,
                          std::nullopt,
                          "263031",
                          WALLET,
                          RECIPIENT,
                          "5",
                          "10",
                          "7",
                          "21000",
                          "0",
                          std::nullopt,
                          std::nullopt,
                          std::nullopt};
}

// The same fields as the native prepared transaction, except that gas is 500000, and the group id,
// deadline, forwarder and token are set from this file's constants.
wire::Prepared private_prepared() {
    return wire::Prepared{
        wire::Kind::Private, GROUP_ID,  "263031", WALLET, RECIPIENT, "5", "10", "7", "500000", "0",
        "1700000000",        FORWARDER, TOKEN};
}

// Copies the four fields a request carries, so a prepared transaction and its body agree until a
// case changes one of them.
wire::PrepareBody body_for(const wire::Prepared& prepared) {
    return wire::PrepareBody{prepared.kind, prepared.group_id, prepared.recipient, prepared.amount};
}

// Padding with spaces keeps the JSON valid, so a reply of exactly MAX_REPLY_BYTES is read. One
// more byte is refused on size alone.
TEST(ParseTest, RefusesBodiesOverOneMebibyteBeforeReading) {
    std::string body = R"({"balance":"1"})";
    body.resize(MAX_REPLY_BYTES, ' ');
    const auto read = parse(bytes_of(body), wire::parse_balance);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->balance, "1");

    body.push_back(' ');
    EXPECT_EQ(parse(bytes_of(body), wire::parse_balance).error(), "RESPONSE_TOO_LARGE");
}

// The cases are trailing text, a number where a string is expected, an unknown key, an empty body
// and a truncated object. Every reader failure collapses into INVALID_RESPONSE, and none of the
// reader's own error text is passed on.
TEST(ParseTest, AnyReaderFailureIsInvalidResponse) {
    for (const std::string_view body :
         {R"({"balance":"1"} x)", R"({"balance":1})", R"({"balance":"1","x":1})", "", "{"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(parse(bytes_of(body), wire::parse_balance).error(), "INVALID_RESPONSE");
    }
}

// The limit counts characters, not bytes: 100 two-byte characters (200 bytes) fit a limit of 100,
// and one four-byte character fits a limit of 1. Control characters from the ASCII and the
// two-byte ranges are refused, as are DEL, malformed UTF-8 and an encoded surrogate. The no-break
// space is accepted.
TEST(BoundedTest, CountsCharactersAndRefusesControls) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool bounded;
    };
    std::string two_byte_100;
    for (int i = 0; i < 100; ++i) two_byte_100 += "\xc3\xa9";  // é
    const Case cases[] = {
        {"", 100, true},
        {std::string(100, 'a'), 100, true},
        {std::string(101, 'a'), 100, false},
        {two_byte_100, 100, true},
        {two_byte_100 + "a", 100, false},
        {"a\tb", 100, false},
        {"next line \xc2\x85", 100, false},
        {"delete \x7f", 100, false},
        {std::string("nul \0", 5), 100, false},
        {"\xc2\xa0 no-break space is printable", 100, true},
        {"\xf0\x9f\x98\x80", 1, true},  // one four-byte character
        {"\xc3", 100, false},           // truncated sequence
        {"\xed\xa0\x80", 100, false},   // a surrogate
        {std::string(200, 'n'), NETWORK_NAME_BOUND, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bounded(c.text, c.limit), c.bounded);
    }
}

// The first faulty entry decides. Address faults keep the address parser's own text, while a
// repeated address or a bad label gives INVALID_RECIPIENTS. An empty label is accepted.
TEST(RecipientsTest, ChecksEachEntryInOrder) {
    struct Case {
        const char* why;
        std::vector<wire::Recipient> list;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"valid", {{RECIPIENT, "Rent"}, {FORWARDER, ""}}, std::nullopt},
        {"repeated address", {{RECIPIENT, "a"}, {RECIPIENT, "b"}}, "INVALID_RECIPIENTS"},
        {"checksummed address",
         {{"0xABCDEF1111111111111111111111111111111111", "a"}},
         "noncanonical address"},
        {"zero address",
         {{"0x0000000000000000000000000000000000000000", "a"}},
         "zero address forbidden"},
        {"label too long", {{RECIPIENT, std::string(101, 'x')}}, "INVALID_RECIPIENTS"},
        {"label with a control", {{RECIPIENT, "a\nb"}}, "INVALID_RECIPIENTS"},
        // The bad address of the second entry is found before the repeat would be.
        {"address before repeat", {{RECIPIENT, "a"}, {"0x12", "b"}}, "invalid address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expect_outcome(recipients(c.list), c.error);
    }
}

// The limit is 1000 entries: 1001 gives PROFILE_LIMIT and 1000 pass.
TEST(RecipientsTest, AllowsAThousandEntries) {
    std::vector<wire::Recipient> list;
    for (int i = 1; i <= 1001; ++i) {
        char address[43];
        // This produces 40 zero-padded lower-case hex digits for the values 1 to 1001, which are
        // distinct and never zero. The buffer holds the 2 prefix characters, the 40 digits and the
        // terminating NUL.
        std::snprintf(address, sizeof address, "0x%040x", i);
        list.push_back({address, ""});
    }
    EXPECT_EQ(recipients(list).error(), "PROFILE_LIMIT");
    list.pop_back();
    EXPECT_TRUE(recipients(list));
}

// The id is checked first, with a separate error for a canonical form versus a malformed one. The
// addresses come next, then the group's own rules: forwarder different from token, decimals 18,
// the symbol left as QLP, and a name of at most 100 characters. The recipient list comes last,
// where it must not repeat or include the forwarder. An empty name and an empty list both pass.
TEST(ValidateGroupTest, ChecksInOrder) {
    struct Case {
        const char* why;
        std::function<void(wire::Group&)> change;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"valid", [](wire::Group&) {}, std::nullopt},
        {"empty name passes", [](wire::Group& g) { g.name.clear(); }, std::nullopt},
        {"upper-case id", [](wire::Group& g) { g.id[5] = 'A'; }, "noncanonical group"},
        {"short id", [](wire::Group& g) { g.id.pop_back(); }, "invalid group"},
        {"bad forwarder", [](wire::Group& g) { g.forwarder[2] = 'G'; }, "invalid address"},
        {"zero store",
         [](wire::Group& g) { g.store = "0x0000000000000000000000000000000000000000"; },
         "zero address forbidden"},
        {"forwarder is token", [](wire::Group& g) { g.forwarder = g.token; }, "INVALID_GROUP"},
        {"decimals", [](wire::Group& g) { g.decimals = 17; }, "INVALID_GROUP"},
        {"native symbol", [](wire::Group& g) { g.symbol = "QLN"; }, "INVALID_GROUP"},
        {"long name", [](wire::Group& g) { g.name.assign(101, 'n'); }, "INVALID_GROUP"},
        {"empty list passes", [](wire::Group& g) { g.recipients.emplace(); }, std::nullopt},
        {"listed forwarder",
         [](wire::Group& g) {
             g.recipients = {{RECIPIENT, ""}, {FORWARDER, ""}};
         },
         "INVALID_RECIPIENTS"},
        {"list error",
         [](wire::Group& g) {
             g.recipients = {{RECIPIENT, ""}, {RECIPIENT, ""}};
         },
         "INVALID_RECIPIENTS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        wire::Group g = group();
        c.change(g);
        expect_outcome(validate_group(g), c.error);
    }
}

// The syntax is strict: no sign, spaces or exponent, a digit on both sides of the point, and no
// more fraction digits than the token's decimals. Zero in any spelling is refused. Leading zeros
// are accepted and then dropped from the normalized form. For example, "007.50" at 18 decimals
// normalizes to "7.5" and yields 75 followed by 17 zeros in base units.
TEST(ParseAmountScaledTest, ScalesAndNormalises) {
    struct Case {
        std::string text;
        std::uint8_t decimals;
        std::string base_units;  // empty: fails with `error`
        std::string normalized;
        std::string_view error = "INVALID_AMOUNT";
    };
    const std::string e17(17, '0');
    const std::string e18(18, '0');
    const Case cases[] = {
        {"0", 18, "", ""},
        {"0.000", 18, "", ""},
        {"1.", 18, "", ""},
        {".5", 18, "", ""},
        {"1.2.3", 18, "", ""},
        {"1..2", 18, "", ""},
        {"0.000000000000000001", 18, "1", "0.000000000000000001"},
        {"0.0000000000000000001", 18, "", ""},  // 19 digits of fraction
        {"1e18", 18, "", ""},
        {"-1", 18, "", ""},
        {"+1", 18, "", ""},
        {" 1", 18, "", ""},
        {"1 ", 18, "", ""},
        {"", 18, "", ""},
        {std::string(100, '1'), 0, "", "", "integer out of range"},
        {std::string(101, '1'), 0, "", ""},
        {"007.50", 18, "75" + e17, "7.5"},
        {"1.000", 18, "1" + e18, "1"},
        {"00", 0, "", ""},
        {"12", 0, "12", "12"},
        {"1.5", 0, "", ""},
        {"0.5", 1, "5", "0.5"},
        // 2^256 - 1 and 2^256 in base units.
        {"115792089237316195423570985008687907853269984665640564039457584007913129639935", 0,
         "115792089237316195423570985008687907853269984665640564039457584007913129639935",
         "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
        {"115792089237316195423570985008687907853269984665640564039457584007913129639936", 0, "",
         "", "integer out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parse_amount_scaled(c.text, c.decimals);
        if (c.base_units.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->base_units, c.base_units);
            EXPECT_EQ(result->normalized, c.normalized);
        }
    }
}

// No list allows any recipient, an empty list allows none, and otherwise the recipient must be
// listed.
TEST(LegacyRecipientAllowedTest, ListDecides) {
    using List = std::optional<std::vector<wire::Recipient>>;
    EXPECT_TRUE(legacy_recipient_allowed(std::nullopt, RECIPIENT));
    EXPECT_FALSE(legacy_recipient_allowed(List(std::in_place), RECIPIENT));
    const List list = std::vector<wire::Recipient>{{FORWARDER, ""}, {RECIPIENT, ""}};
    EXPECT_TRUE(legacy_recipient_allowed(list, RECIPIENT));
    EXPECT_FALSE(legacy_recipient_allowed(list, STORE));
}

// Cases change the prepared transaction after its body was copied. Matching fields are compared as
// text, so "00" and a trailing space mismatch, while a malformed balance or nonce gives the
// integer parser's error. The balance may equal the amount but not fall below it. Native nonces
// run up to 2^64 - 1.
TEST(ValidatePreparedTest, NativeChecksInOrder) {
    struct Case {
        const char* why;
        std::function<void(wire::Prepared&)> change;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"valid", [](wire::Prepared&) {}, std::nullopt},
        {"balance equals amount", [](wire::Prepared& p) { p.balance = "5"; }, std::nullopt},
        {"balance below amount", [](wire::Prepared& p) { p.balance = "4"; }, "PREPARE_MISMATCH"},
        {"kind", [](wire::Prepared& p) { p.kind = wire::Kind::Private; }, "PREPARE_MISMATCH"},
        {"group id", [](wire::Prepared& p) { p.group_id = GROUP_ID; }, "PREPARE_MISMATCH"},
        {"chain", [](wire::Prepared& p) { p.chain_id = "1"; }, "PREPARE_MISMATCH"},
        {"from", [](wire::Prepared& p) { p.from = STORE; }, "PREPARE_MISMATCH"},
        {"gas price", [](wire::Prepared& p) { p.gas_price = "00"; }, "PREPARE_MISMATCH"},
        {"balance leading zero", [](wire::Prepared& p) { p.balance = "010"; },
         "invalid decimal integer"},
        {"forwarder", [](wire::Prepared& p) { p.forwarder = FORWARDER; }, "PREPARE_MISMATCH"},
        {"deadline", [](wire::Prepared& p) { p.deadline = "1"; }, "PREPARE_MISMATCH"},
        {"token", [](wire::Prepared& p) { p.token = TOKEN; }, "PREPARE_MISMATCH"},
        {"gas with a trailing space", [](wire::Prepared& p) { p.gas = "21000 "; },
         "PREPARE_MISMATCH"},
        {"nonce 2^64 - 1", [](wire::Prepared& p) { p.nonce = "18446744073709551615"; },
         std::nullopt},
        {"nonce 2^64", [](wire::Prepared& p) { p.nonce = TWO_64; }, "PREPARE_MISMATCH"},
        {"nonce with sign", [](wire::Prepared& p) { p.nonce = "+1"; }, "invalid decimal integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        wire::Prepared p = native_prepared();
        // The body is taken before the change, so changing amount or recipient would also make
        // them disagree with the body.
        const wire::PrepareBody body = body_for(p);
        c.change(p);
        expect_outcome(validate_prepared(p, body, nullptr, WALLET), c.error);
    }
}

// A different amount or recipient in the body, a group passed for a native transfer, or a
// different wallet each give PREPARE_MISMATCH.
TEST(ValidatePreparedTest, BodyAndWalletMustMatch) {
    const wire::Prepared p = native_prepared();
    wire::PrepareBody body = body_for(p);
    body.amount = "6";
    EXPECT_EQ(validate_prepared(p, body, nullptr, WALLET).error(), "PREPARE_MISMATCH");
    body = body_for(p);
    body.recipient = STORE;
    EXPECT_EQ(validate_prepared(p, body, nullptr, WALLET).error(), "PREPARE_MISMATCH");
    const wire::Group g = group();
    EXPECT_EQ(validate_prepared(p, body_for(p), &g, WALLET).error(), "PREPARE_MISMATCH");
    EXPECT_EQ(validate_prepared(p, body_for(p), nullptr, STORE).error(), "PREPARE_MISMATCH");
}

TEST(ValidatePreparedTest, ZeroAmountAndUpperCaseAddressesHaveTheirOwnErrors) {
    // Body and prepared agree, so only the value checks can refuse them.
    struct Case {
        const char* why;
        std::function<void(wire::Prepared&)> change;
        std::string_view error;
    };
    const Case cases[] = {
        {"zero amount", [](wire::Prepared& p) { p.amount = "0"; }, "INVALID_AMOUNT"},
        {"upper-case recipient",
         [](wire::Prepared& p) { p.recipient = "0xABCDEF1111111111111111111111111111111111"; },
         "noncanonical address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        wire::Prepared p = native_prepared();
        c.change(p);
        // The body is built after the change, so both sides carry the same zero amount or
        // upper-case address.
        EXPECT_EQ(validate_prepared(p, body_for(p), nullptr, WALLET).error(), c.error);
    }
}

// A deadline must be present, canonical and below 2^48. The group id and token must match the
// group. A forwarder must be present and must not be the recipient. A recipient list, when
// present, must contain the recipient. The native gas of 21000 is refused, while nonces of 2^64
// and more pass.
TEST(ValidatePreparedTest, PrivateChecksInOrder) {
    struct Case {
        const char* why;
        std::function<void(wire::Prepared&, wire::Group&)> change;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"valid", [](wire::Prepared&, wire::Group&) {}, std::nullopt},
        {"deadline 2^48 - 1",
         [](wire::Prepared& p, wire::Group&) { p.deadline = "281474976710655"; }, std::nullopt},
        {"deadline 2^48", [](wire::Prepared& p, wire::Group&) { p.deadline = TWO_48; },
         "INVALID_DEADLINE"},
        {"no deadline", [](wire::Prepared& p, wire::Group&) { p.deadline.reset(); },
         "INVALID_DEADLINE"},
        {"deadline with leading zero", [](wire::Prepared& p, wire::Group&) { p.deadline = "01"; },
         "invalid decimal integer"},
        {"other group", [](wire::Prepared&, wire::Group& g) { g.id[2] = 'b'; }, "PREPARE_MISMATCH"},
        {"token", [](wire::Prepared& p, wire::Group&) { p.token = STORE; }, "PREPARE_MISMATCH"},
        {"no forwarder", [](wire::Prepared& p, wire::Group&) { p.forwarder.reset(); },
         "PREPARE_MISMATCH"},
        {"pays the forwarder", [](wire::Prepared& p, wire::Group&) { p.recipient = FORWARDER; },
         "PREPARE_MISMATCH"},
        {"recipient not listed",
         [](wire::Prepared&, wire::Group& g) {
             g.recipients = std::vector<wire::Recipient>{{STORE, ""}};
         },
         "PREPARE_MISMATCH"},
        {"recipient listed",
         [](wire::Prepared&, wire::Group& g) {
             g.recipients = std::vector<wire::Recipient>{{RECIPIENT, ""}};
         },
         std::nullopt},
        {"native gas", [](wire::Prepared& p, wire::Group&) { p.gas = "21000"; },
         "PREPARE_MISMATCH"},
        // Private nonces are not limited to 64 bits.
        {"large nonce", [](wire::Prepared& p, wire::Group&) { p.nonce = TWO_64; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        wire::Prepared p = private_prepared();
        wire::Group g = group();
        c.change(p, g);
        // Built after the change, unlike the native table, so only group and value checks can
        // refuse here.
        const wire::PrepareBody body = body_for(p);
        expect_outcome(validate_prepared(p, body, &g, WALLET), c.error);
    }
    const wire::Prepared p = private_prepared();
    // A private transfer without a group is refused.
    EXPECT_EQ(validate_prepared(p, body_for(p), nullptr, WALLET).error(), "PREPARE_MISMATCH");
}

// The profile's recipient list is narrowed to the prepared recipient, even though the group also
// lists STORE. A missing deadline becomes an empty string in the intent.
TEST(PrivateInputTest, LimitsTheProfileToThePreparedRecipient) {
    wire::Group g = group();
    g.recipients = {{STORE, ""}, {RECIPIENT, ""}};
    wire::Prepared p = private_prepared();
    const PrivateInput input = private_input(p, g);
    EXPECT_EQ(input.profile.chain_id, "263031");
    EXPECT_EQ(input.profile.group_id, GROUP_ID);
    EXPECT_EQ(input.profile.forwarder, FORWARDER);
    EXPECT_EQ(input.profile.token, TOKEN);
    EXPECT_EQ(input.profile.recipients, std::vector<std::string>{RECIPIENT});
    EXPECT_EQ(input.intent.to, RECIPIENT);
    EXPECT_EQ(input.intent.amount, "5");
    EXPECT_EQ(input.intent.nonce, "7");
    EXPECT_EQ(input.intent.gas, "500000");
    EXPECT_EQ(input.intent.deadline, "1700000000");
    p.deadline.reset();
    EXPECT_EQ(private_input(p, g).intent.deadline, "");
}

// Each of 64 ids passes the signer's UUID check and is distinct from the others. Index 14 is the
// version digit in the 8-4-4-4-12 layout, which must be 4.
TEST(IdTest, MakesDistinctVersionFourUuids) {
    std::unordered_set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const auto made = id();
        ASSERT_TRUE(made) << made.error();
        EXPECT_TRUE(zarvo_local_signer::restricted::valid_uuid(*made)) << *made;
        EXPECT_EQ((*made)[14], '4');
        EXPECT_TRUE(seen.insert(*made).second);
    }
}

// The native network uses symbol QLN, unlike the group token's QLP.
TEST(NetworkTest, IsTheDefaultRecord) {
    EXPECT_EQ(network(), (wire::Network{"263031", "Zarvo", "QLN", 18}));
}

/// Records signed by one key, for the checks that re-verify them.
class RecordChecksTest : public ::testing::Test {
  protected:
    // Every byte of the scalar is the same constant, so each test builds the same key and the same
    // records.
    static zarvo_local_signer::UnlockedSigner make_signer() {
        std::array<std::uint8_t, 32> scalar{};
        scalar.fill(0x22);
        return zarvo_testing::must(zarvo_local_signer::UnlockedSigner::from_scalar(scalar));
    }

    Record native(std::uint64_t nonce = 0) { return zarvo_testing::native_record(m_signer, nonce); }
    // The group letter selects a distinct signed group, so different letters give separate private
    // streams.
    Record group_transfer(char group = 'a', std::uint64_t nonce = 0) {
        return zarvo_testing::private_record(m_signer, zarvo_testing::signed_group(group), nonce);
    }

    // Records are checked against the address of the key that signed them, so undamaged records
    // match.
    base::Status check(std::vector<Record> records) {
        return validate_records(records, zarvo_testing::address_of(m_signer));
    }

    zarvo_local_signer::UnlockedSigner m_signer = make_signer();
};

// validate_remote checks that a server report describes the record. Operation id, amount, group,
// receipt id form and failure code length are compared or checked first, with OPERATION_MISMATCH.
// A native hash must match when present and is required once the report says confirmed, while
// private hashes are not compared. A confirmed private report needs a receipt id, and an empty
// receipt id is always refused. Update times must parse and must not precede creation.
TEST_F(RecordChecksTest, RemoteReportMustDescribeTheRecord) {
    struct Case {
        const char* why;
        bool native;
        std::function<void(wire::RemoteOperation&)> change;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"native as confirmed", true, [](wire::RemoteOperation&) {}, std::nullopt},
        {"private as confirmed", false, [](wire::RemoteOperation&) {}, std::nullopt},
        {"other operation", true,
         [](wire::RemoteOperation& r) { r.operation_id = zarvo_testing::must(id()); },
         "OPERATION_MISMATCH"},
        {"other amount", true, [](wire::RemoteOperation& r) { r.amount = "6"; },
         "OPERATION_MISMATCH"},
        {"other group", false, [](wire::RemoteOperation& r) { r.group_id.reset(); },
         "OPERATION_MISMATCH"},
        {"other hash", true,
         [](wire::RemoteOperation& r) { r.transaction_hash = "0x" + std::string(64, 'e'); },
         "HASH_MISMATCH"},
        {"upper-case hash", true,
         [](wire::RemoteOperation& r) { r.transaction_hash = "0x" + std::string(64, 'E'); },
         "noncanonical group"},
        {"confirmed native without hash", true,
         [](wire::RemoteOperation& r) { r.transaction_hash.reset(); }, "HASH_MISMATCH"},
        // Never broadcast: nothing to report.
        {"failed native without hash", true,
         [](wire::RemoteOperation& r) {
             r.transaction_hash.reset();
             r.status = wire::RemoteStatus::Failed;
         },
         std::nullopt},
        {"failed native with another hash", true,
         [](wire::RemoteOperation& r) {
             r.transaction_hash = "0x" + std::string(64, 'e');
             r.status = wire::RemoteStatus::Failed;
         },
         "HASH_MISMATCH"},
        {"queued native without hash", true,
         [](wire::RemoteOperation& r) {
             r.transaction_hash.reset();
             r.status = wire::RemoteStatus::Queued;
         },
         std::nullopt},
        {"private hash is not compared", false,
         [](wire::RemoteOperation& r) { r.transaction_hash = "0x" + std::string(64, 'e'); },
         std::nullopt},
        {"native with receipt id", true,
         [](wire::RemoteOperation& r) { r.paladin_transaction_id = "p"; }, "OPERATION_MISMATCH"},
        {"empty receipt id", false, [](wire::RemoteOperation& r) { r.paladin_transaction_id = ""; },
         "OPERATION_MISMATCH"},
        {"confirmed private without receipt id", false,
         [](wire::RemoteOperation& r) { r.paladin_transaction_id.reset(); }, "MISSING_RECEIPT_ID"},
        // Failed before it reached the private platform: no receipt id exists.
        {"failed private without receipt id", false,
         [](wire::RemoteOperation& r) {
             r.paladin_transaction_id.reset();
             r.status = wire::RemoteStatus::Failed;
         },
         std::nullopt},
        {"failed private with an empty receipt id", false,
         [](wire::RemoteOperation& r) {
             r.paladin_transaction_id = "";
             r.status = wire::RemoteStatus::Failed;
         },
         "OPERATION_MISMATCH"},
        {"submitted private without receipt id", false,
         [](wire::RemoteOperation& r) {
             r.paladin_transaction_id.reset();
             r.status = wire::RemoteStatus::Submitted;
         },
         std::nullopt},
        {"long failure code", true,
         [](wire::RemoteOperation& r) { r.failure_code = std::string(101, 'F'); },
         "OPERATION_MISMATCH"},
        {"bad update time", true, [](wire::RemoteOperation& r) { r.updated_at = "soon"; },
         "invalid timestamp"},
        {"update before creation", true,
         [](wire::RemoteOperation& r) { r.updated_at = "2023-12-31T23:59:59Z"; },
         "INVALID_TIMESTAMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The report is copied, so a case changes only the report and the record keeps the
        // original to compare against.
        Record record = zarvo_testing::confirmed(c.native ? native() : group_transfer());
        wire::RemoteOperation remote = *record.remote;
        c.change(remote);
        expect_outcome(validate_remote(remote, record), c.error);
    }
}

// Records that are not confirmed count as open. Each stream may hold at most one open record:
// there is one native stream and one private stream per group.
TEST_F(RecordChecksTest, AtMostOneOpenRecordPerStream) {
    struct Case {
        const char* why;
        std::vector<Record> records;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"two open native", {native(0), native(1)}, "JOURNAL_STREAM_CONFLICT"},
        {"confirmed and saved native",
         {zarvo_testing::confirmed(native(0)), native(1)},
         std::nullopt},
        {"open private of two groups", {group_transfer('a'), group_transfer('b')}, std::nullopt},
        {"open private of one group",
         {group_transfer('a', 0), group_transfer('a', 1)},
         "JOURNAL_STREAM_CONFLICT"},
        {"open native and private", {native(), group_transfer()}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expect_outcome(check(c.records), c.error);
    }
}

// Checks that a single record agrees with itself: ids in canonical form, draft view against the
// submission, a normalized amount matching the base units, asset and group name, an expected hash
// only for native records and matching their payload, a valid signature, and a local status
// consistent with the remote report. An empty expected error means the record passes.
TEST_F(RecordChecksTest, EachRecordMustAgreeWithItself) {
    struct Case {
        const char* why;
        bool native;
        std::function<void(Record&)> change;
        std::string_view error;
    };
    const auto upper = [](std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::toupper(ch));
        return text;
    };
    const Case cases[] = {
        {"upper-case draft id", true,
         [&](Record& r) { r.draft.draft_id = upper(r.draft.draft_id); }, "JOURNAL_CORRUPT"},
        {"operation id not a UUID", true,
         [](Record& r) { std::get<wire::NativeBody>(r.submission).operation_id = "op-1"; },
         "JOURNAL_CORRUPT"},
        {"view asks for another recipient", true,
         [](Record& r) { r.draft.recipient = zarvo_testing::GROUP_STORE; }, "PREPARE_MISMATCH"},
        {"amount not normalised", true,
         [this](Record& r) {
             // 500000000000000000 base units at 18 decimals is 0.5, so the draft's "0.50" is not
             // the normalized form.
             r = zarvo_testing::native_record(m_signer, 0, "500000000000000000");
             r.draft.amount = "0.50";
         },
         "JOURNAL_MISMATCH"},
        {"amount of other units", true, [](Record& r) { r.draft.amount = "0.000000000000000006"; },
         "JOURNAL_MISMATCH"},
        {"native shown as QLP", true, [](Record& r) { r.draft.asset = "QLP"; }, "JOURNAL_MISMATCH"},
        {"group name differs", false, [](Record& r) { r.draft.group_name = "Other"; },
         "JOURNAL_MISMATCH"},
        {"native without expected hash", true, [](Record& r) { r.expected_hash.reset(); },
         "JOURNAL_MISMATCH"},
        {"private with expected hash", false,
         [](Record& r) { r.expected_hash = "0x" + std::string(64, 'a'); }, "JOURNAL_MISMATCH"},
        {"expected hash of another transaction", true,
         [](Record& r) { r.expected_hash = "0x" + std::string(64, 'a'); },
         "native payload mismatch"},
        {"private signature with v 2", false,
         [](Record& r) {
             auto& signature = std::get<wire::PrivateBody>(r.submission).request.signature;
             // Overwrites the last byte of the hex signature, the recovery value, with 02.
             signature.replace(signature.size() - 2, 2, "02");
         },
         "invalid signature"},
        {"queued without remote", true, [](Record& r) { r.status = LocalStatus::Queued; },
         "JOURNAL_MISMATCH"},
        {"unknown without remote", true, [](Record& r) { r.status = LocalStatus::Unknown; }, ""},
        {"confirmed remote, failed status", true,
         [](Record& r) {
             r = zarvo_testing::confirmed(r);
             r.status = LocalStatus::Failed;
         },
         "JOURNAL_MISMATCH"},
        {"submitted remote, unknown status", true,
         [](Record& r) {
             r = zarvo_testing::confirmed(r);
             r.remote->status = wire::RemoteStatus::Submitted;
             r.status = LocalStatus::Unknown;
         },
         ""},
        {"remote of another operation", true,
         [](Record& r) {
             r = zarvo_testing::confirmed(r);
             r.remote->operation_id = zarvo_testing::must(id());
         },
         "OPERATION_MISMATCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Record record = c.native ? native() : group_transfer();
        c.change(record);
        expect_outcome(check({record}),
                       c.error.empty() ? std::nullopt : std::optional<std::string_view>(c.error));
    }
}

// Two otherwise valid records that share a draft id make the journal corrupt.
TEST_F(RecordChecksTest, RepeatedIdsAreCorrupt) {
    Record first = zarvo_testing::confirmed(native(0));
    Record second = zarvo_testing::confirmed(native(1));
    second.draft.draft_id = first.draft.draft_id;
    EXPECT_EQ(check({first, second}).error(), "JOURNAL_CORRUPT");
}

// The first faulty record in file order decides, wherever the other faults lie. With faults at 3,
// 17, 30 and 35, the mismatch at 3 is reported. A repeated id at 10 wins over a forgery at 11, but
// a forgery at 9 wins over it. When both faults sit on record 11, the repeated id is reported.
TEST_F(RecordChecksTest, FirstFaultyRecordInFileOrderDecides) {
    // Enough records for several threads' shares: confirmed natives at even places, confirmed
    // private transfers at odd ones.
    constexpr std::size_t COUNT = 40;
    std::vector<Record> journal;
    for (std::size_t i = 0; i < COUNT; ++i) {
        journal.push_back(
            zarvo_testing::confirmed(i % 2 == 0 ? native(i) : group_transfer('a', i)));
    }
    using Damage = std::function<void(std::vector<Record>&)>;
    // A private record's signature that recovers to no key.
    const auto forge = [](std::size_t i) -> Damage {
        return [i](std::vector<Record>& records) {
            auto& signature = std::get<wire::PrivateBody>(records[i].submission).request.signature;
            signature.replace(signature.size() - 2, 2, "02");
        };
    };
    const auto mismatch = [](std::size_t i) -> Damage {
        return [i](std::vector<Record>& records) { records[i].draft.asset = "XYZ"; };
    };
    // Removing the report and setting Saved makes a confirmed record open again, so reopening two
    // even (native) records creates a stream conflict at the second one.
    const auto reopen = [](std::size_t i) -> Damage {
        return [i](std::vector<Record>& records) {
            records[i].remote.reset();
            records[i].status = LocalStatus::Saved;
        };
    };
    // Gives record i the draft id of record `of`, so the repeat is found when record i is reached.
    const auto repeat_draft_id = [](std::size_t i, std::size_t of) -> Damage {
        return [i, of](std::vector<Record>& records) {
            records[i].draft.draft_id = records[of].draft.draft_id;
        };
    };
    struct Case {
        const char* why;
        std::vector<Damage> damages;
        std::optional<std::string_view> error;
    };
    const Case cases[] = {
        {"undamaged", {}, std::nullopt},
        {"forged in the middle", {forge(21)}, "invalid signature"},
        {"forged last", {forge(COUNT - 1)}, "invalid signature"},
        {"mismatch before a forgery", {forge(COUNT - 1), mismatch(20)}, "JOURNAL_MISMATCH"},
        {"forgery before a mismatch", {forge(21), mismatch(COUNT - 2)}, "invalid signature"},
        {"first of faults in several shares",
         {forge(35), mismatch(3), forge(17), mismatch(30)},
         "JOURNAL_MISMATCH"},
        // The id and stream checks run in file order after the record's own checks of earlier
        // records, so they win over any later record's fault.
        {"repeated id before a forgery", {repeat_draft_id(10, 2), forge(11)}, "JOURNAL_CORRUPT"},
        {"forgery before a repeated id", {forge(9), repeat_draft_id(10, 2)}, "invalid signature"},
        {"repeated id of a forged record", {forge(11), repeat_draft_id(11, 1)}, "JOURNAL_CORRUPT"},
        {"stream conflict before a forgery",
         {reopen(10), reopen(12), forge(13)},
         "JOURNAL_STREAM_CONFLICT"},
        {"forgery before a stream conflict",
         {forge(11), reopen(10), reopen(12)},
         "invalid signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case damages its own copy of the undamaged journal.
        std::vector<Record> records = journal;
        for (const Damage& damage : c.damages) damage(records);
        expect_outcome(check(std::move(records)), c.error);
    }
}

}  // namespace
}  // namespace zarvo_wallet_core
