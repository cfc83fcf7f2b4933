/*
 * Loads PNG files through cairo into an Image of row-major packed ARGB pixels, and reads or writes
 * single pixels by coordinates.
 */
#include "host/image.h"

#include <cairo.h>

#include <cstring>
#include <string>

#include "host/backend.h"

namespace zephel {

Rgba Image::at(int x, int y) const {
    // Row-major with no row padding: in a 4-wide image, (1, 2) is pixel 9; x and y must lie inside
    // the image.
    const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
    // Alpha sits in the top byte, then red, green and blue, as in cairo's ARGB32 words.
    return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
            static_cast<uint8_t>(p >> 24)};
}

void Image::set(int x, int y, Rgba c) { pixels[static_cast<size_t>(y) * width + x] = pack_argb(c.r, c.g, c.b, c.a); }

Image read_png(const std::filesystem::path& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string why = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        throw HostError(path.string() + ": cannot read the picture (" + why + ")");
    }
    cairo_surface_t* argb = surface;
    // Other cairo formats, such as RGB24, are painted with SOURCE onto a new ARGB32 surface, so
    // every picture is copied from one layout.
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                          cairo_image_surface_get_height(surface));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Flushing makes pending drawing reach memory before the raw data is read.
    cairo_surface_flush(argb);
    Image image(cairo_image_surface_get_width(argb), cairo_image_surface_get_height(argb));
    const unsigned char* data = cairo_image_surface_get_data(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    // Copied row by row because cairo's stride may exceed width * 4; the pixels stay premultiplied
    // by alpha, as cairo stores them.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.pixels.data() + static_cast<size_t>(y) * image.width, data + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(image.width) * 4);
    cairo_surface_destroy(argb);
    return image;
}

}  // namespace zephel
