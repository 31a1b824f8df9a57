#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "base/wiping_allocator.hpp"

namespace base::json {
namespace {

template <class T>
using WipedVector = std::vector<T, WipingAllocator<T>>;
using Members = WipedVector<std::pair<String, Value>>;

/// Objects of at most this many members are searched for a repeated key pair by pair; larger
/// ones sort their keys, so a body of many keys costs n log n and not n squared.
constexpr std::size_t PAIRWISE_KEYS = 16;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// A byte a string holds as it is: printable ASCII other than the quote and the backslash.
bool is_plain(char c) {
    return c >= 0x20 && c != '"' && c != '\\' && static_cast<unsigned char>(c) < 0x80;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The length of the well-formed UTF-8 sequence `text` starts with (RFC 3629: no overlong form,
/// no surrogate, nothing above U+10FFFF), or 0 when there is none.
std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

/// Appends a code point (a Unicode scalar value) in UTF-8.
void append_utf8(String& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool repeated_key(const Members& members) {
    if (members.size() <= PAIRWISE_KEYS) {
        for (std::size_t i = 1; i < members.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (members[i].first == members[j].first) return true;
            }
        }
        return false;
    }
    WipedVector<std::string_view> keys;
    keys.reserve(members.size());
    for (const auto& member : members) keys.emplace_back(member.first);
    std::ranges::sort(keys);
    return std::ranges::adjacent_find(keys) != keys.end();
}

/// Reads one JSON text without recursion, so nesting is bounded by memory alone. Every text it
/// decodes is written straight into heap memory of the wiping allocator (a string value's own
/// buffer, or the key slot of the object being read), never into a stack copy, and every buffer
/// it grows or drops is wiped.
class Reader {
  public:
    Reader(std::string_view text, std::size_t max_depth) : m_text(text), m_max_depth(max_depth) {}

    /// The value of the whole text into `out`; false when the text is not exactly one value.
    bool read(Value& out);

  private:
    /// One object or array being read: its members or items so far and, in an object, the key
    /// of the member whose value comes next.
    struct Open {
        bool object = false;
        Members members;
        Value::array_t items;
        String key;
    };

    // The end of the text reads as NUL, which no rule below accepts.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool take(char c) {
        if (peek() != c) return false;
        ++m_pos;
        return true;
    }
    void skip_space() {
        while (m_pos < m_text.size() && is_space(m_text[m_pos])) ++m_pos;
    }

    bool scalar(Value& out);
    bool literal(std::string_view word);
    bool number(Value& out);
    bool digits();
    bool string(String& out);
    bool escape(String& out, std::size_t end);
    std::optional<std::uint32_t> hex_unit(std::size_t end);
    /// Reads the key and the colon of the next member of the innermost object.
    bool key();
    /// Starts a container inside the innermost open one, reusing the buffers of one closed
    /// before at that depth.
    void open(bool object);
    Open& top() { return m_open[m_depth - 1]; }
    /// Turns the innermost open container into `out` and closes it; false for a repeated key.
    bool close(Value& out);

    std::string_view m_text;
    std::size_t m_max_depth;
    std::size_t m_pos = 0;
    // The containers being read are the first `m_depth`; those past it keep their buffers (wiped
    // when the reader ends) so that a record of many small objects does not regrow them for each.
    WipedVector<Open> m_open;
    std::size_t m_depth = 0;
};

bool Reader::read(Value& out) {
    Value done;
    for (;;) {
        skip_space();
        if (take('{') || take('[')) {
            // Counted before an empty container too, which is never opened.
            if (m_depth == m_max_depth) return false;
            const bool object = m_text[m_pos - 1] == '{';
            skip_space();
            if (!take(object ? '}' : ']')) {
                open(object);
                if (object && !key()) return false;
                continue;
            }
            done = Value(object ? Value::value_t::object : Value::value_t::array);
        } else if (!scalar(done)) {
            return false;
        }
        // `done` is complete: it joins the innermost open container, which may end with it.
        for (;;) {
            if (m_depth == 0) {
                skip_space();
                if (m_pos != m_text.size()) return false;
                out = std::move(done);
                return true;
            }
            Open& inner = top();
            if (inner.object) {
                inner.members.emplace_back(std::move(inner.key), std::move(done));
            } else {
                inner.items.push_back(std::move(done));
            }
            skip_space();
            if (take(',')) {
                if (inner.object && !key()) return false;
                break;
            }
            if (!take(inner.object ? '}' : ']') || !close(done)) return false;
        }
    }
}

bool Reader::scalar(Value& out) {
    switch (peek()) {
        case '"':
            out = Value(Value::value_t::string);
            return string(out.get_ref<String&>());
        case 't':
            out = true;
            return literal("true");
        case 'f':
            out = false;
            return literal("false");
        case 'n':
            out = nullptr;
            return literal("null");
        default:
            return number(out);
    }
}

bool Reader::literal(std::string_view word) {
    if (m_text.substr(m_pos, word.size()) != word) return false;
    m_pos += word.size();
    return true;
}

bool Reader::digits() {
    const std::size_t first = m_pos;
    while (is_digit(peek())) ++m_pos;
    return m_pos > first;
}

bool Reader::number(Value& out) {
    const std::size_t start = m_pos;
    const bool negative = take('-');
    if (!take('0') && !digits()) return false;
    bool integral = true;
    if (take('.')) {
        integral = false;
        if (!digits()) return false;
    }
    if (take('e') || take('E')) {
        integral = false;
        if (!take('+')) take('-');
        if (!digits()) return false;
    }
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + m_pos;
    // An integer out of its 64-bit range falls through to a double.
    if (integral && negative) {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc{}) {
            out = value;
            return true;
        }
    } else if (integral) {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc{}) {
            out = value;
            return true;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end != last) return false;
    out = value;
    return true;
}

bool Reader::string(String& out) {
    out.clear();
    if (!take('"')) return false;
    // Most texts hold no escape and nothing outside printable ASCII: one scan finds their end.
    std::size_t end = m_pos;
    while (end < m_text.size() && is_plain(m_text[end])) ++end;
    if (end < m_text.size() && m_text[end] == '"') {
        out.assign(m_text.substr(m_pos, end - m_pos));
        m_pos = end + 1;
        return true;
    }
    // The closing quote is the first one not escaped. The text up to it bounds the decoded
    // length, so the buffer is allocated once and never grows.
    while (end < m_text.size() && m_text[end] != '"') end += m_text[end] == '\\' ? 2 : 1;
    if (end >= m_text.size()) return false;
    out.reserve(end - m_pos);
    while (m_pos < end) {
        const std::size_t run = m_pos;
        while (m_pos < end && is_plain(m_text[m_pos])) ++m_pos;
        out.append(m_text.substr(run, m_pos - run));
        if (m_pos == end) break;
        if (m_text[m_pos] == '\\') {
            if (!escape(out, end)) return false;
        } else {
            const std::size_t length = utf8_sequence(m_text.substr(m_pos, end - m_pos));
            if (length == 0) return false;  // also a control character
            out.append(m_text.substr(m_pos, length));
            m_pos += length;
        }
    }
    ++m_pos;
    return true;
}

bool Reader::escape(String& out, std::size_t end) {
    // The scan for the closing quote stepped over the escaped character, so it lies before `end`.
    const char c = m_text[m_pos + 1];
    m_pos += 2;
    switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
    }
    const auto unit = hex_unit(end);
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
    std::uint32_t code = *unit;
    if (code >= 0xD800 && code <= 0xDBFF) {
        if (end - m_pos < 6 || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u') return false;
        m_pos += 2;
        const auto low = hex_unit(end);
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, code);
    return true;
}

std::optional<std::uint32_t> Reader::hex_unit(std::size_t end) {
    if (end - m_pos < 4) return std::nullopt;
    std::uint32_t unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hex_value(m_text[m_pos + i]);
        if (digit < 0) return std::nullopt;
        unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    m_pos += 4;
    return unit;
}

bool Reader::key() {
    skip_space();
    if (!string(top().key)) return false;
    skip_space();
    return take(':');
}

void Reader::open(bool object) {
    if (m_depth == m_open.size()) m_open.emplace_back();
    Open& opened = m_open[m_depth++];
    opened.object = object;
    opened.members.clear();
    opened.items.clear();
}

bool Reader::close(Value& out) {
    // Built in place: moving the container out first would leave its last key on the stack.
    // Members and items move into a container of their exact size; their own buffers stay for
    // the next container at this depth.
    Open& inner = top();
    if (!inner.object) {
        out = Value(Value::value_t::array);
        auto& items = out.get_ref<Value::array_t&>();
        items.reserve(inner.items.size());
        for (auto& item : inner.items) items.push_back(std::move(item));
    } else {
        if (repeated_key(inner.members)) return false;
        out = Value(Value::value_t::object);
        // Appended to the member vector directly: inserting through the object would search it
        // for each key, and its keys are const, so growing it copies whole subtrees.
        auto& members = out.get_ref<Value::object_t&>();
        members.reserve(inner.members.size());
        for (auto& [k, v] : inner.members) members.emplace_back(std::move(k), std::move(v));
    }
    --m_depth;
    return true;
}

}  // namespace

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

Result<Value> parse_strict(std::string_view text, std::size_t limit, Code err,
                           std::size_t max_depth) {
    if (text.size() > limit) return std::unexpected(err);
    Value out;
    try {
        if (!Reader(text, max_depth).read(out)) return std::unexpected(err);
    } catch (const std::exception&) {
        // Only allocation can throw here.
        return std::unexpected(err);
    }
    return out;
}

Result<Fields> Fields::read(const Value& record, std::span<const Field> layout, Code err,
                            std::size_t min_array) {
    Fields out;
    out.m_values.assign(layout.size(), nullptr);
    if (record.is_array()) {
        const std::size_t n = record.size();
        if (n > layout.size() || n < std::min(min_array, layout.size()))
            return std::unexpected(err);
        for (std::size_t i = 0; i < n; ++i) out.m_values[i] = &record[i];
    } else if (record.is_object()) {
        for (const auto& [key, value] : record.items()) {
            const auto it = std::find_if(layout.begin(), layout.end(),
                                         [&](const Field& f) { return f.name == key; });
            if (it == layout.end()) return std::unexpected(err);
            out.m_values[static_cast<std::size_t>(it - layout.begin())] = &value;
        }
    } else {
        return std::unexpected(err);
    }
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (!layout[i].optional && (out.m_values[i] == nullptr || out.m_values[i]->is_null())) {
            return std::unexpected(err);
        }
    }
    return out;
}

const Value& Fields::operator[](std::size_t i) const {
    static const Value null_value;
    return m_values.at(i) ? *m_values[i] : null_value;
}

Result<std::string_view> string(const Value& v, Code err) {
    if (!v.is_string()) return std::unexpected(err);
    return std::string_view{v.get_ref<const String&>()};
}

Result<std::optional<std::string_view>> optional_string(const Value& v, Code err) {
    if (v.is_null()) return std::optional<std::string_view>{};
    const auto s = string(v, err);
    if (!s) return std::unexpected(s.error());
    return std::optional{*s};
}

Result<std::uint64_t> unsigned_integer(const Value& v, Code err) {
    // "-0" reads as a signed integer and "3.0" as a double; neither is unsigned.
    if (!v.is_number_unsigned()) return std::unexpected(err);
    return v.get<std::uint64_t>();
}

Result<std::optional<std::uint64_t>> optional_unsigned(const Value& v, Code err) {
    if (v.is_null()) return std::optional<std::uint64_t>{};
    const auto n = unsigned_integer(v, err);
    if (!n) return std::unexpected(n.error());
    return std::optional{*n};
}

Result<bool> boolean(const Value& v, Code err) {
    if (!v.is_boolean()) return std::unexpected(err);
    return v.get<bool>();
}

}  // namespace base::json
