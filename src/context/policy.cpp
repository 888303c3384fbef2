/*
 * Builds the content security policy text: each directive is its name followed by the sources of
 * several lists in order, and the directives are joined by "; ". In a shipped build the
 * development lists are empty, so those directives carry only their fixed and production sources.
 */
#include "context/policy.h"

#include <initializer_list>
#include <span>

namespace quorvel::context {
namespace {

// The name, then each source of each list, after one space each.
std::string directive(std::string_view name, std::initializer_list<std::span<const std::string_view>> lists) {
    // An empty list adds nothing, so no doubled spaces appear; worker-src with 'self' and blob:
    // gives "worker-src 'self' blob:".
    std::string out(name);
    for (auto sources : lists) {
        for (auto source : sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

}  // namespace

std::string security_policy(std::string_view production_origin, const DevelopmentSources& development) {
    using Sources = std::initializer_list<std::string_view>;
    // A one-element array, so the single origin can be passed as a span beside the other lists.
    const std::string_view production[] = {production_origin};
    const Sources self = {"'self'"};
    const std::string directives[] = {
        directive("default-src", {self, production, development.page_sources}),
        directive("script-src",
                  {self, production, development.page_sources, Sources{"'unsafe-inline'", "'unsafe-eval'"}}),
        directive("connect-src",
                  {self, production, development.connect_sources, Sources{"ipc:", kIpcOrigin, kOwnSecureOrigin}}),
        directive("img-src", {Sources{"'self'", "data:", "blob:", "https:", "http:", "asset:", kAssetOrigin}}),
        directive("style-src", {Sources{"'self'", "'unsafe-inline'"}, production, development.style_sources,
                                Sources{kFontStylesheetHost}}),
        directive("font-src", {Sources{"'self'", kFontFileHost}, production, Sources{"data:"}}),
        directive("worker-src", {Sources{"'self'", "blob:"}}),
    };
    std::string policy;
    for (const auto& d : directives) {
        // The separator goes only between directives, so the policy neither starts nor ends with
        // "; ".
        if (!policy.empty()) policy += "; ";
        policy += d;
    }
    return policy;
}

}  // namespace quorvel::context
