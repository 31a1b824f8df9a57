/*
 * Appends one timestamped line per distinct mark to the file named by ZARVO_START_TRACE, which is
 * opened once on first use. If the variable is unset or empty or the open fails, every call
 * returns at once. The seen set lets only the first occurrence of each phase-and-detail name be
 * written.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "core.hpp"

namespace shell::detail {
namespace {

struct Trace {
    int fd = -1;
    std::mutex mutex;
    std::set<std::string, std::less<>> seen;  // guarded by mutex
};

Trace& trace() {
    static Trace* const opened = [] {
        auto* t = new Trace;  // lives until the process ends: marks may come from any thread
        if (const char* path = std::getenv("ZARVO_START_TRACE"); path && *path) {
            t->fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        }
        return t;
    }();
    return *opened;
}

}  // namespace

void start_trace(std::string_view phase, std::string_view detail) {
    Trace& t = trace();
    if (t.fd < 0) return;
    std::string name(phase);
    if (!detail.empty()) name.append(" ").append(detail);
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Held through the write so lines from different threads never interleave and the set is never
    // touched concurrently.
    std::lock_guard lock(t.mutex);
    // A name already written is skipped, so repeated marks keep only their first time.
    if (!t.seen.insert(name).second) return;
    char stamp[32];
    const int size =
        std::snprintf(stamp, sizeof stamp, "%.3f ", static_cast<double>(now.count()) / 1000);
    const std::string line = std::string(stamp, static_cast<std::size_t>(size)) + name + "\n";
    // A lost mark only spoils a measurement.
    static_cast<void>(::write(t.fd, line.data(), line.size()));
}

}  // namespace shell::detail
