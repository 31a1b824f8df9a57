#include "updater/restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/process.hpp"

namespace updater {
namespace {

/// The descriptors above the standard streams that a new program would inherit.
std::vector<int> inheritable_descriptors() {
    std::vector<int> found;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return found;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > STDERR_FILENO && fd != own && ::fcntl(fd, F_GETFD) == 0) found.push_back(fd);
    }
    ::closedir(dir);
    return found;
}

}  // namespace

base::Status restart_into(const std::filesystem::path& executable) {
    std::string program = executable.native();
    char* const argv[] = {program.data(), nullptr};
    // Only the standard streams pass into the new program: the libraries of this one leave
    // descriptors open without close-on-exec, which would leak into every later version. When
    // the program cannot start this one goes on, so those descriptors are given back as they
    // were for the tools it starts later.
    const auto inheritable = inheritable_descriptors();
#ifdef __linux__
    (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
    // The user's environment, not this process's: what this one set for itself must not look
    // to the new one as if the user had set it.
    ::execve(program.c_str(), argv, base::user_environment());
    for (const int fd : inheritable) (void)::fcntl(fd, F_SETFD, 0);
    return std::unexpected(base::Code{"restart failed"});
}

}  // namespace updater
