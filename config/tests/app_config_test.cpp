/*
 * Checks app_config against fixed expectations and against the icon files in the source tree. Two
 * helpers read data independently of the code under test. read_png decodes 8-bit RGBA PNGs using
 * zlib and the standard row filters. base64_decode wraps OpenSSL's block decoder. Together they
 * let the window icon table and the updater key be compared with the files they came from. Each
 * test builds its own AppConfig and inspects one part of it.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/build_config.hpp"
#include "zarvo_testing/files.hpp"

namespace {

const std::filesystem::path SOURCE = ZARVO_SOURCE_DIR;

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Reads the most significant byte first, as PNG stores chunk lengths and dimensions. The
    // uint8_t cast keeps a negative char from spreading sign bits into the value.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

/// An independent PNG reader for 8-bit RGBA, non-interlaced: width, height and the unfiltered
/// rows, or an empty pixel list when the file is anything else.
struct Png {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

Png read_png(const std::string& file) {
    Png png;
    // Anything that does not open with the eight-byte PNG signature yields the empty Png.
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return png;
    std::string compressed;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the step of
    // 12 + length. The CRC is stepped over, and chunks other than IHDR and IDAT are ignored.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = big_endian(file, at);
        const std::string_view kind(file.data() + at + 4, 4);
        const std::string_view data(file.data() + at + 8, length);
        if (kind == "IHDR") {
            png.width = big_endian(data, 0);
            png.height = big_endian(data, 4);
            // After width and height, IHDR must hold bit depth 8, colour type 6 (RGBA), and zero
            // compression, filter and interlace methods. Any other header yields the empty Png.
            if (data.substr(8) != std::string_view("\x08\x06\x00\x00\x00", 5)) return {};
        } else if (kind == "IDAT") {
            // The image data may span several IDAT chunks, which together form one zlib stream.
            compressed.append(data);
        }
        at += 12 + length;
    }
    const std::size_t row = 4 * std::size_t{png.width};
    // Each row is preceded by one filter byte. A 32-pixel row is 128 bytes, so 32 rows inflate to
    // 129 × 32 = 4128 bytes, and any other inflated size is refused.
    std::vector<std::uint8_t> raw((row + 1) * png.height);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        size != raw.size()) {
        return {};
    }
    png.rgba.resize(row * png.height);
    for (std::size_t y = 0; y < png.height; ++y) {
        const std::uint8_t filter = raw[y * (row + 1)];
        const std::uint8_t* in = &raw[y * (row + 1) + 1];
        std::uint8_t* out = &png.rgba[y * row];
        for (std::size_t x = 0; x < row; ++x) {
            // a, b and c are the left, upper and upper-left bytes of the same channel, taken from
            // already reconstructed output and zero outside the image. The filters predict from
            // decoded neighbours, not raw ones.
            const int a = x >= 4 ? out[x - 4] : 0;
            const int b = y > 0 ? out[x - row] : 0;
            const int c = x >= 4 && y > 0 ? out[x - row - 4] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Paeth picks whichever of a, b or c is closest to a + b - c, with ties going to a,
            // then b.
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            const int predictors[] = {0, a, b, (a + b) / 2, paeth};
            if (filter > 4) return {};
            // Filter types 0 to 4 select none, left, up, average (rounded down) or Paeth. The sum
            // wraps modulo 256 through the uint8_t cast.
            out[x] = std::uint8_t(in[x] + predictors[filter]);
        }
    }
    return png;
}

std::string base64_decode(std::string_view text) {
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return {};
    // EVP_DecodeBlock writes three bytes per four characters and counts padding as zero bytes. For
    // example, "QQ==" gives 3 bytes, 2 of them padding, leaving 1.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

TEST(AppConfig, IdentityAndPackageInformation) {
    const config::AppConfig app = config::app_config();
    EXPECT_EQ(app.product_name, "Zarvo");
    EXPECT_EQ(app.version, "0.3.0");
    EXPECT_EQ(app.identifier, "ru.brastelo.zarvo");
    EXPECT_EQ(app.identifier.size(), 17u);
    EXPECT_EQ(app.package.name, "Zarvo");
    EXPECT_EQ(app.package.version, (config::SemVer{0, 3, 0}));
    EXPECT_EQ(app.package.package_name, "zarvo-desktop");
    EXPECT_EQ(app.package.authors, "");
    EXPECT_EQ(app.package.description, "");
}

TEST(AppConfig, OneWindowNamedMainCentredAndDark) {
    const config::AppConfig app = config::app_config();
    ASSERT_EQ(app.windows.size(), 1u);
    const config::WindowConfig& window = app.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Zarvo");
    EXPECT_EQ(window.width, 1040);
    EXPECT_EQ(window.height, 760);
    EXPECT_EQ(window.min_width, 760);
    EXPECT_EQ(window.min_height, 600);
    EXPECT_TRUE(window.center);
    EXPECT_EQ(window.theme, config::WindowTheme::Dark);
    EXPECT_FALSE(window.create);
}

TEST(AppConfig, PoliciesAreExactAndDifferInTwoPlaces) {
    const config::SecurityConfig security = config::app_config().security;
    EXPECT_EQ(security.csp,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "
              "'self' data:; font-src 'self'; connect-src ipc: http://ipc.localhost; object-src "
              "'none'; base-uri 'none'; form-action 'none'");
    EXPECT_EQ(security.csp.size(), 205u);
    EXPECT_EQ(security.dev_csp,
              "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' "
              "'unsafe-inline'; img-src 'self' data:; font-src 'self'; connect-src ipc: "
              "http://ipc.localhost ws://127.0.0.1:1420; object-src 'none'; base-uri 'none'; "
              "form-action 'none'");
    EXPECT_EQ(security.dev_csp.size(), 241u);

    // Removing the two additions from the development policy gives the served one.
    std::string stripped(security.dev_csp);
    // Each addition occurs once, so erasing its first occurrence yields the served policy exactly
    // when the two differ only there.
    for (const std::string_view extra : {" 'unsafe-inline'", " ws://127.0.0.1:1420"}) {
        stripped.erase(stripped.find(extra), extra.size());
    }
    EXPECT_EQ(stripped, security.csp);

    EXPECT_EQ(security.capabilities, std::vector<std::string_view>{"wallet"});
    EXPECT_FALSE(security.asset_protocol);
    EXPECT_TRUE(security.asset_protocol_scope.empty());
    EXPECT_TRUE(security.policy_modification);
}

TEST(AppConfig, BuildSettings) {
    const config::BuildConfig build = config::app_config().build;
    EXPECT_EQ(build.frontend_dist, "../dist");
    EXPECT_EQ(build.dev_url, "http://127.0.0.1:1420/");
}

TEST(AppConfig, UpdaterSettingsHaveExactlyThreeKeys) {
    const base::json::Value plugins = config::app_config().plugins;
    ASSERT_TRUE(plugins.is_object());
    ASSERT_EQ(plugins.size(), 1u);
    const base::json::Value& updater = plugins.at("updater");
    ASSERT_TRUE(updater.is_object());
    std::vector<std::string> keys;
    // Collects the keys as the object yields them, so any extra or missing updater key fails the
    // comparison.
    for (const auto& [key, value] : updater.items()) keys.emplace_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "requireSignedVersion"}));

    // The production build's origin is "https://api.zarvo.network"; test builds name the local one.
    const std::string endpoint =
        std::string(base::BACKEND_ORIGIN) + "/desktop-updates/zarvo/latest.json";
    // Uses the same construction as app_config, so the expectation follows whichever backend
    // origin the build defines.
    EXPECT_EQ(updater["endpoints"], base::json::Value::array({endpoint}));
    EXPECT_EQ(updater["requireSignedVersion"], true);
    ASSERT_TRUE(updater["pubkey"].is_string());
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
}

TEST(AppConfig, UpdateKeyIsTheBase64OfAMinisignPublicKeyFile) {
    const std::string pubkey = config::app_config().plugins["updater"]["pubkey"];
    const std::string file = base64_decode(pubkey);
    const std::string comment_prefix = "untrusted comment: minisign public key ";
    // The decoded file's first line is the comment line ending in the key id; the rest is the
    // base64 key line plus a newline.
    ASSERT_TRUE(file.starts_with(comment_prefix)) << file;
    const std::size_t newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    // minisign writes the id in hexadecimal without leading zeros.
    const std::string key_id = file.substr(comment_prefix.size(), newline - comment_prefix.size());
    const std::string key_line = file.substr(newline + 1);
    ASSERT_TRUE(key_line.ends_with('\n'));

    // The key line: "Ed", the key id (little-endian), the 32-byte Ed25519 key.
    const std::string key = base64_decode(key_line.substr(0, key_line.size() - 1));
    // 2 + 8 + 32 = 42 bytes, which base64 writes in 56 characters without padding.
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
    std::uint64_t id = 0;
    // Rebuilds the id from its little-endian bytes so it can be printed the same way the comment
    // line writes it.
    for (std::size_t i = 0; i < 8; ++i) id |= std::uint64_t(std::uint8_t(key[2 + i])) << (8 * i);
    // Room for at most 16 hex digits plus the terminating null. %llX prints uppercase digits with
    // no leading zeros.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(id));
    EXPECT_EQ(key_id, hex);
}

TEST(AppConfig, BundleIconsExistInTheirFormats) {
    struct Case {
        std::string_view name;
        std::string_view magic;
        std::uint32_t side;  // PNG only
    };
    const Case cases[] = {
        {"icons/32x32.png", "\x89PNG", 32},
        {"icons/128x128.png", "\x89PNG", 128},
        {"icons/128x128@2x.png", "\x89PNG", 256},
        {"icons/icon.icns", "icns", 0},
        {"icons/icon.ico", std::string_view("\0\0\1\0", 4), 0},
    };
    const config::AppConfig app = config::app_config();
    // The cases follow the order of bundle_icons, so both the names and their positions are
    // checked.
    ASSERT_EQ(app.bundle_icons.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app.bundle_icons[i], c.name);
        const std::string file = zarvo_testing::file_text(SOURCE / c.name);
        EXPECT_TRUE(file.starts_with(c.magic));
        // Only the PNGs have a side to check. read_png returns zero dimensions for a file it
        // cannot read, so a damaged PNG fails here.
        if (c.side != 0) {
            const Png png = read_png(file);
            EXPECT_EQ(png.width, c.side);
            EXPECT_EQ(png.height, c.side);
            EXPECT_EQ(png.rgba.size(), 4u * c.side * c.side);
        }
    }
}

TEST(AppConfig, WindowIconIsThePixelsOfTheSmallIcon) {
    const config::WindowIcon icon = config::app_config().icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels × 4 channels = 4096 bytes. Both sides store rows from the top, so a byte-wise
    // comparison is enough.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    const Png png = read_png(zarvo_testing::file_text(SOURCE / "icons/32x32.png"));
    ASSERT_EQ(png.rgba.size(), 4096u);
    EXPECT_TRUE(std::ranges::equal(icon.rgba, png.rgba));
}

}  // namespace
