/*
 * Exercises desktop::Api against a LocalBackend that the suite starts once and shares across its
 * tests. Each test builds a client with the api() helper, pointing it at the backend origin and
 * trusting the test CA. It scripts the next reply with s_backend->next() and then checks the
 * result code and status, or the requests and connections the backend logged.
 * base::https::global_init() is called before any Api::create(), both in suite setup and in the
 * two ApiSettings tests that run without the fixture.
 */
#include "desktop/api.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/build_config.hpp"
#include "zarvo_testing/local_backend.hpp"

namespace {

using base::https::Method;
using desktop::Api;
using namespace std::chrono_literals;
using zarvo_testing::LocalBackend;

// Generous default limits, so only the tests that pass their own short timeouts can fail by timing
// out.
constexpr base::https::Timeouts SLOW{10s, 20s};

// Sets environment variables for the life of the object.
class ScopedEnv {
  public:
    // Each variable's prior value is saved before it is overwritten, with nullopt meaning it was
    // unset. The names are kept as raw pointers, so they must outlive the object; every caller
    // here passes string literals.
    ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, value.c_str(), 1);
        }
    }
    // Variables that were set before are put back, and ones that did not exist are removed rather
    // than left as empty strings.
    ~ScopedEnv() {
        for (const auto& [name, old] : m_saved) {
            if (old) {
                ::setenv(name, old->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// A loopback port nothing listens on: bound, read and closed again.
int dead_port() {
    // The address is zero-initialised, so sin_port is 0 and bind lets the kernel pick a free
    // loopback port. getsockname then reads back which port was chosen, and closing the socket
    // leaves nothing listening there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(fd);
    // The port comes back in network byte order, hence ntohs.
    return ntohs(address.sin_port);
}

class ApiTest : public ::testing::Test {
  protected:
    // One backend serves every test in the suite, so tests compare against snapshots of its
    // counters and logs rather than absolute values.
    static void SetUpTestSuite() {
        ASSERT_TRUE(base::https::global_init());
        s_backend = std::make_unique<LocalBackend>(std::vector<std::string>{"--step-ms", "0"});
        ASSERT_TRUE(s_backend->ok());
    }
    static void TearDownTestSuite() { s_backend.reset(); }

    // Roots default to the test CA so a TLS handshake with the backend succeeds; tests swap in
    // other roots to force a certificate failure.
    static Api api(base::https::Timeouts timeouts = SLOW,
                   std::string roots = LocalBackend::ca_pem()) {
        auto a = Api::create({s_backend->origin(), std::move(roots), timeouts});
        EXPECT_TRUE(a) << a.error();
        return std::move(*a);
    }

    // ASSERT_FALSE only returns from this helper, not from the calling test. The streamed
    // reply->text() is evaluated only when the assertion fails, that is, when the reply holds a
    // body.
    static void expect_error(const Api::Reply& reply, std::string_view code, long status) {
        ASSERT_FALSE(reply) << reply->text();
        EXPECT_EQ(reply.error().code, code);
        EXPECT_EQ(reply.error().status, status);
    }

    // The names of the headers of the last request received.
    static std::vector<std::string> last_header_names() {
        const auto requests = s_backend->requests();
        std::vector<std::string> names;
        // Each logged header is a [name, value] pair, so h[0] is the name. back() requires that at
        // least one request has been logged.
        for (const auto& h : requests.back()["headers"]) names.push_back(h[0]);
        return names;
    }

    static std::unique_ptr<LocalBackend> s_backend;
};
// Out-of-class definition of the static member; it stays null until SetUpTestSuite runs.
std::unique_ptr<LocalBackend> ApiTest::s_backend;

// Pins the defaults: 5 s connect, 30 s overall, a 1 MiB reply cap, an HTTPS origin on the backend
// host with no trailing slash, and the bundled roots. Creating a client from these defaults must
// also succeed.
TEST(ApiSettings, BuiltInValuesArePinned) {
    const auto s = Api::built_in();
    EXPECT_EQ(s.timeouts.connect, 5s);
    EXPECT_EQ(s.timeouts.overall, 30s);
    EXPECT_EQ(Api::MAX_REPLY, 1'048'576u);
    EXPECT_EQ(s.base, base::BACKEND_ORIGIN);
    EXPECT_TRUE(s.base.starts_with("https://" + std::string(base::BACKEND_HOST)));
    EXPECT_FALSE(s.base.ends_with("/"));
    EXPECT_EQ(s.roots_pem, base::backend_roots_pem());
    ASSERT_TRUE(base::https::global_init());
    EXPECT_TRUE(Api::create());
}

TEST(ApiSettings, RootsThatCannotBeLoadedFailTheClient) {
    ASSERT_TRUE(base::https::global_init());
    // A roots string that is not PEM makes creation itself fail, before any request is made.
    const auto a = Api::create({"https://localhost", "no certificate here", SLOW});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "HTTP_INIT_FAILED");
}

TEST_F(ApiTest, ErrorStatusAndBodyGiveTheCode) {
    struct Case {
        int status;
        std::string body;
        std::string_view code;
    };
    // Mapping rules shown by these cases: 401 always gives SESSION_EXPIRED whatever the body says.
    // 403 passes WALLET_UNREGISTERED through but turns any other code into ACCESS_DENIED. A 5xx
    // gives API_UNAVAILABLE unless a known code is passed. Anything else gives API_REJECTED. The
    // reported status is always the HTTP status, including 302.
    std::vector<Case> cases = {
        {404, R"({"error":{"code":"NOT_FOUND"}})", "NOT_FOUND"},
        // "NOT_FOUND" counts only with 404.
        {400, R"({"error":{"code":"NOT_FOUND"}})", "API_REJECTED"},
        {404, "", "API_REJECTED"},
        // A passed-through code wins over the status.
        {500, R"({"error":{"code":"ACCOUNT_CONFLICT"}})", "ACCOUNT_CONFLICT"},
        {401, R"({"error":{"code":"TOKEN_REVOKED"}})", "SESSION_EXPIRED"},
        {401, "", "SESSION_EXPIRED"},
        {403, R"({"error":{"code":"WALLET_UNREGISTERED"}})", "WALLET_UNREGISTERED"},
        {403, R"({"error":{"code":"FORBIDDEN"}})", "ACCESS_DENIED"},
        {503, "<html>busy</html>", "API_UNAVAILABLE"},
        {500, "", "API_UNAVAILABLE"},
        {422, R"({"error":{"code":"SOMETHING_ELSE"}})", "API_REJECTED"},
        // Malformed error bodies fall to the status.
        {409, R"({"error":{"code":7}})", "API_REJECTED"},
        {409, R"({"error":"TRANSFER_PENDING"})", "API_REJECTED"},
        {409, R"({"error":{"code":"transfer_pending"}})", "API_REJECTED"},
        {409, R"({"error":{"code":"TRANSFER_PENDING"}} trailing)", "API_REJECTED"},
        {409, R"({"code":"TRANSFER_PENDING"})", "API_REJECTED"},
        {418, "I'm a teapot", "API_REJECTED"},
        {302, "", "API_REJECTED"},
    };
    // Every code in this list must pass through unchanged with a 409, even when the body has extra
    // members such as "x".
    for (const std::string_view code :
         {"STALE_NONCE", "RATE_LIMITED", "DRAFT_EXPIRED", "SELF_TRANSFER", "INVALID_AMOUNT",
          "DRAFT_CANCELLED", "DRAFT_NOT_READY", "INVALID_ADDRESS", "ACCOUNT_CONFLICT",
          "TRANSFER_PENDING", "OPERATION_PENDING", "INSUFFICIENT_FUNDS", "INVALID_ACCESS_CODE",
          "WALLET_UNREGISTERED", "RECIPIENT_FORBIDDEN", "INSUFFICIENT_BALANCE",
          "WALLET_UPDATE_REQUIRED", "ZARVO_WALLET_NOT_ROUTED"}) {
        cases.push_back({409, R"({"error":{"code":")" + std::string(code) + R"("},"x":1})", code});
    }
    const auto a = api();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        // The scripted reply applies to the next request on that path, so each case is consumed by
        // exactly one request.
        s_backend->next({{"path", "/v1/profile"}, {"status", c.status}, {"body", c.body}});
        expect_error(a.request(Method::get, "/v1/profile", "token", std::nullopt), c.code,
                     c.status);
    }
}

TEST_F(ApiTest, SuccessGivesTheBodyPossiblyEmpty) {
    struct Case {
        int status;
        std::string body;
    };
    // Any 2xx status, including 299, counts as success, and the body is returned as is, even when
    // it is empty.
    const Case cases[] = {{200, R"({"balance":"5"})"}, {200, ""}, {204, ""}, {299, "x"}};
    const auto a = api();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        s_backend->next({{"path", "/v1/zarvo/balance"}, {"status", c.status}, {"body", c.body}});
        const auto reply = a.request(Method::get, "/v1/zarvo/balance", "token", std::nullopt);
        ASSERT_TRUE(reply) << reply.error().code;
        EXPECT_EQ(reply->text(), c.body);
    }
}

TEST_F(ApiTest, BadPathsAndTokensAreRefusedWithoutAConnection) {
    const auto a = api();
    // The snapshots are taken after the client exists, so only the refused calls below could move
    // them. The equal counts checked afterwards prove no connection was opened.
    const long connections = s_backend->connections();
    const auto logged = s_backend->requests().size();
    // Accepted paths start with "/v1/" and contain no query, fragment or backslash. A bare "/v1",
    // another version, a relative or absolute URL, and the empty string are all refused with
    // status 0.
    for (const std::string_view path :
         {"/v1/operations/abc?x=1", "/v1/operations/abc#top", "/v1/operations\\abc", "/v1",
          "/v2/profile", "v1/profile/", "https://elsewhere/v1/profile", ""}) {
        SCOPED_TRACE(path);
        expect_error(a.request(Method::get, path, std::nullopt, std::nullopt), "API_UNAVAILABLE",
                     0);
        expect_error(a.post(path, std::nullopt, base::json::Value::object()), "API_UNAVAILABLE", 0);
    }
    using namespace std::string_view_literals;
    // CR, LF, NUL, DEL and ESC in a token are refused locally, which keeps header injection out of
    // the request.
    for (const std::string_view token :
         {"abc\ndef"sv, "abc\rdef"sv, "a\0b"sv, "abc\x7f"sv, "abc\x1b"sv}) {
        SCOPED_TRACE(token);
        expect_error(a.request(Method::get, "/v1/profile", token, std::nullopt), "API_UNAVAILABLE",
                     0);
    }
    EXPECT_EQ(s_backend->connections(), connections);
    EXPECT_EQ(s_backend->requests().size(), logged);

    // A tab and bytes above 0x7F pass the check and reach the backend (which refuses the token).
    expect_error(a.request(Method::get, "/v1/profile", "abc\tdef\xc3\xa9", std::nullopt),
                 "SESSION_EXPIRED", 401);
}

TEST_F(ApiTest, HeadersComeInOrderWithTheWalletMarkerOnlyOnTheChallengePath) {
    struct Case {
        Method method;
        std::string_view path;
        std::optional<std::string_view> token;
        std::vector<std::string> headers;
    };
    // Header order is Host, content-type, an optional marker or authorization, accept, then
    // Content-Length for POSTs only. The marker appears only for the exact "/v1/auth/challenge";
    // the trailing-slash variant does not get it.
    const std::vector<std::string> marked = {"Host", "content-type", "x-zarvo-wallet", "accept",
                                             "Content-Length"};
    const std::vector<std::string> posted = {"Host", "content-type", "accept", "Content-Length"};
    const Case cases[] = {
        {Method::post, "/v1/auth/challenge", std::nullopt, marked},
        {Method::post, "/v1/auth/challenge/", std::nullopt, posted},
        {Method::post, "/v1/auth/verify", std::nullopt, posted},
        {Method::post,
         "/v1/auth/logout",
         "tok",
         {"Host", "content-type", "authorization", "accept", "Content-Length"}},
        {Method::get,
         "/v1/zarvo/history",
         "tok",
         {"Host", "content-type", "authorization", "accept"}},
    };
    const auto a = api();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto reply = c.method == Method::get
                               ? a.request(c.method, c.path, c.token, std::nullopt)
                               : a.post(c.path, c.token, base::json::Value::object());
        (void)reply;
        EXPECT_EQ(last_header_names(), c.headers);
        // Values are checked only for headers actually present, so a missing header shows up in
        // the name comparison above, not here.
        const std::map<std::string, std::string> values = {{"content-type", "application/json"},
                                                           {"x-zarvo-wallet", "1"},
                                                           {"authorization", "Bearer tok"},
                                                           {"accept", "*/*"}};
        const auto requests = s_backend->requests();
        for (const auto& h : requests.back()["headers"]) {
            const auto expected = values.find(h[0]);
            if (expected != values.end()) {
                EXPECT_EQ(h[1], expected->second);
            }
        }
    }
}

TEST_F(ApiTest, PostWritesCompactJsonWithSortedKeys) {
    // Keys are sorted at every depth, including inside objects nested in arrays, and no whitespace
    // is written. For example, "approval":{"z":1,"a":[{"y":true,"b":null}]} is sent as
    // {"a":[{"b":null,"y":true}],"z":1}.
    base::json::Value value = {{"signature", "0xab"},
                               {"approval", {{"z", 1}, {"a", {{{"y", true}, {"b", nullptr}}}}}},
                               {"amount", "10"}};
    s_backend->next({{"path", "/v1/echo"}, {"status", 200}, {"body", "{}"}});
    ASSERT_TRUE(api().post("/v1/echo", std::nullopt, value));
    EXPECT_EQ(s_backend->requests().back()["body"],
              R"({"amount":"10","approval":{"a":[{"b":null,"y":true}],"z":1},"signature":"0xab"})");

    const long connections = s_backend->connections();
    // A string that is not valid UTF-8 (a lone 0xFF byte) cannot be serialised, so the post fails
    // with status 0 and no new connection.
    expect_error(api().post("/v1/echo", std::nullopt, {{"bad", "\xff"}}), "API_UNAVAILABLE", 0);
    EXPECT_EQ(s_backend->connections(), connections);
}

TEST_F(ApiTest, RequestSendsTheBodyItTookOver) {
    s_backend->next({{"path", "/v1/auth/verify"}, {"status", 200}, {"body", "{}"}});
    // The raw request overload takes a Secret body by move and sends its bytes verbatim, without
    // re-encoding them.
    base::Secret body(std::string_view(R"({"challengeId":"c"})"));
    ASSERT_TRUE(api().request(Method::post, "/v1/auth/verify", std::nullopt, std::move(body)));
    EXPECT_EQ(s_backend->requests().back()["body"], R"({"challengeId":"c"})");
}

TEST_F(ApiTest, ReplyCapIsCheckedOnTheDeclaredLengthAndWhileReading) {
    struct Case {
        const char* kind;
        std::size_t length;
        bool ok;
    };
    // Each case tests the 1,048,576-byte cap on one side of its edge. A chunked body exactly at
    // the cap is accepted and returned whole, while one byte more is refused once reading passes
    // the cap.
    const Case cases[] = {
        // Announces one byte too many and sends nothing: refused without waiting for the body.
        {"declare", Api::MAX_REPLY + 1, false},
        {"chunked", Api::MAX_REPLY + 1, false},
        {"chunked", Api::MAX_REPLY, true},
    };
    const auto a = api();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.length));
        s_backend->next({{"path", "/v1/zarvo/history"}, {"kind", c.kind}, {"length", c.length}});
        const auto reply = a.request(Method::get, "/v1/zarvo/history", "tok", std::nullopt);
        if (c.ok) {
            ASSERT_TRUE(reply) << reply.error().code;
            EXPECT_EQ(reply->size(), c.length);
        } else {
            expect_error(reply, "API_UNAVAILABLE", 0);
        }
    }
}

// Exactly one request is logged, and it is for the original path. This shows the Location target
// was never fetched and the 3xx was reported as a rejection.
TEST_F(ApiTest, RedirectIsNotFollowed) {
    s_backend->next({{"path", "/v1/profile"},
                     {"kind", "redirect"},
                     {"location", s_backend->origin() + "/v1/balances"}});
    const auto logged = s_backend->requests().size();
    expect_error(api().request(Method::get, "/v1/profile", "tok", std::nullopt), "API_REJECTED",
                 302);
    const auto requests = s_backend->requests();
    ASSERT_EQ(requests.size(), logged + 1);
    EXPECT_EQ(requests.back()["path"], "/v1/profile");
}

TEST_F(ApiTest, StallsSilentHandshakesAndDroppedConnectionsFail) {
    // A reply that never arrives and a connection dropped mid-request both end as API_UNAVAILABLE
    // with status 0 under the short limits.
    const auto a = api({300ms, 300ms});
    s_backend->next({{"path", "/v1/profile"}, {"kind", "stall"}});
    expect_error(a.request(Method::get, "/v1/profile", "tok", std::nullopt), "API_UNAVAILABLE", 0);
    s_backend->next({{"path", "/v1/profile"}, {"kind", "close"}});
    expect_error(a.request(Method::get, "/v1/profile", "tok", std::nullopt), "API_UNAVAILABLE", 0);

    const auto handshakes = [] {
        return s_backend->control(Method::get, "/control/stats")["handshakeConnections"]
            .get<long>();
    };
    const long before = handshakes();
    // handshake_port accepts TCP but is served by the backend's handshake counter. The count
    // rising by one confirms the client really connected and then failed during the handshake,
    // rather than failing before connecting.
    auto silent = Api::create({"https://localhost:" + std::to_string(s_backend->handshake_port),
                               LocalBackend::ca_pem(),
                               {300ms, 20s}});
    ASSERT_TRUE(silent);
    expect_error(silent->request(Method::get, "/v1/profile", "tok", std::nullopt),
                 "API_UNAVAILABLE", 0);
    EXPECT_EQ(handshakes(), before + 1);
}

TEST_F(ApiTest, ProxyVariablesAreIgnored) {
    // Every proxy variable points at a port with no listener, and NO_PROXY exempts nothing. If the
    // client used a proxy it would fail with status 0; reaching the backend's 401 shows it
    // connected directly.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(dead_port());
    const ScopedEnv env{{"https_proxy", proxy}, {"HTTPS_PROXY", proxy}, {"http_proxy", proxy},
                        {"ALL_PROXY", proxy},   {"all_proxy", proxy},   {"NO_PROXY", ""}};
    expect_error(api().request(Method::get, "/v1/profile", "tok", std::nullopt), "SESSION_EXPIRED",
                 401);
}

TEST_F(ApiTest, SystemCertificateSettingsAreIgnored) {
    // ZARVO_TEST_CERTS names the directory holding ca.pem and other-ca.pem.
    const std::string certs = ZARVO_TEST_CERTS;
    {
        // The test CA offered through every system setting does not help a client with other roots.
        const ScopedEnv env{{"SSL_CERT_FILE", certs + "/ca.pem"},
                            {"SSL_CERT_DIR", certs},
                            {"CURL_CA_BUNDLE", certs + "/ca.pem"}};
        // A client trusting only the other CA fails the handshake even though the backend's real
        // CA is offered through all three variables.
        expect_error(api(SLOW, LocalBackend::other_ca_pem())
                         .request(Method::get, "/v1/profile", "tok", std::nullopt),
                     "API_UNAVAILABLE", 0);
    }
    // Nor do other roots there hurt a client built with the right ones.
    const ScopedEnv env{{"SSL_CERT_FILE", certs + "/other-ca.pem"}};
    // Pointing SSL_CERT_FILE at the wrong CA does not override the roots the client was built
    // with.
    expect_error(api().request(Method::get, "/v1/profile", "tok", std::nullopt), "SESSION_EXPIRED",
                 401);
}

TEST_F(ApiTest, CopiesServeRequestsAtTheSameTime) {
    const auto a = api();
    // The copy is used from the test thread while the original is busy on another thread.
    const Api copy = a;
    // The "hold" tag makes the backend keep this reply until it is released through the control
    // endpoint.
    s_backend->next(
        {{"path", "/v1/zarvo/profile"}, {"hold", "first"}, {"status", 200}, {"body", "held"}});
    auto held = std::async(std::launch::async, [&] {
        return a.request(Method::get, "/v1/zarvo/profile", "tok", std::nullopt);
    });
    // Signalled once the held request has reached the backend, so the copy's request below is sent
    // while the first one is still outstanding.
    s_backend->control(Method::post, "/control/arrived", {{"hold", "first"}});
    // The first request waits at the backend; another one goes through meanwhile.
    expect_error(copy.request(Method::get, "/v1/profile", "tok", std::nullopt), "SESSION_EXPIRED",
                 401);
    // Releasing the hold lets the first request finish; get() then returns its 200 reply, whose
    // body is "held".
    s_backend->control(Method::post, "/control/release", {{"hold", "first"}});
    const auto reply = held.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text(), "held");
}

}  // namespace
