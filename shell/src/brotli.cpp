/*
 * Inflates one complete Brotli stream into a buffer that starts at four times the input plus 1 KiB
 * and doubles whenever the decoder runs out of room. The result is trimmed to what was written. A
 * decoder that cannot be created, a damaged stream, a stream cut short, or bytes left after it all
 * give "ASSET_CORRUPT".
 */
#include "brotli.hpp"

#include <brotli/decode.h>

#include <memory>

namespace shell::detail {

base::Result<std::vector<std::uint8_t>> brotli_decompress(
    std::span<const std::uint8_t> compressed) {
    const base::Code corrupt = "ASSET_CORRUPT";
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::unexpected(corrupt);

    // A first guess: 1000 compressed bytes get 5024 bytes of room, and 1024 remain for empty
    // input.
    std::vector<std::uint8_t> out(compressed.size() * 4 + 1024);
    std::size_t in_left = compressed.size();
    const std::uint8_t* in = compressed.data();
    std::size_t written = 0;
    for (;;) {
        std::size_t out_left = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        const auto result = BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left,
                                                          &next_out, nullptr);
        // The decoder advances next_out and shrinks out_left, so the bytes written so far are the
        // buffer size minus the room left.
        written = out.size() - out_left;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            // Doubling keeps the bytes already written; the next round resumes at `written`.
            out.resize(out.size() * 2);
            continue;
        }
        // An error, or input that ends before the stream does.
        return std::unexpected(corrupt);
    }
    // A complete stream followed by more bytes is refused rather than silently truncated.
    if (in_left != 0) return std::unexpected(corrupt);
    out.resize(written);
    return out;
}

}  // namespace shell::detail
