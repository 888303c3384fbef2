// The permission vocabulary and the access authority that admits or refuses each page
// call by command, calling window and calling page origin, before any handler runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "url/glob.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace quorvel::shell {

struct CommandPermission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> allowed_scopes;
    std::optional<std::vector<nlohmann::json>> denied_scopes;
    std::optional<std::vector<std::uint8_t>> platforms;
    std::optional<std::uint64_t> version;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // "allow-x" or "<manifest>:<identifier>"
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_group;
    std::map<std::string, CommandPermission> permissions;
    std::map<std::string, PermissionGroup> groups;
    std::optional<nlohmann::json> scope_schema;
};

// Manifest key -> manifest, in byte order of the keys.
using ManifestTable = std::map<std::string, PermissionManifest>;

// A grant's origin: the shell's own pages, or remote pages whose address matches a pattern.
struct LocalOrigin {};
struct RemotePattern {
    std::string text;
    std::shared_ptr<const url::UrlPattern> matcher;  // compiled once, shared by every copy
};
using GrantOrigin = std::variant<LocalOrigin, RemotePattern>;

struct CommandGrant {
    GrantOrigin origin;
    std::vector<url::Glob> window_patterns;
    std::vector<url::Glob> webview_patterns;
    std::optional<std::uint64_t> scope_key;
};

// Command key ("print_document", "plugin:event|listen") -> its grants; keys in byte order.
using GrantTable = std::map<std::string, std::vector<CommandGrant>>;

struct ResolvedScope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct ResolvedGrants {
    bool checks_app_commands = true;
    GrantTable allowed;
    GrantTable denied;
    std::map<std::uint64_t, ResolvedScope> command_scopes;
    std::map<std::string, ResolvedScope> global_scopes;
};

// The calling document as the shell itself established it, never as the page claims it.
struct LocalPage {};
struct RemotePage {
    url::Url url;
};
// A document whose origin is opaque (a sandboxed frame, a page under a sandboxing policy,
// a data: address): whatever its address says, it speaks for no origin and matches no grant.
struct OpaquePage {};
using PageOrigin = std::variant<LocalPage, RemotePage, OpaquePage>;

// The origin a document at this address speaks for, when its own origin is not opaque:
// the shell's own pages (the own scheme and host), or a remote page.
PageOrigin page_origin_at(url::Url address);

// Compiles a grant's remote pattern text: an absent or empty search and hash match
// anything, and so does an absent, empty or "/" path.
Result<RemotePattern> compile_remote_pattern(std::string_view text);

class Authority {
public:
    Authority(ManifestTable manifests, ResolvedGrants grants);

    // The grants that admit the call (copies sharing their compiled matchers), or
    // nothing when no grant does. A matching grant in `denied` refuses the call. With
    // `checks_app_commands` off, a local page's calls of commands without the "plugin:"
    // prefix are admitted unchecked: an empty list.
    std::optional<std::vector<CommandGrant>> resolve_access(std::string_view command, std::string_view window,
                                                            std::string_view webview, const PageOrigin& origin) const;

    const ManifestTable& manifests() const { return manifests_; }
    const ResolvedGrants& grants() const { return grants_; }

private:
    ManifestTable manifests_;
    ResolvedGrants grants_;
};

}  // namespace quorvel::shell
