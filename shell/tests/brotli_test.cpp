/*
 * Tests that brotli_decompress undoes the library's one-shot encoder on empty, short and
 * 200000-byte inputs. It also checks that truncated, extended, garbage and empty input are refused
 * with the ASSET_CORRUPT error. The local compress helper uses default quality and window, so each
 * case starts from a known-good stream.
 */
#include "brotli.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> compress(const std::string& plain) {
    // Reserves the library's worst-case bound plus 16 spare bytes. The encoder writes the real
    // length back through `size`, and the vector is then trimmed to it.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
        reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(BrotliDecompress, RoundTripsEmptySmallAndLargeFiles) {
    std::string large;
    // Multiplying by 7919 and taking mod 26 varies the letters so the text is not one repeated
    // byte; for example, i=1 gives 'a'+7919%26 = 'a'+15 = 'p'.
    for (int i = 0; i < 200000; ++i) large += static_cast<char>('a' + (i * 7919) % 26);
    for (const std::string& plain : {std::string(), std::string("<!doctype html>"), large}) {
        SCOPED_TRACE(plain.size());
        auto out = shell::detail::brotli_decompress(compress(plain));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(text_of(*out), plain);
    }
}

TEST(BrotliDecompress, RefusesDamagedTruncatedAndTrailingInput) {
    const auto good = compress(std::string(5000, 'x') + "tail");
    // A single zero byte after a complete stream must count as corruption, so data left over after
    // the stream ends has to be rejected.
    std::vector<std::uint8_t> trailing(good.size() + 1, 0);
    std::copy(good.begin(), good.end(), trailing.begin());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"trailing byte", trailing},
        {"garbage", {0xff, 0xff, 0xff, 0xff}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = shell::detail::brotli_decompress(c.bytes);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error(), "ASSET_CORRUPT");
    }
}

}  // namespace
