// The embedded asset table on any path: a lookup finds exactly the paths the table holds,
// each with the content stored for it, and a page's policy sources are the shared ones
// followed by those of that page alone.
#include <map>
#include <string>

#include "context/assets.h"
#include "fuzz_check.h"
#include "shell/served_page.h"

using quorvel::fuzz::shown;

namespace {

const quorvel::context::EmbeddedAssets& assets() {
    static const auto instance = quorvel::context::embedded_assets();
    return instance;
}

// Every stored path with its decoded content, read once through the lookup itself.
const std::map<std::string, std::vector<std::uint8_t>, std::less<>>& contents() {
    static const auto table = [] {
        std::map<std::string, std::vector<std::uint8_t>, std::less<>> out;
        for (const auto& stored : assets().iterate()) {
            auto content = assets().get(stored.path);
            FUZZ_CHECK(content.has_value(), shown(stored.path));
            out.emplace(std::string(stored.path), std::move(*content));
        }
        return out;
    }();
    return table;
}

void look_up(std::string_view path) {
    auto content = assets().get(path);
    auto stored = contents().find(path);
    FUZZ_CHECK(content.has_value() == (stored != contents().end()), shown(path));
    if (content) FUZZ_CHECK(*content == stored->second, shown(path));

    const auto hashes = assets().hashes_for_page(path);
    const auto shared = assets().shared_hashes();
    FUZZ_CHECK(hashes.size() >= shared.size(), shown(path));
    for (std::size_t i = 0; i < shared.size(); ++i)
        FUZZ_CHECK(hashes[i].directive == shared[i].directive && hashes[i].source == shared[i].source, shown(path));
    const auto* own = assets().page_hash_table().find(path);
    FUZZ_CHECK(hashes.size() == shared.size() + (own ? own->hashes.size() : 0), shown(path));
    if (own) FUZZ_CHECK(own->path == path, shown(path));
    (void)quorvel::shell::content_type_for(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path = quorvel::fuzz::text_of(data, size);
    // As the shell's own scheme tries a request's path.
    look_up(path);
    look_up(std::string(path) + "/index.html");
    return 0;
}
