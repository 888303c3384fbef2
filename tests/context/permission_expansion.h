// Test helper: what a permission reference stands for, through the default groups and
// groups of the manifests, as the window shell resolves it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/acl.h"

namespace quorvel::context::testing {

struct Expansion {
    std::vector<std::string> allowed;  // "<manifest key>:<command>", in order
    std::vector<std::string> denied;
};

// `reference` is "<identifier>" of `manifest_key` or "<manifest key>:<identifier>".
inline void expand(const shell::ManifestTable& manifests, const std::string& manifest_key, const std::string& reference,
                   Expansion& out) {
    std::string key = manifest_key, identifier = reference;
    if (auto colon = reference.rfind(':'); colon != std::string::npos) {
        key = reference.substr(0, colon);
        identifier = reference.substr(colon + 1);
    }
    const auto& manifest = manifests.at(key);
    if (identifier == "default") {
        ASSERT_TRUE(manifest.default_group) << key;
        for (const auto& member : manifest.default_group->members) expand(manifests, key, member, out);
        return;
    }
    if (auto group = manifest.groups.find(identifier); group != manifest.groups.end()) {
        for (const auto& member : group->second.members) expand(manifests, key, member, out);
        return;
    }
    const auto& permission = manifest.permissions.at(identifier);
    for (const auto& command : permission.allowed_commands) out.allowed.push_back(key + ":" + command);
    for (const auto& command : permission.denied_commands) out.denied.push_back(key + ":" + command);
}

inline Expansion expand(const shell::ManifestTable& manifests, const std::string& reference) {
    Expansion out;
    expand(manifests, "", reference, out);
    return out;
}

}  // namespace quorvel::context::testing
