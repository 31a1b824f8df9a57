/*
 * Runs single HTTPS exchanges through libcurl's easy interface, each client holding a share handle
 * for connection, name and TLS session caches, guarded by one mutex per data kind. `perform`
 * checks the request, packs the header lines into one wiping block, configures a fresh easy handle
 * and lets the callbacks fill an `Exchange` on the calling thread. `on_header` tracks each reply's
 * status and declared length, `on_body` enforces `max_body` and routes bytes to the sink or the
 * buffer, and `on_upload` feeds the POST body. Flags the callbacks set are read after the transfer
 * to choose the error code.
 */
#include "base/https.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <utility>

namespace base::https {
namespace {

constexpr Code INIT_FAILED = "HTTP_INIT_FAILED";
constexpr Code BAD_REQUEST = "HTTPS_BAD_REQUEST";
constexpr Code TOO_LARGE = "HTTPS_TOO_LARGE";
constexpr Code TIMEOUT = "HTTPS_TIMEOUT";
constexpr Code FAILED = "HTTPS_FAILED";

// The explicit length 3 keeps the NUL in the set; a plain literal would end at it.
bool clean_header_text(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The number of certificates in a PEM text, read the way libcurl reads a CA blob.
int certificate_count(std::string_view pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    // A text that cannot be opened or parsed counts as 0, which makes `create` fail.
    if (!bio) return 0;
    std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
        PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr),
        [](STACK_OF(X509_INFO) * s) { sk_X509_INFO_pop_free(s, X509_INFO_free); });
    if (!infos) return 0;
    int count = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        // Entries without a certificate, such as a key in the text, are not counted.
        if (sk_X509_INFO_value(infos.get(), i)->x509) ++count;
    }
    return count;
}

// libcurl's OpenSSL backend writes TLS secrets to the file named by SSLKEYLOGFILE; this client
// never does.
CURLcode no_key_log(CURL*, void* ssl_ctx, void*) {
    SSL_CTX_set_keylog_callback(static_cast<SSL_CTX*>(ssl_ctx), nullptr);
    return CURLE_OK;
}

// What one exchange reads, filled by libcurl's callbacks on the calling thread.
struct Exchange {
    const Request* request = nullptr;
    // The part of the POST body not yet handed to libcurl; `on_upload` shrinks it from the front.
    std::span<const std::uint8_t> upload;
    bool headers_done = false;
    // Length announced by the current reply; each status line clears it.
    std::optional<std::uint64_t> declared;
    // Whether the reply being read has a 2xx status; only its body counts as progress.
    bool success = false;
    // Body bytes taken so far, kept at or below `max_body`; once nonzero, a later "HTTP/" line no
    // longer restarts the header state.
    std::uint64_t received = 0;
    WipingBytes body;
    // Set by a callback that refused data, so `perform` can report HTTPS_TOO_LARGE after the
    // aborted transfer.
    bool too_large = false;
    std::optional<Code> sink_error;
};

// Value of a "content-length" line, or nullopt for any other line.
std::optional<std::uint64_t> content_length(std::string_view line) {
    constexpr std::string_view NAME = "content-length:";
    if (line.size() < NAME.size()) return std::nullopt;
    // Case-insensitive match of the name; e.g. "Content-Length: 42\r\n" yields 42.
    for (std::size_t i = 0; i < NAME.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != NAME[i]) return std::nullopt;
    }
    line.remove_prefix(NAME.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Trailing whitespace includes the CRLF that ends each header line.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.remove_suffix(1);
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    // A sign, inner space, trailing text or empty value gives nullopt, so such a line changes
    // nothing.
    if (ec != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
    return value;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    // libcurl passes one whole header line, CRLF included; returning anything but n aborts the
    // transfer.
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    // Every reply's status line starts its headers again, so the final reply after an interim
    // 1xx is checked as the first one was. Interim replies carry no body.
    if (line.starts_with("HTTP/") && ex.received == 0) {
        ex.headers_done = false;
        ex.declared.reset();
        // "HTTP/1.1 200 OK": the status's first digit follows the first space.
        const auto space = line.find(' ');
        ex.success = space != std::string_view::npos && line.substr(space + 1).starts_with('2');
        return n;
    }
    if (ex.headers_done) return n;  // trailer lines are skipped
    // A repeated content-length line replaces the earlier value.
    if (const auto length = content_length(line)) ex.declared = *length;
    if (line == "\r\n" || line == "\n") {
        ex.headers_done = true;
        // Tested once the headers end, before any body byte is read; returning 0 aborts with the
        // flag set.
        if (ex.declared && *ex.declared > ex.request->max_body) {
            ex.too_large = true;
            return 0;
        }
        // Reserving the declared size spares the wiping buffer repeated reallocations as the body
        // arrives.
        if (ex.declared && !ex.request->sink) ex.body.reserve(*ex.declared);
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // `received` never exceeds `max_body`, so the subtraction cannot wrap; e.g. max_body 100,
    // received 90 and a 20-byte chunk gives 20 > 10, refused.
    if (n > ex.request->max_body - ex.received) {
        ex.too_large = true;
        return 0;
    }
    ex.received += n;
    const std::span chunk(reinterpret_cast<const std::uint8_t*>(data), n);
    if (ex.request->sink) {
        // The sink's own code is kept for `perform` to return.
        if (const auto taken = ex.request->sink(chunk); !taken) {
            ex.sink_error = taken.error();
            return 0;
        }
    } else {
        ex.body.insert(ex.body.end(), chunk.begin(), chunk.end());
    }
    // Only 2xx bodies count as progress, so an error page never advances it.
    if (ex.request->progress && ex.success) ex.request->progress(n, ex.declared);
    return n;
}

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    // Copies as much of the remainder as fits in libcurl's buffer; once nothing remains, returning
    // 0 tells libcurl the body is complete.
    const std::size_t n = std::min(size * count, ex.upload.size());
    std::copy_n(ex.upload.begin(), n, buffer);
    ex.upload = ex.upload.subspan(n);
    return n;
}

}  // namespace

Status global_init() {
    // CURL_GLOBAL_DEFAULT also sets up the TLS backend.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::unexpected(INIT_FAILED);
    return {};
}

void Headers::add(std::string_view name, std::string_view value) {
    WipingBytes line;
    // The value is not checked here; `perform` refuses a line holding CR, LF or NUL.
    line.reserve(name.size() + 2 + value.size());
    line.insert(line.end(), name.begin(), name.end());
    line.push_back(':');
    line.push_back(' ');
    line.insert(line.end(), value.begin(), value.end());
    m_lines.push_back(std::move(line));
}

// The share handle holding the connection, name and TLS session caches of all copies, with one
// lock per kind of data as libcurl asks of a share used from several threads.
struct Client::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::string roots;
    Timeouts timeouts{};

    ~Shared() {
        if (share) curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        // One mutex per data kind, taken exclusively whatever access libcurl asks for.
        static_cast<Shared*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[data].unlock();
    }
};

Client::Client(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

Result<Client> Client::create(std::string_view roots_pem, Timeouts timeouts) {
    // The roots are checked before any libcurl object is built, so a PEM without a certificate
    // fails early.
    if (certificate_count(roots_pem) == 0) return std::unexpected(INIT_FAILED);
    auto shared = std::make_shared<Shared>();
    // Each exchange hands this string to libcurl without copying, so it must live as long as the
    // client does.
    shared->roots = roots_pem;
    shared->timeouts = timeouts;
    shared->share = curl_share_init();
    if (!shared->share) return std::unexpected(INIT_FAILED);
    // The callbacks get the raw Shared pointer, stable for as long as the shared_ptr owns it; on
    // any failure below, Shared's destructor frees the share.
    bool ok =
        curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock) == CURLSHE_OK &&
        curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock) == CURLSHE_OK &&
        curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get()) == CURLSHE_OK;
    for (const auto data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        // Only connections, resolved names and TLS sessions are shared; the first failing option
        // stops the rest.
        ok = ok && curl_share_setopt(shared->share, CURLSHOPT_SHARE, data) == CURLSHE_OK;
    }
    if (!ok) return std::unexpected(INIT_FAILED);
    return Client(std::move(shared));
}

Result<Response> Client::perform(const Request& request) const {
    // Both checks run before any handle exists, so a refused request sends nothing.
    if (!request.url.starts_with("https://")) return std::unexpected(BAD_REQUEST);
    if (request.body && request.method != Method::post) return std::unexpected(BAD_REQUEST);

    // The header lines in one wiping block with list nodes pointing into it, so that no copy of a
    // token is left in memory libcurl frees without wiping. A last empty "Expect:" stops libcurl
    // from asking for "100-continue".
    constexpr std::string_view NO_EXPECT = "Expect:";
    WipingBytes block;
    // Each line plus its NUL terminator; e.g. one 16-byte header gives 17 + 8 = 25 bytes,
    // allocated once by the reserve below.
    std::size_t total = NO_EXPECT.size() + 1;
    for (const auto& line : request.headers.lines()) total += line.size() + 1;
    block.reserve(total);
    std::vector<std::size_t> starts;
    const auto append_line = [&](std::span<const std::uint8_t> line) {
        starts.push_back(block.size());
        block.insert(block.end(), line.begin(), line.end());
        block.push_back(0);
    };
    for (const auto& line : request.headers.lines()) {
        // Names and values are checked only here, on the joined line.
        if (!clean_header_text({reinterpret_cast<const char*>(line.data()), line.size()})) {
            return std::unexpected(BAD_REQUEST);
        }
        append_line(line);
    }
    append_line({reinterpret_cast<const std::uint8_t*>(NO_EXPECT.data()), NO_EXPECT.size()});
    // The block and the nodes are locals that stay alive through `curl_easy_perform`, which reads
    // them in place.
    std::vector<curl_slist> nodes(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        nodes[i].data = reinterpret_cast<char*>(block.data() + starts[i]);
        nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return std::unexpected(FAILED);
    CURL* h = easy.get();
    Exchange ex;
    ex.request = &request;
    if (request.body) ex.upload = *request.body;

    // NOCOPY makes libcurl read the PEM from the client's own string, which `m_shared` keeps
    // alive.
    const curl_blob roots{m_shared->roots.data(), m_shared->roots.size(), CURL_BLOB_NOCOPY};
    const auto& t = m_shared->timeouts;
    // The options short-circuit: the first that fails stops the rest and the call returns
    // HTTPS_FAILED. PATH_AS_IS sends the path without removing dot segments; the protocol lists
    // allow only https; clearing CAINFO and CAPATH leaves the blob's roots as the only trust; the
    // empty proxy and the "*" no-proxy keep proxy variables out; NOSIGNAL keeps timeouts from
    // using signals, as use from several threads needs.
    bool ok =
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SHARE, m_shared->share) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2}) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &no_key_log) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count())) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(t.overall.count())) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, nodes.data()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex) == CURLE_OK;
    if (request.method == Method::post) {
        // The exact POSTFIELDSIZE lets libcurl announce the length and pull the body through
        // `on_upload`.
        ok = ok && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(ex.upload.size())) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_upload) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_READDATA, &ex) == CURLE_OK;
    } else {
        ok = ok && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    if (!ok) return std::unexpected(FAILED);

    const CURLcode done = curl_easy_perform(h);
    // Callback flags are read before libcurl's code, since an aborted callback makes libcurl
    // report a write error that would otherwise become HTTPS_FAILED.
    if (ex.too_large) return std::unexpected(TOO_LARGE);
    if (ex.sink_error) return std::unexpected(*ex.sink_error);
    if (done == CURLE_OPERATION_TIMEDOUT) return std::unexpected(TIMEOUT);
    if (done != CURLE_OK) return std::unexpected(FAILED);

    Response response;
    // The status is that of the last reply read, after any interim 1xx.
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK) {
        return std::unexpected(FAILED);
    }
    // The body is copied into a Secret and the exchange's buffer is wiped when freed; with a sink
    // it is empty here.
    response.body = Secret(std::span<const std::uint8_t>(ex.body));
    return response;
}

}  // namespace base::https
