// The character rules that addresses and address patterns share, so that a pattern's
// fixed text is written exactly as the parser writes an address.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::url::text {

inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters no host may hold.
bool forbidden_host_char(unsigned char c);

// Which characters each part of an address writes percent-encoded.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

void append_encoded(std::string& out, std::string_view in, EncodeSet set);
std::string encoded(std::string_view in, EncodeSet set);

}  // namespace quorvel::url::text
