/*
 * Parses text fields into checked values: 0x-prefixed addresses and group ids, unsigned decimal
 * integers up to 256 bits, lowercase UUIDs, and ISO-style timestamps converted to Unix
 * milliseconds. Address and group parsers first decode the text and only then test its spelling,
 * so unreadable text and readable but non-lowercase text get different codes. timestamp_ms moves a
 * Scanner cursor through fixed-width fields in a fixed order, checks each against calendar ranges,
 * and counts days with days_from_civil. uuid_v4_text goes the other way, stamping version and
 * variant bits into 16 bytes. No function keeps state between calls.
 */
#include "local-signer/canonical.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "base/hex.hpp"

namespace zarvo_local_signer::restricted {

namespace {

// Every failure text of this module, byte for byte.
constexpr base::Code INVALID_ADDRESS = "invalid address";
constexpr base::Code ZERO_ADDRESS = "zero address forbidden";
constexpr base::Code NONCANONICAL_ADDRESS = "noncanonical address";
constexpr base::Code INVALID_GROUP = "invalid group";
constexpr base::Code NONCANONICAL_GROUP = "noncanonical group";
constexpr base::Code INTEGER_OUT_OF_RANGE = "integer out of range";
constexpr base::Code INVALID_INTEGER = "invalid decimal integer";
constexpr base::Code INVALID_TIMESTAMP = "invalid timestamp";

// Two prefix characters plus forty hex digits.
constexpr std::size_t ADDRESS_TEXT_SIZE = 42;
// 2^256 - 1 has 78 decimal digits, so longer text cannot fit; 78-digit text may still overflow,
// which from_decimal reports.
constexpr std::size_t MAX_INTEGER_DIGITS = 78;
constexpr std::size_t UUID_TEXT_SIZE = 36;
// Caps the whole timestamp, and so also the length of the fractional digit run.
constexpr std::size_t MAX_TIMESTAMP_SIZE = 50;

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// A cursor over the timestamp text; every read fails once past the end.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    bool done() const { return m_pos == m_text.size(); }

    /// The value of exactly `count` decimal digits.
    std::optional<int> digits(std::size_t count) {
        // m_pos never passes the end, so this subtraction cannot wrap; a short tail fails without
        // moving the cursor.
        if (m_text.size() - m_pos < count) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = m_text[m_pos + i];
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // The cursor moves only after all `count` characters proved to be digits, so a failed read
        // leaves the position unchanged.
        m_pos += count;
        return value;
    }

    /// Consumes one character if it is one of `options`.
    bool accept(std::string_view options) {
        if (done() || options.find(m_text[m_pos]) == std::string_view::npos) return false;
        ++m_pos;
        return true;
    }

    /// The longest run of decimal digits from here (possibly empty).
    std::string_view digit_run() {
        const std::size_t start = m_pos;
        while (!done() && is_digit(m_text[m_pos])) ++m_pos;
        return m_text.substr(start, m_pos - start);
    }

  private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// 1900 is not a leap year (divisible by 100 but not 400); 2000 and 2024 are.
bool is_leap_year(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// month must already be 1..12; timestamp_ms ensures that by testing the month before this call is
// reached.
int days_in_month(std::int64_t year, int month) {
    constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

/// Days from 1970-01-01 to the proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // Counts years from March, so February and its leap day fall at the end of the year. Trace for
    // 1970-01-01: year becomes 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080,
    // and 4*146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

base::Result<Address> canonical_address(std::string_view text) {
    if (text.size() != ADDRESS_TEXT_SIZE || !text.starts_with("0x")) {
        return std::unexpected(INVALID_ADDRESS);
    }
    Address address{};
    // Decoding comes before the case test, so text that decodes but is not all lowercase is
    // reported as noncanonical, not invalid.
    if (!base::from_hex_into(text.substr(2), address)) return std::unexpected(INVALID_ADDRESS);
    // Tested before the case check; the all-zero spelling contains only '0' digits, so it can
    // never be noncanonical.
    if (std::ranges::all_of(address, [](std::uint8_t b) { return b == 0; })) {
        return std::unexpected(ZERO_ADDRESS);
    }
    if (!std::ranges::all_of(text.substr(2), is_lower_hex)) {
        return std::unexpected(NONCANONICAL_ADDRESS);
    }
    return address;
}

base::Result<Group> canonical_group(std::string_view text) {
    const bool prefixed = text.starts_with("0x") || text.starts_with("0X");
    const std::string_view digits = prefixed ? text.substr(2) : text;
    Group group{};
    if (!base::from_hex_into(digits, group)) return std::unexpected(INVALID_GROUP);
    if (!text.starts_with("0x") || !std::ranges::all_of(digits, is_lower_hex)) {
        return std::unexpected(NONCANONICAL_GROUP);
    }
    return group;
}

base::Result<base::U256> canonical_integer(std::string_view text) {
    // The length test comes first, so 79 or more characters of anything are out of range rather
    // than invalid.
    if (text.size() > MAX_INTEGER_DIGITS) return std::unexpected(INTEGER_OUT_OF_RANGE);
    if (text.empty() || !std::ranges::all_of(text, is_digit) ||
        (text.size() > 1 && text[0] == '0')) {
        return std::unexpected(INVALID_INTEGER);
    }
    // Only digits remain, so from_decimal can fail only by overflow.
    const auto value = base::U256::from_decimal(text);
    if (!value) return std::unexpected(INTEGER_OUT_OF_RANGE);
    return *value;
}

bool valid_uuid(std::string_view text) {
    if (text.size() != UUID_TEXT_SIZE) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Hyphens at 8, 13, 18 and 23 give the 8-4-4-4-12 grouping; every other character must be
        // lowercase hex.
        const bool hyphen_slot = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_slot ? text[i] != '-' : !is_lower_hex(text[i])) return false;
    }
    // Index 14 is the first digit of the third group, index 19 the first of the fourth.
    const char version = text[14];
    const char variant = text[19];
    return version >= '1' && version <= '5' &&
           (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
    // Byte 6's high nibble becomes 4 and byte 8's top two bits become 10, e.g. 0xff becomes 0x4f
    // and 0xbf. The text therefore has '4' at index 14 and one of 8, 9, a, b at index 19, and so
    // passes valid_uuid.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    const std::string hex = base::to_hex(bytes);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
           hex.substr(16, 4) + '-' + hex.substr(20);
}

base::Result<std::int64_t> timestamp_ms(std::string_view text) {
    if (text.size() > MAX_TIMESTAMP_SIZE) return std::unexpected(INVALID_TIMESTAMP);
    Scanner in(text);
    const auto year = in.digits(4);
    if (!year || !in.accept("-")) return std::unexpected(INVALID_TIMESTAMP);
    const auto month = in.digits(2);
    if (!month || *month < 1 || *month > 12 || !in.accept("-")) {
        return std::unexpected(INVALID_TIMESTAMP);
    }
    const auto day = in.digits(2);
    // The day is checked against that month's length: 2023-02-29 fails, 2024-02-29 passes.
    if (!day || *day < 1 || *day > days_in_month(*year, *month) || !in.accept("Tt")) {
        return std::unexpected(INVALID_TIMESTAMP);
    }
    const auto hour = in.digits(2);
    if (!hour || *hour > 23 || !in.accept(":")) return std::unexpected(INVALID_TIMESTAMP);
    const auto minute = in.digits(2);
    if (!minute || *minute > 59 || !in.accept(":")) return std::unexpected(INVALID_TIMESTAMP);
    const auto second = in.digits(2);
    if (!second || *second > 60) return std::unexpected(INVALID_TIMESTAMP);

    int millis = 0;
    bool below_millis = false;
    if (in.accept(".")) {
        // The first three digits become milliseconds, padded with zeros: ".5" gives 500, ".1234"
        // gives 123 with below_millis true, ".1230" gives 123 with below_millis false.
        const std::string_view fraction = in.digit_run();
        if (fraction.empty()) return std::unexpected(INVALID_TIMESTAMP);
        for (std::size_t i = 0; i < 3; ++i) {
            millis = millis * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
        }
        below_millis = fraction.size() > 3 &&
                       fraction.substr(3).find_first_not_of('0') != std::string_view::npos;
    }

    int offset_minutes = 0;
    // An east offset is subtracted to reach UTC: 10:00+02:00 is 08:00Z, and 10:00-02:00 is 12:00Z.
    if (!in.accept("Zz")) {
        const bool east = in.accept("+");
        if (!east && !in.accept("-")) return std::unexpected(INVALID_TIMESTAMP);
        const auto offset_hour = in.digits(2);
        if (!offset_hour || *offset_hour > 23 || !in.accept(":")) {
            return std::unexpected(INVALID_TIMESTAMP);
        }
        const auto offset_minute = in.digits(2);
        if (!offset_minute || *offset_minute > 59) return std::unexpected(INVALID_TIMESTAMP);
        offset_minutes = (east ? 1 : -1) * (*offset_hour * 60 + *offset_minute);
    }
    if (!in.done()) return std::unexpected(INVALID_TIMESTAMP);

    // Leap seconds are inserted only at the end of a UTC day; the instant then reads as the
    // next day's 00:00:00, as POSIX time counts it.
    constexpr int MINUTES_PER_DAY = 24 * 60;
    // Double modulo keeps a negative local minute in range. For 2017-01-01T08:59:60+09:00: 539 -
    // 540 = -1, which maps to 1439, the last minute of the UTC day, so the leap second is
    // accepted.
    const int utc_minute_of_day =
        ((*hour * 60 + *minute - offset_minutes) % MINUTES_PER_DAY + MINUTES_PER_DAY) %
        MINUTES_PER_DAY;
    if (*second == 60 && utc_minute_of_day != MINUTES_PER_DAY - 1) {
        return std::unexpected(INVALID_TIMESTAMP);
    }

    // Years 0000-9999 keep these far inside 64 bits, so no step can overflow.
    const std::int64_t seconds = days_from_civil(*year, *month, *day) * 86400 +
                                 (*hour * 60 + *minute - offset_minutes) * 60 + *second;
    // Example: 1969-12-31T23:59:59.9995Z gives seconds -1 and millis 999, so -1; below_millis is
    // true, so the result becomes 0.
    std::int64_t result = seconds * 1000 + millis;
    // result is the floor of the instant in milliseconds; truncation toward zero differs from it
    // only for a negative instant with a sub-millisecond remainder.
    if (result < 0 && below_millis) ++result;
    return result;
}

}  // namespace zarvo_local_signer::restricted
