// PNG through libpng, one row at a time, nothing kept between pictures.
#include "host/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "host/host_error.h"

namespace zephel {

namespace {

// Straight value of every premultiplied value at every alpha, rounded to
// nearest as Cairo's PNG writer does; premultiplied values never exceed
// alpha, but a stray one is held to 255. A look-up instead of three
// divisions a pixel: the page's pictures are written many times a second.
struct Unpremultiply {
    uint8_t straight[256][256];  // [alpha][value]
    Unpremultiply() {
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t v = 0; v < 256; ++v)
                straight[a][v] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
    }
};

const Unpremultiply& unpremultiply() {
    static const Unpremultiply table;
    return table;
}

}  // namespace

void straight_rgba(const uint32_t* row, int width, uint8_t* out) {
    const Unpremultiply& table = unpremultiply();
    for (int x = 0; x < width; ++x, out += 4) {
        const uint32_t p = row[x];
        const uint32_t a = p >> 24;
        if (a == 255) {  // most of a gauge: nothing to divide out
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
        } else {
            const uint8_t* s = table.straight[a];
            out[0] = s[(p >> 16) & 0xFF];
            out[1] = s[(p >> 8) & 0xFF];
            out[2] = s[p & 0xFF];
        }
        out[3] = static_cast<uint8_t>(a);
    }
}

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void no_flush(png_structp) {}

// The libpng calls alone, so that no C++ object is made or unwound across
// its setjmp; `row` is room for one straight row. False when libpng gave up.
bool write_rows(png_structp png, png_infop info, const PixelRows& rows, PngEffort effort, uint8_t* row,
                std::string* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append, no_flush);
    if (effort != PngEffort::Smallest) {
        png_set_compression_level(png, Z_BEST_SPEED);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, effort == PngEffort::Sparse ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    } else {
        png_set_compression_level(png, Z_BEST_COMPRESSION);
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < rows.height; ++y) {
        straight_rgba(rows.top + static_cast<size_t>(y) * rows.stride, rows.width, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string encode_png(const PixelRows& rows, PngEffort effort) {
    std::vector<uint8_t> row(static_cast<size_t>(rows.width > 0 ? rows.width : 0) * 4);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw HostError("cannot start a PNG");
    png_infop info = png_create_info_struct(png);
    const bool written = info && write_rows(png, info, rows, effort, row.data(), &out);
    png_destroy_write_struct(&png, &info);
    if (!written)
        throw HostError("cannot encode a " + std::to_string(rows.width) + "x" + std::to_string(rows.height) +
                        " picture as PNG");
    return out;
}

void write_png(const Image& image, const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = encode_png(rows_of(image), PngEffort::Smallest);
    } catch (const HostError& e) {
        throw HostError(path.string() + ": " + e.what());
    }
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    std::string why;
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) why = std::strerror(errno);
        if (std::fclose(f) != 0 && why.empty()) why = std::strerror(errno);
    } else {
        why = std::strerror(errno);
    }
    std::error_code ec;
    if (why.empty()) {
        std::filesystem::rename(tmp, path, ec);
        if (ec) why = ec.message();
    }
    if (!why.empty()) {
        std::filesystem::remove(tmp, ec);
        throw HostError(path.string() + ": cannot write the picture (" + why + ")");
    }
}

}  // namespace zephel
