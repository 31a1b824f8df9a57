/*
 * Tests of UpdaterHost: the idle view each application identifier starts with, a table of
 * transitions applied over a fully set view, how progress adds up, how Available stores the
 * pending release and how members are written in JSON, a poisoned data lock, and the busy lock.
 * Recorded wires the host's send callback into a vector, so each test can count and read the
 * events a change sends. The host is driven only through change, fail, pending, updater_state and
 * try_busy.
 */
#include "updater/updater_host.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "update_fixture.hpp"

namespace {

using updater::UpdaterHost;
using updater::UpdaterView;
using updater::UpdateStatus;
namespace transition = updater::transition;

// Only version and notes vary. The other fields are fixed, so the equality at the end of the
// Available test compares exactly what was passed in.
updater::Release release(std::string version, std::optional<std::string> notes) {
    updater::Release r;
    r.current_version = "0.3.0";
    r.version = std::move(version);
    r.notes = std::move(notes);
    r.target = std::string(updater::TARGET);
    r.download_url = "https://h.example/a.tgz";
    return r;
}

/// An updater host whose events are kept as (event, payload) pairs.
struct Recorded {
    std::vector<std::pair<std::string, std::string>> events;
    // The callback captures this, so events land in this object's vector in the order the host
    // sends them.
    UpdaterHost host = UpdaterHost::make("0.3.0", "ru.brastelo.zarvo",
                                         [this](std::string_view event, std::string_view payload) {
                                             events.emplace_back(event, payload);
                                         });
};

TEST(UpdaterHost, StartsIdleWithVersionAndChannel) {
    struct Case {
        std::string_view identifier;
        std::string_view json;
    };
    // Only the ".beta" identifier gives channel "beta"; an unrelated identifier falls back to
    // "stable" like the main one.
    const Case cases[] = {
        {"ru.brastelo.zarvo", R"({"status":"idle","currentVersion":"0.3.0","channel":"stable"})"},
        {"ru.brastelo.zarvo.beta",
         R"({"status":"idle","currentVersion":"0.3.0","channel":"beta"})"},
        {"ru.example.other", R"({"status":"idle","currentVersion":"0.3.0","channel":"stable"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const auto host = UpdaterHost::make("0.3.0", c.identifier, nullptr);
        const auto view = updater::updater_state(host);
        ASSERT_TRUE(view);
        EXPECT_EQ(updater::to_json(*view), c.json);
        // pending answers a result holding an optional; a fresh host has no release pending.
        ASSERT_TRUE(host.pending());
        EXPECT_FALSE(*host.pending());
    }
}

TEST(UpdaterHost, TransitionTableKeepsAndDropsMembers) {
    // Every row starts from a view with every member set and a release pending.
    struct Case {
        const char* name;
        updater::Transition transition;
        UpdaterView expected;
        bool pending_kept;
        bool notes_sent = true;  // false: the returned and sent view leaves them out
    };
    // This is the state the four transitions in the loop below leave: Available 0.3.1 with notes,
    // Downloading from 0, Progress 8 of 10, then Failed with the download error.
    const UpdaterView full{UpdateStatus::error,     "0.3.0", "stable", "0.3.1", "Fixes", 8, 10,
                           "UPDATE_DOWNLOAD_FAILED"};
    const auto with = [&](auto change) {
        UpdaterView v = full;
        change(v);
        return v;
    };
    // Progress adds its amount to the 8 already downloaded (8 + 5 = 13) and replaces or drops the
    // total. The view it sends leaves the notes out, while the stored view keeps them. Checking
    // clears everything past the channel and the pending release; Installing changes only the
    // status.
    const Case cases[] = {
        {"checking",
         transition::Checking{},
         {UpdateStatus::checking, "0.3.0", "stable", {}, {}, {}, {}, {}},
         false},
        {"upToDate", transition::UpToDate{}, with([](UpdaterView& v) {
             v.status = UpdateStatus::up_to_date;
             v.version.reset();
             v.notes.reset();
         }),
         false},
        {"available without notes", transition::Available{release("0.4.0", std::nullopt)},
         with([](UpdaterView& v) {
             v.status = UpdateStatus::available;
             v.version = "0.4.0";
             v.notes.reset();
         }),
         true},
        {"downloading", transition::Downloading{}, with([](UpdaterView& v) {
             v.status = UpdateStatus::downloading;
             v.downloaded = 0;
             v.total.reset();
             v.error.reset();
         }),
         true},
        {"progress with a total", transition::Progress{5, 40}, with([](UpdaterView& v) {
             v.status = UpdateStatus::downloading;
             v.downloaded = 13;
             v.total = 40;
         }),
         true, false},
        {"progress without a total", transition::Progress{5, std::nullopt},
         with([](UpdaterView& v) {
             v.status = UpdateStatus::downloading;
             v.downloaded = 13;
             v.total.reset();
         }),
         true, false},
        {"installing", transition::Installing{},
         with([](UpdaterView& v) { v.status = UpdateStatus::installing; }), true},
        {"error", transition::Failed{"UPDATE_INSTALL_FAILED"},
         with([](UpdaterView& v) { v.error = "UPDATE_INSTALL_FAILED"; }), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded r;
        for (updater::Transition t :
             {updater::Transition{transition::Available{release("0.3.1", "Fixes")}},
              updater::Transition{transition::Downloading{}},
              updater::Transition{transition::Progress{8, 10}},
              updater::Transition{transition::Failed{"UPDATE_DOWNLOAD_FAILED"}}}) {
            ASSERT_TRUE(r.host.change(std::move(t)));
        }
        // This checks that the setup really produced the full view before the row's own transition
        // runs.
        ASSERT_EQ(updater::updater_state(r.host), full);

        const auto changed = r.host.change(c.transition);
        ASSERT_TRUE(changed);
        UpdaterView sent = c.expected;
        if (!c.notes_sent) sent.notes.reset();
        EXPECT_EQ(*changed, sent);
        EXPECT_EQ(updater::updater_state(r.host), c.expected);
        EXPECT_EQ(r.host.pending()->has_value(), c.pending_kept);
        // Four setup events plus one for the row: each change sends exactly one "updater-state"
        // event, and its payload is the returned view.
        ASSERT_EQ(r.events.size(), 5u);
        EXPECT_EQ(r.events.back().first, "updater-state");
        EXPECT_EQ(r.events.back().second, updater::to_json(*changed));
    }
}

TEST(UpdaterHost, ProgressWithoutDownloadingStartsFromZero) {
    Recorded r;
    // With no Downloading before it, progress counts from zero (0 + 7). Unset members such as
    // total are left out of the JSON.
    const auto view = r.host.change(transition::Progress{7, std::nullopt});
    ASSERT_TRUE(view);
    EXPECT_EQ(view->downloaded, 7u);
    EXPECT_EQ(
        updater::to_json(*view),
        R"({"status":"downloading","currentVersion":"0.3.0","channel":"stable","downloaded":7})");
}

TEST(UpdaterHost, AvailableStoresThePendingReleaseAndWritesEveryMemberInOrder) {
    Recorded r;
    // Non-ASCII text goes into the JSON as is, while the newline and quotes are escaped.
    ASSERT_TRUE(r.host.change(transition::Available{release("0.3.1", "Новое\n\"и\" лучшее")}));
    ASSERT_TRUE(r.host.change(transition::Progress{3, 9}));
    // fail both answers the code as an error and sends the error state.
    const auto failed = r.host.fail("UPDATE_DOWNLOAD_FAILED");
    EXPECT_EQ(failed.error(), "UPDATE_DOWNLOAD_FAILED");
    EXPECT_EQ(r.events.back().second,
              R"({"status":"error","currentVersion":"0.3.0","channel":"stable","version":"0.3.1",)"
              R"("notes":"Новое\n\"и\" лучшее","downloaded":3,"total":9,)"
              R"("error":"UPDATE_DOWNLOAD_FAILED"})");
    EXPECT_EQ(r.host.pending()->value(), release("0.3.1", "Новое\n\"и\" лучшее"));
}

TEST(UpdaterHost, PoisonedDataLockAnswersCoreUnavailableAndSendsNothing) {
    Recorded r;
    ASSERT_TRUE(r.host.change(transition::Checking{}));
    // One event was already sent by the Checking change. After poisoning, every call answers
    // CORE_UNAVAILABLE and the count stays at one.
    r.host.poison_for_test();
    EXPECT_EQ(updater::updater_state(r.host).error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(r.host.change(transition::UpToDate{}).error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(r.host.fail("UPDATE_CHECK_FAILED").error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(r.host.pending().error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(r.events.size(), 1u);
}

TEST(UpdaterHost, BusyLockIsOnlyTriedAndItsPermitTravelsAcrossThreads) {
    const auto host = UpdaterHost::make("0.3.0", "ru.brastelo.zarvo", nullptr);
    // try_busy never waits: it answers an empty result when the lock is held.
    auto permit = host.try_busy();
    ASSERT_TRUE(permit);
    EXPECT_FALSE(host.try_busy());
    const UpdaterHost copy = host;  // copies share the lock
    EXPECT_FALSE(copy.try_busy());
    std::promise<void> end;
    // The permit is moved into the thread's callable. Resetting the emptied optional afterwards
    // does not free the lock; it stays held until the callable is destroyed, which join waits for.
    std::thread task([p = std::move(*permit), ended = end.get_future()] { ended.wait(); });
    permit.reset();
    EXPECT_FALSE(host.try_busy());  // held by the task until it ends
    end.set_value();
    task.join();
    EXPECT_TRUE(copy.try_busy());
}

}  // namespace
