#include "durable.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace updater {
namespace {

namespace fs = std::filesystem;

/// Opens `path` for reading with `flags` besides and flushes it: to the device itself when
/// `full`, else with fsync, which on macOS reaches the drive but not past its cache.
bool flush_path(const fs::path& path, int flags, bool full) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return false;
    const bool flushed = full ? flush_to_device(fd) : ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

}  // namespace

bool flush_to_device(int fd) {
#ifdef __APPLE__
    return ::fcntl(fd, F_FULLFSYNC) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

bool flush_directory(const fs::path& directory) {
    return flush_path(directory, O_DIRECTORY, true);
}

bool flush_tree(const fs::path& root) {
    // Each file and directory rather than syncfs on the whole file system: only the tree's own
    // bytes are written, so the cost does not grow with whatever else is being written to that
    // disk, and macOS has no syncfs. The root's full flush last empties the drive's cache of all.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto type = it->symlink_status(ec).type();
        if (ec) return false;
        const bool directory = type == fs::file_type::directory;
        if ((directory || type == fs::file_type::regular) &&
            !flush_path(it->path(), O_NOFOLLOW | (directory ? O_DIRECTORY : 0), false)) {
            return false;
        }
    }
    return !ec && flush_directory(root);
}

}  // namespace updater
