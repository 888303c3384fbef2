// quorvel_draw_icons ICONS_FOLDER FRONTEND_PUBLIC_FOLDER
// quorvel_draw_icons --theme NAME THEME_FOLDER
// Draws the product mark, a rounded tile with a 135-degree gradient from #f97316
// through #fb923c to #3b82f6 and a white "Q". The first form writes the bundle icons
// (logo_quorvel.PNG, icon.ico) and the web front end's copies (logo_quorvel.PNG and
// logo.png, byte for byte the same, and favicon.ico), which its build puts into build/;
// it is run by hand when the mark changes, and its output is committed. The second,
// run by the build, writes the mark as the icon NAME of an icon theme folder (hicolor):
// SIZExSIZE/apps/NAME.png for the theme's sizes and scalable/apps/NAME.svg.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    double r, g, b;
};

constexpr Rgb from_hex(std::uint32_t hex) {
    return {double((hex >> 16) & 0xff), double((hex >> 8) & 0xff), double(hex & 0xff)};
}

constexpr Rgb kGradientStart = from_hex(0xf97316);
constexpr Rgb kGradientMiddle = from_hex(0xfb923c);
constexpr Rgb kGradientEnd = from_hex(0x3b82f6);

// Shapes in a unit square, y downwards.
constexpr double kTileCorner = 0.22;
constexpr double kRingX = 0.5, kRingY = 0.47, kRingOuter = 0.30, kRingInner = 0.165;
constexpr double kTailX0 = 0.65, kTailY0 = 0.69, kTailX1 = 0.80, kTailY1 = 0.84, kTailHalfWidth = 0.07;

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// A 135-degree CSS gradient over a square runs from the top-left corner to the
// bottom-right one, so its position is the mean of x and y.
Rgb gradient_at(double x, double y) {
    const double t = std::clamp((x + y) / 2, 0.0, 1.0);
    return t < 0.5 ? mix(kGradientStart, kGradientMiddle, t * 2) : mix(kGradientMiddle, kGradientEnd, t * 2 - 1);
}

bool in_tile(double x, double y) {
    const double cx = std::clamp(x, kTileCorner, 1 - kTileCorner);
    const double cy = std::clamp(y, kTileCorner, 1 - kTileCorner);
    return x >= 0 && x <= 1 && y >= 0 && y <= 1 && std::hypot(x - cx, y - cy) <= kTileCorner;
}

bool in_letter(double x, double y) {
    const double r = std::hypot(x - kRingX, y - kRingY);
    if (r <= kRingOuter && r >= kRingInner) return true;
    const double dx = kTailX1 - kTailX0, dy = kTailY1 - kTailY0;
    const double t = std::clamp(((x - kTailX0) * dx + (y - kTailY0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (kTailX0 + t * dx), y - (kTailY0 + t * dy)) <= kTailHalfWidth;
}

// RGBA, straight alpha, row after row from the top; 8 x 8 samples per pixel smooth the
// edges at every size.
Bytes draw(int size) {
    constexpr int kSamples = 8;
    Bytes rgba(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int tile = 0, letter = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = (px + (sx + 0.5) / kSamples) / size;
                    const double y = (py + (sy + 0.5) / kSamples) / size;
                    if (!in_tile(x, y)) continue;
                    ++tile;
                    if (in_letter(x, y)) ++letter;
                }
            }
            const double cx = (px + 0.5) / size, cy = (py + 0.5) / size;
            const Rgb colour = mix(gradient_at(cx, cy), Rgb{255, 255, 255}, tile ? double(letter) / tile : 0.0);
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(colour.r));
            p[1] = static_cast<std::uint8_t>(std::lround(colour.g));
            p[2] = static_cast<std::uint8_t>(std::lround(colour.b));
            p[3] = static_cast<std::uint8_t>(std::lround(255.0 * tile / (kSamples * kSamples)));
        }
    }
    return rgba;
}

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
void put32_be(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((v >> shift) & 0xff);
}

void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put32_be(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32_be(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

Bytes png(const Bytes& rgba, int size) {
    // Paeth filtering on every row: the gradient then deflates to almost nothing.
    const std::size_t stride = static_cast<std::size_t>(size) * 4;
    Bytes filtered;
    for (int y = 0; y < size; ++y) {
        filtered.push_back(4);
        for (std::size_t i = 0; i < stride; ++i) {
            const std::size_t at = y * stride + i;
            const int a = i >= 4 ? rgba[at - 4] : 0;
            const int b = y > 0 ? rgba[at - stride] : 0;
            const int c = i >= 4 && y > 0 ? rgba[at - stride - 4] : 0;
            filtered.push_back(static_cast<std::uint8_t>(rgba[at] - paeth(a, b, c)));
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(filtered.size()));
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered.size()), 9) != Z_OK) {
        std::fprintf(stderr, "quorvel_draw_icons: deflate failed\n");
        std::exit(1);
    }
    packed.resize(packed_size);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32_be(header, size);
    put32_be(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no interlace
    png_chunk(out, "IHDR", header);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", {});
    return out;
}

// An icon image as a 32-bit bitmap: header with the doubled height that counts the
// mask, BGRA rows from the bottom up, then the 1-bit mask (all 0: alpha decides).
Bytes ico_bitmap(const Bytes& rgba, int size) {
    Bytes out;
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    const std::size_t mask_stride = (static_cast<std::size_t>(size) + 31) / 32 * 4;
    out.insert(out.end(), mask_stride * size, 0);
    return out;
}

// Sizes of 256 are stored as PNG, as icon readers expect; the smaller ones as bitmaps.
Bytes ico(const std::vector<int>& sizes) {
    std::vector<Bytes> images;
    for (const int size : sizes) images.push_back(size >= 256 ? png(draw(size), size) : ico_bitmap(draw(size), size));
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(sizes.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::uint8_t dimension = sizes[i] >= 256 ? 0 : static_cast<std::uint8_t>(sizes[i]);
        out.insert(out.end(), {dimension, dimension, 0, 0});
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

// The same shapes as a drawing: the tile's gradient runs corner to corner, as the
// 135-degree one does, and the letter is a stroked ring and a round-capped tail.
std::string svg() {
    constexpr double kSide = 256;
    const auto hex = [](Rgb c) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", int(c.r), int(c.g), int(c.b));
        return std::string(text);
    };
    const auto n = [&](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v * kSide);
        return std::string(text);
    };
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
           "  <defs>\n"
           "    <linearGradient id=\"tile\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"256\" y2=\"256\">\n"
           "      <stop offset=\"0\" stop-color=\"" +
           hex(kGradientStart) +
           "\"/>\n"
           "      <stop offset=\"0.5\" stop-color=\"" +
           hex(kGradientMiddle) +
           "\"/>\n"
           "      <stop offset=\"1\" stop-color=\"" +
           hex(kGradientEnd) +
           "\"/>\n"
           "    </linearGradient>\n"
           "  </defs>\n"
           "  <rect width=\"256\" height=\"256\" rx=\"" +
           n(kTileCorner) +
           "\" fill=\"url(#tile)\"/>\n"
           "  <circle cx=\"" +
           n(kRingX) + "\" cy=\"" + n(kRingY) + "\" r=\"" + n((kRingOuter + kRingInner) / 2) +
           "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" + n(kRingOuter - kRingInner) +
           "\"/>\n"
           "  <line x1=\"" +
           n(kTailX0) + "\" y1=\"" + n(kTailY0) + "\" x2=\"" + n(kTailX1) + "\" y2=\"" + n(kTailY1) +
           "\" stroke=\"#ffffff\" stroke-width=\"" + n(2 * kTailHalfWidth) +
           "\" stroke-linecap=\"round\"/>\n"
           "</svg>\n";
}

void write(const std::filesystem::path& path, const Bytes& bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "quorvel_draw_icons: %s: cannot be written\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--theme") {
        const std::string name = argv[2];
        const std::filesystem::path theme = argv[3];
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            write(theme / folder / "apps" / (name + ".png"), png(draw(size), size));
        }
        const std::string drawing = svg();
        write(theme / "scalable" / "apps" / (name + ".svg"), Bytes(drawing.begin(), drawing.end()));
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: quorvel_draw_icons ICONS_FOLDER FRONTEND_PUBLIC_FOLDER\n"
                     "       quorvel_draw_icons --theme NAME THEME_FOLDER\n");
        return 1;
    }
    const std::filesystem::path icons = argv[1];
    const std::filesystem::path frontend = argv[2];
    constexpr int kLogoSize = 512;
    const Bytes logo = png(draw(kLogoSize), kLogoSize);
    write(icons / "logo_quorvel.PNG", logo);
    write(icons / "icon.ico", ico({16, 24, 32, 48, 64, 256}));
    write(frontend / "logo_quorvel.PNG", logo);
    write(frontend / "logo.png", logo);
    // The sizes the web manifest announces for it.
    write(frontend / "favicon.ico", ico({64, 32, 24, 16}));
    return 0;
}
