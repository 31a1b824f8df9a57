/*
 * Table-driven tests for validate_release and read_manifest. Each case either changes a fresh copy
 * of a baseline Release or builds a manifest body, and names the error code it expects, with an
 * empty code meaning success. read_manifest's result has two layers: an outer error for a manifest
 * that can't be read, and an inner optional that is empty when nothing newer is offered. The final
 * test checks that a release read from a manifest also passes validate_release.
 */
#include "updater/release.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using updater::Release;

// Baseline that validate_release accepts for the "stable" channel and updater::TARGET; each case
// below breaks only what it names.
Release good_release() {
    return Release{
        .current_version = "0.3.0",
        .version = "0.3.1",
        .notes = "Fixes",
        .target = std::string(updater::TARGET),
        .download_url = "https://api.zarvo.network/desktop-updates/zarvo/zarvo-0.3.1.tgz",
        .signature = "c2ln",
        .channel = "stable",
    };
}

TEST(ValidateRelease, RefusesByTheFirstRuleBroken) {
    struct Case {
        const char* name;
        std::function<void(Release&)> change;
        std::string_view error;  // empty: accepted
    };
    // These factories return closures that capture the C string pointer; string literals live for
    // the whole program, so the pointer stays valid.
    const auto offered = [](const char* v) { return [v](Release& r) { r.version = v; }; };
    const auto channel = [](const char* v) { return [v](Release& r) { r.channel = v; }; };
    const Case cases[] = {
        {"as offered", [](Release&) {}, ""},
        {"current version malformed", [](Release& r) { r.current_version = "0.3"; },
         "UPDATE_CHECK_FAILED"},
        {"offered version malformed", offered("0.3.1.0"), "UPDATE_CHECK_FAILED"},
        {"equal", offered("0.3.0"), "UPDATE_NOT_AVAILABLE"},
        {"older", offered("0.2.9"), "UPDATE_NOT_AVAILABLE"},
        {"pre-release of the running version", offered("0.3.0-rc.1"), "UPDATE_NOT_AVAILABLE"},
        {"pre-release of the next version", offered("0.3.1-rc.1"), ""},
        {"differs only by build metadata", offered("0.3.0+2"), ""},
        {"older but the rest wrong too",
         [](Release& r) {
             // With both the version and the target wrong, the expected UPDATE_NOT_AVAILABLE shows
             // the version rule is checked before the target rule.
             r.version = "0.2.0";
             r.target = "windows-x86_64";
         },
         "UPDATE_NOT_AVAILABLE"},
        {"other target", [](Release& r) { r.target = "darwin-aarch64"; },
         "UPDATE_CHANNEL_MISMATCH"},
        {"no channel", [](Release& r) { r.channel.reset(); }, "UPDATE_CHANNEL_MISMATCH"},
        {"beta on stable", channel("beta"), "UPDATE_CHANNEL_MISMATCH"},
        {"channel in capitals", channel("Stable"), "UPDATE_CHANNEL_MISMATCH"},
        {"download over http",
         [](Release& r) { r.download_url = "http://api.zarvo.network/zarvo.tgz"; },
         "UPDATE_CHANNEL_MISMATCH"},
        {"download without a scheme", [](Release& r) { r.download_url = "//host/zarvo.tgz"; },
         "UPDATE_CHANNEL_MISMATCH"},
        {"scheme case does not matter",
         [](Release& r) { r.download_url = "HTTPS://api.zarvo.network/zarvo.tgz"; }, ""},
    };
    // Cases run in order on independent copies, so a change made by one never reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Release release = good_release();
        c.change(release);
        const auto valid = updater::validate_release(release, "stable", updater::TARGET);
        // Acceptance must agree with an empty expected code; the code is compared only when the
        // release is refused.
        EXPECT_EQ(valid.has_value(), c.error.empty());
        if (!valid) {
            EXPECT_EQ(valid.error(), c.error);
        }
    }
    // Accepted because the requested channel is "beta", so the release's channel is matched
    // against the argument, not against a fixed "stable".
    Release beta = good_release();
    beta.channel = "beta";
    EXPECT_TRUE(updater::validate_release(beta, "beta", updater::TARGET));
}

// The extra text is spliced in raw just before "channel", so it must be whole members ending in a
// comma, or be empty.
std::string manifest(std::string_view version, std::string_view platforms,
                     std::string_view extra = "") {
    return R"({"version":")" + std::string(version) + R"(","pub_date":"2025-01-01T00:00:00Z",)" +
           std::string(extra) + R"("channel":"stable","platforms":)" + std::string(platforms) + "}";
}

/// An unknown top-level member whose value is `depth` arrays, one inside the other.
std::string nested(std::size_t depth) {
    // For example, nested(2) yields "extra":[[]], which ends in the comma manifest needs.
    return R"("extra":)" + std::string(depth, '[') + std::string(depth, ']') + ",";
}

// A platforms object with exactly one entry, keyed by the running target.
const std::string ENTRY = R"({")" + std::string(updater::TARGET) +
                          R"(":{"url":"https://h.example/a.tgz","signature":"c2ln"}})";

TEST(ReadManifest, TellsNewerReleaseNothingNewerAndMissingTargetApart) {
    struct Case {
        const char* name;
        std::string body;
        std::string_view error;  // empty: success
        bool release;
    };
    // "older, no target either" succeeds with no release, so the version is compared before the
    // target entry is looked up. In the depth cases, nested(15) plus the top-level object makes 16
    // levels, which is accepted.
    const Case cases[] = {
        {"newer", manifest("0.3.1", ENTRY, R"("notes":"Fixes",)"), "", true},
        {"newer, notes null", manifest("0.3.1", ENTRY, R"("notes":null,)"), "", true},
        {"same version", manifest("0.3.0", ENTRY), "", false},
        {"older, no target either", manifest("0.2.0", "{}"), "", false},
        {"newer by build metadata", manifest("0.3.0+7", ENTRY), "", true},
        {"no entry for the target",
         manifest("0.3.1", R"({"darwin-x86_64":{"url":"https://h/a","signature":"s"}})"),
         updater::NO_TARGET, false},
        {"no platforms at all", R"({"version":"0.3.1","channel":"stable"})", "UPDATE_CHECK_FAILED",
         false},
        {"platforms not an object", manifest("0.3.1", "[]"), "UPDATE_CHECK_FAILED", false},
        {"entry without a signature",
         manifest("0.3.1", R"({")" + std::string(updater::TARGET) + R"(":{"url":"https://h/a"}})"),
         "UPDATE_CHECK_FAILED", false},
        {"version not a string", R"({"version":3,"platforms":{}})", "UPDATE_CHECK_FAILED", false},
        {"version malformed", manifest("0.3", ENTRY), "UPDATE_CHECK_FAILED", false},
        {"notes not a string", manifest("0.3.1", ENTRY, R"("notes":["a"],)"), "UPDATE_CHECK_FAILED",
         false},
        {"repeated key", manifest("0.3.1", ENTRY, R"("version":"9.9.9",)"), "UPDATE_CHECK_FAILED",
         false},
        {"not JSON", "<html>", "UPDATE_CHECK_FAILED", false},
        {"not an object", "[]", "UPDATE_CHECK_FAILED", false},
        // The top level is the first of the 16 levels a manifest may nest.
        {"unknown member at the depth limit", manifest("0.3.1", ENTRY, nested(15)), "", true},
        {"unknown member one level deeper", manifest("0.3.1", ENTRY, nested(16)),
         "UPDATE_CHECK_FAILED", false},
        {"unknown member 500,000 deep", manifest("0.3.1", ENTRY, nested(500'000)),
         "UPDATE_CHECK_FAILED", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = updater::read_manifest(c.body, "0.3.0", updater::TARGET);
        // ASSERT rather than EXPECT, because a mismatch here would make the error() or dereference
        // below invalid; it ends the whole test, not just this case.
        ASSERT_EQ(read.has_value(), c.error.empty());
        if (!read) {
            EXPECT_EQ(read.error(), c.error);
            continue;
        }
        // The inner optional holds a release only when the manifest offers one newer than "0.3.0".
        EXPECT_EQ(read->has_value(), c.release);
    }
}

TEST(ReadManifest, ReleaseCarriesTheMembersTheCheckUses) {
    const auto read = updater::read_manifest(manifest("0.3.1", ENTRY, R"("notes":"Fixes",)"),
                                             "0.3.0", updater::TARGET);
    ASSERT_TRUE(read && *read);
    // The first dereference unwraps the outer success, the second the inner optional, which the
    // assertion above showed both hold values.
    const Release& r = **read;
    EXPECT_EQ(r.current_version, "0.3.0");
    EXPECT_EQ(r.version, "0.3.1");
    EXPECT_EQ(r.notes, "Fixes");
    EXPECT_EQ(r.target, updater::TARGET);
    EXPECT_EQ(r.download_url, "https://h.example/a.tgz");
    EXPECT_EQ(r.signature, "c2ln");
    EXPECT_EQ(r.channel, "stable");
    // A release built by read_manifest passes validation unchanged, tying the two functions
    // together.
    EXPECT_TRUE(updater::validate_release(r, "stable", updater::TARGET));
}

}  // namespace
