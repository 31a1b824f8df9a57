#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "core_probe.hpp"
#include "desktop/app.hpp"
#include "desktop/executor.hpp"
#include "desktop/host.hpp"
#include "recording_platform.hpp"
#include "transfer_fixture.hpp"
#include "updater/admission.hpp"
#include "wallet-core/wallet_core.hpp"

namespace desktop {

/// A host over a real wallet core in a fresh directory (the core tests' stores, key file and
/// hand-set clock), with a recording platform and executors that hold every job for the test.
class HostTest : public zarvo_wallet_core::TransferTest {
  protected:
    using Probe = zarvo_wallet_core::WalletCoreProbe;

    void TearDown() override {
        // Held jobs own copies of the application handle; drop them before the store goes.
        m_tasks->drop_all();
        m_pool->drop_all();
        m_app = App{};
        TransferTest::TearDown();
    }

    /// Builds the host (and the application handle) over `core`, with the backend client `api`
    /// (none for tests that make no backend request).
    Host& make_host(zarvo_wallet_core::WalletCore core, std::shared_ptr<Api> api = nullptr) {
        m_app =
            App{m_platform,
                std::make_shared<Host>(std::move(api), updater::Admission::make(), std::move(core)),
                nullptr, m_tasks, m_pool};
        return host();
    }

    /// A host over a locked core of an empty store.
    Host& locked_host() { return make_host(zarvo_testing::must(open())); }

    /// A host over an unlocked, signed-in core.
    Host& signed_in_host() { return make_host(signed_in_core()); }

    Host& host() { return *m_app.host; }
    const App& app() const { return m_app; }

    /// Runs `touch` on the core under the host's mutex.
    template <class Touch>
    auto with_core(Touch touch) {
        auto held = host().guard();
        EXPECT_TRUE(held) << held.error();
        return touch((*held)->core);
    }

    /// Poisons the host's state mutex the way a failing holder does: by unwinding through it.
    void poison() {
        try {
            auto held = host().guard();
            ASSERT_TRUE(held);
            throw std::runtime_error("holder failed");
        } catch (const std::runtime_error&) {
        }
    }

    std::shared_ptr<fakes::RecordingPlatform> m_platform =
        std::make_shared<fakes::RecordingPlatform>();
    std::shared_ptr<ManualExecutor> m_tasks = std::make_shared<ManualExecutor>();
    std::shared_ptr<ManualExecutor> m_pool = std::make_shared<ManualExecutor>();

  private:
    App m_app;
};

}  // namespace desktop
