// The documents a web view shows, frame by frame, as its web process announced them when
// each document's call object was made; and the origin a call from one of them speaks for.
#pragma once

#include <cstdint>
#include <optional>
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
        std::string_view address;  // the document's own, fixed when its call object was made
        bool main_frame = false;
        bool opaque = false;  // its origin is opaque, whatever its address says
    };

    // The frame now shows this document; its earlier documents are gone. Of the address,
    // only its origin is read and kept, once: a page chooses how long an address is.
    void announce(std::uint64_t frame, const Announced& document);
    // The frame went away, with every document it showed.
    void forget(std::uint64_t frame);
    // The main frame's document as this process itself saw it committed.
    void committed(std::string_view address);

    // Whose call this is: refused unless the frame was announced and still shows that very
    // document, and, for the main frame, unless its origin is the one seen committed.
    Result<PageOrigin> caller(std::uint64_t frame, std::uint64_t document) const;

private:
    struct Shown {
        std::uint64_t document = 0;
        bool main_frame = false;
        std::string origin;  // what committed origins are compared with; "" for none
        PageOrigin page;
    };

    std::unordered_map<std::uint64_t, Shown> frames_;
    std::string committed_ = "about:";  // before any commit, a view's first, empty document
};

// The origin of an address as a URL of its own, "scheme://host[:port]/" (without the
// credentials), read from the address's first kAnnouncedAddressBytes bytes alone; nothing
// for an address without an authority (about:blank, data:…) or one whose authority does
// not end within them.
std::optional<url::Url> origin_url(std::string_view address);

}  // namespace quorvel::shell
