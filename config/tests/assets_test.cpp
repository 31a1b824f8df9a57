/*
 * Checks the generated asset table against the built page under web/dist, and exercises lookup,
 * fallback, decompression, script hashing and policy serving. dist_files and only_key discover the
 * page's files and hashed names from disk and from the table, so no build-generated name is
 * written into the tests. sha256_source recomputes the script hash with OpenSSL. tokens splits the
 * decompressed page shell into tags for an exact structural comparison.
 */
#include "config/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "zarvo_testing/files.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path DIST = fs::path(ZARVO_SOURCE_DIR) / "web" / "dist";

/// Every file of the built page by key ("/" + path below dist).
std::map<std::string, std::string> dist_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(DIST)) {
        if (!entry.is_regular_file()) continue;
        // Keys use "/" plus the generic path, so the same key results on every platform's
        // separator.
        files["/" + entry.path().lexically_relative(DIST).generic_string()] =
            zarvo_testing::file_text(entry.path());
    }
    return files;
}

/// The one key with this prefix and suffix, or "" when there is not exactly one.
std::string only_key(std::string_view prefix, std::string_view suffix) {
    std::string found;
    int count = 0;
    for (const config::Asset& asset : config::assets()) {
        if (asset.key.starts_with(prefix) && asset.key.ends_with(suffix)) {
            found = asset.key;
            ++count;
        }
    }
    // Returning "" for both no match and several matches lets a single emptiness check catch
    // either case.
    return count == 1 ? found : "";
}

std::string sha256_source(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char base64[64];
    // A SHA-256 digest is 32 bytes, which base64 writes as 44 characters plus a null, within the
    // 64-byte buffer. Adding "'sha256-" and the closing quote gives 8 + 44 + 1 = 53 characters,
    // the size checked below.
    const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
    return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

TEST(Assets, TableHoldsExactlyThePageFilesByteForByte) {
    const std::map<std::string, std::string> files = dist_files();
    // Equal counts, plus a successful lookup of every table key, mean the table and the directory
    // hold the same set of files.
    ASSERT_EQ(config::assets().size(), files.size());
    for (const config::Asset& asset : config::assets()) {
        SCOPED_TRACE(asset.key);
        const auto file = files.find(std::string(asset.key));
        ASSERT_NE(file, files.end());
        EXPECT_EQ(asset.plain_size, file->second.size());
        // Every entry must actually shrink under compression, and decompress must restore the file
        // byte for byte.
        EXPECT_LT(asset.compressed.size(), asset.plain_size);
        const base::Result<std::string> plain = config::decompress(asset);
        ASSERT_TRUE(plain.has_value()) << plain.error();
        EXPECT_TRUE(*plain == file->second);
    }
}

TEST(Assets, ThreeDocumentsWithTheirMediaTypes) {
    ASSERT_EQ(config::assets().size(), 3u);
    const std::string script = only_key("/assets/index-", ".js");
    const std::string style = only_key("/assets/index-", ".css");
    ASSERT_FALSE(script.empty());
    ASSERT_FALSE(style.empty());
    struct Case {
        std::string key;
        std::string_view media_type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {script, "text/javascript"},
        {style, "text/css"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const config::Asset* asset = config::find_asset(c.key);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->key, c.key);
        EXPECT_EQ(asset->media_type, c.media_type);
    }
}

TEST(Assets, UnknownPathsAreAnsweredWithThePageShell) {
    const std::string script = only_key("/assets/index-", ".js");
    struct Case {
        std::string path;
        std::string served;
    };
    // Lookup is exact and case-sensitive with no normalisation. "/", "", "index.html" without its
    // slash, "/INDEX.HTML" and a script name with another hash all fall back to the shell.
    const Case cases[] = {
        {"/index.html", "/index.html"}, {script, script},
        {"/", "/index.html"},           {"", "/index.html"},
        {"/missing", "/index.html"},    {"/assets/index-00000000.js", "/index.html"},
        {"index.html", "/index.html"},  {"/INDEX.HTML", "/index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(config::asset_for_path(c.path).key, c.served);
    }
    EXPECT_EQ(config::find_asset("/missing"), nullptr);
    EXPECT_EQ(config::find_asset("/"), nullptr);
}

TEST(Assets, DamagedEntriesAreRefused) {
    // Dereferences without a check, relying on the shell being in the table, as asset_for_path
    // also does.
    const config::Asset& shell = *config::find_asset(config::PAGE_SHELL);
    const std::vector<std::uint8_t> bytes(shell.compressed.begin(), shell.compressed.end());
    // Brotli carries no checksum, so a bit flipped in the data may decode to other text of the
    // same size; the stream header's reserved window size is refused by every decoder.
    std::vector<std::uint8_t> reserved_window = bytes;
    reserved_window[0] = 0x11;
    const std::span<const std::uint8_t> whole(bytes);
    struct Case {
        std::string_view name;
        std::span<const std::uint8_t> compressed;
        std::size_t plain_size;
    };
    // The first three cases damage the stream: shortened, emptied, or with its header byte
    // changed. The last two keep it whole but misstate plain_size by one in either direction. Each
    // must give ASSET_CORRUPT rather than a wrong text.
    const Case cases[] = {
        {"truncated", whole.first(whole.size() - 1), shell.plain_size},
        {"empty", {}, shell.plain_size},
        {"reserved window size", reserved_window, shell.plain_size},
        {"plain size one short", whole, shell.plain_size - 1},
        {"plain size one long", whole, shell.plain_size + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spans point into bytes and reserved_window, which outlive the loop.
        const config::Asset damaged{shell.key, shell.media_type, c.compressed, c.plain_size};
        const base::Result<std::string> plain = config::decompress(damaged);
        ASSERT_FALSE(plain.has_value());
        EXPECT_EQ(plain.error(), "ASSET_CORRUPT");
    }
}

TEST(Assets, ScriptHashIsThePageScriptsDigest) {
    const std::string script = only_key("/assets/index-", ".js");
    ASSERT_EQ(config::script_hashes().size(), 1u);
    const std::string_view hash = config::script_hashes().front();
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_EQ(hash, sha256_source(zarvo_testing::file_text(DIST / script.substr(1))));
}

TEST(Assets, ServedPolicyAddsTheHashToScriptSrcOnly) {
    const std::string hash(config::script_hashes().front());
    // The hash lands after 'self' in script-src and before its ';', with the rest of the policy
    // unchanged.
    EXPECT_EQ(config::served_policy(config::app_config().security.csp),
              "default-src 'self'; script-src 'self' " + hash +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; "
                  "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
                  "form-action 'none'");
    struct Case {
        std::string_view policy;
        std::string served;
    };
    // Covers a directive with no sources, ';' without a following space, a trailing ';' that must
    // be kept, a policy without script-src, a longer directive name sharing the prefix, and an
    // empty policy.
    const Case cases[] = {
        {"script-src 'self'", "script-src 'self' " + hash},
        {"script-src", "script-src " + hash},
        {"default-src 'self';script-src 'self';",
         "default-src 'self';script-src 'self' " + hash + ";"},
        {"default-src 'self'", "default-src 'self'"},
        {"script-src-elem 'self'", "script-src-elem 'self'"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        EXPECT_EQ(config::served_policy(c.policy), c.served);
    }
}

/// One tag of the page shell: its name (with "/" for an end tag) and attributes in order, or the
/// text between tags.
struct Token {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    friend bool operator==(const Token&, const Token&) = default;
};

/// Splits a plain HTML text into tags and non-blank texts (no comments, no character references).
std::vector<Token> tokens(std::string_view html) {
    std::vector<Token> out;
    while (!html.empty()) {
        const std::size_t open = html.find('<');
        const std::string_view text = html.substr(0, open);
        // Only spaces and newlines count as blank. Whitespace between tags is dropped, while any
        // other text becomes a "#text" token.
        if (text.find_first_not_of(" \n") != std::string_view::npos) {
            out.push_back({"#text " + std::string(text), {}});
        }
        if (open == std::string_view::npos) break;
        const std::size_t close = html.find('>', open);
        std::string_view tag = html.substr(open + 1, close - open - 1);
        html.remove_prefix(close + 1);
        // A self-closing slash is dropped, so "<meta ... />" and "<meta ...>" give the same token.
        if (tag.ends_with('/')) tag.remove_suffix(1);
        Token token;
        // The tag name runs to the first space, so "!doctype html" becomes the name "!doctype"
        // with a bare attribute "html".
        const std::size_t name_end = std::min(tag.find(' '), tag.size());
        token.name = tag.substr(0, name_end);
        tag.remove_prefix(name_end);
        while (!tag.empty()) {
            tag.remove_prefix(std::min(tag.find_first_not_of(' '), tag.size()));
            if (tag.empty()) break;
            const std::size_t end = std::min(tag.find_first_of(" ="), tag.size());
            std::string name(tag.substr(0, end));
            std::string value;
            tag.remove_prefix(end);
            // Only double-quoted values are read, so a bare attribute such as crossorigin gets an
            // empty value.
            if (tag.starts_with("=\"")) {
                const std::size_t quote = tag.find('"', 2);
                value = tag.substr(2, quote - 2);
                tag.remove_prefix(quote + 1);
            }
            token.attributes.emplace_back(std::move(name), std::move(value));
        }
        out.push_back(std::move(token));
    }
    return out;
}

TEST(Assets, PageShellHasExactlyTheShellElements) {
    const std::string script = only_key("/assets/index-", ".js");
    const std::string style = only_key("/assets/index-", ".css");
    const base::Result<std::string> html = config::decompress(*config::find_asset("/index.html"));
    ASSERT_TRUE(html.has_value());
    // The expected list fixes every tag and attribute and their order. This includes the script
    // and stylesheet references, which must name the hashed asset keys found in the table.
    const std::vector<Token> expected = {
        {"!doctype", {{"html", ""}}},
        {"html", {{"lang", "ru"}, {"data-theme", "dark"}}},
        {"head", {}},
        {"meta", {{"charset", "UTF-8"}}},
        {"meta", {{"name", "viewport"}, {"content", "width=device-width,initial-scale=1.0"}}},
        {"meta", {{"name", "color-scheme"}, {"content", "dark light"}}},
        {"title", {}},
        {"#text Zarvo", {}},
        {"/title", {}},
        {"script", {{"type", "module"}, {"crossorigin", ""}, {"src", script}}},
        {"/script", {}},
        {"link", {{"rel", "stylesheet"}, {"crossorigin", ""}, {"href", style}}},
        {"/head", {}},
        {"body", {}},
        {"div", {{"id", "root"}}},
        {"/div", {}},
        {"/body", {}},
        {"/html", {}},
    };
    EXPECT_EQ(tokens(*html), expected);
}

}  // namespace
