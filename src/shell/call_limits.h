// What a page call may weigh, shared by the web process (which refuses early) and the shell
// (which decides): its command name, the address of the document that makes it, and its
// arguments; and the refusals both make. Byte arrays may travel beside the JSON text as
// bytes; they are weighed as the text they stand for, so the limits do not depend on how
// they travelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::shell {

// No grant has a command name this long, and a page may send one of any length: a longer
// name is refused before anything copies it further, and a refusal quotes only its start.
inline constexpr std::size_t kMaxCommandNameBytes = 256;
inline constexpr std::size_t kQuotedCommandBytes = 64;

// Of a document's address, only this much is announced and read: its origin (scheme, host
// and port) comes first, and an origin that does not fit speaks for no one.
inline constexpr std::size_t kAnnouncedAddressBytes = 512;

// The longest start of a UTF-8 text of at most `max` bytes that ends between two characters.
inline std::string_view utf8_prefix(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// A command name as refusals quote it: whole up to kQuotedCommandBytes, otherwise its first
// whole characters within them and "…".
inline std::string quoted_command(std::string_view name) {
    if (name.size() <= kQuotedCommandBytes) return std::string(name);
    return std::string(utf8_prefix(name, kQuotedCommandBytes)) + "\u2026";
}

// The refusal of a call that no grant admits.
inline std::string not_allowed_text(std::string_view command) {
    return "Command " + quoted_command(command) + " not allowed by ACL";
}

// The refusal of a call from a document its frame no longer shows: the web process refuses
// it before sending, and the shell once more on its arrival.
inline constexpr char kNoLongerShown[] = "the calling document is no longer shown";

// Limit on one call's arguments, as JSON text.
inline constexpr std::size_t kMaxCallJsonBytes = 64u << 20;

// The length of the shortest JSON text of a non-empty array of these bytes minus that of
// "[]": each byte's digits and the commas between them.
inline std::size_t byte_array_extra_text(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return 0;
    std::size_t extra = 2 * bytes.size() - 1;  // one digit each, and the commas
    // A second digit from 10, a third from 100, counted sixteen bytes at a time: each
    // comparison gives -1 in the lanes that reach the bound, so the tally's lanes fall by up
    // to 2 a round and are summed every 127 rounds.
    using Lanes = std::uint8_t __attribute__((vector_size(16)));
    std::size_t i = 0;
    while (i + 16 <= bytes.size()) {
        Lanes tally = {};
        for (int round = 0; round < 127 && i + 16 <= bytes.size(); ++round, i += 16) {
            Lanes sixteen;
            std::memcpy(&sixteen, bytes.data() + i, 16);
            tally += Lanes(sixteen >= 10) + Lanes(sixteen >= 100);
        }
        for (int lane = 0; lane < 16; ++lane) extra += std::uint8_t(-tally[lane]);
    }
    for (; i < bytes.size(); ++i) extra += std::size_t(bytes[i] >= 10) + std::size_t(bytes[i] >= 100);
    return extra;
}

}  // namespace quorvel::shell
