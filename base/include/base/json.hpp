#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_fwd.hpp"
#include "base/result.hpp"

/// Strict reading of the system's JSON records. Every reader here fails with the caller's own
/// code, so one record reader reports one code whatever was wrong.
namespace base::json {

/// Parses one JSON text (RFC 8259). Refuses, with `err`: a text longer than `limit` bytes (tested
/// before parsing), a leading byte-order mark, a repeated key in any object at any depth, invalid
/// UTF-8 or an unpaired surrogate escape in a string, a number beyond the range of a double, and
/// anything but space, tab, CR and LF around the value. Integers without fraction or exponent are
/// unsigned when they fit 64 bits and are not negative, signed when negative and fitting, and
/// doubles otherwise. Every buffer the reading allocates is wiped when freed, on every path, so a
/// secret in the text leaves no copy behind but in the value returned (whose buffers wipe
/// themselves too). Memory is linear in the text's length, and so is time but for the sort of
/// the keys of an object of more than 16 members. Nesting needs no stack; a text whose arrays
/// and objects nest deeper than `max_depth` (the outermost one is at depth 1) is refused as soon
/// as the reading goes one level too deep, so a value that other code walks recursively cannot
/// be built that deep.
[[nodiscard]] Result<Value> parse_strict(
    std::string_view text, std::size_t limit, Code err,
    std::size_t max_depth = std::numeric_limits<std::size_t>::max());

/// True when the bytes are well-formed UTF-8 (RFC 3629), the form the JSON reader accepts.
[[nodiscard]] bool is_utf8(std::string_view text);

/// One field of a record: its key and whether it may be absent (or null).
struct Field {
    std::string_view name;
    bool optional = false;
};

/// The values of one record in field order, read from either form of the record: an object with
/// no unknown key and every required key, or an array of its values in field order.
/// Holds pointers into the value it was read from, which must outlive it.
class Fields {
  public:
    static constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

    /// `min_array` is the fewest values an array form may hold (the default: exactly one a field);
    /// the fields past an array's end count as absent.
    [[nodiscard]] static Result<Fields> read(const Value& record, std::span<const Field> layout,
                                             Code err, std::size_t min_array = ALL);

    /// The value of field i; a null value when it is absent.
    const Value& operator[](std::size_t i) const;
    /// True when field i is absent or null.
    bool is_null(std::size_t i) const { return (*this)[i].is_null(); }

  private:
    std::vector<const Value*> m_values;
};

/// A JSON string's text (a view into `v`).
[[nodiscard]] Result<std::string_view> string(const Value& v, Code err);
/// A JSON string's text, or nullopt for null.
[[nodiscard]] Result<std::optional<std::string_view>> optional_string(const Value& v, Code err);
/// A non-negative JSON integer; refuses floats (3.0), negatives and -0.
[[nodiscard]] Result<std::uint64_t> unsigned_integer(const Value& v, Code err);
/// A non-negative JSON integer, or nullopt for null.
[[nodiscard]] Result<std::optional<std::uint64_t>> optional_unsigned(const Value& v, Code err);
[[nodiscard]] Result<bool> boolean(const Value& v, Code err);

}  // namespace base::json
