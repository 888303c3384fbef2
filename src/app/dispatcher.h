// The program's command handler: its five commands, by exact name.
#pragma once

#include "shell/invoke.h"

namespace quorvel::app {

// Answers the call and returns true when it is one of the program's commands
// (whatever the outcome); returns false, without answering, otherwise.
bool dispatch_command(shell::Invoke call);

}  // namespace quorvel::app
