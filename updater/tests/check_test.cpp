/*
 * Drives updater_check against the scripted fetcher of the FeedTest fixture and checks, for each
 * kind of feed reply, the events sent, the state left in the host, and whether a release stays
 * pending. A check logs "checking" and then one outcome. The last logged entry must equal the JSON
 * of the state the host then reports, and the returned result must agree with that state. Further
 * tests cover falling back across endpoints, configuration refusals that keep an earlier release,
 * a poisoned host, and a second command refused as busy while the first waits inside its fetch.
 */
#include <gtest/gtest.h>

#include <thread>

#include "update_fixture.hpp"
#include "updater/commands.hpp"

namespace {

using update_test::bytes;
using update_test::FEED;
using update_test::Reply;
using Value = base::json::Value;

class Check : public update_test::FeedTest {
  protected:
    base::Result<updater::UpdaterView> check() {
        return updater::updater_check(m_host, m_config, m_fetcher, m_environment);
    }
};

TEST_F(Check, OutcomeTable) {
    struct Case {
        const char* name;
        Reply feed;
        std::vector<std::string> steps;
        bool pending;
    };
    // A reply carrying only the body: no chunk sizes, no announced total and no transport error.
    const auto served = [](std::string body) { return Reply{bytes(body), {}, {}, {}}; };
    // A manifest with one more member, nested `depth` deep, first at its top level.
    const auto with_nested_member = [](std::size_t depth) {
        // Opens the object with member "x" holding `depth` nested arrays, then appends the normal
        // manifest without its leading brace. The deep value therefore comes before every known
        // member; depth 2, for example, gives {"x":[[]], followed by the manifest's members.
        return "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "," +
               manifest("0.3.1", "c2ln").substr(1);
    };
    // This build's platform entry is null while another platform has a complete entry, so nothing
    // is offered here and the check reports upToDate.
    const std::string other_platform =
        manifest("0.3.1", "c2ln",
                 Value{{"platforms",
                        {{std::string(updater::TARGET), nullptr},
                         {"windows-x86_64", {{"url", "https://h/a"}, {"signature", "c2ln"}}}}}});
    const Case cases[] = {
        {"newer release", served(manifest("0.3.1", "c2ln")), {"checking", "available"}, true},
        {"newer by build metadata only",
         served(manifest("0.3.0+2", "c2ln")),
         {"checking", "available"},
         true},
        {"same version", served(manifest("0.3.0", "c2ln")), {"checking", "upToDate"}, false},
        {"older version", served(manifest("0.2.0", "c2ln")), {"checking", "upToDate"}, false},
        {"no entry for this platform", served(other_platform), {"checking", "upToDate"}, false},
        {"no channel",
         served(manifest("0.3.1", "c2ln", Value{{"channel", nullptr}})),
         {"checking", "error UPDATE_CHANNEL_MISMATCH"},
         false},
        {"beta on stable",
         served(manifest("0.3.1", "c2ln", Value{{"channel", "beta"}})),
         {"checking", "error UPDATE_CHANNEL_MISMATCH"},
         false},
        {"channel not a string",
         served(manifest("0.3.1", "c2ln", Value{{"channel", Value::array({"stable"})}})),
         {"checking", "error UPDATE_CHANNEL_MISMATCH"},
         false},
        {"download over http",
         served(manifest("0.3.1", "c2ln",
                         Value{{"platforms",
                                {{std::string(updater::TARGET),
                                  {{"url", "http://updates.test/zarvo.tgz"}}}}}})),
         {"checking", "error UPDATE_CHANNEL_MISMATCH"},
         false},
        {"malformed manifest",
         served("{\"version\":"),
         {"checking", "error UPDATE_CHECK_FAILED"},
         false},
        // Refused while it is read: kept whole, it would be copied recursively by the install.
        {"unknown member nested 200,000 deep",
         served(with_nested_member(200'000)),
         {"checking", "error UPDATE_CHECK_FAILED"},
         false},
        {"unknown member nested 500,000 deep",
         served(with_nested_member(500'000)),
         {"checking", "error UPDATE_CHECK_FAILED"},
         false},
        {"feed stalls past the time-out",
         Reply{{}, {}, {}, base::Code{"timed out"}},
         {"checking", "error UPDATE_CHECK_FAILED"},
         false},
        {"feed answers with a failure status",
         Reply{{}, {}, {}, base::Code{"HTTP 404"}},
         {"checking", "error UPDATE_CHECK_FAILED"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier check left a release pending; every outcome but a failed configuration
        // drops it.
        serve_manifest(manifest("0.3.1", "c2ln"));
        ASSERT_TRUE(check());
        m_fetcher.serve(FEED, c.feed);
        // Only the steps logged after this point belong to the check under test; the priming
        // check's steps are cut off below.
        const auto entries_before = m_log.size();

        const auto result = check();

        auto steps = this->steps();
        steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(entries_before));
        EXPECT_EQ(steps, c.steps);
        const auto view = updater::updater_state(m_host);
        ASSERT_TRUE(view);
        // The host's last event must be exactly the serialized view it now reports, so the events
        // and the stored state cannot drift apart.
        EXPECT_EQ(updater::to_json(*view), m_log.entries().back());
        // On error the result carries the same code as the view; on any other outcome it is the
        // view itself.
        if (view->status == updater::UpdateStatus::error) {
            EXPECT_EQ(result.error(), *view->error);
        } else {
            EXPECT_EQ(result, *view);
        }
        EXPECT_EQ(view->version.has_value(), c.pending);
        // pending() wraps an optional release; the inner optional is what says whether a release
        // is still held.
        EXPECT_EQ(m_host.pending()->has_value(), c.pending);
    }
}

TEST_F(Check, AvailableViewCarriesTheOfferedRelease) {
    serve_manifest(manifest("0.3.1", "c2ln"));
    const auto view = check();
    ASSERT_TRUE(view);
    EXPECT_EQ(updater::to_json(*view),
              R"({"status":"available","currentVersion":"0.3.0","channel":"stable",)"
              R"("version":"0.3.1","notes":"Fixes"})");
    const auto pending = m_host.pending();
    ASSERT_TRUE(pending && *pending);
    EXPECT_EQ((*pending)->download_url, update_test::ARCHIVE_URL);
    const auto requests = m_fetcher.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, FEED);
    // The feed request uses a 120-second time-out and MANIFEST_LIMIT as its byte cap.
    EXPECT_EQ(requests[0].timeout, std::chrono::seconds(120));
    EXPECT_EQ(requests[0].cap, updater::MANIFEST_LIMIT);
}

TEST_F(Check, EndpointsAreTriedInTurnUntilOneAnswers) {
    // Nothing is served at the first endpoint, so the check must fall through to FEED, and both
    // endpoints are requested.
    m_config.updater->at("endpoints") = Value::array({"https://down.test/latest.json", FEED});
    serve_manifest(manifest("0.3.1", "c2ln"));
    EXPECT_EQ(check()->status, updater::UpdateStatus::available);
    EXPECT_EQ(m_fetcher.requests().size(), 2u);
}

TEST_F(Check, RefusedConfigurationKeepsAnEarlierPendingRelease) {
    serve_manifest(manifest("0.3.1", "c2ln"));
    ASSERT_TRUE(check());
    (*m_config.updater)["dangerousAcceptInvalidCerts"] = true;
    EXPECT_EQ(check().error(), "UPDATE_CONFIG_INVALID");
    EXPECT_EQ(steps(),
              (std::vector<std::string>{"checking", "available", "error UPDATE_CONFIG_INVALID"}));
    EXPECT_TRUE(m_host.pending()->has_value());
    EXPECT_EQ(m_fetcher.requests().size(), 1u);
}

TEST_F(Check, UnreadablePublicKeyIsAConfigurationFailureAfterChecking) {
    // The key is read only after the "checking" event, so the failure appears as a logged step,
    // yet no request goes out.
    m_config.updater->at("pubkey") = "not a minisign key";
    EXPECT_EQ(check().error(), "UPDATE_CONFIG_INVALID");
    EXPECT_EQ(steps(), (std::vector<std::string>{"checking", "error UPDATE_CONFIG_INVALID"}));
    EXPECT_TRUE(m_fetcher.requests().empty());
}

TEST_F(Check, PoisonedStateAnswersCoreUnavailableWithoutEvents) {
    // A poisoned host answers without logging anything. It must still give back the busy permit,
    // which try_busy then takes.
    m_host.poison_for_test();
    serve_manifest(manifest("0.3.1", "c2ln"));
    EXPECT_EQ(check().error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(m_log.size(), 0u);
    EXPECT_TRUE(m_host.try_busy());  // given back
}

TEST_F(Check, SecondCheckWhileTheFirstWaitsIsBusyAndSilent) {
    serve_manifest(manifest("0.3.1", "c2ln"));
    // hold makes the feed fetch block until release(), so the first check stays in "checking"
    // while the others run.
    m_fetcher.hold(FEED);
    std::thread first([&] { EXPECT_EQ(check()->status, updater::UpdateStatus::available); });
    m_fetcher.wait_until_held();

    // The second check and an install are both refused as busy and log nothing. The state still
    // reads checking.
    EXPECT_EQ(check().error(), "UPDATE_BUSY");
    // The install gets a fake wallet host of its own; only its refusal is checked here.
    update_test::FakeHost host(m_log);
    EXPECT_EQ(updater::updater_install(m_host, host, m_config, m_fetcher, m_environment).error(),
              "UPDATE_BUSY");
    EXPECT_EQ(steps(), std::vector<std::string>{"checking"});
    EXPECT_EQ(updater::updater_state(m_host)->status, updater::UpdateStatus::checking);

    m_fetcher.release();
    first.join();
    EXPECT_EQ(steps(), (std::vector<std::string>{"checking", "available"}));
    // Once the first check returns, the busy permit is free again.
    EXPECT_TRUE(m_host.try_busy());
}

}  // namespace
