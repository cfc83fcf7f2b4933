#include "png_fast.h"

#include <png.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace zephel::cli {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// PNG keeps straight alpha; the picture is premultiplied ARGB. Rounds as
// Cairo's own PNG writer does. Kept out of line: the encoder below uses
// setjmp, and a loop inlined there could be clobbered by its longjmp.
[[gnu::noinline]] std::vector<uint8_t> straight_rgba(const Image& image) {
    std::vector<uint8_t> out;
    out.reserve(image.pixels.size() * 4);
    for (const uint32_t p : image.pixels) {
        const uint32_t a = p >> 24;
        for (const int shift : {16, 8, 0}) {
            const uint32_t c = (p >> shift) & 0xFFu;
            out.push_back(a == 0 ? 0 : static_cast<uint8_t>((c * 255 + a / 2) / a));
        }
        out.push_back(static_cast<uint8_t>(a));
    }
    return out;
}

}  // namespace

std::string encode_png_fast(const Image& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw std::runtime_error("cannot start a PNG");
    png_infop info = png_create_info_struct(png);
    const std::vector<uint8_t> rgba = straight_rgba(image);
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * image.width * 4);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot encode a PNG");
    }
    png_set_write_fn(png, &out, append, no_flush);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace zephel::cli
