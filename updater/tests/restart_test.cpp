#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "update_fixture.hpp"
#include "updater/restart.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class Restart : public zarvo_testing::TempDirTest {
  protected:
    /// A bundle of `version` under `parent` whose program is the probe.
    static fs::path plant_probe(const fs::path& parent, std::string_view version) {
        const auto bundle = update_test::plant_bundle(parent, version);
        fs::copy_file(RESTART_PROBE, bundle / "Contents" / "MacOS" / "zarvo",
                      fs::copy_options::overwrite_existing);
        return bundle;
    }
};

TEST_F(Restart, NewBundleStartsInTheSameProcessWithTheUsersEnvironmentAndTakesTheLockAgain) {
    const auto bundle = plant_probe(m_dir / "apps", "0.3.0");
    plant_probe(m_dir / "release", "0.3.1");
    zarvo_testing::plant_file(m_dir / "update.tgz",
                              update_test::make_archive(m_dir / "release", {"Zarvo.app"}), 0600);

    // The probe's child reads this pipe, so it stays alive until the test closes it.
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    // The user set one of the two variables of the wallet's tuning and not the other.
    std::vector<std::string> environment{"ZARVO_PROBE_DIR=" + m_dir.string(), "Malloc=0"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("WEBKIT_DISABLE_COMPOSITING_MODE=") &&
            !entry.starts_with("Malloc=")) {
            environment.emplace_back(entry);
        }
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = bundle / "Contents" / "MacOS" / "zarvo";
    char* const argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ASSERT_EQ(spawned, 0);

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(input[1]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(zarvo_testing::file_text(m_dir / "result"),
              "version=0.3.1 lock=taken child=alive descriptor=closed");
    // Exactly what the user gave: the tuning the old version set stays behind with it, so the new
    // one finds the variable the user did not set unset.
    std::string given;
    for (const auto& entry : environment) given += entry + '\0';
    EXPECT_EQ(zarvo_testing::file_text(m_dir / "environment"), given);
    EXPECT_EQ(update_test::bundle_version(bundle), "0.3.1");
    EXPECT_EQ(names_in(m_dir / "apps"), std::vector<std::string>{"Zarvo.app"});  // no stage left
}

TEST_F(Restart, AProgramThatCannotRunLeavesThisProcessAsItWas) {
    zarvo_testing::plant_file(m_dir / "script", "not a program", 0755);
    const int inherited = ::open("/dev/null", O_RDONLY);
    const int private_one = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inherited, 0);
    ASSERT_GE(private_one, 0);
    for (const auto& program : {m_dir / "missing", m_dir / "script"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(updater::restart_into(program).error(), "restart failed");
        EXPECT_EQ(::fcntl(inherited, F_GETFD), 0);
        EXPECT_EQ(::fcntl(private_one, F_GETFD), FD_CLOEXEC);
    }
    ::close(inherited);
    ::close(private_one);
}

}  // namespace
