/*
 * Builds the table of permission manifests from fixed command lists: each module's commands become
 * one allow and one deny permission each, and the allow permissions of its default commands become
 * members of that manifest's default group. The program's own manifest holds four hand-written
 * allow permissions, and the core manifest holds only a default group naming other manifests'
 * default groups. build_manifest_table stores all twelve under their keys.
 */
#include "context/manifests.h"

#include <span>
#include <string_view>

namespace quorvel::context {
namespace {

using shell::CommandPermission;
using shell::PermissionGroup;
using shell::PermissionManifest;

// A module's commands: first those of its default group, in member order, then the rest.
struct Module {
    std::string_view key;
    // Views onto the constexpr arrays below, which last for the whole program, so these spans
    // never dangle.
    std::span<const std::string_view> in_default;
    std::span<const std::string_view> rest;
};

// Commands in a *Rest array get their allow and deny permissions like the rest, but stay out of
// the module's default group.
constexpr std::string_view kAppDefault[] = {
    "version",         "name",
    "shell_version",   "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};
constexpr std::string_view kAppRest[] = {
    "app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility",
};
constexpr std::string_view kEventDefault[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view kImageDefault[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kMenuDefault[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};
constexpr std::string_view kPathDefault[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};
constexpr std::string_view kResourcesDefault[] = {"close"};
// Names shared between modules, such as new or set_icon, do not clash: each module's permissions
// sit in a manifest of their own.
constexpr std::string_view kTrayDefault[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};
constexpr std::string_view kWebviewDefault[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};
constexpr std::string_view kWebviewRest[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_show",
};
constexpr std::string_view kWindowDefault[] = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};
constexpr std::string_view kWindowRest[] = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// Gives allow-log and deny-log, with allow-log as the only member of the log manifest's default
// group.
constexpr std::string_view kLogDefault[] = {"log"};

// Each entry becomes one manifest under its key; a module with no commands outside its default
// group passes {}, an empty rest span.
const Module kModules[] = {
    {"core:app", kAppDefault, kAppRest},
    {"core:event", kEventDefault, {}},
    {"core:image", kImageDefault, {}},
    {"core:menu", kMenuDefault, {}},
    {"core:path", kPathDefault, {}},
    {"core:resources", kResourcesDefault, {}},
    {"core:tray", kTrayDefault, {}},
    {"core:webview", kWebviewDefault, kWebviewRest},
    {"core:window", kWindowDefault, kWindowRest},
    {"log", kLogDefault, {}},
};

// "core:default": the default groups of the modules, in this order.
constexpr std::string_view kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

// A fresh group named "default" with no members; module_manifest and core_manifest fill in its
// members.
PermissionGroup default_group() { return PermissionGroup{"default", "", {}}; }

void add(PermissionManifest& manifest, CommandPermission permission) {
    // Copied first: a key passed by reference would alias the identifier that moving permission
    // empties. With insert_or_assign, a later permission with the same identifier replaces the
    // earlier one.
    const std::string key = permission.identifier;
    manifest.permissions.insert_or_assign(key, std::move(permission));
}

// Only allowed_commands is set; every other field keeps CommandPermission's defaults.
CommandPermission allowing(std::string identifier, std::vector<std::string> commands) {
    CommandPermission permission;
    permission.identifier = std::move(identifier);
    permission.allowed_commands = std::move(commands);
    return permission;
}

// The catalogue rule: each command gives "allow-<dashed name>" and "deny-<dashed name>",
// the dashed name being the command's with every "_" written "-".
PermissionManifest module_manifest(const Module& module) {
    PermissionManifest manifest;
    PermissionGroup group = default_group();
    // For example, set_always_on_top gives allow-set-always-on-top and deny-set-always-on-top,
    // both naming the command as written, underscores kept.
    auto add_command = [&](std::string_view command, bool in_default) {
        std::string dashed(command);
        for (char& c : dashed)
            if (c == '_') c = '-';
        CommandPermission allow = allowing("allow-" + dashed, {std::string(command)});
        CommandPermission deny;
        deny.identifier = "deny-" + dashed;
        deny.denied_commands = {std::string(command)};
        // Only the allow identifier joins the group, so a default group built here never includes
        // a deny permission.
        if (in_default) group.members.push_back(allow.identifier);
        add(manifest, std::move(allow));
        add(manifest, std::move(deny));
    };
    // Default-group commands go first, so the group's members keep their array order.
    for (auto command : module.in_default) add_command(command, true);
    for (auto command : module.rest) add_command(command, false);
    manifest.default_group = std::move(group);
    return manifest;
}

PermissionManifest app_manifest() {
    PermissionManifest manifest;
    add(manifest, allowing("allow-close-app", {"close_app"}));
    add(manifest, allowing("allow-list-printers", {"list_printers"}));
    add(manifest, allowing("allow-print-document", {"print_document"}));
    // get_splash_info has no permission of its own: it comes with retrying the load.
    add(manifest, allowing("allow-retry-app-load", {"retry_app_load", "get_splash_info"}));
    return manifest;
}

PermissionManifest core_manifest() {
    PermissionManifest manifest;
    PermissionGroup group = default_group();
    // Only group members, no permissions of its own: every member names another module's default
    // group, and log's is not among them.
    for (auto member : kCoreDefault) group.members.emplace_back(member);
    manifest.default_group = std::move(group);
    return manifest;
}

}  // namespace

shell::ManifestTable build_manifest_table() {
    shell::ManifestTable table;
    // The twelve keys are all different, so no manifest replaces another.
    table.insert_or_assign("__app-acl__", app_manifest());
    table.insert_or_assign("core", core_manifest());
    for (const Module& module : kModules) table.insert_or_assign(std::string(module.key), module_manifest(module));
    return table;
}

}  // namespace quorvel::context
