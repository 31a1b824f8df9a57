#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "wallet-core/view.hpp"
#include "wallet-core/wire_profile.hpp"
#include "wallet-core/wire_transfer.hpp"

/// The formats of "journal.json" (the signed transfers) and "metadata.json" (the wallet's address
/// and backup flag). Readers take the object form or the array of values in key order and refuse
/// unknown, repeated and missing keys; writers are compact, keys in order, absent values as null.
namespace zarvo_wallet_core {

/// The journal holds at most this many records; none is ever removed.
inline constexpr std::size_t MAX_JOURNAL_RECORDS = 1000;
/// The journal format this build reads and writes.
inline constexpr std::uint32_t JOURNAL_VERSION = 1;

/// One journal entry; JSON keys view, prepared, group, submission, expectedHash, status, remote.
struct Record {
    /// The transfer as the user confirmed it (JSON key "view").
    DraftView draft;
    /// The backend's prepared transfer that was signed.
    wire::Prepared prepared;
    /// The group of a group transfer; none for a native one.
    std::optional<wire::Group> group;
    /// The signed body sent to the backend.
    wire::Submission submission;
    /// The hash of the signed native transaction; none for a group transfer.
    std::optional<std::string> expected_hash;
    LocalStatus status = LocalStatus::Saved;
    /// The backend's last report.
    std::optional<wire::RemoteOperation> remote;

    /// The operation id carried by the submission.
    const std::string& operation_id() const;

    /// The record as the user sees it: the remote report's hash, else the expected hash; the
    /// remote report's platform id and failure code.
    OperationView view() const;

    friend bool operator==(const Record&, const Record&) = default;
};

/// The content of "journal.json"; JSON keys version, chainId, owner, records.
struct Journal {
    std::uint32_t version = 1;
    std::string chain_id;
    std::string owner;
    std::vector<Record> records;

    friend bool operator==(const Journal&, const Journal&) = default;
};

/// The content of "metadata.json"; JSON keys address, backup_saved (missing means false, and the
/// array form may leave it off).
struct Metadata {
    std::string address;
    bool backup_saved = false;

    friend bool operator==(const Metadata&, const Metadata&) = default;
};

/// Reads one journal entry inside a parsed value. Fails with "invalid Record record" or the
/// message of an embedded record.
[[nodiscard]] base::Result<Record> read_record(const base::json::Value& v);

/// Reads a whole "journal.json" (at most 4 MiB, only white space after the value). Fails with
/// "JOURNAL_CORRUPT" whatever was wrong. Checks no value (version, chain, owner, records). The
/// text is parsed on the caller's thread and the records read from it on up to 8 threads, all
/// joined before it returns.
[[nodiscard]] base::Result<Journal> parse_journal(std::string_view text);

/// Reads a whole "metadata.json" (at most 4 MiB). Fails with "METADATA_INVALID". Checks no value.
[[nodiscard]] base::Result<Metadata> parse_metadata(std::string_view text);

/// Writers: the object forms, keys in order, absent values as null.
base::json::Value to_json(const Record& record);
base::json::Value to_json(const Journal& journal);
base::json::Value to_json(const Metadata& metadata);

}  // namespace zarvo_wallet_core
