/*
 * Describes the two windows: the splash page from the shell's own assets, centred, frameless and
 * kept on top, then the hidden main window at the production origin's /app address.
 */
#include "context/windows.h"

#include "url/url.h"

namespace quorvel::context {

Result<std::vector<shell::WindowSettings>> window_definitions(std::string_view production_origin) {
    std::vector<shell::WindowSettings> windows;
    windows.reserve(2);

    shell::WindowSettings splash;
    splash.label = std::string(kSplashLabel);
    splash.url = shell::AppPage{"splash.html"};
    splash.title = "Quorvel";
    splash.width = 460;
    splash.height = 580;
    splash.center = true;
    splash.resizable = false;
    splash.decorations = false;
    splash.always_on_top = true;
    windows.push_back(std::move(splash));

    // Plain concatenation: an origin ending in "/" would give "//app".
    auto address = url::Url::parse(std::string(production_origin) + "/app");
    // On failure no window list is returned at all, not even the splash window.
    if (!address) return fail("invalid main window address: " + address.error());
    shell::WindowSettings main;
    main.label = std::string(kMainLabel);
    main.url = shell::ExternalUrl{std::move(address).value()};
    main.title = "Quorvel";
    main.width = 1200;
    main.height = 800;
    main.visible = false;
    windows.push_back(std::move(main));
    return windows;
}

}  // namespace quorvel::context
