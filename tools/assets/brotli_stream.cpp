/*
 * Compresses a whole buffer into one Brotli stream by driving the streaming encoder with the
 * finish operation until it reports completion, copying out whatever output it holds after each
 * call. Quality and window size come from the header's constants, and the size hint is capped at 1
 * << 30 so the cast to 32 bits cannot wrap.
 */
#include "assets/brotli_stream.h"

#include <brotli/encode.h>

#include <algorithm>
#include <memory>

namespace quorvel::tools {
namespace {

// Lets unique_ptr destroy the encoder on every return, the failure returns included.
struct EncoderDeleter {
    void operator()(BrotliEncoderState* state) const { BrotliEncoderDestroyInstance(state); }
};

}  // namespace

Result<std::vector<std::uint8_t>> brotli_stream(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<BrotliEncoderState, EncoderDeleter> encoder(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
    if (!encoder || !BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, kStreamQuality) ||
        !BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_LGWIN, kStreamWindowBits) ||
        !BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_SIZE_HINT,
                                   static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 1u << 30)))) {
        return fail("the Brotli encoder cannot be set up");
    }

    std::vector<std::uint8_t> stream;
    const std::uint8_t* next_in = bytes.data();
    std::size_t avail_in = bytes.size();
    while (!BrotliEncoderIsFinished(encoder.get())) {
        std::size_t avail_out = 0;
        // With no output buffer and avail_out zero, the encoder keeps its output internally;
        // BrotliEncoderTakeOutput then hands that output over for copying.
        if (!BrotliEncoderCompressStream(encoder.get(), BROTLI_OPERATION_FINISH, &avail_in, &next_in, &avail_out,
                                         nullptr, nullptr)) {
            return fail("the Brotli encoder failed");
        }
        std::size_t size = 0;
        const std::uint8_t* out = BrotliEncoderTakeOutput(encoder.get(), &size);
        stream.insert(stream.end(), out, out + size);
    }
    return stream;
}

}  // namespace quorvel::tools
