/*
 * Tests Storage, the private directory that holds the wallet files. Opening it creates the
 * directory owner-only with an empty wallet.lock, or refuses a directory or lock file that is
 * public, a link or the wrong kind. While one Storage is alive, a second opening, in this process
 * or another, is busy. Reads tell a missing file (an empty optional) from an invalid one (wrong
 * mode, kind or size) and from an unreadable link. Writes over MAX_FILE_BYTES change nothing.
 * install only creates a file, while replace overwrites only a regular owner-only file inside the
 * store.
 */
#include "wallet-core/storage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zarvo_testing/files.hpp"

namespace zarvo_wallet_core::storage {
namespace {

namespace fs = std::filesystem;
using zarvo_testing::bytes_of;
using zarvo_testing::file_text;
using zarvo_testing::mode_of;
using zarvo_testing::plant_dir;
using zarvo_testing::plant_file;
using zarvo_testing::plant_link;

// Contents of exactly the size limit, which are accepted; the next line is one byte longer and is
// refused.
const std::string AT_LIMIT(MAX_FILE_BYTES, 'j');
const std::string OVER_LIMIT(MAX_FILE_BYTES + 1, 'j');

/// An open store in the fresh directory's "store".
class StorageTest : public zarvo_testing::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        auto opened = Storage::open(m_dir / "store");
        ASSERT_TRUE(opened) << opened.error();
        // Held open for the whole test, so the store stays locked until m_storage is reset.
        m_storage.emplace(std::move(*opened));
    }

    // The directory as the storage recorded it, which the canonical-path test shows is resolved.
    fs::path store() const { return m_storage->dir(); }

    std::optional<Storage> m_storage;
};

TEST_F(StorageTest, OpenCreatesAnOwnerOnlyDirectoryWithAnEmptyLockFile) {
    EXPECT_EQ(store(), m_dir / "store");
    EXPECT_EQ(mode_of(store()), 0700u);
    EXPECT_EQ(mode_of(store() / "wallet.lock"), 0600u);
    EXPECT_EQ(file_text(store() / "wallet.lock"), "");
    // Dropping the storage keeps the lock file.
    m_storage.reset();
    EXPECT_TRUE(fs::exists(m_dir / "store" / "wallet.lock"));
}

TEST_F(StorageTest, OpenRemembersTheCanonicalPath) {
    plant_dir(m_dir / "real", 0755);
    plant_link(m_dir / "real", m_dir / "alias");
    // The link and the "." are resolved, and the missing last component is created under the real
    // directory.
    const auto opened = Storage::open(m_dir / "alias" / "." / "data");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->dir(), m_dir / "real" / "data");
}

TEST_F(StorageTest, OpenRefusesWhatIsNotAPrivateStore) {
    plant_dir(m_dir / "public", 0755);
    plant_dir(m_dir / "private", 0700);
    plant_link(m_dir / "private", m_dir / "link");
    plant_file(m_dir / "file", "", 0700);
    plant_dir(m_dir / "lock_public", 0700);
    plant_file(m_dir / "lock_public" / "wallet.lock", "", 0644);
    plant_dir(m_dir / "lock_link", 0700);
    plant_file(m_dir / "lock_target", "", 0600);
    plant_link(m_dir / "lock_target", m_dir / "lock_link" / "wallet.lock");
    plant_dir(m_dir / "lock_dir", 0700);
    plant_dir(m_dir / "lock_dir" / "wallet.lock", 0700);

    struct Case {
        fs::path path;
        base::Code expected;
    };
    const Case cases[] = {
        {m_dir / "public", "APP_DATA_INVALID"},
        {m_dir / "link", "APP_DATA_INVALID"},  // the last component is not followed
        {m_dir / "file", "APP_DATA_INVALID"},
        {m_dir / "missing" / "store", "APP_DATA_CREATE_FAILED"},
        {m_dir / "lock_public", "PROCESS_LOCK_FAILED"},
        {m_dir / "lock_link", "PROCESS_LOCK_FAILED"},
        {m_dir / "lock_dir", "PROCESS_LOCK_FAILED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto opened = Storage::open(c.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.expected);
    }
    // A refused opening leaves the existing modes as they were.
    EXPECT_EQ(mode_of(m_dir / "public"), 0755u);
    EXPECT_EQ(mode_of(m_dir / "lock_public" / "wallet.lock"), 0644u);
}

TEST_F(StorageTest, SecondOpeningInThisProcessIsBusyUntilTheFirstIsDropped) {
    const auto second = Storage::open(m_dir / "store");
    ASSERT_FALSE(second);
    // The first opening from SetUp still holds the store, so a second one in this process is busy.
    EXPECT_EQ(second.error(), "APP_DATA_BUSY");
    m_storage.reset();
    EXPECT_TRUE(Storage::open(m_dir / "store"));
}

TEST_F(StorageTest, OpeningHeldByAnotherProcessIsBusy) {
    m_storage.reset();
    const fs::path path = m_dir / "store";
    {
        // The child process opens the store and keeps it while `child` is alive; leaving the block
        // releases it.
        const zarvo_testing::ChildHolding child([&] { return Storage::open(path); });
        ASSERT_TRUE(child.took());
        const auto busy = Storage::open(path);
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error(), "APP_DATA_BUSY");
    }
    EXPECT_TRUE(Storage::open(path));
}

TEST_F(StorageTest, ReadTellsAbsentFromInvalidFromUnreadable) {
    plant_file(store() / "journal.json", "[]", 0600);
    plant_file(store() / "public.json", "{}", 0644);
    plant_file(store() / "exact.json", AT_LIMIT, 0600);
    plant_file(store() / "over.json", OVER_LIMIT, 0600);
    plant_dir(store() / "dir.json", 0700);
    plant_link(store() / "journal.json", store() / "link.json");

    struct Case {
        const char* name;
        base::Result<std::optional<std::string>> expected;
    };
    // A missing file reads as an empty optional, not an error. An oversized file is refused by its
    // size before reading. A public file or a directory is STORAGE_INVALID, while a link, even to
    // a store file, fails as unreadable.
    const Case cases[] = {
        {"journal.json", "[]"},
        {"missing.json", std::nullopt},
        {"exact.json", AT_LIMIT},
        {"over.json", std::unexpected("STORAGE_INVALID")},  // refused by its size, not read
        {"public.json", std::unexpected("STORAGE_INVALID")},
        {"dir.json", std::unexpected("STORAGE_INVALID")},
        {"link.json", std::unexpected("STORAGE_READ_FAILED")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = m_storage->read(c.name);
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (!read) {
            EXPECT_EQ(read.error(), c.expected.error());
        } else if (!*c.expected) {
            EXPECT_FALSE(*read);
        } else {
            ASSERT_TRUE(*read);
            EXPECT_EQ(std::string((*read)->begin(), (*read)->end()), **c.expected);
        }
    }
}

TEST_F(StorageTest, WritesAboveTheLimitTouchNothing) {
    plant_file(store() / "journal.json", "old", 0600);
    // Both writes are refused, and afterwards the store holds no new or temporary file and
    // journal.json keeps its old text.
    const auto installed = m_storage->install("metadata.json", bytes_of(OVER_LIMIT));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "STORAGE_LIMIT");
    const auto replaced = m_storage->replace("journal.json", bytes_of(OVER_LIMIT));
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "STORAGE_LIMIT");
    EXPECT_EQ(file_text(store() / "journal.json"), "old");
    EXPECT_EQ(names_in(store()), (std::vector<std::string>{"journal.json", "wallet.lock"}));

    // A write of exactly MAX_FILE_BYTES succeeds for both install and replace.
    EXPECT_TRUE(m_storage->install("metadata.json", bytes_of(AT_LIMIT)));
    EXPECT_TRUE(m_storage->replace("journal.json", bytes_of(AT_LIMIT)));
    EXPECT_EQ(file_text(store() / "metadata.json"), AT_LIMIT);
    EXPECT_EQ(file_text(store() / "journal.json"), AT_LIMIT);
}

TEST_F(StorageTest, InstallCreatesButNeverOverwrites) {
    ASSERT_TRUE(m_storage->install("wallet.json", bytes_of("first")));
    EXPECT_EQ(mode_of(store() / "wallet.json"), 0600u);
    // A second install over an existing file fails and keeps the first contents, with no leftover
    // file.
    const auto again = m_storage->install("wallet.json", bytes_of("second"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "DESTINATION_EXISTS_OR_WRITE_FAILED");
    EXPECT_EQ(file_text(store() / "wallet.json"), "first");
    EXPECT_EQ(names_in(store()), (std::vector<std::string>{"wallet.json", "wallet.lock"}));
}

TEST_F(StorageTest, ReplaceOverwritesOnlyAStoreFile) {
    plant_file(store() / "journal.json", "old", 0600);
    plant_file(store() / "public.json", "public", 0644);
    plant_file(m_dir / "outside", "outside", 0600);
    plant_link(m_dir / "outside", store() / "link.json");
    plant_dir(store() / "dir.json", 0700);

    struct Case {
        const char* name;
        base::Status expected;
    };
    // replace creates a missing file with mode 0600. It refuses a public file and a directory. A
    // link is neither followed nor replaced, so the outside file keeps its text and the link stays
    // a link.
    const Case cases[] = {
        {"journal.json", {}},
        {"missing.json", {}},
        {"public.json", std::unexpected("STORAGE_INVALID")},
        {"link.json", std::unexpected("STORAGE_READ_FAILED")},
        {"dir.json", std::unexpected("STORAGE_INVALID")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_storage->replace(c.name, bytes_of("new")), c.expected);
    }
    EXPECT_EQ(file_text(store() / "journal.json"), "new");
    EXPECT_EQ(file_text(store() / "missing.json"), "new");
    EXPECT_EQ(mode_of(store() / "missing.json"), 0600u);
    EXPECT_EQ(file_text(store() / "public.json"), "public");
    EXPECT_EQ(mode_of(store() / "public.json"), 0644u);
    EXPECT_EQ(file_text(m_dir / "outside"), "outside");
    EXPECT_TRUE(fs::is_symlink(store() / "link.json"));
}

}  // namespace
}  // namespace zarvo_wallet_core::storage
