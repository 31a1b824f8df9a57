#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "updater/config.hpp"
#include "updater/fetcher.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"

namespace updater {

/// The time-outs and size limits of the feed and the download.
struct Limits {
    /// Over the check's request and its body.
    std::chrono::milliseconds check_timeout = std::chrono::seconds(120);
    /// Over the download's request and its whole body.
    std::chrono::milliseconds download_timeout = std::chrono::seconds(300);
    /// The largest update archive accepted.
    std::size_t download_cap = std::size_t{256} << 20;
};

/// The self-update component: reads the feed, downloads and verifies update archives. Built for
/// one check or one install; holds a reference to the fetcher, which must outlive it.
class SelfUpdate {
  public:
    /// Takes the endpoints and the public key from a configuration that passed
    /// `validate_config`; "UPDATE_CONFIG_INVALID" when the key does not read.
    [[nodiscard]] static base::Result<SelfUpdate> build(const AppConfig& config,
                                                        std::string_view target, Fetcher& fetcher,
                                                        const Limits& limits);

    /// Reads the manifest of the first endpoint that answers (`read_manifest` with the running
    /// version and the target): a newer release, nullopt when none is newer, NO_TARGET, or
    /// "UPDATE_CHECK_FAILED" (no endpoint answered within the check time-out, or the manifest
    /// is malformed).
    [[nodiscard]] base::Result<std::optional<Release>> check() const;

    /// Downloads the release's archive (the download time-out over the whole transfer, at most
    /// the download cap) and verifies it against the release's signature with the configured
    /// key, requiring the signature to name the release's version. `on_chunk` sees every chunk.
    /// Any failure is "UPDATE_DOWNLOAD_FAILED".
    [[nodiscard]] base::Result<std::vector<std::uint8_t>> download(
        const Release& release, const Fetcher::OnChunk& on_chunk) const;

  private:
    SelfUpdate(Fetcher& fetcher, const Limits& limits) : m_fetcher(&fetcher), m_limits(limits) {}

    Fetcher* m_fetcher;
    Limits m_limits;
    std::string m_current_version;
    std::string m_target;
    std::vector<std::string> m_endpoints;
    minisign::PublicKey m_key;
};

}  // namespace updater
