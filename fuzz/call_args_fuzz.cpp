// Page calls through the real call path (grants, argument parsing, the program's
// dispatcher and the shell's event commands) over an engine-less backend, with the
// printing back end replaced by one that only records the job it is handed.
//
// Input: one byte of choices (bit 0: the arguments come as a bytes body; bit 1: the call
// comes from the splash page rather than the application's page; bit 2: the arguments are
// JSON text with byte arrays beside it), the command name up to a newline, then the
// arguments. With byte arrays beside the text, the text ends at a NUL, and each array
// after it is one byte for the number of the text's array it fills, one for its length
// and its bytes.
//
// Checked beyond "no crash": each call is answered once within the call; the same call
// made twice, on two fresh shells, is decoded the same and answered the same; a print
// job's arguments are those the plain JSON reading of the text gives; and arguments with
// byte arrays beside them that are accepted are taken as the text with the arrays
// written into it would be.
#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "context/build_settings.h"
#include "context/grants.h"
#include "context/manifests.h"
#include "context/windows.h"
#include "fuzz_check.h"
#include "printing/print_document.h"
#include "shell/app_core.h"

using quorvel::fuzz::shown;
namespace shell = quorvel::shell;
namespace url = quorvel::url;

namespace {

struct PrintJob {
    std::string kind;
    std::string address;
    std::vector<std::uint8_t> payload;
    bool operator==(const PrintJob&) const = default;
};

std::vector<PrintJob>* jobs = nullptr;  // the current run's record

}  // namespace

// The fake back end. Defined here, it takes the place of the real one in the printing
// library, so no job ever reaches a socket, a device or a port.
namespace quorvel::printing {
Outcome print_document(std::string_view connexion_type, std::string_view printer_address,
                       std::span<const std::uint8_t> payload) {
    jobs->push_back({std::string(connexion_type), std::string(printer_address), {payload.begin(), payload.end()}});
    return {};
}
}  // namespace quorvel::printing

namespace {

class RecordingBackend final : public shell::Backend {
public:
    explicit RecordingBackend(std::vector<std::string>& log) : log_(log) {}
    bool is_main_thread() const override { return true; }
    void post(std::function<void()> task) override { posted_.push_back(std::move(task)); }
    quorvel::Outcome create_window(const shell::WindowSettings&) override { return {}; }
    quorvel::Outcome show_window(const std::string& label) override { return note("show " + label); }
    quorvel::Outcome focus_window(const std::string& label) override { return note("focus " + label); }
    quorvel::Outcome close_window(const std::string& label) override { return note("close " + label); }
    quorvel::Outcome navigate(const std::string& label, const url::Url& url) override {
        return note("navigate " + label + " " + url.str());
    }
    void deliver_callback(const std::string& webview, const shell::FrameRef& frame, std::uint64_t handler,
                          const std::string& json) override {
        (void)note("callback " + webview + " " + std::to_string(frame.frame) + " #" + std::to_string(handler) + " " +
                   json);
    }
    void exit(int code) override { (void)note("exit " + std::to_string(code)); }

    void run_posted() {
        while (!posted_.empty()) {
            auto task = std::move(posted_.front());
            posted_.pop_front();
            task();
        }
    }

private:
    quorvel::Outcome note(std::string entry) {
        log_.push_back(std::move(entry));
        return {};
    }
    std::vector<std::string>& log_;
    std::deque<std::function<void()>> posted_;
};

struct Run {
    int answers = 0;
    bool ok = false;
    std::string answer;
    std::vector<PrintJob> jobs;
    std::vector<std::string> backend;
    bool operator==(const Run&) const = default;
};

// The program's windows and grants, built once; each shell gets a context of its own.
shell::GeneratedContext program_context() {
    static const auto windows = quorvel::context::window_definitions(quorvel::context::production_origin()).value();
    static const auto authority = std::make_shared<const shell::Authority>(
        quorvel::context::build_manifest_table(),
        quorvel::context::build_resolved_grants(quorvel::context::production_origin(),
                                                quorvel::context::development_sources().grant_patterns)
            .value());
    shell::GeneratedContext context;
    context.configuration.windows = windows;
    context.authority = authority;
    return context;
}

Run call(const std::string& command, const shell::CallPayload& payload, bool from_splash) {
    Run run;
    jobs = &run.jobs;
    auto backend = std::make_unique<RecordingBackend>(run.backend);
    RecordingBackend& engine = *backend;
    shell::Hooks hooks;
    hooks.invoke_handler = quorvel::app::dispatch_command;
    auto core = std::make_shared<shell::AppCore>(program_context(), std::move(hooks), std::move(backend));
    (void)core->create_configured_windows();

    static const url::Url page = url::Url::parse(std::string(quorvel::context::production_origin()) + "/app").value();
    shell::CallSource source = from_splash
                                   ? shell::CallSource{"splashscreen", "splashscreen", shell::LocalPage{}, {1, 1}}
                                   : shell::CallSource{"main", "main", shell::RemotePage{page}, {1, 1}};
    core->handle_call(command, payload, std::move(source), shell::InvokeResolver([&run](bool ok, std::string json) {
                          ++run.answers;
                          run.ok = ok;
                          run.answer = std::move(json);
                      }));
    FUZZ_CHECK(run.answers == 1, shown(command) + " was answered " + std::to_string(run.answers) + " times");
    engine.run_posted();
    jobs = nullptr;
    return run;
}

std::size_t depth(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& element : value) deepest = std::max(deepest, depth(element));
    return value.is_structured() ? deepest + 1 : 0;
}

// The job the plain JSON reading of the arguments asks for, or nothing when it is refused.
std::optional<PrintJob> plainly_read(const nlohmann::json& args) {
    if (!args.is_object()) return std::nullopt;
    const auto kind = args.find("connexionType");
    const auto address = args.find("printerAddress");
    const auto payload = args.find("payload");
    if (kind == args.end() || !kind->is_string() || address == args.end() || !address->is_string() ||
        payload == args.end() || !payload->is_array())
        return std::nullopt;
    PrintJob job{kind->get<std::string>(), address->get<std::string>(), {}};
    for (const auto& byte : *payload) {
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return std::nullopt;
        job.payload.push_back(std::uint8_t(byte.get<std::uint64_t>()));
    }
    return job;
}

void compare_with_plain_reading(std::string_view text, const Run& run) {
    const std::string detail = shown(text) + " answered " + run.answer;
    const nlohmann::json plain = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // The library's reader stops at a NUL as at the end of the text; no JSON text holds one.
    if (plain.is_discarded() || text.find('\0') != std::string_view::npos) {
        FUZZ_CHECK(!run.ok && run.jobs.empty(), detail);
        FUZZ_CHECK(
            run.answer.starts_with("\"invalid args for command `print_document`: arguments are not valid JSON") ||
                run.answer.find("nested deeper than 128") != std::string::npos,
            detail);
        return;
    }
    if (depth(plain) > std::size_t(shell::kMaxCallJsonDepth)) {
        FUZZ_CHECK(!run.ok && run.answer.find("nested deeper than 128") != std::string::npos, detail);
        return;
    }
    const auto job = plainly_read(plain);
    if (!job) {
        FUZZ_CHECK(!run.ok && run.jobs.empty(), detail);
        FUZZ_CHECK(run.answer.starts_with("\"invalid args `"), detail);
        return;
    }
    FUZZ_CHECK(run.ok && run.answer == "null" && run.jobs.size() == 1 && run.jobs[0] == *job, detail);
}

}  // namespace

// The arguments with their byte arrays beside the text.
shell::CallText with_arrays(std::string_view body) {
    shell::CallText call;
    const std::size_t end = body.find('\0');
    call.json = std::string(body.substr(0, end));
    std::string_view rest = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    while (rest.size() >= 2) {
        const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(rest[1]), rest.size() - 2);
        call.attachments.push_back(
            {static_cast<unsigned char>(rest[0]), shell::Bytes(rest.begin() + 2, rest.begin() + 2 + length)});
        rest.remove_prefix(2 + length);
    }
    return call;
}

// The text with each array's bytes written into the array they stand for, as numbers
// after its '['. Nothing when an array has no such '[' (the call must then be refused).
std::optional<std::string> written_out(const shell::CallText& call) {
    std::string out;
    std::size_t arrays = 0, next = 0;
    bool in_string = false, escaped = false;
    for (char c : call.json) {
        out += c;
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[') {
            if (next < call.attachments.size() && call.attachments[next].array == arrays) {
                const auto& bytes = call.attachments[next++].bytes;
                for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
            }
            ++arrays;
        }
    }
    if (next != call.attachments.size()) return std::nullopt;
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool bytes_body = data[0] & 1;
    const bool from_splash = data[0] & 2;
    const std::string_view rest = quorvel::fuzz::text_of(data + 1, size - 1);
    const std::size_t newline = rest.find('\n');
    const std::string command(rest.substr(0, newline));
    const std::string_view body = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);

    const bool beside = !bytes_body && (data[0] & 4);
    shell::CallPayload payload;
    if (bytes_body)
        payload = shell::Bytes(body.begin(), body.end());
    else if (beside)
        payload = with_arrays(body);
    else
        payload = std::string(body);

    const Run first = call(command, payload, from_splash);
    const Run second = call(command, payload, from_splash);
    FUZZ_CHECK(first == second, shown(command) + " " + shown(body) + ": " + first.answer + " then " + second.answer);
    FUZZ_CHECK(first.jobs.size() <= 1, shown(body));
    if (!first.jobs.empty()) FUZZ_CHECK(command == "print_document" && first.ok, shown(command));

    if (beside) {
        const auto text = written_out(std::get<shell::CallText>(payload));
        if (!text) FUZZ_CHECK(!first.ok && first.jobs.empty(), shown(body) + ": " + first.answer);
        if (text && (first.ok || !first.jobs.empty()))
            FUZZ_CHECK(call(command, *text, from_splash) == first, shown(body) + " as " + shown(*text));
        return 0;
    }
    if (command == "print_document" && !bytes_body && !from_splash) compare_with_plain_reading(body, first);
    return 0;
}
