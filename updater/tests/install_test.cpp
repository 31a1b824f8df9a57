#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "update_fixture.hpp"
#include "updater/commands.hpp"

namespace {

namespace fs = std::filesystem;
using update_test::ARCHIVE_URL;
using update_test::bundle_version;
using update_test::bytes;
using update_test::Reply;
using updater::Admission;
using updater::UpdateStatus;
using Steps = std::vector<std::string>;

const std::regex BACKUP_NAME(R"(\.zarvo-update-backup-[A-Za-z0-9]{6})");

/// An installed application of version 0.3.0 and a signed 0.3.1 release on the feed.
class Install : public update_test::FeedTest {
  protected:
    void SetUp() override {
        FeedTest::SetUp();
        ::setenv("TMPDIR", m_dir.c_str(), 1);
        m_apps = m_dir / "apps";
        m_bundle = update_test::plant_bundle(m_apps, "0.3.0");
        m_environment.executable = m_bundle / "Contents" / "MacOS" / "zarvo";
        update_test::plant_bundle(m_dir / "release", "0.3.1");
        m_archive = update_test::make_archive(m_dir / "release", {"Zarvo.app"});
        offer(m_archive, m_signer->sign(m_archive, "timestamp:1\tversion:0.3.1"), m_archive.size());
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        FeedTest::TearDown();
    }

    /// Puts `archive` on the feed with `signature`, sent in chunks of 1000 and 2000 bytes and the
    /// rest, with the total announced when `total` is set, and checks so that it is pending.
    void offer(const std::string& archive, const std::string& signature,
               std::optional<std::uint64_t> total) {
        serve_manifest(manifest("0.3.1", signature));
        m_fetcher.serve(ARCHIVE_URL, Reply{bytes(archive), {1000, 2000}, total, {}});
        const auto checked = updater::updater_check(m_host, m_config, m_fetcher, m_environment);
        ASSERT_TRUE(checked && checked->status == UpdateStatus::available);
        m_checked_steps = m_log.size();
    }

    base::Result<updater::UpdaterView> install() {
        return updater::updater_install(m_host, m_fake, m_config, m_fetcher, m_environment);
    }

    /// The steps since the check.
    Steps install_steps() const {
        auto all = steps();
        return {all.begin() + static_cast<std::ptrdiff_t>(m_checked_steps), all.end()};
    }

    std::vector<fs::path> backups() const {
        std::vector<fs::path> out;
        for (const auto& name : names_in(m_apps)) {
            if (std::regex_match(name, BACKUP_NAME)) out.push_back(m_apps / name);
        }
        return out;
    }

    bool archive_requested() const {
        for (const auto& request : m_fetcher.requests()) {
            if (request.url == ARCHIVE_URL) return true;
        }
        return false;
    }

    /// After a refusal or failure: the view is "error" with `code`, the release is still
    /// pending, the word is open and the busy lock free.
    void expect_failed(const base::Result<updater::UpdaterView>& result, base::Code code) {
        EXPECT_EQ(result.error(), code);
        const auto view = updater::updater_state(m_host);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->status, UpdateStatus::error);
        EXPECT_EQ(view->error, code);
        EXPECT_EQ(view->version, "0.3.1");
        EXPECT_TRUE(m_host.pending()->has_value());
        EXPECT_EQ(m_fake.word->load(), 0u);
        EXPECT_TRUE(m_host.try_busy());
    }

    fs::path m_apps;
    fs::path m_bundle;
    std::string m_archive;
    std::size_t m_checked_steps = 0;
    update_test::FakeHost m_fake{m_log};
};

TEST_F(Install, SuccessReplacesTheBundleWithABackupAndRestartsIntoIt) {
    const auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, UpdateStatus::installing);
    const auto size = std::to_string(m_archive.size());
    EXPECT_EQ(install_steps(),
              (Steps{"downloading 0", "downloading 1000/" + size, "downloading 3000/" + size,
                     "downloading " + size + "/" + size, "epoch", "wallet-state",
                     "installing " + size + "/" + size, "restart"}));
    EXPECT_EQ(m_fake.restarted_into, m_bundle / "Contents" / "MacOS" / "zarvo");
    EXPECT_EQ(bundle_version(m_bundle), "0.3.1");
    EXPECT_TRUE(m_fake.wallet_locked);
    EXPECT_EQ(m_fake.epoch, 1u);
    EXPECT_EQ(m_fake.word->load(), Admission::CLOSED);  // kept closed into the restart

    const auto dirs = backups();
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(bundle_version(dirs[0] / "Zarvo.app"), "0.3.0");
    EXPECT_NE(zarvo_testing::file_text(dirs[0] / "recovery.json").find("\"phase\": \"installed\""),
              std::string::npos);
    EXPECT_EQ(names_in(m_apps), (std::vector<std::string>{dirs[0].filename(), "Zarvo.app"}));

    const auto requests = m_fetcher.requests();
    ASSERT_EQ(requests.back().url, ARCHIVE_URL);
    EXPECT_EQ(requests.back().timeout, std::chrono::seconds(300));
    EXPECT_EQ(requests.back().cap, std::size_t{256} << 20);
}

TEST_F(Install, ProgressWithoutAnnouncedTotalOmitsIt) {
    offer(m_archive, m_signer->sign(m_archive, "version:0.3.1"), std::nullopt);
    ASSERT_TRUE(install());
    const auto size = std::to_string(m_archive.size());
    EXPECT_EQ(install_steps(),
              (Steps{"downloading 0", "downloading 1000", "downloading 3000", "downloading " + size,
                     "epoch", "wallet-state", "installing " + size, "restart"}));
}

TEST_F(Install, RefusedBeforeAnythingStarts) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        base::Code code;
        bool view_touched;
    };
    std::optional<updater::Unit> unit;
    const Case cases[] = {
        {"a wallet command holds a unit", [&] { unit.emplace(*updater::Unit::enter(m_fake.word)); },
         "UPDATE_BUSY", true},
        {"a transfer waits for its outcome", [&] { m_fake.pending_operations = true; },
         "UPDATE_PENDING_OPERATIONS", true},
        {"the host state is poisoned", [&] { m_fake.poisoned = true; }, "CORE_UNAVAILABLE", true},
        {"the program is not in a bundle",
         [&] { m_environment.executable = m_dir / "keys" / "key.pub"; }, "UPDATE_LOCATION_INVALID",
         true},
        {"the temporary directory is on another device", [&] { ::setenv("TMPDIR", "/proc", 1); },
         "UPDATE_LOCATION_INVALID", true},
        {"the configuration is refused",
         [&] { m_config.updater->at("requireSignedVersion") = false; }, "UPDATE_CONFIG_INVALID",
         true},
        {"another update command runs", [] {}, "UPDATE_BUSY", false},
    };
    const auto config = m_config;
    const auto environment = m_environment;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_checked_steps = m_log.size();
        c.arrange();
        std::optional<updater::BusyPermit> busy;
        if (!c.view_touched) busy = m_host.try_busy();
        const auto result = install();
        EXPECT_EQ(result.error(), c.code);
        if (c.view_touched) {
            EXPECT_EQ(install_steps(), Steps{"error " + std::string(c.code)});
        } else {
            EXPECT_TRUE(install_steps().empty());
        }
        EXPECT_EQ(m_fake.word->load(), unit ? 1u : 0u);
        EXPECT_FALSE(m_fake.wallet_locked);
        EXPECT_FALSE(archive_requested());
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        EXPECT_TRUE(m_host.pending()->has_value());

        unit.reset();
        m_fake.pending_operations = false;
        m_fake.poisoned = false;
        m_config = config;
        m_environment = environment;
        ::setenv("TMPDIR", m_dir.c_str(), 1);
    }
    EXPECT_TRUE(install());  // nothing was left behind that keeps the install out
}

TEST_F(Install, WithoutAPendingReleaseNothingHappens) {
    const auto host = updater::UpdaterHost::make("0.3.0", "ru.brastelo.zarvo",
                                                 [&](auto, auto) { m_log.add("event"); });
    const auto before = m_log.size();
    EXPECT_EQ(updater::updater_install(host, m_fake, m_config, m_fetcher, m_environment).error(),
              "UPDATE_NOT_AVAILABLE");
    EXPECT_EQ(m_log.size(), before);
    EXPECT_EQ(m_fake.word->load(), 0u);
}

TEST_F(Install, WalletCommandsAreKeptOutDuringAHeldDownloadAndAdmittedAfterIt) {
    m_fetcher.serve(ARCHIVE_URL,
                    Reply{bytes(m_archive), {1000}, std::nullopt, base::Code{"reset"}});
    m_fetcher.hold(ARCHIVE_URL);
    std::thread command([&] { expect_failed(install(), "UPDATE_DOWNLOAD_FAILED"); });
    m_fetcher.wait_until_held();

    EXPECT_EQ(updater::Unit::enter(m_fake.word).error(), "UPDATE_IN_PROGRESS");
    EXPECT_EQ(updater::updater_state(m_host)->status, UpdateStatus::downloading);
    const auto before = m_log.size();
    EXPECT_EQ(install().error(), "UPDATE_BUSY");
    EXPECT_EQ(m_log.size(), before);

    m_fetcher.release();
    command.join();
    // The failure keeps what had arrived; the wallet was never locked.
    EXPECT_EQ(install_steps(),
              (Steps{"downloading 0", "downloading 1000", "error 1000 UPDATE_DOWNLOAD_FAILED"}));
    EXPECT_FALSE(m_fake.wallet_locked);
    EXPECT_TRUE(updater::Unit::enter(m_fake.word));
    EXPECT_TRUE(backups().empty());
}

TEST_F(Install, DownloadFailuresChangeNothingOnDisk) {
    struct Case {
        const char* name;
        Reply archive;
        std::size_t cap;
    };
    const std::size_t whole = m_archive.size();
    const Case cases[] = {
        {"transport fails after two chunks",
         Reply{bytes(m_archive), {1000, 2000}, whole, base::Code{"reset"}}, whole},
        {"the feed times out", Reply{{}, {}, {}, base::Code{"timed out"}}, whole},
        {"body over the cap", Reply{bytes(m_archive), {1000, 2000}, whole, {}}, whole - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fetcher.serve(ARCHIVE_URL, c.archive);
        m_environment.limits.download_cap = c.cap;
        expect_failed(install(), "UPDATE_DOWNLOAD_FAILED");
        EXPECT_FALSE(m_fake.wallet_locked);
        EXPECT_TRUE(backups().empty());
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        EXPECT_EQ(m_fetcher.requests().back().cap, c.cap);
    }
}

TEST_F(Install, EveryRefusedSignatureIsADownloadFailureAndInstallsNothing) {
    const update_test::Signer foreign(m_dir / "foreign");
    for (const auto& c : update_test::signature_cases(*m_signer, foreign, m_archive, "0.3.1")) {
        if (c.accepted) continue;
        SCOPED_TRACE(c.name);
        offer(c.archive, c.signature, c.archive.size());
        expect_failed(install(), "UPDATE_DOWNLOAD_FAILED");
        EXPECT_FALSE(m_fake.wallet_locked);
        EXPECT_TRUE(backups().empty());
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
    }
}

TEST_F(Install, FailedInstallRollsBackAndKeepsTheWalletLocked) {
    struct Case {
        const char* name;
        std::vector<std::string> top_level;
        std::function<void(const fs::path& release)> change;
    };
    const Case cases[] = {
        {"a second top-level entry",
         {"Zarvo.app", "extra"},
         [](const fs::path& release) { zarvo_testing::plant_file(release / "extra", "x", 0644); }},
        {"another bundle name",
         {"Other.app"},
         [](const fs::path& release) { fs::rename(release / "Zarvo.app", release / "Other.app"); }},
        {"no program",
         {"Zarvo.app"},
         [](const fs::path& release) { fs::remove(release / "Zarvo.app/Contents/MacOS/zarvo"); }},
        {"program not executable",
         {"Zarvo.app"},
         [](const fs::path& release) {
             fs::permissions(release / "Zarvo.app/Contents/MacOS/zarvo", fs::perms(0644));
         }},
        {"program is a link",
         {"Zarvo.app"},
         [](const fs::path& release) {
             const auto program = release / "Zarvo.app/Contents/MacOS/zarvo";
             fs::rename(program, release / "Zarvo.app/Contents/MacOS/real");
             fs::create_symlink("real", program);
         }},
        {"bundle is a link",
         {"Zarvo.app"},
         [](const fs::path& release) {
             fs::rename(release / "Zarvo.app", release / "Real.app");
             fs::create_directory_symlink("Real.app", release / "Zarvo.app");
         }},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto release = m_dir / ("bad" + std::to_string(i));
        update_test::plant_bundle(release, "0.3.1");
        c.change(release);
        const auto bad = update_test::make_archive(release, c.top_level);
        offer(bad, m_signer->sign(bad, "version:0.3.1"), bad.size());

        expect_failed(install(), "UPDATE_INSTALL_FAILED");
        EXPECT_TRUE(m_fake.wallet_locked);
        EXPECT_EQ(install_steps().back(), "error " + std::to_string(bad.size()) + "/" +
                                              std::to_string(bad.size()) +
                                              " UPDATE_INSTALL_FAILED");
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        EXPECT_EQ(backups().size(), i + 1);
        EXPECT_FALSE(m_fake.restarted_into);
        m_fake.wallet_locked = false;
    }
    // The names beside the bundle are the bundle and the backups: no stage is left.
    EXPECT_EQ(names_in(m_apps).size(), std::size(cases) + 1);
}

TEST_F(Install, HostileFeedsAndArchivesAreRefusedAndLeaveTheOldBundleRunning) {
    const auto signature = m_signer->sign(m_archive, "timestamp:1\tversion:0.3.1");
    // The manifest with one more member at its top level, first.
    const auto with_member = [&](const std::string& member) {
        return "{" + member + "," + manifest("0.3.1", signature).substr(1);
    };
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    struct Case {
        const char* name;
        std::string manifest;
        std::string_view check_code;  // empty: the check offers the release
        base::Code install_code;
    };
    const Case cases[] = {
        // Kept whole, the manifest would be copied recursively by the install.
        {"unknown member nested 200,000 deep", with_member(R"("x":)" + nested(200'000)),
         "UPDATE_CHECK_FAILED", "UPDATE_NOT_AVAILABLE"},
        {"unknown member nested 500,000 deep", with_member(R"("x":)" + nested(500'000)),
         "UPDATE_CHECK_FAILED", "UPDATE_NOT_AVAILABLE"},
    };
    // The program the process runs is the same file when its inode is.
    const auto inode = [](const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto running = inode(m_environment.executable);
    const auto around = names_in(m_dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve_manifest(c.manifest);
        const auto checked = updater::updater_check(m_host, m_config, m_fetcher, m_environment);
        EXPECT_EQ(checked ? std::string_view() : checked.error(), c.check_code);
        EXPECT_EQ(install().error(), c.install_code);

        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        EXPECT_EQ(inode(m_environment.executable), running);
        EXPECT_FALSE(m_fake.restarted_into);
        EXPECT_EQ(names_in(m_apps), std::vector<std::string>{"Zarvo.app"});
        EXPECT_EQ(names_in(m_dir), around);
        EXPECT_EQ(m_fake.word->load(), 0u);
    }
}

TEST_F(Install, FailedBackupCanBeRetriedWithoutANewCheck) {
    m_environment.tools[static_cast<std::size_t>(base::Tool::verify)] = {"/bin/false", {}};
    expect_failed(install(), "UPDATE_BACKUP_FAILED");
    EXPECT_TRUE(m_fake.wallet_locked);
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(bundle_version(m_bundle), "0.3.0");

    m_environment.tools = base::platform_tools();
    ASSERT_TRUE(install());
    EXPECT_EQ(bundle_version(m_bundle), "0.3.1");
    EXPECT_EQ(m_fake.epoch, 2u);
}

}  // namespace
