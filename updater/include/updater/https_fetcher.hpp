#pragma once

#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "updater/fetcher.hpp"

namespace updater {

/// The feed and the update archives over the backend client's HTTPS transport: HTTP/1.1, TLS 1.2
/// or later, only the certificates of `roots_pem` trusted (the host passes the compiled-in
/// `base::backend_roots_pem()`), no proxy, no redirect followed, https addresses only. Each
/// request's time-out covers the connection and the whole body; a reply whose status is not
/// 2xx fails with "HTTPS_STATUS" (its body is not kept); the transport's own codes pass through.
/// Needs `base::https::global_init`. Fails with "HTTP_INIT_FAILED" when the roots hold no
/// certificate.
[[nodiscard]] base::Result<std::unique_ptr<Fetcher>> make_https_fetcher(std::string_view roots_pem);

}  // namespace updater
