/*
 * Tests the strict JSON reader and its helpers. parse_strict must refuse texts a lenient reader
 * would take, honour a byte limit and a depth limit, and otherwise agree with nlohmann's parser on
 * value and number kind. Fields::read maps an object, or a positional array, onto a field layout.
 * The scalar readers check the JSON kind. The writer keeps insertion order and emits compact text.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

using base::json::Field;
using base::json::Fields;
using base::json::Value;

// Every failure must carry the code the caller passed in, which the first test checks.
constexpr base::Code ERR = "BAD";

TEST(JsonParseStrict, RefusesWhatNlohmannWouldLetThrough) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"a":1})", true},
        {"{\"a\":1}\n", true},  // trailing white space is allowed
        {"{\"a\":1} \t\r\n", true},
        {"\xEF\xBB\xBF{\"a\":1}", false},  // byte-order mark
        {R"({"a":1,"a":1})", false},
        {R"({"a":{"b":[{"c":1,"c":2}]}})", false},  // repeated key two objects deep
        {R"({"a":{"c":1},"b":{"c":2}})", true},     // the same key in sibling objects
        {R"([{"c":1},{"c":2}])", true},
        {R"({"a":1}x)", false},
        {R"({"a":1}{})", false},
        {"{\"a\":1}\f", false},                     // form feed is no JSON white space
        {std::string("{\"a\":1}\0{}", 10), false},  // nlohmann stops at a NUL byte
        {"[1e-400]", false},                        // below a double's range
        {R"({"a":1,})", false},
        {"{\"a\":\"\xff\"}", false},  // invalid UTF-8
        {"", false},
        {"// c\n{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A limit of 1024 is above every case's length, so only the content decides.
        const auto v = base::json::parse_strict(c.text, 1024, ERR);
        EXPECT_EQ(v.has_value(), c.ok);
        if (!v) {
            EXPECT_EQ(v.error(), ERR);
        }
    }
}

TEST(JsonIsUtf8, AcceptsWellFormedTextOnly) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"", true},
        {"/home/user/Кошелёк 𝄞", true},
        {"\xff", false},
        {"/data\xc3", false},         // cut short
        {"\xc0\xaf", false},          // overlong "/"
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::json::is_utf8(c.text), c.ok);
    }
}

TEST(JsonParseStrict, SizeLimitIsTestedBeforeParsing) {
    const std::string text = R"({"a":"0123456789"})";
    // The limit is inclusive: a limit equal to the text length passes, and one byte less fails.
    EXPECT_TRUE(base::json::parse_strict(text, text.size(), ERR));
    EXPECT_FALSE(base::json::parse_strict(text, text.size() - 1, ERR));
    // An unparseable text over the limit fails on its size alone.
    EXPECT_FALSE(base::json::parse_strict(std::string(10, '{'), 5, ERR));
}

// The first two fields are required. The third may be absent or null, as the cases below show.
const Field LAYOUT[] = {{"id"}, {"count"}, {"note", true}};

TEST(JsonFields, ReadsObjectOrArrayForm) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"id":"x","count":1,"note":"n"})", true},
        {R"({"count":1,"id":"x"})", true},  // member order is free, optional absent
        {R"({"id":"x","count":1,"note":null})", true},
        {R"(["x",1,"n"])", true},
        {R"(["x",1,null])", true},
        {R"(["x",1])", false},                  // one short
        {R"(["x",1,"n","m"])", false},          // one long
        {R"({"id":"x"})", false},               // required missing
        {R"({"id":"x","count":null})", false},  // required null
        {R"({"id":"x","count":1,"extra":0})", false},
        {R"({"Id":"x","count":1})", false},  // keys are case-sensitive
        {R"("x")", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = base::json::parse_strict(c.text, 1024, ERR);
        // Every case text is valid JSON, so only Fields::read decides the outcome.
        ASSERT_TRUE(v);
        EXPECT_EQ(Fields::read(*v, LAYOUT, ERR).has_value(), c.ok);
    }
}

TEST(JsonFields, ShortArrayAllowedDownToTheMinimum) {
    const auto v = base::json::parse_strict(R"(["x",1])", 1024, ERR);
    // With a minimum of 2, a two-element array passes and the missing third field reads as null. A
    // single element still fails.
    const auto f = Fields::read(*v, LAYOUT, ERR, 2);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->is_null(2));
    EXPECT_EQ(*base::json::string((*f)[0], ERR), "x");
    EXPECT_FALSE(Fields::read(*base::json::parse_strict(R"(["x"])", 1024, ERR), LAYOUT, ERR, 2));
}

TEST(JsonScalars, UnsignedRefusesFloatsNegativesAndMinusZero) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"0", true},      {"18446744073709551615", true},
        {"-0", false},    {"3.0", false},
        {"-1", false},    {"1e3", false},
        {"\"3\"", false}, {"18446744073709551616", false},  // past 64 bits nlohmann makes a float
        {"true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = base::json::parse_strict(c.text, 64, ERR);
        ASSERT_TRUE(v);
        // "-0" is refused even though it equals zero, and so are floats with an integral value
        // such as "3.0".
        EXPECT_EQ(base::json::unsigned_integer(*v, ERR).has_value(), c.ok);
    }
}

TEST(JsonScalars, OptionalsTakeNull) {
    // A default-constructed Value is null.
    const Value null_value;
    EXPECT_EQ(*base::json::optional_string(null_value, ERR), std::nullopt);
    EXPECT_EQ(*base::json::optional_unsigned(null_value, ERR), std::nullopt);
    // optional_string returns an expected holding an optional, hence the two dereferences.
    EXPECT_EQ(**base::json::optional_string(Value("a"), ERR), "a");
    EXPECT_FALSE(base::json::optional_string(Value(1), ERR));
    EXPECT_FALSE(base::json::boolean(Value(1), ERR));
    EXPECT_TRUE(*base::json::boolean(Value(true), ERR));
}

TEST(JsonWriter, KeepsFieldOrderAndIsCompact) {
    Value v;
    v["zeta"] = 1;
    v["alpha"] = nullptr;
    v["mid"] = {{"b", "x"}, {"a", 2}};
    // zeta stays ahead of alpha, so keys are not sorted, and no spaces are emitted.
    EXPECT_EQ(v.dump(), R"({"zeta":1,"alpha":null,"mid":{"b":"x","a":2}})");
}

// nlohmann's own reader, as an independent oracle: every text it takes is read to the same
// value and the same number kind, and every text it refuses is refused. The reader is stricter
// only where the first test above says.
TEST(JsonParseStrict, AgreesWithAnIndependentReader) {
    // The table covers integers at the 64-bit limits, malformed numbers and literals, structural
    // errors, escapes including lone surrogates and short hex, raw control characters, and
    // multi-byte sequences at UTF-8 boundaries. None of them touch the stricter rules of the first
    // test, so both readers must agree.
    const std::string cases[] = {
        "0",
        "-0",
        "1",
        "-1",
        "01",
        "-",
        "+1",
        ".5",
        "1.",
        "1.5",
        "-1.5e3",
        "1E+2",
        "1e-2",
        "1e",
        "2.5E",
        "18446744073709551615",
        "18446744073709551616",
        "9223372036854775807",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e308",
        "true",
        "false",
        "null",
        "nul",
        "True",
        "[]",
        "{}",
        "[ ]",
        "{ }",
        "[1,2]",
        "[1,]",
        "[,1]",
        "[1 2]",
        R"({"a":1})",
        R"({"a" 1})",
        R"({"a":})",
        R"({a:1})",
        R"({"a":1,"b":[{"c":null}]})",
        R"(["a",{"b":[]}])",
        R"("")",
        R"("abc")",
        R"("a\"b")",
        R"("\\\/\b\f\n\r\t")",
        R"("\u0041\u00e9\u20ac")",
        R"("\u0000")",
        R"("\uD83D\uDE00")",
        R"("\ud83d\ude00")",
        R"("\uD83D")",
        R"("\uDE00")",
        R"("\uD83Dx")",
        R"("\uD83D\u0041")",
        R"("\u12")",
        R"("\u12G4")",
        R"("\x")",
        R"("\")",
        R"("abc)",
        "\"a\tb\"",
        "\"a\x01b\"",
        "\"\x7f\"",
        "\"\xc3\xa9\"",
        "\"\xc0\xaf\"",
        "\"\xc2\x80\"",
        "\"\xe0\x9f\xbf\"",
        "\"\xe0\xa0\x80\"",
        "\"\xed\x9f\xbf\"",
        "\"\xed\xa0\x80\"",
        "\"\xef\xbf\xbf\"",
        "\"\xf0\x8f\xbf\xbf\"",
        "\"\xf0\x90\x80\x80\"",
        "\"\xf4\x8f\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xe2\x82\"",
        "\"\x80\"",
        " \t\r\n[\n1\r]\t ",
        std::string("\"a\0b\"", 5),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const auto ours = base::json::parse_strict(text, 1024, ERR);
        // With no callback and exceptions off, a refused text comes back as a discarded value.
        const auto theirs = nlohmann::ordered_json::parse(text, nullptr, false);
        ASSERT_EQ(ours.has_value(), !theirs.is_discarded());
        if (!ours) continue;
        EXPECT_EQ(std::string(ours->dump()), theirs.dump());
        // The type check separates integer, unsigned and float kinds. For example, "-0" and
        // "18446744073709551616" must come out in the same number kind as nlohmann's.
        EXPECT_EQ(ours->type(), theirs.type());
    }
}

TEST(JsonParseStrict, DecodesEscapesToUtf8) {
    struct Case {
        const char* text;
        std::string value;
    };
    const Case cases[] = {
        {R"("\u0041\u00e9\u20ac")", "A\xc3\xa9\xe2\x82\xac"},
        {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
        {R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = base::json::parse_strict(c.text, 64, ERR);
        ASSERT_TRUE(v);
        EXPECT_EQ(*base::json::string(*v, ERR), c.value);
    }
}

TEST(JsonParseStrict, ManyKeysAreCheckedForRepeatsInOnePass) {
    std::string text = "{";
    for (int i = 0; i < 50'000; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The extra 16 bytes of limit cover the closing member. The object then has the 50000 loop
    // keys plus "end".
    const auto complete = base::json::parse_strict(text + R"("end":0})", text.size() + 16, ERR);
    ASSERT_TRUE(complete);
    ASSERT_EQ(complete->size(), 50'001u);
    // The first key is the first one written, so order survives a large object.
    EXPECT_EQ(complete->begin().key(), "k0");
    EXPECT_EQ((*complete)["k49999"], 49'999);
    // The closing key repeats one the loop already wrote, so the repeat must be found among 50000
    // earlier keys.
    EXPECT_FALSE(base::json::parse_strict(text + R"("k31337":0})", text.size() + 16, ERR));
}

TEST(JsonParseStrict, DeepNestingNeedsNoStack) {
    constexpr std::size_t DEPTH = 200'000;
    const std::string text = std::string(DEPTH, '[') + std::string(DEPTH, ']');
    const auto v = base::json::parse_strict(text, text.size(), ERR);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->is_array());
    // Dropping the first '[' leaves one unmatched ']', which must be refused at this depth too.
    EXPECT_FALSE(base::json::parse_strict(text.substr(1), text.size(), ERR));
}

TEST(JsonParseStrict, DepthLimitRefusesOneLevelTooDeep) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Containers count toward depth and scalars do not. Object, array, object is three levels, and
    // an empty container inside the last one makes four. The 500000-deep case must fail on depth.
    const Case cases[] = {
        {R"({"a":[{"b":1}]})", true},    // at the limit of 3
        {R"({"a":[{"b":[]}]})", false},  // an empty array one level deeper
        {R"({"a":[{"b":{}}]})", false},
        {R"([[["x"],[1]],{}])", true},  // siblings do not add up
        {"1", true},
        {std::string(500'000, '[') + std::string(500'000, ']'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(base::json::parse_strict(c.text, c.text.size(), ERR, 3).has_value(), c.ok);
    }
}

}  // namespace
