// quorvel_embed_assets FOLDER OUTPUT [FUNCTION]
// Writes the C++ source that embeds FOLDER; FUNCTION names the function that returns
// the assets (embedded_assets by default).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/embed_source.h"
#include "assets/frontend_folder.h"

namespace {

int stop(const std::string& text) {
    std::fprintf(stderr, "quorvel_embed_assets: %s\n", text.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return stop("usage: quorvel_embed_assets FOLDER OUTPUT [FUNCTION]");
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path output = argv[2];
    const std::string function_name = argc == 4 ? argv[3] : "embedded_assets";

    auto files = quorvel::tools::read_frontend_folder(folder);
    if (!files) return stop(files.error());
    auto source = quorvel::tools::embedded_assets_source(*files, function_name);
    if (!source) return stop(source.error());

    // Written beside the output and renamed over it, so an interrupted run never
    // leaves a half-written source that looks up to date.
    std::error_code ec;
    std::filesystem::create_directories(output.parent_path(), ec);
    const std::filesystem::path partial = output.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << *source;
        if (!out.flush()) return stop(partial.string() + ": cannot be written");
    }
    std::filesystem::rename(partial, output, ec);
    if (ec) return stop(output.string() + ": " + ec.message());
    return 0;
}
