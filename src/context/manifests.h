// The permission manifests: the vocabulary of the command grants, handed to the window
// shell's authority beside them. No decision of the program reads them.
#pragma once

#include "shell/acl.h"

namespace quorvel::context {

// Twelve manifests: the program's own ("__app-acl__"), the window shell's catalogue of
// its built-in command modules ("core", "core:app" ... "core:window") and the logging
// plugin's ("log").
shell::ManifestTable build_manifest_table();

}  // namespace quorvel::context
