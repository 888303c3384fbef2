// get of the embedded assets against the Brotli library decoding the same stream
// directly, and table lookups per second. Run on demand:
//   out/<dir>/bench/quorvel_bench_assets
// The frontend folder here holds no script bundle, so a generated 1.5 MB script-like
// text (the size of the front end's real bundle) stands beside the largest embedded
// file; after the runs, the ratio get / direct is printed for both.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "assets/brotli_stream.h"
#include "context/assets.h"

namespace {

using quorvel::context::AssetEntry;
using quorvel::context::AssetTable;
using quorvel::context::Displacement;
using quorvel::context::EmbeddedAssets;
using quorvel::context::PageHashTable;

// Minified-bundle-like text: short mangled names, longer API names, recurring
// component and class-name phrases, French interface strings and numbers, which
// Brotli packs about as tightly as the front end's real bundle (about 5 to 1).
std::string script_like_text(std::size_t size) {
    // A fixed seed makes every run build the same text, so its stored size and the timings compare
    // from run to run.
    std::mt19937 random(20240601);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto name = [&](std::size_t length) {
        std::string out;
        for (std::size_t k = 0; k < length; ++k)
            out += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$"[pick(54)];
        return out;
    };
    std::vector<std::string> mangled, api;
    // Mangled names are 1 to 3 characters and API names 6 to 15, drawn once and then repeated,
    // which gives Brotli the recurring matches a real bundle has.
    for (int i = 0; i < 600; ++i) mangled.push_back(name(1 + pick(3)));
    for (int i = 0; i < 400; ++i) api.push_back(name(6 + pick(10)));
    const char* phrases[] = {
        "return ",
        "function(",
        "const ",
        "=>{",
        "useState(",
        "useEffect(()=>{",
        "})",
        "});",
        "null",
        "!0",
        "!1",
        ".jsx(\"div\",{className:\"",
        ".jsxs(\"div\",{className:\"",
        "children:[",
        "children:",
        "onClick:()=>",
        "flex items-center justify-between ",
        "text-sm font-medium text-gray-700 ",
        "rounded-lg border px-3 py-2 ",
        "localStorage.getItem(\"",
        "await fetch(`${",
        "/api/",
        "\"Content-Type\":\"application/json\"",
        "Object.defineProperty(",
        "Promise.resolve(",
        ".then(",
        ".catch(",
        "void 0",
        "typeof ",
        "new Date(",
        "printer_connection_type",
        "selected_printer_address",
        "invoke(\"print_document\",{",
        "Imprimante ",
        "\"Enregistrer\"",
        "\"Annuler\"",
        "\"Chargement en cours\"",
        "\"Erreur\"",
        "Facture ",
        "Vente ",
    };
    const char* punctuation[] = {"(", ")", "{", "}", ";", ",", ".", "=", "[", "]", ":", "?", "&&", "||", "+"};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        // Of the 12 outcomes, 3 add a mangled name, 1 an API name, 5 a phrase, 1 a number from 0
        // to 999 and the 2 left (10 and 11) punctuation.
        switch (pick(12)) {
            case 0:
            case 1:
            case 2: text += mangled[pick(mangled.size())]; break;
            case 3: text += api[pick(api.size())]; break;
            case 4:
            case 5:
            case 6:
            case 7:
            case 8: text += phrases[pick(std::size(phrases))]; break;
            case 9: text += std::to_string(pick(1000)); break;
            default: text += punctuation[pick(std::size(punctuation))]; break;
        }
    }
    // The last piece can overshoot, for example to 1,500,012 bytes; cutting back makes the text
    // exactly size bytes, the figure decoded_size and the printed ratio use.
    text.resize(size);
    return text;
}

// One compressed stream measured two ways: get looks path up in assets, direct decodes stored
// itself, and decoded_size sets both the direct buffer and the bytes counted per iteration.
struct Stream {
    std::string name;
    std::string path;
    EmbeddedAssets assets;
    std::span<const std::uint8_t> stored;
    std::size_t decoded_size;
};

void get(benchmark::State& state, const Stream& s) {
    for (auto _ : state) {
        std::optional<std::vector<std::uint8_t>> bytes = s.assets.get(s.path);
        benchmark::DoNotOptimize(bytes);
    }
    // Counting decoded bytes in both functions makes their throughput columns directly comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decoded_size));
}

// The library's best case: one call into a fresh buffer of exactly the decoded size.
void direct(benchmark::State& state, const Stream& s) {
    for (auto _ : state) {
        // The buffer is allocated inside the timed loop because get also returns a new vector on
        // every call.
        std::vector<std::uint8_t> bytes(s.decoded_size);
        // size goes in as the buffer's capacity and comes back as the number of bytes written.
        std::size_t size = bytes.size();
        if (BrotliDecoderDecompress(s.stored.size(), s.stored.data(), &size, bytes.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS) {
            state.SkipWithError("decode failed");
            // After SkipWithError the loop must end; the run is then marked as failed and
            // RatioReporter ignores it.
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decoded_size));
}

void lookups(benchmark::State& state, const AssetTable& table, const std::vector<std::string>& paths) {
    std::size_t i = 0;
    for (auto _ : state) {
        // Paths are visited in turn and wrap at the end, so the list must not be empty.
        benchmark::DoNotOptimize(table.find(paths[i]));
        if (++i == paths.size()) i = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Tabular console output is used when standard output is not a terminal, for example when it
    // is piped to a file.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    std::map<std::string, double> real_time;  // per iteration, in the benchmark's unit

    // With --benchmark_repetitions the median, which comes after the single runs,
    // replaces them.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                // GetAdjustedRealTime is in the unit each benchmark sets (microseconds here), so
                // the ratio printed at the end divides like by like.
                real_time[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        // Runs are still printed as usual; only their times are recorded on the side.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Benchmark flags are taken out of argv before anything is registered.
    benchmark::Initialize(&argc, argv);

    std::vector<Stream> streams;

    const EmbeddedAssets embedded = quorvel::context::embedded_assets();
    const quorvel::shell::StoredAsset* largest = nullptr;
    const std::vector<quorvel::shell::StoredAsset> stored = embedded.iterate();
    for (const auto& asset : stored) {
        // The largest is chosen by stored size, not decoded size; the pointer stays valid because
        // stored lives until main returns.
        if (!largest || asset.bytes.size() > largest->bytes.size()) largest = &asset;
    }
    if (largest) {
        // The decoded size comes from one get call beforehand, which relies on every path that
        // iterate lists being found by get.
        const std::size_t size = embedded.get(largest->path)->size();
        streams.push_back({"largest embedded (" + std::string(largest->path) + ")", std::string(largest->path),
                           embedded, largest->bytes, size});
    }

    const std::string text = script_like_text(1'500'000);
    // On failure the helper's error text is printed and the benchmark exits with status 1.
    const auto fixture_stream =
        quorvel::tools::brotli_stream(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!fixture_stream) {
        std::fprintf(stderr, "%s\n", fixture_stream.error().c_str());
        return 1;
    }
    static constexpr Displacement kOnePair[] = {{0, 0}};
    // The span below points at this local entry, which lives until main returns, after every
    // benchmark has run.
    const AssetEntry fixture_entry{"/assets/index.js", *fixture_stream};
    streams.push_back({"1.5 MB script-like text", "/assets/index.js",
                       EmbeddedAssets(AssetTable{0, kOnePair, std::span(&fixture_entry, 1)}, {}, PageHashTable{}),
                       *fixture_stream, text.size()});
    // For example, 1,500,000 bytes stored in 300,000 prints 5.00 to 1.
    std::printf("script-like text: %zu bytes, stored %zu bytes (%.2f to 1)\n", text.size(), fixture_stream->size(),
                double(text.size()) / double(fixture_stream->size()));

    for (const Stream& s : streams) {
        // RegisterBenchmark keeps its own copy of s; these names are the keys looked up in
        // real_time afterwards.
        benchmark::RegisterBenchmark(("get/" + s.name).c_str(), get, s)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("direct/" + s.name).c_str(), direct, s)->Unit(benchmark::kMicrosecond);
    }

    std::vector<std::string> hits, misses;
    for (const auto& asset : stored) {
        hits.emplace_back(asset.path);
        // Each miss is a real path with a suffix, so lookups fail only after comparing against
        // names that share a long prefix.
        misses.push_back(std::string(asset.path) + ".missing");
    }
    misses.push_back("/assets/index-D9DR3La_.js");
    misses.push_back("/fonts/Nexa/NexaTextExtraBoldItalic.ttf");
    benchmark::RegisterBenchmark("lookup/hit", lookups, embedded.asset_table(), hits);
    benchmark::RegisterBenchmark("lookup/miss", lookups, embedded.asset_table(), misses);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const Stream& s : streams) {
        const auto g = reporter.real_time.find("get/" + s.name);
        const auto d = reporter.real_time.find("direct/" + s.name);
        // A pair filtered out by --benchmark_filter, or one that failed, leaves a key missing, and
        // its ratio is skipped; for example 300 µs against 250 µs prints 1.200.
        if (g != reporter.real_time.end() && d != reporter.real_time.end()) {
            std::printf("get / direct, %s: %.3f\n", s.name.c_str(), g->second / d->second);
        }
    }
    return 0;
}
