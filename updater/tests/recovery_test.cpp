#include "updater/recovery.hpp"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <regex>

#include "update_fixture.hpp"
#include "updater/bundle_install.hpp"

namespace {

/// Where each fsync of this process is recorded: the path of the file or directory it flushed,
/// and after a space what `seen` found on disk at that moment.
struct FlushLog {
    update_test::EventLog& entries;
    std::function<std::string()> seen;
};

/// The log of the fsyncs being recorded; none when null.
std::atomic<const FlushLog*> flush_log = nullptr;

}  // namespace

/// Stands in front of the C library's fsync for the whole test program (the updater library is
/// linked into it), recording each call before making it.
extern "C" int fsync(int fd) {
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    if (const auto* log = flush_log.load()) {
        std::error_code ec;
        const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        log->entries.add((ec ? "?" : path.string()) + " " + log->seen());
    }
    return real(fd);
}

namespace {

namespace fs = std::filesystem;
using update_test::bundle_version;
using update_test::plant_bundle;
using zarvo_testing::file_text;

const std::regex BACKUP_NAME(R"(\.zarvo-update-backup-[A-Za-z0-9]{6})");

/// Records the process's flushes in a log, with the test's own entries between them, for as long
/// as it lives; one at a time. Each flush is recorded with what `seen` answers as it starts.
class FlushRecording {
  public:
    FlushRecording(update_test::EventLog& log, std::function<std::string()> seen)
        : m_log{log, std::move(seen)} {
        flush_log = &m_log;
    }
    FlushRecording(const FlushRecording&) = delete;
    FlushRecording& operator=(const FlushRecording&) = delete;
    ~FlushRecording() { flush_log = nullptr; }

  private:
    const FlushLog m_log;
};

/// The phase the marker in `directory` holds, "-" when there is none.
std::string phase_in(const fs::path& directory) {
    static const std::regex PHASE(R"re("phase": "([A-Za-z]+)")re");
    std::smatch found;
    const auto text = file_text(directory / "recovery.json");
    return std::regex_search(text, found, PHASE) ? found[1].str() : "-";
}

/// The flushes of every file and directory of the tree at `root` (not the links), sorted, as the
/// fsync log has them when the tree stands at `shown_as` and `seen` is on disk.
std::vector<std::string> tree_flushes(const fs::path& root, const fs::path& shown_as,
                                      const std::string& seen) {
    std::vector<std::string> flushes{shown_as.string() + " " + seen};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_symlink()) continue;
        flushes.push_back((shown_as / fs::relative(entry.path(), root)).string() + " " + seen);
    }
    std::sort(flushes.begin(), flushes.end());
    return flushes;
}

/// `entries` with the first `count` (at most all) sorted and a stage's or backup directory's
/// random name replaced by "stage" or "backup".
std::vector<std::string> in_sorted_start(std::vector<std::string> entries, std::size_t count) {
    static const std::regex RANDOM(R"(\.zarvo-update-(stage|backup)-[A-Za-z0-9]{6})");
    for (auto& entry : entries) entry = std::regex_replace(entry, RANDOM, "$1");
    std::sort(entries.begin(),
              entries.begin() + static_cast<std::ptrdiff_t>(std::min(count, entries.size())));
    return entries;
}

class Recovery : public zarvo_testing::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(m_dir / "tools");
        // Quotes and a backslash in the path show the marker's JSON escaping.
        plant(m_dir / "apps \"1\" \\ x");
    }

    /// A fresh bundle of version 0.3.0 in `apps`, backed up with a copy by `cp` and a fake
    /// verification that records its operands.
    void plant(const fs::path& apps) {
        m_apps = apps;
        m_bundle = plant_bundle(m_apps, "0.3.0");
        m_tools = base::platform_tools();
        set_tool(base::Tool::copy, tool("copy", "/usr/bin/cp -a -T \"$1\" \"$2\""));
        set_tool(base::Tool::verify,
                 tool("verify", "echo \"$1|$2\" > \"" + (m_dir / "verified").string() + "\""));
    }

    /// A fake tool: a shell script taking the operands {0} and {1} as $1 and $2.
    base::ToolCommand tool(const std::string& name, const std::string& body) {
        const auto path = m_dir / "tools" / name;
        zarvo_testing::plant_file(path, "#!/bin/sh\n" + body + "\n", 0755);
        return {path.string(), {"{0}", "{1}"}};
    }

    void set_tool(base::Tool which, base::ToolCommand command) {
        m_tools[static_cast<std::size_t>(which)] = std::move(command);
    }

    updater::BackupAction backup() {
        return [this](const fs::path& source, const fs::path& destination) {
            return updater::copy_signed_bundle(m_tools, source, destination);
        };
    }

    /// An install whose action ignores the swap notice and whose start succeeds.
    base::Status install(std::function<base::Status()> action) {
        return updater::install_with_recovery(
            m_bundle, "0.3.0", "0.3.1", backup(),
            [action = std::move(action)](const updater::Notice&) { return action(); }, started);
    }

    static base::Status started() { return {}; }

    std::vector<fs::path> backups() const {
        std::vector<fs::path> out;
        for (const auto& name : names_in(m_apps)) {
            if (std::regex_match(name, BACKUP_NAME)) out.push_back(m_apps / name);
        }
        return out;
    }

    std::string marker(std::string_view phase) const {
        return "{\n  \"bundle\": \"" +
               std::regex_replace(m_bundle.string(), std::regex(R"(["\\])"), R"(\$&)") +
               "\",\n  \"offeredVersion\": \"0.3.1\",\n  \"phase\": \"" + std::string(phase) +
               "\",\n  \"previousVersion\": \"0.3.0\"\n}";
    }

    fs::path m_apps;
    fs::path m_bundle;
    base::ToolTable m_tools;
};

base::Status failed() {
    return std::unexpected(base::Code{"scripted failure"});
}

TEST_F(Recovery, OutcomeTable) {
    struct Case {
        const char* name;
        std::function<base::Status(const fs::path& bundle, const fs::path& backup)> action;
        std::string_view result;          // empty: success
        std::string_view at_bundle;       // version found at the bundle path ("" for none)
        std::string_view failed_install;  // version of a whole bundle in "failed-install"
        bool partial_failed_install;      // something else stands there
        std::string_view phase;
        bool copy_remains;
    };
    const Case cases[] = {
        {"install fails untouched", [](const fs::path&, const fs::path&) { return failed(); },
         "UPDATE_INSTALL_FAILED", "0.3.0", "0.3.0", false, "restored", false},
        {"install removes the bundle and fails",
         [](const fs::path& bundle, const fs::path&) {
             fs::remove_all(bundle);
             return failed();
         },
         "UPDATE_INSTALL_FAILED", "0.3.0", "", false, "restored", false},
        {"install leaves a partial bundle",
         [](const fs::path& bundle, const fs::path&) {
             fs::remove_all(bundle);
             fs::create_directories(bundle / "Contents");
             return failed();
         },
         "UPDATE_INSTALL_FAILED", "0.3.0", "", true, "restored", false},
        {"install leaves a broken link",
         [](const fs::path& bundle, const fs::path&) {
             fs::remove_all(bundle);
             fs::create_symlink("nowhere", bundle);
             return failed();
         },
         "UPDATE_INSTALL_FAILED", "0.3.0", "", true, "restored", false},
        {"install succeeds",
         [](const fs::path& bundle, const fs::path&) {
             fs::remove_all(bundle);
             plant_bundle(bundle.parent_path(), "0.3.1");
             return base::Status{};
         },
         "", "0.3.1", "", false, "installed", true},
        {"rollback fails",
         [](const fs::path&, const fs::path& backup) {
             // Something already named "failed-install" keeps the bundle from moving there.
             fs::create_directories(backup / "failed-install" / "blocker");
             return failed();
         },
         "UPDATE_ROLLBACK_FAILED", "0.3.0", "", true, "rollbackFailed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_apps);
        plant_bundle(m_apps, "0.3.0");
        const auto result = install([&] {
            EXPECT_EQ(backups().size(), 1u);
            const auto dir = backups().front();
            EXPECT_EQ(file_text(dir / "recovery.json"), marker("backupReady"));
            EXPECT_EQ(bundle_version(dir / "Zarvo.app"), "0.3.0");
            return c.action(m_bundle, dir);
        });
        EXPECT_EQ(result.has_value(), c.result.empty());
        if (!result) {
            EXPECT_EQ(result.error(), c.result);
        }
        ASSERT_EQ(backups().size(), 1u);
        const auto dir = backups().front();
        EXPECT_EQ(file_text(dir / "recovery.json"), marker(c.phase));
        EXPECT_EQ(bundle_version(m_bundle), c.at_bundle);
        EXPECT_EQ(fs::exists(dir / "Zarvo.app"), c.copy_remains);
        if (c.copy_remains) {
            EXPECT_EQ(bundle_version(dir / "Zarvo.app"), "0.3.0");
        }
        const auto failed_install = fs::symlink_status(dir / "failed-install");
        EXPECT_EQ(fs::exists(failed_install),
                  !c.failed_install.empty() || c.partial_failed_install);
        if (!c.failed_install.empty()) {
            EXPECT_EQ(bundle_version(dir / "failed-install"), c.failed_install);
        }
        EXPECT_EQ(file_text(m_dir / "verified"),
                  m_bundle.string() + "|" + (dir / "Zarvo.app").string() + "\n");
    }
}

TEST_F(Recovery, FailedBackupInstallsNothingAndLeavesNoBackupDirectory) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string_view result;
    };
    const Case cases[] = {
        {"copy tool fails", [&] { set_tool(base::Tool::copy, tool("copy-fails", "exit 1")); },
         "UPDATE_BACKUP_FAILED"},
        {"copy tool missing",
         [&] {
             set_tool(base::Tool::copy, {"/nonexistent/ditto", {"{0}", "{1}"}});
         },
         "UPDATE_BACKUP_FAILED"},
        {"verification fails after a partial copy",
         [&] { set_tool(base::Tool::verify, tool("verify-fails", "exit 1")); },
         "UPDATE_BACKUP_FAILED"},
        {"verify killed",
         [&] { set_tool(base::Tool::verify, tool("verify-killed", "kill -9 $$")); },
         "UPDATE_BACKUP_FAILED"},
        {"bundle path not UTF-8: the first marker cannot be written",
         [&] { plant(m_dir / "apps-\xff"); }, "UPDATE_BACKUP_FAILED"},
        {"parent directory gone", [&] { m_bundle = m_dir / "gone" / "Zarvo.app"; },
         "UPDATE_BACKUP_FAILED"},
        {"no file name", [&] { m_bundle = m_apps / "Zarvo.app" / ""; }, "UPDATE_LOCATION_INVALID"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        plant(m_dir / std::to_string(i));
        c.arrange();
        bool ran = false;
        const auto result = install([&] {
            ran = true;
            return base::Status{};
        });
        EXPECT_EQ(result.error(), c.result);
        EXPECT_FALSE(ran);
        EXPECT_TRUE(backups().empty());
        EXPECT_EQ(names_in(m_apps / "Zarvo.app"), std::vector<std::string>{"Contents"});
        EXPECT_EQ(names_in(m_apps / "Zarvo.app" / "Contents"),
                  (std::vector<std::string>{"MacOS", "Resources"}));
    }
}

TEST_F(Recovery, BundleWithoutParentIsALocationFailure) {
    for (const char* bundle : {"/", "Zarvo.app"}) {
        SCOPED_TRACE(bundle);
        EXPECT_EQ(updater::install_with_recovery(
                      bundle, "0.3.0", "0.3.1", backup(),
                      [](const updater::Notice&) { return base::Status{}; }, started)
                      .error(),
                  "UPDATE_LOCATION_INVALID");
    }
}

TEST_F(Recovery, TwoFailedAttemptsLeaveTwoBackupDirectories) {
    EXPECT_EQ(install(failed).error(), "UPDATE_INSTALL_FAILED");
    EXPECT_EQ(install(failed).error(), "UPDATE_INSTALL_FAILED");
    const auto dirs = backups();
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_NE(dirs[0], dirs[1]);
    for (const auto& dir : dirs) {
        EXPECT_EQ(file_text(dir / "recovery.json"), marker("restored"));
    }
    EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
}

TEST_F(Recovery, LaterMarkerFailureDoesNotChangeTheResult) {
    const auto result = install([&] {
        const auto dir = backups().front();
        fs::remove(dir / "recovery.json");
        fs::create_directory(dir / "recovery.json");  // the next write cannot open it
        fs::remove_all(m_bundle);
        plant_bundle(m_apps, "0.3.1");
        return base::Status{};
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(bundle_version(m_bundle), "0.3.1");
    EXPECT_EQ(backups().size(), 1u);
}

TEST_F(Recovery, MarkerIsReplacedWholeForEveryPhase) {
    const auto dir = m_dir / "backup";
    fs::create_directory(dir);
    zarvo_testing::plant_file(dir / "recovery.json", std::string(500, 'x'), 0600);
    std::string before = "-";
    for (const auto& [phase, text] :
         {std::pair{updater::Phase::backup_ready, "backupReady"},
          std::pair{updater::Phase::installed, "installed"},
          std::pair{updater::Phase::restored, "restored"},
          std::pair{updater::Phase::rollback_failed, "rollbackFailed"}}) {
        SCOPED_TRACE(text);
        update_test::EventLog flushes;
        {
            const FlushRecording recording(flushes, [&] { return phase_in(dir); });
            ASSERT_TRUE(updater::recovery_marker(dir, m_bundle, "0.3.0", "0.3.1", phase));
        }
        EXPECT_EQ(file_text(dir / "recovery.json"), marker(text));
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"recovery.json"});
        // The whole text is on the device before it takes the marker's name, and the name once
        // it has.
        const auto canonical = fs::canonical(dir);
        EXPECT_EQ(flushes.entries(), (std::vector<std::string>{
                                         (canonical / "recovery.json.tmp").string() + " " + before,
                                         canonical.string() + " " + text}));
        before = text;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(zarvo_testing::mode_of(dir / "recovery.json"), 0666u & ~mask);  // a new file
    EXPECT_EQ(
        updater::recovery_marker(dir, m_dir / "\xc3", "0.3.0", "0.3.1", updater::Phase::installed)
            .error(),
        "marker not written");
    EXPECT_EQ(file_text(dir / "recovery.json"), marker("rollbackFailed"));
}

TEST_F(Recovery, PlatformToolsCopyABundleExactlyAndCatchACorruptCopy) {
    fs::create_directories(m_bundle / "Contents" / "Frameworks" / "Lib.framework");
    zarvo_testing::plant_link("../../MacOS/zarvo",
                              m_bundle / "Contents" / "Frameworks" / "Lib.framework" / "zarvo");
    const auto copy = m_dir / "copy.app";
    ASSERT_TRUE(updater::copy_signed_bundle(base::platform_tools(), m_bundle, copy));
    EXPECT_EQ(fs::read_symlink(copy / "Contents" / "Frameworks" / "Lib.framework" / "zarvo"),
              "../../MacOS/zarvo");
    EXPECT_EQ(zarvo_testing::mode_of(copy / "Contents" / "MacOS" / "zarvo"), 0755u);
    EXPECT_EQ(bundle_version(copy), "0.3.0");

    struct Case {
        const char* name;
        const char* change;  // shell commands run on the copy ($2) after copying
    };
    const Case cases[] = {
        {"a changed byte", "printf 1 >> \"$2/Contents/Resources/version\""},
        {"a link pointing elsewhere", "ln -sfn elsewhere \"$2/Contents/Resources/current\""},
        {"a missing file", "rm \"$2/Contents/MacOS/zarvo\""},
        {"an extra file", "touch \"$2/Contents/extra\""},
    };
    base::ToolTable tools = base::platform_tools();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(copy);
        tools[static_cast<std::size_t>(base::Tool::copy)] =
            tool("corrupting-copy", std::string("/usr/bin/cp -a -T \"$1\" \"$2\" && ") + c.change);
        EXPECT_EQ(updater::copy_signed_bundle(tools, m_bundle, copy).error(), "bundle copy failed");
    }
}

/// Runs `body` in a forked child that ends at once wherever `body` has it call `::_exit`, with
/// no destructor run; fails the test unless the child ended with status 0.
void in_child_killed_at(const std::function<void()>& body) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        body();
        ::_exit(1);  // the kill point was never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

/// Runs `write` in a forked child whose files may not grow past 40 bytes, with `on_limit` as
/// the disposition of the signal that a write past the limit raises. The child must end with
/// status 0: from `on_limit`, or because `write` failed.
void write_under_a_size_limit(const std::function<base::Status()>& write, void (*on_limit)(int)) {
    in_child_killed_at([&] {
        const rlimit limit{40, 40};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::signal(SIGXFSZ, on_limit);
        if (!write()) ::_exit(0);
    });
}

void end_at_once(int) {
    ::_exit(0);
}

TEST_F(Recovery, MarkerWriteThatFailsOrIsCutShortKeepsTheEarlierPhase) {
    const auto dir = m_dir / "backup";
    struct Case {
        const char* name;
        std::function<void(const std::function<base::Status()>& write)> run;
        std::vector<std::string> left;  // the names in the backup directory afterwards
    };
    const Case cases[] = {
        {"a file-size limit fails the write",
         [](const std::function<base::Status()>& write) {
             write_under_a_size_limit(write, SIG_IGN);
         },
         {"recovery.json"}},
        {"the process ends in the middle of the write",
         [](const std::function<base::Status()>& write) {
             write_under_a_size_limit(write, end_at_once);
         },
         {"recovery.json", "recovery.json.tmp"}},
        // Opened without following it, and never reused.
        {"a link planted at the temporary name",
         [&](const std::function<base::Status()>& write) {
             zarvo_testing::plant_link(m_dir / "elsewhere", dir / "recovery.json.tmp");
             EXPECT_EQ(write().error(), "marker not written");
             EXPECT_FALSE(fs::exists(m_dir / "elsewhere"));
         },
         {"recovery.json", "recovery.json.tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directory(dir);
        ASSERT_TRUE(updater::recovery_marker(dir, m_bundle, "0.3.0", "0.3.1",
                                             updater::Phase::backup_ready));
        c.run([&] {
            return updater::recovery_marker(dir, m_bundle, "0.3.0", "0.3.1",
                                            updater::Phase::installed);
        });
        EXPECT_EQ(file_text(dir / "recovery.json"), marker("backupReady"));
        EXPECT_EQ(names_in(dir), c.left);
    }
}

TEST_F(Recovery, ASwapIsFlushedBeforeItIsAnnounced) {
    const auto release = plant_bundle(m_dir / "release", "0.3.1");
    const auto archive = update_test::make_archive(m_dir / "release", {"Zarvo.app"});
    const auto dir = m_apps / ".zarvo-update-backup-flushed";
    const auto apps = fs::canonical(m_apps);
    const auto roll_back = [&](const updater::Notice& announce) {
        return updater::rollback(m_bundle, dir, dir / "Zarvo.app", announce);
    };
    struct Case {
        const char* name;
        std::string_view at_bundle;  // the version standing at the bundle path before the swap
        std::function<base::Status(const updater::Notice& announce)> swap;
        std::vector<std::string> staged;  // flushes before the exchange, in any order
        std::string_view swapped;         // the version at the bundle path after it
    };
    const Case cases[] = {
        // The new bundle's files, on the device before they take the bundle's place.
        {"the install's exchange", "0.3.0",
         [&](const updater::Notice& announce) {
             return updater::install_archive(zarvo_testing::bytes_of(archive), m_bundle, "zarvo",
                                             announce);
         },
         tree_flushes(release, apps / "stage" / "Zarvo.app", "0.3.0"), "0.3.1"},
        {"the rollback's exchange", "0.3.1", roll_back, {}, "0.3.0"},
        {"the rollback's move to a free bundle path", "", roll_back, {}, "0.3.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_apps);
        if (!c.at_bundle.empty()) plant_bundle(m_apps, c.at_bundle);
        plant_bundle(dir, "0.3.0");
        update_test::EventLog flushes;
        {
            const FlushRecording recording(flushes, [&] { return bundle_version(m_bundle); });
            ASSERT_TRUE(c.swap([&] { flushes.add("announced"); }));
        }
        // The bundle's folder is flushed once the version at its path has changed, and before
        // anyone is told.
        auto expected = c.staged;
        expected.push_back(apps.string() + " " + std::string(c.swapped));
        expected.push_back("announced");
        EXPECT_EQ(in_sorted_start(flushes.entries(), c.staged.size()), expected);
    }
}

TEST_F(Recovery, TheBackupCopyIsFlushedBeforeTheMarkerOffersIt) {
    const auto apps = fs::canonical(m_apps);
    update_test::EventLog flushes;
    {
        const FlushRecording recording(flushes, [&] {
            const auto dirs = backups();
            return dirs.size() == 1 ? phase_in(dirs[0]) : "no backup";
        });
        EXPECT_EQ(install([&] {
                      flushes.add("install");
                      return failed();
                  }).error(),
                  "UPDATE_INSTALL_FAILED");
    }
    const auto copy = tree_flushes(m_bundle, apps / "backup" / "Zarvo.app", "-");
    auto expected = copy;
    expected.insert(expected.end(), {(apps / "backup" / "recovery.json.tmp").string() + " -",
                                     (apps / "backup").string() + " backupReady", "install"});
    auto entries = flushes.entries();
    entries.resize(std::min(entries.size(), expected.size()));
    EXPECT_EQ(in_sorted_start(entries, copy.size()), expected);
}

TEST_F(Recovery, ProcessKilledRightAfterTheSwapFindsTheNewVersionMarkedInstalled) {
    update_test::plant_bundle(m_dir / "release", "0.3.1");
    const auto archive = update_test::make_archive(m_dir / "release", {"Zarvo.app"});
    in_child_killed_at([&] {
        (void)updater::install_with_recovery(
            m_bundle, "0.3.0", "0.3.1", backup(),
            [&](const updater::Notice& swapped) {
                return updater::install_archive(zarvo_testing::bytes_of(archive), m_bundle, "zarvo",
                                                [&] {
                                                    swapped();
                                                    ::_exit(0);
                                                });
            },
            started);
    });
    EXPECT_EQ(bundle_version(m_bundle), "0.3.1");
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(file_text(backups().front() / "recovery.json"), marker("installed"));
    EXPECT_EQ(bundle_version(backups().front() / "Zarvo.app"), "0.3.0");
}

TEST_F(Recovery, ProcessKilledInsideTheRollbackLeavesThePreviousVersionAtTheBundlePath) {
    struct Case {
        const char* name;
        bool bundle_present;  // what the failed install left at the bundle path
    };
    const Case cases[] = {{"a failed bundle stands there", true}, {"nothing stands there", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_apps);
        plant_bundle(m_apps, "0.3.1");
        if (!c.bundle_present) fs::remove_all(m_bundle);
        const auto dir = m_apps / ".zarvo-update-backup-killed";
        plant_bundle(dir, "0.3.0");
        in_child_killed_at(
            [&] { (void)updater::rollback(m_bundle, dir, dir / "Zarvo.app", [] { ::_exit(0); }); });
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        // The failed install waits under the copy's name for its move to "failed-install".
        EXPECT_EQ(bundle_version(dir / "Zarvo.app"), c.bundle_present ? "0.3.1" : "");
        EXPECT_FALSE(fs::exists(dir / "failed-install"));
    }
}

TEST_F(Recovery, StartThatFailsRollsBackAndAnUnmovedBundleLeavesNoBackup) {
    struct Case {
        const char* name;
        base::Status installed;  // what the install action answers, having swapped when it succeeds
        base::Status start;
        std::string_view result;
        std::string_view phase;  // empty: no backup directory remains
        std::string_view failed_install;
    };
    const Case cases[] = {
        {"the new version cannot start",
         {},
         std::unexpected(base::Code{"restart failed"}),
         "UPDATE_INSTALL_FAILED",
         "restored",
         "0.3.1"},
        {"the swap itself failed",
         std::unexpected(updater::NOT_SWAPPED),
         {},
         "UPDATE_INSTALL_FAILED",
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_apps);
        plant_bundle(m_apps, "0.3.0");
        const auto result = updater::install_with_recovery(
            m_bundle, "0.3.0", "0.3.1", backup(),
            [&](const updater::Notice& swapped) {
                if (c.installed) {
                    fs::remove_all(m_bundle);
                    plant_bundle(m_apps, "0.3.1");
                    swapped();
                }
                return c.installed;
            },
            [&] { return c.start; });
        EXPECT_EQ(result.error(), c.result);
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        ASSERT_EQ(backups().size(), c.phase.empty() ? 0u : 1u);
        if (!c.phase.empty()) {
            EXPECT_EQ(file_text(backups().front() / "recovery.json"), marker(c.phase));
            EXPECT_EQ(bundle_version(backups().front() / "failed-install"), c.failed_install);
        }
    }
}

}  // namespace
