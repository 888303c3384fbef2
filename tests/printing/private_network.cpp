/*
 * Runs one test again in a fresh process of the same program, shut off in namespaces of its own.
 * rerun_current_test, in the parent, starts /proc/self/exe filtered to the current test, with
 * kRerunVariable set, and collects its combined output and exit status. In the child, is_rerun
 * sees that variable, enter_private_network builds the user, mount and network namespaces and
 * covers the resolver files, and give_up_here ends the child with kCannotIsolate after a kGivingUp
 * line, which the parent cuts out as why_not.
 */
#include "printing/private_network.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "printing/loopback_printer.h"

// Read to copy the parent's environment, minus some variables, into the rerun.
extern char** environ;

namespace quorvel::printing::testing {
namespace {

constexpr const char* kRerunVariable = "QUORVEL_TEST_PRIVATE_NETWORK";
// The prefix give_up_here prints; rerun_current_test looks for it to find the reason, which runs
// to the next newline.
constexpr std::string_view kGivingUp = "cannot run here: ";

std::string because(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Opened without O_CREAT, so the file must already exist, as the /proc files do; true only when
// one write call takes the whole text.
bool write_file(const std::string& path, std::string_view text) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    return fd && ::write(fd.get(), text.data(), text.size()) == ssize_t(text.size());
}

// Unprivileged, the namespaces come with a user namespace of their own, in which this
// process is root; its files are still created as the user.
std::string enter_namespaces() {
    // Tried first without a user namespace, which only works with privilege; as_root keeps that
    // errno for the message.
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0) return "";
    const int as_root = errno;
    // Read before the unshare below, since inside a new user namespace these ids read as unmapped
    // until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return because("no network namespace of its own (" + std::string(std::strerror(as_root)) +
                           "), nor one with a user namespace",
                       errno);
    }
    // An unprivileged process must deny setgroups before it may write gid_map; each map makes the
    // user id 0 inside, one id wide: uid 1000 gives "0 1000 1".
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return because("cannot map the user into its namespace", errno);
    }
    return "";
}

std::string bring_loopback_up() {
    // A datagram socket serves only as a handle for the interface ioctls.
    Fd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!control) return because("no socket to configure the loopback device", errno);
    ifreq request{};
    // Copying at most IFNAMSIZ - 1 bytes leaves the zeroed last byte as the terminator.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that adding IFF_UP keeps the others as they were.
    if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return because("no loopback device", errno);
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    if (::ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) return because("cannot bring the loopback up", errno);
    return "";
}

// Covers path with a file holding text, seen by this mount namespace alone.
std::string cover_file(const char* path, const std::string& text) {
    char temporary[] = "/tmp/quorvel-private-XXXXXX";
    const int fd = ::mkstemp(temporary);
    if (fd < 0) return because("no temporary file", errno);
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    const bool mounted = written && ::mount(temporary, path, nullptr, MS_BIND, nullptr) == 0;
    // errno is saved before unlink can change it; the mount keeps the file in place once its name
    // is gone.
    const int error = errno;
    ::unlink(temporary);
    if (!mounted) return because(std::string("cannot cover ") + path, error);
    return "";
}

}  // namespace

bool is_rerun() { return std::getenv(kRerunVariable) != nullptr; }

Rerun rerun_current_test() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Names exactly this suite and this test, so the child runs only it.
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

    // The rerun runs its one test once, unsharded, with the resolver's files as they read:
    // none of the caller's test-runner settings or resolver overrides go with it.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if (variable.starts_with("GTEST_") || variable.starts_with("RES_OPTIONS=") ||
            variable.starts_with("LOCALDOMAIN=") || variable.starts_with("HOSTALIASES=")) {
            continue;
        }
        variables.emplace_back(variable);
    }
    variables.push_back(std::string(kRerunVariable) + "=1");
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string program_name = program_invocation_name;
    std::vector<char*> arguments = {program_name.data(), filter.data(), nullptr};

    Rerun rerun;
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        rerun.output = because("no pipe", errno);
        return rerun;
    }
    Fd read_end(pipe_ends[0]);
    Fd write_end(pipe_ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must close, or the read loop below would never see end of
    // file once the child exits.
    write_end = Fd();
    if (spawned != 0) {
        // posix_spawn returns its error number rather than setting errno.
        rerun.output = because("cannot start the test program again", spawned);
        return rerun;
    }

    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        if (got > 0) {
            rerun.output.append(buffer, std::size_t(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) rerun.exit_code = WEXITSTATUS(status);
    // The shell's convention: SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) rerun.exit_code = 128 + WTERMSIG(status);
    // why_not is filled only when the exit code is kCannotIsolate and the prefix is present;
    // without a newline, substr takes the rest of the output.
    if (const auto at = rerun.output.find(kGivingUp); rerun.exit_code == kCannotIsolate && at != std::string::npos) {
        const auto from = at + kGivingUp.size();
        rerun.why_not = rerun.output.substr(from, rerun.output.find('\n', from) - from);
    }
    return rerun;
}

std::string enter_private_network(const std::string& resolv_conf) {
    if (std::string why = enter_namespaces(); !why.empty()) return why;
    // Without this the files covered below could show through in the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return because("cannot make mounts private", errno);
    }
    // A new network namespace starts with its loopback device down.
    if (std::string why = bring_loopback_up(); !why.empty()) return why;
    if (std::string why = cover_file("/etc/resolv.conf", resolv_conf); !why.empty()) return why;
    // Missing files leave the C library with its defaults, which ask DNS for host names too.
    struct stat file;
    // Only files that exist are covered, since a bind mount needs an existing target.
    if (::stat("/etc/nsswitch.conf", &file) == 0) {
        if (std::string why = cover_file("/etc/nsswitch.conf", "hosts: files dns\n"); !why.empty()) return why;
    }
    if (::stat("/etc/hosts", &file) == 0) {
        if (std::string why = cover_file("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n"); !why.empty()) {
            return why;
        }
    }
    return "";
}

void give_up_here(const std::string& why) {
    std::cout << kGivingUp << why << std::endl;
    // std::endl has already flushed the line, since _Exit runs no atexit handlers or destructors
    // and flushes nothing.
    std::_Exit(kCannotIsolate);
}

}  // namespace quorvel::printing::testing
