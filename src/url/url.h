// Absolute URLs as the shell stores, compares and serialises them.
//
// A parser in the manner of the WHATWG URL standard for what the shell meets: the
// special schemes (http, https, ws, wss, ftp, file) with host, port and dot-segment
// normalisation, and other schemes either with an authority ("quorvel://localhost/…")
// or with an opaque path ("about:blank", "data:…"). It never resolves relative
// references: the shell only handles absolute addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel::url {

class Url {
public:
    // The text as an absolute URL, or the reason it is not one.
    static Result<Url> parse(std::string_view text);

    // The serialisation ("href"); parsing it again gives the same URL.
    const std::string& str() const { return href_; }

    std::string_view scheme() const { return scheme_; }  // lower case, without ':'
    std::string_view username() const { return username_; }
    std::string_view password() const { return password_; }
    std::string_view host() const { return host_; }  // "" when there is none; IPv6 in brackets
    bool has_authority() const { return has_authority_; }
    // The port as written when it is not the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    std::string_view path() const { return path_; }
    // Without the leading '?' / '#'; nothing when the URL has none (distinct from empty).
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool is_special() const;
    // "scheme://host[:port]" for the special network schemes, "null" otherwise.
    std::string origin() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    Url() = default;
    void serialise();

    std::string href_;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    bool has_authority_ = false;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// The default port of a special scheme ("http" -> 80), or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace quorvel::url
