// The application context: everything the window shell needs, built once from constants.
#pragma once

#include "base/result.h"
#include "context/assets.h"
#include "shell/config.h"

namespace quorvel::context {

// Fails, naming the value and where it was built, only if a constant does not parse.
Result<shell::GeneratedContext> build_generated_context(EmbeddedAssets assets);

// The body of the context thread.
Result<shell::GeneratedContext> run_context_builder(EmbeddedAssets assets);

}  // namespace quorvel::context
