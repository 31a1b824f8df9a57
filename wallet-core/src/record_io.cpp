/*
 * Implements the record readers declared in the header. Each free function checks one JSON value's
 * type and range and returns the caller's error code on any mismatch. Each RecordReader accessor
 * wraps one of these functions in field, which stops reading after the first failure. The
 * constructor reads all of the record's fields once. If that read fails, the error is stored, and
 * every accessor then yields a default value until finish reports the error.
 */
#include "record_io.hpp"

namespace zarvo_wallet_core::record_io {

base::Result<std::string> text(const Value& v, base::Code err) {
    if (!v.is_string()) return std::unexpected(err);
    return v.get<std::string>();
}

base::Result<std::optional<std::string>> optional_text(const Value& v, base::Code err) {
    // Null is tested before the type, so a null field gives an empty optional rather than the text
    // error.
    if (v.is_null()) return std::optional<std::string>{};
    auto s = text(v, err);
    if (!s) return std::unexpected(s.error());
    return std::optional{std::move(*s)};
}

base::Result<std::uint8_t> byte_integer(const Value& v, base::Code err) {
    const auto n = base::json::unsigned_integer(v, err);
    if (!n) return std::unexpected(n.error());
    // Values above 255 would wrap in the cast below, so they are refused: 256 fails, while 255 is
    // kept.
    if (*n > 255) return std::unexpected(err);
    return static_cast<std::uint8_t>(*n);
}

base::Result<std::int64_t> signed_integer(const Value& v, base::Code err) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        // An unsigned value from 2^63 upward cannot be held by int64_t, so it is refused rather
        // than cast to a negative number.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(err);
        }
        return static_cast<std::int64_t>(n);
    }
    // nlohmann keeps a negative integer as signed and anything with a fraction or exponent as
    // a float, which is refused here even when whole.
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::unexpected(err);
}

Value optional_value(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value(nullptr);
}

RecordReader::RecordReader(const Value& record, std::span<const base::json::Field> fields,
                           base::Code err, std::size_t min_array)
    : m_err(err) {
    auto values = base::json::Fields::read(record, fields, err, min_array);
    if (values) {
        m_fields = std::move(*values);
    } else {
        // m_fields stays default-constructed here; field checks m_error before indexing, so the
        // accessors never read it.
        m_error = values.error();
    }
}

std::string RecordReader::text(std::size_t i) {
    return field(i, [this](const Value& v) { return record_io::text(v, m_err); });
}

std::optional<std::string> RecordReader::optional_text(std::size_t i) {
    return field(i, [this](const Value& v) { return record_io::optional_text(v, m_err); });
}

std::uint8_t RecordReader::byte(std::size_t i) {
    return field(i, [this](const Value& v) { return byte_integer(v, m_err); });
}

std::int64_t RecordReader::signed_integer(std::size_t i) {
    return field(i, [this](const Value& v) { return record_io::signed_integer(v, m_err); });
}

}  // namespace zarvo_wallet_core::record_io
