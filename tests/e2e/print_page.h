// The application's page of a test program, as the printing tests and the print-path
// benchmark drive it: served at the program's production origin, shown in "main", and
// calling the shell through the page-side invoke.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"

namespace quorvel::e2e {

class ApplicationPage {
public:
    // The test program at the origin of a server of its own.
    // hold: "/app" is not answered until the server goes, so the splash window stays.
    explicit ApplicationPage(bool hold = false);

    // Whether the main window is shown and the splash window gone within the time.
    bool shown(std::chrono::milliseconds timeout = bounds().load);

    nlohmann::json eval(const std::string& body, const std::string& window = "main");
    // One invoke from the page; {"resolved": value} or {"rejected": value}.
    nlohmann::json call(const std::string& command, const std::string& args_js, const std::string& window = "main");

    HttpServer& server() { return server_; }
    Program& program() { return *program_; }

private:
    HttpServer server_;
    std::unique_ptr<Program> program_;
};

// One invoke from a window's page; {"resolved": value} or {"rejected": value}.
nlohmann::json call_from(Program& program, const std::string& window, const std::string& command,
                         const std::string& args_js);
nlohmann::json resolved(const nlohmann::json& value);
nlohmann::json rejected(const std::string& text);

// Page-side JavaScript texts.
std::string network_args(const std::string& address, const std::string& payload_js);
std::string byte_array_js(const std::vector<std::uint8_t>& bytes);
// A job whose bytes follow i % 251, so that a lost, doubled or moved slice shows.
std::vector<std::uint8_t> pattern(std::size_t size);
std::string pattern_js(std::size_t size);

}  // namespace quorvel::e2e
