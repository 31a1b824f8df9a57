#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "parallel.hpp"

// Value readers and writers shared by the record modules of this library. Every reader fails
// with the caller's code, so one record reports one code whatever was wrong inside it.
namespace zarvo_wallet_core::record_io {

using base::json::Value;

/// An owned copy of a JSON string.
[[nodiscard]] base::Result<std::string> text(const Value& v, base::Code err);

/// None for JSON null (or an absent field), else an owned copy of a JSON string.
[[nodiscard]] base::Result<std::optional<std::string>> optional_text(const Value& v,
                                                                     base::Code err);

/// A JSON integer from 0 to 255 written without fraction or exponent.
[[nodiscard]] base::Result<std::uint8_t> byte_integer(const Value& v, base::Code err);

/// A JSON integer without fraction or exponent that fits a signed 64-bit value.
[[nodiscard]] base::Result<std::int64_t> signed_integer(const Value& v, base::Code err);

/// JSON null for none, else the text.
Value optional_value(const std::optional<std::string>& text);

/// How an enumeration may be written besides its name as a JSON string.
enum class EnumForm : std::uint8_t {
    /// Only the name as a string.
    NameOnly,
    /// Also an object whose one key is the name and whose value is null.
    NameOrUnitObject,
};

/// The enumerator whose name (an entry of `names`, in enumerator order) the value holds.
template <class E, std::size_t N>
[[nodiscard]] base::Result<E> enumeration(const Value& v,
                                          const std::array<std::string_view, N>& names,
                                          EnumForm form, base::Code err) {
    std::optional<std::string_view> name;
    if (v.is_string()) {
        name = v.get_ref<const base::json::String&>();
    } else if (form == EnumForm::NameOrUnitObject && v.is_object() && v.size() == 1 &&
               v.begin().value().is_null()) {
        name = v.begin().key();
    }
    if (!name) return std::unexpected(err);
    for (std::size_t i = 0; i < N; ++i) {
        if (*name == names[i]) return static_cast<E>(i);
    }
    return std::unexpected(err);
}

/// A JSON array read element by element with `read` (a function of `const Value&` returning a
/// `base::Result<T>`, safe to call from several threads at once when `threads` is above one); the
/// first failing element in array order decides the error. The elements are read on up to
/// `threads` threads (see parallel::for_each_index), one after another by default.
template <class T, class Reader>
[[nodiscard]] base::Result<std::vector<T>> list(const Value& v, Reader read, base::Code err,
                                                std::size_t threads = 1) {
    if (!v.is_array()) return std::unexpected(err);
    // An element no reader reached keeps this failure; it can only follow one that failed.
    std::vector<base::Result<T>> items(v.size(), base::Result<T>(std::unexpected(err)));
    parallel::for_each_index(
        v.size(),
        [&](std::size_t i) {
            items[i] = read(v[i]);
            return items[i].has_value();
        },
        threads);
    std::vector<T> out;
    out.reserve(items.size());
    for (base::Result<T>& item : items) {
        if (!item) return std::unexpected(item.error());
        out.push_back(std::move(*item));
    }
    return out;
}

/// None for JSON null, else the value read by `read` (a function of `const Value&` returning a
/// base::Result).
template <class Read>
auto optional_of(const Value& v, Read read)
    -> base::Result<std::optional<typename std::invoke_result_t<Read, const Value&>::value_type>> {
    using T = typename std::invoke_result_t<Read, const Value&>::value_type;
    if (v.is_null()) return std::optional<T>{};
    auto value = read(v);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>{std::move(*value)};
}

/// A reader of a JSON array of records, for RecordReader::field; `threads` as for `list`.
template <class T, class Reader>
auto list_of(Reader read, base::Code err, std::size_t threads = 1) {
    return [read, err, threads](const Value& v) { return list<T>(v, read, err, threads); };
}

/// What a whole reply body's reader fails with when the text is no JSON the strict reader takes.
inline constexpr base::Code INVALID_JSON = "invalid JSON";

/// A JSON array of the records, each written by its `to_json` writer.
template <class T>
Value array_of(const std::vector<T>& records) {
    Value out = Value::array();
    for (const T& record : records) out.push_back(to_json(record));
    return out;
}

/// Parses a whole body or file (only space, tab, CR and LF around one value, at most `limit`
/// bytes) and reads it with `read`. Reply bodies are bounded by their callers before, so they
/// leave the limit open.
template <class Reader>
[[nodiscard]] auto body(std::string_view text, Reader read, base::Code err,
                        std::size_t limit = std::numeric_limits<std::size_t>::max())
    -> decltype(read(std::declval<const Value&>())) {
    const auto parsed = base::json::parse_strict(text, limit, err);
    if (!parsed) return std::unexpected(parsed.error());
    return read(*parsed);
}

/// Reads the fields of one record in turn, keeping the first failure. After a failure every
/// further read yields a default value, so a record can be built in one braced initialiser (whose
/// elements are evaluated in order) and handed to `finish`.
class RecordReader {
  public:
    /// `min_array` as for base::json::Fields::read.
    RecordReader(const Value& record, std::span<const base::json::Field> fields, base::Code err,
                 std::size_t min_array = base::json::Fields::ALL);

    /// Field i read by `read`, a function of `const Value&` returning a base::Result; its error
    /// (a nested record's own message, say) becomes the record's.
    template <class Read>
    auto field(std::size_t i, Read read) {
        using T = typename std::invoke_result_t<Read, const Value&>::value_type;
        if (m_error) return T{};
        auto value = read(m_fields[i]);
        if (!value) {
            m_error = value.error();
            return T{};
        }
        return T(std::move(*value));
    }

    std::string text(std::size_t i);
    std::optional<std::string> optional_text(std::size_t i);
    std::uint8_t byte(std::size_t i);
    std::int64_t signed_integer(std::size_t i);

    /// The record, or the first failure.
    template <class T>
    base::Result<T> finish(T record) const {
        if (m_error) return std::unexpected(*m_error);
        return record;
    }

  private:
    base::json::Fields m_fields;
    base::Code m_err;
    std::optional<base::Code> m_error;
};

}  // namespace zarvo_wallet_core::record_io
