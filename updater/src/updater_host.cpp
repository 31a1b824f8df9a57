/*
 * Keeps updater state shared by all copies of a host: a view for the page and the pending release,
 * behind one mutex, plus an atomic busy flag. change applies a transition under the lock. It then
 * sends the resulting view as JSON under "updater-state" after the lock is released. A callback
 * that throws under the lock poisons it, and every later locked call fails with CORE_UNAVAILABLE.
 * try_busy hands out at most one BusyPermit at a time, and the permit clears the flag when
 * destroyed or assigned over.
 */
#include "updater/updater_host.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "updater/codes.hpp"
#include "updater/config.hpp"

namespace updater {
namespace {

constexpr std::string_view EVENT = "updater-state";

struct Data {
    UpdaterView view;
    std::optional<Release> pending;
};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Checking clears every field and the pending release. UpToDate clears only the version, notes and
// pending release, and Failed sets only status and code, keeping version and progress visible.
void apply(Data& data, Transition&& transition) {
    auto& view = data.view;
    std::visit(Overloaded{
                   [&](transition::Checking) {
                       view.status = UpdateStatus::checking;
                       view.version.reset();
                       view.notes.reset();
                       view.downloaded.reset();
                       view.total.reset();
                       view.error.reset();
                       data.pending.reset();
                   },
                   [&](transition::UpToDate) {
                       view.status = UpdateStatus::up_to_date;
                       view.version.reset();
                       view.notes.reset();
                       data.pending.reset();
                   },
                   [&](transition::Available& t) {
                       view.status = UpdateStatus::available;
                       view.version = t.release.version;
                       view.notes = t.release.notes;
                       // The release is moved out of the transition, which is why apply takes it
                       // as an rvalue.
                       data.pending = std::move(t.release);
                   },
                   [&](transition::Downloading) {
                       view.status = UpdateStatus::downloading;
                       view.downloaded = 0;
                       view.total.reset();
                       view.error.reset();
                   },
                   [&](transition::Progress t) {
                       view.status = UpdateStatus::downloading;
                       // Progress adds to the running count: after Downloading, chunks of 100 and
                       // 50 give 150. Without a prior Downloading the count starts from zero.
                       view.downloaded = view.downloaded.value_or(0) + t.chunk;
                       view.total = t.total;
                   },
                   [&](transition::Installing) { view.status = UpdateStatus::installing; },
                   [&](transition::Failed t) {
                       view.status = UpdateStatus::error;
                       view.error = t.code;
                   },
               },
               transition);
}

/// The view as a progress transition returns and sends it: without the notes. They went to the
/// page with "available", and a chunk's event must not grow with them.
UpdaterView without_notes(const UpdaterView& view) {
    return UpdaterView{
        .status = view.status,
        .current_version = view.current_version,
        .channel = view.channel,
        .version = view.version,
        .notes = std::nullopt,
        .downloaded = view.downloaded,
        .total = view.total,
        .error = view.error,
    };
}

}  // namespace

struct BusyPermit::Lock {
    std::atomic<bool> held{false};
};

BusyPermit& BusyPermit::operator=(BusyPermit&& other) noexcept {
    if (this != &other) {
        // The flag this permit holds is released before the other's lock is taken, so assigning
        // over a permit never leaves the flag set.
        if (m_lock) m_lock->held.store(false, std::memory_order_release);
        m_lock = std::move(other.m_lock);
    }
    return *this;
}

BusyPermit::~BusyPermit() {
    if (m_lock) m_lock->held.store(false, std::memory_order_release);
}

struct UpdaterHost::Shared {
    Emit emit;
    std::shared_ptr<BusyPermit::Lock> busy = std::make_shared<BusyPermit::Lock>();
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
    Data data;              // guarded by mutex

    /// Runs `fn` on the data under the lock; a throwing `fn` poisons the lock.
    template <class F>
    auto locked(F&& fn) -> base::Result<std::invoke_result_t<F, Data&>> {
        std::lock_guard lock(mutex);
        // Nothing shown clears the poisoned flag, so a host stays unavailable once poisoned.
        if (poisoned) return std::unexpected(code::CORE_UNAVAILABLE);
        try {
            return fn(data);
        } catch (...) {
            poisoned = true;
            return std::unexpected(code::CORE_UNAVAILABLE);
        }
    }
};

UpdaterHost UpdaterHost::make(std::string_view version, std::string_view identifier, Emit emit) {
    auto shared = std::make_shared<Shared>();
    shared->emit = std::move(emit);
    shared->data.view.current_version = version;
    shared->data.view.channel = identifier == BETA_IDENTIFIER ? "beta" : "stable";
    return UpdaterHost(std::move(shared));
}

base::Result<UpdaterView> UpdaterHost::change(Transition transition) const {
    // Read before the transition is moved into the lock.
    const bool progress = std::holds_alternative<transition::Progress>(transition);
    auto view = m_shared->locked([&](Data& data) {
        apply(data, std::move(transition));
        return progress ? without_notes(data.view) : data.view;
    });
    // The lock is already released here, so the emit callback may call back into this host without
    // blocking on its mutex.
    if (!view) return view;
    if (m_shared->emit) m_shared->emit(EVENT, to_json(*view));
    return view;
}

std::unexpected<base::Code> UpdaterHost::fail(base::Code code) const {
    const auto changed = change(transition::Failed{code});
    // When the failure itself cannot be recorded because the host is poisoned, CORE_UNAVAILABLE is
    // returned instead of the given code.
    return std::unexpected(changed ? code : changed.error());
}

base::Result<std::optional<Release>> UpdaterHost::pending() const {
    return m_shared->locked([](Data& data) { return data.pending; });
}

std::optional<BusyPermit> UpdaterHost::try_busy() const {
    bool expected = false;
    // Only the caller that turns the flag from false to true gets a permit; all others get nullopt
    // until that permit is released.
    if (!m_shared->busy->held.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        return std::nullopt;
    }
    return BusyPermit(m_shared->busy);
}

void UpdaterHost::poison_for_test() const {
    (void)m_shared->locked([](Data&) -> int { throw std::runtime_error("holder failed"); });
}

base::Result<UpdaterView> updater_state(const UpdaterHost& host) {
    return host.m_shared->locked([](Data& data) { return data.view; });
}

}  // namespace updater
