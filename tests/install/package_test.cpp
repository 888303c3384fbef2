// The Debian package cpack builds: what dpkg-deb reports of it, the program unpacked
// from it into a temporary folder and started there, and its post-installation step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>

#include "installed_checks.h"

namespace quorvel::install_test {
namespace {

namespace fs = std::filesystem;

fs::path package_file() {
    for (const auto& entry : fs::directory_iterator(staged("deb")))
        if (entry.path().extension() == ".deb") return entry.path();
    ADD_FAILURE() << "no package in " << staged("deb");
    return {};
}

// Owns a fresh folder made by mkdtemp under /tmp and removes it with everything in it when the
// object goes out of scope.
struct TempFolder {
    fs::path path;
    TempFolder() {
        char name[] = "/tmp/quorvel-deb-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Returns the rest of the first line that starts with a space, the name, a colon and a space, or
// "" when no line does. For " Version: 8.0.0", name.size() + 3 is 10, which skips the space,
// "Version" and ": " and leaves "8.0.0".
std::string field(const std::string& info, const std::string& name) {
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(" " + name + ": ")) return line.substr(name.size() + 3);
    return "";
}

TEST(Package, NamesItsVersionTheLibrariesItLinksAndItsPostInstallationStep) {
    const Ran info = run("dpkg-deb --info '" + package_file().string() + "'");
    ASSERT_EQ(info.code, 0);
    EXPECT_EQ(field(info.out, "Package"), "quorvel");
    EXPECT_EQ(field(info.out, "Version"), "8.0.0");
    // The command output keeps its trailing newline. So the field gets "\n" appended before the
    // comparison, and the file name check drops the last character.
    std::string arch = run("dpkg --print-architecture").out;
    EXPECT_EQ(field(info.out, "Architecture") + "\n", arch);
    EXPECT_EQ(package_file().filename(), "quorvel_8.0.0_" + arch.substr(0, arch.size() - 1) + ".deb");
    // Computed from what the program and its extension link.
    std::set<std::string> depends;
    // Splits the field at commas, trims leading spaces and keeps the text before the first space.
    // This turns " libc6 (>= 2.34)" into "libc6", so only package names are compared and version
    // bounds are ignored.
    std::istringstream entries(field(info.out, "Depends"));
    for (std::string entry; std::getline(entries, entry, ',');) {
        entry.erase(0, entry.find_first_not_of(' '));
        depends.insert(entry.substr(0, entry.find(' ')));
    }
    for (const char* library : {"libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0",
                                "libjavascriptcoregtk-4.1-0", "libglib2.0-0", "libusb-1.0-0", "libbrotli1"})
        EXPECT_TRUE(depends.contains(library)) << library << " in " << field(info.out, "Depends");
    // The info output must mention a postinst member among the control files.
    EXPECT_NE(info.out.find(" postinst"), std::string::npos) << info.out;
}

TEST(Package, CarriesExactlyTheInstalledFilesOwnedByRoot) {
    const Ran contents = run("dpkg-deb --contents '" + package_file().string() + "'");
    ASSERT_EQ(contents.code, 0);
    std::vector<std::string> files;
    std::istringstream lines(contents.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string mode, owner, size, day, time, path;
        // Each listing line is split on whitespace into mode, owner/group, size, date, time and
        // path. The owner check comes before the directory skip, so folders must be owned by root
        // too.
        fields >> mode >> owner >> size >> day >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        if (mode.starts_with('d')) continue;
        ASSERT_TRUE(path.starts_with("./")) << line;
        path.erase(0, 2);
        // Only files below usr/bin/ may be executable; every other file must be plain 0644.
        EXPECT_EQ(mode, path.starts_with("usr/bin/") ? "-rwxr-xr-x" : "-rw-r--r--") << line;
        files.push_back(path);
    }
    // Sorted because expected_files() is sorted and the vectors are compared element by element.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expected_files());
}

TEST(Package, UnpackedTheProgramRunsFromThere) {
    TempFolder root;
    // Extracts the data archive only, without running any maintainer script, and checks the
    // unpacked tree before starting the program from it.
    ASSERT_EQ(run("dpkg-deb -x '" + package_file().string() + "' '" + root.path.string() + "'").code, 0);
    ASSERT_EQ(files_under(root.path), expected_files());
    expect_runs_from(root.path);
}

// The step runs with a udevadm of the test's own that logs its calls and answers the
// ping as a running udev would, or not.
TEST(Package, PostInstallationReloadsTheUdevRulesOnlyWhenUdevRuns) {
    TempFolder folder;
    // Extracts the control members, postinst among them, into folder/control.
    ASSERT_EQ(run("dpkg-deb -e '" + package_file().string() + "' '" + (folder.path / "control").string() + "'").code,
              0);
    const fs::path postinst = folder.path / "control/postinst";

    // has_udevadm puts a stub udevadm on PATH; ping_exit is the stub's exit status for "control
    // --ping"; calls is the expected log, one line of arguments per call.
    struct Case {
        const char* name;
        bool has_udevadm;
        int ping_exit;
        std::string calls;
    };
    const Case cases[] = {
        {"udev runs", true, 0,
         "control --ping\ncontrol --reload-rules\ntrigger --subsystem-match=usb --action=change\n"},
        {"udev installed, not running", true, 1, "control --ping\n"},
        {"no udev", false, 0, ""},
    };
    for (const Case& c : cases) {
        const fs::path bin = folder.path / c.name;
        const fs::path log = folder.path / (std::string(c.name) + ".log");
        fs::create_directories(bin);
        // The log is created empty so that it exists and reads as "" when the stub is never
        // called.
        std::ofstream(log).close();
        if (c.has_udevadm) {
            std::ofstream stub(bin / "udevadm");
            // The stub appends its arguments to the log. It exits with ping_exit only for "control
            // --ping"; for any other call the untaken if leaves the status at 0.
            stub << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n"
                 << "if [ \"$1 $2\" = \"control --ping\" ]; then exit " << c.ping_exit << "; fi\n";
            stub.close();
            fs::permissions(bin / "udevadm", fs::perms::owner_all);
        }
        // env -i drops the environment, and PATH holds only this case's folder. The script
        // therefore finds the stub udevadm or no udevadm at all. "configure" is the argument dpkg
        // passes at configuration.
        const Ran ran = run("env -i PATH='" + bin.string() + "' /bin/sh '" + postinst.string() + "' configure");
        EXPECT_EQ(ran.code, 0) << c.name;
        std::ifstream in(log);
        std::stringstream calls;
        calls << in.rdbuf();
        EXPECT_EQ(calls.str(), c.calls) << c.name;
    }
}

}  // namespace
}  // namespace quorvel::install_test
