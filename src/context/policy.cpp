#include "context/policy.h"

#include <initializer_list>

namespace quorvel::context {
namespace {

std::string directive(std::string_view name, std::initializer_list<std::string_view> sources) {
    std::string out(name);
    for (auto source : sources) {
        out += ' ';
        out += source;
    }
    return out;
}

}  // namespace

std::string security_policy(std::string_view production) {
    const std::string_view dev = "http://localhost:3000", dev_loopback = "http://127.0.0.1:3000";
    const std::string directives[] = {
        directive("default-src", {"'self'", production, dev, dev_loopback}),
        directive("script-src", {"'self'", production, dev, dev_loopback, "'unsafe-inline'", "'unsafe-eval'"}),
        directive("connect-src",
                  {"'self'", production, dev, dev_loopback, "ws://localhost:3000", "wss://localhost:3000",
                   "http://localhost:8000", "http://127.0.0.1:8000", "ipc:", kIpcOrigin, kOwnSecureOrigin}),
        directive("img-src", {"'self'", "data:", "blob:", "https:", "http:", "asset:", kAssetOrigin}),
        directive("style-src", {"'self'", "'unsafe-inline'", production, dev, kFontStylesheetHost}),
        directive("font-src", {"'self'", kFontFileHost, production, "data:"}),
        directive("worker-src", {"'self'", "blob:"}),
    };
    std::string policy;
    for (const auto& d : directives) {
        if (!policy.empty()) policy += "; ";
        policy += d;
    }
    return policy;
}

}  // namespace quorvel::context
