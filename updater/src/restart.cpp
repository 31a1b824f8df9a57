#include "updater/restart.hpp"

#include <unistd.h>

#include <string>

namespace updater {

base::Status restart_into(const std::filesystem::path& executable) {
    std::string program = executable.native();
    char* const argv[] = {program.data(), nullptr};
    ::execv(program.c_str(), argv);
    return std::unexpected(base::Code{"restart failed"});
}

}  // namespace updater
