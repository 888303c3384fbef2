// What page calls that no grant admits cost the shell process, in the real engine: a call
// with a long command name from the application's page, and calls from a frame of another
// origin whose address is long (a long fragment). For each: the shell process's peak
// resident size above its size before, the CPU time of its main thread (which the
// refusal holds, and with it every window), and the time the page waited.
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" quorvel_bench_refused_calls
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace {

using namespace quorvel::e2e;

constexpr std::size_t kMiB = 1u << 20;
constexpr int kAddressCalls = 50;

// The application's page frames a page of the other origin at a given address, then has it
// make its calls; each step answers how long it took on the page's clock.
const char* kApplication = R"(<!DOCTYPE html><title>app</title><body><script>
let frame = null;
function reply() {
  return new Promise(function (resolve) {
    addEventListener('message', function heard(e) {
      if (e.source !== frame.contentWindow) return;
      removeEventListener('message', heard);
      resolve(e.data);
    });
  });
}
window.load = async function (src) {
  if (frame) frame.remove();
  frame = document.createElement('iframe');
  const started = performance.now();
  const ready = reply();
  frame.src = src;
  document.body.appendChild(frame);
  await ready;
  return {ms: performance.now() - started, answer: 'loaded'};
};
window.calls = async function (count) {
  const done = reply();
  frame.contentWindow.postMessage(count, '*');
  return await done;
};
</script>)";

const char* kFrame = R"(<!DOCTYPE html><title>frame</title><script>
addEventListener('message', async function (e) {
  const started = performance.now();
  let answer = '';
  for (let i = 0; i < e.data; ++i) {
    try { await window.__SHELL_IPC__.invoke('list_printers', {}); answer = 'resolved'; }
    catch (x) { answer = String(x).slice(0, 90); }
  }
  parent.postMessage({ms: performance.now() - started, answer: answer}, '*');
});
parent.postMessage('ready', '*');
</script>)";

std::string proc(pid_t pid, const std::string& file) { return "/proc/" + std::to_string(pid) + "/" + file; }

long status_kib(pid_t pid, const std::string& field) {
    std::ifstream status(proc(pid, "status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
    return -1;
}

// The main thread's user and system time, in seconds.
double main_thread_cpu(pid_t pid) {
    std::ifstream stat(proc(pid, "task/" + std::to_string(pid) + "/stat"));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// The shell process's peak above its size before, and its main thread's time, over one
// evaluation in the application's page.
struct Cost {
    double peak_mib = 0;
    double cpu_s = 0;
    nlohmann::json result;
};

// `body` starts the work in the page, as an async function whose result becomes
// window.measured; the probe's evaluations are bounded in time and these calls may not be.
Cost measure(Program& program, const std::string& body) {
    const pid_t pid = program.pid();
    (void)program.eval("main", "window.measured = null; return true");
    const long before = status_kib(pid, "VmRSS:");
    std::ofstream(proc(pid, "clear_refs")) << "5";  // the peak starts again from here
    const double cpu = main_thread_cpu(pid);
    (void)program.eval("main", "(async function () {\n" + body +
                                   "\n})().then(function (r) { window.measured = r; }, "
                                   "function (e) { window.measured = String(e); });\n"
                                   "return true");
    Cost cost;
    wait_until(
        [&] {
            cost.result = program.eval("main", "return window.measured");
            return !cost.result.is_null();
        },
        600s);
    cost.cpu_s = main_thread_cpu(pid) - cpu;
    cost.peak_mib = double(status_kib(pid, "VmHWM:") - before) / 1024.0;
    return cost;
}

void print(const std::string& what, const Cost& cost) {
    std::printf("%-44s %6.1f MiB %10.2f s %8.0f ms  %s\n", what.c_str(), cost.peak_mib, cost.cpu_s,
                cost.result.value("ms", -1.0), cost.result.value("answer", cost.result.dump()).c_str());
}

}  // namespace

int main() {
    HttpServer app;
    app.route("/app", Response{200, "text/html", kApplication});
    HttpServer other;  // an origin no grant names
    other.route("/frame.html", Response{200, "text/html", kFrame});
    Program program(app.origin());
    if (!program.application_shown()) {
        std::fprintf(stderr, "the application did not show:\n%s\n", program.error_output().c_str());
        return 1;
    }

    std::printf("%-44s %10s %12s %10s  %s\n", "", "peak", "main thread", "page", "answer");
    for (std::size_t mib : {16u, 64u}) {
        const std::string body = "const name = 'x'.repeat(" + std::to_string(mib * kMiB) +
                                 ");\n"
                                 "const started = performance.now();\n"
                                 "let answer;\n"
                                 "try { await window.__SHELL_IPC__.invoke(name, {}); answer = 'resolved'; }\n"
                                 "catch (e) { answer = String(e).slice(0, 90); }\n"
                                 "return {ms: performance.now() - started, answer: answer};";
        print("one call, a name of " + std::to_string(mib) + " MiB", measure(program, body));
    }
    for (std::size_t mib : {16u, 64u}) {
        const std::string src = nlohmann::json(other.origin() + "/frame.html#").dump() + " + 'x'.repeat(" +
                                std::to_string(mib * kMiB) + ")";
        const std::string address = "an address of " + std::to_string(mib) + " MiB";
        const Cost load = measure(program, "return await load(" + src + ");");
        print("a frame loaded at " + address, load);
        const Cost calls = measure(program, "return await calls(" + std::to_string(kAddressCalls) + ");");
        print(std::to_string(kAddressCalls) + " calls from " + address, calls);
    }
    return 0;
}
