/*
 * Drives an HTTPS Client against a local backend that is scripted per request through next() and
 * that counts connections and logs requests. The fixture builds clients trusting the backend's CA,
 * and GET requests with a small body cap. Tests cover unusable trust roots, requests refused
 * before connecting, POST body and header order, the body cap including interim replies, streaming
 * to a sink with progress, sink failure, both timeouts, and connection sharing between copies of a
 * client.
 */
#include "base/https.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "zarvo_testing/local_backend.hpp"

namespace {

using base::https::Client;
using base::https::Method;
using base::https::Request;
using base::https::Timeouts;
using namespace std::chrono_literals;
using zarvo_testing::LocalBackend;

// The timeout test below shortens each field in turn: the first field ends a silent handshake and
// the second a stalled reply. Both are set long here so that no other test reaches them.
constexpr Timeouts SLOW{10s, 20s};

class Https : public zarvo_testing::LocalBackendTest<> {
  protected:
    // Builds a client that trusts the backend's CA PEM. A failed creation is reported with its
    // error text.
    static Client client(Timeouts timeouts = SLOW) {
        auto c = Client::create(LocalBackend::ca_pem(), timeouts);
        EXPECT_TRUE(c) << c.error();
        return std::move(*c);
    }
    // The default cap of 1000 bytes is the one the cap test probes at exactly 1000 and 1001.
    static Request get(std::string_view path, std::uint64_t max_body = 1'000) {
        Request r;
        r.url = backend()->origin() + std::string(path);
        r.max_body = max_body;
        return r;
    }
};

TEST_F(Https, RootsWithoutACertificateBuildNoClient) {
    // The cases are empty roots, text that is not PEM, and PEM armour around bytes that are no
    // certificate. Each must fail with HTTP_INIT_FAILED.
    for (const std::string_view roots :
         {std::string_view{}, std::string_view{"not a certificate"},
          std::string_view{"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}}) {
        SCOPED_TRACE(roots);
        const auto c = Client::create(roots, SLOW);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error(), "HTTP_INIT_FAILED");
    }
}

TEST_F(Https, MalformedRequestsAreRefusedBeforeAnyConnection) {
    const auto c = client();
    // The connection count taken here proves that none of the three refusals reached the backend.
    const long before = backend()->connections();

    auto plain = get("/v1/profile");
    // A plain http URL is refused, not downgraded.
    plain.url = "http://localhost:" + std::to_string(backend()->port) + "/v1/profile";
    auto get_with_body = get("/v1/profile");
    const std::uint8_t byte = '{';
    get_with_body.body = std::span(&byte, 1);
    auto header_break = get("/v1/profile");
    // A CR LF inside a header value would start a second header line, so the request must be
    // refused.
    header_break.headers.add("x-test", "one\r\nx-injected: two");

    for (const auto* r : {&plain, &get_with_body, &header_break}) {
        const auto reply = c.perform(*r);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "HTTPS_BAD_REQUEST");
    }
    EXPECT_EQ(backend()->connections(), before);
}

TEST_F(Https, PostSendsTheBodyWithoutExpectAndReadsAnyStatus) {
    // Status 418 shows that a non-2xx status still comes back as a reply, not as an error.
    backend()->next({{"path", "/echo"}, {"status", 418}, {"body", "teapot"}});
    // Large enough that libcurl would ask for "100-continue" unless told not to.
    const std::string body(2u << 20, 'b');
    auto r = get("/echo");
    r.method = Method::post;
    r.body = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    r.headers.add("first", "1");
    r.headers.add("second", "2");

    const auto reply = client().perform(r);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, 418);
    EXPECT_EQ(reply->body.text(), "teapot");

    // The logged names show Host and Accept first, then the caller's headers in the order added,
    // then Content-Length and Content-Type. No Expect header appears.
    const auto logged = backend()->requests().back();
    EXPECT_EQ(logged["body"].get<std::string>().size(), body.size());
    std::vector<std::string> names;
    for (const auto& header : logged["headers"]) names.push_back(header[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "first", "second",
                                               "Content-Length", "Content-Type"}));
}

TEST_F(Https, BodyAtTheCapIsReadAndOneByteMoreIsRefused) {
    struct Case {
        const char* kind;
        int length;
        bool ok;
        int interim = 0;  // the status of an interim reply before the final one; 0: none
    };
    const Case cases[] = {
        {"chunked", 1'000, true},
        {"chunked", 1'001, false},
        // Headers announce the length and no byte follows: only the declared length can end it.
        {"declare", 1'001, false},
        // The final reply after an interim one is held to the same cap.
        {"declare", 1'001, false, 100},
        {"declare", 1'001, false, 103},
        {"chunked", 1'000, true, 103},
    };
    const auto c = client();
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.kind) + " " + std::to_string(k.length) + " after " +
                     std::to_string(k.interim));
        base::json::Value script = {{"path", "/capped"}, {"kind", k.kind}, {"length", k.length}};
        // The interim key is set only when nonzero, so its absence in the script means no interim
        // reply.
        if (k.interim) script["interim"] = k.interim;
        backend()->next(script);
        const auto reply = c.perform(get("/capped"));
        ASSERT_EQ(bool(reply), k.ok);
        if (k.ok) {
            // A body exactly at the 1000-byte cap is returned whole.
            EXPECT_EQ(reply->body.size(), 1'000u);
        } else {
            EXPECT_EQ(reply.error(), "HTTPS_TOO_LARGE");
        }
    }
}

TEST_F(Https, SinkTakesTheBodyPieceByPieceWithTheAnnouncedTotal) {
    struct Case {
        const char* kind;
        int status;
        std::optional<std::uint64_t> total;
        std::uint64_t progressed;
    };
    // A chunked body announces no total, so progress sees nullopt; a declared body announces
    // 300000.
    const Case cases[] = {
        {"chunked", 200, std::nullopt, 300'000},
        {nullptr, 200, 300'000, 300'000},
        {nullptr, 404, 300'000, 0},  // an error reply's body is no progress
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.kind ? k.kind : "declared") + " " + std::to_string(k.status));
        base::json::Value script = {{"path", "/download"}, {"status", k.status}};
        if (k.kind) {
            script = {{"path", "/download"}, {"kind", k.kind}, {"length", 300'000}};
        } else {
            script["body"] = std::string(300'000, 'z');
        }
        backend()->next(script);
        std::uint64_t sunk = 0;
        std::uint64_t progressed = 0;
        // A cap of 1 MiB lies above 300000 bytes, so the cap never cuts these bodies.
        auto r = get("/download", 1u << 20);
        r.sink = [&](std::span<const std::uint8_t> chunk) -> base::Status {
            sunk += chunk.size();
            return {};
        };
        r.progress = [&](std::size_t chunk, std::optional<std::uint64_t> total) {
            progressed += chunk;
            EXPECT_EQ(total, k.total);
        };
        const auto reply = client().perform(r);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->status, k.status);
        // With a sink set, every body byte goes to the sink, even for the 404, and the reply body
        // stays empty.
        EXPECT_TRUE(reply->body.empty());
        EXPECT_EQ(sunk, 300'000u);
        EXPECT_EQ(progressed, k.progressed);
    }
}

TEST_F(Https, SinkFailureEndsTheExchangeWithItsCode) {
    backend()->next({{"path", "/download"}, {"kind", "chunked"}, {"length", 200'000}});
    auto r = get("/download", 1u << 20);
    r.sink = [](std::span<const std::uint8_t>) -> base::Status {
        // The sink's own error code becomes the result of perform, in place of any transport code.
        return std::unexpected("DISK_FULL");
    };
    const auto reply = client().perform(r);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "DISK_FULL");
}

TEST_F(Https, StalledReplyAndSilentHandshakeTimeOut) {
    backend()->next({{"path", "/stall"}, {"kind", "stall"}});
    // A 300ms second timeout is shorter than the stall, so the reply times out while connecting
    // still succeeds.
    const auto stalled = client({10s, 300ms}).perform(get("/stall"));
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), "HTTPS_TIMEOUT");

    auto silent = get("/v1/profile");
    // The handshake port gets no handshake answer, so only the 300ms first timeout below can end
    // the call.
    silent.url = "https://localhost:" + std::to_string(backend()->handshake_port) + "/v1/profile";
    const auto handshake = client({300ms, 20s}).perform(silent);
    ASSERT_FALSE(handshake);
    EXPECT_EQ(handshake.error(), "HTTPS_TIMEOUT");
}

TEST_F(Https, CopiesOfAClientShareTheirConnections) {
    const auto first = client();
    const Client second = first;
    const long before = backend()->connections();
    EXPECT_TRUE(first.perform(get("/v1/profile")));
    EXPECT_TRUE(second.perform(get("/v1/profile")));
    // The two requests open one connection between them, so the copy reuses the connection opened
    // by the first client.
    EXPECT_EQ(backend()->connections(), before + 1);
}

}  // namespace
