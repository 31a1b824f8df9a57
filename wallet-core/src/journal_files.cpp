/*
 * Writes the wallet's two files through m_storage. persist serializes the whole journal (version,
 * chain id, address and every record) and replaces the journal file. save_metadata replaces the
 * metadata file with the address and the backup flag. Both refuse with NO_WALLET until an address
 * is set, and both go through encode, so a value that cannot be dumped comes back as an error
 * rather than an exception.
 */
#include <cstdint>
#include <span>
#include <string>

#include "wallet-core/json_text.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {
namespace {

constexpr base::Code NO_WALLET = "NO_WALLET";

// The view borrows the string's buffer, so the string must outlive every use of it; here that is
// the replace call.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

base::Status WalletCore::persist() {
    if (!m_address) return std::unexpected(NO_WALLET);
    const Journal journal{JOURNAL_VERSION, std::string(CHAIN_ID), *m_address, m_records};
    auto status = [&]() -> base::Status {
        const auto text = encode(to_json(journal));
        if (!text) return std::unexpected(text.error());
        return m_storage.replace(storage::JOURNAL_FILE, bytes_of(*text));
    }();
    if (!status) {
        // The disk now lags the memory; blocking keeps the two from drifting further apart.
        m_storage_blocked = true;
        // With the set emptied, no operation confirmed earlier is still marked as ready to hand
        // out for submission.
        m_in_flight.clear();
    }
    return status;
}

base::Status WalletCore::save_metadata(bool backup_saved) {
    if (!m_address) return std::unexpected(NO_WALLET);
    const auto text = encode(to_json(Metadata{*m_address, backup_saved}));
    if (!text) return std::unexpected(text.error());
    const auto written = m_storage.replace(storage::METADATA_FILE, bytes_of(*text));
    if (!written) return written;
    // The flag changes only after the write succeeds, so memory never claims a backup that the
    // file does not record.
    m_backup_saved = backup_saved;
    return {};
}

}  // namespace zarvo_wallet_core
