// A test run again in a process of its own, with a network and resolver files of its own: for
// name servers that the test owns, without touching the machine's network or its files.
#pragma once

#include <string>

namespace quorvel::printing::testing {

// The exit code of a rerun that cannot set up its private network here.
inline constexpr int kCannotIsolate = 77;

struct Rerun {
    int exit_code = -1;   // 128 + the signal's number when a signal ended it
    std::string output;   // standard output and error, together
    std::string why_not;  // when it could not run here (exit code kCannotIsolate), why
};

// True in the process that rerun_current_test started.
bool is_rerun();

// Runs the current test again, and only it, in a new process of the test program, one that
// has no thread but its first yet: a new user namespace can only be entered from there.
Rerun rerun_current_test();

// In the rerun: gives this process a network namespace of its own, holding only the loopback
// device (brought up), and a mount namespace in which /etc/resolv.conf reads resolv_conf,
// /etc/nsswitch.conf "hosts: files dns" and /etc/hosts names localhost alone. The machine's
// files and its network stay as they are. Empty on success, otherwise why it cannot.
std::string enter_private_network(const std::string& resolv_conf);

// Ends the rerun as one that cannot run here, saying why.
[[noreturn]] void give_up_here(const std::string& why);

}  // namespace quorvel::printing::testing
