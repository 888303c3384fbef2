/*
 * Assembles the shell's generated context from constants: the configuration with its windows and
 * security policy, the package metadata, the command authority, the window icon, the asset
 * provider and the initial page scripts. Each step that parses text can fail. That failure comes
 * back as an Error carrying the step's name and the source location of the call.
 * run_context_builder only forwards to build_generated_context.
 */
#include "context/context.h"

#include "context/build_settings.h"
#include "context/grants.h"
#include "context/manifests.h"
#include "context/policy.h"
#include "context/window_icon.h"
#include "context/windows.h"
#include "shell/page_scripts.h"
#include "url/url.h"

namespace quorvel::context {
namespace {

constexpr std::string_view kProductName = "Quorvel";
constexpr std::string_view kVersion = QUORVEL_VERSION;  // the project's version
constexpr std::string_view kIdentifier = "com.quorvel.app";
constexpr std::string_view kDevUrl = "http://localhost:3000/app";
constexpr std::string_view kAuthors = "you";
constexpr std::string_view kDescription = "A desktop shell application";
constexpr std::string_view kPackageName = "app";

// Where it is called from, by the builtins that GCC and Clang share (Clang 14 has no
// std::source_location).
Error stopped(const std::string& what, const std::string& error, const char* file = __builtin_FILE(),
              int line = __builtin_LINE()) {
    return fail(what + ": " + error + " (" + file + ":" + std::to_string(line) + ")");
}

}  // namespace

Result<shell::GeneratedContext> build_generated_context(EmbeddedAssets assets) {
    shell::Configuration config;
    config.product_name = std::string(kProductName);
    config.version = std::string(kVersion);
    config.identifier = std::string(kIdentifier);

    auto windows = window_definitions(production_origin());
    if (!windows) return stopped("window definitions", windows.error());
    config.windows = std::move(windows).value();
    config.with_global_api = true;
    // The policy combines the production origin with the development sources; in a shipped build
    // those source lists are empty.
    config.security.csp = security_policy(production_origin(), development_sources());

    auto dev_url = url::Url::parse(kDevUrl);
    if (!dev_url) return stopped("development address", dev_url.error());
    config.dev_url = std::move(dev_url).value();
    config.frontend_dist = "../build";
    config.bundle_icons = {"icons/logo_quorvel.PNG", "icons/icon.ico"};

    auto cell = std::make_unique<EmbeddedAssets>(std::move(assets));

    auto version = shell::parse_semver(kVersion);
    if (!version) return stopped("package version", version.error());
    shell::PackageMetadata package{std::string(kProductName), std::move(version).value(), kAuthors, kDescription,
                                   kPackageName};

    shell::ManifestTable manifests = build_manifest_table();
    auto grants = build_resolved_grants(production_origin(), development_sources().grant_patterns);
    if (!grants) return stopped("command grants", grants.error());
    // The manifests and resolved grants are bundled into one shared, immutable authority.
    auto authority = std::make_shared<const shell::Authority>(std::move(manifests), std::move(grants).value());

    auto icon = window_icon_rgba();
    // The positional order must match shell::GeneratedContext's fields; the third field is left
    // empty, and the icon pixels are taken as 16 by 16.
    shell::GeneratedContext context{
        std::move(config),
        std::move(package),
        std::nullopt,
        shell::Icon{icon, 16, 16},
        std::move(authority),
        std::move(cell),
        std::vector<std::string_view>{shell::global_api_script(), shell::log_plugin_script()},
    };
    return context;
}

Result<shell::GeneratedContext> run_context_builder(EmbeddedAssets assets) {
    return build_generated_context(std::move(assets));
}

}  // namespace quorvel::context
