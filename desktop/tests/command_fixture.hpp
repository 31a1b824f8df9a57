#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "desktop/commands.hpp"
#include "desktop/executor.hpp"
#include "host_fixture.hpp"
#include "zarvo_testing/files.hpp"

namespace desktop {

/// A blocking pool that runs each job at once on the thread that posts it, for the tests where
/// nothing has to happen while a job runs.
class InlineExecutor final : public Executor {
  public:
    void post(Job job) override { job(); }
};

/// A fixed clock that can stop the wallet core inside an operation: once armed, its next reading
/// waits until the test releases it. Thread-safe.
class HoldingClock final : public zarvo_wallet_core::Clock {
  public:
    std::int64_t wall_ms() const override {
        pause();
        return zarvo_wallet_core::NOW_MS;
    }
    std::chrono::nanoseconds elapsed() const override {
        pause();
        return std::chrono::seconds(1000);
    }

    /// The next reading holds.
    void arm() {
        std::lock_guard lock(m_mutex);
        m_armed = true;
    }
    /// Blocks until a reading holds.
    void wait_held() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_holding; });
    }
    /// Lets the held reading return.
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_changed.notify_all();
    }

  private:
    void pause() const {
        std::unique_lock lock(m_mutex);
        if (!m_armed) return;
        m_armed = false;
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_holding; });
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable bool m_armed = false;    // guarded by m_mutex
    mutable bool m_holding = false;  // guarded by m_mutex
};

/// Command bodies called as the bridge calls them, over a real wallet core in per-case
/// directories, with the recording platform and the pausable executors of `HostTest`.
class CommandTest : public HostTest {
  protected:
    /// What a case's store holds when its core opens.
    enum class Wallet {
        None,      // no key file
        Locked,    // the suite's key file, locked
        Unlocked,  // unlocked, not signed in
        SignedIn,  // unlocked and signed in with SESSION_TOKEN
    };

    /// A core over a new store `name` in the test's directory: the suite's key file and its
    /// metadata (with `backup_saved`) unless `wallet` is None, opened with the test clock (or
    /// `clock`) and brought to `wallet`.
    zarvo_wallet_core::WalletCore core_in(
        const std::string& name, Wallet wallet, bool backup_saved = false,
        std::shared_ptr<const zarvo_wallet_core::Clock> clock = nullptr) {
        const auto dir = store_dir(name);
        if (wallet != Wallet::None) {
            zarvo_testing::plant_file(dir / "wallet.json", key_text(), 0600);
            zarvo_testing::plant_file(dir / "metadata.json", metadata_text(s_owner, backup_saved),
                                      0600);
        }
        auto core = zarvo_testing::must(zarvo_wallet_core::WalletCore::open(
            dir,
            clock ? std::move(clock) : std::shared_ptr<const zarvo_wallet_core::Clock>(m_clock)));
        if (wallet == Wallet::Unlocked || wallet == Wallet::SignedIn) {
            Probe::install_signer(core,
                                  zarvo_testing::must(zarvo_local_signer::UnlockedSigner::decrypt(
                                      s_key_file, zarvo_wallet_core::PASSWORD)));
        }
        if (wallet == Wallet::SignedIn) {
            Probe::set_session(core, zarvo_wallet_core::SESSION_TOKEN,
                               std::numeric_limits<std::int64_t>::max());
        }
        return core;
    }

    /// The directory of store `name`, made 0700.
    std::filesystem::path store_dir(const std::string& name) {
        const auto dir = m_dir / name;
        if (!std::filesystem::exists(dir)) zarvo_testing::plant_dir(dir, 0700);
        return dir;
    }

    /// A unit of the host's admission word, as the bridge takes one before a body.
    updater::Unit unit() { return zarvo_testing::must(updater::Unit::enter(host().admission())); }

    /// The application handle with a blocking pool that runs jobs at once.
    App inline_app() const {
        App out = app();
        out.pool = std::make_shared<InlineExecutor>();
        return out;
    }

    /// Runs `body` on a thread of its own (a command task), so the test can act meanwhile.
    template <class Body>
    static auto in_background(Body body) {
        return std::async(std::launch::async, std::move(body));
    }

    /// Waits, without a set time, for a state that another thread reaches without a signal.
    template <class Done>
    static void wait_until(Done done) {
        while (!done()) std::this_thread::yield();
    }

    /// The "wallet-state" events sent so far, parsed.
    std::vector<base::json::Value> wallet_events() const {
        std::vector<base::json::Value> out;
        for (const auto& event : m_platform->events()) {
            EXPECT_EQ(event.name, WALLET_STATE_EVENT);
            out.push_back(base::json::Value::parse(event.payload));
        }
        return out;
    }

    static std::uint64_t revision_of(const base::json::Value& event) {
        return event["revision"].get<std::uint64_t>();
    }

    /// Answers the dialog the command opens; nothing closes its channel without an answer.
    void answer_dialog(std::optional<DialogAnswer> answer) {
        m_platform->wait_for_dialog();
        m_platform->answer_dialog(std::move(answer));
    }
};

}  // namespace desktop
