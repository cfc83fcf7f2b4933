// Pictures the renderer draws into, and reading them back from PNG (they
// are written by host/png.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zephel {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// Premultiplied ARGB, one uint32 per pixel as 0xAARRGGBB (Cairo's ARGB32,
// pixman's a8r8g8b8), row-major, top row first, rows packed. 0 is fully
// transparent.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0u) {}

    Rgba at(int x, int y) const;
    void set(int x, int y, Rgba c);
};

inline uint32_t pack_argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t{a} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | uint32_t{b};
}

// Reads a PNG (golden pictures) into premultiplied pixels. Throws HostError.
Image read_png(const std::filesystem::path& path);

}  // namespace zephel
