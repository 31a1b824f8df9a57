/*
 * Checks the feed for a newer release and installs a pending one. updater_check validates the
 * config, moves the host to Checking and maps the feed's answer to UpToDate, Available or a
 * failure. updater_install takes the busy permit, validates config, location and the pending
 * release, closes admission through begin_install and downloads with progress. It then hands
 * archive, guard and permit to install_task, which locks the wallet, enters Installing and runs
 * install_with_recovery. The recovery gets a backup copy, the archive install and a restart of the
 * new program.
 */
#include "updater/commands.hpp"

#include <system_error>
#include <utility>

#include "updater/bundle_install.hpp"
#include "updater/codes.hpp"
#include "updater/location.hpp"
#include "updater/recovery.hpp"
#include "updater/release.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;

/// Everything the install task owns; dropping it reopens the admission word (unless kept) and
/// frees the busy lock.
struct InstallJob {
    UpdaterHost host;
    HostSide& side;
    const Environment& environment;
    Release release;
    std::vector<std::uint8_t> archive;
    // Members are destroyed in reverse order, so the permit is released before the guard reopens
    // the word.
    InstallGuard guard;
    BusyPermit permit;
};

/// Locks the wallet, replaces the bundle and restarts; blocking.
base::Result<UpdaterView> install_task(InstallJob job) {
    const auto& host = job.host;
    // Checked again after the download, before the wallet is locked.
    if (const auto located = validate_location(job.environment.executable); !located) {
        return host.fail(located.error());
    }
    job.side.raise_epoch();
    if (!job.side.lock_wallet_and_emit()) return host.fail(code::CORE_UNAVAILABLE);
    const auto installing = host.change(transition::Installing{});
    if (!installing) return installing;

    std::error_code ec;
    // The bundle is derived from the resolved path, as validate_location derives it. Either a
    // resolution error or a path outside a bundle ends as LOCATION_INVALID.
    const auto executable = fs::canonical(job.environment.executable, ec);
    const auto bundle =
        ec ? std::unexpected(code::LOCATION_INVALID) : bundle_from_executable(executable);
    if (!bundle) return host.fail(code::LOCATION_INVALID);
    // The resolved program's file name serves both the staged-program check in install_archive and
    // the restart path.
    const auto name = executable.filename();
    const auto backup = [&](const fs::path& source, const fs::path& destination) {
        return copy_signed_bundle(job.environment.tools, source, destination);
    };
    // The archive moves into the callback. `bundle` and `name` are captured by reference and stay
    // alive until install_with_recovery returns.
    auto install = [archive = std::move(job.archive), &bundle = *bundle,
                    &name](const Notice& swapped) {
        return install_archive(archive, bundle, name.native(), swapped);
    };
    // A restart that returns has not replaced this process: the previous version is put back
    // and this one goes on with the admission word reopened.
    auto start = [&]() -> base::Status {
        auto restarted = job.side.restart(*bundle / "Contents" / "MacOS" / name);
        // Only a successful restart keeps the word closed. A failed one leaves the guard to reopen
        // it when the job is dropped.
        if (restarted) job.guard.keep();
        return restarted;
    };
    const auto installed =
        install_with_recovery(*bundle, job.release.current_version, job.release.version, backup,
                              std::move(install), std::move(start));
    if (!installed) return host.fail(installed.error());
    // On success the view from the Installing transition is returned.
    return installing;
}

}  // namespace

Environment running_environment() {
    Environment environment;
    // When the program cannot be found, the executable stays default.
    if (auto executable = running_executable()) environment.executable = std::move(*executable);
    return environment;
}

base::Result<InstallGuard> begin_install(HostSide& host) {
    // The word is closed before pending operations are asked for, so no new Unit can enter
    // meanwhile. On either refusal below, the dropped guard reopens it.
    auto guard = InstallGuard::close(host.admission());
    if (!guard) return std::unexpected(guard.error());
    const auto pending = host.has_pending_operations();
    if (!pending) return std::unexpected(pending.error());
    if (*pending) return std::unexpected(code::PENDING_OPERATIONS);
    return guard;
}

base::Result<UpdaterView> updater_check(const UpdaterHost& host, const AppConfig& config,
                                        Fetcher& fetcher, const Environment& environment) {
    // The permit is held to the end of the check.
    const auto permit = host.try_busy();
    if (!permit) return std::unexpected(code::BUSY);
    if (const auto valid = validate_config(config); !valid) return host.fail(valid.error());
    if (auto checking = host.change(transition::Checking{}); !checking) return checking;
    const auto component = SelfUpdate::build(config, TARGET, fetcher, environment.limits);
    if (!component) return host.fail(component.error());

    auto found = component->check();
    if (!found) {
        // NO_TARGET counts as up to date, not as a failed check.
        if (found.error() == NO_TARGET) return host.change(transition::UpToDate{});
        return host.fail(code::CHECK_FAILED);
    }
    // An empty answer means no newer release.
    if (!*found) return host.change(transition::UpToDate{});
    const auto wanted = channel(config.identifier);
    if (!wanted) return host.fail(wanted.error());
    if (const auto valid = validate_release(**found, *wanted, TARGET); !valid) {
        return host.fail(valid.error());
    }
    return host.change(transition::Available{std::move(**found)});
}

base::Result<UpdaterView> updater_install(const UpdaterHost& host, HostSide& host_side,
                                          const AppConfig& config, Fetcher& fetcher,
                                          const Environment& environment) {
    auto permit = host.try_busy();
    // BUSY, a failed pending lookup and NOT_AVAILABLE return without moving the host to a failed
    // state.
    if (!permit) return std::unexpected(code::BUSY);
    if (const auto valid = validate_config(config); !valid) return host.fail(valid.error());
    if (const auto located = validate_location(environment.executable); !located) {
        return host.fail(located.error());
    }
    auto pending = host.pending();
    if (!pending) return std::unexpected(pending.error());
    if (!*pending) return std::unexpected(code::NOT_AVAILABLE);
    Release release = std::move(**pending);
    const auto wanted = channel(config.identifier);
    if (!wanted) return host.fail(wanted.error());
    // The stored release is checked again against the channel of the current config.
    if (const auto valid = validate_release(release, *wanted, TARGET); !valid) {
        return host.fail(valid.error());
    }
    const auto component = SelfUpdate::build(config, TARGET, fetcher, environment.limits);
    if (!component) return host.fail(component.error());

    // Admission closes only after every check and before the download, so it stays closed while
    // the archive is fetched.
    auto guard = begin_install(host_side);
    if (!guard) return host.fail(guard.error());
    if (auto downloading = host.change(transition::Downloading{}); !downloading) {
        return downloading;
    }
    auto archive = component->download(
        release, [&host](std::uint64_t length, std::optional<std::uint64_t> total) {
            (void)host.change(transition::Progress{length, total});
        });
    if (!archive) return host.fail(archive.error());

    try {
        return install_task(InstallJob{host, host_side, environment, std::move(release),
                                       std::move(*archive), std::move(*guard), std::move(*permit)});
    } catch (...) {
        return host.fail(code::NATIVE_TASK_FAILED);
    }
}

}  // namespace updater
