// The program installed by cmake --install into a temporary root (prefix /usr): its
// files, and the program started from there, and from a copy of the tree moved elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>

#include "e2e/harness.h"
#include "installed_checks.h"

namespace quorvel::install_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A PNG's width and height, from its header.
std::array<std::uint32_t, 2> png_size(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 24> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto be = [&](int at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
               head[at + 3];
    };
    return {be(16), be(20)};
}

TEST(InstalledTree, LaysOutExactlyTheProgramItsExtensionEntryIconsAndRule) {
    const fs::path root = staged("root");
    ASSERT_EQ(files_under(root), expected_files());

    struct stat program {};
    ASSERT_EQ(stat((root / "usr/bin/quorvel").c_str(), &program), 0);
    EXPECT_EQ(program.st_mode & 0777, 0755u);
    // Each icon is drawn at the size its folder names.
    for (const auto& file : expected_files()) {
        if (!file.ends_with(".png")) continue;
        const std::string folder = fs::path(file).parent_path().parent_path().filename().string();
        const auto [width, height] = png_size(root / file);
        EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), folder) << file;
    }
    // The entry starts the installed program and names the installed icon.
    EXPECT_TRUE(fs::exists(root / "usr/bin" / desktop_entry_value(root, "Exec")));
    EXPECT_TRUE(
        fs::exists(root / "usr/share/icons/hicolor/scalable/apps" / (desktop_entry_value(root, "Icon") + ".svg")));
}

TEST(InstalledTree, TheProgramRunsFromThere) { expect_runs_from(staged("root")); }

// The extension is looked for in the program's own tree, wherever that lies.
TEST(InstalledTree, MovedElsewhereTheProgramLooksForItsExtensionInItsOwnTree) {
    char folder[] = "/tmp/quorvel-moved-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path moved = folder;
    fs::copy(staged("root"), moved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    expect_runs_from(moved);

    fs::remove(moved / "usr/lib/quorvel/web-extensions/libquorvel-webext.so");
    {
        e2e::HttpServer server;
        e2e::Program program(e2e::Launch{server.origin(), (moved / "usr/bin/quorvel").string()});
        const auto code = program.wait_exit(e2e::bounds().exit);
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0);
        EXPECT_NE(program.error_output().find("the page-call extension is missing from " +
                                              (moved / "usr/lib/quorvel/web-extensions").string()),
                  std::string::npos)
            << program.error_output();
    }
    fs::remove_all(moved);
}

}  // namespace
}  // namespace quorvel::install_test
