#include "context/window_icon.h"

#include <gtest/gtest.h>

namespace quorvel::context {
namespace {

struct Pixel {
    int r, g, b, a;
};

Pixel at(int x, int y) {
    const auto rgba = window_icon_rgba();
    const std::size_t i = (static_cast<std::size_t>(y) * 16 + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

bool white(Pixel p) { return p.r > 240 && p.g > 240 && p.b > 240 && p.a > 240; }

// The mark runs from orange at the top left to blue at the bottom right, and the tail
// of its "Q" points to the bottom right: a bitmap read upside down or with blue and red
// swapped fails here.
TEST(WindowIcon, IsTheMarkTheRightWayUpInRgbaOrder) {
    EXPECT_EQ(window_icon_rgba().size(), 1024u);

    EXPECT_EQ(at(0, 0).a, 0) << "rounded corner";
    const Pixel top_left = at(2, 2);
    EXPECT_EQ(top_left.a, 255);
    EXPECT_GT(top_left.r, 200);
    EXPECT_LT(top_left.b, 100);
    const Pixel bottom_right = at(14, 13);
    EXPECT_EQ(bottom_right.a, 255);
    EXPECT_GT(bottom_right.b, bottom_right.r);

    EXPECT_TRUE(white(at(12, 12))) << "tail of the Q";
    EXPECT_FALSE(white(at(12, 3))) << "no tail above";
}

}  // namespace
}  // namespace quorvel::context
