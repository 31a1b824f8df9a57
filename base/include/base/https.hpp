#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "base/wiping_allocator.hpp"

/// One HTTPS exchange at a time per call, over HTTP/1.1 and TLS 1.2 or later, trusting only the
/// roots it is given. Nothing of the environment is consulted: no proxy variables, no system
/// certificate store, no netrc, no cookies. Redirects are never followed and only https URLs are
/// fetched.
namespace base::https {

/// Sets up libcurl's process-wide state. Call once from main before any thread starts; every
/// `Client` needs it. Fails with "HTTP_INIT_FAILED".
[[nodiscard]] Status global_init();

/// Limits on the time of one exchange: `connect` covers name resolution, the TCP connection and
/// the TLS handshake; `overall` runs from the start until the whole body has been read.
struct Timeouts {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds overall;
};

enum class Method { get, post };

/// Request header lines in the order given, kept in wiping memory (they may carry a token).
class Headers {
  public:
    /// Adds "name: value". Names and values holding CR, LF or NUL make the request fail with
    /// "HTTPS_BAD_REQUEST" before anything is sent.
    void add(std::string_view name, std::string_view value);

    /// The lines, each "name: value", in order.
    const std::vector<WipingBytes>& lines() const { return m_lines; }

  private:
    std::vector<WipingBytes> m_lines;
};

/// Called for each piece of the body of a success (2xx) reply as it arrives: its length and the
/// total the reply announced in its content length, if it did. The body of any other reply is
/// read without it.
using Progress = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

/// Takes the body piece by piece instead of the response buffer; a failure ends the exchange with
/// the sink's code.
using Sink = std::function<Status(std::span<const std::uint8_t> chunk)>;

struct Request {
    Method method = Method::get;
    /// The whole URL; anything but "https://..." fails with "HTTPS_BAD_REQUEST".
    std::string url;
    Headers headers;
    /// The POST body, read in place (the caller keeps it in a wiping buffer until the call ends).
    /// A GET with a body fails with "HTTPS_BAD_REQUEST".
    std::optional<std::span<const std::uint8_t>> body;
    /// Largest body accepted, tested on the declared length before reading and on the running
    /// total while reading.
    std::uint64_t max_body = 0;
    Progress progress;
    Sink sink;
};

struct Response {
    /// The HTTP status of the final reply.
    long status = 0;
    /// The whole body; empty when a sink took it.
    Secret body;
};

/// A client with fixed roots and time limits. Copies share the connection cache, so connections
/// are reused across copies and threads. Thread-safe: any number of `perform` calls may run at
/// once.
class Client {
  public:
    /// Builds a client trusting exactly the certificates of `roots_pem` (one or more PEM
    /// certificates). Fails with "HTTP_INIT_FAILED" when no certificate can be read from it or
    /// libcurl cannot be set up.
    [[nodiscard]] static Result<Client> create(std::string_view roots_pem, Timeouts timeouts);

    /// Sends the request once and reads the reply whatever its status. Blocks until the reply has
    /// been read or the exchange failed. Fails with "HTTPS_BAD_REQUEST" (nothing sent),
    /// "HTTPS_TOO_LARGE" (the body is over `max_body`, declared or read; the part read is wiped),
    /// "HTTPS_TIMEOUT", the sink's code, or "HTTPS_FAILED" for any other transport failure (name
    /// resolution, connection, TLS, protocol).
    [[nodiscard]] Result<Response> perform(const Request& request) const;

  private:
    struct Shared;
    explicit Client(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> m_shared;
};

}  // namespace base::https
