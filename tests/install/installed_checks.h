// What the tests of the installed program share: the files an install lays out, a
// folder's files as a list, and the program started from a tree where it lies.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::install_test {

// A command line's exit code and standard output.
struct Ran {
    int code = -1;
    std::string out;
};
Ran run(const std::string& command);

// A folder the build's set-up tests staged (the installed root, the package).
std::filesystem::path staged(const std::string& name);

// The files below the root an install lays out, "usr/…", sorted.
std::vector<std::string> expected_files();
// The files and links below a folder, relative to it, sorted; no folders.
std::vector<std::string> files_under(const std::filesystem::path& root);

// The value of a key of the desktop entry below root, or "" when it has none.
std::string desktop_entry_value(const std::filesystem::path& root, const std::string& key);

// Starts root/usr/bin/quorvel under the display against a loopback server at its
// production origin and expects the splash first, with the windows' class the desktop
// entry names, then the main window showing the application's page, whose page calls
// reach the shell through the extension.
void expect_runs_from(const std::filesystem::path& root);

}  // namespace quorvel::install_test
