/*
 * Builds a policy source from a script's SHA-256: the 32-byte digest base64-encodes to 44
 * characters, and the 9 wrapping characters make 53.
 */
#include "context/hashing/script_hash.h"

#include "base/text.h"
#include "context/hashing/sha256.h"

namespace quorvel::context {

std::string script_hash_source(std::span<const std::uint8_t> script) {
    const Sha256Digest digest = sha256(script);
    return "'sha256-" + base::base64(digest) + "'";
}

std::string script_hash_source(std::string_view script) {
    return script_hash_source(std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size()));
}

}  // namespace quorvel::context
