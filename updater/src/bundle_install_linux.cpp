#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <system_error>

#include "base/process.hpp"
#include "updater/bundle_install.hpp"
#include "updater/location.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr base::Code INSTALL_FAILED{"install failed"};

/// GNU tar reading the archive from its input. It keeps names inside the stage (no absolute
/// names, no ".." members) and, running as root, does not hand files to the archive's owners.
const base::ToolCommand EXTRACT{
    "/usr/bin/tar", {"--extract", "--gzip", "--file=-", "--no-same-owner", "--directory", "{0}"}};

/// Removes the stage and everything in it when dropped.
class Stage {
  public:
    explicit Stage(fs::path path) : m_path(std::move(path)) {}
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    ~Stage() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

/// Whether the stage holds only the bundle directory with its executable.
bool holds_one_bundle(const fs::path& stage, std::string_view executable_name) {
    std::error_code ec;
    std::size_t entries = 0;
    for (fs::directory_iterator it(stage, ec), end; !ec && it != end; it.increment(ec)) ++entries;
    if (ec || entries != 1) return false;
    const auto bundle = stage / ARCHIVE_BUNDLE;
    struct stat st {};
    if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const auto executable = bundle / "Contents" / "MacOS" / executable_name;
    return ::lstat(executable.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

/// Flushes the directory's entries; a failure only weakens durability, the swap has happened.
void flush_directory(const fs::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

base::Status install_archive(std::span<const std::uint8_t> archive, const fs::path& bundle,
                             std::string_view executable_name) {
    const auto stage_path = make_fresh_directory(bundle.parent_path(), ".zarvo-update-stage-");
    if (!stage_path) return std::unexpected(INSTALL_FAILED);
    const Stage stage(*stage_path);
    const std::array<std::string_view, 1> operands{stage.path().native()};
    if (!base::run_tool(EXTRACT, operands,
                        {base::Stream::pipe, base::Stream::null, base::Stream::null}, archive) ||
        !holds_one_bundle(stage.path(), executable_name)) {
        return std::unexpected(INSTALL_FAILED);
    }
    const auto staged = stage.path() / ARCHIVE_BUNDLE;
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(INSTALL_FAILED);
    }
    flush_directory(bundle.parent_path());
    return {};
}

}  // namespace updater
