#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

/// The file-system primitives every private file of the wallet goes through: atomic writes, bounded
/// reads of regular files, the exclusive process lock and the owner-only directory. Each call is
/// blocking, keeps no state between calls, may run on any thread and reports a numeric code, never
/// a message or an errno. Paths are byte paths; the directory of a path is its parent, or "." for
/// a bare file name.
namespace zarvo_local_signer::fs_guard {

/// Outcome of `write_atomic`. The value 1 is never returned; a caller mapping by table treats it
/// like `TempFailed`.
enum class WriteResult : std::uint8_t {
    /// The bytes are at the destination and its directory is flushed.
    Written = 255,
    TempFailed = 0,
    WriteFailed = 2,
    SyncFailed = 3,
    /// The move into place failed; with overwriting off this includes an existing destination.
    PersistFailed = 4,
    /// The destination already holds the new bytes, but flushing its directory failed.
    DirSyncFailed = 5,
};

/// Writes the bytes (possibly none) to a new 0600 file named ".tmp" and 6 random letters or digits
/// beside the destination, flushes it and moves it into place: with `overwrite` by a rename that
/// atomically replaces an existing destination, otherwise by an exclusive rename that refuses one.
/// Then flushes the directory. On `WriteFailed`, `SyncFailed` and `PersistFailed` the temporary
/// file is removed and the destination is untouched; a process killed mid-call can leave a stale
/// ".tmp" file.
[[nodiscard]] WriteResult write_atomic(const std::filesystem::path& destination,
                                       std::span<const std::uint8_t> bytes, bool overwrite);

class ProcessLock;

/// The platform half: the primitives below are plain POSIX calls on byte paths.
namespace imp {

/// Why `read_regular` returned no bytes.
enum class ReadFailure : std::uint8_t {
    /// The file does not exist.
    NotFound = 0,
    /// Opening failed otherwise; a symbolic link as the last component fails here.
    OpenFailed = 1,
    InspectFailed = 2,
    /// Not a regular file, larger than the limit, or not exactly 0600 when owner-only is asked.
    Rejected = 3,
    /// More bytes than the limit came back from reading: the file grew after it was inspected.
    TooLarge = 4,
    ReadFailed = 5,
};

/// Why `lock_exclusive` returned no lock.
enum class LockFailure : std::uint8_t {
    /// Another open file description holds the lock (another process, or another lock here).
    Busy = 0,
    Failed = 1,
};

/// Outcome of `ensure_private_dir`.
enum class DirResult : std::uint8_t {
    /// The path is a directory (not a link) whose nine permission bits are exactly 0700.
    Ready = 2,
    CreateFailed = 0,
    /// The path exists but is not such a directory; its mode is never changed.
    Invalid = 1,
};

/// Reads a whole regular file of at most `limit` bytes without following a symbolic link or
/// blocking on a FIFO. With `owner_only` the nine permission bits must be exactly 0600 (set-id
/// and sticky bits are ignored). Every test concerns the file that was opened.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ReadFailure> read_regular(
    const std::filesystem::path& path, bool owner_only, std::uint64_t limit);

/// Opens or creates (0600, never truncated) the lock file and takes an exclusive `flock` on it
/// without waiting, then flushes the file and its directory. An existing lock file that is a link,
/// not a regular file or not exactly 0600 is `Failed` and left as it is. The returned lock is the
/// only owner of its descriptor; the lock file stays on disk.
[[nodiscard]] std::expected<ProcessLock, LockFailure> lock_exclusive(
    const std::filesystem::path& path);

/// Creates the last component of the path with mode 0700 (the parent must exist) and flushes its
/// parent, or accepts an existing one without a flush; then requires a real directory whose nine
/// permission bits are exactly 0700.
[[nodiscard]] DirResult ensure_private_dir(const std::filesystem::path& path);

/// Flushes the directory itself (opened without following a link): `Written`, or
/// `DirSyncFailed` when opening or flushing fails.
[[nodiscard]] WriteResult sync_parent_dir(const std::filesystem::path& directory);

}  // namespace imp

/// An exclusive advisory lock (`flock`) held on an open lock file for the object's whole life.
/// Move-only; it is the descriptor's only owner. Dropping it unlocks and then closes the
/// descriptor; the lock file itself is never removed.
class ProcessLock {
  public:
    ProcessLock(ProcessLock&& other) noexcept;
    ProcessLock& operator=(ProcessLock&& other) noexcept;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
    ~ProcessLock();

  private:
    friend std::expected<ProcessLock, imp::LockFailure> imp::lock_exclusive(
        const std::filesystem::path& path);

    /// Adopts a descriptor that already holds the lock.
    explicit ProcessLock(int fd) : m_fd(fd) {}

    /// Unlocks and closes the descriptor, if any; the lock is empty afterwards.
    void release() noexcept;

    int m_fd = -1;
};

}  // namespace zarvo_local_signer::fs_guard
