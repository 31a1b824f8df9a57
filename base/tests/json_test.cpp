#include "base/json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::json::Field;
using base::json::Fields;
using base::json::Value;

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
        {"{\"a\":1}\f", false},  // form feed is no JSON white space
        {R"({"a":1,})", false},
        {"{\"a\":\"\xff\"}", false},  // invalid UTF-8
        {"", false},
        {"// c\n{}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = base::json::parse_strict(c.text, 1024, ERR);
        EXPECT_EQ(v.has_value(), c.ok);
        if (!v) {
            EXPECT_EQ(v.error(), ERR);
        }
    }
}

TEST(JsonParseStrict, SizeLimitIsTestedBeforeParsing) {
    const std::string text = R"({"a":"0123456789"})";
    EXPECT_TRUE(base::json::parse_strict(text, text.size(), ERR));
    EXPECT_FALSE(base::json::parse_strict(text, text.size() - 1, ERR));
    // An unparseable text over the limit fails on its size alone.
    EXPECT_FALSE(base::json::parse_strict(std::string(10, '{'), 5, ERR));
}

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
        ASSERT_TRUE(v);
        EXPECT_EQ(Fields::read(*v, LAYOUT, ERR).has_value(), c.ok);
    }
}

TEST(JsonFields, ShortArrayAllowedDownToTheMinimum) {
    const auto v = base::json::parse_strict(R"(["x",1])", 1024, ERR);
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
        EXPECT_EQ(base::json::unsigned_integer(*v, ERR).has_value(), c.ok);
    }
}

TEST(JsonScalars, OptionalsTakeNull) {
    const Value null_value;
    EXPECT_EQ(*base::json::optional_string(null_value, ERR), std::nullopt);
    EXPECT_EQ(*base::json::optional_unsigned(null_value, ERR), std::nullopt);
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
    EXPECT_EQ(v.dump(), R"({"zeta":1,"alpha":null,"mid":{"b":"x","a":2}})");
}

TEST(JsonWipe, ClearsEveryStringValue) {
    auto v = *base::json::parse_strict(R"({"t":"secret-token","n":["abc",{"k":"v"}]})", 1024, ERR);
    base::json::wipe_strings(v);
    EXPECT_EQ(v["t"].get<std::string>(), std::string(12, '\0'));
    EXPECT_EQ(v["n"][0].get<std::string>(), std::string(3, '\0'));
    EXPECT_EQ(v["n"][1]["k"].get<std::string>(), std::string(1, '\0'));
}

}  // namespace
