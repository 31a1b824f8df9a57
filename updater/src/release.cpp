/*
 * Reads an unsigned update manifest and checks the release it offers. read_manifest parses the
 * JSON under size and depth limits and checks the member types. It returns an empty result when
 * the offered version is not newer, else a Release built from the platform entry for the target.
 * validate_release rechecks a Release on its own: both versions must parse, the offer must be
 * newer, target and channel must match, and the download address must use https.
 */
#include "updater/release.hpp"

#include <algorithm>
#include <cctype>

#include "base/json.hpp"
#include "updater/codes.hpp"
#include "updater/version.hpp"

namespace updater {
namespace {

/// The address's scheme in lower case (schemes are case-insensitive), or "" when the text does
/// not begin with one.
std::string scheme_of(std::string_view url) {
    // A colon at index 0 means an empty scheme; none at all means the text has no scheme. Both
    // give "".
    const auto colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return {};
    const auto scheme = url.substr(0, colon);
    const auto valid = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    if (!std::isalpha(static_cast<unsigned char>(scheme.front())) ||
        !std::all_of(scheme.begin(), scheme.end(), valid)) {
        return {};
    }
    std::string out(scheme);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/// A member that must be a string.
const base::json::String* string_member(const base::json::Value& object, const char* key) {
    // The returned pointer points into `object` and is valid only while that value lives.
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const base::json::String&>()
                                                 : nullptr;
}

/// A member that may be absent or null, else must be a string. False when it is of another type.
bool optional_string_member(const base::json::Value& object, const char* key,
                            std::optional<std::string>& out) {
    const auto it = object.find(key);
    // Null counts as absent: `out` is left unchanged and the member is accepted.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

base::Status validate_release(const Release& release, std::string_view channel,
                              std::string_view target) {
    const auto current = parse_version(release.current_version);
    if (!current) return std::unexpected(code::CHECK_FAILED);
    const auto offered = parse_version(release.version);
    if (!offered) return std::unexpected(code::CHECK_FAILED);
    // Equal versions count as not available, since only a strictly newer offer passes.
    if (!(*offered > *current)) return std::unexpected(code::NOT_AVAILABLE);
    if (release.target != target) return std::unexpected(code::CHANNEL_MISMATCH);
    // A release with no channel never equals the given channel, so it is refused here.
    if (release.channel != channel) return std::unexpected(code::CHANNEL_MISMATCH);
    if (scheme_of(release.download_url) != "https") return std::unexpected(code::CHANNEL_MISMATCH);
    return {};
}

base::Result<std::optional<Release>> read_manifest(std::string_view body,
                                                   std::string_view current_version,
                                                   std::string_view target) {
    // The feed is not signed: a manifest nested a million deep must be refused, not walked.
    const auto parsed =
        base::json::parse_strict(body, MANIFEST_LIMIT, code::CHECK_FAILED, MANIFEST_DEPTH);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) return std::unexpected(code::CHECK_FAILED);
    const auto& manifest = *parsed;

    // pub_date is type-checked below but not carried into the Release.
    const auto* version = string_member(manifest, "version");
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    const auto* channel = string_member(manifest, "channel");
    const auto platforms = manifest.find("platforms");
    if (version == nullptr || !optional_string_member(manifest, "notes", notes) ||
        !optional_string_member(manifest, "pub_date", pub_date) || platforms == manifest.end() ||
        !platforms->is_object()) {
        return std::unexpected(code::CHECK_FAILED);
    }
    const auto offered = parse_version(*version);
    const auto current = parse_version(current_version);
    if (!offered || !current) return std::unexpected(code::CHECK_FAILED);
    // A version that is not newer succeeds with no release before the platforms are read, so a
    // missing target entry is then not an error.
    if (!(*offered > *current)) return std::optional<Release>{};

    const auto entry = platforms->find(target);
    // An absent target gets its own code; an entry that is present but malformed gives
    // CHECK_FAILED below.
    if (entry == platforms->end()) return std::unexpected(NO_TARGET);
    const auto* url = entry->is_object() ? string_member(*entry, "url") : nullptr;
    const auto* signature = entry->is_object() ? string_member(*entry, "signature") : nullptr;
    if (url == nullptr || signature == nullptr) return std::unexpected(code::CHECK_FAILED);

    Release release{
        .current_version = std::string(current_version),
        .version = std::string(*version),
        .notes = std::move(notes),
        .target = std::string(target),
        .download_url = std::string(*url),
        .signature = std::string(*signature),
        .channel = channel ? std::optional<std::string>(*channel) : std::nullopt,
    };
    return std::optional<Release>{std::move(release)};
}

}  // namespace updater
