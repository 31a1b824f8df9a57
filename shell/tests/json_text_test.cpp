/*
 * Tests json_string, which quotes text as a literal that both JSON and JavaScript can hold. It
 * escapes quotes, backslashes, control bytes and the two multibyte characters shown, and passes
 * other UTF-8 through, even a sequence cut short at the end.
 */
#include "json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

TEST(JsonString, EscapesWhatAJsonOrJavaScriptLiteralCannotHold) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("nul\0", 4), R"("nul\u0000")"},
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        {"Копия кошелька", "\"Копия кошелька\""},
        {"\xE2\x80", "\"\xE2\x80\""},  // a cut sequence at the end passes unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const std::string out = shell::detail::json_string(c.text);
        EXPECT_EQ(out, c.literal);
    }
}

TEST(JsonString, ParsesBackToTheSameText) {
    // Every byte from 1 to 127 plus non-ASCII text goes in, and a standard JSON parser must give
    // back exactly that input.
    std::string all;
    for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
    all += "Ё\xE2\x80\xA8";
    EXPECT_EQ(nlohmann::json::parse(shell::detail::json_string(all)).get<std::string>(), all);
}

}  // namespace
