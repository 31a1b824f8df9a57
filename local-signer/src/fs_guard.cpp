#include "local-signer/fs_guard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/random.hpp"

namespace zarvo_local_signer::fs_guard {
namespace {

namespace fs = std::filesystem;
using imp::DirResult;
using imp::LockFailure;
using imp::ReadFailure;

constexpr std::string_view TEMP_PREFIX = ".tmp";
constexpr std::string_view TEMP_CHARS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t TEMP_RANDOM_CHARS = 6;
// 62^6 names: running out of attempts means something other than a name clash is wrong.
constexpr int TEMP_ATTEMPTS = 16;
constexpr mode_t PERMISSION_BITS = 0777;
constexpr mode_t PRIVATE_FILE = 0600;
constexpr mode_t PRIVATE_DIR = 0700;
constexpr std::size_t READ_CHUNK = 64 * 1024;

/// A system call's result, or the errno it failed with. errno is read nowhere else.
template <class T>
using Sys = std::expected<T, int>;

/// Runs a system call again while it is interrupted.
template <class Call>
Sys<std::invoke_result_t<Call>> sys(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1) return result;
        if (errno != EINTR) return std::unexpected(errno);
    }
}

/// An owned descriptor, closed when dropped.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

    /// Closes now; false when close reported a failure. Never retried: after an interrupted
    /// close the descriptor is gone all the same.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

  private:
    int m_fd;
};

Sys<Fd> open_fd(const fs::path& path, int flags, mode_t mode = 0) {
    const auto fd = sys([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); });
    if (!fd) return std::unexpected(fd.error());
    return Fd(*fd);
}

Sys<struct stat> stat_fd(int fd) {
    struct stat st {};
    const auto done = sys([&] { return ::fstat(fd, &st); });
    if (!done) return std::unexpected(done.error());
    return st;
}

/// The platform's strongest flush of a file's or directory's data to the device.
Sys<int> flush(int fd) {
#ifdef __APPLE__
    return sys([&] { return ::fcntl(fd, F_FULLFSYNC); });
#else
    return sys([&] { return ::fsync(fd); });
#endif
}

Sys<int> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto written = sys([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (!written) return std::unexpected(written.error());
        bytes = bytes.subspan(static_cast<std::size_t>(*written));
    }
    return 0;
}

bool has_permissions(const struct stat& st, mode_t bits) {
    return (st.st_mode & PERMISSION_BITS) == bits;
}

/// The directory holding `path`: its parent, or "." for a bare name. A trailing separator
/// ("data/") still names "data", whose parent is the directory to flush.
fs::path directory_of(const fs::path& path) {
    const fs::path named = path.has_filename() ? path : path.parent_path();
    const fs::path parent = named.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

/// Moves `from` to `to` only if nothing, not even a dangling link, is named `to`.
Sys<int> rename_exclusive(const fs::path& from, const fs::path& to) {
#ifdef __APPLE__
    const auto moved = sys(
        [&] { return ::renameatx_np(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCL); });
    const bool unsupported = !moved && moved.error() == ENOTSUP;
#else
    const auto moved = sys([&] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    });
    const bool unsupported = !moved && (moved.error() == EINVAL || moved.error() == ENOSYS);
#endif
    if (!unsupported) return moved;
    // A file system without an exclusive rename: a hard link refuses an existing name as well.
    const auto linked = sys([&] { return ::link(from.c_str(), to.c_str()); });
    if (!linked) return linked;
    // The destination is complete; a temporary name left behind is no worse than a stale one.
    ::unlink(from.c_str());
    return 0;
}

/// The temporary file of one write, removed when dropped unless it was moved into place.
class TempFile {
  public:
    /// A new file of mode 0600 in `dir`; a name that exists is replaced by a fresh random one.
    static std::optional<TempFile> create(const fs::path& dir) {
        for (int attempt = 0; attempt < TEMP_ATTEMPTS; ++attempt) {
            std::array<std::uint8_t, TEMP_RANDOM_CHARS> random{};
            if (!base::random_bytes(random)) return std::nullopt;
            std::string name(TEMP_PREFIX);
            // The slight modulo bias does not matter: the name only has to be unlikely to exist.
            for (const auto byte : random) name += TEMP_CHARS[byte % TEMP_CHARS.size()];
            fs::path path = dir / name;
            auto fd = open_fd(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, PRIVATE_FILE);
            if (fd) return TempFile(std::move(path), std::move(*fd));
            if (fd.error() != EEXIST) return std::nullopt;
        }
        return std::nullopt;
    }

    TempFile(TempFile&& other) noexcept
        : m_path(std::move(other.m_path)),
          m_fd(std::move(other.m_fd)),
          m_owned(std::exchange(other.m_owned, false)) {}
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() {
        if (m_owned) ::unlink(m_path.c_str());
    }

    const fs::path& path() const { return m_path; }
    Fd& fd() { return m_fd; }

    /// The name now belongs to the destination and is no longer removed.
    void persisted() { m_owned = false; }

  private:
    TempFile(fs::path path, Fd fd) : m_path(std::move(path)), m_fd(std::move(fd)) {}

    fs::path m_path;
    Fd m_fd;
    bool m_owned = true;
};

}  // namespace

WriteResult write_atomic(const fs::path& destination, std::span<const std::uint8_t> bytes,
                         bool overwrite) {
    const fs::path dir = directory_of(destination);
    auto temp = TempFile::create(dir);
    if (!temp) return WriteResult::TempFailed;
    if (!write_all(temp->fd().get(), bytes)) return WriteResult::WriteFailed;
    // Closing reports write-back errors that a flush may not have seen (network file systems).
    if (!flush(temp->fd().get()) || !temp->fd().close()) return WriteResult::SyncFailed;
    const auto moved =
        overwrite ? sys([&] { return ::rename(temp->path().c_str(), destination.c_str()); })
                  : rename_exclusive(temp->path(), destination);
    if (!moved) return WriteResult::PersistFailed;
    // From here on nothing is removed: the destination holds the new bytes whatever follows.
    temp->persisted();
    return imp::sync_parent_dir(dir);
}

namespace imp {

std::expected<std::vector<std::uint8_t>, ReadFailure> read_regular(const fs::path& path,
                                                                   bool owner_only,
                                                                   std::uint64_t limit) {
    const auto fd = open_fd(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) {
        return std::unexpected(fd.error() == ENOENT ? ReadFailure::NotFound
                                                    : ReadFailure::OpenFailed);
    }
    const auto st = stat_fd(fd->get());
    if (!st) return std::unexpected(ReadFailure::InspectFailed);
    const auto size = static_cast<std::uint64_t>(st->st_size);
    if (!S_ISREG(st->st_mode) || size > limit ||
        (owner_only && !has_permissions(*st, PRIVATE_FILE))) {
        return std::unexpected(ReadFailure::Rejected);
    }

    // One byte past the limit is enough to tell that the file grew since fstat.
    const std::uint64_t cap =
        limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size + 1, cap)));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled == cap) break;
            bytes.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(cap, filled + READ_CHUNK)));
        }
        const auto got =
            sys([&] { return ::read(fd->get(), bytes.data() + filled, bytes.size() - filled); });
        if (!got) return std::unexpected(ReadFailure::ReadFailed);
        if (*got == 0) break;
        filled += static_cast<std::size_t>(*got);
    }
    if (filled > limit) return std::unexpected(ReadFailure::TooLarge);
    bytes.resize(filled);
    return bytes;
}

std::expected<ProcessLock, LockFailure> lock_exclusive(const fs::path& path) {
    auto fd = open_fd(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, PRIVATE_FILE);
    if (!fd) return std::unexpected(LockFailure::Failed);
    const auto st = stat_fd(fd->get());
    if (!st || !S_ISREG(st->st_mode) || !has_permissions(*st, PRIVATE_FILE)) {
        return std::unexpected(LockFailure::Failed);
    }
    const auto locked = sys([&] { return ::flock(fd->get(), LOCK_EX | LOCK_NB); });
    if (!locked) {
        return std::unexpected(locked.error() == EWOULDBLOCK ? LockFailure::Busy
                                                             : LockFailure::Failed);
    }
    // Dropping `fd` on a failure below closes it, which also gives up the lock.
    if (!flush(fd->get()) || sync_parent_dir(directory_of(path)) != WriteResult::Written) {
        return std::unexpected(LockFailure::Failed);
    }
    return ProcessLock(fd->release());
}

DirResult ensure_private_dir(const fs::path& path) {
    const auto made = sys([&] { return ::mkdir(path.c_str(), PRIVATE_DIR); });
    if (!made && made.error() != EEXIST) return DirResult::CreateFailed;
    if (made && sync_parent_dir(directory_of(path)) != WriteResult::Written) {
        return DirResult::CreateFailed;
    }
    struct stat st {};
    if (!sys([&] { return ::lstat(path.c_str(), &st); })) return DirResult::Invalid;
    return S_ISDIR(st.st_mode) && has_permissions(st, PRIVATE_DIR) ? DirResult::Ready
                                                                   : DirResult::Invalid;
}

WriteResult sync_parent_dir(const fs::path& directory) {
    const auto fd = open_fd(directory, O_RDONLY | O_NOFOLLOW);
    if (!fd || !flush(fd->get())) return WriteResult::DirSyncFailed;
    return WriteResult::Written;
}

}  // namespace imp

ProcessLock::ProcessLock(ProcessLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept {
    if (this != &other) {
        release();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

ProcessLock::~ProcessLock() {
    release();
}

void ProcessLock::release() noexcept {
    if (m_fd < 0) return;
    // Closing alone would drop the lock too; unlocking first keeps the order explicit.
    ::flock(m_fd, LOCK_UN);
    ::close(std::exchange(m_fd, -1));
}

}  // namespace zarvo_local_signer::fs_guard
