/*
 * Table-driven tests for the strict text readers: addresses, 32-byte group ids, decimal 256-bit
 * integers, UUIDs and RFC 3339 timestamps. Each table row names the error that the first failing
 * check reports. check_texts also requires an accepted text to equal what the matching writer
 * produces from the parsed value, so only the single canonical spelling is accepted. A seeded
 * random test compares timestamp_ms with the C library's calendar across years 0000 to 9999.
 */
#include "local-signer/canonical.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <span>
#include <string>

#include "base/hex.hpp"

namespace zarvo_local_signer::restricted {
namespace {

// The all-zero digit strings give the zero address and the zero group, which the two readers treat
// differently.
const std::string ZERO40(40, '0');
const std::string ZERO64(64, '0');
const std::string ADDRESS_DIGITS = "52908400098527886e0f7030069857d2e4169ee7";
const std::string GROUP_DIGITS = "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";
// Seventy-eight digits long, so any text of 79 or more characters is over the range whatever it
// holds.
const std::string U256_MAX =
    "115792089237316195423570985008687907853269984665640564039457584007913129639935";
const std::string U256_MAX_PLUS_ONE =
    "115792089237316195423570985008687907853269984665640564039457584007913129639936";

/// `error` empty means the text is accepted.
struct TextCase {
    std::string text;
    // A view, so the rows must point at string literals, which outlive the table.
    std::string_view error;
};

/// Runs a checker over a table; an accepted text must be what `text_of` writes for its value.
template <std::size_t N, class Checker, class TextOf>
void check_texts(const TextCase (&cases)[N], Checker checker, TextOf text_of) {
    // An accepted text is turned back into text with text_of and must come out identical, so a
    // reader that accepted, say, upper-case hex would fail here even though it parsed the right
    // value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = checker(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(text_of(*got), c.text);
        } else {
            // Rejections are compared by their exact message, so the table also fixes which check
            // fires first.
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

// Lower-case hex with a "0x" prefix, the one form canonical_address and canonical_group accept.
std::string hex_text(std::span<const std::uint8_t> bytes) {
    return base::to_hex_prefixed(bytes);
}
std::string decimal_text(const base::U256& value) {
    return value.to_decimal();
}

/// The digits with their first letter in upper case.
std::string with_upper(std::string digits) {
    // Only the first letter among a to f is raised, giving a mixed-case text; both digit constants
    // passed in contain such a letter.
    const auto at = digits.find_first_of("abcdef");
    digits[at] = static_cast<char>(digits[at] - 'a' + 'A');
    return digits;
}

// The order shown by the rows: any shape fault (no prefix, "0X", a bad digit, 39 or 41 digits)
// gives "invalid address", then the zero value is refused, then upper case. Because of that order,
// an all-upper "F" address decodes and is reported as noncanonical, not invalid.
TEST(CanonicalAddress, ChecksInOrder) {
    const TextCase cases[] = {
        {"0x" + ADDRESS_DIGITS, ""},
        {"0x" + std::string(40, 'f'), ""},
        {"0x" + ZERO40, "zero address forbidden"},
        // Upper case passes decoding and is refused only afterwards.
        {"0x" + with_upper(ADDRESS_DIGITS), "noncanonical address"},
        {"0x" + std::string(40, 'F'), "noncanonical address"},
        {ADDRESS_DIGITS, "invalid address"},
        {"0X" + ADDRESS_DIGITS, "invalid address"},
        {"0x" + ADDRESS_DIGITS.substr(0, 39) + "g", "invalid address"},
        {"0x" + ADDRESS_DIGITS.substr(0, 39) + "G", "invalid address"},
        {"0x" + ADDRESS_DIGITS.substr(0, 39), "invalid address"},
        {"0x" + ADDRESS_DIGITS + "0", "invalid address"},
        {"00" + ADDRESS_DIGITS, "invalid address"},
        {"", "invalid address"},
    };
    // hex_text receives the decoded address bytes, so an accepted text must already be lower case
    // with a "0x" prefix.
    check_texts(cases, canonical_address, hex_text);
}

// Unlike the address reader, the group reader accepts zero and reports a missing or "0X" prefix as
// noncanonical. Only a wrong length, a non-hex character or an empty body gives "invalid group".
TEST(CanonicalGroup, ChecksInOrder) {
    const TextCase cases[] = {
        {"0x" + GROUP_DIGITS, ""},
        {"0x" + ZERO64, ""},
        // Decodable texts in another spelling are refused as noncanonical, not invalid.
        {GROUP_DIGITS, "noncanonical group"},
        {"0X" + GROUP_DIGITS, "noncanonical group"},
        {"0x" + with_upper(GROUP_DIGITS), "noncanonical group"},
        {"0x" + GROUP_DIGITS.substr(0, 63), "invalid group"},
        {"0x" + GROUP_DIGITS.substr(0, 62), "invalid group"},
        {"0x" + GROUP_DIGITS + "0", "invalid group"},
        {"0x" + GROUP_DIGITS + "00", "invalid group"},
        {"0x" + GROUP_DIGITS.substr(0, 63) + "g", "invalid group"},
        {"0x" + GROUP_DIGITS.substr(0, 63) + " ", "invalid group"},
        {"0x", "invalid group"},
        {"", "invalid group"},
    };
    check_texts(cases, canonical_group, hex_text);
}

// The length is checked first: 79 characters are out of range even if they are letters, and "0"
// plus the maximum is 79 long. At 78 characters or fewer, a leading zero, a sign, spaces, a point,
// an exponent or a hex prefix are invalid, and "0" alone is the one text that may start with zero.
TEST(CanonicalInteger, ChecksInOrder) {
    const TextCase cases[] = {
        {"0", ""},
        {"1", ""},
        {"1" + std::string(77, '0'), ""},
        {U256_MAX, ""},
        {U256_MAX_PLUS_ONE, "integer out of range"},
        {std::string(78, '9'), "integer out of range"},
        // The length is tested before any character.
        {std::string(79, '1'), "integer out of range"},
        {std::string(79, 'x'), "integer out of range"},
        {"0" + U256_MAX, "integer out of range"},
        {"00", "invalid decimal integer"},
        {"01", "invalid decimal integer"},
        {"0" + std::string(77, '1'), "invalid decimal integer"},
        {"", "invalid decimal integer"},
        {"+1", "invalid decimal integer"},
        {"-1", "invalid decimal integer"},
        {" 1", "invalid decimal integer"},
        {"1 ", "invalid decimal integer"},
        {"1.0", "invalid decimal integer"},
        {"1e3", "invalid decimal integer"},
        {"0x10", "invalid decimal integer"},
    };
    // decimal_text writes the parsed value back, so "00" or "01" could not pass as canonical even
    // if parsed.
    check_texts(cases, canonical_integer, decimal_text);
}

// Accepted: 36 characters in the 8-4-4-4-12 hyphenated layout, all lower case, a version digit of
// 1 to 5 at the start of the third group, and a variant digit of 8, 9, a or b at the start of the
// fourth. The rows refuse the nil value, version 7, version digits 0, 6 and 8, variant digits c
// and 7, braces, a URN prefix and a misplaced hyphen.
TEST(ValidUuid, AcceptsOnlyLowerCaseHyphenatedVersionsOneToFive) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"123e4567-e89b-42d3-a456-426614174000", true},
        {"123e4567-e89b-12d3-8456-426614174000", true},
        {"123e4567-e89b-52d3-b456-426614174000", true},
        {"123e4567-e89b-42d3-9456-426614174000", true},
        {"123E4567-E89B-42D3-A456-426614174000", false},
        {"123e4567-e89b-42d3-A456-426614174000", false},
        {"00000000-0000-0000-0000-000000000000", false},
        {"017f22e2-79b0-7cc3-98c4-dc0c0c07398f", false},
        {"123e4567-e89b-02d3-a456-426614174000", false},
        {"123e4567-e89b-62d3-a456-426614174000", false},
        {"123e4567-e89b-82d3-a456-426614174000", false},
        {"123e4567-e89b-42d3-c456-426614174000", false},
        {"123e4567-e89b-42d3-7456-426614174000", false},
        {"{123e4567-e89b-42d3-a456-426614174000}", false},
        {"urn:uuid:123e4567-e89b-42d3-a456-426614174000", false},
        {"123e4567e89b42d3a456426614174000", false},
        {"123e4567-e89b-42d3-a456-42661417400", false},
        {"123e4567-e89b-42d3-a456-4266141740000", false},
        {"123e4567-e89b-42d3-a4564-26614174000", false},
        {"123e4567-e89b-42d3-a456-42661417400g", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(valid_uuid(c.text), c.valid);
    }
}

// Worked offsets: "+23:59" means local time runs 1439 minutes ahead, so the UTC instant is 1439 ×
// 60000 = 86,340,000 ms before the epoch. Before 1970, .9995 s gives -1000 + 999.5 = -0.5 ms,
// which truncates to 0, and .0001 gives -999.9, which truncates to -999.
TEST(TimestampMs, ParsesStrictRfc3339) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> ms;  // nullopt: "invalid timestamp"
    };
    // A named empty optional, so the rows for refused texts read as "invalid".
    const std::optional<std::int64_t> invalid;
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T03:00:00+03:00", 0},
        {"1970-01-01T00:00:00-00:00", 0},
        {"1970-01-01t00:00:00z", 0},
        {"1970-01-01T00:00:00.0009Z", 0},
        {"2000-01-01T00:00:00.123456Z", 946'684'800'123},
        {"2000-01-01T00:00:00.1Z", 946'684'800'100},
        {"1970-01-01T00:00:00+23:59", -86'340'000},
        {"1970-01-01T00:00:00-23:59", 86'340'000},
        // Before 1970 the sub-millisecond part is truncated toward zero, not floored.
        {"1969-12-31T23:59:59Z", -1000},
        {"1969-12-31T23:59:59.999Z", -1},
        {"1969-12-31T23:59:59.9995Z", 0},
        {"1969-12-31T23:59:59.0001Z", -999},
        {"1969-12-31T23:59:59.0010Z", -999},
        {"0000-01-01T00:00:00Z", -62'167'219'200'000},
        {"0001-01-01T00:00:00Z", -62'135'596'800'000},
        // Past the end of 64-bit nanoseconds (2262).
        {"2300-01-01T00:00:00Z", 10'413'792'000'000},
        {"9999-12-31T23:59:59.999Z", 253'402'300'799'999},
        {"2000-02-29T00:00:00Z", 951'782'400'000},
        {"1900-02-29T00:00:00Z", invalid},
        {"2023-02-29T00:00:00Z", invalid},
        {"2023-04-31T00:00:00Z", invalid},
        {"2023-12-32T00:00:00Z", invalid},
        {"2023-13-01T00:00:00Z", invalid},
        {"2023-00-01T00:00:00Z", invalid},
        {"2023-01-00T00:00:00Z", invalid},
        {"2023-01-01T24:00:00Z", invalid},
        {"2023-01-01T00:60:00Z", invalid},
        {"2023-01-01T00:00:61Z", invalid},
        {"2023-01-01T00:00:00+24:00", invalid},
        {"2023-01-01T00:00:00+00:60", invalid},
        // A leap second is accepted only in the last minute of a UTC day.
        {"2016-12-31T23:59:60Z", 1'483'228'800'000},
        {"2016-12-31T23:59:60.5Z", 1'483'228'800'500},
        {"2016-12-31T15:59:60-08:00", 1'483'228'800'000},
        {"2017-01-01T05:29:60+05:30", 1'483'228'800'000},
        {"2016-12-31T23:58:60Z", invalid},
        {"2016-12-31T23:59:60+01:00", invalid},
        {"2000-01-01 00:00:00Z", invalid},
        {"2000-01-01T00:00:00", invalid},
        {"2000-01-01T00:00Z", invalid},
        {"2000-01-01T00:00:00.Z", invalid},
        {"2000-01-01T00:00:00,5Z", invalid},
        {"2000-01-01T00:00:00+0300", invalid},
        {"2000-01-01T00:00:00+03", invalid},
        {"2000-01-01T00:00:00+3:00", invalid},
        {"2000-01-01T00:00:00ZZ", invalid},
        {"2000-01-01T00:00:00Z ", invalid},
        {" 2000-01-01T00:00:00Z", invalid},
        {"2000-1-01T00:00:00Z", invalid},
        {"20000-01-01T00:00:00Z", invalid},
        {"+2000-01-01T00:00:00Z", invalid},
        {"2000-01-01", invalid},
        {"", invalid},
        // 50 bytes are accepted, 51 are refused whatever they hold.
        {"2000-01-01T00:00:00." + std::string(29, '1') + "Z", 946'684'800'111},
        {"2000-01-01T00:00:00." + std::string(30, '1') + "Z", invalid},
    };
    // Every refused text must carry the same message, "invalid timestamp", whatever the fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = timestamp_ms(c.text);
        if (c.ms) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, *c.ms);
        } else {
            // On an unexpected success the parsed milliseconds are printed.
            ASSERT_FALSE(got.has_value()) << *got;
            EXPECT_EQ(got.error(), "invalid timestamp");
        }
    }
}

// The C library's calendar is the oracle: each random instant is written in a random offset.
TEST(TimestampMs, AgreesWithGmtimeAcrossAllYears) {
    // A fixed seed makes every run draw the same 2000 instants, so a failure can be reproduced.
    std::mt19937_64 rng(20240601);
    constexpr std::int64_t FIRST = -62'167'219'200;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t LAST = 253'402'214'400;   // 9999-12-31T00:00:00Z
    // The lower bound is one day past FIRST. With the most negative offset the local time is then
    // still at least FIRST + 60 s, inside year 0000. At the top, LAST plus 23:59 stays within
    // 9999-12-31.
    std::uniform_int_distribution<std::int64_t> instant(FIRST + 86'400, LAST);
    std::uniform_int_distribution<int> millis(0, 999);
    // Offsets span -23:59 to +23:59, the widest range timestamp_ms accepts.
    std::uniform_int_distribution<int> offset(-(23 * 60 + 59), 23 * 60 + 59);
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t seconds = instant(rng);
        const int ms = millis(rng);
        const int offset_minutes = offset(rng);
        // Adding the offset gives the local wall-clock time. Printing its UTC fields with that
        // offset appended names the original instant, which timestamp_ms must recover as seconds *
        // 1000 + ms.
        const std::time_t local = static_cast<std::time_t>(seconds + offset_minutes * 60);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&local, &tm), nullptr);
        const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
        char text[64];
        // %04d zero-pads the year, so year 0 prints as "0000". The longest text is 29 bytes, well
        // inside the buffer.
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec, ms, offset_minutes < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
        SCOPED_TRACE(text);
        const auto got = timestamp_ms(text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, seconds * 1000 + ms);
    }
}

}  // namespace
}  // namespace zarvo_local_signer::restricted
