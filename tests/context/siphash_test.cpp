#include "context/hashing/siphash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quorvel::context {
namespace {

// The reference vectors' key: bytes 00..0f, read as two little-endian words.
constexpr SipKey kReferenceKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

std::string counting_message(int length) {
    std::string message;
    for (int i = 0; i < length; ++i) message += static_cast<char>(i);
    return message;
}

// Output words as the reference prints them: each word's bytes, least significant first.
std::string hex_bytes(std::initializer_list<std::uint64_t> words) {
    std::string hex;
    for (const std::uint64_t word : words) {
        for (int i = 0; i < 8; ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>((word >> (8 * i)) & 0xff));
            hex += byte;
        }
    }
    return hex;
}

struct ReferenceVector {
    int length;           // message bytes 00, 01, ... length - 1
    const char* out_64;   // SipHash-2-4, 64-bit output
    const char* out_128;  // SipHash-2-4, 128-bit output
};

// From the published SipHash-2-4 vectors, at the lengths around the 8-byte block edges.
constexpr ReferenceVector kReferenceVectors[] = {
    {0, "310E0EDD47DB6F72", "A3817F04BA25A8E66DF67214C7550293"},
    {1, "FD67DC93C539F874", "DA87C1D86B99AF44347659119B22FC45"},
    {7, "37D1018BF50002AB", "A1F1EBBED8DBC153C0B84AA61FF08239"},
    {8, "6224939A79F5F593", "3B62A9BA6258F5610F83E264F31497B4"},
    {15, "E545BE4961CA29A1", "5493E99933B0A8117E08EC0F97CFC3D9"},
    {63, "724506EB4C328A95", "5150D1772F50834A503E069A973FBD7C"},
};

TEST(SipHash, MatchesThePublishedSipHash24Vectors) {
    for (const ReferenceVector& v : kReferenceVectors) {
        const std::string message = counting_message(v.length);
        EXPECT_EQ(hex_bytes({siphash_64<2, 4>(kReferenceKey, message)}), v.out_64) << "length " << v.length;
        const Hash128 wide = siphash_128<2, 4>(kReferenceKey, message);
        EXPECT_EQ(hex_bytes({wide.h1, wide.h2}), v.out_128) << "length " << v.length;
    }
}

// The table form: key words 0 and a hash key, one compression and three finalisation
// rounds. Values from an independent implementation (OpenSSL's SIPHASH MAC with
// c-rounds 1 and d-rounds 3), as a check on the round counts wired in.
TEST(SipHash, OneThreeWithTheTableKeyForm) {
    const SipKey key{0, 0x0123456789abcdefULL};
    struct Case {
        const char* path;
        const char* out_128;
    };
    for (const Case& c :
         {Case{"", "0FA01F423A9843060593580E157BE669"}, Case{"/splash.html", "59695C4C1CAF1AF39197B58070F07781"},
          Case{"/assets/index-D9DR3La_.js", "6C0416DA13A982AD061913A9A81BF1C7"}}) {
        const Hash128 h = siphash13_128(key, c.path);
        EXPECT_EQ(hex_bytes({h.h1, h.h2}), c.out_128) << c.path;
    }
}

}  // namespace
}  // namespace quorvel::context
