/*
 * Reads and writes the transaction journal and the wallet metadata file as JSON. The whole-file
 * parsers pass the text to `record_io::body` with the storage size bound, which then calls
 * `read_journal` or `read_metadata`. Each of those walks a field table with `RecordReader`, so
 * both the object form and the positional array form are accepted. Journal records nest the wire
 * readers for the view, prepared transfer, group, submission and remote operation. The writers
 * emit objects whose keys follow the field tables, so written output reads back.
 */
#include "wallet-core/journal.hpp"

#include <iterator>
#include <limits>
#include <variant>

#include "record_io.hpp"
#include "wallet-core/storage.hpp"

namespace zarvo_wallet_core {

namespace {

using base::json::Field;
using base::json::Value;
using record_io::optional_value;
using record_io::RecordReader;

constexpr base::Code JOURNAL_CORRUPT = "JOURNAL_CORRUPT";
constexpr base::Code METADATA_INVALID = "METADATA_INVALID";
constexpr base::Code INVALID_RECORD = "invalid Record record";

// The order of each table fixes the array positions and the indices the readers pass; entries
// marked true may be absent.
constexpr Field RECORD_FIELDS[] = {{"view"},        {"prepared"},           {"group", true},
                                   {"submission"},  {"expectedHash", true}, {"status"},
                                   {"remote", true}};
constexpr Field JOURNAL_FIELDS[] = {{"version"}, {"chainId"}, {"owner"}, {"records"}};
constexpr Field METADATA_FIELDS[] = {{"address"}, {"backup_saved", true}};
// The array form may leave off the trailing backup flag.
constexpr std::size_t METADATA_MIN_ARRAY = 1;

// The value must fit 32 bits: 4294967295 reads, while 4294967296 fails with JOURNAL_CORRUPT.
base::Result<std::uint32_t> version(const Value& v) {
    const auto n = base::json::unsigned_integer(v, JOURNAL_CORRUPT);
    if (!n) return std::unexpected(n.error());
    if (*n > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(JOURNAL_CORRUPT);
    return static_cast<std::uint32_t>(*n);
}

base::Result<bool> backup_flag(const Value& v) {
    // A missing flag (null here) means no backup was saved; a given null is refused before.
    if (v.is_null()) return false;
    return base::json::boolean(v, METADATA_INVALID);
}

/// The flag may be left out, but one that is given must be a boolean, and null is not one.
bool backup_flag_given_as_null(const Value& v) {
    // In the object form, only a key that is present and null is refused. In the array form, only
    // a full two-value array whose last value is null is refused; a one-value array leaves the
    // flag out.
    if (v.is_object()) {
        const auto flag = v.find(METADATA_FIELDS[1].name);
        return flag != v.end() && flag->is_null();
    }
    return v.is_array() && v.size() == std::size(METADATA_FIELDS) && v.back().is_null();
}

base::Result<Journal> read_journal(const Value& v) {
    RecordReader r(v, JOURNAL_FIELDS, JOURNAL_CORRUPT);
    return r.finish(Journal{r.field(0, version), r.text(1), r.text(2),
                            r.field(3, record_io::list_of<Record>(read_record, INVALID_RECORD,
                                                                  parallel::MAX_THREADS))});
}

base::Result<Metadata> read_metadata(const Value& v) {
    // This check must run before the reader, because `backup_flag` takes null as a missing flag
    // and would turn a given null into false.
    if (backup_flag_given_as_null(v)) return std::unexpected(METADATA_INVALID);
    RecordReader r(v, METADATA_FIELDS, METADATA_INVALID, METADATA_MIN_ARRAY);
    return r.finish(Metadata{r.text(0), r.field(1, backup_flag)});
}

}  // namespace

const std::string& Record::operation_id() const {
    return std::visit([](const auto& body) -> const std::string& { return body.operation_id; },
                      submission);
}

OperationView Record::view() const {
    // The hash from the backend replaces the locally expected one only when present. The Paladin
    // id and failure code are copied even when none.
    OperationView out{operation_id(), draft, status, expected_hash, std::nullopt, std::nullopt};
    if (remote) {
        if (remote->transaction_hash) out.transaction_hash = remote->transaction_hash;
        out.paladin_transaction_id = remote->paladin_transaction_id;
        out.failure_code = remote->failure_code;
    }
    return out;
}

base::Result<Record> read_record(const Value& v) {
    RecordReader r(v, RECORD_FIELDS, INVALID_RECORD);
    // The arguments must follow the RECORD_FIELDS indices; field 0, "view", fills `draft`.
    return r.finish(Record{r.field(0, read_draft_view), r.field(1, wire::read_prepared),
                           r.field(2, wire::read_optional_group), r.field(3, wire::read_submission),
                           r.optional_text(4), r.field(5, read_local_status),
                           r.field(6, wire::read_optional_remote_operation)});
}

base::Result<Journal> parse_journal(std::string_view text) {
    auto journal = record_io::body(text, read_journal, JOURNAL_CORRUPT, storage::MAX_FILE_BYTES);
    // Every fault inside the file is the same fault of the journal.
    if (!journal) return std::unexpected(JOURNAL_CORRUPT);
    return journal;
}

base::Result<Metadata> parse_metadata(std::string_view text) {
    // Unlike the journal, metadata faults keep their own code, e.g. "invalid JSON".
    return record_io::body(text, read_metadata, METADATA_INVALID, storage::MAX_FILE_BYTES);
}

Value to_json(const Record& record) {
    // The keys match RECORD_FIELDS so `read_record` accepts this output; absent optionals are
    // written as null.
    return Value{{"view", to_json(record.draft)},
                 {"prepared", wire::to_json(record.prepared)},
                 {"group", wire::to_json(record.group)},
                 {"submission", wire::to_json(record.submission)},
                 {"expectedHash", optional_value(record.expected_hash)},
                 {"status", to_json(record.status)},
                 {"remote", wire::to_json(record.remote)}};
}

Value to_json(const Journal& journal) {
    return Value{{"version", journal.version},
                 {"chainId", journal.chain_id},
                 {"owner", journal.owner},
                 {"records", record_io::array_of(journal.records)}};
}

Value to_json(const Metadata& metadata) {
    // The backup flag is always written, even when false.
    return Value{{"address", metadata.address}, {"backup_saved", metadata.backup_saved}};
}

}  // namespace zarvo_wallet_core
