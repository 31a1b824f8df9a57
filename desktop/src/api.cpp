/*
 * An HTTPS client for the backend, built on the base `https::Client` and a base origin that
 * `create` takes from its settings or from the compiled-in values. Both `request` (a ready body)
 * and `post` (a JSON value written with sorted keys) put the body in a wiping buffer and hand it
 * to `send`. `send` checks the path and the token, builds the request and performs it. It answers
 * the body of a 2xx reply. Every other outcome becomes an `ApiError`: a known error code from the
 * reply, a code chosen by status, or "API_UNAVAILABLE" with status 0 when nothing came back.
 */
#include "desktop/api.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <utility>
#include <vector>

#include "base/build_config.hpp"
#include "base/wiping_allocator.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;
using base::https::Method;

// The code for any failure that has no HTTP status: a refused path or token, a body that cannot be
// written, or a failed transport; it is always paired with status 0.
constexpr base::Code UNAVAILABLE = "API_UNAVAILABLE";
constexpr std::string_view CHALLENGE_PATH = "/v1/auth/challenge";

// The codes of an error reply that reach the caller unchanged ("NOT_FOUND" only with 404).
constexpr std::array<std::string_view, 19> PASSED_THROUGH = {
    "NOT_FOUND",
    "STALE_NONCE",
    "RATE_LIMITED",
    "DRAFT_EXPIRED",
    "SELF_TRANSFER",
    "INVALID_AMOUNT",
    "DRAFT_CANCELLED",
    "DRAFT_NOT_READY",
    "INVALID_ADDRESS",
    "ACCOUNT_CONFLICT",
    "TRANSFER_PENDING",
    "OPERATION_PENDING",
    "INSUFFICIENT_FUNDS",
    "INVALID_ACCESS_CODE",
    "WALLET_UNREGISTERED",
    "RECIPIENT_FORBIDDEN",
    "INSUFFICIENT_BALANCE",
    "WALLET_UPDATE_REQUIRED",
    "ZARVO_WALLET_NOT_ROUTED",
};

// Only paths under "/v1/" pass, and none with '#', '?' or a backslash, so the path cannot add a
// query or fragment; for example "/v1/drafts/x?y" is refused before anything is sent.
bool path_allowed(std::string_view path) {
    return path.size() >= 4 && path.starts_with("/v1/") &&
           path.find_first_of("#?\\") == std::string_view::npos;
}

// Tab and every byte from 0x20 up except DEL pass, including bytes of 0x80 and above; CR and LF
// are refused, so a token cannot end the header line. An empty token passes.
bool token_allowed(std::string_view token) {
    return std::ranges::all_of(token, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == 0x09 || (b >= 0x20 && b != 0x7F);
    });
}

// The client's own constant for the code of an error reply, if the reply carries one that is
// passed through.
std::optional<base::Code> passed_through(const base::Secret& body, long status) {
    // A reply that does not parse gives no code, and the caller falls back to `status_code`.
    auto value = base::json::parse_strict(body.text(), Api::MAX_REPLY, UNAVAILABLE);
    if (!value) return std::nullopt;
    std::optional<base::Code> code;
    const auto pointer = base::json::Value::json_pointer("/error/code");
    if (value->contains(pointer) && (*value)[pointer].is_string()) {
        const std::string_view text = (*value)[pointer].get_ref<const base::json::String&>();
        const auto known = std::ranges::find(PASSED_THROUGH, text);
        // A reply of 400 carrying "NOT_FOUND" is not passed through, so it ends as "API_REJECTED".
        if (known != PASSED_THROUGH.end() && (*known != "NOT_FOUND" || status == 404)) {
            code = *known;
        }
    }
    return code;
}

// Every status not named here, 3xx and 4xx alike (429, for example), maps to "API_REJECTED".
base::Code status_code(long status) {
    if (status == 401) return "SESSION_EXPIRED";
    if (status == 403) return "ACCESS_DENIED";
    if (status >= 500) return UNAVAILABLE;
    return "API_REJECTED";
}

// A stream buffer that appends to a wiping byte buffer, so the JSON writer leaves no copy of the
// body in memory that is freed unwiped.
class WipingOut : public std::streambuf {
  public:
    explicit WipingOut(base::WipingBytes& out) : m_out(out) {}

  protected:
    // Writes one character; returning a value other than eof tells the stream the write succeeded.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            m_out.push_back(static_cast<std::uint8_t>(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        m_out.insert(m_out.end(), s, s + n);
        return n;
    }

  private:
    base::WipingBytes& m_out;
};

// Compact JSON with every object's members in ascending byte order of their keys. Scalars are
// written by the JSON library, which throws on a text that is not UTF-8.
void write_sorted(std::ostream& out, const base::json::Value& value) {
    // Members are sorted through pointers to the keys, so nothing is copied; each key is written
    // as a JSON string value, which lets the library escape it.
    if (value.is_object()) {
        std::vector<std::pair<const base::json::String*, const base::json::Value*>> members;
        for (const auto& [key, member] : value.items()) members.emplace_back(&key, &member);
        std::ranges::sort(members,
                          [](const auto& a, const auto& b) { return *a.first < *b.first; });
        out.put('{');
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i) out.put(',');
            out << base::json::Value(*members[i].first) << ':';
            write_sorted(out, *members[i].second);
        }
        out.put('}');
    } else if (value.is_array()) {
        out.put('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i) out.put(',');
            write_sorted(out, value[i]);
        }
        out.put(']');
    } else {
        out << value;
    }
}

}  // namespace

Api::Api(std::string base, base::https::Client client)
    : m_base(std::move(base)), m_client(std::move(client)) {}

// The compiled-in origin and root certificates, with the two timeouts of 5 and 30 seconds.
Api::Settings Api::built_in() {
    return {std::string(base::BACKEND_ORIGIN), std::string(base::backend_roots_pem()), {5s, 30s}};
}

base::Result<Api> Api::create() {
    return create(built_in());
}

base::Result<Api> Api::create(Settings settings) {
    auto client = base::https::Client::create(settings.roots_pem, settings.timeouts);
    if (!client) return std::unexpected(client.error());
    return Api(std::move(settings.base), std::move(*client));
}

// The body is copied into a wiping buffer and the parameter's secret is cleared before the request
// is sent.
Api::Reply Api::request(Method method, std::string_view path, std::optional<std::string_view> token,
                        std::optional<base::Secret> body) const {
    std::optional<base::WipingBytes> copy;
    if (body) {
        copy.emplace(body->bytes().begin(), body->bytes().end());
        body->clear();
    }
    std::optional<std::span<const std::uint8_t>> sent;
    if (copy) sent = std::span<const std::uint8_t>(*copy);
    return send(method, path, token, sent);
}

// When writing throws (for text that is not UTF-8), the call answers "API_UNAVAILABLE" with status
// 0 and nothing is sent.
Api::Reply Api::post(std::string_view path, std::optional<std::string_view> token,
                     const base::json::Value& value) const {
    base::WipingBytes body;
    body.reserve(128);
    try {
        WipingOut buffer(body);
        std::ostream out(&buffer);
        write_sorted(out, value);
    } catch (const std::exception&) {
        return std::unexpected(ApiError{UNAVAILABLE, 0});
    }
    return send(Method::post, path, token, std::span<const std::uint8_t>(body));
}

Api::Reply Api::send(Method method, std::string_view path, std::optional<std::string_view> token,
                     std::optional<std::span<const std::uint8_t>> body) const {
    // The path check comes before any request is built, so a refused path never reaches the
    // network.
    if (!path_allowed(path)) return std::unexpected(ApiError{UNAVAILABLE, 0});
    base::https::Request request;
    request.method = method;
    request.url = m_base + std::string(path);
    request.headers.add("content-type", "application/json");
    // Only the challenge path carries this header.
    if (path == CHALLENGE_PATH) request.headers.add("x-zarvo-wallet", "1");
    if (token) {
        // The header value is assembled in a wiping buffer and added without building a separate
        // text copy here.
        if (!token_allowed(*token)) return std::unexpected(ApiError{UNAVAILABLE, 0});
        base::WipingBytes value;
        constexpr std::string_view BEARER = "Bearer ";
        value.reserve(BEARER.size() + token->size());
        value.insert(value.end(), BEARER.begin(), BEARER.end());
        value.insert(value.end(), token->begin(), token->end());
        request.headers.add("authorization",
                            {reinterpret_cast<const char*>(value.data()), value.size()});
    }
    request.headers.add("accept", "*/*");
    request.body = body;
    request.max_body = MAX_REPLY;

    // A transport failure or a reply over `MAX_REPLY` (as the client reports it) gives status 0.
    auto reply = m_client.perform(request);
    if (!reply) return std::unexpected(ApiError{UNAVAILABLE, 0});
    if (reply->status >= 200 && reply->status <= 299) return std::move(reply->body);
    const auto code = passed_through(reply->body, reply->status);
    // curl reports the status as a long; an HTTP status has three digits.
    const auto status = static_cast<std::uint16_t>(reply->status);
    // A passed-through code wins over the status mapping. For example, 429 with "RATE_LIMITED"
    // answers "RATE_LIMITED", while 429 with no known code answers "API_REJECTED".
    return std::unexpected(ApiError{code.value_or(status_code(reply->status)), status});
}

}  // namespace desktop
