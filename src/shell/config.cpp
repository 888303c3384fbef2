/*
 * Turns a configured window page into its address text or the address a window loads, and parses
 * semantic version strings into SemVer. An external address comes back as the parser wrote it. An
 * own page comes back as its path, or under kOwnOrigin. The version parse strips build metadata,
 * then the pre-release part, then checks the three dot-separated numbers.
 */
#include "shell/config.h"

#include "shell/own_origin.h"

namespace quorvel::shell {

std::string window_url_text(const WindowUrl& url) {
    if (const auto* external = std::get_if<ExternalUrl>(&url)) return external->url.str();
    return std::get<AppPage>(url).path;
}

std::string window_page_address(const WindowUrl& url) {
    if (const auto* external = std::get_if<ExternalUrl>(&url)) return external->url.str();
    std::string path = std::get<AppPage>(url).path;
    // Makes "splash.html" into kOwnOrigin + "/splash.html"; a path already starting with '/' stays
    // as it is.
    if (!path.starts_with('/')) path.insert(0, "/");
    return std::string(kOwnOrigin) + path;
}

namespace {

Result<std::uint64_t> number(std::string_view text, std::string_view what) {
    if (text.empty()) return fail("empty " + std::string(what) + " version number");
    // Refuses "01" but keeps "0".
    if (text.size() > 1 && text[0] == '0') return fail("leading zero in " + std::string(what) + " version number");
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return fail("invalid character in " + std::string(what) + " version number");
        // Checked before multiplying, so value * 10 + digit never wraps.
        if (value > (UINT64_MAX - 9) / 10) return fail(std::string(what) + " version number too large");
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

bool identifiers_ok(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    // A trailing dot leaves an empty last part, which is refused, as are "" and "a..b".
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        std::string_view part =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        for (char c : part)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    // '+' is split off first, so "1.2.3-rc.1+a-b" gives build "a-b" and pre "rc.1", and a hyphen
    // in build metadata is not read as a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!identifiers_ok(version.build)) return fail("invalid build metadata");
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre = std::string(text.substr(dash + 1));
        if (!identifiers_ok(version.pre)) return fail("invalid pre-release identifier");
        text = text.substr(0, dash);
    }
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return fail("a version has exactly three numbers");
        parts[i] = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    // Each number is checked only once the shape is right, and the first error is returned.
    auto major = number(parts[0], "major");
    if (!major) return std::move(major).take_error();
    auto minor = number(parts[1], "minor");
    if (!minor) return std::move(minor).take_error();
    auto patch = number(parts[2], "patch");
    if (!patch) return std::move(patch).take_error();
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace quorvel::shell
