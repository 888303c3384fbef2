// Peak memory of one page call in the shell process, against the size of its argument
// text. Each case runs in a child process of its own: the text is made first (it stands
// for the engine's message, which the shell holds for the whole call), the peak resident
// size is reset, and the call then goes the shell's way: its text copied out of the
// message, checked against the grants, parsed and dispatched to the program's commands
// ("none" as the connection kind, so that the payload is decoded and nothing is sent).
// Run on demand:
//   out/<dir>/bench/quorvel_bench_call_memory
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "app/dispatcher.h"
#include "support/fake_shell.h"

namespace {

using namespace quorvel;

constexpr std::size_t kTextSize = 64u << 20;

// "open item,item,…close" with as many items as fit in about kTextSize bytes.
std::string filled(const std::string& open, const std::string& item, const std::string& close,
                   const std::string& last = "") {
    std::string text = open;
    text.reserve(kTextSize + 64);
    while (text.size() + item.size() + 1 + last.size() + close.size() < kTextSize) {
        if (text.size() > open.size()) text += ',';
        text += item;
    }
    if (!last.empty()) text += "," + last;
    return text + close;
}

long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

std::shared_ptr<const shell::Authority> local_grants() {
    shell::ResolvedGrants grants;
    for (const char* key : {"print_document", "plugin:event|emit"})
        grants.allowed[key] = {
            shell::CommandGrant{shell::LocalOrigin{}, {url::Glob::compile("splashscreen").value()}, {}, {}}};
    return std::make_shared<const shell::Authority>(shell::ManifestTable{}, std::move(grants));
}

struct Case {
    const char* what;
    const char* command;
    std::function<std::string()> text;
};

// In a child: the peak above what the message itself holds, in KiB, and the answer.
void run(const Case& c) {
    int out[2];
    if (pipe(out) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        testing::FakeShell shell{testing::program_windows(),
                                 shell::Hooks{[](const shell::Webview&, const shell::PageLoadEvent&) {},
                                              [](shell::Invoke call) { return app::dispatch_command(std::move(call)); },
                                              [](shell::App&) { return Outcome{}; }},
                                 local_grants()};
        shell.create_windows();
        const std::string message = c.text();
        const long before = status_kib("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        auto answer = std::make_shared<testing::Answer>();
        shell.core->handle_call(c.command, std::string(message),
                                shell::CallSource{"splashscreen", "splashscreen", shell::LocalPage{}, {1, 1}},
                                testing::recording_resolver(answer));
        const long peak = status_kib("VmHWM:");
        std::string line = std::to_string(message.size()) + " " + std::to_string(peak - before) + " " +
                           (answer->ok ? "answered " : "refused ") + answer->json.substr(0, 70);
        (void)!write(out[1], line.data(), line.size());
        _exit(0);
    }
    close(out[1]);
    char buffer[512] = {};
    const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
    close(out[0]);
    waitpid(child, nullptr, 0);
    if (n <= 0) {
        std::printf("%-48s  (no result)\n", c.what);
        return;
    }
    std::size_t size = 0;
    long peak_kib = 0;
    int used = 0;
    std::sscanf(buffer, "%zu %ld %n", &size, &peak_kib, &used);
    const double ratio = double(peak_kib) * 1024.0 / double(size);
    std::printf("%-48s %6.1f MiB text  %7.1f MiB peak  %5.2f x  %s\n", c.what, double(size) / (1 << 20),
                double(peak_kib) / 1024.0, ratio, buffer + used);
}

}  // namespace

int main() {
    const std::string head = R"({"connexionType":"none","printerAddress":"","payload":[)";
    const Case cases[] = {
        {"print_document, every element a byte", "print_document", [&] { return filled(head, "255", "]}"); }},
        {"print_document, bytes then one 256 at the end", "print_document",
         [&] { return filled(head, "255", "]}", "256"); }},
        {"print_document, every element 256", "print_document", [&] { return filled(head, "256", "]}"); }},
        {"print_document, short strings", "print_document", [&] { return filled(head, "\"a\"", "]}"); }},
        {"print_document, an object of many keys", "print_document",
         [] {
             std::string text = R"({"connexionType":"none","printerAddress":"","payload":[],"x":{)";
             for (int i = 0; text.size() < kTextSize - 64; ++i)
                 text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
             return text + "}}";
         }},
        {"print_document, one long string", "print_document",
         [] {
             return R"({"connexionType":"none","printerAddress":")" + std::string(kTextSize - 64, 'x') +
                    R"(","payload":[]})";
         }},
        {"plugin:event|emit, a payload of bytes", "plugin:event|emit",
         [] { return filled(R"({"event":"tick","payload":[)", "255", "]}"); }},
    };
    std::printf("peak: the call's resident memory above the message it came in\n");
    for (const Case& c : cases) run(c);
    return 0;
}
