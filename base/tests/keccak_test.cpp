#include "base/keccak.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/hex.hpp"

namespace {

// Input i is the bytes 0, 1, 2, ... of the given length ("abc" for length 3). The lengths sit on
// the 136-byte rate: one byte short of a block, a full block, one past it, two blocks. Digests
// come from an independent Keccak-256 (@noble/hashes).
struct Case {
    std::size_t length;
    const char* digest;
};
const Case cases[] = {
    {0, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
    {3, "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
    {135, "cbdfd9dee5faad3818d6b06f95a219fd290b0e1706f6a82e5a595b9ce9faca62"},
    {136, "7ce759f1ab7f9ce437719970c26b0a66ff11fe3e38e17df89cf5d29c7d7f807e"},
    {137, "ac73d4fae68b8453f764007c1a20ce95994187861f0c3227a3a8e99a73a3b1db"},
    {272, "fdf2ec49e749960d3c8521a0219af8d03e30e2b3bf19bd16150ee0eaf133d66e"},
};

std::vector<std::uint8_t> input(std::size_t length) {
    if (length == 3) return {'a', 'b', 'c'};
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(Keccak256, MatchesIndependentDigestsAroundTheRate) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(base::to_hex(base::keccak256(input(c.length))), c.digest);
    }
}

TEST(Keccak256, IncrementalUpdatesEqualOneShot) {
    for (const auto& c : cases) {
        const auto bytes = input(c.length);
        for (std::size_t split = 0; split <= bytes.size(); split += 17) {
            SCOPED_TRACE(testing::Message() << c.length << " split at " << split);
            base::Keccak256 h;
            h.update(std::span{bytes}.first(split)).update(std::span{bytes}.subspan(split));
            EXPECT_EQ(base::to_hex(h.finalize()), c.digest);
        }
    }
}

}  // namespace
