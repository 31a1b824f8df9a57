#include "updater/restart.hpp"

#include <unistd.h>

#include <string>

namespace updater {

base::Status restart_into(const std::filesystem::path& executable) {
    std::string program = executable.native();
    char* const argv[] = {program.data(), nullptr};
    // Only the standard streams pass into the new program: the libraries of this one leave
    // descriptors open without close-on-exec, which would leak into every later version.
#ifdef __linux__
    (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
    ::execv(program.c_str(), argv);
    return std::unexpected(base::Code{"restart failed"});
}

}  // namespace updater
