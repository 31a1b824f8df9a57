/*
 * Exercises WalletCore's opening of a store directory, its create and import of a key file, and
 * its backup export, each judged by error strings and by probing the core's state. StoreFiles
 * describes which store files exist and what they hold; OpenTest::valid_files builds a set that
 * opens cleanly, each case edits a copy, and plant_files wipes the store and writes the files
 * before open() is called. A core holds the store's lock while it lives, so every test lets one
 * core go out of scope before opening the next one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "store_fixture.hpp"
#include "wallet-core/zarvo_state.hpp"

namespace zarvo_wallet_core {
namespace {

using base::json::Value;
using Probe = WalletCoreProbe;
using zarvo_testing::file_text;
using zarvo_testing::mode_of;
using zarvo_testing::plant_file;
using zarvo_testing::plant_link;

/// A store's files before they are planted; each absent one is left out.
struct StoreFiles {
    // When true, the suite's key file is planted as "wallet.json"; when false, no key file is
    // written.
    bool key_file = true;
    // Each optional that is unset leaves its file out of the store entirely.
    std::optional<std::string> metadata;
    std::optional<Value> journal;
    std::optional<Value> pending;
    /// Replaces the journal's compact text when set.
    std::function<std::string(std::string)> edit_journal_text;
};

// Returns the same fixed id and fields on every call, so pushing it several times gives entries
// that are identical.
Value pending_entry() {
    return Value{{"id", "6f1c1f5e-8b1a-4c8e-9d2e-0a4b3c2d1e0f"},
                 {"recipient", zarvo_testing::PAYEE},
                 {"amount", "15000"},
                 {"createdAt", "2024-05-01T10:00:00Z"},
                 {"expiresAt", 1714557780}};
}

// Adds a valid store layout and a planter, so each case can start from that layout and change only
// one thing.
class OpenTest : public StoreTest {
  protected:
    /// A valid store: key file, metadata, a journal of an open native and an open private
    /// record, and one pending private-token transfer.
    StoreFiles valid_files() {
        StoreFiles files;
        files.metadata = metadata_text(s_owner, true);
        // The journal is parsed back into a Value so that cases can edit single fields before it
        // is compacted again.
        files.journal = Value::parse(zarvo_testing::journal_text(
            s_owner, {zarvo_testing::native_record(signer(), 0),
                      zarvo_testing::private_record(signer(), zarvo_testing::signed_group(), 3)}));
        // The pending file names the suite owner and holds one entry, which matches the single
        // expected pending transfer.
        files.pending = Value{
            {"token", zarvo::TOKEN_CONTRACT}, {"address", s_owner}, {"pending", {pending_entry()}}};
        return files;
    }

    void plant_files(const StoreFiles& files) {
        // Wiping the directory clears whatever the previous case planted. The next plant() call
        // recreates the directory with mode 0700.
        std::filesystem::remove_all(store());
        if (files.key_file) plant("wallet.json", key_text());
        if (files.metadata) plant("metadata.json", *files.metadata);
        if (files.journal) {
            std::string text = compact(*files.journal);
            // Editing the compact text rather than the Value allows corruptions that a Value
            // cannot hold, such as repeated keys or bytes after the closing brace.
            if (files.edit_journal_text) text = files.edit_journal_text(text);
            plant("journal.json", text);
        }
        if (files.pending) plant("zarvo-pending.json", compact(*files.pending));
    }
};

// A valid store opens locked, with its address, backup flag, both records and the pending entry
// loaded, and with generation 0.
TEST_F(OpenTest, ValidStoreOpensLockedWithEverythingLoaded) {
    plant_files(valid_files());
    auto core = open();
    ASSERT_TRUE(core) << core.error();
    EXPECT_FALSE(Probe::unlocked(*core));
    EXPECT_TRUE(Probe::has_wallet(*core));
    EXPECT_EQ(Probe::address(*core), s_owner);
    EXPECT_TRUE(Probe::backup_saved(*core));
    EXPECT_EQ(Probe::records(*core).size(), 2u);
    EXPECT_EQ(Probe::zarvo(*core).pending.size(), 1u);
    EXPECT_FALSE(Probe::storage_blocked(*core));
    EXPECT_EQ(Probe::generation(*core), 0u);
}

// Each case applies one change to an otherwise valid store and expects open() to fail with that
// exact error string.
TEST_F(OpenTest, EachCorruptionHasItsCode) {
    struct Case {
        const char* why;
        std::function<void(StoreFiles&)> change;
        std::string_view error;
    };
    // Returns a reference to the first record, which is the open native record because valid_files
    // lists it first.
    const auto record = [](StoreFiles& f) -> Value& { return (*f.journal)["records"][0]; };
    const Case cases[] = {
        {"unknown key in the journal", [](StoreFiles& f) { (*f.journal)["note"] = 1; },
         "JOURNAL_CORRUPT"},
        {"unknown key in a record", [&](StoreFiles& f) { record(f)["note"] = 1; },
         "JOURNAL_CORRUPT"},
        {"repeated key",
         [](StoreFiles& f) {
             f.edit_journal_text = [](std::string text) {
                 // Position 1 falls just after the compact text's opening brace, so the object now
                 // starts {"version":1,"version":... and carries a duplicate key.
                 return text.insert(1, R"("version":1,)");
             };
         },
         "JOURNAL_CORRUPT"},
        {"text after the value",
         [](StoreFiles& f) { f.edit_journal_text = [](std::string text) { return text + "x"; }; },
         "JOURNAL_CORRUPT"},
        {"record without status", [&](StoreFiles& f) { record(f).erase("status"); },
         "JOURNAL_CORRUPT"},
        {"upper-case draft id",
         [&](StoreFiles& f) {
             // Upper-casing the draft id is enough to be refused, although the value is otherwise
             // unchanged.
             std::string id = record(f)["view"]["draftId"];
             for (char& c : id) c = static_cast<char>(std::toupper(c));
             record(f)["view"]["draftId"] = id;
         },
         "JOURNAL_CORRUPT"},
        {"another version", [](StoreFiles& f) { (*f.journal)["version"] = 2; }, "JOURNAL_MISMATCH"},
        {"another chain id", [](StoreFiles& f) { (*f.journal)["chainId"] = "1"; },
         "JOURNAL_MISMATCH"},
        {"1001 records",
         [&](StoreFiles& f) {
             // The record is copied before the array is replaced, because record(f) refers into
             // that array.
             const Value one = record(f);
             (*f.journal)["records"] = Value::array();
             // The 1001 copies go one past the 1000 records that AThousandRecordsLoad shows are
             // accepted.
             for (int i = 0; i < 1001; ++i) (*f.journal)["records"].push_back(one);
         },
         "JOURNAL_MISMATCH"},
        {"journal without key file", [](StoreFiles& f) { f.key_file = false; }, "JOURNAL_MISMATCH"},
        {"owner unlike the metadata",
         [](StoreFiles& f) { f.metadata = metadata_text(zarvo_testing::PAYEE, false); },
         "JOURNAL_MISMATCH"},
        {"upper-case owner",
         [](StoreFiles& f) {
             // Without metadata, only the journal names the owner, so the upper-case form is
             // checked on its own.
             f.metadata.reset();
             std::string owner = s_owner;
             // replace(0, 2, "") strips the "0x" prefix, so only the hex digits are upper-cased.
             // The prefix is then put back in lower case.
             for (char& c : owner.replace(0, 2, "")) c = static_cast<char>(std::toupper(c));
             (*f.journal)["owner"] = "0x" + owner;
         },
         "noncanonical address"},
        {"two open native records",
         [](StoreFiles& f) {
             (*f.journal)["records"].push_back(to_json(zarvo_testing::native_record(signer(), 1)));
         },
         "JOURNAL_STREAM_CONFLICT"},
        {"tampered raw transaction",
         [&](StoreFiles& f) {
             std::string raw = record(f)["submission"]["rawTransaction"];
             // A digit of the signature's s.
             char& digit = raw[raw.size() - 10];
             // Any digit other than '0' becomes '0', and '0' becomes '1', so the byte always
             // differs from the original.
             digit = digit == '0' ? '1' : '0';
             record(f)["submission"]["rawTransaction"] = raw;
         },
         "native payload mismatch"},
        {"record signed by another key",
         [](StoreFiles& f) {
             const auto other = test_signer();
             Value foreign = to_json(zarvo_testing::native_record(other, 9));
             // With "from" rewritten to the owner, the signature is the only thing that ties the
             // record to the other key.
             foreign["prepared"]["from"] = s_owner;
             (*f.journal)["records"] = Value::array({foreign});
         },
         "native payload mismatch"},
        {"five pending entries",
         [](StoreFiles& f) {
             // Four more entries on top of the one from valid_files make five.
             for (int i = 0; i < 4; ++i) (*f.pending)["pending"].push_back(pending_entry());
         },
         "ZARVO_JOURNAL_MISMATCH"},
        {"pending file over 1 MiB",
         [](StoreFiles& f) { (*f.pending)["pending"][0]["createdAt"] = std::string(1 << 20, 'x'); },
         "RESPONSE_TOO_LARGE"},
        {"pending file of another owner",
         [](StoreFiles& f) { (*f.pending)["address"] = zarvo_testing::PAYEE; },
         "ZARVO_JOURNAL_MISMATCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from a fresh copy of the valid files, so no change carries over into
        // the next case.
        StoreFiles files = valid_files();
        c.change(files);
        plant_files(files);
        const auto core = open();
        ASSERT_FALSE(core);
        EXPECT_EQ(core.error(), c.error);
    }
}

// Checks the size limit at its edge: a file of exactly 1,048,576 bytes opens, and one byte more is
// refused.
TEST_F(OpenTest, PendingFileOneByteOverItsLimitFails) {
    StoreFiles files = valid_files();
    const std::string text = compact(*files.pending);
    // The pending file is left out here and planted by hand below. Each iteration's plant
    // overwrites the previous one.
    files.pending.reset();
    plant_files(files);
    for (const std::size_t size : {std::size_t{1'048'576}, std::size_t{1'048'577}}) {
        SCOPED_TRACE(size);
        // Trailing white space keeps the file valid up to the limit.
        plant("zarvo-pending.json", text + std::string(size - text.size(), ' '));
        // The core is scoped to the loop body, so the first core releases the lock before the
        // second open; otherwise that open would report APP_DATA_BUSY.
        const auto core = open();
        if (size == 1'048'576) {
            EXPECT_TRUE(core) << core.error();
        } else {
            ASSERT_FALSE(core);
            EXPECT_EQ(core.error(), "RESPONSE_TOO_LARGE");
        }
    }
}

TEST_F(OpenTest, FailedOpenReleasesTheLock) {
    StoreFiles files = valid_files();
    (*files.journal)["version"] = 2;
    plant_files(files);
    ASSERT_EQ(open().error(), "JOURNAL_MISMATCH");
    // Nobody holds the lock any longer, in this process or another.
    zarvo_testing::ChildHolding child([&] { return storage::Storage::open(store()).has_value(); });
    EXPECT_TRUE(child.took());
}

// Each case edits the valid store into a form that must still open, then checks the resulting
// address, backup flag and record count.
TEST_F(OpenTest, AcceptedForms) {
    struct Case {
        const char* why;
        std::function<void(StoreFiles&)> change;
        std::optional<std::string> address;
        bool backup_saved;
        std::size_t records;
    };
    const Case cases[] = {
        {"journal as an array with no records",
         [](StoreFiles& f) {
             // The positional form lists, in order, the version, the chain id, the owner and an
             // empty array of records.
             f.journal = Value::array({1, "263031", s_owner, Value::array()});
         },
         s_owner, true, 0},
        {"record without the optional keys it has no value for",
         [](StoreFiles& f) {
             (*f.journal)["records"].erase(1);
             (*f.journal)["records"][0].erase("group");
             (*f.journal)["records"][0].erase("remote");
         },
         s_owner, true, 1},
        // The journal names the owner, so the pending file is held to it.
        {"metadata lost", [](StoreFiles& f) { f.metadata.reset(); }, s_owner, false, 2},
        {"metadata garbage", [](StoreFiles& f) { f.metadata = "garbage"; }, s_owner, false, 2},
        {"metadata without journal or pending file",
         [](StoreFiles& f) {
             // With only the key file and metadata left, both the address and the backup flag come
             // from the metadata.
             f.journal.reset();
             f.pending.reset();
         },
         s_owner, true, 0},
        {"metadata holding only the address",
         [](StoreFiles& f) {
             f.metadata = R"({"address":")" + s_owner + "\"}";
             f.journal.reset();
             f.pending.reset();
         },
         s_owner, false, 0},
        {"metadata without key file",
         [](StoreFiles& f) {
             // Without a key file, the metadata's address is not reported.
             f.key_file = false;
             f.journal.reset();
             f.pending.reset();
         },
         std::nullopt, false, 0},
        {"empty metadata object",
         [](StoreFiles& f) {
             f.metadata = "{}";
             f.journal.reset();
             f.pending.reset();
         },
         std::nullopt, false, 0},
        {"metadata with a null backup flag",
         [](StoreFiles& f) {
             // A null backup flag leaves no address reported, even though the key file is present.
             f.metadata = R"({"address":")" + s_owner + R"(","backup_saved":null})";
             f.journal.reset();
             f.pending.reset();
         },
         std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        StoreFiles files = valid_files();
        c.change(files);
        plant_files(files);
        // The core must be non-const here, because the probes read through a reference to it.
        auto core = open();
        ASSERT_TRUE(core) << core.error();
        EXPECT_EQ(Probe::address(*core), c.address);
        EXPECT_EQ(Probe::backup_saved(*core), c.backup_saved);
        EXPECT_EQ(Probe::records(*core).size(), c.records);
    }
}

TEST_F(OpenTest, AThousandRecordsLoad) {
    StoreFiles files = valid_files();
    // Only the first may be open; the rest are confirmed.
    std::vector<Record> records;
    // Nonce 0 stays open and every later record is confirmed, because two open native records are
    // refused with JOURNAL_STREAM_CONFLICT.
    for (std::uint64_t nonce = 0; nonce < 1000; ++nonce) {
        Record record = zarvo_testing::native_record(signer(), nonce);
        records.push_back(nonce == 0 ? std::move(record) : zarvo_testing::confirmed(record));
    }
    files.journal = Value::parse(zarvo_testing::journal_text(s_owner, std::move(records)));
    plant_files(files);
    auto core = open();
    ASSERT_TRUE(core) << core.error();
    EXPECT_EQ(Probe::records(*core).size(), 1000u);
}

// Opening a directory that does not yet exist creates it with mode 0700, holding only the lock
// file. Each of the two successive openings gets a distinct instance id.
TEST_F(OpenTest, NewDirectoryOpensEmptyAndEachOpeningHasItsInstance) {
    const auto dir = m_dir / "fresh";
    std::set<std::string> instances;
    for (int i = 0; i < 2; ++i) {
        // The core is declared inside the loop, so it is destroyed and its lock released before
        // the second iteration opens the store again.
        const auto core = WalletCore::open(dir, m_clock);
        ASSERT_TRUE(core) << core.error();
        EXPECT_FALSE(Probe::has_wallet(*core));
        EXPECT_EQ(Probe::address(*core), std::nullopt);
        EXPECT_TRUE(instances.insert(Probe::instance(*core)).second);
    }
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"wallet.lock"});
}

// A second open while the first core lives reports APP_DATA_BUSY. After that core is gone, a key
// file with mode 0644 makes the store fail with STORAGE_INVALID.
TEST_F(OpenTest, StoreFileProblemsEndTheOpening) {
    plant_files(valid_files());
    {
        const auto core = open();
        ASSERT_TRUE(core);
        EXPECT_EQ(WalletCore::open(store(), m_clock).error(), "APP_DATA_BUSY");
    }
    // The chmod only runs after the block ends, because a live core would still hold the lock.
    ASSERT_EQ(::chmod((store() / "wallet.json").c_str(), 0644), 0);
    EXPECT_EQ(open().error(), "STORAGE_INVALID");
}

class CreateImportTest : public StoreTest {};

// Create unlocks the core and writes metadata with backup_saved false. Both create and import are
// then refused while the key file exists.
TEST_F(CreateImportTest, CreateUnlocksOnceAndRefusesASecondKeyFile) {
    auto core = open();
    ASSERT_TRUE(core) << core.error();
    const auto address = core->create(password());
    ASSERT_TRUE(address) << address.error();
    EXPECT_TRUE(Probe::unlocked(*core));
    EXPECT_TRUE(Probe::has_wallet(*core));
    EXPECT_EQ(Probe::address(*core), *address);
    EXPECT_EQ(file_text(store() / "metadata.json"), metadata_text(*address, false));
    EXPECT_EQ(mode_of(store() / "wallet.json"), 0600u);

    // The key file is captured so that the refused calls can be shown to leave it byte for byte
    // unchanged.
    const std::string key_file = file_text(store() / "wallet.json");
    EXPECT_EQ(core->create(password()).error(), "WALLET_EXISTS");
    EXPECT_EQ(core->import(store() / "wallet.json", password()).error(), "WALLET_EXISTS");
    EXPECT_EQ(file_text(store() / "wallet.json"), key_file);
}

TEST_F(CreateImportTest, AnEmptyKeyFileAlreadyCountsAsAWallet) {
    auto core = open();
    ASSERT_TRUE(core);
    // The empty key file is planted after opening, and create still treats it as an existing
    // wallet.
    plant("wallet.json", "");
    EXPECT_EQ(core->create(password()).error(), "WALLET_EXISTS");
    EXPECT_EQ(file_text(store() / "wallet.json"), "");
}

TEST_F(CreateImportTest, CreateWithAShortPasswordLeavesNoKeyFile) {
    auto core = open();
    ASSERT_TRUE(core);
    // A refused password leaves only the lock file behind, with no partial key file.
    EXPECT_EQ(core->create(password("short")).error(), "password must contain 12..1024 bytes");
    EXPECT_FALSE(Probe::has_wallet(*core));
    EXPECT_EQ(names_in(store()), std::vector<std::string>{"wallet.lock"});
}

TEST_F(CreateImportTest, ImportInstallsTheKeyFileByteForByte) {
    // The source lies outside the store and has mode 0644; the installed copy is 0600 regardless.
    const auto source = m_dir / "chosen.json";
    plant_file(source, key_text(), 0644);
    auto core = open();
    ASSERT_TRUE(core);

    // A wrong password installs nothing and leaves the core locked.
    EXPECT_EQ(core->import(source, password("wrong password!")).error(),
              "invalid keystore or password");
    EXPECT_EQ(names_in(store()), std::vector<std::string>{"wallet.lock"});
    EXPECT_FALSE(Probe::unlocked(*core));

    const auto address = core->import(source, password());
    ASSERT_TRUE(address) << address.error();
    EXPECT_EQ(*address, s_owner);
    EXPECT_EQ(file_text(store() / "wallet.json"), key_text());
    EXPECT_EQ(mode_of(store() / "wallet.json"), 0600u);
    EXPECT_TRUE(Probe::unlocked(*core));
    // Unlike create, import records the backup as already saved.
    EXPECT_TRUE(Probe::backup_saved(*core));
    EXPECT_EQ(file_text(store() / "metadata.json"), metadata_text(s_owner, true));
}

TEST_F(CreateImportTest, ImportRefusesASourceOver64KiB) {
    const auto source = m_dir / "big.json";
    // At 65,537 bytes, the source is one byte over 64 KiB (65,536).
    plant_file(source, std::string(65'537, ' '), 0600);
    auto core = open();
    ASSERT_TRUE(core);
    EXPECT_EQ(core->import(source, password()).error(), "invalid file type, permissions or size");
}

// Unlocks the core through the probe, since opening a store always leaves the core locked.
class ExportTest : public StoreTest {
  protected:
    /// An unlocked core over a store with the suite's key file and no backup yet.
    WalletCore unlocked_core() {
        plant("wallet.json", key_text());
        plant("metadata.json", metadata_text(s_owner, false));
        auto core = open();
        EXPECT_TRUE(core) << core.error();
        // The decrypt result is dereferenced without a check. The fixture's SetUpTestSuite already
        // asserted that the same decrypt succeeds.
        Probe::install_signer(
            *core, std::move(*zarvo_local_signer::UnlockedSigner::decrypt(s_key_file, PASSWORD)));
        return std::move(*core);
    }
};

TEST_F(ExportTest, RefusesPathsItMustNotWrite) {
    plant_file(m_dir / "taken.json", "keep", 0600);
    // The link in the test directory points at the store, so writing through it would land inside
    // the wallet.
    plant_link(store(), m_dir / "link");
    auto core = unlocked_core();
    struct Case {
        std::filesystem::path destination;
        std::string_view error;
    };
    const Case cases[] = {
        {store() / "backup.json", "BACKUP_INSIDE_WALLET"},
        {store() / "sub" / ".." / "backup.json", "INVALID_BACKUP_PATH"},  // no such directory
        {m_dir / "link" / "backup.json", "BACKUP_INSIDE_WALLET"},
        {store() / ".." / "store" / "backup.json", "BACKUP_INSIDE_WALLET"},
        {m_dir / "taken.json", "DESTINATION_EXISTS_OR_WRITE_FAILED"},
        {m_dir / "missing" / "backup.json", "INVALID_BACKUP_PATH"},
        {m_dir / "..", "INVALID_BACKUP_PATH"},
        {m_dir / ".", "INVALID_BACKUP_PATH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        EXPECT_EQ(core.export_backup(c.destination).error(), c.error);
    }
    // After every refusal, the existing file, the store's contents and the backup flag are all
    // unchanged.
    EXPECT_EQ(file_text(m_dir / "taken.json"), "keep");
    EXPECT_EQ(names_in(store()),
              (std::vector<std::string>{"metadata.json", "wallet.json", "wallet.lock"}));
    EXPECT_FALSE(Probe::backup_saved(core));
}

// The first export copies the key file with mode 0600 and sets the backup flag in the metadata.
TEST_F(ExportTest, CopiesTheKeyFileAndRecordsTheFirstBackupOnly) {
    auto core = unlocked_core();
    ASSERT_TRUE(core.export_backup(m_dir / "backup.json"));
    EXPECT_EQ(file_text(m_dir / "backup.json"), key_text());
    EXPECT_EQ(mode_of(m_dir / "backup.json"), 0600u);
    EXPECT_TRUE(Probe::backup_saved(core));
    EXPECT_EQ(file_text(store() / "metadata.json"), metadata_text(s_owner, true));

    // A second export leaves the metadata file alone.
    plant("metadata.json", "untouched");
    // The metadata was replaced with "untouched", so any rewrite by this second export would show
    // up in the check below.
    ASSERT_TRUE(core.export_backup(m_dir / "second.json"));
    EXPECT_EQ(file_text(store() / "metadata.json"), "untouched");
}

TEST_F(ExportTest, NeedsTheWalletUnlocked) {
    auto core = unlocked_core();
    // Locking drops the signer, so the export is refused and no file is created.
    core.lock();
    EXPECT_EQ(core.export_backup(m_dir / "backup.json").error(), "LOCKED");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "backup.json"));
}

}  // namespace
}  // namespace zarvo_wallet_core
