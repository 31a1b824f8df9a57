/*
 * Builds an updater from the app config, then checks feeds and downloads bundles with it. build
 * needs an updater object with a string pubkey, which it parses as a minisign key, and an array of
 * string endpoints. check fetches the endpoints in order and lets the first body that arrives
 * decide. download fetches the bundle under the configured cap and returns the bytes only once the
 * release's signature verifies for its version.
 */
#include "updater/self_update.hpp"

#include "updater/codes.hpp"

namespace updater {
base::Result<SelfUpdate> SelfUpdate::build(const AppConfig& config, std::string_view target,
                                           Fetcher& fetcher, const Limits& limits) {
    if (!config.updater || !config.updater->is_object())
        return std::unexpected(code::CONFIG_INVALID);
    const auto& settings = *config.updater;
    const auto pubkey = settings.find("pubkey");
    const auto endpoints = settings.find("endpoints");
    if (pubkey == settings.end() || !pubkey->is_string() || endpoints == settings.end() ||
        !endpoints->is_array()) {
        return std::unexpected(code::CONFIG_INVALID);
    }
    const auto key = minisign::read_public_key(pubkey->get_ref<const base::json::String&>());
    if (!key) return std::unexpected(code::CONFIG_INVALID);

    SelfUpdate component(fetcher, limits);
    component.m_current_version = config.version;
    component.m_target = target;
    component.m_key = *key;
    // A single non-string endpoint fails the whole build; no partial list is kept.
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string()) return std::unexpected(code::CONFIG_INVALID);
        component.m_endpoints.push_back(endpoint.get<std::string>());
    }
    return component;
}

base::Result<std::optional<Release>> SelfUpdate::check() const {
    for (const auto& endpoint : m_endpoints) {
        const auto body = m_fetcher->get(endpoint, m_limits.check_timeout, MANIFEST_LIMIT, {});
        // Only a failed fetch moves on to the next endpoint. A body that arrives but is rejected
        // returns that error, and an empty endpoint list gives CHECK_FAILED.
        if (!body) continue;
        const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
        return read_manifest(text, m_current_version, m_target);
    }
    return std::unexpected(code::CHECK_FAILED);
}

base::Result<std::vector<std::uint8_t>> SelfUpdate::download(
    const Release& release, const Fetcher::OnChunk& on_chunk) const {
    auto bytes = m_fetcher->get(release.download_url, m_limits.download_timeout,
                                m_limits.download_cap, on_chunk);
    // The release's signature text is the base64 signature file. Its trusted comment must also
    // name release.version, so a valid signature for another version is refused.
    if (!bytes || !minisign::verify(m_key, release.signature, *bytes, release.version)) {
        return std::unexpected(code::DOWNLOAD_FAILED);
    }
    return bytes;
}

}  // namespace updater
