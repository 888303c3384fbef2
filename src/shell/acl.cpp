/*
 * Decides whether a page call may run. page_origin_at sorts a document's address into the shell's
 * own pages or a remote page, and compile_remote_pattern turns a grant's pattern text into a
 * shared matcher. Authority::resolve_access first looks up the command in the denied table, then
 * in the allowed table. A grant in either table counts only when both its origin and one of its
 * window or web view globs match the call.
 */
#include "shell/acl.h"

#include "shell/own_origin.h"

namespace quorvel::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool origin_passes(const CommandGrant& grant, const PageOrigin& page) {
    // An opaque page is neither local nor remote, so it passes no grant of either kind.
    if (std::holds_alternative<LocalOrigin>(grant.origin)) return std::holds_alternative<LocalPage>(page);
    const auto* remote = std::get_if<RemotePage>(&page);
    // With LocalOrigin ruled out, the two-alternative GrantOrigin must hold a RemotePattern, so
    // std::get cannot throw here.
    return remote && std::get<RemotePattern>(grant.origin).matcher->test(remote->url);
}

bool any_matches(const std::vector<url::Glob>& patterns, std::string_view label) {
    for (const url::Glob& glob : patterns)
        if (glob.matches(label)) return true;
    return false;
}

bool window_passes(const CommandGrant& grant, std::string_view window, std::string_view webview) {
    // A match on either label is enough. A grant whose two pattern lists are both empty passes no
    // call at all.
    return any_matches(grant.webview_patterns, webview) || any_matches(grant.window_patterns, window);
}

// The grants of `key` in `table` that the call passes, in table order.
std::vector<CommandGrant> passing(const GrantTable& table, std::string_view key, std::string_view window,
                                  std::string_view webview, const PageOrigin& origin) {
    std::vector<CommandGrant> kept;
    // GrantTable is keyed by std::string with the default comparator, so the lookup needs a string
    // copy of the key.
    auto entry = table.find(std::string(key));
    if (entry == table.end()) return kept;
    for (const CommandGrant& grant : entry->second)
        if (origin_passes(grant, origin) && window_passes(grant, window, webview)) kept.push_back(grant);
    return kept;
}

}  // namespace

PageOrigin page_origin_at(url::Url address) {
    // Both scheme and host must match; the own scheme with any other host counts as a remote page.
    if (address.scheme() == kOwnScheme && address.host() == kOwnHost) return LocalPage{};
    return RemotePage{std::move(address)};
}

Result<RemotePattern> compile_remote_pattern(std::string_view text) {
    auto error = [&](const std::string& reason) {
        return fail("invalid URL pattern \"" + std::string(text) + "\": " + reason);
    };
    auto init = url::UrlPattern::parse(text);
    if (!init) return error(init.error());
    // A grant names an origin; within it, any query and fragment, and any path unless it
    // names one beyond "/".
    if (!init->search || init->search->empty()) init->search = "*";
    if (!init->hash || init->hash->empty()) init->hash = "*";
    // For example, a pattern whose path is "/" matches "/admin" too, while "/app" stays as written
    // and narrows the grant.
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    auto compiled = url::UrlPattern::compile(init.value());
    if (!compiled) return error(compiled.error());
    return RemotePattern{std::string(text), std::make_shared<const url::UrlPattern>(std::move(compiled).value())};
}

Authority::Authority(ManifestTable manifests, ResolvedGrants grants)
    : manifests_(std::move(manifests)), grants_(std::move(grants)) {}

std::optional<std::vector<CommandGrant>> Authority::resolve_access(std::string_view command, std::string_view window,
                                                                   std::string_view webview,
                                                                   const PageOrigin& origin) const {
    // The unchecked road: admitted, but by no grant.
    if (!grants_.checks_app_commands && std::holds_alternative<LocalPage>(origin) &&
        !command.starts_with(kPluginPrefix))
        return std::vector<CommandGrant>{};
    // A refusal outweighs any grant of the same call.
    if (!passing(grants_.denied, command, window, webview, origin).empty()) return std::nullopt;
    // The returned grants are copies; their compiled matchers are shared through the shared_ptr.
    auto kept = passing(grants_.allowed, command, window, webview, origin);
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace quorvel::shell
