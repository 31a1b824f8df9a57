#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace {

using updater::parse_version;

TEST(Version, ParsesOnlyWellFormedText) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"0.3.0", true},
        {"1.2.3-alpha.1+build.5", true},
        {"1.0.0-0A.is.legal", true},
        {"1.0.0+001", true},  // build identifiers may have leading zeros
        {"18446744073709551615.0.0", true},
        {"18446744073709551616.0.0", false},  // does not fit in 64 bits
        {"01.0.0", false},
        {"1.0.0-01", false},  // numeric pre-release identifier with a leading zero
        {"1.0", false},
        {"1.0.0.0", false},
        {"v1.0.0", false},
        {" 1.0.0", false},
        {"1.0.0-", false},
        {"1.0.0+", false},
        {"1.0.0-a..b", false},
        {"1.0.0-a_b", false},
        {"1.0.0+a+b", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_version(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid);
        if (!parsed) {
            EXPECT_EQ(parsed.error(), "invalid version");
        }
    }
}

TEST(Version, OrdersByNumbersThenPreReleaseThenBuildMetadata) {
    // Each row: a < b.
    struct Case {
        std::string_view a;
        std::string_view b;
    };
    const Case cases[] = {
        {"0.3.0", "0.3.1"},
        {"0.9.9", "0.10.0"},  // numbers, not text
        {"1.99.99", "2.0.0"},
        {"1.0.0-alpha", "1.0.0"},  // a pre-release ranks below its release
        {"1.0.0-alpha", "1.0.0-alpha.1"},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric below alphanumeric
        {"1.0.0-alpha.beta", "1.0.0-beta"},
        {"1.0.0-beta.2", "1.0.0-beta.11"},  // numeric identifiers by value
        {"1.0.0-beta.11", "1.0.0-rc.1"},
        {"1.0.0-rc.1", "1.0.0"},
        {"1.0.0-rc.1+zzz", "1.0.0"},  // build metadata only breaks ties
        {"0.3.0", "0.3.0+1"},         // absent build metadata ranks lowest
        {"0.3.0+1", "0.3.0+2"},
        {"0.3.0+2", "0.3.0+10"},
        {"0.3.0+10", "0.3.0+a"},
        {"0.3.0+1", "0.3.0+01"},  // same value: ordered as text, never equal
        {"0.3.0+a", "0.3.0+a.b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + std::string(c.b));
        const auto a = parse_version(c.a);
        const auto b = parse_version(c.b);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(*a < *b);
        EXPECT_TRUE(*b > *a);
        EXPECT_FALSE(*a == *b);
    }
    EXPECT_TRUE(*parse_version("1.0.0-rc.1+b") == *parse_version("1.0.0-rc.1+b"));
}

}  // namespace
