#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "local-signer/fs_guard.hpp"

/// The wallet core's handle on its application-data directory.
namespace zarvo_wallet_core::storage {

/// Every read and every write through the storage is bounded to 4 MiB.
inline constexpr std::uint64_t MAX_FILE_BYTES = 4 * 1024 * 1024;

/// The fixed names of the store's files.
inline constexpr std::string_view LOCK_FILE = "wallet.lock";
inline constexpr std::string_view KEY_FILE = "wallet.json";
inline constexpr std::string_view METADATA_FILE = "metadata.json";
inline constexpr std::string_view JOURNAL_FILE = "journal.json";
inline constexpr std::string_view ZARVO_PENDING_FILE = "zarvo-pending.json";

/// The result of a write that must not replace anything, as the wallet core's codes:
/// "STORAGE_WRITE_FAILED", "STORAGE_SYNC_FAILED" or "DESTINATION_EXISTS_OR_WRITE_FAILED".
/// `Storage::install` reports this; so does the export of a backup.
[[nodiscard]] base::Status install_status(zarvo_local_signer::fs_guard::WriteResult result);

/// The application-data directory, claimed for this process by an exclusive lock on "wallet.lock"
/// for the storage's whole life. Move-only; not thread-safe (the core's owner serialises calls).
/// Every file it touches is a bare name joined to its canonical directory; it caches nothing.
class Storage {
  public:
    /// Creates the directory (0700, last component only) if missing, requires it to be a real
    /// owner-only directory, and takes the lock. Fails with "APP_DATA_CREATE_FAILED",
    /// "APP_DATA_INVALID", "APP_DATA_BUSY" (the lock is held through another open file, in this
    /// process or another) or "PROCESS_LOCK_FAILED". A failure holds no lock.
    [[nodiscard]] static base::Result<Storage> open(const std::filesystem::path& dir);

    /// The canonical absolute path of the directory.
    const std::filesystem::path& dir() const { return m_dir; }

    /// The content of an owner-only (0600) regular file, or nothing when it does not exist.
    /// Fails with "STORAGE_INVALID" (a link target, not regular, not 0600, larger than 4 MiB),
    /// "STORAGE_LIMIT" (it grew past 4 MiB while read) or "STORAGE_READ_FAILED".
    [[nodiscard]] base::Result<std::optional<std::vector<std::uint8_t>>> read(
        std::string_view name) const;

    /// Creates the file atomically with the bytes; never replaces an existing one. Fails with
    /// "STORAGE_LIMIT" (more than 4 MiB, nothing touched) or as `install_status`. After
    /// "STORAGE_SYNC_FAILED" the new file may be in place.
    [[nodiscard]] base::Status install(std::string_view name,
                                       std::span<const std::uint8_t> bytes) const;

    /// Replaces (or creates) the file atomically, but only when what is there now reads as a
    /// store file: otherwise that read's code ("STORAGE_INVALID", "STORAGE_LIMIT",
    /// "STORAGE_READ_FAILED") and nothing written. Fails also with "STORAGE_LIMIT" (more than
    /// 4 MiB, nothing touched), "STORAGE_WRITE_FAILED" or "STORAGE_SYNC_FAILED" (after which the
    /// new content may be in place).
    [[nodiscard]] base::Status replace(std::string_view name,
                                       std::span<const std::uint8_t> bytes) const;

  private:
    Storage(std::filesystem::path dir, zarvo_local_signer::fs_guard::ProcessLock lock);

    std::filesystem::path m_dir;
    zarvo_local_signer::fs_guard::ProcessLock m_lock;
};

}  // namespace zarvo_wallet_core::storage
