/*
 * Tests the journal and metadata formats and the core's writing of them. The readers (read_record,
 * parse_journal, parse_metadata) are checked for which field shapes they take, including the array
 * form, and every refused journal must report JOURNAL_CORRUPT. The writer is checked for compact
 * output with null for absent optional values. The file tests run a real core over a temporary
 * store: persisted records must read back equal and in order, nothing is written without an
 * address, and a failed journal write blocks the store until it is opened again, while a failed
 * metadata write does not.
 */
#include "wallet-core/journal.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core_probe.hpp"
#include "record_shape.hpp"
#include "wallet-core/json_text.hpp"
#include "zarvo_testing/files.hpp"

namespace zarvo_wallet_core {
namespace {

using base::json::Value;
using test::FieldShape;
using test::Shape;
using Probe = WalletCoreProbe;

// The hex values below are plain fixtures, chosen only to differ from one another.
const std::string OWNER = "0x52908400098527886e0f7030069857d2e4169ee7";
const std::string GROUP_ID = "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";
const std::string OPERATION_ID = "123e4567-e89b-42d3-a456-426614174000";

const std::string DRAFT =
    R"({"draftId":"223e4567-e89b-42d3-a456-426614174000","kind":"private","groupId":")" + GROUP_ID +
    R"(","groupName":"Team","asset":"QLP","recipient":"0x1111111111111111111111111111111111111111",)"
    R"("amount":"1.5","amountBaseUnits":"1500","expiresAt":1700000060000})";
const std::string PREPARED =
    R"({"kind":"private","groupId":")" + GROUP_ID + R"(","chainId":"263031","from":")" + OWNER +
    R"(","recipient":"0x1111111111111111111111111111111111111111","amount":"1500",)"
    R"("balance":"9000","nonce":"7","gas":"500000","gasPrice":"0","deadline":"1700000600",)"
    R"("forwarder":"0x2222222222222222222222222222222222222222",)"
    R"("token":"0x3333333333333333333333333333333333333333"})";
const std::string GROUP =
    R"({"id":")" + GROUP_ID +
    R"(","name":"Team","forwarder":"0x2222222222222222222222222222222222222222",)"
    R"("token":"0x3333333333333333333333333333333333333333",)"
    R"("store":"0x4444444444444444444444444444444444444444","symbol":"QLP","decimals":18})";
const std::string SUBMISSION =
    R"({"operationId":")" + OPERATION_ID + R"(","groupId":")" + GROUP_ID +
    R"(","request":{"from":")" + OWNER +
    R"(","to":"0x3333333333333333333333333333333333333333","value":"0","gas":"500000",)"
    R"("nonce":"7","deadline":"1700000600","data":"0xa9059cbb","signature":"0x1b"}})";
// REMOTE reports transactionHash 0xfeed while RECORD's expectedHash is 0xbeef, so the view tests
// can tell which of the two hashes was used.
const std::string REMOTE =
    R"({"operationId":")" + OPERATION_ID + R"(","kind":"private","groupId":")" + GROUP_ID +
    R"(","from":")" + OWNER +
    R"(","recipient":"0x1111111111111111111111111111111111111111","amount":"1500",)"
    R"("status":"submitted","transactionHash":"0xfeed","paladinTransactionId":"tx-1",)"
    R"("failureCode":null,"createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:01:00Z"})";
const std::string RECORD = R"({"view":)" + DRAFT + R"(,"prepared":)" + PREPARED + R"(,"group":)" +
                           GROUP + R"(,"submission":)" + SUBMISSION +
                           R"(,"expectedHash":"0xbeef","status":"submitted","remote":)" + REMOTE +
                           "}";

// A parse failure is recorded and an empty Record returned, so the calling test goes on and fails
// on its own checks.
Record record_from(const std::string& text) {
    auto record = read_record(Value::parse(text));
    EXPECT_TRUE(record.has_value()) << record.error();
    return record.value_or(Record{});
}

/// A native record whose optional values are all absent.
Record native_record() {
    // Starts from the full private RECORD and clears every group field, so the only difference
    // from a private record is that kind and its absent values.
    Record record = record_from(RECORD);
    record.draft.kind = wire::Kind::Native;
    record.draft.group_id.reset();
    record.draft.group_name.reset();
    record.prepared.kind = wire::Kind::Native;
    record.prepared.group_id.reset();
    record.group.reset();
    // A native submission carries a raw transaction instead of the forwarded request a private one
    // has.
    record.submission = wire::NativeBody{OPERATION_ID, "0xf86c"};
    record.expected_hash = "0xbeef";
    record.status = LocalStatus::Saved;
    record.remote.reset();
    return record;
}

TEST(JournalShape, Record) {
    // The fields marked true are the record's optional ones: group, expectedHash and remote.
    const FieldShape fields[] = {{"view", Shape::Record},
                                 {"prepared", Shape::Record},
                                 {"group", Shape::Record, true},
                                 {"submission", Shape::Record},
                                 {"expectedHash", Shape::Text, true},
                                 {"status", Shape::Enum},
                                 {"remote", Shape::Record, true}};
    test::check_record_shape(test::over_text(read_record), RECORD, fields);
}

TEST(JournalShape, Journal) {
    const FieldShape fields[] = {{"version", Shape::Unsigned},
                                 {"chainId", Shape::Text},
                                 {"owner", Shape::Text},
                                 {"records", Shape::List}};
    test::check_record_shape(
        parse_journal,
        R"({"version":1,"chainId":"263031","owner":")" + OWNER + R"(","records":[)" + RECORD + "]}",
        fields);
}

TEST(JournalShape, MetadataArrayMayLeaveOutTheFlag) {
    // The flag defaults to false when left out, yet null is not a boolean.
    const FieldShape fields[] = {{"address", Shape::Text},
                                 {"backup_saved", Shape::Boolean, true, true}};
    test::check_record_shape(parse_metadata,
                             R"({"address":")" + OWNER + R"(","backup_saved":true})", fields, 1);
    // With the flag left out, the metadata still reads and backup_saved comes out false.
    const auto missing = parse_metadata(R"({"address":")" + OWNER + R"("})");
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->backup_saved);
    // In the array form a null in the flag's place is refused, even though leaving the flag out of
    // the object is accepted.
    EXPECT_FALSE(parse_metadata(R"([")" + OWNER + R"(",null])"));
}

/// A journal of `count` copies of RECORD; the one at `stranger` (if any) carries an unknown key.
std::string long_journal(std::size_t count, std::size_t stranger) {
    // Passing stranger == count means no record gets the key, since i never reaches count.
    std::string records;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) records += ',';
        // Drops RECORD's closing brace and appends an unknown key before closing it again.
        records += i == stranger ? RECORD.substr(0, RECORD.size() - 1) + R"(,"note":1})" : RECORD;
    }
    // The owner is "x" on purpose: the reader checks shape, not values.
    return R"({"version":1,"chainId":"263031","owner":"x","records":[)" + records + "]}";
}

TEST(Journal, FileFaultsAreAllCorrupt) {
    const std::string journal =
        R"({"version":1,"chainId":"263031","owner":")" + OWNER + R"(","records":[)" + RECORD + "]}";
    // Long enough for the records to be read on several threads.
    constexpr std::size_t LONG = 40;
    struct Case {
        std::string text;
        bool accepted;
    };
    // Each case pairs a text with whether parse_journal must accept it.
    const Case cases[] = {
        {journal + "\n", true},
        {R"([1,"263031",")" + OWNER + R"(",[]])", true},
        // Values are the opener's concern, not the reader's.
        {R"({"version":2,"chainId":"1","owner":"x","records":[]})", true},
        {R"({"version":4294967296,"chainId":"263031","owner":"x","records":[]})", false},
        {journal + "x", false},
        // The size bound counts trailing white space too.
        {journal + std::string(storage::MAX_FILE_BYTES - journal.size(), ' '), true},
        {journal + std::string(storage::MAX_FILE_BYTES + 1 - journal.size(), ' '), false},
        {R"({"version":1,"chainId":"263031","owner":"x","records":[)" +
             RECORD.substr(0, RECORD.size() - 1) + R"(,"note":1}]})",
         false},
        {R"({"version":1,"chainId":"263031","owner":"x","records":[{"view":)" + DRAFT + "}]}",
         false},
        {long_journal(LONG, LONG), true},
        {long_journal(LONG, 0), false},
        {long_journal(LONG, LONG / 2), false},
        {long_journal(LONG, LONG - 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        const auto got = parse_journal(c.text);
        EXPECT_EQ(got.has_value(), c.accepted);
        // Whatever the fault, a refusal reports the single code JOURNAL_CORRUPT.
        if (!got) {
            EXPECT_EQ(got.error(), "JOURNAL_CORRUPT");
        }
    }
}

TEST(Journal, RecordViewPrefersTheReportedHash) {
    struct Case {
        const char* name;
        std::optional<std::string> expected_hash;
        std::optional<wire::RemoteOperation> remote;
        std::optional<std::string> hash;
    };
    // The cases vary only expected_hash and remote, so the view's hash shows which source won: the
    // remote hash when one is reported, otherwise expectedHash, otherwise none.
    const Record base = record_from(RECORD);
    wire::RemoteOperation no_hash = *base.remote;
    no_hash.transaction_hash.reset();
    const Case cases[] = {
        {"native before any report", "0xbeef", std::nullopt, "0xbeef"},
        {"report without a hash", "0xbeef", no_hash, "0xbeef"},
        {"report with a hash", "0xbeef", base.remote, "0xfeed"},
        {"group transfer before any report", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record record = base;
        record.expected_hash = c.expected_hash;
        record.remote = c.remote;
        const OperationView view = record.view();
        EXPECT_EQ(view.operation_id, OPERATION_ID);
        EXPECT_TRUE(view.transfer == record.draft);
        EXPECT_EQ(view.status, record.status);
        EXPECT_EQ(view.transaction_hash, c.hash);
        // The Paladin transaction id comes only from the remote report, so it is absent whenever
        // remote is.
        EXPECT_EQ(view.paladin_transaction_id,
                  c.remote ? std::optional<std::string>("tx-1") : std::nullopt);
        EXPECT_FALSE(view.failure_code.has_value());
    }
}

TEST(Journal, WrittenCompactWithNullsForAbsentValues) {
    // The native record leaves group id, group name, group and remote absent, and these must be
    // written as null rather than dropped.
    const Record native = native_record();
    const Journal journal{1, "263031", OWNER, {native}};
    const std::string draft =
        R"({"draftId":"223e4567-e89b-42d3-a456-426614174000","kind":"native","groupId":null,)"
        R"("groupName":null,"asset":"QLP","recipient":"0x1111111111111111111111111111111111111111",)"
        R"("amount":"1.5","amountBaseUnits":"1500","expiresAt":1700000060000})";
    const std::string written = compact(to_json(journal));
    // Only the part before "prepared" is compared exactly; the tail is then found as one
    // substring, which also fixes the order of the trailing keys.
    EXPECT_EQ(written.substr(0, written.find(R"("prepared")")),
              R"({"version":1,"chainId":"263031","owner":")" + OWNER + R"(","records":[{"view":)" +
                  draft + ",");
    EXPECT_NE(written.find(R"(,"group":null,"submission":{"operationId":")" + OPERATION_ID +
                           R"(","rawTransaction":"0xf86c"},"expectedHash":"0xbeef",)"
                           R"("status":"saved","remote":null}]})"),
              std::string::npos);
    // Metadata is written as an object with address before backup_saved.
    EXPECT_EQ(compact(to_json(Metadata{OWNER, true})),
              R"({"address":")" + OWNER + R"(","backup_saved":true})");
}

class JournalFilesTest : public zarvo_testing::TempDirTest {
  protected:
    WalletCore make_core() {
        // Every core opens the same "store" directory under the test's temporary directory, with a
        // fresh TestClock and the name "instance-1".
        return Probe::make(m_dir / "store", std::make_shared<TestClock>(), "instance-1");
    }
    std::filesystem::path file(std::string_view name) const { return m_dir / "store" / name; }
};

TEST_F(JournalFilesTest, PersistedJournalReadsBackTheSameRecords) {
    WalletCore core = make_core();
    Probe::set_address(core, OWNER);
    // Enough records to be read back on several threads, each told apart by its nonce.
    std::vector<Record> records;
    // 40 records alternate native and private, each given its own nonce, so a lost, duplicated or
    // reordered record makes the comparison below fail.
    for (std::size_t i = 0; i < 40; ++i) {
        records.push_back(i % 2 == 0 ? native_record() : record_from(RECORD));
        records.back().prepared.nonce = std::to_string(i);
    }
    Probe::records(core) = records;
    ASSERT_TRUE(Probe::persist(core));
    const auto journal = parse_journal(zarvo_testing::file_text(file(storage::JOURNAL_FILE)));
    ASSERT_TRUE(journal.has_value());
    EXPECT_EQ(journal->version, 1u);
    EXPECT_EQ(journal->chain_id, "263031");
    EXPECT_EQ(journal->owner, OWNER);
    // Compares the records read back from the file with the core's in-memory list, in order.
    EXPECT_TRUE(journal->records == Probe::records(core));
    EXPECT_FALSE(Probe::storage_blocked(core));
}

TEST_F(JournalFilesTest, NothingWrittenWithoutAnAddress) {
    WalletCore core = make_core();
    // Without an address, both writes fail with NO_WALLET before touching the store, so no file
    // appears and the store stays unblocked.
    EXPECT_EQ(Probe::persist(core).error(), "NO_WALLET");
    EXPECT_EQ(Probe::save_metadata(core, true).error(), "NO_WALLET");
    EXPECT_FALSE(Probe::storage_blocked(core));
    EXPECT_FALSE(Probe::backup_saved(core));
    EXPECT_FALSE(std::filesystem::exists(file(storage::JOURNAL_FILE)));
    EXPECT_FALSE(std::filesystem::exists(file(storage::METADATA_FILE)));
}

TEST_F(JournalFilesTest, FailedJournalWriteBlocksTheStoreUntilReopened) {
    struct Case {
        const char* name;
        void (*damage)(const std::filesystem::path& journal, std::vector<Record>& records);
        std::string_view code;
    };
    // Each case damages either the journal's path or the records themselves, and names the code
    // persist must then report.
    const Case cases[] = {
        {"a directory planted at the journal",
         [](const std::filesystem::path& journal, std::vector<Record>&) {
             zarvo_testing::plant_dir(journal, 0700);
         },
         "STORAGE_INVALID"},
        {"a journal over the size limit",
         [](const std::filesystem::path&, std::vector<Record>& records) {
             // The asset alone is MAX_FILE_BYTES long, so the written journal must exceed the
             // limit.
             records[0].draft.asset = std::string(storage::MAX_FILE_BYTES, 'a');
         },
         "STORAGE_LIMIT"},
        {"a text that is not UTF-8",
         [](const std::filesystem::path&, std::vector<Record>& records) {
             // A lone 0xff byte is never valid UTF-8, so encoding the record fails.
             records[0].draft.asset = "\xff";
         },
         "ENCODING_FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the store gives each case an empty directory, including removing the directory
        // planted by the first case.
        std::filesystem::remove_all(m_dir / "store");
        {
            WalletCore core = make_core();
            Probe::set_address(core, OWNER);
            Probe::records(core) = {native_record()};
            // An in-flight id is added so the test can check that the failed write clears the set.
            Probe::in_flight(core).insert(OPERATION_ID);
            c.damage(file(storage::JOURNAL_FILE), Probe::records(core));
            const std::vector<Record> before = Probe::records(core);
            const auto status = Probe::persist(core);
            ASSERT_FALSE(status.has_value());
            EXPECT_EQ(status.error(), c.code);
            EXPECT_TRUE(Probe::storage_blocked(core));
            EXPECT_TRUE(Probe::in_flight(core).empty());
            // The failed write leaves the in-memory records as they were before the attempt.
            EXPECT_TRUE(Probe::records(core) == before);
        }
        // Opening the store again starts unblocked.
        EXPECT_FALSE(Probe::storage_blocked(make_core()));
    }
}

TEST_F(JournalFilesTest, MetadataAndFlagChangeTogether) {
    WalletCore core = make_core();
    Probe::set_address(core, OWNER);
    // A successful save sets the in-memory flag and writes the file together.
    ASSERT_TRUE(Probe::save_metadata(core, true));
    EXPECT_TRUE(Probe::backup_saved(core));
    EXPECT_EQ(zarvo_testing::file_text(file(storage::METADATA_FILE)),
              R"({"address":")" + OWNER + R"(","backup_saved":true})");

    std::filesystem::remove(file(storage::METADATA_FILE));
    // A directory in place of the metadata file makes the next write fail.
    zarvo_testing::plant_dir(file(storage::METADATA_FILE), 0700);
    const auto failed = Probe::save_metadata(core, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "STORAGE_INVALID");
    // After the failed write the flag keeps its old value, and unlike a journal failure the store
    // is not blocked.
    EXPECT_TRUE(Probe::backup_saved(core));
    EXPECT_FALSE(Probe::storage_blocked(core));
}

}  // namespace
}  // namespace zarvo_wallet_core
