#include "updater/https_fetcher.hpp"

#include <string>

#include "base/https.hpp"

namespace updater {
namespace {

constexpr base::Code NOT_SUCCESS{"HTTPS_STATUS"};

class HttpsFetcher : public Fetcher {
  public:
    explicit HttpsFetcher(std::string roots) : m_roots(std::move(roots)) {}

    base::Result<std::vector<std::uint8_t>> get(std::string_view url,
                                                std::chrono::milliseconds timeout, std::size_t cap,
                                                const OnChunk& on_chunk) override {
        // One client per request: its time limits are fixed when it is made, and the feed is
        // read too seldom for a kept connection to matter.
        auto client = base::https::Client::create(m_roots, {timeout, timeout});
        if (!client) return std::unexpected(client.error());
        // Update files are public, so the body is kept in a plain buffer that grows cheaply.
        std::vector<std::uint8_t> body;
        base::https::Request request;
        request.url = url;
        request.max_body = cap;
        request.sink = [&body](std::span<const std::uint8_t> chunk) -> base::Status {
            body.insert(body.end(), chunk.begin(), chunk.end());
            return {};
        };
        if (on_chunk) {
            request.progress = [&on_chunk](std::size_t length, std::optional<std::uint64_t> total) {
                on_chunk(length, total);
            };
        }
        const auto reply = client->perform(request);
        if (!reply) return std::unexpected(reply.error());
        if (reply->status < 200 || reply->status > 299) return std::unexpected(NOT_SUCCESS);
        return body;
    }

  private:
    std::string m_roots;
};

}  // namespace

base::Result<std::unique_ptr<Fetcher>> make_https_fetcher(std::string_view roots_pem) {
    // Building a client proves the roots hold a certificate.
    const auto probe = base::https::Client::create(roots_pem, {});
    if (!probe) return std::unexpected(probe.error());
    return std::make_unique<HttpsFetcher>(std::string(roots_pem));
}

}  // namespace updater
