/*
 * Tests how the desktop app picks its data directory and moves an old default store into the new
 * place. choose_data_dir reads the application identifier, environment variables and user data
 * directory from a RecordingPlatform fake, and answers an absolute path or an error code. It may
 * also create missing directories or migrate the legacy store. migrate_default_profile is tested
 * on its own against stores planted in a temporary directory. DataDirTest lays out a home with a
 * legacy store holding a key file and an extra file, so that its helpers can tell a move from a
 * copy or an untouched store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "desktop/data_dir.hpp"
#include "recording_platform.hpp"
#include "wallet-core/wallet_core.hpp"
#include "zarvo_testing/files.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using zarvo_testing::file_text;
using zarvo_testing::plant_dir;
using zarvo_testing::plant_file;
using zarvo_testing::plant_link;

// Planted as the key file. Both the move checks and the opened core compare against these exact
// bytes.
constexpr std::string_view KEY_TEXT = R"({"version":3})";
// Planted beside the key file. Finding it at the target proves the whole directory moved, not only
// the key.
constexpr std::string_view JOURNAL_TEXT = "journal as it was";

class DataDirTest : public zarvo_testing::TempDirTest {
  protected:
    // The user data directory the fake platform reports in most tests. The target is the new store
    // under it, named after the release identifier, and the legacy store is the old profile beside
    // it.
    fs::path home() const { return m_dir / "home"; }
    fs::path target() const { return home() / RELEASE_IDENTIFIER; }
    fs::path legacy() const { return home() / LEGACY_PROFILE; }

    /// A legacy store: an owner-only directory with a key file and a file the core does not
    /// read, so that a move can be told from a copy.
    void plant_legacy_store() {
        // home is created owner-only only when absent, so this helper can run again after a test
        // removes home.
        if (!fs::exists(home())) plant_dir(home(), 0700);
        plant_dir(legacy(), 0700);
        plant_file(legacy() / "wallet.json", KEY_TEXT, 0600);
        plant_file(legacy() / "notes.txt", JOURNAL_TEXT, 0600);
    }

    /// True when the legacy store now sits at the target, byte for byte, and nowhere else.
    bool moved() const {
        // Requires the legacy directory to be gone as well as both files to be at the target, so a
        // copy that leaves the original behind does not count.
        return !fs::exists(legacy()) && file_text(target() / "wallet.json") == KEY_TEXT &&
               file_text(target() / "notes.txt") == JOURNAL_TEXT;
    }

    // Checks only the legacy side: both files are still there with their original bytes. Whether a
    // target exists is checked separately.
    bool left_alone() const {
        return file_text(legacy() / "wallet.json") == KEY_TEXT &&
               file_text(legacy() / "notes.txt") == JOURNAL_TEXT;
    }
};

// Each row sets an identifier and variables on a fresh fake platform. The release identifier reads
// its two variables in order, then falls back to home/identifier. The beta identifier reads only
// its own variable. Any other identifier, including one that differs only in case, ignores them
// all. An empty first variable still counts as present and fails as not absolute instead of
// falling through. A tilde is taken literally.
TEST_F(DataDirTest, ChoiceTable) {
    struct Case {
        std::string_view name;
        std::string identifier;
        std::map<std::string, std::string> variables;
        /// The chosen path relative to the test directory, or the code.
        std::string path_or_code;
        bool relative_home = false;
    };
    const std::string data = (m_dir / "data").string();
    const std::string other = (m_dir / "other").string();
    const Case cases[] = {
        {"release without variables", "ru.brastelo.zarvo", {}, "home/ru.brastelo.zarvo"},
        {"release, first variable", "ru.brastelo.zarvo", {{"ZARVO_APP_DATA", data}}, "data"},
        {"release, the first variable wins",
         "ru.brastelo.zarvo",
         {{"ZARVO_APP_DATA", data}, {"QUENDAL_APP_DATA", other}},
         "data"},
        {"release, second variable", "ru.brastelo.zarvo", {{"QUENDAL_APP_DATA", data}}, "data"},
        {"release, an empty first variable is present",
         "ru.brastelo.zarvo",
         {{"ZARVO_APP_DATA", ""}, {"QUENDAL_APP_DATA", data}},
         "APP_DATA_MUST_BE_ABSOLUTE"},
        {"release, relative",
         "ru.brastelo.zarvo",
         {{"ZARVO_APP_DATA", "data"}},
         "APP_DATA_MUST_BE_ABSOLUTE"},
        {"release, a tilde is not expanded",
         "ru.brastelo.zarvo",
         {{"ZARVO_APP_DATA", "~/data"}},
         "APP_DATA_MUST_BE_ABSOLUTE"},
        {"beta, its variable",
         "ru.brastelo.zarvo.beta",
         {{"ZARVO_BETA_APP_DATA", data}, {"ZARVO_APP_DATA", other}, {"QUENDAL_APP_DATA", other}},
         "data"},
        {"beta ignores the release variables",
         "ru.brastelo.zarvo.beta",
         {{"ZARVO_APP_DATA", data}},
         "home/ru.brastelo.zarvo.beta"},
        {"any other identifier ignores every variable",
         "ru.brastelo.zarvo.dev",
         {{"ZARVO_APP_DATA", data}, {"ZARVO_BETA_APP_DATA", data}},
         "home/ru.brastelo.zarvo.dev"},
        {"identifiers compare by case",
         "RU.brastelo.zarvo",
         {{"ZARVO_APP_DATA", data}},
         "home/RU.brastelo.zarvo"},
        {"a relative user directory", "ru.brastelo.zarvo", {}, "APP_DATA_MUST_BE_ABSOLUTE", true},
        {"release, a path that is not UTF-8",
         "ru.brastelo.zarvo",
         {{"ZARVO_APP_DATA", data + "\xff"}},
         "APP_DATA_INVALID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::RecordingPlatform platform(c.identifier);
        platform.variables = c.variables;
        // relative_home makes the user data directory itself relative, which is refused with the
        // same code as a relative variable.
        platform.data_home = c.relative_home ? fs::path("home") : home();
        const auto chosen = choose_data_dir(platform);
        // Error rows are told from path rows by this prefix, since every expected code in this
        // table starts with it.
        if (c.path_or_code.starts_with("APP_DATA_")) {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error(), c.path_or_code);
        } else {
            ASSERT_TRUE(chosen) << chosen.error();
            // The expected path is m_dir joined with the row's relative text. For example, "data"
            // gives m_dir/data, which is the value given to the variable.
            EXPECT_EQ(*chosen, m_dir / c.path_or_code);
        }
    }
}

// The platform's user data directory fails with NO_HOME. The choice fails with that code only when
// it needs that directory: for the release identifier without a variable, and for beta even when
// its own variable names the place.
TEST_F(DataDirTest, UserDirectoryFailureIsFatalWhenItIsNeeded) {
    struct Case {
        std::string identifier;
        std::map<std::string, std::string> variables;
        bool fails;
    };
    const std::string data = (m_dir / "data").string();
    const Case cases[] = {
        {"ru.brastelo.zarvo", {}, true},
        // The release directory is not resolved when a variable names the place.
        {"ru.brastelo.zarvo", {{"ZARVO_APP_DATA", data}}, false},
        // The beta directory is resolved even then.
        {"ru.brastelo.zarvo.beta", {{"ZARVO_BETA_APP_DATA", data}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier + (c.variables.empty() ? "" : " with its variable"));
        fakes::RecordingPlatform platform(c.identifier);
        platform.variables = c.variables;
        platform.data_home = std::unexpected(base::Code{"NO_HOME"});
        const auto chosen = choose_data_dir(platform);
        // The row's fails flag must match whether chosen holds an error.
        EXPECT_EQ(!chosen, c.fails);
        if (c.fails) {
            EXPECT_EQ(chosen.error(), "NO_HOME");
        }
    }
}

// The account starts at 0755 with no .local. A default choice creates .local and .local/share,
// each 0700, and leaves the account's mode alone. When a variable names the place, nothing is
// created: neither share nor the named directory or its parent. Opening a core there then fails
// with APP_DATA_CREATE_FAILED.
TEST_F(DataDirTest, MissingLevelsOfTheDefaultLocationAreCreatedOwnerOnly) {
    // A new account: its home holds nothing, not even ".local".
    const fs::path account = m_dir / "account";
    plant_dir(account, 0755);
    const fs::path share = account / ".local" / "share";
    struct Case {
        std::string_view name;
        std::string identifier;
        std::map<std::string, std::string> variables;
        /// Whether the missing levels of the user data directory are made, each 0700.
        bool creates;
    };
    const std::string named = (account / "named" / "data").string();
    const Case cases[] = {
        {"release", "ru.brastelo.zarvo", {}, true},
        {"beta", "ru.brastelo.zarvo.beta", {}, true},
        // The variable's directory has no parent: the core, not the choice, reports it.
        {"release with a variable", "ru.brastelo.zarvo", {{"ZARVO_APP_DATA", named}}, false},
        {"beta with its variable",
         "ru.brastelo.zarvo.beta",
         {{"ZARVO_BETA_APP_DATA", named}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // .local is removed before each row so that every row sees the levels created afresh.
        fs::remove_all(account / ".local");
        fakes::RecordingPlatform platform(c.identifier);
        platform.variables = c.variables;
        platform.data_home = share;
        const auto chosen = choose_data_dir(platform);
        ASSERT_TRUE(chosen) << chosen.error();
        EXPECT_EQ(fs::exists(share), c.creates);
        EXPECT_FALSE(fs::exists(account / "named"));
        if (c.creates) {
            for (const fs::path& level : {account / ".local", share}) {
                EXPECT_EQ(fs::status(level).permissions(), fs::perms::owner_all) << level;
            }
            EXPECT_EQ(fs::status(account).permissions(), fs::perms(0755));
        }
        // The core opens only where the choice made the levels. In the variable rows, the named
        // directory's parent is absent, so the core reports the failure.
        const auto core = zarvo_wallet_core::WalletCore::open(*chosen);
        EXPECT_EQ(bool(core), c.creates);
        if (!c.creates) {
            EXPECT_EQ(core.error(), "APP_DATA_CREATE_FAILED");
        }
    }

    // A level that is a file cannot be made a directory.
    fs::remove_all(account / ".local");
    // A regular file at .local blocks making share, and the choice itself answers
    // APP_DATA_CREATE_FAILED. The default fake platform takes the release path, as the next test
    // shows.
    plant_file(account / ".local", "", 0600);
    fakes::RecordingPlatform platform;
    platform.data_home = share;
    EXPECT_EQ(choose_data_dir(platform).error(), "APP_DATA_CREATE_FAILED");
}

// With no variables and a legacy store under home, the release choice answers home/release
// identifier, and the legacy store arrives there whole.
TEST_F(DataDirTest, ReleaseDefaultMovesTheLegacyStoreIntoPlace) {
    plant_legacy_store();
    fakes::RecordingPlatform platform;
    platform.data_home = home();
    const auto chosen = choose_data_dir(platform);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, target());
    EXPECT_TRUE(moved());
    // The moved store opens under its new name.
    EXPECT_TRUE(zarvo_wallet_core::WalletCore::open(*chosen));
}

// When a variable names the place, migration is skipped: the legacy files stay put and no target
// is made.
TEST_F(DataDirTest, AVariableMeansNoMigration) {
    plant_legacy_store();
    fakes::RecordingPlatform platform;
    platform.variables = {{"QUENDAL_APP_DATA", (m_dir / "data").string()}};
    platform.data_home = home();
    EXPECT_EQ(choose_data_dir(platform), m_dir / "data");
    EXPECT_TRUE(left_alone());
    EXPECT_FALSE(fs::exists(target()));
}

// Each row starts from a freshly planted home and legacy store, then its plant alters the legacy
// store or the target. moves says whether the store should end at the target. An empty code means
// the call succeeds and answers the target, even in rows where nothing moves.
TEST_F(DataDirTest, MigrationTable) {
    /// Changes the planted legacy store (first path) and target (second), given the test
    /// directory (third).
    using Plant = void (*)(const fs::path&, const fs::path&, const fs::path&);
    struct Case {
        std::string_view name;
        Plant plant;
        bool moves;
        /// The failure, or empty when the target is returned.
        std::string_view code = "";
    };
    const Case cases[] = {
        {"a valid legacy store", [](const fs::path&, const fs::path&, const fs::path&) {}, true},
        {"the key file is a link to a regular file",
         [](const fs::path& legacy, const fs::path&, const fs::path& dir) {
             // The key file is planted outside the store in m_dir, so the link in the store points
             // out of it and the file is still readable through the link.
             plant_file(dir / "key.json", KEY_TEXT, 0600);
             fs::remove(legacy / "wallet.json");
             plant_link(dir / "key.json", legacy / "wallet.json");
         },
         false,
         // It marks a store, but the store refuses a linked key file when it opens.
         "STORAGE_READ_FAILED"},
        {"a legacy directory open to others",
         [](const fs::path& legacy, const fs::path&, const fs::path&) {
             // Making the legacy directory readable by others makes migration answer
             // APP_DATA_INVALID, and nothing moves.
             fs::permissions(legacy, fs::perms(0755));
         },
         false, "APP_DATA_INVALID"},
        {"no key file",
         [](const fs::path& legacy, const fs::path&, const fs::path&) {
             // Without a key file, the directory is not taken as a store. The call still succeeds,
             // and nothing moves.
             fs::remove(legacy / "wallet.json");
         },
         false},
        {"the key file is a directory",
         [](const fs::path& legacy, const fs::path&, const fs::path&) {
             fs::remove(legacy / "wallet.json");
             plant_dir(legacy / "wallet.json", 0700);
         },
         false},
        {"an empty directory at the target",
         [](const fs::path&, const fs::path& target, const fs::path&) { plant_dir(target, 0700); },
         false},
        {"a dangling link at the target",
         [](const fs::path&, const fs::path& target, const fs::path& dir) {
             plant_link(dir / "nowhere", target);
         },
         false},
        {"a file at the target",
         [](const fs::path&, const fs::path& target, const fs::path&) {
             plant_file(target, "", 0600);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // home and the outside key.json are removed because an earlier row may have planted them.
        // The legacy store is then replanted whole.
        fs::remove_all(home());
        fs::remove(m_dir / "key.json");
        plant_legacy_store();
        c.plant(legacy(), target(), m_dir);
        // Read after the plant, so rows that removed the key file are compared with their own
        // starting state.
        const bool had_key = fs::exists(legacy() / "wallet.json");
        const auto result = migrate_default_profile(target());
        if (c.code.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(*result, target());
        } else {
            EXPECT_EQ(result.error(), c.code);
        }
        // moved() must match the row's moves flag in every row, whether the call succeeded or
        // failed.
        EXPECT_EQ(moved(), c.moves);
        // Nothing is moved or copied when the migration does not apply.
        if (!c.moves) {
            EXPECT_EQ(file_text(legacy() / "notes.txt"), JOURNAL_TEXT);
            EXPECT_EQ(fs::exists(legacy() / "wallet.json"), had_key);
        }
    }
}

// A holder opens the legacy store through a core before migration runs. Migration then answers
// APP_DATA_BUSY, the files stay, and no target appears.
TEST_F(DataDirTest, ALegacyStoreHeldByAnotherProcessIsNotMoved) {
    plant_legacy_store();
    const zarvo_testing::ChildHolding holder(
        [&] { return zarvo_wallet_core::WalletCore::open(legacy()); });
    ASSERT_TRUE(holder.took());
    const auto result = migrate_default_profile(target());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "APP_DATA_BUSY");
    EXPECT_TRUE(left_alone());
    EXPECT_FALSE(fs::exists(target()));
}

}  // namespace
}  // namespace desktop
