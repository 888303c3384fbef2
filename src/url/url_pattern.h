// URL patterns in the manner of the WHATWG URL Pattern standard: a constructor string
// such as "https://app.quorvel.com/*" or "http://localhost:3000/app/:page" becomes one
// pattern per URL component (protocol, username, password, hostname, port, pathname,
// search, hash), compiled once; an address matches when each of its canonical components
// matches.
//
// Pattern syntax of a component: fixed text, "*" (anything), ":name" (one segment:
// characters up to the next "/" in a path, "." in a host name), "(...)" (a regular
// expression), "{...}" (a group), each group optionally followed by "?", "*" or "+";
// "\" escapes the next character.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"
#include "url/url_pattern_component.h"

namespace quorvel::url {

// Component patterns as written; an absent one matches anything once compiled.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
};

class UrlPattern {
public:
    // Splits a constructor string into the components it writes. The shell never has a
    // base address to complete a relative one, so a string without a protocol is refused.
    // Where the string names a host but no port, the port is "": the scheme's default.
    static Result<UrlPatternInit> parse(std::string_view constructor_string);

    static Result<UrlPattern> compile(const UrlPatternInit& init);
    static Result<UrlPattern> compile(std::string_view constructor_string);

    bool test(const Url& url) const;

private:
    explicit UrlPattern(std::array<std::optional<pattern::Component>, 8> components)
        : components_(std::move(components)) {}

    // In the order of UrlPatternInit; all present once compiled.
    std::array<std::optional<pattern::Component>, 8> components_;
};

}  // namespace quorvel::url
