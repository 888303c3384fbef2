// The window shell's configuration records and the application context it runs on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl.h"
#include "shell/asset_provider.h"
#include "url/url.h"

namespace quorvel::shell {

// A window's page: an absolute address, or a page of the application's own assets.
struct ExternalUrl {
    url::Url url;
};
struct AppPage {
    std::string path;  // relative, as written: "splash.html"
};
using WindowUrl = std::variant<ExternalUrl, AppPage>;

// The address text of a window's page: an external address as the parser wrote it back,
// an own page as its path.
std::string window_url_text(const WindowUrl& url);

// The address a window loads: an external address as the parser wrote it back, an own
// page under the shell's own origin.
std::string window_page_address(const WindowUrl& url);

// One configured window. The keys this shell acts on, each with the default a record
// takes when it does not give the key.
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    WindowUrl url = AppPage{"index.html"};
    std::string title = "Quorvel";
    double width = 800;
    double height = 600;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool visible = true;
};

struct AssetProtocol {
    bool enabled = false;
    std::vector<std::string> scope;
};

struct SecurityConfig {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool disable_csp_modification = false;
    AssetProtocol asset_protocol;
    std::vector<std::string> capabilities;
};

struct Configuration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    bool with_global_api = false;
    SecurityConfig security;
    std::optional<url::Url> dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::map<std::string, nlohmann::json> plugins;
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;
    std::string build;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// "1.2.3", "1.2.3-rc.1+abc" -> its parts, or the reason it is not a version.
Result<SemVer> parse_semver(std::string_view text);

struct PackageMetadata {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

struct Icon {
    std::span<const std::uint8_t> rgba;  // refers to constant data
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Everything the shell needs to run the application, built once before any window exists.
struct GeneratedContext {
    Configuration configuration;
    PackageMetadata package_metadata;
    std::optional<std::vector<std::uint8_t>> shell_data;  // unused by this program: absent
    Icon window_icon;
    std::shared_ptr<const Authority> authority;
    std::unique_ptr<AssetProvider> assets;
    std::optional<std::vector<std::string_view>> page_scripts;
};

}  // namespace quorvel::shell
