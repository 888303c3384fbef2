// How the window shell reads the program's embedded files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::shell {

class App;

// One source that the security policy of a served page must admit, e.g. a script digest.
struct PolicyHash {
    std::string_view directive;  // "script-src"
    std::string_view source;     // "'sha256-…'"
};

struct StoredAsset {
    std::string_view path;                // "/splash.html"
    std::span<const std::uint8_t> bytes;  // as stored (compressed), not decoded
};

class AssetProvider {
public:
    virtual ~AssetProvider() = default;

    // Called once at start-up, after the configured windows exist and before the setup hook.
    virtual void setup(App& app) = 0;

    // The decoded content at path ("/splash.html"), or nothing on a miss or a bad stream.
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;

    // Every entry, in table order, with its stored bytes.
    virtual std::vector<StoredAsset> iterate() const = 0;

    // Sources to add to the policy of the page at path: those shared by every page
    // first, then the page's own.
    virtual std::vector<PolicyHash> hashes_for_page(std::string_view path) const = 0;
};

}  // namespace quorvel::shell
