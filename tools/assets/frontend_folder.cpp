/*
 * Reads every regular file under a folder into memory, following symbolic links to folders, and
 * names each by its path relative to the folder with forward slashes and a leading "/". An error
 * from the directory walk, or a file that cannot be opened or read, stops the read with a message
 * naming the path. The files are sorted by path before they are returned.
 */
#include "assets/frontend_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quorvel::tools {
namespace {

Error folder_error(const std::filesystem::path& path, std::string_view what) {
    return fail(path.string() + ": " + std::string(what));
}

}  // namespace

Result<std::vector<FrontendFile>> read_frontend_folder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return folder_error(folder, "not a folder");

    std::vector<FrontendFile> files;
    fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, ec);
    // Passing ec to increment keeps the walk from throwing; the loop stops at the first error,
    // which the check after the loop reports.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folders and other non-regular entries are skipped, not read.
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (!in) return folder_error(it->path(), "cannot be read");
        FrontendFile file;
        file.path = "/" + it->path().lexically_relative(folder).generic_string();
        file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // bad() flags a read error during copying; an empty file still passes with no bytes.
        if (in.bad()) return folder_error(it->path(), "cannot be read");
        files.push_back(std::move(file));
    }
    if (ec) return folder_error(folder, ec.message());

    std::sort(files.begin(), files.end(), [](const FrontendFile& a, const FrontendFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace quorvel::tools
