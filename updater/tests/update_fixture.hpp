#pragma once

#include <sodium.h>

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "updater/commands.hpp"
#include "updater/fetcher.hpp"
#include "updater/host_side.hpp"
#include "updater/updater_host.hpp"
#include "zarvo_testing/files.hpp"

/// Shared pieces of the updater tests: minisign keys made at test time, bundle trees, update
/// archives, a scripted feed and a fake desktop host.
namespace update_test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::string text(const std::vector<std::uint8_t>& data) {
    return {data.begin(), data.end()};
}

inline std::string to_base64(std::string_view data) {
    std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                      data.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

inline std::string from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        ADD_FAILURE() << "not base64: " << text;
    }
    out.resize(length);
    return out;
}

/// Runs a program directly; fails the test when it does not exit with 0.
inline void run(std::string program, std::vector<std::string> args) {
    const auto result = base::run_tool({std::move(program), std::move(args)}, {}, {});
    ASSERT_TRUE(result) << result.error();
}

/// A minisign key pair made with Debian's `minisign` in its own directory (no password).
class Signer {
  public:
    explicit Signer(fs::path dir) : m_dir(std::move(dir)) {
        fs::create_directories(m_dir);
        run("/usr/bin/minisign", {"-G", "-W", "-q", "-p", pub().string(), "-s", sec().string()});
    }

    /// The configuration's form of the public key: base64 of the whole key file.
    std::string public_key() const { return to_base64(zarvo_testing::file_text(pub())); }

    /// The manifest's form of a signature of `data`: base64 of the whole .minisig file.
    std::string sign(std::string_view data, const std::string& trusted_comment,
                     bool legacy = false) const {
        const auto message = m_dir / "message";
        const auto signature = m_dir / "message.minisig";
        zarvo_testing::plant_file(message, data, 0600);
        std::vector<std::string> args{"-S", "-q",
                                      "-s", sec().string(),
                                      "-m", message.string(),
                                      "-x", signature.string(),
                                      "-t", trusted_comment};
        if (legacy) args.push_back("-l");
        run("/usr/bin/minisign", args);
        return to_base64(zarvo_testing::file_text(signature));
    }

  private:
    fs::path pub() const { return m_dir / "key.pub"; }
    fs::path sec() const { return m_dir / "key.sec"; }
    fs::path m_dir;
};

/// One row of the signature table: an archive and a signature of the manifest's form, each a
/// mutation of a real minisign signature.
struct SignatureCase {
    std::string name;
    std::string archive;
    std::string signature;
    bool accepted;
};

/// The lines of a signature file (its base64 form), without their line ends.
inline std::vector<std::string> signature_lines(const std::string& signature) {
    std::vector<std::string> lines;
    const std::string file = from_base64(signature);
    for (std::size_t start = 0; start < file.size();) {
        const auto end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        start = end == std::string::npos ? file.size() : end + 1;
    }
    return lines;
}

/// A signature file (base64 form) from its lines, each ended by `line_end`.
inline std::string signature_file(const std::vector<std::string>& lines,
                                  std::string_view line_end = "\n") {
    std::string file;
    for (const auto& line : lines) file += line + std::string(line_end);
    return to_base64(file);
}

/// The signature with the raw bytes of its signature line (algorithm, key id, signature)
/// changed by `change`.
template <class Change>
std::string with_signature_bytes(const std::string& signature, Change change) {
    auto lines = signature_lines(signature);
    std::string raw = from_base64(lines[1]);
    change(raw);
    lines[1] = to_base64(raw);
    return signature_file(lines);
}

/// The signature table for `archive` offered as `version`, signed by `own`; `foreign` is a key
/// the configuration does not trust.
inline std::vector<SignatureCase> signature_cases(const Signer& own, const Signer& foreign,
                                                  const std::string& archive,
                                                  const std::string& version) {
    const std::string comment = "timestamp:1700000000\tversion:" + version;
    const std::string made = own.sign(archive, comment);
    const std::string foreign_made = foreign.sign(archive, comment);
    std::string flipped = archive;
    flipped[flipped.size() / 2] ^= 0x01;
    auto altered = signature_lines(made);
    altered[2] += "0";
    auto unsigned_comment = signature_lines(made);
    unsigned_comment.pop_back();
    const std::string foreign_id = from_base64(signature_lines(foreign_made)[1]).substr(2, 8);
    return {
        {"accepted as made", archive, made, true},
        {"with CRLF line ends", archive, signature_file(signature_lines(made), "\r\n"), true},
        {"version after a space", archive, own.sign(archive, "release version:" + version), true},
        {"one byte of the archive flipped", flipped, made, false},
        {"trusted comment altered", archive, signature_file(altered), false},
        {"another key's signature", archive, foreign_made, false},
        {"another key's id", archive,
         with_signature_bytes(made, [&](std::string& raw) { raw.replace(2, 8, foreign_id); }),
         false},
        {"version missing", archive, own.sign(archive, "timestamp:1700000000"), false},
        {"another version", archive, own.sign(archive, "timestamp:1\tversion:9.9.9"), false},
        {"version only as a prefix", archive,
         own.sign(archive, "timestamp:1\tversion:" + version + "-rc.1"), false},
        {"legacy unhashed signature", archive, own.sign(archive, comment, true), false},
        {"prehashed signature marked legacy", archive,
         with_signature_bytes(made, [](std::string& raw) { raw[1] = 'd'; }), false},
        {"global signature missing", archive, signature_file(unsigned_comment), false},
        {"truncated text", archive, made.substr(0, made.size() / 2), false},
        {"not base64", archive, "%%% not base64 %%%", false},
        {"empty", archive, "", false},
    };
}

/// Plants a bundle "Zarvo.app" under `parent` whose program `zarvo` is an x86-64 executable and
/// whose version file holds `version`, with 8000 bytes that do not compress, so an archive of it
/// is sent in several chunks; returns the bundle path.
inline fs::path plant_bundle(const fs::path& parent, std::string_view version) {
    const auto bundle = parent / "Zarvo.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::create_directories(bundle / "Contents" / "Resources");
    zarvo_testing::plant_file(bundle / "Contents" / "MacOS" / "zarvo",
                              zarvo_testing::file_text("/usr/bin/true"), 0755);
    zarvo_testing::plant_file(bundle / "Contents" / "Resources" / "version", version, 0644);
    std::mt19937 noise(7);
    std::string payload(8000, '\0');
    for (auto& c : payload) c = static_cast<char>(noise());
    zarvo_testing::plant_file(bundle / "Contents" / "Resources" / "payload", payload, 0644);
    zarvo_testing::plant_link("version", bundle / "Contents" / "Resources" / "current");
    return bundle;
}

/// The version a planted bundle holds ("" when it has none).
inline std::string bundle_version(const fs::path& bundle) {
    return zarvo_testing::file_text(bundle / "Contents" / "Resources" / "version");
}

/// A gzip tar of the entries of `root` named in `top_level`, made with tar's `flags` besides.
inline std::string make_archive(const fs::path& root, std::vector<std::string> top_level,
                                std::vector<std::string> flags = {}) {
    const auto archive = root.parent_path() / (root.filename().string() + ".tgz");
    std::vector<std::string> args = std::move(flags);
    args.insert(args.end(), {"-czf", archive.string(), "-C", root.string()});
    args.insert(args.end(), top_level.begin(), top_level.end());
    run("/usr/bin/tar", args);
    return zarvo_testing::file_text(archive);
}

/// One scripted answer of the feed.
struct Reply {
    std::vector<std::uint8_t> body;
    /// Chunk lengths in order, cut to the body; the rest of the body comes as one last chunk.
    std::vector<std::size_t> chunks;
    std::optional<std::uint64_t> total;
    /// The fetcher's failure after the chunks above, instead of the rest of the body.
    std::optional<base::Code> failure;
};

/// A feed answering from a table of addresses; it can hold a request until the test releases
/// it, and records what each request asked for.
class FakeFetcher : public updater::Fetcher {
  public:
    struct Request {
        std::string url;
        std::chrono::milliseconds timeout;
        std::size_t cap;
    };

    void serve(const std::string& url, Reply reply) {
        std::lock_guard lock(m_mutex);
        m_replies[url] = std::move(reply);
    }

    /// The next request to `url` waits inside `get` until `release`.
    void hold(const std::string& url) {
        std::lock_guard lock(m_mutex);
        m_held = url;
        m_waiting = false;
        m_released = false;
    }
    /// Returns once the held request has arrived and waits.
    void wait_until_held() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    base::Result<std::vector<std::uint8_t>> get(std::string_view url,
                                                std::chrono::milliseconds timeout, std::size_t cap,
                                                const OnChunk& on_chunk) override {
        Reply reply;
        {
            std::unique_lock lock(m_mutex);
            m_requests.push_back({std::string(url), timeout, cap});
            if (m_held == url) {
                m_held.reset();
                m_waiting = true;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_released; });
            }
            const auto it = m_replies.find(std::string(url));
            if (it == m_replies.end()) return std::unexpected(base::Code{"not found"});
            reply = it->second;
        }
        std::size_t sent = 0;
        for (auto length : reply.chunks) {
            length = std::min(length, reply.body.size() - sent);
            if (length == 0) break;
            if (sent + length > cap) return std::unexpected(base::Code{"too large"});
            if (on_chunk) on_chunk(length, reply.total);
            sent += length;
        }
        if (reply.failure) return std::unexpected(*reply.failure);
        if (reply.body.size() > cap) return std::unexpected(base::Code{"too large"});
        if (sent < reply.body.size() && on_chunk) on_chunk(reply.body.size() - sent, reply.total);
        return reply.body;
    }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Reply> m_replies;
    std::vector<Request> m_requests;
    std::optional<std::string> m_held;
    bool m_waiting = false;
    bool m_released = false;
};

/// What the page would have been sent, in order: "updater-state" payloads and markers of the
/// fake host's own steps ("epoch", "wallet-state", "restart").
class EventLog {
  public:
    void add(std::string entry) {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

/// The desktop host as the install sees it.
class FakeHost : public updater::HostSide {
  public:
    explicit FakeHost(EventLog& log) : m_log(log) {}

    std::shared_ptr<updater::Admission> word = updater::Admission::make();
    bool pending_operations = false;
    bool poisoned = false;
    bool wallet_locked = false;
    std::uint64_t epoch = 0;
    std::optional<fs::path> restarted_into;
    /// What the next restart answers; success stands for a replacement.
    base::Status restart_result;

    std::shared_ptr<updater::Admission> admission() override { return word; }
    base::Result<bool> has_pending_operations() override {
        if (poisoned) return std::unexpected(base::Code{"CORE_UNAVAILABLE"});
        return pending_operations;
    }
    void raise_epoch() override {
        ++epoch;
        m_log.add("epoch");
    }
    base::Status lock_wallet_and_emit() override {
        if (poisoned) return std::unexpected(base::Code{"CORE_UNAVAILABLE"});
        wallet_locked = true;
        m_log.add("wallet-state");
        return {};
    }
    base::Status restart(const fs::path& executable) override {
        restarted_into = executable;
        m_log.add("restart");
        return restart_result;
    }

  private:
    EventLog& m_log;
};

inline const std::string FEED = "https://updates.test/desktop-updates/zarvo/latest.json";
inline const std::string ARCHIVE_URL = "https://updates.test/desktop-updates/zarvo/zarvo.tgz";

/// A feed with a trusted key, the configuration that points at it, an updater host whose events
/// land in a log, and the environment of an application that is not installed anywhere.
class FeedTest : public zarvo_testing::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_signer.emplace(m_dir / "keys");
        m_config = {"ru.brastelo.zarvo", "0.3.0",
                    base::json::Value{{"endpoints", base::json::Value::array({FEED})},
                                      {"pubkey", m_signer->public_key()},
                                      {"requireSignedVersion", true}}};
    }

    /// A manifest offering `version` at ARCHIVE_URL with `signature`; `changes` are merged over
    /// its top level (a null member is removed).
    static std::string manifest(const std::string& version, const std::string& signature,
                                const base::json::Value& changes = base::json::Value::object()) {
        base::json::Value m{{"version", version},
                            {"notes", "Fixes"},
                            {"pub_date", "2025-01-01T00:00:00Z"},
                            {"channel", "stable"}};
        m["platforms"][base::json::String(updater::TARGET)] = {{"url", ARCHIVE_URL},
                                                               {"signature", signature}};
        m.merge_patch(changes);
        return std::string(m.dump());
    }

    void serve_manifest(const std::string& body) {
        m_fetcher.serve(FEED, {bytes(body), {}, {}, {}});
    }

    /// The log in short form: each "updater-state" as its status with "downloaded/total" and
    /// the error when present; the fake host's own steps as they are.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const auto& entry : m_log.entries()) {
            if (!entry.starts_with("{")) {
                out.push_back(entry);
                continue;
            }
            const auto view = base::json::Value::parse(entry);
            std::string step = view["status"];
            if (view.contains("downloaded")) step += " " + view["downloaded"].dump();
            if (view.contains("total")) step += "/" + view["total"].dump();
            if (view.contains("error")) step += " " + view["error"].get<std::string>();
            out.push_back(step);
        }
        return out;
    }

    std::optional<Signer> m_signer;
    updater::AppConfig m_config;
    FakeFetcher m_fetcher;
    EventLog m_log;
    updater::UpdaterHost m_host = updater::UpdaterHost::make(
        "0.3.0", "ru.brastelo.zarvo",
        [this](std::string_view, std::string_view payload) { m_log.add(std::string(payload)); });
    updater::Environment m_environment;
};

}  // namespace update_test
