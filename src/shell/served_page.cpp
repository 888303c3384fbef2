/*
 * Builds the answers to requests for the shell's own origin. respond_to_own_request picks the
 * compiled-in error page or an asset and types it with content_type_for. An HTML page under a
 * configured policy then goes to prepare_page, which swaps each nonce placeholder for a fresh
 * nonce and passes the hash and nonce sources to policy_with_sources. That function splits the
 * policy into directives, appends the sources and joins them again. random_nonce is the default
 * nonce maker; callers may pass another.
 */
#include "shell/served_page.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "base/text.h"
#include "shell/own_origin.h"
#include "shell/view_recovery.h"

namespace quorvel::shell {
namespace {

// Returns empty when there is no dot or the last dot lies before the last slash, so "v1.2/readme"
// has no extension. Otherwise returns the text after the last dot, lowercased in ASCII only:
// "img/Logo.PNG" gives "png" and "notes." gives "".
std::string lower_extension(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string_view trim(std::string_view s) { return base::trim(s, base::kSpaceAndTab); }

struct Directive {
    std::string name;
    std::string sources;  // as written, without the name
};

// Splits at each ';', trims spaces and tabs and drops empty parts, such as the one after a
// trailing ';'. The name runs up to the first space, so "default-src 'self'; img-src *" gives
// {default-src, 'self'} and {img-src, *}.
std::vector<Directive> split_policy(std::string_view policy) {
    std::vector<Directive> out;
    while (!policy.empty()) {
        auto semi = policy.find(';');
        std::string_view part = trim(policy.substr(0, semi));
        policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
        if (part.empty()) continue;
        auto space = part.find(' ');
        out.push_back(Directive{std::string(part.substr(0, space)),
                                space == std::string_view::npos ? "" : std::string(trim(part.substr(space + 1)))});
    }
    return out;
}

// A page of the shell itself: nonces only, no hashes. Its nonces are filled in even when
// the configuration keeps the policy as it is, or its own script and style could not run.
OwnResponse shell_page(const GeneratedContext& context, std::string_view html,
                       const std::function<std::string()>& make_nonce) {
    OwnResponse response;
    response.content_type = "text/html";
    response.headers.emplace_back("Access-Control-Allow-Origin", kOwnOrigin);
    const auto& security = context.configuration.security;
    // With no configured policy, the page is prepared against an empty policy only so that its
    // placeholders are replaced; that policy is never sent.
    ServedPage page = prepare_page(std::string(html), security.csp.value_or(""), {}, make_nonce);
    if (security.csp)
        response.headers.emplace_back("Content-Security-Policy",
                                      security.disable_csp_modification ? *security.csp : std::move(page.policy));
    response.body.assign(page.html.begin(), page.html.end());
    return response;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html"},        {"htm", "text/html"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},          {"json", "application/json"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},
        {"webp", "image/webp"},       {"ttf", "font/ttf"},
        {"otf", "font/otf"},          {"woff", "font/woff"},
        {"woff2", "font/woff2"},      {"txt", "text/plain"},
        {"wasm", "application/wasm"}, {"webmanifest", "application/manifest+json"},
    };
    // A missing or unknown extension, as in "LICENSE" or "notes.", falls through to the generic
    // binary type.
    const std::string ext = lower_extension(path);
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return "application/octet-stream";
}

std::string policy_with_sources(std::string_view policy,
                                const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<Directive> directives = split_policy(policy);
    auto find = [&](std::string_view name) -> Directive* {
        for (auto& d : directives)
            if (d.name == name) return &d;
        return nullptr;
    };
    // Each addition goes to the first directive of its name. A missing directive is appended with
    // a copy of default-src's sources, so "default-src 'self'" plus script-src 'nonce-a' gives
    // "default-src 'self'; script-src 'self' 'nonce-a'".
    for (const auto& [name, source] : additions) {
        Directive* target = find(name);
        if (!target) {
            const Directive* fallback = find("default-src");
            directives.push_back(Directive{name, fallback ? fallback->sources : ""});
            target = &directives.back();
        }
        if (!target->sources.empty()) target->sources += ' ';
        target->sources += source;
    }
    // The directives are rejoined with "; ", so the input's spacing and empty parts are not kept;
    // a directive with no sources is written as its name alone.
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        if (!d.sources.empty()) out += ' ' + d.sources;
    }
    return out;
}

ServedPage prepare_page(std::string html, std::string_view policy, std::span<const PolicyHash> hashes,
                        const std::function<std::string()>& make_nonce) {
    std::vector<std::pair<std::string, std::string>> additions;
    for (const auto& hash : hashes) additions.emplace_back(std::string(hash.directive), std::string(hash.source));
    const std::pair<std::string_view, std::string_view> placeholders[] = {
        {kScriptNoncePlaceholder, "script-src"},
        {kStyleNoncePlaceholder, "style-src"},
    };
    for (const auto& [placeholder, directive] : placeholders) {
        // Each occurrence gets its own nonce and its own source. The search resumes after the
        // inserted nonce, so replaced text is never searched again.
        for (std::size_t at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
            std::string nonce = make_nonce();
            html.replace(at, placeholder.size(), nonce);
            at += nonce.size();
            additions.emplace_back(std::string(directive), "'nonce-" + nonce + "'");
        }
    }
    // Hash sources come first, then script nonces, then style nonces, each in page order.
    return ServedPage{std::move(html), policy_with_sources(policy, additions)};
}

std::optional<OwnResponse> respond_to_own_request(const GeneratedContext& context, std::string_view address,
                                                  std::string path, const std::function<std::string()>& make_nonce) {
    auto url = url::Url::parse(address);
    // Any other host gets no answer, and the engine reports not found.
    if (!url || url->host() != kOwnHost) return std::nullopt;
    // The error page is matched before any asset lookup, so no asset can take its path, and it is
    // served even when the program has no assets.
    if (path == kViewStoppedPath) return shell_page(context, view_stopped_page(), make_nonce);
    if (!context.assets) return std::nullopt;
    if (path.empty()) path = "/";

    // A path no asset has is answered with the front end's entry page.
    std::optional<std::vector<std::uint8_t>> content;
    // For "/docs" this tries "/docs", then "/docs/index.html", then "/index.html". The path kept
    // is the one that matched, so the entry-page fallback is typed text/html.
    for (std::string candidate : {path, path + "/index.html", std::string("/index.html")}) {
        content = context.assets->get(candidate);
        if (content) {
            path = std::move(candidate);
            break;
        }
    }
    if (!content) return std::nullopt;

    OwnResponse response;
    response.content_type = content_type_for(path);
    // The engine counts requests between pages of a scheme of its own as cross-origin, and
    // fetches module scripts (the front end's bundle) in CORS mode: without this their own
    // pages could not load them. Remote pages cannot reach the scheme at all.
    response.headers.emplace_back("Access-Control-Allow-Origin", kOwnOrigin);
    const auto& security = context.configuration.security;
    // Only paths ending in ".html" get the policy header; ".htm" pages and all other assets are
    // sent as stored.
    if (path.ends_with(".html") && security.csp) {
        std::string html(content->begin(), content->end());
        std::string policy = *security.csp;
        if (!security.disable_csp_modification) {
            auto hashes = context.assets->hashes_for_page(path);
            ServedPage page = prepare_page(std::move(html), policy, hashes, make_nonce);
            html = std::move(page.html);
            policy = std::move(page.policy);
        }
        response.headers.emplace_back("Content-Security-Policy", std::move(policy));
        response.body.assign(html.begin(), html.end());
    } else {
        response.body = std::move(*content);
    }
    return response;
}

std::string random_nonce() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop resumes from the count filled until
    // all 16 are set.
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            // Only an interrupted call can fail here; a page served without a real
            // nonce would be worse than no page.
            if (errno == EINTR) continue;
            std::abort();
        }
        filled += static_cast<std::size_t>(n);
    }
    return base::base64(bytes);
}

}  // namespace quorvel::shell
