#include "context/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace quorvel::context {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The whole stream decoded, or nothing when it is damaged, cut short or followed by
// stray bytes.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    // A stream is never much longer than its content, so the stored length is a floor
    // that cannot waste memory; doubling from there takes a few steps even for text
    // that compresses tenfold.
    std::vector<std::uint8_t> out(stream.empty() ? 1 : stream.size());
    std::size_t produced = 0;
    const std::uint8_t* next_in = stream.data();
    std::size_t avail_in = stream.size();
    for (;;) {
        std::uint8_t* next_out = out.data() + produced;
        std::size_t avail_out = out.size() - produced;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        produced = static_cast<std::size_t>(next_out - out.data());
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail_in != 0) return std::nullopt;
                out.resize(produced);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: out.resize(out.size() * 2); break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the whole stream was given: cut short
            case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
        }
    }
}

}  // namespace

void EmbeddedAssets::setup(shell::App&) {}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view path) const {
    const AssetEntry* entry = asset_table_.find(path);
    if (!entry) return std::nullopt;
    return decode_brotli(entry->bytes);
}

std::vector<shell::StoredAsset> EmbeddedAssets::iterate() const {
    std::vector<shell::StoredAsset> assets;
    assets.reserve(asset_table_.entries.size());
    for (const AssetEntry& entry : asset_table_.entries) assets.push_back({entry.path, entry.bytes});
    return assets;
}

std::vector<PolicyHash> EmbeddedAssets::hashes_for_page(std::string_view path) const {
    std::vector<PolicyHash> hashes(shared_hashes_.begin(), shared_hashes_.end());
    if (const PageHashes* page = page_hash_table_.find(path)) {
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    }
    return hashes;
}

}  // namespace quorvel::context
