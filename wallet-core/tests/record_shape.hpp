#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

// One table-driven check of the JSON shape that every record reader of the wallet core enforces:
// object and array forms, array lengths, unknown, repeated and missing keys, wrong JSON types and
// optional fields. Each record's test states its fields once and adds only its own cases.
namespace zarvo_wallet_core::test {

using base::json::Value;

/// The JSON type a field is read as.
enum class Shape {
    Text,
    Byte,      // integer 0..255
    Signed,    // integer fitting 64 signed bits
    Unsigned,  // integer fitting 64 unsigned bits
    Record,
    List,
    Enum,
    Bytes,  // hexadecimal text or an array of byte values
    Boolean,
};

struct FieldShape {
    std::string_view key;
    Shape shape;
    bool optional = false;
    /// An optional field with a default of its own (not none): it may be left out, but a value
    /// given must be of its type, so null is refused.
    bool null_refused = false;
};

/// JSON texts a field of this shape refuses (null is left to the field's optionality).
inline std::vector<std::string> wrong_values(Shape shape) {
    switch (shape) {
        case Shape::Text:
            return {"1", "1.5", "true", "[]", "{}"};
        case Shape::Byte:
            return {"\"18\"", "18.0", "1e1", "-1", "256", "true", "[]"};
        case Shape::Signed:
            return {"\"18\"", "1.5", "1e3", "9223372036854775808", "true"};
        case Shape::Unsigned:
            return {"\"18\"", "18.0", "-1", "18446744073709551616", "true"};
        case Shape::Record:
            return {"\"x\"", "1", "true", "[]"};
        case Shape::List:
            return {"\"x\"", "1", "true", "{}"};
        case Shape::Enum:
            return {"\"x\"", "1", "true", "[]", "{}"};
        case Shape::Bytes:
            return {"1", "true", "{}", "[]"};
        case Shape::Boolean:
            return {"0", "1", "\"true\"", "[]", "{}"};
    }
    return {};
}

/// A reader of a parsed value turned into a reader of a JSON text.
template <class Read>
auto over_text(Read read) {
    return [read](std::string_view text) -> decltype(read(std::declval<const Value&>())) {
        const auto v =
            base::json::parse_strict(text, std::numeric_limits<std::size_t>::max(), "unparsed");
        if (!v) return std::unexpected(v.error());
        return read(*v);
    };
}

/// Runs `read` (a function of a JSON text returning a base::Result of a record with ==) over the
/// shape variants of `object` (the object form holding every field, none null). `min_array` is
/// the fewest values the array form may hold; the fields past a shorter array's end must be
/// optional and read as when they are missing.
template <class Read>
void check_record_shape(Read read, std::string_view object_text, std::span<const FieldShape> fields,
                        std::size_t min_array = std::numeric_limits<std::size_t>::max()) {
    const Value object = Value::parse(object_text);
    ASSERT_EQ(object.size(), fields.size()) << "the base object holds every field";
    ASSERT_TRUE(read(object_text).has_value()) << read(object_text).error();

    struct Case {
        std::string text;
        bool accepted;
        // When set, the case reads as this text does.
        std::optional<std::string> same_as;
    };
    std::vector<Case> cases;
    const auto text = [](const Value& v) { return std::string(v.dump()); };
    const auto edited = [&](auto edit) {
        Value v = object;
        edit(v);
        return text(v);
    };
    const auto without = [&](std::size_t count) {
        return edited([&](Value& v) {
            for (std::size_t i = fields.size() - count; i < fields.size(); ++i) {
                v.erase(base::json::String(fields[i].key));
            }
        });
    };

    Value array = Value::array();
    for (const FieldShape& f : fields) array.push_back(object.at(base::json::String(f.key)));
    cases.push_back({text(array), true, std::string(object_text)});
    for (std::size_t n = 0; n < fields.size(); ++n) {
        const Value shorter(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(n));
        const bool accepted = n >= min_array;
        cases.push_back({text(shorter), accepted,
                         accepted ? std::optional{without(fields.size() - n)} : std::nullopt});
    }
    for (const char* extra : {"null", "\"x\""}) {
        std::string longer = text(array);
        longer.insert(longer.size() - 1, std::string(",") + extra);
        cases.push_back({longer, false, std::nullopt});
    }
    for (const char* not_a_record : {"\"x\"", "1", "true", "null"}) {
        cases.push_back({not_a_record, false, std::nullopt});
    }
    cases.push_back({edited([](Value& v) { v["unexpected"] = 1; }), false, std::nullopt});

    for (const FieldShape& f : fields) {
        const base::json::String key(f.key);
        // A key differing only in letter case is unknown (and the real one missing).
        base::json::String recased = key;
        recased[0] = static_cast<char>(recased[0] ^ 0x20);
        cases.push_back({edited([&](Value& v) {
                             v[recased] = v.at(key);
                             v.erase(key);
                         }),
                         false, std::nullopt});
        // Repeated keys: same value twice, and for an optional field after a null.
        const std::string repeat = "{" + text(Value(key)) + ":" + text(object.at(key)) + ",";
        cases.push_back({repeat + text(object).substr(1), false, std::nullopt});
        const std::string null_text = edited([&](Value& v) { v[key] = nullptr; });
        const std::string missing_text = edited([&](Value& v) { v.erase(key); });
        if (f.optional) {
            cases.push_back(
                {"{" + text(Value(key)) + ":null," + text(object).substr(1), false, std::nullopt});
            cases.push_back({null_text, !f.null_refused, std::nullopt});
            cases.push_back(
                {missing_text, true, f.null_refused ? std::nullopt : std::optional{null_text}});
        } else {
            cases.push_back({null_text, false, std::nullopt});
            cases.push_back({missing_text, false, std::nullopt});
        }
        for (const std::string& wrong : wrong_values(f.shape)) {
            cases.push_back(
                {edited([&](Value& v) { v[key] = Value::parse(wrong); }), false, std::nullopt});
        }
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = read(c.text);
        if (!c.accepted) {
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error();
        if (c.same_as) {
            const auto other = read(*c.same_as);
            ASSERT_TRUE(other.has_value()) << other.error();
            EXPECT_TRUE(*got == *other);
        }
    }
}

/// Runs an enumeration's reader and writer over its names (in enumerator order): each name reads
/// as its enumerator and is written back; with `unit_object`, {"name":null} reads the same.
/// Names in another case, with spaces, unknown names and other JSON values are refused.
template <class E, class Read>
void check_enum_names(Read read, std::span<const std::string_view> names, bool unit_object) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name(names[i]);
        SCOPED_TRACE(name);
        const E expected = static_cast<E>(i);
        const auto plain = read(Value(name));
        ASSERT_TRUE(plain.has_value()) << plain.error();
        EXPECT_EQ(*plain, expected);
        EXPECT_EQ(to_json(expected), Value(name));
        const auto object = read(Value{{name, nullptr}});
        EXPECT_EQ(object.has_value(), unit_object);
        if (object) {
            EXPECT_EQ(*object, expected);
        }

        std::string capital = name;
        capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
        const Value refused[] = {Value(capital),
                                 Value(" " + name),
                                 Value(name + " "),
                                 Value(name + "x"),
                                 Value{{name, 1}},
                                 Value{{name, nullptr}, {"x", nullptr}},
                                 Value{{capital, nullptr}},
                                 Value::array({name}),
                                 Value(i)};
        for (const Value& v : refused) {
            SCOPED_TRACE(v.dump());
            EXPECT_FALSE(read(v).has_value());
        }
    }
    for (const Value& v : {Value(""), Value(nullptr), Value(true), Value::object()}) {
        SCOPED_TRACE(v.dump());
        EXPECT_FALSE(read(v).has_value());
    }
}

}  // namespace zarvo_wallet_core::test
