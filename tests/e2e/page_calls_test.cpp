// Page calls at their edges, in the real engine, from the application's page and from a
// frame of a second loopback origin: the development servers' origins, which only a build
// made for development grants; command names and document addresses of any length;
// downloads, which the shell has no use for; pages the engine restores from its history;
// and values whose reading runs page code.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

using printing::testing::LoopbackPrinter;

// The development servers' port. Whoever binds it first on a machine gets it, so the tests
// that serve it do so in a network namespace of their own.
constexpr std::uint16_t kDevelopmentServer = 3000;

enum class Build { shipped, development };

std::string program_name(Build build) {
    return build == Build::development ? "quorvel-e2e-development" : "quorvel-e2e";
}

// The application's page: it listens for "tick" as the application does, and makes one
// call through a frame it opens at a given address (the frame answers by message).
const char* kApplication = R"(<!DOCTYPE html><title>app</title><body><script>
window.heard = [];
window.listening = window.__SHELL__.event.listen('tick', function (e) { window.heard.push(e.payload); })
  .then(function () { return 'listening'; }, function (e) { return 'not listening: ' + e; });
window.callInFrame = function (src, command, args) {
  return new Promise(function (resolve) {
    const frame = document.createElement('iframe');
    addEventListener('message', function heard(e) {
      if (e.source !== frame.contentWindow) return;
      if (e.data === 'ready') return frame.contentWindow.postMessage({command: command, args: args}, '*');
      removeEventListener('message', heard);
      frame.remove();
      resolve(e.data);
    });
    frame.src = src;
    document.body.appendChild(frame);
  });
};
</script>)";

// Makes the call its parent asks for: {resolved: value} or {rejected: text} (its first
// 300 characters, which are all a refusal may have).
const char* kFrame = R"(<!DOCTYPE html><title>frame</title><script>
addEventListener('message', async function (e) {
  if (e.source !== parent) return;
  let answer;
  try { answer = {resolved: await window.__SHELL_IPC__.invoke(e.data.command, e.data.args)}; }
  catch (x) { answer = {rejected: String(x).slice(0, 300)}; }
  parent.postMessage(answer, '*');
});
parent.postMessage('ready', '*');
</script>)";

// What list_printers answers.
const nlohmann::json kPrinters = nlohmann::json::parse(
    R"json([{"name":"Bluetooth Printer (COM3)","address":"COM3"},
             {"name":"Network Printer","address":"192.168.1.100:9100"}])json");

std::string not_allowed(const std::string& quoted) { return "Command " + quoted + " not allowed by ACL"; }

std::string in_frame(const std::string& src_js, const std::string& command_js, const std::string& args_js) {
    return "return await callInFrame(" + src_js + ", " + command_js + ", " + args_js + ");";
}

// One call from the application's page, answered as the frame page answers.
std::string from_page(const std::string& command_js, const std::string& args_js) {
    return "try { return {resolved: await window.__SHELL_IPC__.invoke(" + command_js + ", " + args_js +
           ")}; } catch (e) { return {rejected: String(e).slice(0, 300)}; }";
}

std::string print_args(const std::string& printer, const std::string& payload_js) {
    return "{connexionType: 'network', printerAddress: " + js(printer) + ", payload: " + payload_js + "}";
}

// The application's page of one build at its production origin, shown, and a frame page at
// that origin and at a second one, which no grant names.
class Application {
public:
    explicit Application(Build build = Build::shipped, const std::string& home = "")
        : program_(Launch{production_.origin(), program_name(build), home}) {
        production_.route("/app", Response{200, "text/html", kApplication});
        production_.route("/app/frame", Response{200, "text/html", kFrame});
        other_.route("/frame.html", Response{200, "text/html", kFrame});
    }
    bool shown() {
        return program_.application_shown() && program_.eval("main", "return await window.listening") == "listening";
    }
    nlohmann::json eval(const std::string& body) { return program_.eval("main", body); }
    Program& program() { return program_; }
    HttpServer& production() { return production_; }
    HttpServer& other() { return other_; }
    std::string production_origin() const { return production_.origin(); }
    std::string second_origin() const { return other_.origin(); }

private:
    HttpServer production_;
    HttpServer other_;
    Program program_;
};

// The test's servers and programs in a network namespace of its own, with its loopback
// interface up: the namespace is the calling thread's, and whatever it starts from then on
// inherits it. X still answers through the display's socket file. What failed, or "".
std::string in_network_of_its_own() {
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failed;
    if (ioctl(fd, SIOCGIFFLAGS, &loopback) != 0) {
        failed = std::string("SIOCGIFFLAGS: ") + std::strerror(errno);
    } else {
        loopback.ifr_flags = short(loopback.ifr_flags | IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &loopback) != 0) failed = std::string("SIOCSIFFLAGS: ") + std::strerror(errno);
    }
    close(fd);
    return failed;
}

// Any program on the machine may bind port 3000: only a build made for development grants
// the development servers' pages anything, in a frame of the application's page or in the
// main window, where such a frame may send it.
TEST(PageCalls, TheDevelopmentServersAreGrantedOnlyInADevelopmentBuild) {
    if (const std::string failed = in_network_of_its_own(); !failed.empty())
        GTEST_SKIP() << "port " << kDevelopmentServer << " needs a network namespace of the test's own, and making "
                     << "one was refused (" << failed << "); run the test as root";
    // By name too: the engine tries the name's other addresses after ::1.
    HttpServer development("127.0.0.1", kDevelopmentServer);
    const std::string loopback = development.origin();
    const std::string localhost = development.origin("localhost");
    development.route("/frame.html", Response{200, "text/html", kFrame});
    development.route("/app", Response{200, "text/html", kApplication});
    development.route(
        "/send.html",
        Response{200, "text/html", "<!DOCTYPE html><script>top.location = " + js(loopback + "/app") + ";</script>"});
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());

    for (const bool development_build : {false, true}) {
        SCOPED_TRACE(development_build ? "the development build" : "the shipped build");
        Application app(development_build ? Build::development : Build::shipped);
        ASSERT_TRUE(app.shown());
        auto outcome = [&](const std::string& command, const nlohmann::json& value) {
            return development_build ? resolved(value) : rejected(not_allowed(command));
        };
        struct Case {
            const char* what;
            std::string body;
            nlohmann::json expected;
        };
        const Case cases[] = {
            {"the printers, to a frame of the loopback address",
             in_frame(js(loopback + "/frame.html"), "'list_printers'", "{}"), outcome("list_printers", kPrinters)},
            {"the printers, to a frame of localhost", in_frame(js(localhost + "/frame.html"), "'list_printers'", "{}"),
             outcome("list_printers", kPrinters)},
            {"an event of the application's, from a frame of localhost",
             in_frame(js(localhost + "/frame.html"), "'plugin:event|emit'", "{event: 'tick', payload: 'framed'}"),
             outcome("plugin:event|emit", nullptr)},
            {"a job, from a frame of the loopback address",
             in_frame(js(loopback + "/frame.html"), "'print_document'", print_args(printer.address(), "[7, 8, 9]")),
             outcome("print_document", nullptr)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(app.eval(c.body), c.expected);
        }
        EXPECT_EQ(app.eval("return window.heard"),
                  development_build ? nlohmann::json{"framed"} : nlohmann::json::array());
        if (development_build) {
            EXPECT_EQ(printer.next_job(), std::optional(std::vector<std::uint8_t>{7, 8, 9}));
        }

        // A frame of the development server sends the main window there, without a click (the
        // engine lets a frame do so when it is of the same site, as loopback addresses are).
        (void)app.eval("const f = document.createElement('iframe'); f.src = " + js(loopback + "/send.html") +
                       "; document.body.appendChild(f); return true");
        ASSERT_TRUE(app.program().eval_until("main", "return location.origin", loopback));
        EXPECT_EQ(app.eval(from_page("'list_printers'", "{}")), outcome("list_printers", kPrinters));
        EXPECT_EQ(app.eval(from_page("'print_document'", print_args(printer.address(), "[4, 5]"))),
                  outcome("print_document", nullptr));
        if (development_build) {
            EXPECT_EQ(printer.next_job(), std::optional(std::vector<std::uint8_t>{4, 5}));
        }
    }
    EXPECT_EQ(printer.connections(), 2) << "the development build's two jobs, nothing of the shipped build";
}

TEST(PageCalls, NamesAndAddressesOfAnyLengthAreRefusedWithAShortQuote) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    Application app;
    ASSERT_TRUE(app.shown());

    const std::string long_name = "'x'.repeat(16 << 20)";
    const std::string quoted_x = std::string(64, 'x') + "…";
    std::string quoted_e;
    for (int i = 0; i < 32; ++i) quoted_e += "é";
    // Thousands of times what the shell reads of an address; the engine's own loading of a
    // longer one costs it far more than any page call does (see quorvel_bench_refused_calls).
    const std::string long_fragment = "'#' + 'x'.repeat(2 << 20)";
    struct Case {
        const char* what;
        std::string body;
        nlohmann::json expected;
    };
    const Case cases[] = {
        {"a long name from the application's page", from_page(long_name, "{}"), rejected(not_allowed(quoted_x))},
        {"a long name from a frame of the second origin",
         in_frame(js(app.second_origin() + "/frame.html"), long_name, "{}"), rejected(not_allowed(quoted_x))},
        {"a long name of two-byte characters, quoted by whole characters", from_page("'é'.repeat(1000)", "{}"),
         rejected(not_allowed(quoted_e + "…"))},
        {"a name of 64 bytes, quoted whole", from_page("'y'.repeat(64)", "{}"),
         rejected(not_allowed(std::string(64, 'y')))},
        {"a frame of the second origin at a long address",
         in_frame(js(app.second_origin() + "/frame.html") + " + " + long_fragment, "'list_printers'", "{}"),
         rejected(not_allowed("list_printers"))},
        {"a frame of the application's origin at a long address",
         in_frame(js(app.production_origin() + "/app/frame") + " + " + long_fragment, "'list_printers'", "{}"),
         resolved(kPrinters)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app.eval(c.body), c.expected);
    }

    // The application's own page at a long address keeps its grants.
    (void)app.eval("location.href = '/app?again' + " + long_fragment + "; return true");
    ASSERT_TRUE(app.program().eval_until(
        "main", "return location.search + ' ' + (window.listening ? await window.listening : '')", "?again listening"));
    EXPECT_EQ(app.eval(from_page("'print_document'", print_args(printer.address(), "[27, 64, 10]"))),
              resolved(nullptr));
    EXPECT_EQ(printer.next_job(), std::optional(std::vector<std::uint8_t>{27, 64, 10}));
}

// A page the engine shows again from its history, after the application went elsewhere
// and came back, calls and hears its events as it did before.
TEST(PageCalls, APageRestoredFromHistoryCallsAgain) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    Application app;
    app.production().route("/app/elsewhere", Response{200, "text/html", "<!DOCTYPE html><title>elsewhere</title>"});
    app.other().route("/elsewhere.html", Response{200, "text/html", "<!DOCTYPE html><title>elsewhere</title>"});
    ASSERT_TRUE(app.shown());

    const std::string away[] = {app.production_origin() + "/app/elsewhere", app.second_origin() + "/elsewhere.html"};
    int tick = 0;
    for (const std::string& address : away) {
        SCOPED_TRACE("away to " + address);
        (void)app.eval("location.href = " + js(address) + "; return true");
        ASSERT_TRUE(app.program().eval_until("main", "return document.title", "elsewhere"));
        (void)app.eval("history.back(); return true");
        ASSERT_TRUE(app.program().eval_until(
            "main", "return document.title + ' ' + (window.listening ? await window.listening : '')", "app listening"));

        EXPECT_EQ(app.eval(from_page("'list_printers'", "{}")), resolved(kPrinters));
        EXPECT_EQ(app.eval(from_page("'print_document'", print_args(printer.address(), "[1, 2, 3]"))),
                  resolved(nullptr));
        EXPECT_EQ(printer.next_job(), std::optional(std::vector<std::uint8_t>{1, 2, 3}));
        // The event reaches the page that is shown now, once.
        ++tick;
        (void)app.program().probe({{"op", "emit"}, {"event", "tick"}, {"payload", tick}});
        EXPECT_TRUE(app.program().eval_until("main", "return window.heard", nlohmann::json{tick}));
        (void)app.eval("window.heard = []; return true");
    }
}

// Every regular file below a folder whose name or content shows it is one of the downloads.
std::vector<std::string> downloaded(const std::filesystem::path& folder, const std::string& marker,
                                    const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool named = false;
        for (const std::string& download : names) named = named || name.find(download) != std::string::npos;
        if (named || content.find(marker) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

// Files no one asked for: the shell refuses every download, whoever starts it and however,
// and writes nothing anywhere in the program's home (where its storage and cache are too).
TEST(PageCalls, DownloadsAreRefusedAndNothingIsWritten) {
    // What each download holds; no page or script text has it, so a cached page does not.
    const std::string marker = "quorvel-download-7f3a";
    const std::string marker_js = "['quorvel', 'download', '7f3a'].join('-')";
    auto attachment = [&](const std::string& file) {
        return Response{
            200,
            "application/octet-stream",
            marker,
            {{"Content-Disposition", "attachment; filename=\"" + file + "\""}, {"Cache-Control", "no-store"}}};
    };
    auto page = [](const std::string& script) {
        return Response{200, "text/html", "<!DOCTYPE html><body><script>" + script + "</script>", {}};
    };
    // A download link the page clicks itself.
    auto link = [](const std::string& file, const std::string& href_js) {
        return "const a = document.createElement('a'); a.download = " + js(file) + "; a.href = " + href_js +
               "; document.body.appendChild(a); a.click();";
    };
    auto frame = [](const std::string& src) {
        return "const f = document.createElement('iframe'); f.src = " + js(src) + "; document.body.appendChild(f);";
    };

    char folder[] = "/tmp/quorvel-page-calls-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::filesystem::path home = folder;
    const std::vector<std::string> names = {"sent.bin", "linked.csv", "blob.txt", "framed.bin",
                                            "top.bin",  "data.txt",   "direct"};
    {
        Application app(Build::shipped, home.string());
        app.production().route("/app/sent.bin", attachment("sent.bin"));
        app.production().route("/app/linked.csv", Response{200, "text/csv", marker, {{"Cache-Control", "no-store"}}});
        app.other().route("/framed.bin", attachment("framed.bin"));
        app.other().route("/top.bin", attachment("top.bin"));
        app.other().route("/top.html", page("top.location = " + js(app.second_origin() + "/top.bin") + ";"));
        app.other().route("/data.html", page(link("data.txt", "'data:text/plain,' + " + marker_js)));
        app.other().route("/direct",
                          Response{200, "application/x-quorvel-unknown", marker, {{"Cache-Control", "no-store"}}});
        ASSERT_TRUE(app.shown());

        struct Case {
            const char* what;
            std::string script;  // run in the application's page
            std::string asked;   // the path the download asks its server for, if any
        };
        const Case cases[] = {
            {"the application's page sent to an attachment", "location.href = '/app/sent.bin';", "/app/sent.bin"},
            {"a download link of the application's page", link("linked.csv", "'/app/linked.csv'"), "/app/linked.csv"},
            {"a download link to a blob", link("blob.txt", "URL.createObjectURL(new Blob([" + marker_js + "]))"), ""},
            {"a frame of the second origin at an attachment", frame(app.second_origin() + "/framed.bin"),
             "/framed.bin"},
            {"a frame of the second origin that sends the window to an attachment",
             frame(app.second_origin() + "/top.html"), "/top.bin"},
            {"a download link in a frame of the second origin", frame(app.second_origin() + "/data.html"),
             "/data.html"},
            {"a frame of the second origin at a type no page shows", frame(app.second_origin() + "/direct"), "/direct"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(app.eval(c.script + " return true;"), true);
            if (!c.asked.empty()) {
                HttpServer& server = c.asked.starts_with("/app") ? app.production() : app.other();
                EXPECT_TRUE(wait_until([&] { return server.hits(c.asked) > 0; }, bounds().page));
            }
            // Still the application's page, and still answering.
            EXPECT_TRUE(app.program().eval_until("main", "return document.title", "app"));
            EXPECT_EQ(app.eval(from_page("'list_printers'", "{}")), resolved(kPrinters));
        }
        // A whole page load after them all, so that a download the engine were carrying out
        // would have had its turn.
        (void)app.eval("location.href = '/app?after'; return true");
        EXPECT_TRUE(app.program().eval_until(
            "main", "return location.search + ' ' + (window.listening ? await window.listening : '')",
            "?after listening"));
    }
    const auto written = downloaded(home, marker, names);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    EXPECT_EQ(written, std::vector<std::string>{});
}

// An array is read once, as JSON.stringify reads it, whether or not it turns out to be bytes:
// the application's page emits each value and its listener compares what comes back with
// JSON.stringify of a second, equal value.
TEST(PageCalls, ValuesReachTheShellAsJsonStringifyGivesThem) {
    Application app;
    ASSERT_TRUE(app.shown());
    const char* cases = R"js(
      function counting(values) {
        // An element behind a getter that gives the next value at each reading.
        let reads = 0;
        const array = values.slice();
        Object.defineProperty(array, 1, { get() { return values[1][reads++]; }, enumerable: true });
        return array;
      }
      const cases = {
        'a getter read once in an array of texts': () => counting([1, [1, 2], 'x']),
        'a byte at the first reading, text at the second': () => counting([1, [5, 'five'], 'x']),
        'text at the first reading, a byte at the second': () => counting([1, ['five', 5], 2]),
        'a length that changes between readings': () => {
          let reads = 0;
          return new Proxy([1, 'x', 3], { get: (t, k) => (k === 'length' ? [3, 1][reads++] : t[k]) });
        },
        'the same array at two places': () => { const shared = counting([1, [2, 'two', 3], 'x']); return [shared, shared]; },
        'an array inside itself': () => { const a = [1, 'x']; a.push(a); return a; },
      };
      const differ = {};
      const settle = (make) => {
        try { return JSON.stringify(make()); } catch (e) { return e.name; }
      };
      for (const [name, make] of Object.entries(cases)) {
        let got;
        const arrived = new Promise((resolve) => { got = resolve; });
        const stop = await window.__SHELL__.event.listen('echo', (e) => got(JSON.stringify(e.payload)));
        const payload = await window.__SHELL__.event.emit('echo', make()).then(() => arrived, (e) => e.name || String(e));
        stop();
        const expected = settle(make);
        if (payload !== expected) differ[name] = payload + ' instead of ' + expected;
      }
      return differ;
    )js";
    EXPECT_EQ(app.eval(cases), nlohmann::json::object());
}

}  // namespace
}  // namespace quorvel::e2e
