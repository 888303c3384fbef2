/*
 * Checks sha256 against fixed digests by comparing its lowercase hex form. It also checks that
 * script_hash_source wraps the digest as a quoted sha256- source.
 */
#include "context/hashing/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "context/hashing/script_hash.h"

namespace quorvel::context {
namespace {

// Each byte is written as two lowercase hex digits, so a 32-byte digest gives 64 characters; the
// buffer has room for both digits and the terminator.
std::string hex(const Sha256Digest& digest) {
    std::string text;
    for (const std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

TEST(Sha256, MatchesKnownDigests) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // With one 0x80 byte and an 8-byte length, 55 bytes still fit one 64-byte block, 56 spill into
    // a second, and 64 fill a block so the padding takes a block of its own.
    const Case cases[] = {
        // FIPS 180 examples.
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        // Where the padding moves into a second block, and a full block with none of its own.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(sha256(c.message)), c.digest) << c.message.size() << " bytes";
    }
}

TEST(ScriptHashSource, IsTheQuotedSha256SourceOfThePolicy) {
    const std::string source = script_hash_source("abc");
    EXPECT_EQ(source, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // 53 characters: an opening quote and "sha256-" (8), 44 base64 characters for 32 bytes, and a
    // closing quote.
    EXPECT_EQ(source.size(), 53u);
}

}  // namespace
}  // namespace quorvel::context
