#include "updater/location.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "base/random.hpp"
#include "updater/codes.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr base::Code NOT_CREATED{"directory not created"};
constexpr base::Code NOT_REMOVED{"directory not removed"};
constexpr std::string_view NAME_CHARS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t NAME_RANDOM_CHARS = 6;
// Bytes at or above this would favour the first characters; they are drawn again.
constexpr unsigned UNBIASED_LIMIT = 256 - 256 % NAME_CHARS.size();

/// TMPDIR when set and not empty, else "/tmp", as POSIX has it; the standard library's lookup
/// would also read TMP, TEMP and TEMPDIR.
fs::path temporary_directory() {
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && *named != '\0' ? fs::path(named) : fs::path("/tmp");
}

bool same_device(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

/// Whether a rename of the directory `bundle` out of `parent` can work: the same device (a mount
/// point cannot move), and the directory writable by this process.
bool movable(const fs::path& bundle, const fs::path& parent) {
    struct stat st {};
    return ::lstat(bundle.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           same_device(bundle, parent) &&
           ::faccessat(AT_FDCWD, bundle.c_str(), W_OK, AT_EACCESS) == 0;
}

/// Whether the directory `path`, of status `st`, is readable, writable and searchable by its
/// owner, made so when it was not.
bool owner_may_empty(const fs::path& path, const struct stat& st) {
    return (st.st_mode & S_IRWXU) == S_IRWXU || ::chmod(path.c_str(), st.st_mode | S_IRWXU) == 0;
}

}  // namespace

base::Result<fs::path> running_executable() {
#ifdef __APPLE__
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0)
        return std::unexpected(code::LOCATION_INVALID);
    path.resize(path.find('\0'));
    return fs::path(path);
#else
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(code::LOCATION_INVALID);
    return path;
#endif
}

base::Result<fs::path> bundle_from_executable(const fs::path& executable) {
    fs::path bundle = executable;
    for (int level = 0; level < 3; ++level) {
        if (!bundle.has_relative_path()) return std::unexpected(code::LOCATION_INVALID);
        bundle = bundle.parent_path();
    }
    if (bundle.extension() != ".app" || !bundle.is_absolute()) {
        return std::unexpected(code::LOCATION_INVALID);
    }
    const auto first = std::next(bundle.begin());  // the component after the root
    if (first != bundle.end() && *first == "Volumes")
        return std::unexpected(code::LOCATION_INVALID);
    for (const auto& component : bundle) {
        if (component == "AppTranslocation") return std::unexpected(code::LOCATION_INVALID);
    }
    return bundle;
}

base::Status validate_location(const fs::path& executable) {
    std::error_code ec;
    const auto canonical = fs::canonical(executable, ec);
    if (ec) return std::unexpected(code::LOCATION_INVALID);
    const auto bundle = bundle_from_executable(canonical);
    if (!bundle) return std::unexpected(bundle.error());
    const auto parent = bundle->parent_path();
    if (!same_device(parent, temporary_directory())) return std::unexpected(code::LOCATION_INVALID);
    const auto probe = make_fresh_directory(parent, ".zarvo-update-check-");
    if (!probe || ::rmdir(probe->c_str()) != 0) return std::unexpected(code::LOCATION_INVALID);
    if (!movable(*bundle, parent)) return std::unexpected(code::LOCATION_INVALID);
    return {};
}

base::Result<fs::path> make_fresh_directory(const fs::path& parent, std::string_view prefix) {
    std::string name(prefix);
    while (name.size() < prefix.size() + NAME_RANDOM_CHARS) {
        std::array<std::uint8_t, NAME_RANDOM_CHARS> random{};
        if (!base::random_bytes(random)) return std::unexpected(NOT_CREATED);
        for (const auto byte : random) {
            if (byte < UNBIASED_LIMIT && name.size() < prefix.size() + NAME_RANDOM_CHARS) {
                name += NAME_CHARS[byte % NAME_CHARS.size()];
            }
        }
    }
    auto path = parent / name;
    if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(NOT_CREATED);
    return path;
}

base::Status remove_tree(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(NOT_REMOVED);
    }
    std::error_code ec;
    if (S_ISDIR(st.st_mode)) {
        // Iterative, however deep the tree: each directory is opened to its owner before the
        // iterator descends into it.
        if (!owner_may_empty(path, st)) return std::unexpected(NOT_REMOVED);
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                !owner_may_empty(it->path(), st)) {
                return std::unexpected(NOT_REMOVED);
            }
        }
        if (ec) return std::unexpected(NOT_REMOVED);
    }
    fs::remove_all(path, ec);
    if (ec) return std::unexpected(NOT_REMOVED);
    return {};
}

}  // namespace updater
