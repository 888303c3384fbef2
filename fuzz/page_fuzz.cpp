// The policy rewriting of a served page on any HTML. Input: a policy on the first line,
// the page after it. Every nonce placeholder gives way to a nonce of its own, nothing
// else of the page changes, and the policy admits every hash and nonce in the directive
// it belongs to, keeping every directive it had.
#include <string>
#include <vector>

#include "context/assets.h"
#include "context/build_settings.h"
#include "context/policy.h"
#include "fuzz_check.h"
#include "shell/served_page.h"

using quorvel::fuzz::shown;
using quorvel::shell::kScriptNoncePlaceholder;
using quorvel::shell::kStyleNoncePlaceholder;
using quorvel::shell::PolicyHash;

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<Directive> directives(std::string_view policy) {
    std::vector<Directive> out;
    for (std::string_view part : quorvel::fuzz::split(policy, ';')) {
        part = trimmed(part);
        if (part.empty()) continue;
        const auto words = quorvel::fuzz::split(part, ' ');
        Directive d{std::string(words[0]), {}};
        for (std::size_t i = 1; i < words.size(); ++i)
            if (!words[i].empty()) d.sources.emplace_back(words[i]);
        out.push_back(std::move(d));
    }
    return out;
}

bool admits(const std::vector<Directive>& policy, std::string_view name, std::string_view source) {
    for (const auto& d : policy) {
        if (d.name != name) continue;
        for (const auto& s : d.sources)
            if (s == source) return true;
        return false;  // the first directive of a name is the one that counts
    }
    return false;
}

// The page with each placeholder in turn replaced by the nonce given for it, written out
// the plain way: every script placeholder first, then every style placeholder.
std::string expected_html(std::string html, const std::vector<std::string>& nonces, std::size_t& used) {
    for (std::string_view placeholder : {kScriptNoncePlaceholder, kStyleNoncePlaceholder}) {
        std::string out;
        std::size_t from = 0;
        for (std::size_t at; (at = html.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
            out.append(html, from, at - from);
            out += used < nonces.size() ? nonces[used++] : std::string("<missing>");
        }
        out.append(html, from);
        html = std::move(out);
    }
    return html;
}

void rewrite(std::string_view policy, std::string_view html, std::span<const PolicyHash> hashes) {
    std::vector<std::string> nonces;
    const std::size_t script_count = [&] {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = html.find(kScriptNoncePlaceholder, at)) != std::string::npos;
             at += kScriptNoncePlaceholder.size())
            ++n;
        return n;
    }();
    auto page = quorvel::shell::prepare_page(std::string(html), policy, hashes, [&] {
        // As random_nonce writes them: base64, so never part of a placeholder.
        nonces.push_back("N0nce+" + std::to_string(nonces.size()) + "/A==");
        return nonces.back();
    });
    std::size_t used = 0;
    const std::string expected = expected_html(std::string(html), nonces, used);
    FUZZ_CHECK(used == nonces.size(), shown(html));
    FUZZ_CHECK(page.html == expected, shown(html) + "\n gave " + shown(page.html));

    const auto before = directives(policy);
    const auto after = directives(page.policy);
    for (const auto& d : before) {
        bool kept = false;
        for (const auto& a : after) kept = kept || a.name == d.name;
        FUZZ_CHECK(kept, shown(policy) + " lost " + shown(d.name) + ": " + shown(page.policy));
    }
    for (const auto& hash : hashes)
        FUZZ_CHECK(admits(after, hash.directive, hash.source), shown(page.policy) + " lacks " + shown(hash.source));
    for (std::size_t i = 0; i < nonces.size(); ++i) {
        const char* directive = i < script_count ? "script-src" : "style-src";
        FUZZ_CHECK(admits(after, directive, "'nonce-" + nonces[i] + "'"),
                   shown(policy) + " -> " + shown(page.policy) + " lacks nonce " + nonces[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorvel::fuzz::text_of(data, size);
    const std::size_t newline = text.find('\n');
    const std::string_view policy = newline == std::string_view::npos ? std::string_view() : text.substr(0, newline);
    const std::string_view html = newline == std::string_view::npos ? text : text.substr(newline + 1);

    static const auto assets = quorvel::context::embedded_assets();
    static const auto hashes = assets.hashes_for_page("/splash.html");
    static const std::string shipped = quorvel::context::security_policy(quorvel::context::production_origin(),
                                                                         quorvel::context::development_sources());
    rewrite(policy, html, hashes);
    rewrite(shipped, html, hashes);
    return 0;
}
