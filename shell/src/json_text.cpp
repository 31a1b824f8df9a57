/*
 * Encodes arbitrary bytes as a double-quoted JSON string literal in one pass, escaping quotes,
 * backslashes and control bytes, and rewriting the UTF-8 line and paragraph separators.
 */
#include "json_text.hpp"

#include <cstdio>

namespace shell::detail {

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned so bytes above 0x7F compare as 128 to 255, not as negative values.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            // U+2028 and U+2029 end a line in older JavaScript string literals.
            out += (text[i + 2] == '\xA8') ? "\\u2028" : "\\u2029";
            // Skips the two continuation bytes of the three-byte sequence E2 80 A8 or A9 already
            // written as one escape.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace shell::detail
