#include "png_fast.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace zephel::cli {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// Straight RGBA bytes from the premultiplied ARGB pixels, rounded as
// Cairo's PNG writer rounds them, so that a picture sent to the page equals
// `zephel render`'s byte for byte.
std::vector<uint8_t> straight_rgba(const Image& image) {
    std::vector<uint8_t> out(image.pixels.size() * 4);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t p = image.pixels[i];
        const uint32_t a = p >> 24;
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = (p >> (16 - 8 * c)) & 0xFF;  // R, G, B
            out[i * 4 + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
        }
        out[i * 4 + 3] = static_cast<uint8_t>(a);
    }
    return out;
}


// The libpng calls alone, so that no C++ object lives across its setjmp.
// False when libpng gave up.
bool write_rows(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height, png_bytepp rows,
                std::string* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append, no_flush);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string encode_png_fast(const Image& image) {
    const std::vector<uint8_t> rgba = straight_rgba(image);
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * image.width * 4);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw std::runtime_error("cannot start a PNG");
    png_infop info = png_create_info_struct(png);
    const bool written = info && write_rows(png, info, static_cast<png_uint_32>(image.width),
                                            static_cast<png_uint_32>(image.height), rows.data(), &out);
    png_destroy_write_struct(&png, &info);
    if (!written) throw std::runtime_error("cannot encode a PNG");
    return out;
}

}  // namespace zephel::cli
