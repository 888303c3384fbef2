// The C++ source of constant data that carries a frontend folder inside the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "assets/frontend_folder.h"
#include "base/result.h"

namespace quorvel::tools {

// Defines `quorvel::context::EmbeddedAssets <function_name>()` over constant tables:
// one Brotli stream per distinct file content, the asset table, a script-src digest
// of every *.js file for every page, and each *.html page's inline script digests.
// No decoded copy of any file goes into the source.
Result<std::string> embedded_assets_source(const std::vector<FrontendFile>& files, std::string_view function_name);

}  // namespace quorvel::tools
