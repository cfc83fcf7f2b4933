// The PNG writer: what a decoder reads back from it, for every premultiplied
// value, at both efforts, beside Cairo's own PNG writer; and a part of a
// picture written through a view.
#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/png.h"

namespace {

using zephel::Image;
using zephel::PngEffort;

// Size and straight (not premultiplied) RGBA bytes; left empty when the data is not a PNG.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // straight, 4 bytes a pixel
};

// Uses libpng's simplified API: read the header, ask for RGBA, size the buffer with PNG_IMAGE_SIZE
// for that format, then finish with the default row stride; failures become test failures, not
// exceptions.
Decoded decode(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        ADD_FAILURE() << "not a PNG: " << image.message;
        return out;
    }
    // The format is set between begin and finish so libpng converts whatever the file holds to
    // four-byte RGBA.
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width), out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr))
        ADD_FAILURE() << "cannot decode: " << image.message;
    return out;
}

std::string cairo_png(const Image& picture) {
    // Copies rows one at a time because the surface stride may exceed width * 4; flushing before
    // writing the data and marking it dirty afterwards is what Cairo requires for direct access.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_surface_flush(s);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s),
                    picture.pixels.data() + static_cast<size_t>(y) * picture.width, static_cast<size_t>(picture.width) * 4);
    cairo_surface_mark_dirty(s);
    std::string out;
    // The stream callback appends each chunk to the std::string given as its closure.
    const auto append = [](void* to, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(to)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    EXPECT_EQ(cairo_surface_write_to_png_stream(s, append, &out), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    return out;
}

TEST(Png, StraightValuesAsWorkedOutByHand) {
    // Worked for 0xC8646432: alpha 200, red 100 * 255 / 200 = 127.5 rounds to 128, and blue 50 *
    // 255 / 200 = 63.75 rounds to 64.
    const struct {
        uint32_t premultiplied;
        uint8_t r, g, b, a;
    } cases[] = {
        {0x00000000, 0, 0, 0, 0},        {0xFF102030, 0x10, 0x20, 0x30, 255},  // transparent; opaque as it is
        {0x80400080, 128, 0, 255, 128},  // half of 255 rounds up; a colour at full alpha is 255
        {0x01010000, 255, 0, 0, 1},      {0x03010203, 85, 170, 255, 3},
        {0xC8646432, 128, 128, 64, 200},
    };
    for (const auto& c : cases) {
        Image picture(1, 1);
        picture.pixels[0] = c.premultiplied;
        // Every effort must decode to the same straight values.
        for (PngEffort effort : {PngEffort::Smallest, PngEffort::Fastest, PngEffort::Sparse}) {
            const Decoded d = decode(zephel::encode_png(zephel::rows_of(picture), effort));
            ASSERT_EQ(d.rgba.size(), 4u);
            EXPECT_EQ(d.rgba, (std::vector<uint8_t>{c.r, c.g, c.b, c.a})) << std::hex << c.premultiplied;
        }
    }
}

TEST(Png, EveryPremultipliedValueReadsBackAsCairosWriterLeavesIt) {
    // Every alpha with every colour value it allows, in red; green and blue
    // take other values of the same alpha.
    std::vector<uint32_t> pixels;
    // Alpha a allows colour values 0 to a, giving 1 + 2 + ... + 256 = 32896 pixels; green a - v
    // and blue v / 2 also stay within a.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t v = 0; v <= a; ++v) pixels.push_back(a << 24 | v << 16 | (a - v) << 8 | v / 2);
    // 32896 pixels fill 128 rows of 256 and half of a 129th.
    Image picture(256, static_cast<int>((pixels.size() + 255) / 256));
    std::copy(pixels.begin(), pixels.end(), picture.pixels.begin());
    const Decoded want = decode(cairo_png(picture));
    for (PngEffort effort : {PngEffort::Smallest, PngEffort::Fastest, PngEffort::Sparse}) {
        const Decoded got = decode(zephel::encode_png(zephel::rows_of(picture), effort));
        EXPECT_EQ(got.width, picture.width);
        EXPECT_EQ(got.height, picture.height);
        ASSERT_EQ(got.rgba.size(), want.rgba.size());
        size_t differing = 0;
        // Counts the differing bytes instead of asserting on each one, so a mismatch reports a
        // single total per effort.
        for (size_t i = 0; i < got.rgba.size(); ++i) differing += got.rgba[i] != want.rgba[i];
        EXPECT_EQ(differing, 0u) << static_cast<int>(effort);
    }
}

TEST(Png, AViewWritesOnlyItsPartOfThePicture) {
    Image picture(5, 4);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
    // Columns 1 to 3 of rows 1 and 2.
    const zephel::PixelRows part{picture.pixels.data() + 5 + 1, 3, 2, 5};
    const Decoded d = decode(zephel::encode_png(part, PngEffort::Fastest));
    ASSERT_EQ(d.width, 3);
    ASSERT_EQ(d.height, 2);
    std::vector<uint8_t> want;
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 3; ++x) want.insert(want.end(), {0, 0, static_cast<uint8_t>(y * 5 + x), 255});
    EXPECT_EQ(d.rgba, want);
}

}  // namespace
