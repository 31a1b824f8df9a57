#include "updater/recovery.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "base/json.hpp"
#include "durable.hpp"
#include "updater/codes.hpp"
#include "updater/location.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr base::Code COPY_FAILED{"bundle copy failed"};
constexpr base::Code MARKER_FAILED{"marker not written"};
constexpr base::Code ROLLBACK_ERROR{"rollback failed"};
constexpr std::string_view MARKER_NAME = "recovery.json";
constexpr std::string_view MARKER_TEMPORARY_NAME = "recovery.json.tmp";
constexpr std::string_view FAILED_INSTALL_NAME = "failed-install";

std::string_view phase_text(Phase phase) {
    switch (phase) {
        case Phase::backup_ready:
            return "backupReady";
        case Phase::installed:
            return "installed";
        case Phase::restored:
            return "restored";
        case Phase::rollback_failed:
            return "rollbackFailed";
    }
    return "";
}

/// The text as a JSON string, or nullopt when it is not UTF-8.
std::optional<std::string> quoted(std::string_view text) {
    try {
        return std::string(base::json::Value(text).dump());
    } catch (const base::json::Value::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> marker_text(const fs::path& bundle, std::string_view previous,
                                       std::string_view offered, Phase phase) {
    const std::array<std::pair<std::string_view, std::string_view>, 4> members{{
        {"bundle", bundle.native()},
        {"offeredVersion", offered},
        {"phase", phase_text(phase)},
        {"previousVersion", previous},
    }};
    std::string text = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto value = quoted(members[i].second);
        if (!value) return std::nullopt;
        text += "  \"" + std::string(members[i].first) + "\": " + *value;
        text += i + 1 < members.size() ? ",\n" : "\n";
    }
    return text + "}";
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

/// Writes `text` to the new file `path` (0666 less the umask) and flushes it to the device. A
/// file it created is removed again when a step fails.
bool write_new_file(const fs::path& path, std::string_view text) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const bool written = write_all(fd, text) && flush_to_device(fd);
    // Closing reports write-back errors that a flush may not have seen (network file systems).
    const bool closed = ::close(fd) == 0;
    if (written && closed) return true;
    ::unlink(path.c_str());
    return false;
}

/// Renames `from` to `to`, exchanging the two when `exchange`, else only when `to` is free.
bool rename_at(const fs::path& from, const fs::path& to, bool exchange) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                       exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0;
}

}  // namespace

base::Status install_with_recovery(const fs::path& bundle, std::string_view previous_version,
                                   std::string_view offered_version, const BackupAction& backup,
                                   InstallAction install, StartAction start) {
    if (!bundle.has_relative_path()) return std::unexpected(code::LOCATION_INVALID);
    const auto parent = bundle.parent_path();
    if (parent.empty()) return std::unexpected(code::LOCATION_INVALID);
    const auto directory = make_fresh_directory(parent, ".zarvo-update-backup-");
    if (!directory) return std::unexpected(code::BACKUP_FAILED);
    if (!bundle.has_filename()) {
        (void)remove_tree(*directory);
        return std::unexpected(code::LOCATION_INVALID);
    }
    const auto copy = *directory / bundle.filename();
    const auto mark = [&](Phase phase) {
        return recovery_marker(*directory, bundle, previous_version, offered_version, phase);
    };
    // The copy is on the device before the marker can offer it for a rollback. A removal that
    // fails leaves a partial copy that nothing reads; the result is the same.
    if (!backup(bundle, copy) || !flush_tree(copy) || !mark(Phase::backup_ready)) {
        (void)remove_tree(*directory);
        return std::unexpected(code::BACKUP_FAILED);
    }

    // From here on the backup directory stays: it holds the only sound copy of the previous
    // version until the new one is known to run. Later marker failures are ignored.
    bool swapped = false;
    const auto installed = install([&] {
        swapped = true;
        (void)mark(Phase::installed);
    });
    install = nullptr;
    if (installed) {
        if (!swapped) (void)mark(Phase::installed);
        if (start()) return {};
    } else if (installed.error() == NOT_SWAPPED) {
        // Nothing moved: the copy is not needed to restore anything.
        (void)remove_tree(*directory);
        return std::unexpected(code::INSTALL_FAILED);
    }
    if (rollback(bundle, *directory, copy, [&] { (void)mark(Phase::restored); })) {
        return std::unexpected(code::INSTALL_FAILED);
    }
    (void)mark(Phase::rollback_failed);
    return std::unexpected(code::ROLLBACK_FAILED);
}

base::Status copy_signed_bundle(const base::ToolTable& tools, const fs::path& source,
                                const fs::path& destination) {
    const std::array<std::string_view, 2> operands{source.native(), destination.native()};
    for (const auto tool : {base::Tool::copy, base::Tool::verify}) {
        const auto& command = tools[static_cast<std::size_t>(tool)];
        if (!base::run_tool(command, operands, {})) return std::unexpected(COPY_FAILED);
    }
    return {};
}

base::Status recovery_marker(const fs::path& directory, const fs::path& bundle,
                             std::string_view previous_version, std::string_view offered_version,
                             Phase phase) {
    const auto text = marker_text(bundle, previous_version, offered_version, phase);
    if (!text) return std::unexpected(MARKER_FAILED);
    // Only a whole, flushed file replaces the marker: a write that fails or is cut short leaves
    // the phase written before.
    const auto temporary = directory / MARKER_TEMPORARY_NAME;
    if (!write_new_file(temporary, *text)) return std::unexpected(MARKER_FAILED);
    if (::rename(temporary.c_str(), (directory / MARKER_NAME).c_str()) != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected(MARKER_FAILED);
    }
    if (!flush_directory(directory)) return std::unexpected(MARKER_FAILED);
    return {};
}

base::Status rollback(const fs::path& bundle, const fs::path& directory, const fs::path& copy,
                      const Notice& restored) {
    std::error_code ec;
    const bool occupied = fs::exists(fs::symlink_status(bundle, ec));
    if (!rename_at(copy, bundle, occupied)) return std::unexpected(ROLLBACK_ERROR);
    // As after the install's swap: on the device before a marker can say so. A failed flush
    // only weakens durability; the previous version stands at the bundle path.
    (void)flush_directory(bundle.parent_path());
    restored();
    // The exchange left the failed install under the copy's name.
    if (occupied && !rename_at(copy, directory / FAILED_INSTALL_NAME, false)) {
        return std::unexpected(ROLLBACK_ERROR);
    }
    return {};
}

}  // namespace updater
