/*
 * Opens a wallet store and manages its key file. WalletCore::open reads the key, metadata and
 * journal files in that order, resolves the address from the metadata and then the journal, and
 * opens the pending private-token state against that address. create and import refuse when a key
 * file or records exist, then write the key file and metadata before installing an unlocked
 * signer. export_backup copies the key file outside the wallet directory. accept_signer ties an
 * unlocked key to the stored address and records, and m_has_wallet is refreshed from disk after
 * each key write, whether or not the write succeeded.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/hex.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/fs_guard.hpp"
#include "local-signer/keystore.hpp"
#include "wallet-core/journal.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {
namespace {

namespace fs = std::filesystem;
namespace signer = zarvo_local_signer;

constexpr base::Code WALLET_EXISTS = "WALLET_EXISTS";
constexpr base::Code JOURNAL_MISMATCH = "JOURNAL_MISMATCH";
constexpr base::Code ADDRESS_MISMATCH = "WALLET_ADDRESS_MISMATCH";
constexpr base::Code INVALID_BACKUP_PATH = "INVALID_BACKUP_PATH";
constexpr base::Code BACKUP_INSIDE_WALLET = "BACKUP_INSIDE_WALLET";

std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
    // The bytes are viewed as text without a copy, so the view lasts only as long as the vector.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// What opening learns from "metadata.json" and "journal.json".
struct Loaded {
    // None when neither usable metadata nor a journal owner supplies an address.
    std::optional<std::string> address;
    // Defaults to false, so missing or unusable metadata counts as no backup saved.
    bool backup_saved = false;
    // Filled only from the journal; metadata never supplies records.
    std::vector<Record> records;
};

/// The metadata's address and backup flag; content that does not read as metadata with a
/// canonical address counts as no file, and without a key file no backup counts as saved.
Loaded load_metadata(const std::optional<std::vector<std::uint8_t>>& bytes, bool has_key_file) {
    if (!bytes) return {};
    const auto metadata = parse_metadata(text_of(*bytes));
    // Unreadable metadata or a non-canonical address is treated like no file, so opening goes on
    // with an empty Loaded.
    if (!metadata || !signer::restricted::canonical_address(metadata->address)) return {};
    // The stored backup flag counts only while a key file exists.
    return Loaded{metadata->address, has_key_file && metadata->backup_saved, {}};
}

/// Applies the journal, when there is one, over what the metadata gave: its owner becomes the
/// address and its records, every one re-verified, the records.
base::Status load_journal(const std::optional<std::vector<std::uint8_t>>& bytes, bool has_key_file,
                          Loaded& loaded) {
    if (!bytes) {
        // With neither a journal nor a key file, an address from metadata alone is dropped, so a
        // store without a key reports no address.
        if (!has_key_file) loaded.address.reset();
        return {};
    }
    auto journal = parse_journal(text_of(*bytes));
    if (!journal) return std::unexpected(journal.error());
    // A journal without a key file, of another version or chain, above the record cap, or naming
    // an owner other than the metadata's is refused outright. Without a metadata address, the
    // owner comparison is skipped.
    if (!has_key_file || journal->version != JOURNAL_VERSION || journal->chain_id != CHAIN_ID ||
        journal->records.size() > MAX_JOURNAL_RECORDS ||
        (loaded.address && journal->owner != *loaded.address)) {
        return std::unexpected(JOURNAL_MISMATCH);
    }
    // The owner's form is checked here because, without metadata, nothing else has checked it.
    if (const auto owner = signer::restricted::canonical_address(journal->owner); !owner) {
        return std::unexpected(owner.error());
    }
    // Records are verified against the owner before they are kept, so opening fails on the first
    // invalid record.
    if (auto ok = validate_records(journal->records, journal->owner); !ok) return ok;
    // The journal owner replaces the metadata address; by the check above, the two are equal
    // whenever both exist.
    loaded.address = std::move(journal->owner);
    loaded.records = std::move(journal->records);
    return {};
}

std::string address_text(const signer::UnlockedSigner& unlocked) {
    return base::to_hex_prefixed(unlocked.address());
}

/// Whether `path` is `dir` or lies below it, compared by whole components.
bool inside(const fs::path& path, const fs::path& dir) {
    // The comparison is by whole component: '/a/w' is inside '/a/w' and '/a/w/x' but not '/a/wx'.
    // A path shorter than dir never matches.
    return std::mismatch(dir.begin(), dir.end(), path.begin(), path.end()).first == dir.end();
}

}  // namespace

base::Result<WalletCore> WalletCore::open(const fs::path& dir) {
    return open(dir, std::make_shared<SystemClock>());
}

base::Result<WalletCore> WalletCore::open(const fs::path& dir, std::shared_ptr<const Clock> clock) {
    auto storage = storage::Storage::open(dir);
    if (!storage) return std::unexpected(storage.error());
    // All three files are read before any WalletCore is built, so any read error aborts opening.
    const auto key_file = storage->read(storage::KEY_FILE);
    if (!key_file) return std::unexpected(key_file.error());
    const bool has_key_file = key_file->has_value();
    const auto metadata = storage->read(storage::METADATA_FILE);
    if (!metadata) return std::unexpected(metadata.error());
    Loaded loaded = load_metadata(*metadata, has_key_file);
    const auto journal = storage->read(storage::JOURNAL_FILE);
    if (!journal) return std::unexpected(journal.error());
    if (auto ok = load_journal(*journal, has_key_file, loaded); !ok) {
        return std::unexpected(ok.error());
    }
    // The pending file is held to the address resolved from both files, so a store whose
    // metadata was lost still opens when its journal names the owner.
    auto zarvo = zarvo::StateZ::open(*storage, loaded.address);
    if (!zarvo) return std::unexpected(zarvo.error());
    // The fresh instance id lets finish_unlock refuse completions from jobs that another
    // WalletCore started.
    auto instance = id();
    if (!instance) return std::unexpected(instance.error());

    WalletCore core(std::move(*storage), std::move(clock), std::move(*instance));
    core.m_records = std::move(loaded.records);
    core.m_zarvo = std::move(*zarvo);
    core.m_address = std::move(loaded.address);
    // m_has_wallet follows the key file alone, whatever address the metadata or journal resolved.
    core.m_has_wallet = has_key_file;
    core.m_backup_saved = loaded.backup_saved;
    return core;
}

base::Status WalletCore::require_no_wallet() const {
    const auto key_file = m_storage.read(storage::KEY_FILE);
    if (!key_file) return std::unexpected(key_file.error());
    // Records held in memory also block creation, even when no key file is found on disk.
    if (key_file->has_value() || !m_records.empty()) return std::unexpected(WALLET_EXISTS);
    return {};
}

base::Status WalletCore::refresh_has_wallet() {
    const auto key_file = m_storage.read(storage::KEY_FILE);
    if (!key_file) return std::unexpected(key_file.error());
    m_has_wallet = key_file->has_value();
    return {};
}

base::Result<std::string> WalletCore::create(base::Secret password) {
    // The cached flag is checked first; require_no_wallet then checks the disk and the records.
    if (m_has_wallet) return std::unexpected(WALLET_EXISTS);
    if (auto ok = require_no_wallet(); !ok) return std::unexpected(ok.error());
    const fs::path key_path = m_storage.dir() / storage::KEY_FILE;
    const auto created = signer::create(key_path, password.text());
    // Whatever the creation left on disk counts, even when it failed.
    if (auto ok = refresh_has_wallet(); !ok) return std::unexpected(ok.error());
    if (!created) return std::unexpected(created.error());

    // The address and metadata are stored, with the backup unsaved, before unlocking, so a failed
    // unlock still leaves the new key recorded.
    std::string address = base::to_hex_prefixed(*created);
    m_address = address;
    if (auto ok = save_metadata(false); !ok) return std::unexpected(ok.error());
    // Unlock from what is on disk, so the wallet only counts as unlocked once its file decrypts.
    const auto bytes = signer::read_regular(key_path, true);
    if (!bytes) return std::unexpected(bytes.error());
    auto unlocked = signer::UnlockedSigner::decrypt(*bytes, password.text());
    if (!unlocked) return std::unexpected(unlocked.error());
    // accept_signer compares against m_address, which was just set from the created key.
    if (auto ok = accept_signer(std::move(*unlocked)); !ok) return std::unexpected(ok.error());
    return address;
}

base::Result<std::string> WalletCore::import(const fs::path& source, base::Secret password) {
    if (m_has_wallet) return std::unexpected(WALLET_EXISTS);
    if (auto ok = require_no_wallet(); !ok) return std::unexpected(ok.error());
    const auto bytes = signer::read_regular(source, false);
    if (!bytes) return std::unexpected(bytes.error());
    // Decrypting before anything is installed means a wrong password leaves the store untouched.
    auto unlocked = signer::UnlockedSigner::decrypt(*bytes, password.text());
    if (!unlocked) return std::unexpected(unlocked.error());
    std::string address = address_text(*unlocked);

    // The install's failure is reported only after m_has_wallet has been refreshed from whatever
    // reached the disk.
    const auto installed = m_storage.install(storage::KEY_FILE, *bytes);
    if (auto ok = refresh_has_wallet(); !ok) return std::unexpected(ok.error());
    if (!installed) return std::unexpected(installed.error());
    m_address = address;
    // An imported key file came from elsewhere, so it counts as already backed up.
    if (auto ok = save_metadata(true); !ok) return std::unexpected(ok.error());
    // The address was just taken from this key, so the signer is installed directly rather than
    // through accept_signer.
    install_signer(std::move(*unlocked));
    return address;
}

base::Status WalletCore::export_backup(const fs::path& destination) {
    tick();
    if (!m_signer) return std::unexpected(base::Code{"LOCKED"});
    // A bare file name has an empty parent, which is taken as the current directory.
    fs::path parent = destination.parent_path();
    if (parent.empty()) parent = ".";
    std::error_code error;
    const fs::path canonical = fs::canonical(parent, error);
    if (error) return std::unexpected(INVALID_BACKUP_PATH);
    // The resolved parent is compared with the store directory by component, so a destination in
    // the wallet directory or any of its subdirectories is refused.
    if (inside(canonical, m_storage.dir())) return std::unexpected(BACKUP_INSIDE_WALLET);
    const fs::path name = destination.filename();
    // A name of '.' or '..', or a path ending in a separator, has no usable file name.
    if (name.empty() || name == "." || name == "..") return std::unexpected(INVALID_BACKUP_PATH);

    const auto bytes = signer::read_regular(m_storage.dir() / storage::KEY_FILE, true);
    if (!bytes) return std::unexpected(bytes.error());
    const auto written =
        storage::install_status(signer::fs_guard::write_atomic(canonical / name, *bytes, false));
    if (!written) return written;
    // Metadata is rewritten only the first time a backup succeeds.
    if (!m_backup_saved) return save_metadata(true);
    return {};
}

base::Status WalletCore::accept_signer(signer::UnlockedSigner unlocked) {
    std::string address = address_text(unlocked);
    // Every journal record must have been prepared from this key's address, so a key cannot be
    // unlocked over another wallet's records.
    const bool foreign_records = std::ranges::any_of(
        m_records, [&](const Record& record) { return record.prepared.from != address; });
    if ((m_address && *m_address != address) || foreign_records) {
        return std::unexpected(ADDRESS_MISMATCH);
    }
    m_address = std::move(address);
    m_has_wallet = true;
    // Metadata is saved before the signer is installed, so a failed save leaves the wallet locked.
    if (auto ok = save_metadata(m_backup_saved); !ok) return ok;
    install_signer(std::move(unlocked));
    return {};
}

}  // namespace zarvo_wallet_core
