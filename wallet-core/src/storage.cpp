/*
 * Gives the wallet a private data directory whose files are read and written through the file
 * guard. open prepares the directory, resolves its canonical path and takes an exclusive lock that
 * the Storage object keeps. read, install and replace map the guard's outcomes to error codes.
 * Every read is capped at MAX_FILE_BYTES, and every write is checked against the same cap before
 * it reaches the guard. install writes without overwriting, while replace first reads the current
 * file so that the guard's read checks apply before it overwrites.
 */
#include "wallet-core/storage.hpp"

#include <system_error>
#include <utility>

namespace zarvo_wallet_core::storage {
namespace {

namespace fs = std::filesystem;
namespace fs_guard = zarvo_local_signer::fs_guard;
using fs_guard::WriteResult;
using fs_guard::imp::ReadFailure;

/// A write's result as a code; only a failed move differs between install and replace.
base::Status write_status(WriteResult result, base::Code move_failed) {
    switch (result) {
        case WriteResult::Written:
            return {};
        case WriteResult::SyncFailed:
        case WriteResult::DirSyncFailed:
            return std::unexpected(base::Code{"STORAGE_SYNC_FAILED"});
        case WriteResult::PersistFailed:
            return std::unexpected(move_failed);
        case WriteResult::TempFailed:
        // Temporary-file and write failures fall through to the general write code below.
        case WriteResult::WriteFailed:
            break;
    }
    // Also the value 1, which the guard never returns.
    return std::unexpected(base::Code{"STORAGE_WRITE_FAILED"});
}

base::Status check_size(std::span<const std::uint8_t> bytes) {
    // An oversized buffer never reaches the guard; exactly MAX_FILE_BYTES is still allowed.
    if (bytes.size() > MAX_FILE_BYTES) return std::unexpected(base::Code{"STORAGE_LIMIT"});
    return {};
}

}  // namespace

base::Status install_status(WriteResult result) {
    // Installs do not overwrite, so a failed final move is reported with a code that also covers
    // an existing destination.
    return write_status(result, "DESTINATION_EXISTS_OR_WRITE_FAILED");
}

Storage::Storage(fs::path dir, fs_guard::ProcessLock lock)
    : m_dir(std::move(dir)), m_lock(std::move(lock)) {}

base::Result<Storage> Storage::open(const fs::path& dir) {
    switch (fs_guard::imp::ensure_private_dir(dir)) {
        case fs_guard::imp::DirResult::Ready:
            break;
        case fs_guard::imp::DirResult::CreateFailed:
            return std::unexpected(base::Code{"APP_DATA_CREATE_FAILED"});
        case fs_guard::imp::DirResult::Invalid:
            return std::unexpected(base::Code{"APP_DATA_INVALID"});
    }
    std::error_code error;
    // The lock and every later file path hang off this resolved path, so two different spellings
    // of one directory contend for the same lock file.
    fs::path canonical = fs::canonical(dir, error);
    if (error) return std::unexpected(base::Code{"APP_DATA_INVALID"});
    auto lock = fs_guard::imp::lock_exclusive(canonical / LOCK_FILE);
    if (!lock) {
        // A lock held elsewhere gives APP_DATA_BUSY; any other lock failure gives
        // PROCESS_LOCK_FAILED.
        return std::unexpected(base::Code{lock.error() == fs_guard::imp::LockFailure::Busy
                                              ? "APP_DATA_BUSY"
                                              : "PROCESS_LOCK_FAILED"});
    }
    return Storage(std::move(canonical), std::move(*lock));
}

base::Result<std::optional<std::vector<std::uint8_t>>> Storage::read(std::string_view name) const {
    auto bytes = fs_guard::imp::read_regular(m_dir / name, true, MAX_FILE_BYTES);
    if (bytes) return std::move(*bytes);
    switch (bytes.error()) {
        case ReadFailure::NotFound:
            // A missing file is not an error: it comes back as an empty optional, so callers can
            // tell absence from failure.
            return std::nullopt;
        case ReadFailure::Rejected:
            return std::unexpected(base::Code{"STORAGE_INVALID"});
        case ReadFailure::TooLarge:
            return std::unexpected(base::Code{"STORAGE_LIMIT"});
        case ReadFailure::OpenFailed:
        case ReadFailure::InspectFailed:
        case ReadFailure::ReadFailed:
            break;
    }
    // Open, inspect and read failures all end here with one read code.
    return std::unexpected(base::Code{"STORAGE_READ_FAILED"});
}

base::Status Storage::install(std::string_view name, std::span<const std::uint8_t> bytes) const {
    const auto size = check_size(bytes);
    if (!size) return size;
    return install_status(fs_guard::write_atomic(m_dir / name, bytes, false));
}

base::Status Storage::replace(std::string_view name, std::span<const std::uint8_t> bytes) const {
    const auto size = check_size(bytes);
    if (!size) return size;
    // Only a store file is ever overwritten: never a link, a directory or a foreign file.
    const auto current = read(name);
    // A rejected, oversized or unreadable current file stops the replace; a missing file does not,
    // since read returns it as none.
    if (!current) return std::unexpected(current.error());
    // Unlike install, this passes true to write_atomic and reports a failed move as a plain write
    // failure.
    return write_status(fs_guard::write_atomic(m_dir / name, bytes, true), "STORAGE_WRITE_FAILED");
}

}  // namespace zarvo_wallet_core::storage
