/*
 * Runs check and install end to end over real HTTPS against a local backend process. The backend
 * serves files from a temporary folder and can be scripted to misbehave on its next request to a
 * path. The suite starts the backend once. Each test plants a 0.3.0 bundle, builds a signed 0.3.1
 * archive and manifest into the served folder, and makes a fetcher that trusts the backend's
 * certificate authority. The tests cover a full update with its progress events, bad feed replies
 * becoming UPDATE_CHECK_FAILED, and incomplete downloads becoming UPDATE_DOWNLOAD_FAILED with
 * nothing installed and the word reopened.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "update_fixture.hpp"
#include "updater/commands.hpp"
#include "updater/https_fetcher.hpp"
#include "zarvo_testing/local_backend.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update_test::bundle_version;
using updater::UpdateStatus;
using zarvo_testing::LocalBackend;
using Value = base::json::Value;

const std::string MANIFEST_PATH = "/desktop-updates/zarvo/latest.json";
const std::string ARCHIVE_PATH = "/desktop-updates/zarvo/zarvo-0.3.1.tgz";

/// The feed served by the local backend from a directory of files, read over the real HTTPS
/// transport; an installed 0.3.0 application beside this test's temporary directory.
class HttpsFeed : public zarvo_testing::TempDirTest {
  protected:
    static void SetUpTestSuite() {
        // HTTPS is set up globally before the backend or any fetcher is made.
        ASSERT_TRUE(base::https::global_init());
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable;
        // afterwards it holds the folder's real name.
        std::string pattern = "/tmp/zarvo_feed.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        s_updates = pattern;
        fs::create_directory(s_updates / "zarvo");
        // The backend serves the updates folder and lives until TearDownTestSuite resets it.
        s_backend = std::make_unique<LocalBackend>(
            std::vector<std::string>{"--step-ms", "0", "--updates", s_updates.string()});
        ASSERT_TRUE(s_backend->ok());
    }
    static void TearDownTestSuite() {
        s_backend.reset();
        fs::remove_all(s_updates);
    }

    void SetUp() override {
        TempDirTest::SetUp();
        ::setenv("TMPDIR", m_dir.c_str(), 1);
        m_signer.emplace(m_dir / "keys");
        m_config = {"ru.brastelo.zarvo", "0.3.0",
                    Value{{"endpoints", Value::array({s_backend->origin() + MANIFEST_PATH})},
                          {"pubkey", m_signer->public_key()},
                          {"requireSignedVersion", true}}};
        m_bundle = update_test::plant_bundle(m_dir / "apps", "0.3.0");
        m_environment.executable = m_bundle / "Contents" / "MacOS" / "zarvo";
        update_test::plant_bundle(m_dir / "release", "0.3.1");
        m_archive = update_test::make_archive(m_dir / "release", {"Zarvo.app"});
        zarvo_testing::plant_file(s_updates / "zarvo" / "zarvo-0.3.1.tgz", m_archive, 0644);
        Value manifest{{"version", "0.3.1"}, {"notes", "Fixes"}, {"channel", "stable"}};
        // The entry is keyed by this build's TARGET and gives the archive's URL on the backend and
        // the signer's signature over the archive bytes with that text.
        manifest["platforms"][base::json::String(updater::TARGET)] = {
            {"url", s_backend->origin() + ARCHIVE_PATH},
            {"signature", m_signer->sign(m_archive, "timestamp:1\tversion:0.3.1")}};
        zarvo_testing::plant_file(s_updates / "zarvo" / "latest.json", std::string(manifest.dump()),
                                  0644);
        auto fetcher = updater::make_https_fetcher(LocalBackend::ca_pem());
        ASSERT_TRUE(fetcher) << fetcher.error();
        m_fetcher = std::move(*fetcher);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        TempDirTest::TearDown();
    }

    base::Result<updater::UpdaterView> check() {
        return updater::updater_check(m_host, m_config, *m_fetcher, m_environment);
    }
    base::Result<updater::UpdaterView> install() {
        return updater::updater_install(m_host, m_fake, m_config, *m_fetcher, m_environment);
    }

    static fs::path s_updates;
    static std::unique_ptr<LocalBackend> s_backend;

    std::optional<update_test::Signer> m_signer;
    updater::AppConfig m_config;
    fs::path m_bundle;
    std::string m_archive;
    updater::Environment m_environment;
    std::unique_ptr<updater::Fetcher> m_fetcher;
    update_test::EventLog m_log;
    update_test::FakeHost m_fake{m_log};
    // Declared after m_log, so the log exists before the host's callback can run. Every event
    // payload is appended to the log as one entry.
    updater::UpdaterHost m_host = updater::UpdaterHost::make(
        "0.3.0", "ru.brastelo.zarvo",
        [this](std::string_view, std::string_view payload) { m_log.add(std::string(payload)); });
};
fs::path HttpsFeed::s_updates;
std::unique_ptr<LocalBackend> HttpsFeed::s_backend;

TEST_F(HttpsFeed, ChecksDownloadsAndInstallsFromTheLocalFeed) {
    const auto checked = check();
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->status, UpdateStatus::available);
    const auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(bundle_version(m_bundle), "0.3.1");

    // Progress: every chunk announces the whole length; the last one completes it.
    std::uint64_t last = 0;
    std::size_t progress = 0;
    for (const auto& entry : m_log.entries()) {
        // Only JSON view entries are parsed; other log entries are skipped.
        if (!entry.starts_with("{")) continue;
        const auto view = Value::parse(entry);
        // The first downloading event, at 0, is left out, so only events after bytes arrived are
        // counted.
        if (view["status"] != "downloading" || view["downloaded"] == 0) continue;
        ++progress;
        EXPECT_EQ(view["total"], m_archive.size());
        EXPECT_GT(view["downloaded"].get<std::uint64_t>(), last);
        last = view["downloaded"];
    }
    EXPECT_GE(progress, 1u);
    EXPECT_EQ(last, m_archive.size());
}

TEST_F(HttpsFeed, FeedThatDoesNotAnswerWellIsACheckFailure) {
    struct Case {
        const char* name;
        Value next;  // the scripted reply; null: none
        bool foreign_roots;
    };
    const Case cases[] = {
        {"stalls past the time-out", Value{{"kind", "stall"}}, false},
        {"not found", Value{{"status", 404}, {"body", "{}"}}, false},
        {"redirects to the manifest",
         Value{{"kind", "redirect"}, {"location", s_backend->origin() + MANIFEST_PATH}}, false},
        {"closes the connection", Value{{"kind", "close"}}, false},
        {"certificate from another authority", nullptr, true},
    };
    // A one-second check time-out makes the stall case fail quickly. It is restored before the
    // final check.
    m_environment.limits.check_timeout = 1s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // next scripts the backend's answer to the next request for that path. The foreign-roots
        // case needs no script, since its fetcher trusts another authority.
        if (!c.next.is_null()) {
            Value next = c.next;
            next["path"] = MANIFEST_PATH;
            s_backend->next(next);
        }
        // A new fetcher for each case, trusting either the backend's authority or another one.
        auto fetcher = updater::make_https_fetcher(c.foreign_roots ? LocalBackend::other_ca_pem()
                                                                   : LocalBackend::ca_pem());
        ASSERT_TRUE(fetcher);
        EXPECT_EQ(updater::updater_check(m_host, m_config, **fetcher, m_environment).error(),
                  "UPDATE_CHECK_FAILED");
    }
    m_environment.limits.check_timeout = updater::Limits{}.check_timeout;
    EXPECT_EQ(check()->status, UpdateStatus::available);  // the feed itself is sound
}

TEST_F(HttpsFeed, DownloadThatDoesNotCompleteIsADownloadFailure) {
    struct Case {
        const char* name;
        Value next;
        std::size_t cap;
    };
    const Case cases[] = {
        {"not found", Value{{"status", 404}, {"body", "missing"}}, 0},
        {"announces more than the cap", nullptr, 1},
        {"stops after announcing its length", Value{{"kind", "declare"}, {"length", 5000}}, 0},
        {"closes the connection", Value{{"kind", "close"}}, 0},
    };
    // Each case first checks again so that a release is pending, then may script one failure on
    // the archive path.
    m_environment.limits.download_timeout = 1s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(check());
        if (!c.next.is_null()) {
            Value next = c.next;
            next["path"] = ARCHIVE_PATH;
            s_backend->next(next);
        }
        // A table cap of 0 means the whole archive size; otherwise the cap is that many bytes
        // short. A cap of 1 makes it size - 1, so the full announced length exceeds it.
        m_environment.limits.download_cap =
            c.cap == 0 ? m_archive.size() : m_archive.size() - c.cap;
        EXPECT_EQ(install().error(), "UPDATE_DOWNLOAD_FAILED");
        // Not even the body of an error reply counts as received.
        EXPECT_EQ(updater::updater_state(m_host)->downloaded, 0u);
        EXPECT_EQ(bundle_version(m_bundle), "0.3.0");
        // A failed download leaves the wallet unlocked and the word open at 0.
        EXPECT_FALSE(m_fake.wallet_locked);
        EXPECT_EQ(m_fake.word->load(), 0u);
    }
}

}  // namespace
