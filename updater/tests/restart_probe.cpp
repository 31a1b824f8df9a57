// A stand-in application for the restart test. Installed as Zarvo.app/Contents/MacOS/probe, it
// runs twice in one process:
//  - as the old version: opens the wallet's data directory (taking the wallet lock), starts a
//    child that outlives the exec, installs the archive "$ZARVO_PROBE_DIR/update.tgz" over its
//    own bundle and restarts into the new bundle's program;
//  - as the new version: opens the data directory again and writes what it found to
//    "$ZARVO_PROBE_DIR/result", with whether a descriptor the old one left open reached it, and
//    the environment it was given to "$ZARVO_PROBE_DIR/environment".
// The old version sets the wallet's tuning of its web processes first, as the window does.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "updater/bundle_install.hpp"
#include "updater/location.hpp"
#include "updater/restart.hpp"
#include "wallet-core/storage.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

/// Whether the process exists and has not ended.
bool alive(const std::string& pid) {
    const std::string stat = read_file("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

int old_version(const fs::path& work, const fs::path& executable, const fs::path& bundle) {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    ::setenv("Malloc", "1", 0);
    auto storage = zarvo_wallet_core::storage::Storage::open(work / "data");
    if (!storage) return 10;
    // A plain spawn: every descriptor that is not close-on-exec reaches the child. It reads its
    // input, which the test keeps open, so it lives on after the exec below.
    char cat[] = "/bin/cat";
    char* const argv[] = {cat, nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, cat, nullptr, nullptr, argv, environ) != 0) return 11;
    write_file(work / "child", std::to_string(child));
    // A descriptor left open without close-on-exec, as libraries do.
    write_file(work / "leaked", std::to_string(::open("/dev/null", O_RDONLY)));
    write_file(work / "started-old", "");

    const std::string archive = read_file(work / "update.tgz");
    const auto installed = updater::install_archive(
        {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()}, bundle,
        executable.filename().native(), [] {});
    if (!installed) return 12;
    (void)updater::restart_into(bundle / "Contents" / "MacOS" / executable.filename());
    return 13;
}

int new_version(const fs::path& work, const fs::path& bundle) {
    auto storage = zarvo_wallet_core::storage::Storage::open(work / "data");
    const std::string child = read_file(work / "child");
    write_file(work / "environment", read_file("/proc/self/environ"));
    write_file(
        work / "result",
        "version=" + read_file(bundle / "Contents" / "Resources" / "version") +
            " lock=" + (storage ? "taken" : std::string(storage.error())) +
            " child=" + (alive(child) ? "alive" : "gone") + " descriptor=" +
            (::fcntl(std::stoi(read_file(work / "leaked")), F_GETFD) == -1 ? "closed" : "open"));
    return 0;
}

}  // namespace

int main() {
    const char* dir = std::getenv("ZARVO_PROBE_DIR");
    if (dir == nullptr) return 2;
    const fs::path work(dir);
    const auto executable = updater::running_executable();
    if (!executable) return 3;
    std::error_code ec;
    const auto bundle = updater::bundle_from_executable(fs::canonical(*executable, ec));
    if (ec || !bundle) return 4;
    if (!fs::exists(work / "started-old")) return old_version(work, *executable, *bundle);
    return new_version(work, *bundle);
}
