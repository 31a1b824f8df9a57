#include "base/json.hpp"

#include <algorithm>
#include <string>

#include "base/secret.hpp"

namespace base::json {
namespace {

bool has_bom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF");
}

// nlohmann keeps one member for two repeated keys without a word, so an object that saw more key
// events than it has members held a repeat. One counter per open object.
class RepeatedKeyCheck {
  public:
    bool operator()(Value::parse_event_t event, const Value& parsed) {
        using Event = Value::parse_event_t;
        switch (event) {
            case Event::object_start:
                m_keys.push_back(0);
                break;
            case Event::key:
                ++m_keys.back();
                break;
            case Event::object_end:
                if (parsed.size() != m_keys.back()) m_repeated = true;
                m_keys.pop_back();
                break;
            default:
                break;
        }
        return true;
    }
    bool repeated() const { return m_repeated; }

  private:
    std::vector<std::size_t> m_keys;
    bool m_repeated = false;
};

}  // namespace

Result<Value> parse_strict(std::string_view text, std::size_t limit, Code err) {
    if (text.size() > limit || has_bom(text)) return std::unexpected(err);
    RepeatedKeyCheck check;
    // The callback is copied into the parser; keep one instance and forward to it.
    Value value = Value::parse(
        text.begin(), text.end(),
        [&check](int, Value::parse_event_t event, Value& parsed) { return check(event, parsed); },
        /*allow_exceptions=*/false);
    if (value.is_discarded() || check.repeated()) return std::unexpected(err);
    return value;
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
    return std::string_view{v.get_ref<const std::string&>()};
}

Result<std::optional<std::string_view>> optional_string(const Value& v, Code err) {
    if (v.is_null()) return std::optional<std::string_view>{};
    const auto s = string(v, err);
    if (!s) return std::unexpected(s.error());
    return std::optional{*s};
}

Result<std::uint64_t> unsigned_integer(const Value& v, Code err) {
    // nlohmann reads "-0" as a signed integer and "3.0" as a float; neither is unsigned.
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

void wipe_strings(Value& v) {
    if (v.is_string()) {
        auto& s = v.get_ref<std::string&>();
        wipe(s.data(), s.size());
    } else if (v.is_structured()) {
        for (auto& child : v) wipe_strings(child);
    }
}

}  // namespace base::json
