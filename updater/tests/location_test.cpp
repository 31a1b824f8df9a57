/*
 * Tests where the updater may run from and how it makes its scratch directories.
 * `bundle_from_executable` maps a program path to the `.app` bundle three levels up, and
 * `validate_location` checks the program, its bundle and the temporary directory.
 * `make_fresh_directory` creates randomly named directories. The `Location` fixture points TMPDIR
 * at each test's own directory and restores it afterwards, so the temporary-directory checks see a
 * known place. Each table-driven test uses SCOPED_TRACE to name the row that failed.
 */
#include "updater/location.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "update_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Rejection is decided per path component: only a top-level "Volumes" and an exact
// "AppTranslocation" component refuse. "/VolumesX", a nested "Volumes", "AppTranslocationX" and
// lower-case "apptranslocation" all pass.
TEST(BundleFromExecutable, GoesThreeLevelsUpToAnAppOutsideDiskImages) {
    struct Case {
        const char* executable;
        const char* bundle;  // nullptr: "UPDATE_LOCATION_INVALID"
    };
    const Case cases[] = {
        {"/Applications/Zarvo.app/Contents/MacOS/zarvo", "/Applications/Zarvo.app"},
        {"/Zarvo.app/Contents/MacOS/zarvo", "/Zarvo.app"},
        {"/Applications/Zarvo 2.app/Contents/MacOS/zarvo", "/Applications/Zarvo 2.app"},
        {"/Applications/Zarvo.App/Contents/MacOS/zarvo", nullptr},  // extension is case-sensitive
        {"/Applications/Zarvo/Contents/MacOS/zarvo", nullptr},
        {"/Applications/.app/Contents/MacOS/zarvo", nullptr},  // a hidden name, no extension
        {"/Contents/MacOS/zarvo", nullptr},
        {"/zarvo", nullptr},
        {"Zarvo.app/Contents/MacOS/zarvo", nullptr},  // not absolute
        {"/Volumes/Zarvo/Zarvo.app/Contents/MacOS/zarvo", nullptr},
        {"/Volumes/Zarvo.app/Contents/MacOS/zarvo", nullptr},
        {"/VolumesX/Zarvo.app/Contents/MacOS/zarvo", "/VolumesX/Zarvo.app"},
        {"/Users/a/Volumes/Zarvo.app/Contents/MacOS/zarvo", "/Users/a/Volumes/Zarvo.app"},
        {"/private/var/folders/x/AppTranslocation/y/Zarvo.app/Contents/MacOS/zarvo", nullptr},
        {"/private/AppTranslocationX/Zarvo.app/Contents/MacOS/zarvo",
         "/private/AppTranslocationX/Zarvo.app"},
        {"/private/apptranslocation/Zarvo.app/Contents/MacOS/zarvo",
         "/private/apptranslocation/Zarvo.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        const auto bundle = updater::bundle_from_executable(c.executable);
        // ASSERT stops the test before a missing bundle could be dereferenced or a present one
        // asked for its error.
        ASSERT_EQ(bundle.has_value(), c.bundle != nullptr);
        if (bundle) {
            EXPECT_EQ(*bundle, fs::path(c.bundle));
        } else {
            EXPECT_EQ(bundle.error(), "UPDATE_LOCATION_INVALID");
        }
    }
}

/// Each test names its own temporary directory in TMPDIR and puts it back afterwards.
class Location : public zarvo_testing::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The value is copied into a string because the pointer from getenv may not survive the
        // setenv below. A null optional records "unset", which is different from an empty value.
        if (const char* old = std::getenv("TMPDIR")) m_old_tmpdir = old;
        ::setenv("TMPDIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        // TMPDIR is restored before the base class removes `m_dir`, so it never names a deleted
        // directory afterwards.
        if (m_old_tmpdir) {
            ::setenv("TMPDIR", m_old_tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        TempDirTest::TearDown();
    }

    // Empty when TMPDIR was unset before the test.
    std::optional<std::string> m_old_tmpdir;
};

TEST_F(Location, InstalledBundleBesideTheTemporaryDirectoryPassesAndLeavesNoProbe) {
    const auto bundle = update_test::plant_bundle(m_dir / "apps", "0.3.0");
    const auto before = names_in(m_dir / "apps");
    // The names in the bundle's parent are compared before and after, so a probe that validation
    // creates there must also be removed.
    EXPECT_TRUE(updater::validate_location(bundle / "Contents" / "MacOS" / "zarvo"));
    EXPECT_EQ(names_in(m_dir / "apps"), before);

    // A link to the program is followed to the bundle.
    zarvo_testing::plant_link(bundle / "Contents" / "MacOS" / "zarvo", m_dir / "zarvo-link");
    EXPECT_TRUE(updater::validate_location(m_dir / "zarvo-link"));
}

// Each row sets TMPDIR again, because two rows point it elsewhere and the next row must not
// inherit that.
TEST_F(Location, RefusesWhatCannotReplaceItself) {
    const auto bundle = update_test::plant_bundle(m_dir / "apps", "0.3.0");
    const auto program = bundle / "Contents" / "MacOS" / "zarvo";
    fs::create_directories(m_dir / "loose" / "bin");
    zarvo_testing::plant_file(m_dir / "loose" / "bin" / "zarvo", "x", 0755);
    struct Case {
        const char* name;
        fs::path executable;
        // "/proc" lies on a different device from the bundle, and the other path does not exist.
        const char* tmpdir;  // nullptr: the test's own directory
    };
    const Case cases[] = {
        {"program missing", bundle / "Contents" / "MacOS" / "gone", nullptr},
        {"not in a bundle", m_dir / "loose" / "bin" / "zarvo", nullptr},
        {"temporary directory on another device", program, "/proc"},
        {"temporary directory missing", program, "/nonexistent-zarvo-tmp"},
        {"empty path", fs::path(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("TMPDIR", c.tmpdir ? c.tmpdir : m_dir.c_str(), 1);
        EXPECT_EQ(updater::validate_location(c.executable).error(), "UPDATE_LOCATION_INVALID");
    }
}

TEST_F(Location, TheTemporaryDirectoryIsTmpdirElseTmpAndNoOtherVariable) {
    const auto program =
        update_test::plant_bundle(m_dir / "apps", "0.3.0") / "Contents" / "MacOS" / "zarvo";
    struct Case {
        const char* name;
        const char* tmpdir;  // nullptr: unset
        const char* others;  // TMP, TEMP and TEMPDIR
        bool passes;
    };
    // The test's directory lies under /tmp; /proc is another device.
    const Case cases[] = {
        {"unset: /tmp, whatever the others name", nullptr, "/proc", true},
        {"empty counts as unset", "", "/proc", true},
        {"TMPDIR wins over the others", "/proc", m_dir.c_str(), false},
    };
    constexpr const char* OTHERS[] = {"TMP", "TEMP", "TEMPDIR"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tmpdir) {
            ::setenv("TMPDIR", c.tmpdir, 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // TMP, TEMP and TEMPDIR are set to the opposite of the expected outcome, so reading any of
        // them would flip the result.
        for (const char* other : OTHERS) ::setenv(other, c.others, 1);
        EXPECT_EQ(updater::validate_location(program).has_value(), c.passes);
        // These variables are unset after each row because TearDown restores only TMPDIR.
        for (const char* other : OTHERS) ::unsetenv(other);
    }
}

TEST_F(Location, FreshDirectoriesHaveSixRandomCharactersFromTheAlphabet) {
    // regex_match must match the whole file name: the prefix followed by exactly six ASCII letters
    // or digits.
    const std::regex name(R"(\.zarvo-update-check-[A-Za-z0-9]{6})");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto dir = updater::make_fresh_directory(m_dir, ".zarvo-update-check-");
        ASSERT_TRUE(dir);
        EXPECT_TRUE(std::regex_match(dir->filename().string(), name)) << *dir;
        EXPECT_TRUE(fs::is_directory(*dir));
        seen.insert(dir->filename());
    }
    // Fifty calls give fifty distinct names, so no name was reused.
    EXPECT_EQ(seen.size(), 50u);
    // A missing parent is not created, and the call fails with this code.
    EXPECT_EQ(updater::make_fresh_directory(m_dir / "missing", "x").error(),
              "directory not created");
}

}  // namespace
