#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/build_config.hpp"
#include "base/https.hpp"
#include "base/json.hpp"
#include "zarvo_testing/files.hpp"

/// The local backend (testing/backend/server.mjs) as a child process of a test program: started
/// on free loopback ports with the build's test certificates, stopped when the object is dropped
/// (or when the test program dies, as the child watches its standard input). It signs in for the
/// build's backend host name.
namespace zarvo_testing {

class LocalBackend {
  public:
    /// Starts `node server.mjs --certs ... --host ... --parent-stdin` with the extra arguments and
    /// waits for its ready line; `ok()` says whether it came.
    explicit LocalBackend(std::vector<std::string> extra = {}) {
        int out[2];
        int in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) return;
        std::vector<std::string> args = {
            "node",          std::string(ZARVO_SOURCE_DIR) + "/testing/backend/server.mjs",
            "--certs",       ZARVO_TEST_CERTS,
            "--host",        std::string(base::BACKEND_HOST),
            "--parent-stdin"};
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("node", argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        if (m_pid < 0) return;
        const auto line = read_line(std::chrono::seconds(60));
        auto ready = base::json::Value::parse(line, nullptr, false);
        if (!ready.is_object()) return;
        port = ready.value("port", 0);
        control_port = ready.value("controlPort", 0);
        handshake_port = ready.value("handshakePort", 0);
        auto client = base::https::Client::create(
            ca_pem(), {std::chrono::seconds(10), std::chrono::seconds(60)});
        if (client) m_control.emplace(std::move(*client));
    }

    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    ~LocalBackend() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        for (const int fd : {m_stdin, m_stdout}) {
            if (fd >= 0) ::close(fd);
        }
    }

    bool ok() const { return port != 0 && m_control.has_value(); }

    /// "https://localhost:" and the API port.
    std::string origin() const { return "https://localhost:" + std::to_string(port); }

    /// The test CA that signed the backend's certificate, and a CA that did not.
    static std::string ca_pem() { return file_text(std::string(ZARVO_TEST_CERTS) + "/ca.pem"); }
    static std::string other_ca_pem() {
        return file_text(std::string(ZARVO_TEST_CERTS) + "/other-ca.pem");
    }

    /// One control request ("/control/..."); the JSON answer, or null when it failed.
    base::json::Value control(base::https::Method method, std::string_view path,
                              const base::json::Value& body = base::json::Value::object()) const {
        base::https::Request request;
        request.method = method;
        request.url = "https://localhost:" + std::to_string(control_port) + std::string(path);
        request.max_body = 64u << 20;
        const std::string text(body.dump());
        if (method == base::https::Method::post) {
            request.body =
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        const auto reply = m_control->perform(request);
        if (!reply || reply->status != 200) return nullptr;
        return base::json::Value::parse(reply->body.text(), nullptr, false);
    }

    /// Scripts the next reply for `path` (see testing/backend/README.md).
    void next(base::json::Value behaviour) const {
        EXPECT_TRUE(control(base::https::Method::post, "/control/next", behaviour).is_object());
    }

    /// The requests received so far, oldest first.
    base::json::Value requests() const {
        return control(base::https::Method::get, "/control/log")["requests"];
    }

    /// TCP connections accepted by the API listener so far.
    long connections() const {
        return control(base::https::Method::get, "/control/stats").value("connections", -1L);
    }

    int port = 0;
    int control_port = 0;
    int handshake_port = 0;

  private:
    std::string read_line(std::chrono::milliseconds limit) {
        std::string line;
        pollfd p{m_stdout, POLLIN, 0};
        while (line.find('\n') == std::string::npos &&
               ::poll(&p, 1, static_cast<int>(limit.count())) == 1) {
            char buffer[256];
            const auto n = ::read(m_stdout, buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    std::optional<base::https::Client> m_control;  // set once the backend is up
};

/// A test suite sharing one local backend, started for the suite, whose operations move on only
/// by "/control/advance". `Base` is the fixture to extend.
template <class Base = ::testing::Test>
class LocalBackendTest : public Base {
  protected:
    // The base's suite comes first and goes last, so fixtures built on it need no set-up of
    // their own.
    static void SetUpTestSuite() {
        Base::SetUpTestSuite();
        ASSERT_TRUE(base::https::global_init());
        backend() = std::make_unique<LocalBackend>(std::vector<std::string>{"--step-ms", "0"});
    }
    static void TearDownTestSuite() {
        backend().reset();
        Base::TearDownTestSuite();
    }

    // Here rather than in the suite's set-up, whose failure would count as skipped tests.
    void SetUp() override {
        Base::SetUp();
        ASSERT_TRUE(backend()->ok());
    }

    static std::unique_ptr<LocalBackend>& backend() {
        static std::unique_ptr<LocalBackend> shared;
        return shared;
    }
};

}  // namespace zarvo_testing
