#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "base/process.hpp"
#include "durable.hpp"
#include "updater/bundle_install.hpp"
#include "updater/location.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr base::Code INSTALL_FAILED{"install failed"};

/// tar's own environment: nothing of the user's (TAR_OPTIONS could add --absolute-names), a
/// fixed PATH for the decompressor it starts, and the C locale for a listing of one form.
const std::vector<std::string> TAR_ENVIRONMENT{"PATH=/usr/bin:/bin", "LC_ALL=C"};

/// GNU tar listing the archive on its input, one entry a line: mode, owner, size, date, time,
/// name, with names escaped so that none spans lines.
const base::ToolCommand LIST{
    "/usr/bin/tar",
    {"--list", "--verbose", "--gzip", "--file=-", "--numeric-owner", "--quoting-style=escape"},
    TAR_ENVIRONMENT};

/// GNU tar extracting the archive on its input. It keeps names inside the stage (no absolute
/// names, no ".." members) and, running as root, keeps neither the archive's owners nor modes
/// beyond the umask.
const base::ToolCommand EXTRACT{"/usr/bin/tar",
                                {"--extract", "--gzip", "--file=-", "--no-same-owner",
                                 "--no-same-permissions", "--directory", "{0}"},
                                TAR_ENVIRONMENT};

/// Reads tar's streamed listing and refuses, as soon as it shows, an entry that is not a plain
/// file, directory or link, a set-id file, a name that with the date before it takes PATH_MAX
/// bytes or more, an entry nested deeper than MAX_DEPTH, a line longer than MAX_LINE, more
/// entries than MAX_ENTRIES or more declared bytes than MAX_BYTES.
class ListingCheck {
  public:
    /// Whether everything listed so far is acceptable; a refusal is final. Only the new piece
    /// is searched, and at most MAX_LINE bytes are held.
    bool feed(std::string_view piece) {
        while (m_sound && !piece.empty()) {
            const auto end = piece.find('\n');
            const auto part = piece.substr(0, end);
            m_sound = m_line.size() + part.size() <= MAX_LINE;
            if (!m_sound) break;
            m_line.append(part);
            if (end == std::string_view::npos) break;
            m_sound = entry(m_line);
            m_line.clear();
            piece.remove_prefix(end + 1);
        }
        return m_sound;
    }
    /// Whether the whole listing was acceptable and ended with a whole line.
    bool accepted() const { return m_sound && m_line.empty(); }

  private:
    static constexpr std::size_t MAX_ENTRIES = 100'000;
    static constexpr std::uint64_t MAX_BYTES = std::uint64_t{1} << 30;
    /// Levels of folders and the entry itself; no real bundle comes near, and removing a tree
    /// holds a descriptor a level.
    static constexpr std::size_t MAX_DEPTH = 64;
    /// Room for the fields, a name and a link's target, each shorter than PATH_MAX.
    static constexpr std::size_t MAX_LINE = 2 * PATH_MAX;

    /// The number of non-empty components of a name.
    static std::size_t depth(std::string_view name) {
        std::size_t levels = 0;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] != '/' && (i == 0 || name[i - 1] == '/')) ++levels;
        }
        return levels;
    }

    /// The next field of `line` after blanks, taken off its front.
    static std::string_view field(std::string_view& line) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) return {};
        line.remove_prefix(start);
        const auto field = line.substr(0, line.find(' '));
        line.remove_prefix(field.size());
        return field;
    }

    bool entry(std::string_view line) {
        const auto mode = field(line);
        (void)field(line);  // owner/group
        const auto size = field(line);
        if (mode.size() != 10 || std::string_view("-dlh").find(mode[0]) == std::string_view::npos ||
            mode[3] == 's' || mode[3] == 'S' || mode[6] == 's' || mode[6] == 'S') {
            return false;
        }
        std::uint64_t bytes = 0;
        const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), bytes);
        if (size.empty() || error != std::errc{} || end != size.data() + size.size()) return false;
        // The date, the time and the name (without a link's target after its last separator),
        // measured together: never shorter or shallower than the name, however tar shows a date.
        if (mode[0] == 'l' || mode[0] == 'h') {
            line = line.substr(0, line.rfind(mode[0] == 'l' ? " -> " : " link to "));
        }
        if (line.size() >= PATH_MAX || depth(line) > MAX_DEPTH) return false;
        m_bytes += bytes;
        return ++m_entries <= MAX_ENTRIES && bytes <= MAX_BYTES && m_bytes <= MAX_BYTES;
    }

    std::string m_line;
    std::size_t m_entries = 0;
    std::uint64_t m_bytes = 0;
    bool m_sound = true;
};

/// Lists the archive and checks every entry while tar runs, stopping it at the first refusal.
bool acceptable_listing(std::span<const std::uint8_t> archive) {
    ListingCheck check;
    const auto listed =
        base::run_tool(LIST, {}, {base::Stream::pipe, base::Stream::pipe, base::Stream::null},
                       archive, [&](std::string_view piece) { return check.feed(piece); });
    return listed && check.accepted();
}

/// Removes the stage and everything in it when dropped, unless `remove` already did.
class Stage {
  public:
    explicit Stage(fs::path path) : m_path(std::move(path)) {}
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    ~Stage() {
        if (!m_removed) (void)remove_tree(m_path);
    }
    const fs::path& path() const { return m_path; }
    [[nodiscard]] bool remove() {
        m_removed = true;
        return remove_tree(m_path).has_value();
    }

  private:
    fs::path m_path;
    bool m_removed = false;
};

bool is_real_directory(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// Whether `program` is a regular file with an execute bit holding an ELF executable for
/// x86-64, the platform the feed names; a link is not followed.
bool runs_here(const fs::path& program) {
    const int fd = ::open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    Elf64_Ehdr header{};
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) &&
                      ::pread(fd, &header, sizeof header, 0) == sizeof header;
    ::close(fd);
    return read && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == ELFDATA2LSB &&
           (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == EM_X86_64;
}

/// Whether the stage holds only the bundle directory, with real directories down to its
/// program and a program that runs here.
bool holds_one_bundle(const fs::path& stage, std::string_view executable_name) {
    std::error_code ec;
    std::size_t entries = 0;
    for (fs::directory_iterator it(stage, ec), end; !ec && it != end; it.increment(ec)) ++entries;
    if (ec || entries != 1) return false;
    const auto bundle = stage / ARCHIVE_BUNDLE;
    return is_real_directory(bundle) && is_real_directory(bundle / "Contents") &&
           is_real_directory(bundle / "Contents" / "MacOS") &&
           runs_here(bundle / "Contents" / "MacOS" / executable_name);
}

}  // namespace

base::Status install_archive(std::span<const std::uint8_t> archive, const fs::path& bundle,
                             std::string_view executable_name, const Notice& swapped) {
    const auto stage_path = make_fresh_directory(bundle.parent_path(), ".zarvo-update-stage-");
    if (!stage_path) return std::unexpected(INSTALL_FAILED);
    Stage stage(*stage_path);
    const std::array<std::string_view, 1> operands{stage.path().native()};
    // The listing runs over the same verified bytes as the extraction, so what it passed is
    // what tar then writes; the limits hold before any byte is written.
    if (!acceptable_listing(archive) ||
        !base::run_tool(EXTRACT, operands,
                        {base::Stream::pipe, base::Stream::null, base::Stream::null}, archive) ||
        !holds_one_bundle(stage.path(), executable_name)) {
        return std::unexpected(INSTALL_FAILED);
    }
    const auto staged = stage.path() / ARCHIVE_BUNDLE;
    // tar's files are new and perhaps only in the cache: a power cut after the exchange below
    // must not find empty files at the bundle path, under a marker that says "installed".
    if (!flush_tree(staged)) return std::unexpected(INSTALL_FAILED);
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(NOT_SWAPPED);
    }
    // On the device before the marker can say so. A failed flush only weakens durability; the
    // swap has happened.
    (void)flush_directory(bundle.parent_path());
    swapped();
    if (!stage.remove()) return std::unexpected(INSTALL_FAILED);
    return {};
}

}  // namespace updater
