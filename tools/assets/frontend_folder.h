// The files of a frontend folder, as the asset table names them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace quorvel::tools {

struct FrontendFile {
    std::string path;  // "/" + the path inside the folder, "/" between names, case kept
    std::vector<std::uint8_t> bytes;
};

// Every regular file below folder, sorted by path so the output never depends on the
// order in which the file system lists a directory.
Result<std::vector<FrontendFile>> read_frontend_folder(const std::filesystem::path& folder);

}  // namespace quorvel::tools
