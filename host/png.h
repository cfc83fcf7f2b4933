// PNG encoding: the one writer of the workbench's pictures, for files and
// for the page. Pixels arrive as premultiplied ARGB (Image's format, Cairo's
// ARGB32) and leave as straight 8-bit RGBA, alpha divided out with the
// rounding Cairo's own PNG writer uses, so a picture reads back the same
// through any decoder whichever way it was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/image.h"

namespace zephel {

// Rows of premultiplied 0xAARRGGBB pixels; `stride` counts pixels from one
// row's start to the next (at least `width`), so a part of a larger picture
// is a view too.
struct PixelRows {
    const uint32_t* top = nullptr;
    int width = 0;
    int height = 0;
    size_t stride = 0;
};

inline PixelRows rows_of(const Image& image) {
    return {image.pixels.data(), image.width, image.height, static_cast<size_t>(image.width)};
}

// Smallest for files, which are written once; Fastest for pictures sent to
// the page many times a second; Sparse as fast, for pictures mostly of
// clear pixels (the page's patches), which filtering would only make larger.
enum class PngEffort { Smallest, Fastest, Sparse };

// The PNG file's bytes. Throws HostError when libpng gives up (a picture of
// 0 pixels, or one too large for PNG).
std::string encode_png(const PixelRows& rows, PngEffort effort);

// Straight RGBA bytes of one premultiplied pixel row (4 * width bytes).
void straight_rgba(const uint32_t* row, int width, uint8_t* out);

// Writes `image` as a PNG file via a temporary file renamed into place.
// Throws HostError naming the path when it cannot be written.
void write_png(const Image& image, const std::filesystem::path& path);

}  // namespace zephel
