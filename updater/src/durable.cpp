#include "durable.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace updater {

bool flush_to_device(int fd) {
#ifdef __APPLE__
    return ::fcntl(fd, F_FULLFSYNC) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

bool flush_directory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = flush_to_device(fd);
    ::close(fd);
    return flushed;
}

}  // namespace updater
