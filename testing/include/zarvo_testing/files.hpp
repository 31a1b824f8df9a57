#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// Helpers for tests of file code: they plant files, links and directories with exact modes
/// instead of relying on permission denials (tests run as root).
namespace zarvo_testing {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// Creates (or truncates) a file with exactly the content and mode, whatever the umask.
inline void plant_file(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

/// Creates a directory with exactly the mode.
inline void plant_dir(const std::filesystem::path& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

/// Creates a symbolic link at `path` whose text is `target`.
inline void plant_link(const std::filesystem::path& target, const std::filesystem::path& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

/// The whole content of a file, or "" when it cannot be opened.
inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

/// Permission, set-id and sticky bits of the path itself (a link is not followed).
inline mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

/// A fresh directory under /tmp for each test, removed with everything in it afterwards (links
/// inside are removed, not followed).
class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = "/tmp/zarvo_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    /// The sorted names directly inside `dir`.
    static std::vector<std::string> names_in(const std::filesystem::path& dir) {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            out.push_back(entry.path().filename());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::filesystem::path m_dir;
};

/// A forked child process that takes something (a lock, an opened store) and holds it until this
/// object is dropped; then it exits and the operating system releases what it held.
class ChildHolding {
  public:
    /// Forks; the child calls `take` and keeps its result alive. `take` returns something that
    /// converts to bool (true: taken). Returns once the child has taken it or failed to.
    template <class Take>
    explicit ChildHolding(Take take) {
        if (::pipe(m_ready) != 0 || ::pipe(m_release) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const auto held = take();
            const char state = held ? 'y' : 'n';
            char go = 0;
            const bool ok =
                ::write(m_ready[1], &state, 1) == 1 && ::read(m_release[0], &go, 1) == 1;
            ::_exit(ok ? 0 : 1);
        }
        char state = 0;
        m_took = m_pid > 0 && ::read(m_ready[0], &state, 1) == 1 && state == 'y';
    }

    ChildHolding(const ChildHolding&) = delete;
    ChildHolding& operator=(const ChildHolding&) = delete;

    /// Lets the child go and waits for its exit.
    ~ChildHolding() {
        if (m_pid > 0) {
            const char go = 'g';
            EXPECT_EQ(::write(m_release[1], &go, 1), 1);
            int status = 0;
            EXPECT_EQ(::waitpid(m_pid, &status, 0), m_pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (const int fd : {m_ready[0], m_ready[1], m_release[0], m_release[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }

    /// Whether the child took what it was asked to.
    bool took() const { return m_took; }

  private:
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_took = false;
};

}  // namespace zarvo_testing
