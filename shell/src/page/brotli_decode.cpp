/*
 * Expands a Brotli stream held in memory by running the streaming decoder in a loop. The decoder,
 * the input position and the count of bytes produced carry over from round to round, while the
 * output buffer doubles whenever it is full. The loop ends with the whole text or with nothing.
 */
#include "brotli_decode.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace stowbench {

namespace {

// Lets unique_ptr free the decoder on each way out of the function.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> decompressBrotli(const std::span<const std::uint8_t> stream) {
    const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }

    // Start at the compressed length and grow: the page files are a few
    // kilobytes, so this settles after a couple of doublings.
    std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
    std::size_t produced = 0;
    std::size_t availableIn = stream.size();
    const std::uint8_t* nextIn = stream.data();

    for (;;) {
        std::size_t availableOut = out.size() - produced;
        // Worked out afresh every round, because the resize below may move the buffer.
        auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data() + produced);
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        // The decoder lowered availableOut to the room left: 10 free of 64 means 54 bytes produced
        // so far.
        produced = out.size() - availableOut;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (availableIn != 0) {
                    return std::nullopt;
                }
                out.resize(produced);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                out.resize(out.size() * 2);
                break;
            // The first call was already given the whole input, so a wish for more means the
            // stream is cut short.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace stowbench
