#include "base/json.hpp"

#include <algorithm>
#include <string>

#include "base/secret.hpp"

namespace base::json {
namespace {

bool has_bom(std::string_view text) {
    return text.starts_with("\xEF\xBB\xBF");
}

// Builds the value from nlohmann's parse events. Each object's members are gathered in a plain
// vector and moved into the object once it is complete: growing an ordered object member by
// member copies whole subtrees, since its keys are const. Building the object finds repeated
// keys, which nlohmann would merge without a word. The lexer's text of each string and key is
// wiped once copied, so a parsed secret leaves no copy in the lexer's buffer.
class Builder final : public nlohmann::json_sax<Value> {
  public:
    bool null() override { return put(Value()); }
    bool boolean(bool v) override { return put(Value(v)); }
    bool number_integer(number_integer_t v) override { return put(Value(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
    bool string(string_t& v) override { return put(Value(take(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override {
        m_open.push_back({true, {}, {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        m_open.back().key = take(k);
        return true;
    }
    bool end_object() override {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        Value object(Value::value_t::object);
        auto& members = object.get_ref<Value::object_t&>();
        members.reserve(done.members.size());
        for (auto& [k, v] : done.members) {
            if (!members.emplace(k, std::move(v)).second) return false;
        }
        return put(std::move(object));
    }

    bool start_array(std::size_t) override {
        m_open.push_back({false, {}, {}, {}});
        return true;
    }
    bool end_array() override {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        Value array(Value::value_t::array);
        array.get_ref<Value::array_t&>() = std::move(done.items);
        return put(std::move(array));
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    Value& root() { return m_root; }

  private:
    struct Open {
        bool object;
        std::vector<std::pair<std::string, Value>> members;
        std::vector<Value> items;
        std::string key;
    };

    static std::string take(std::string& text) {
        std::string copy = text;
        wipe(text.data(), text.size());
        return copy;
    }

    bool put(Value v) {
        if (m_open.empty()) {
            m_root = std::move(v);
        } else if (Open& top = m_open.back(); top.object) {
            top.members.emplace_back(std::move(top.key), std::move(v));
        } else {
            top.items.push_back(std::move(v));
        }
        return true;
    }

    std::vector<Open> m_open;
    Value m_root;
};

}  // namespace

Result<Value> parse_strict(std::string_view text, std::size_t limit, Code err) {
    if (text.size() > limit || has_bom(text)) return std::unexpected(err);
    Builder builder;
    try {
        if (!Value::sax_parse(text.begin(), text.end(), &builder)) return std::unexpected(err);
    } catch (const std::exception&) {
        return std::unexpected(err);
    }
    return std::move(builder.root());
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
