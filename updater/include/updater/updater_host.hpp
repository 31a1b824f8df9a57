#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "updater/release.hpp"
#include "updater/view.hpp"

namespace updater {

/// The changes of the update view; each sets the status its name says.
namespace transition {
/// Clears "version", "notes", "downloaded", "total", "error"; drops the pending update.
struct Checking {};
/// Clears "version" and "notes"; drops the pending update.
struct UpToDate {};
/// Sets "version" and "notes" (absent when the release has none); the release becomes pending.
struct Available {
    Release release;
};
/// Sets "downloaded" to 0; clears "total" and "error".
struct Downloading {};
/// Adds the chunk to "downloaded" (0 when absent); sets "total" to the announced length, or
/// clears it when none was announced. Status "downloading". Comes once per chunk, so the view it
/// returns and sends leaves out "notes" (the stored view keeps them).
struct Progress {
    std::uint64_t chunk = 0;
    std::optional<std::uint64_t> total;
};
/// Changes only the status.
struct Installing {};
/// Sets "error" to the code.
struct Failed {
    base::Code code;
};
}  // namespace transition

using Transition = std::variant<transition::Checking, transition::UpToDate, transition::Available,
                                transition::Downloading, transition::Progress,
                                transition::Installing, transition::Failed>;

/// The right to run the one update command that may run at a time. Move-only, so it can travel
/// with the task that finishes the command; the lock is free again when it is dropped.
class BusyPermit {
  public:
    BusyPermit(BusyPermit&& other) noexcept = default;
    BusyPermit& operator=(BusyPermit&& other) noexcept;
    BusyPermit(const BusyPermit&) = delete;
    BusyPermit& operator=(const BusyPermit&) = delete;
    ~BusyPermit();

  private:
    friend class UpdaterHost;
    struct Lock;
    explicit BusyPermit(std::shared_ptr<Lock> lock) noexcept : m_lock(std::move(lock)) {}
    std::shared_ptr<Lock> m_lock;  // null once released or moved from
};

/// The updater's state for the whole process: the update view, the pending update (the release
/// the last check accepted) behind the update data lock, and the busy lock. Copies share both,
/// so a task may keep its own copy. Every member function is thread-safe.
///
/// The data lock is held only for one mutation or copy, never across an emission or another
/// lock. If a holder fails while holding it (an exception, such as running out of memory), it
/// is poisoned for good: every later `change`, `fail`, `pending` and `updater_state` answers
/// "CORE_UNAVAILABLE" and nothing more is emitted.
class UpdaterHost {
  public:
    /// Sends an event with its JSON payload to every listener of the page; failures are the
    /// sender's to ignore. Called from any thread, never with a lock of the updater held.
    using Emit = std::function<void(std::string_view event, std::string_view payload)>;

    /// A view with status "idle", "currentVersion" `version`, "channel" "beta" for the beta
    /// identifier and "stable" for any other; no pending update; the busy lock free.
    [[nodiscard]] static UpdaterHost make(std::string_view version, std::string_view identifier,
                                          Emit emit);

    /// Applies the transition under the data lock, copies the view (without "notes" for
    /// transition::Progress), releases the lock, emits "updater-state" with the copy and returns
    /// it; "CORE_UNAVAILABLE" when poisoned (nothing changes, nothing is sent).
    [[nodiscard]] base::Result<UpdaterView> change(Transition transition) const;

    /// `change` with transition::Failed{code}; returns the code, or "CORE_UNAVAILABLE" when
    /// poisoned. Every other member, the pending update included, keeps its value.
    [[nodiscard]] std::unexpected<base::Code> fail(base::Code code) const;

    /// A copy of the pending update (nullopt when there is none), or "CORE_UNAVAILABLE".
    [[nodiscard]] base::Result<std::optional<Release>> pending() const;

    /// Takes the busy lock if it is free; never waits.
    [[nodiscard]] std::optional<BusyPermit> try_busy() const;

    /// Poisons the data lock the way a failing holder does; for tests.
    void poison_for_test() const;

  private:
    friend base::Result<UpdaterView> updater_state(const UpdaterHost& host);
    struct Shared;
    explicit UpdaterHost(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared> m_shared;
};

/// "updater_state": a copy of the current view, or "CORE_UNAVAILABLE"; changes and sends nothing
/// and takes neither the busy lock nor the admission word, so it answers during an install.
[[nodiscard]] base::Result<UpdaterView> updater_state(const UpdaterHost& host);

}  // namespace updater
