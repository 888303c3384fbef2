// The documents a web view shows, frame by frame, as its web process announced them when
// each document's call object was made; and the origin a call from one of them speaks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "shell/acl.h"

namespace quorvel::shell {

class ShownDocuments {
public:
    struct Announced {
        std::uint64_t document = 0;
        std::string address;  // the document's own, fixed when its call object was made
        bool main_frame = false;
        bool opaque = false;  // its origin is opaque, whatever its address says
    };

    // The frame now shows this document; its earlier documents are gone.
    void announce(std::uint64_t frame, Announced document);
    // The frame went away, with every document it showed.
    void forget(std::uint64_t frame);
    // The main frame's document as this process itself saw it committed.
    void committed(std::string address) { committed_ = std::move(address); }

    // Whose call this is: refused unless the frame was announced and still shows that very
    // document, and, for the main frame, unless its origin is the one seen committed.
    Result<PageOrigin> caller(std::uint64_t frame, std::uint64_t document) const;

private:
    std::unordered_map<std::uint64_t, Announced> frames_;
    std::string committed_;
};

}  // namespace quorvel::shell
