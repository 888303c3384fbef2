#include "context/grants.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "url/glob.h"

namespace quorvel::context {
namespace {

// The window shell's commands that both windows get: those "core:default" allows.
struct Group {
    std::string_view name;
    std::span<const std::string_view> commands;
};

constexpr std::string_view kApp[] = {
    "bundle_type",
    "identifier",
    "name",
    "register_listener",
    "remove_listener",
    "shell_version",
    "supports_multiple_windows",
    "version",
};
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenu[] = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
constexpr std::string_view kPath[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kTray[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
constexpr std::string_view kWebview[] = {
    "get_all_webviews",
    "internal_toggle_devtools",
    "webview_position",
    "webview_size",
};
constexpr std::string_view kWindow[] = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title",
};

const Group kBuiltIn[] = {
    {"app", kApp},   {"event", kEvent},     {"image", kImage},
    {"menu", kMenu}, {"path", kPath},       {"resources", kResources},
    {"tray", kTray}, {"webview", kWebview}, {"window", kWindow},
};

constexpr std::string_view kSplashCommands[] = {"close_app", "get_splash_info", "retry_app_load"};
constexpr std::string_view kPrintingCommands[] = {"list_printers", "print_document"};
// The shell's page of a view whose web process kept ending: try again, or quit.
constexpr std::string_view kRecoveryCommands[] = {"plugin:recovery|quit", "plugin:recovery|retry"};

struct GrantText {
    std::optional<std::string> pattern;  // nothing: the shell's own pages
    std::string_view window;
};

Result<shell::CommandGrant> compile(const GrantText& text) {
    shell::CommandGrant grant{shell::LocalOrigin{}, {}, {}, std::nullopt};
    if (text.pattern) {
        auto pattern = shell::compile_remote_pattern(*text.pattern);
        if (!pattern) return std::move(pattern).take_error();
        grant.origin = std::move(pattern).value();
    }
    auto window = url::Glob::compile(text.window);
    if (!window) return std::move(window).take_error();
    grant.window_patterns.push_back(std::move(window).value());
    return grant;
}

Result<std::vector<shell::CommandGrant>> compile(std::span<const GrantText> texts) {
    std::vector<shell::CommandGrant> grants;
    for (const GrantText& text : texts) {
        auto grant = compile(text);
        if (!grant) return std::move(grant).take_error();
        grants.push_back(std::move(grant).value());
    }
    return grants;
}

}  // namespace

Result<shell::ResolvedGrants> build_resolved_grants(std::string_view production_origin,
                                                    std::span<const std::string_view> development_patterns) {
    // The shell's built-in commands: to the main window's pages (its own, the development
    // servers' in a build made for development, the production origin's) and to the
    // splash page. All but the last, the splash page's, are the grants of the printing
    // commands. The repeated local grants are part of the table and stay.
    std::vector<GrantText> built_in_grants = {{std::nullopt, "main"}, {std::nullopt, "main"}};
    for (std::string_view pattern : development_patterns) built_in_grants.push_back({std::string(pattern), "main"});
    built_in_grants.push_back({std::nullopt, "main"});
    built_in_grants.push_back({std::string(production_origin) + "/*", "main"});
    built_in_grants.push_back({std::nullopt, "splashscreen"});
    // The splash commands: to the splash page alone.
    const GrantText splash_grants[] = {{std::nullopt, "splashscreen"}};
    // The error page's: to the shell's own pages in the two windows that can show it, never
    // to a remote page; the shell itself refuses them to a view that shows no error page.
    const GrantText recovery_grants[] = {{std::nullopt, "main"}, {std::nullopt, "splashscreen"}};

    // Each list is compiled once; every key holds copies that share its matchers.
    auto built_in = compile(built_in_grants);
    if (!built_in) return std::move(built_in).take_error();
    auto splash = compile(splash_grants);
    if (!splash) return std::move(splash).take_error();
    auto recovery = compile(recovery_grants);
    if (!recovery) return std::move(recovery).take_error();
    const std::vector<shell::CommandGrant> printing(built_in->begin(), built_in->end() - 1);

    shell::ResolvedGrants grants;
    grants.checks_app_commands = true;
    for (auto command : kSplashCommands) grants.allowed.insert_or_assign(std::string(command), splash.value());
    for (auto command : kPrintingCommands) grants.allowed.insert_or_assign(std::string(command), printing);
    for (auto command : kRecoveryCommands) grants.allowed.insert_or_assign(std::string(command), recovery.value());
    for (const Group& group : kBuiltIn)
        for (auto command : group.commands)
            grants.allowed.insert_or_assign("plugin:" + std::string(group.name) + "|" + std::string(command),
                                            built_in.value());
    return grants;
}

}  // namespace quorvel::context
