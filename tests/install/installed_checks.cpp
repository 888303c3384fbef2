/*
 * Checks on an installed tree of the program: runs shell commands and keeps their output and exit
 * code, lists the expected and the actual files as sorted relative paths so the two lists can be
 * compared, reads one key of the desktop entry, and starts the installed binary under the
 * end-to-end harness. That last check compares the splash window's X class with the desktop entry,
 * then waits for the application page to show and make a page call.
 */
#include "installed_checks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>

#include "e2e/harness.h"

namespace quorvel::install_test {

namespace fs = std::filesystem;
using namespace quorvel::e2e;

const char* kAppPage = "<!DOCTYPE html><title>Quorvel app</title><p>point of sale</p>";

Ran run(const std::string& command) {
    Ran ran;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) ran.out.append(buffer, n);
        const int status = pclose(pipe);
        // A command ended by a signal gives -1; if popen itself fails, the result keeps its
        // default values.
        ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return ran;
}

fs::path staged(const std::string& name) { return fs::path(QUORVEL_STAGED_DIR) / name; }

std::vector<std::string> expected_files() {
    std::vector<std::string> files = {
        "usr/bin/quorvel",
        "usr/lib/quorvel/web-extensions/libquorvel-webext.so",
        "usr/lib/udev/rules.d/70-quorvel-usb-printers.rules",
        "usr/share/applications/com.quorvel.app.desktop",
        "usr/share/metainfo/com.quorvel.app.metainfo.xml",
        "usr/share/icons/hicolor/scalable/apps/com.quorvel.app.svg",
    };
    for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
        files.push_back(std::string("usr/share/icons/hicolor/") + size + "/apps/com.quorvel.app.png");
    // Sorted in the same way as files_under, so an equality check does not depend on the order of
    // the entries.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // is_directory follows links, so a symlink to a directory would be skipped without the
        // second test; it is listed as a file instead.
        if (entry.is_directory() && !entry.is_symlink()) continue;
        files.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string desktop_entry_value(const fs::path& root, const std::string& key) {
    std::ifstream in(root / "usr/share/applications/com.quorvel.app.desktop");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return "";
}

void expect_runs_from(const fs::path& root) {
    HttpServer server;
    // The page is held, so the splash window stays up while its class is read.
    server.route("/app", Response{200, "text/html", kAppPage, {}, /*hold=*/true});
    Program program(Launch{server.origin(), (root / "usr/bin/quorvel").string()});

    ASSERT_TRUE(program.windows_mapped({"splashscreen"}));
    std::optional<XWindow> splash;
    ASSERT_TRUE(wait_until(
        [&] {
            splash = window_with_role(program.pid(), "splashscreen");
            return splash && splash->mapped;
        },
        bounds().page));
    const std::string wm_class = desktop_entry_value(root, "StartupWMClass");
    EXPECT_FALSE(wm_class.empty());
    // xprop prints the instance name and then the class name; both must equal the desktop entry's
    // StartupWMClass.
    EXPECT_EQ(run("xprop -id " + std::to_string(splash->id) + " WM_CLASS").out,
              "WM_CLASS(STRING) = \"" + wm_class + "\", \"" + wm_class + "\"\n");

    server.release_held();
    ASSERT_TRUE(program.application_shown());
    EXPECT_EQ(program.eval("main", "return document.title"), "Quorvel app");
    // A page call through the shell's invoke path must answer with an array in the installed
    // build.
    EXPECT_EQ(program.eval("main",
                           "const printers = await window.__SHELL_IPC__.invoke('list_printers', {}); "
                           "return Array.isArray(printers);"),
              true);
}

}  // namespace quorvel::install_test
