/*
 * Tests the private-token state: reading the pending file from storage with StateZ::open, building
 * the view a snapshot shows, writing chrono times and saving the journal through a WalletCore. The
 * open tests plant text at zarvo-pending.json in a fresh store and then open it, checking either
 * the entries read or the exact error code. Most tables start from one canonical file, change it
 * with a lambda, write it compactly and compare the outcome. The view tests build a StateZ by
 * hand, and the journal tests reach the core's private state through WalletCoreProbe.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "core_probe.hpp"
#include "local-signer/canonical.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/storage.hpp"
#include "wallet-core/zarvo_state.hpp"
#include "zarvo_testing/files.hpp"

namespace zarvo_wallet_core::zarvo {
namespace {

using base::json::Value;
using zarvo_testing::plant_file;

// The journal's address is compared with this owner as text: the same address with one upper-case
// letter gives ZARVO_JOURNAL_MISMATCH.
constexpr std::string_view OWNER = "0x19e7e376e7c213b7e7e7e46cc70a5dd086daff2a";
constexpr std::string_view RECIPIENT = "0x1111111111111111111111111111111111111111";
constexpr std::string_view ID_A = "6f1c1f5e-8b1a-4c8e-9d2e-0a4b3c2d1e0f";
constexpr std::string_view ID_B = "0b7d4a2e-3f6c-4e1a-8b9d-5c2e1f0a3b4d";

// The key order here is also the positional order: the "entry as an array" case pushes these
// values in items() order and still opens.
Value entry(std::string_view id) {
    return Value{{"id", id},
                 {"recipient", RECIPIENT},
                 {"amount", "15000"},
                 {"createdAt", "2024-05-01T10:00:00.25Z"},
                 {"expiresAt", 1714557780}};
}

/// A pending file as the writer makes it, with one entry.
Value pending_file() {
    // The "as an array" case rebuilds this file as token, address, pending, so that is the
    // reader's positional order for the file.
    return Value{{"token", TOKEN_CONTRACT}, {"address", OWNER}, {"pending", {entry(ID_A)}}};
}

/// The pending file in a fresh store, opened with the owner or none.
class StateOpenTest : public zarvo_testing::TempDirTest {
  protected:
    // The store is opened before any file is planted, so the store directory exists when plant
    // writes into it.
    void SetUp() override {
        TempDirTest::SetUp();
        auto opened = storage::Storage::open(m_dir / "store");
        ASSERT_TRUE(opened) << opened.error();
        m_storage.emplace(std::move(*opened));
    }

    // Mode 0600 matters: the same file with 0644 is refused as STORAGE_INVALID.
    void plant(std::string_view text) {
        plant_file(m_dir / "store" / "zarvo-pending.json", text, 0600);
    }

    // Passing std::nullopt models a store with no known wallet address, which a file with entries
    // cannot be checked against.
    base::Result<StateZ> open(std::optional<std::string_view> owner = OWNER) {
        return StateZ::open(*m_storage, owner);
    }

    std::optional<storage::Storage> m_storage;
};

// With no file, the state opens for either owner and the token still comes out as TOKEN_CONTRACT.
// It is not ready because no profile or balance has been accepted.
TEST_F(StateOpenTest, NoFileOpensEnabledWithNothingPending) {
    for (const auto owner :
         {std::optional<std::string_view>(OWNER), std::optional<std::string_view>()}) {
        const auto state = open(owner);
        ASSERT_TRUE(state) << state.error();
        EXPECT_TRUE(state->pending.empty());
        const ZarvoView view = state->view(owner, false);
        EXPECT_TRUE(view.enabled);
        EXPECT_FALSE(view.ready);
        EXPECT_EQ(base::to_hex_prefixed(*state->token), TOKEN_CONTRACT);
    }
}

TEST_F(StateOpenTest, ReadsTheFileAndChecksEveryEntry) {
    // An empty error means the file must open, with as many entries as it lists.
    struct Case {
        const char* why;
        std::function<void(Value&)> change;
        std::string_view error;  // empty: opens
        std::optional<std::string_view> owner = OWNER;
    };
    // The ids repeat across the four entries and the file still opens, so only the count is
    // limited here: a fifth entry is refused.
    const auto four = [](Value& f) {
        f["pending"] = {entry(ID_A), entry(ID_B), entry(ID_A), entry(ID_B)};
    };
    // Shape faults (extra or missing keys, wrong types, a 19-byte token) give INVALID_RESPONSE.
    // Well-formed values that are not in canonical text or do not match this wallet give
    // ZARVO_JOURNAL_MISMATCH.
    const Case cases[] = {
        {"as written", [](Value&) {}, ""},
        {"token in upper case without prefix",
         [](Value& f) {
             // The token is matched by its bytes, so dropping the 0x prefix and changing case
             // still opens.
             std::string token(TOKEN_CONTRACT.substr(2));
             for (char& c : token) c = static_cast<char>(std::toupper(c));
             f["token"] = token;
         },
         ""},
        {"token as bytes",
         [](Value& f) {
             const auto bytes = base::from_hex(TOKEN_CONTRACT.substr(2));
             f["token"] = *bytes;
         },
         ""},
        {"as an array",
         [](Value& f) {
             f = Value::array({f["token"], f["address"], f["pending"]});
         },
         ""},
        {"entry as an array",
         [](Value& f) {
             Value e = Value::array();
             for (const auto& [key, value] : f["pending"][0].items()) e.push_back(value);
             f["pending"][0] = e;
         },
         ""},
        {"four entries", four, ""},
        {"five entries",
         [&](Value& f) {
             four(f);
             f["pending"].push_back(entry(ID_A));
         },
         "ZARVO_JOURNAL_MISMATCH"},
        {"zero amount", [](Value& f) { f["pending"][0]["amount"] = "0"; }, ""},
        {"any expiry", [](Value& f) { f["pending"][0]["expiresAt"] = 0; }, ""},
        {"empty list", [](Value& f) { f["pending"] = Value::array(); }, ""},
        {"another token",
         [](Value& f) { f["token"] = "0x1111111111111111111111111111111111111111"; },
         "ZARVO_JOURNAL_MISMATCH"},
        {"owner in upper case",
         [](Value& f) { f["address"] = "0x19E7e376e7c213b7e7e7e46cc70a5dd086daff2a"; },
         "ZARVO_JOURNAL_MISMATCH"},
        {"no owner known", [](Value&) {}, "ZARVO_JOURNAL_MISMATCH", std::nullopt},
        {"upper-case id",
         [](Value& f) { f["pending"][0]["id"] = "6F1C1F5E-8B1A-4C8E-9D2E-0A4B3C2D1E0F"; },
         "ZARVO_JOURNAL_MISMATCH"},
        {"checksummed recipient",
         [](Value& f) {
             f["pending"][0]["recipient"] = "0xAbcdef1111111111111111111111111111111111";
         },
         "ZARVO_JOURNAL_MISMATCH"},
        {"amount with a leading zero", [](Value& f) { f["pending"][0]["amount"] = "015"; },
         "ZARVO_JOURNAL_MISMATCH"},
        {"amount with a point", [](Value& f) { f["pending"][0]["amount"] = "1.5"; },
         "ZARVO_JOURNAL_MISMATCH"},
        {"bad time", [](Value& f) { f["pending"][0]["createdAt"] = "yesterday"; },
         "ZARVO_JOURNAL_MISMATCH"},
        {"extra key", [](Value& f) { f["extra"] = 1; }, "INVALID_RESPONSE"},
        {"extra entry key", [](Value& f) { f["pending"][0]["note"] = ""; }, "INVALID_RESPONSE"},
        {"missing key", [](Value& f) { f.erase("pending"); }, "INVALID_RESPONSE"},
        {"expiry as a string", [](Value& f) { f["pending"][0]["expiresAt"] = "1"; },
         "INVALID_RESPONSE"},
        {"negative expiry", [](Value& f) { f["pending"][0]["expiresAt"] = -1; },
         "INVALID_RESPONSE"},
        {"token of 19 bytes", [](Value& f) { f["token"] = std::string(TOKEN_CONTRACT, 0, 40); },
         "INVALID_RESPONSE"},
    };
    // Each case starts from a fresh copy and plants over the previous case's file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Value file = pending_file();
        c.change(file);
        plant(compact(file));
        const auto state = open(c.owner);
        if (c.error.empty()) {
            ASSERT_TRUE(state) << state.error();
            // The array form cannot be indexed by "pending", and it holds exactly one entry.
            EXPECT_EQ(state->pending.size(), file.is_array() ? 1 : file["pending"].size());
        } else {
            ASSERT_FALSE(state);
            EXPECT_EQ(state.error(), c.error);
        }
    }
}

// Reading and writing round-trip: to_json of the opened entries gives back the planted text byte
// for byte, in file order.
TEST_F(StateOpenTest, KeepsEntriesInFileOrder) {
    Value file = pending_file();
    file["pending"].push_back(entry(ID_B));
    plant(compact(file));
    const auto state = open();
    ASSERT_TRUE(state) << state.error();
    ASSERT_EQ(state->pending.size(), 2u);
    EXPECT_EQ(state->pending[0], (Saved{std::string(ID_A), std::string(RECIPIENT), "15000",
                                        "2024-05-01T10:00:00.25Z", 1714557780}));
    EXPECT_EQ(state->pending[1].id, ID_B);
    EXPECT_EQ(compact(to_json(JournalZ{*state->token, std::string(OWNER), state->pending})),
              compact(file));
}

// The limit is 1 MiB, or 1,048,576 bytes. A non-JSON file one byte over still gives
// RESPONSE_TOO_LARGE, so the size is checked before parsing.
TEST_F(StateOpenTest, RefusesMalformedTextAndOversizedFiles) {
    std::string text = compact(pending_file());
    const struct {
        const char* why;
        std::string content;
        std::string_view error;
    } cases[] = {
        {"trailing text", text + " x", "INVALID_RESPONSE"},
        {"repeated key", R"({"token":"a","token":"b","address":"","pending":[]})",
         "INVALID_RESPONSE"},
        {"empty", "", "INVALID_RESPONSE"},
        {"one byte over 1 MiB", text + std::string(1'048'577 - text.size(), ' '),
         "RESPONSE_TOO_LARGE"},
        {"one byte over 1 MiB, not JSON", std::string(1'048'577, 'x'), "RESPONSE_TOO_LARGE"},
        // Trailing white space pads a valid file to the limit exactly.
        {"exactly 1 MiB", text + std::string(1'048'576 - text.size(), ' '), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        plant(c.content);
        const auto state = open();
        if (c.error.empty()) {
            EXPECT_TRUE(state) << state.error();
        } else {
            ASSERT_FALSE(state);
            EXPECT_EQ(state.error(), c.error);
        }
    }
}

TEST_F(StateOpenTest, StorageReadCodesPassThrough) {
    plant(compact(pending_file()));
    // Widening the file to 0644 makes storage refuse the read, and its code is returned unchanged.
    ASSERT_EQ(::chmod((m_dir / "store" / "zarvo-pending.json").c_str(), 0644), 0);
    EXPECT_EQ(open().error(), "STORAGE_INVALID");
}

// A confirmed incoming operation with a hash, used as an already-accepted history entry.
OperationZ history_op(std::string_view id) {
    return OperationZ{std::string(id),
                      LocalStatus::Confirmed,
                      Direction::Incoming,
                      std::string(RECIPIENT),
                      std::string(OWNER),
                      "1",
                      "2024-01-01T00:00:00Z",
                      "2024-01-01T00:00:01Z",
                      "0xhash",
                      std::nullopt};
}

// Each entry built here has amount 42 base units and expiry 9, so entries differ only by id and
// creation time.
Saved saved(std::string_view id, std::string_view created) {
    return Saved{std::string(id), std::string(RECIPIENT), "42", std::string(created), 9};
}

/// A state with pending entries A then B and an accepted history H1, H2.
StateZ viewed_state() {
    StateZ state;
    state.token = zarvo_local_signer::Address{};
    state.pending = {saved(ID_A, "2024-05-01T10:00:00Z"), saved(ID_B, "2024-05-02T10:00:00Z")};
    state.operations = {history_op("h1"), history_op("h2")};
    state.profile = ProfileZ{};
    state.balance = "1000";
    return state;
}

// B was created a day after A, so it comes first. A pending entry is shown as Unknown and Outgoing
// from the owner to its recipient, with both times set to createdAt and no hash. The second
// argument to view comes back as legacyPending.
TEST(StateViewTest, PendingEntriesComeFirstLatestFirst) {
    const StateZ state = viewed_state();
    const ZarvoView view = state.view(OWNER, true);
    ASSERT_EQ(view.operations.size(), 4u);
    EXPECT_EQ(view.operations[0].operation_id, ID_B);
    EXPECT_EQ(view.operations[1].operation_id, ID_A);
    EXPECT_EQ(view.operations[2], history_op("h1"));
    EXPECT_EQ(view.operations[3], history_op("h2"));
    EXPECT_EQ(view.operations[1],
              (OperationZ{std::string(ID_A), LocalStatus::Unknown, Direction::Outgoing,
                          std::string(OWNER), std::string(RECIPIENT), "42", "2024-05-01T10:00:00Z",
                          "2024-05-01T10:00:00Z", std::nullopt, std::nullopt}));
    EXPECT_TRUE(view.enabled);
    EXPECT_TRUE(view.ready);
    EXPECT_EQ(view.balance, "1000");
    EXPECT_TRUE(view.legacy_pending);
}

// H1, H2 and A are in the history and B is pending, so four operations show. A appears once, from
// the history, at its history position.
TEST(StateViewTest, AnEntryAlreadyInTheHistoryIsNotRepeated) {
    StateZ state = viewed_state();
    state.operations.push_back(history_op(ID_A));
    const ZarvoView view = state.view(OWNER, false);
    ASSERT_EQ(view.operations.size(), 4u);
    EXPECT_EQ(view.operations[0].operation_id, ID_B);
    EXPECT_EQ(view.operations[3], history_op(ID_A));
}

TEST(StateViewTest, PendingIsHiddenWithoutOwnerOrBeforeASnapshot) {
    StateZ state = viewed_state();
    // Without an owner, only the two history operations show and the pending entries stay hidden.
    EXPECT_EQ(state.view(std::nullopt, false).operations.size(), 2u);
    // clear() drops the history, profile and balance, so nothing shows and the view is not ready.
    state.clear();
    const ZarvoView view = state.view(OWNER, false);
    EXPECT_TRUE(view.operations.empty());
    EXPECT_FALSE(view.ready);
    EXPECT_EQ(view.balance, std::nullopt);
    // Clearing keeps what outlives a session.
    EXPECT_TRUE(state.token);
    EXPECT_EQ(state.pending.size(), 2u);
}

// Key names and order are fixed, and a missing balance is written as null rather than omitted.
TEST(StateViewTest, WritesTheFiveKeysCompactly) {
    const ZarvoView view{true, false, std::nullopt, {}, false};
    EXPECT_EQ(
        compact(to_json(view)),
        R"({"enabled":true,"ready":false,"balance":null,"operations":[],"legacyPending":false})");
}

// Times are milliseconds since the epoch. Trailing zeros of the fraction are dropped: 1500 gives
// .5 and 120 ms gives .12. Negative values count back from the previous second: -1 gives
// 23:59:59.999.
TEST(ChronoTimeTest, WritesRfc3339WithinYearsZeroTo9999) {
    struct Case {
        std::int64_t ms;
        std::string_view text;  // empty: "INVALID_TIME"
    };
    // The value 253,402,300,800,000 is the first millisecond of year 10000, and
    // -62,167,219,200,000 is the start of year 0000. Values one step outside either bound, and the
    // int64 extremes, give INVALID_TIME.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1500, "1970-01-01T00:00:01.5Z"},
        {1, "1970-01-01T00:00:00.001Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {1'709'210'096'120, "2024-02-29T12:34:56.12Z"},
        {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
        {253'402'300'800'000, ""},
        {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
        {-62'167'219'200'001, ""},
        {INT64_MIN, ""},
        {INT64_MAX, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        const auto text = chrono_time(c.ms);
        if (c.text.empty()) {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error(), "INVALID_TIME");
        } else {
            ASSERT_TRUE(text) << text.error();
            EXPECT_EQ(*text, c.text);
            // The reader the pending file is checked with takes it back to the same instant.
            EXPECT_EQ(zarvo_local_signer::restricted::timestamp_ms(*text), c.ms);
        }
    }
}

}  // namespace
}  // namespace zarvo_wallet_core::zarvo

namespace zarvo_wallet_core::zarvo {
namespace {

using Probe = WalletCoreProbe;

/// A core over a fresh store with the private-token mode enabled, a wallet address and one
/// pending entry.
class SaveJournalTest : public zarvo_testing::TempDirTest {
  protected:
    // Builds a core with the token set, one pending entry and OWNER as address, so
    // save_zarvo_journal has everything it checks for.
    WalletCore core() {
        WalletCore made = Probe::make(store(), std::make_shared<TestClock>(), "instance");
        Probe::zarvo(made).token =
            *zarvo_local_signer::restricted::canonical_address(TOKEN_CONTRACT);
        Probe::zarvo(made).pending = {saved(ID_A, "2024-05-01T10:00:00Z")};
        Probe::set_address(made, std::string(OWNER));
        return made;
    }

    std::filesystem::path store() const { return m_dir / "store"; }
    std::filesystem::path file() const { return store() / "zarvo-pending.json"; }
};

TEST_F(SaveJournalTest, WritesTheListCompactlyAndReadsItBack) {
    {
        WalletCore c = core();
        ASSERT_TRUE(Probe::save_zarvo_journal(c));
        EXPECT_EQ(zarvo_testing::file_text(file()),
                  compact(to_json(JournalZ{*Probe::zarvo(c).token, std::string(OWNER),
                                           Probe::zarvo(c).pending})));
        // Pruning every entry still leaves the file, with an empty list.
        Probe::zarvo(c).pending.clear();
        ASSERT_TRUE(Probe::save_zarvo_journal(c));
    }
    auto storage = storage::Storage::open(store());
    ASSERT_TRUE(storage);
    const auto state = StateZ::open(*storage, OWNER);
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(state->pending.empty());
    EXPECT_NE(zarvo_testing::file_text(file()).find(R"("pending":[])"), std::string::npos);
}

// The second call lacks both token and address and reports ZARVO_UNAVAILABLE, so the token is
// checked before the address. Neither refusal writes a file or blocks the store.
TEST_F(SaveJournalTest, RefusesWithoutTokenOrAddressAndTouchesNothing) {
    WalletCore c = core();
    Probe::set_address(c, std::nullopt);
    EXPECT_EQ(Probe::save_zarvo_journal(c).error(), "NO_WALLET");
    Probe::zarvo(c).token.reset();
    EXPECT_EQ(Probe::save_zarvo_journal(c).error(), "ZARVO_UNAVAILABLE");
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_FALSE(Probe::storage_blocked(c));
}

// A directory in the file's place makes the write fail: the store is marked blocked, the in-memory
// list stays and the directory is left as it was.
TEST_F(SaveJournalTest, AFailedWriteBlocksTheStoreAndKeepsTheList) {
    WalletCore c = core();
    zarvo_testing::plant_dir(file(), 0700);
    EXPECT_EQ(Probe::save_zarvo_journal(c).error(), "STORAGE_INVALID");
    EXPECT_TRUE(Probe::storage_blocked(c));
    EXPECT_EQ(Probe::zarvo(c).pending.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

// clear_access drops the session-bound profile and balance but keeps the pending list and the
// token.
TEST_F(SaveJournalTest, ClearingAccessKeepsThePendingList) {
    WalletCore c = core();
    Probe::zarvo(c).profile = ProfileZ{};
    Probe::zarvo(c).balance = "5";
    Probe::clear_access(c);
    EXPECT_FALSE(Probe::zarvo(c).profile);
    EXPECT_FALSE(Probe::zarvo(c).balance);
    EXPECT_EQ(Probe::zarvo(c).pending.size(), 1u);
    EXPECT_TRUE(Probe::zarvo(c).token);
}

}  // namespace
}  // namespace zarvo_wallet_core::zarvo
