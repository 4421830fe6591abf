/*
 * Decompresses one whole Brotli stream in memory, letting the decoder hold its output and draining
 * it into a growing vector after every step.
 */
#include "assets/brotli_decode.hpp"

#include <brotli/decode.h>

#include <memory>

namespace framework {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  // The unique_ptr frees the decoder on every return path.
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> content;
  // The compressed size is only a first guess; content is usually larger and the vector grows as
  // needed.
  content.reserve(stream.size());
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    // With no output buffer of ours the decoder keeps what it produced; it is taken below.
    std::size_t available_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    // Output is drained before the result is examined, so data produced in the same step as
    // success is kept.
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t size = 0;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
      content.insert(content.end(), chunk, chunk + size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Input left over after the stream's end means trailing bytes, which are rejected.
        if (available_in != 0) return std::nullopt;
        return content;
      // Input ran out before the stream ended, so the data is cut short.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    return std::nullopt;
  }
}

}  // namespace framework
