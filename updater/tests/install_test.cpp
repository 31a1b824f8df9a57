/*
 * Tests updater_install end to end with the scripted fetcher, a fake wallet host, and real
 * bundles, archives and signatures on disk. Each test starts from an installed 0.3.0 bundle with a
 * checked, signed 0.3.1 release pending. It then asserts the logged steps, the bundle version, the
 * backups and stages left beside the bundle, the wallet lock, the admission word and the busy
 * lock. Cases cover refusals before anything starts, download and signature failures that change
 * nothing on disk, archives refused during the install and undone, tar run without the user's
 * environment, an unprivileged user, and a restart that returns.
 */
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <regex>
#include <thread>

#include "update_fixture.hpp"
#include "updater/commands.hpp"

// The process's environment list, copied to the probe with the variable under test replaced.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using update_test::ARCHIVE_URL;
using update_test::bundle_version;
using update_test::bytes;
using update_test::Reply;
using updater::Admission;
using updater::UpdateStatus;
using Steps = std::vector<std::string>;

// Backups and stages are named with a fixed prefix and six letters or digits; these patterns pick
// them out when the folder beside the bundle is listed.
const std::regex BACKUP_NAME(R"(\.zarvo-update-backup-[A-Za-z0-9]{6})");
const std::regex STAGE_NAME(R"(\.zarvo-update-stage-[A-Za-z0-9]{6})");

/// The folder in `release` whose name in an archive of it has `levels` components:
/// "Zarvo.app/Contents/Resources", then folders "d".
fs::path nested_folder(const fs::path& release, std::size_t levels) {
    // The loop starts at 3 because Zarvo.app/Contents/Resources already has three components; 64
    // levels add 61 folders named "d".
    auto folder = release / "Zarvo.app" / "Contents" / "Resources";
    for (std::size_t level = 3; level < levels; ++level) folder /= "d";
    return folder;
}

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
        // The signature's text names a timestamp and the version; the total is announced so
        // progress steps show it.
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
        // Reply fields: the body, chunk sizes 1000 and 2000 with the rest last, the optional
        // announced total, and no error.
        m_fetcher.serve(ARCHIVE_URL, Reply{bytes(archive), {1000, 2000}, total, {}});
        const auto checked = updater::updater_check(m_host, m_config, m_fetcher, m_environment);
        ASSERT_TRUE(checked && checked->status == UpdateStatus::available);
        // Steps logged up to here belong to offer's check; install_steps cuts them off.
        m_checked_steps = m_log.size();
    }

    /// Offers, signed, an archive of a 0.3.1 release planted in `name` and changed by `change`,
    /// holding the entries `top_level` of the release's folder, made with tar's `flags`.
    std::string offer_changed(const std::string& name,
                              const std::function<void(const fs::path& release)>& change,
                              std::vector<std::string> top_level,
                              std::vector<std::string> flags = {}) {
        const auto release = m_dir / name;
        update_test::plant_bundle(release, "0.3.1");
        change(release);
        auto archive = update_test::make_archive(release, std::move(top_level), std::move(flags));
        // offer checks again, so the changed archive replaces the one planted in SetUp as the
        // pending release.
        offer(archive, m_signer->sign(archive, "version:0.3.1"), archive.size());
        return archive;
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

    /// Beside the bundle stands one backup directory, its marker at `phase` and its `entry` a
    /// bundle of `version`; no stage is left.
    void expect_one_backup(std::string_view phase, std::string_view entry,
                           std::string_view version) const {
        const auto dirs = backups();
        ASSERT_EQ(dirs.size(), 1u);
        EXPECT_EQ(bundle_version(dirs[0] / entry), version);
        // The marker file records the phase as JSON text; the search matches the member exactly,
        // spacing included.
        EXPECT_NE(zarvo_testing::file_text(dirs[0] / "recovery.json")
                      .find("\"phase\": \"" + std::string(phase) + "\""),
                  std::string::npos);
        EXPECT_EQ(names_in(m_apps), (std::vector<std::string>{dirs[0].filename(), "Zarvo.app"}));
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
        // The failure must be the returned result, not a success.
        ASSERT_FALSE(result) << "installed";
        EXPECT_EQ(result.error(), code);
        const auto view = updater::updater_state(m_host);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->status, UpdateStatus::error);
        EXPECT_EQ(view->error, code);
        EXPECT_EQ(view->version, "0.3.1");
        EXPECT_TRUE(m_host.pending()->has_value());
        // After a failure the admission word is open at 0.
        EXPECT_EQ(m_fake.word->load(), 0u);
        // try_busy succeeding shows that the failed command gave the busy lock back.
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
    // The progress steps run 0, then 1000, then 1000 + 2000 = 3000, then the whole size. The epoch
    // and wallet-state steps follow, then installing and restart.
    EXPECT_EQ(install_steps(),
              (Steps{"downloading 0", "downloading 1000/" + size, "downloading 3000/" + size,
                     "downloading " + size + "/" + size, "epoch", "wallet-state",
                     "installing " + size + "/" + size, "restart"}));
    EXPECT_EQ(m_fake.restarted_into, m_bundle / "Contents" / "MacOS" / "zarvo");
    EXPECT_EQ(bundle_version(m_bundle), "0.3.1");
    EXPECT_TRUE(m_fake.wallet_locked);
    EXPECT_EQ(m_fake.epoch, 1u);
    EXPECT_EQ(m_fake.word->load(), Admission::CLOSED);  // kept closed into the restart

    expect_one_backup("installed", "Zarvo.app", "0.3.0");

    const auto requests = m_fetcher.requests();
    ASSERT_EQ(requests.back().url, ARCHIVE_URL);
    // The archive is fetched with a 300-second time-out and a cap of 256 << 20 bytes, which is 256
    // MiB.
    EXPECT_EQ(requests.back().timeout, std::chrono::seconds(300));
    EXPECT_EQ(requests.back().cap, std::size_t{256} << 20);
}

TEST_F(Install, ProgressWithoutAnnouncedTotalOmitsIt) {
    // Without an announced total, each progress step carries only the count received: "downloading
    // 1000" rather than "downloading 1000/size".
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
    // A unit held by the first case keeps the word at 1; the check on the word follows whether it
    // is set.
    std::optional<updater::Unit> unit;
    // view_touched says whether the refusal is logged as an error step. A busy lock already held
    // refuses the install before the view changes, so nothing is logged.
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
    // Copies restored after each case, because the arrangements change the configuration, the
    // environment and TMPDIR.
    const auto config = m_config;
    const auto environment = m_environment;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_checked_steps = m_log.size();
        c.arrange();
        std::optional<updater::BusyPermit> busy;
        // Holding the busy permit here stands for another update command. It is given back when
        // `busy` goes out of scope at the end of the iteration.
        if (!c.view_touched) busy = m_host.try_busy();
        const auto result = install();
        EXPECT_EQ(result.error(), c.code);
        if (c.view_touched) {
            EXPECT_EQ(install_steps(), Steps{"error " + std::string(c.code)});
        } else {
            EXPECT_TRUE(install_steps().empty());
        }
        // Only the held unit raises the word; each refusal leaves it as it was.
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
    // A fresh host that never checked has nothing pending, so the install answers
    // UPDATE_NOT_AVAILABLE without logging and leaves the word at 0.
    const auto host = updater::UpdaterHost::make("0.3.0", "ru.brastelo.zarvo",
                                                 [&](auto, auto) { m_log.add("event"); });
    const auto before = m_log.size();
    EXPECT_EQ(updater::updater_install(host, m_fake, m_config, m_fetcher, m_environment).error(),
              "UPDATE_NOT_AVAILABLE");
    EXPECT_EQ(m_log.size(), before);
    EXPECT_EQ(m_fake.word->load(), 0u);
}

TEST_F(Install, WalletCommandsAreKeptOutDuringAHeldDownloadAndAdmittedAfterIt) {
    // The archive reply delivers 1000 bytes and then fails with a transport error. hold keeps the
    // download waiting, so the word can be probed meanwhile.
    m_fetcher.serve(ARCHIVE_URL,
                    Reply{bytes(m_archive), {1000}, std::nullopt, base::Code{"reset"}});
    m_fetcher.hold(ARCHIVE_URL);
    std::thread command([&] { expect_failed(install(), "UPDATE_DOWNLOAD_FAILED"); });
    m_fetcher.wait_until_held();

    // While the download runs, the word is closed to wallet commands.
    EXPECT_EQ(updater::Unit::enter(m_fake.word).error(), "UPDATE_IN_PROGRESS");
    EXPECT_EQ(updater::updater_state(m_host)->status, UpdateStatus::downloading);
    const auto before = m_log.size();
    // A second install while the first holds the busy lock is refused and logs nothing.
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
    // whole - 1 in the last case puts the cap one byte below the body, so the download is refused
    // as too large.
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
        // The fetch uses the environment's cap exactly as given.
        EXPECT_EQ(m_fetcher.requests().back().cap, c.cap);
    }
}

TEST_F(Install, EveryRefusedSignatureIsADownloadFailureAndInstallsNothing) {
    const update_test::Signer foreign(m_dir / "foreign");
    // signature_cases lists accepted and refused variants; only the refused ones are offered here.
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
    // Each case uses its own release folder. Backups accumulate, so after case i there are i + 1.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto bad = offer_changed("bad" + std::to_string(i), c.change, c.top_level);

        // These archives pass the signature check and download whole but fail during the install.
        // The wallet is left locked, a backup remains, and the old bundle stays in place.
        expect_failed(install(), "UPDATE_INSTALL_FAILED");
        EXPECT_TRUE(m_fake.wallet_locked);
        // The error step carries the received and total bytes, both the size of the bad archive.
        EXPECT_EQ(install_steps().back(), "error " + std::to_string(bad.size()) + "/" +
                                              std::to_string(bad.size()) +
                                              " UPDATE_INSTALL_FAILED");
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        EXPECT_EQ(backups().size(), i + 1);
        EXPECT_FALSE(m_fake.restarted_into);
        // The fake's lock is cleared by hand so that the next case starts unlocked.
        m_fake.wallet_locked = false;
    }
    // The names beside the bundle are the bundle and the backups: no stage is left.
    EXPECT_EQ(names_in(m_apps).size(), std::size(cases) + 1);
}

// 64 components is the deepest the install takes; the hostile-archive test refuses 65.
TEST_F(Install, AFolderNestedToTheDepthBoundInstalls) {
    (void)offer_changed("deep",
                        [](const fs::path& r) { fs::create_directories(nested_folder(r, 64)); },
                        {"Zarvo.app"});
    const auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(bundle_version(m_bundle), "0.3.1");
    EXPECT_TRUE(fs::is_directory(nested_folder(m_apps, 64)));
}

TEST_F(Install, FailedBackupCanBeRetriedWithoutANewCheck) {
    // With verify replaced by /bin/false, the backup check fails after the wallet is locked, and
    // no backup is left.
    m_environment.tools[static_cast<std::size_t>(base::Tool::verify)] = {"/bin/false", {}};
    expect_failed(install(), "UPDATE_BACKUP_FAILED");
    EXPECT_TRUE(m_fake.wallet_locked);
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(bundle_version(m_bundle), "0.3.0");

    // With the platform tools back, the same pending release installs without a new check. The
    // epoch reads 2 after the two attempts.
    m_environment.tools = base::platform_tools();
    ASSERT_TRUE(install());
    EXPECT_EQ(bundle_version(m_bundle), "0.3.1");
    EXPECT_EQ(m_fake.epoch, 2u);
}

/// Runs `body` in a forked child as the ordinary user "nobody" with group "nogroup" and no
/// other groups, as `setpriv --reuid=nobody --regid=nogroup --clear-groups` does, and returns
/// what it answered ("privileges kept" when they could not be dropped).
std::string as_nobody(const std::function<std::string()>& body) {
    const passwd* user = ::getpwnam("nobody");
    const group* users = ::getgrnam("nogroup");
    if (user == nullptr || users == nullptr) return "no such user";
    int answer[2];
    if (::pipe(answer) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        // Groups are dropped first and the user id last, because after setresuid the process can
        // no longer change its groups.
        const bool dropped = ::setgroups(0, nullptr) == 0 &&
                             ::setresgid(users->gr_gid, users->gr_gid, users->gr_gid) == 0 &&
                             ::setresuid(user->pw_uid, user->pw_uid, user->pw_uid) == 0;
        // If any step of the drop fails, the body is not run.
        const std::string text = dropped ? body() : "privileges kept";
        (void)!::write(answer[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char buffer[4096];
    // Reads until every write end is closed. The parent closed its own write end above; otherwise
    // this read would never see end of file after the child exits.
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

/// Changes the owner of `path` and everything under it, links themselves included.
void chown_tree(const fs::path& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0);
    // recursive_directory_iterator does not follow directory links by default, so nothing outside
    // the tree is changed.
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
    }
}

TEST_F(Install, HostileArchivesLeaveTheOldBundleAndNothingOutsideTheStage) {
    const auto outside = m_dir / "outside";
    const auto resources = [](const fs::path& release) {
        return release / "Zarvo.app" / "Contents" / "Resources";
    };
    const auto program = [](const fs::path& release) {
        return release / "Zarvo.app" / "Contents" / "MacOS" / "zarvo";
    };
    // Makes a file of the given size without writing its data, so tar's --sparse stores it in a
    // small archive.
    const auto sparse = [](const fs::path& file, std::uintmax_t size) {
        zarvo_testing::plant_file(file, "", 0644);
        fs::resize_file(file, size);
    };
    // The payload renamed in the archive to a name of PATH_MAX - 6 bytes, in folders of 200
    // characters: a relative name the kernel takes, nested far less than the depth bound, but
    // past the bound once the listing's date and time stand before it.
    constexpr std::size_t LONG_NAME = PATH_MAX - 6;
    std::string long_name = "Zarvo.app/Contents/Resources";
    while (long_name.size() + 201 < LONG_NAME) long_name += "/" + std::string(200, 'n');
    // The last component fills the name to LONG_NAME - 1 bytes before its "/", so the whole name
    // is exactly LONG_NAME bytes long.
    long_name += "/" + std::string(LONG_NAME - long_name.size() - 1, 'n');
    struct Case {
        const char* name;
        std::function<void(const fs::path& release)> change;
        std::vector<std::string> flags;  // tar's, when making the archive
        bool absolute_member;            // the archive also holds `outside` by its full name
    };
    const Case cases[] = {
        {"a character device",
         [&](const fs::path& r) {
             // Making a character device needs the right to create device nodes; the assertion
             // stops the case where the test lacks it.
             ASSERT_EQ(::mknod((resources(r) / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         {},
         false},
        {"a fifo",
         [&](const fs::path& r) { ASSERT_EQ(::mkfifo((resources(r) / "fifo").c_str(), 0644), 0); },
         {},
         false},
        {"a setuid program",
         [&](const fs::path& r) { fs::permissions(program(r), fs::perms(04755)); },
         {},
         false},
        {"Contents is a link",
         [](const fs::path& r) {
             fs::rename(r / "Zarvo.app" / "Contents", r / "Zarvo.app" / "Real");
             fs::create_directory_symlink("Real", r / "Zarvo.app" / "Contents");
         },
         {},
         false},
        {"MacOS is a link",
         [](const fs::path& r) {
             const auto contents = r / "Zarvo.app" / "Contents";
             fs::rename(contents / "MacOS", contents / "Real");
             fs::create_directory_symlink("Real", contents / "MacOS");
         },
         {},
         false},
        // A few hundred bytes of archive declaring 2 GiB: refused from the listing, before
        // tar writes a byte of it.
        {"one sparse file of 2 GiB",
         [&](const fs::path& r) { sparse(resources(r) / "huge", 2ull << 30); },
         {"--sparse"},
         false},
        {"files adding up past 1 GiB",
         [&](const fs::path& r) {
             sparse(resources(r) / "half-a", 512ull << 20);
             sparse(resources(r) / "half-b", 512ull << 20);
         },
         {"--sparse"},
         false},
        {"more than 100,000 entries",
         [&](const fs::path& r) {
             const auto many = resources(r) / "many";
             fs::create_directory(many);
             // 100,000 files, together with the bundle's own entries, put the archive past 100,000
             // entries.
             for (int i = 0; i < 100'000; ++i)
                 zarvo_testing::plant_file(many / std::to_string(i), "", 0644);
         },
         {},
         false},
        {"a program that is a script",
         [&](const fs::path& r) { zarvo_testing::plant_file(program(r), "#!/bin/sh\n", 0755); },
         {},
         false},
        {"a program for another machine",
         [&](const fs::path& r) {
             auto elf = zarvo_testing::file_text(program(r));
             elf[18] = static_cast<char>(183);  // e_machine: EM_AARCH64
             elf[19] = 0;
             zarvo_testing::plant_file(program(r), elf, 0755);
         },
         {},
         false},
        {"a name the kernel takes but the bound refuses",
         [](const fs::path&) {},
         {"--format=pax",
          "--transform=s,^Zarvo.app/Contents/Resources/payload$," + long_name + ","},
         false},
        // A link whose target, each byte listed as four ("\377"), makes a line longer than the
        // listing's watch holds: only the bound on what is held refuses it, as the name is short
        // and the kernel takes a target shorter than PATH_MAX.
        {"a listing line longer than the watch holds",
         [&](const fs::path& r) {
             fs::create_symlink(std::string(3000, '\xff'), resources(r) / "far");
         },
         {},
         false},
        {"a folder nested 65 levels deep",
         [&](const fs::path& r) { fs::create_directories(nested_folder(r, 65)); },
         {},
         false},
        // tar takes the leading "/" off: a second entry in the stage.
        {"a member by its absolute name",
         [&](const fs::path&) { zarvo_testing::plant_file(outside, "planted", 0644); },
         {"--absolute-names"},
         true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        std::vector<std::string> top_level{"Zarvo.app"};
        // The extra member is named by its full path; made with --absolute-names, it extracts as a
        // second top-level entry.
        if (c.absolute_member) top_level.push_back(outside.string());
        (void)offer_changed("hostile" + std::to_string(i), c.change, top_level, c.flags);
        // outside is removed once the archive is made, so its reappearance would show the install
        // wrote outside the stage.
        fs::remove(outside);
        // Each failed install leaves one more backup, so the count is compared with the one
        // before.
        const auto backups_before = backups().size();
        expect_failed(install(), "UPDATE_INSTALL_FAILED");
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        EXPECT_FALSE(m_fake.restarted_into);
        EXPECT_EQ(backups().size(), backups_before + 1);
        // Beside the bundle only the bundle and the backups: no stage is left.
        EXPECT_EQ(names_in(m_apps).size(), backups().size() + 1);
        EXPECT_FALSE(fs::exists(outside));
    }
}

/// What the install probe answered, run with this process's environment with `variable`
/// ("NAME=value") set, installing the archive file `archive` over `bundle`.
std::string install_in_probe(const std::string& variable, const fs::path& archive,
                             const fs::path& bundle) {
    // name keeps the "=", so only that exact variable is replaced: "PATH=" does not drop a
    // variable such as "PATHEXT".
    const auto name = variable.substr(0, variable.find('=') + 1);
    std::vector<std::string> environment{variable};
    for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with(name)) environment.emplace_back(*e);
    }
    const std::array<std::string_view, 2> operands{archive.native(), bundle.native()};
    // The probe gets the archive and bundle paths as {0} and {1}. Its stdin and stderr go to null
    // and its stdout is piped, carrying its answer.
    const auto ran = base::run_tool({INSTALL_PROBE, {"{0}", "{1}"}, environment}, operands,
                                    {base::Stream::null, base::Stream::pipe, base::Stream::null});
    return ran ? ran->out : std::string(ran.error());
}

TEST_F(Install, TarIsGivenNoneOfTheUsersEnvironment) {
    const auto outside = m_dir / "outside";
    const auto fake_ran = m_dir / "fake-decompressor-ran";
    fs::create_directories(m_dir / "fakebin");
    // The fake gzip leaves a marker file if it is ever run. The marker's absence shows tar did not
    // find it through the given PATH.
    zarvo_testing::plant_file(m_dir / "fakebin" / "gzip",
                              "#!/bin/sh\ntouch '" + fake_ran.string() + "'\nexit 1\n", 0755);
    struct Case {
        const char* name;
        std::string variable;  // in the environment the wallet was started with
        bool absolute_member;  // the archive also holds `outside` by its full name
        std::string answer;
    };
    const Case cases[] = {
        // Else tar would write `outside`; as it is, the member is a second entry in the stage.
        {"TAR_OPTIONS asks for absolute names", "TAR_OPTIONS=--absolute-names", true,
         "install failed"},
        // tar starts its decompressor by name, through PATH.
        {"a fake decompressor first on PATH",
         "PATH=" + (m_dir / "fakebin").string() + ":/usr/bin:/bin", false, "installed"},
    };
    const auto archive = m_dir / "update.tgz";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh 0.3.0 bundle, since the probe may have replaced the last
        // one.
        fs::remove_all(m_apps);
        const auto bundle = update_test::plant_bundle(m_apps, "0.3.0");
        std::vector<std::string> top_level{"Zarvo.app"};
        std::vector<std::string> flags;
        if (c.absolute_member) {
            zarvo_testing::plant_file(outside, "planted", 0644);
            top_level.push_back(outside.string());
            flags.push_back("--absolute-names");
        }
        zarvo_testing::plant_file(
            archive, update_test::make_archive(m_dir / "release", top_level, flags), 0600);
        fs::remove(outside);

        EXPECT_EQ(install_in_probe(c.variable, archive, bundle), c.answer);
        EXPECT_EQ(bundle_version(bundle), c.answer == "installed" ? "0.3.1" : "0.3.0");
        EXPECT_EQ(names_in(m_apps), std::vector<std::string>{"Zarvo.app"});  // no stage left
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(fake_ran));
    }
}

TEST_F(Install, AnOrdinaryUserCannotUpdateABundleItCannotMoveAndCleansUpWhatItCan) {
    const passwd* user = ::getpwnam("nobody");
    const group* users = ::getgrnam("nogroup");
    ASSERT_TRUE(user && users);
    // The test folder must be traversable by the unprivileged user.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    // Read-only folders inside the bundle are kept by the copy and the stage.
    fs::permissions(m_bundle / "Contents" / "Resources", fs::perms(0555));
    // The apps folder and the bundle are handed to the unprivileged user, so that user may replace
    // them.
    chown_tree(m_apps, user->pw_uid, users->gr_gid);

    const auto resources = m_bundle / "Contents" / "Resources";
    struct Case {
        const char* name;
        mode_t bundle_mode;
        bool verify_fails;
        uid_t resources_owner;
        std::string answer;  // the result, then what stands beside the bundle
    };
    const Case cases[] = {
        {"the bundle folder is read-only", 0555, false, user->pw_uid,
         "UPDATE_LOCATION_INVALID Zarvo.app"},
        {"the backup check fails", 0755, true, user->pw_uid, "UPDATE_BACKUP_FAILED Zarvo.app"},
        // The previous bundle cannot leave the stage after the swap: a failed install, undone.
        {"a folder of root's in the bundle", 0755, false, 0,
         "UPDATE_INSTALL_FAILED backup stage Zarvo.app"},
        {"the install succeeds", 0755, false, user->pw_uid,
         "installed backup backup stage Zarvo.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A bundle folder of mode 0555 lets nothing be created, removed or renamed in it, and the
        // install refuses this as UPDATE_LOCATION_INVALID.
        ASSERT_EQ(::chmod(m_bundle.c_str(), c.bundle_mode), 0);
        ASSERT_EQ(::lchown(resources.c_str(), c.resources_owner, users->gr_gid), 0);
        // The install runs in a forked child, so the changed tools and the fake's state do not
        // reach the parent process.
        const auto answer = as_nobody([&] {
            if (c.verify_fails) {
                m_environment.tools[static_cast<std::size_t>(base::Tool::verify)] = {"/bin/false",
                                                                                     {}};
            }
            const auto result = install();
            std::string text = result ? "installed" : std::string(result.error());
            // The answer lists what stands beside the bundle, with backup and stage names reduced
            // to "backup" and "stage", so that one string holds both the names and their counts.
            for (const auto& name : names_in(m_apps)) {
                text += " " + (std::regex_match(name, BACKUP_NAME)  ? std::string("backup")
                               : std::regex_match(name, STAGE_NAME) ? std::string("stage")
                                                                    : name);
            }
            return text;
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(bundle_version(m_bundle), c.answer.starts_with("installed") ? "0.3.1" : "0.3.0");
    }
}

TEST_F(Install, ARestartThatReturnsPutsThePreviousVersionBackAndReopensTheWord) {
    // The fake restart returns an error instead of replacing the process.
    m_fake.restart_result = std::unexpected(base::Code{"restart failed"});
    expect_failed(install(), "UPDATE_INSTALL_FAILED");
    EXPECT_EQ(m_fake.restarted_into, m_bundle / "Contents" / "MacOS" / "zarvo");
    const auto steps = install_steps();
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[steps.size() - 2], "restart");
    EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
    // Once the restart returns, the backup marker reads "restored" and the backup keeps the failed
    // 0.3.1 bundle as failed-install.
    expect_one_backup("restored", "failed-install", "0.3.1");
    EXPECT_TRUE(m_fake.wallet_locked);
}

}  // namespace
