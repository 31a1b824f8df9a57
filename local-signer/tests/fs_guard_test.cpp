/*
 * Tests the file helpers that keep private files. write_atomic writes owner-only files whole and
 * leaves no temporary file behind, and read_regular checks what it actually opened. lock_exclusive
 * gives an exclusive lock tied to an owner-only regular file. ensure_private_dir accepts only real
 * 0700 directories, and sync_parent_dir syncs a directory. Each test runs in a fresh temporary
 * directory, m_dir. Listing its entries afterwards shows that no stray temporary files remain, and
 * planted links, modes and contents show that nothing was followed or repaired.
 */
#include "local-signer/fs_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zarvo_testing/files.hpp"

namespace zarvo_local_signer::fs_guard {
namespace {

namespace fs = std::filesystem;
using imp::DirResult;
using imp::LockFailure;
using imp::ReadFailure;
using zarvo_testing::bytes_of;
using zarvo_testing::file_text;
using zarvo_testing::mode_of;
using zarvo_testing::plant_dir;
using zarvo_testing::plant_file;
using zarvo_testing::plant_link;

// Turns read bytes into a string for comparison with file_text.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class FsGuard : public zarvo_testing::TempDirTest {
  protected:
    // The expected lists in the tests are written in alphabetical order.
    std::vector<std::string> names() const { return names_in(m_dir); }
};

TEST_F(FsGuard, WriteCreatesAnOwnerOnlyFileWithExactlyTheBytes) {
    struct Case {
        const char* name;
        std::string content;
        bool overwrite;
    };
    // The large case is 300 KiB, enough to need more than one write call.
    const Case cases[] = {
        {"empty", "", false},  // the key file code creates an empty file first
        {"small", "{\"a\":1}", false},
        {"binary", std::string("\0\xff\n", 3), true},
        {"large", std::string(300 * 1024, 'x'), true},  // spans several write calls
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = m_dir / c.name;
        EXPECT_EQ(write_atomic(path, bytes_of(c.content), c.overwrite), WriteResult::Written);
        EXPECT_EQ(file_text(path), c.content);
        // The mode is 0600 for every case, whatever the umask.
        EXPECT_EQ(mode_of(path), 0600u);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"binary", "empty", "large", "small"}));
}

// Without overwrite, an existing file, a dangling link and a directory all give PersistFailed.
// Afterwards the old file, its 0644 mode and the link are unchanged, and the dangling link's
// target "missing" was not created through it.
TEST_F(FsGuard, WriteWithoutOverwriteNeverReplacesAnythingAndLeavesNoTemporaryFile) {
    plant_file(m_dir / "file", "old", 0644);
    plant_link("missing", m_dir / "dangling");
    plant_dir(m_dir / "dir", 0700);
    for (const char* name : {"file", "dangling", "dir"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_atomic(m_dir / name, bytes_of("new"), false), WriteResult::PersistFailed);
    }
    EXPECT_EQ(file_text(m_dir / "file"), "old");
    EXPECT_EQ(mode_of(m_dir / "file"), 0644u);
    EXPECT_EQ(fs::read_symlink(m_dir / "dangling"), "missing");
    EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "dir", "file"}));
}

// The new content is shorter than the old, so an in-place write would leave a tail. The old 0644
// mode also gives way to 0600.
TEST_F(FsGuard, WriteWithOverwriteReplacesTheFileWhole) {
    plant_file(m_dir / "file", "old content that is longer", 0644);
    EXPECT_EQ(write_atomic(m_dir / "file", bytes_of("new"), true), WriteResult::Written);
    EXPECT_EQ(file_text(m_dir / "file"), "new");
    EXPECT_EQ(mode_of(m_dir / "file"), 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"file"});
}

// The two contents differ in size and letter, so a half-written replacement would show up as any
// text other than exactly a or exactly b.
TEST_F(FsGuard, ReaderNeverSeesAHalfWrittenFileDuringOverwrites) {
    const fs::path path = m_dir / "file";
    const std::string a(64 * 1024, 'a');
    const std::string b(96 * 1024, 'b');
    ASSERT_EQ(write_atomic(path, bytes_of(a), false), WriteResult::Written);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const std::string seen = file_text(path);
            EXPECT_TRUE(seen == a || seen == b) << "size " << seen.size();
        }
    });
    for (int i = 0; i < 50; ++i) {
        // The file starts as a, and writing alternates b, a, b and so on, so every write changes
        // the content.
        ASSERT_EQ(write_atomic(path, bytes_of(i % 2 ? a : b), true), WriteResult::Written);
    }
    done = true;
    reader.join();
}

TEST_F(FsGuard, FailedMoveRemovesTheTemporaryFile) {
    plant_dir(m_dir / "dir", 0700);
    // The non-empty directory cannot be replaced by a rename even with overwrite on, so this
    // forces the final move to fail.
    plant_file(m_dir / "dir" / "inside", "", 0600);
    // A file cannot replace a non-empty directory, even with overwriting on.
    EXPECT_EQ(write_atomic(m_dir / "dir", bytes_of("x"), true), WriteResult::PersistFailed);
    // Only the directory remains, so the temporary file was removed after the failed move.
    EXPECT_EQ(names(), std::vector<std::string>{"dir"});
}

TEST_F(FsGuard, WriteIntoAMissingDirectoryFailsToCreateTheTemporaryFile) {
    // The parent directory does not exist, so the write fails at the temporary file, before any
    // move.
    EXPECT_EQ(write_atomic(m_dir / "missing" / "file", bytes_of("x"), false),
              WriteResult::TempFailed);
}

TEST_F(FsGuard, BareFileNameIsWrittenInTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    // The working directory is put back right after the call, so later tests do not run inside
    // m_dir.
    fs::current_path(m_dir);
    const auto result = write_atomic("bare.json", bytes_of("bare"), false);
    fs::current_path(before);
    EXPECT_EQ(result, WriteResult::Written);
    EXPECT_EQ(file_text(m_dir / "bare.json"), "bare");
    EXPECT_EQ(names(), std::vector<std::string>{"bare.json"});
}

TEST_F(FsGuard, ReadRegularChecksWhatItOpened) {
    constexpr std::uint64_t LIMIT = 16;
    const std::string exact(LIMIT, 'e');
    plant_file(m_dir / "private", "secret", 0600);
    plant_file(m_dir / "public", "shared", 0644);
    plant_file(m_dir / "setuid", "setuid", 04600);
    plant_file(m_dir / "exact", exact, 0600);
    plant_file(m_dir / "over", exact + "!", 0600);
    plant_file(m_dir / "empty", "", 0600);
    // A link to the private file and a dangling link, to show that read_regular does not follow
    // links.
    plant_link((m_dir / "private"), m_dir / "link");
    plant_link("missing", m_dir / "dangling");
    // A directory, which read_regular must refuse.
    plant_dir(m_dir / "dir", 0600);

    struct Case {
        const char* name;
        bool owner_only;
        std::uint64_t limit;
        std::optional<ReadFailure> failure;  // none: the file's content comes back
    };
    // The rows show these rules. Owner-only allows no group or other bits, and set-id bits do not
    // count. A size equal to the limit passes, while one byte more is refused before reading.
    // Links fail at open, and a directory is opened but rejected.
    const Case cases[] = {
        {"private", true, LIMIT, {}},
        {"public", false, LIMIT, {}},
        {"public", true, LIMIT, ReadFailure::Rejected},
        {"setuid", true, LIMIT, {}},  // set-id bits are not part of the owner-only test
        {"exact", true, LIMIT, {}},
        {"over", true, LIMIT, ReadFailure::Rejected},  // refused by its size, before reading
        {"over", true, std::numeric_limits<std::uint64_t>::max(), {}},
        {"empty", true, 0, {}},
        {"missing", true, LIMIT, ReadFailure::NotFound},
        {"link", false, LIMIT, ReadFailure::OpenFailed},
        {"dangling", false, LIMIT, ReadFailure::OpenFailed},
        {"dir", false, LIMIT, ReadFailure::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = imp::read_regular(m_dir / c.name, c.owner_only, c.limit);
        if (c.failure) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), *c.failure);
        } else {
            // The error enum is printed as a number when a read that should succeed fails.
            ASSERT_TRUE(read) << static_cast<int>(read.error());
            EXPECT_EQ(as_text(*read), file_text(m_dir / c.name));
        }
    }
}

TEST_F(FsGuard, ReadRegularRejectsAFifoWithoutBlocking) {
    // A FIFO with no writer, which a blocking open for reading would wait on forever.
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    // A blocking open would hang here with no writer: fail loudly instead.
    ::alarm(10);
    const auto read = imp::read_regular(m_dir / "fifo", false, 16);
    ::alarm(0);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), ReadFailure::Rejected);
}

TEST_F(FsGuard, ReadRegularNoticesAFileLargerThanItsInspectedSize) {
    // procfs reports size 0 for its regular files, yet reading them yields more.
    const auto read = imp::read_regular("/proc/self/status", false, 8);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), ReadFailure::TooLarge);
}

TEST_F(FsGuard, SecondLockInTheSameProcessIsBusyUntilTheFirstIsDropped) {
    const fs::path path = m_dir / "wallet.lock";
    {
        // Held only within this block, and released when it goes out of scope.
        auto first = imp::lock_exclusive(path);
        ASSERT_TRUE(first);
        // A second lock taken by the same process is also Busy, so the lock excludes the process
        // that holds it, not just other processes.
        const auto second = imp::lock_exclusive(path);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), LockFailure::Busy);
    }
    EXPECT_TRUE(imp::lock_exclusive(path));
    // The lock file is created empty with mode 0600.
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(file_text(path), "");
}

TEST_F(FsGuard, MovedLockKeepsHoldingUntilItsLastOwnerIsDropped) {
    const fs::path path = m_dir / "wallet.lock";
    auto first = imp::lock_exclusive(path);
    ASSERT_TRUE(first);
    std::optional<ProcessLock> holder;
    {
        // Two moves in a row. Neither the moved-from nor the intermediate ProcessLock releases the
        // lock when it is destroyed.
        ProcessLock moved = std::move(*first);
        holder.emplace(std::move(moved));
    }
    // Still Busy, because holder owns the lock.
    EXPECT_EQ(imp::lock_exclusive(path).error(), LockFailure::Busy);
    holder.reset();
    EXPECT_TRUE(imp::lock_exclusive(path));
}

TEST_F(FsGuard, LockHeldByAnotherProcessIsBusy) {
    const fs::path path = m_dir / "wallet.lock";
    {
        // ChildHolding runs the lambda in a child process that keeps the lock it took. took()
        // reports whether it got it.
        const zarvo_testing::ChildHolding child([&] { return imp::lock_exclusive(path); });
        ASSERT_TRUE(child.took());
        const auto busy = imp::lock_exclusive(path);
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error(), LockFailure::Busy);
    }
    // The child's exit released its lock.
    EXPECT_TRUE(imp::lock_exclusive(path));
}

TEST_F(FsGuard, LockRefusesAnythingButAPrivateRegularFileAndRepairsNothing) {
    plant_file(m_dir / "public", "", 0644);
    plant_file(m_dir / "private", "", 0600);
    plant_link((m_dir / "private"), m_dir / "link");
    plant_dir(m_dir / "dir", 0700);
    ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
    // Each case gives Failed, not Busy, since none of these paths is a private regular file.
    for (const char* name : {"public", "link", "dir", "fifo"}) {
        SCOPED_TRACE(name);
        const auto lock = imp::lock_exclusive(m_dir / name);
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error(), LockFailure::Failed);
    }
    // The public file's mode was not tightened to make it lockable.
    EXPECT_EQ(mode_of(m_dir / "public"), 0644u);
    EXPECT_TRUE(fs::is_symlink(m_dir / "link"));
    // The link's target was not locked through it.
    EXPECT_TRUE(imp::lock_exclusive(m_dir / "private"));
}

TEST_F(FsGuard, EnsurePrivateDirAcceptsOnlyARealOwnerOnlyDirectory) {
    plant_dir(m_dir / "private", 0700);
    plant_dir(m_dir / "sticky", 01700);
    plant_dir(m_dir / "public", 0755);
    plant_link((m_dir / "private"), m_dir / "link");
    plant_file(m_dir / "file", "", 0700);

    struct Case {
        fs::path path;
        DirResult expected;
    };
    // The rows show that a missing directory is created, and a trailing slash is fine. Only the
    // nine permission bits count, so the sticky bit passes. A 0755 directory, a link to a good
    // directory and a file are all Invalid, and a missing parent gives CreateFailed.
    const Case cases[] = {
        {m_dir / "fresh", DirResult::Ready},
        {m_dir / "trailing/", DirResult::Ready},
        {m_dir / "private", DirResult::Ready},
        {m_dir / "sticky", DirResult::Ready},  // only the nine permission bits count
        {m_dir / "public", DirResult::Invalid},
        {m_dir / "link", DirResult::Invalid},
        {m_dir / "file", DirResult::Invalid},
        {m_dir / "missing" / "child", DirResult::CreateFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(imp::ensure_private_dir(c.path), c.expected);
    }
    EXPECT_EQ(mode_of(m_dir / "fresh"), 0700u);
    // Invalid leaves the public directory's mode as it was.
    EXPECT_EQ(mode_of(m_dir / "public"), 0755u);
}

TEST_F(FsGuard, SyncParentDirNeedsARealDirectory) {
    plant_link(m_dir, m_dir / "link");
    // The argument is the directory to sync. A link to that same directory, or a path that does
    // not exist, gives DirSyncFailed.
    EXPECT_EQ(imp::sync_parent_dir(m_dir), WriteResult::Written);
    EXPECT_EQ(imp::sync_parent_dir(m_dir / "link"), WriteResult::DirSyncFailed);
    EXPECT_EQ(imp::sync_parent_dir(m_dir / "missing"), WriteResult::DirSyncFailed);
}

}  // namespace
}  // namespace zarvo_local_signer::fs_guard
