/*
 * Serves a fixed page at "/app" from the object's own server and starts the program at that
 * server's origin, then forwards eval and call to the program. call_from wraps one invoke in
 * try/catch, so a resolved or rejected promise both come back as a JSON object that resolved and
 * rejected build for comparison. The other helpers build page-side argument texts and a byte
 * pattern.
 */
#include "e2e/print_page.h"

namespace quorvel::e2e {

namespace {

const char* kApplication = "<!DOCTYPE html><title>Quorvel app</title><p>point of sale</p>";

}  // namespace

ApplicationPage::ApplicationPage(bool hold) {
    // The route is set before the program is created.
    server_.route("/app", Response{200, "text/html", kApplication, {}, hold});
    program_ = std::make_unique<Program>(server_.origin());
}

bool ApplicationPage::shown(std::chrono::milliseconds timeout) { return program_->application_shown(timeout); }

nlohmann::json ApplicationPage::eval(const std::string& body, const std::string& window) {
    return program_->eval(window, body);
}

nlohmann::json ApplicationPage::call(const std::string& command, const std::string& args_js,
                                     const std::string& window) {
    return call_from(*program_, window, command, args_js);
}

nlohmann::json call_from(Program& program, const std::string& window, const std::string& command,
                         const std::string& args_js) {
    // The command name is dumped as JSON, so it becomes a quoted and escaped string literal;
    // args_js is inserted as written.
    return program.eval(window, "try {\n  return {resolved: await window.__SHELL_IPC__.invoke(" +
                                    nlohmann::json(command).dump() + ", " + args_js +
                                    ")};\n} catch (e) {\n  return {rejected: e};\n}");
}

nlohmann::json resolved(const nlohmann::json& value) { return nlohmann::json{{"resolved", value}}; }

nlohmann::json rejected(const std::string& text) { return nlohmann::json{{"rejected", text}}; }

std::string network_args(const std::string& address, const std::string& payload_js) {
    return "{connexionType: 'network', printerAddress: '" + address + "', payload: " + payload_js + "}";
}

std::string byte_array_js(const std::vector<std::uint8_t>& bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // For {27, 64} the result is "[27,64]"; an empty vector gives "[]".
        if (i) text += ',';
        text += std::to_string(bytes[i]);
    }
    return text + "]";
}

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // Index 251 gives 0 and 252 gives 1, as i % 251 does in pattern_js, so the page and the test
    // make the same bytes.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i % 251);
    return bytes;
}

std::string pattern_js(std::size_t size) {
    return "Array.from({length: " + std::to_string(size) + "}, (_, i) => i % 251)";
}

}  // namespace quorvel::e2e
