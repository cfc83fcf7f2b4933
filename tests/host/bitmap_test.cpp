// The 8-bit BMP/DIB reader: files, bare DIBs, top-down rows, and a clear
// message naming the source for every malformed input.
#include <gtest/gtest.h>

#include <functional>

#include "host/bitmap.h"
#include "synthetic.h"

namespace {

// A five by three 8-bit picture whose colour at (x, y) is x * 0x10 + y * 0x100000, so every pixel
// differs and can be checked: (4, 2) gives 0x40 + 0x200000 = 0x200040.
std::vector<uint8_t> sample() {
    return synthetic::bmp(5, 3, [](int x, int y) { return static_cast<uint32_t>(x * 0x10 + y * 0x100000); });
}

// Writes v little-endian, the byte order of BMP header fields, into the four bytes from offset at;
// at + 3 must lie inside b.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Bitmap, FileAndBareDibAgree) {
    const std::vector<uint8_t> file = sample();
    const zephel::Bitmap a = zephel::decode_bitmap(file, "a");
    // Dropping the 14-byte file header leaves a bare DIB, which must decode to the same size and
    // colours as the whole file.
    const std::vector<uint8_t> dib(file.begin() + 14, file.end());
    const zephel::Bitmap b = zephel::decode_bitmap(dib, "b");
    for (const zephel::Bitmap* bmp : {&a, &b}) {
        ASSERT_EQ(bmp->width, 5);
        ASSERT_EQ(bmp->height, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(bmp->rgb(x, y), static_cast<uint32_t>(x * 0x10 + y * 0x100000));
    }
}

TEST(Bitmap, TopDownRows) {
    std::vector<uint8_t> file = sample();
    // Negative height, rows reversed: the same picture.
    set32(file, 22, static_cast<uint32_t>(-3));
    // Pixel rows start after the 14-byte file header, the 40-byte information header and a
    // 256-entry palette of four bytes each; each 5-byte row is padded to a multiple of 4, giving
    // 8.
    const size_t pixels = 14 + 40 + 1024, stride = 8;
    std::vector<uint8_t> rows(file.begin() + pixels, file.end());
    // Stored row r takes original row 2 - r, so the first stored row now holds the top of the
    // picture, as a negative height says.
    for (int r = 0; r < 3; ++r)
        std::copy(rows.begin() + (2 - r) * stride, rows.begin() + (3 - r) * stride, file.begin() + pixels + r * stride);
    const zephel::Bitmap bmp = zephel::decode_bitmap(file, "t");
    // Read back as the bottom-up original: bottom-right is 0x200040 and top-left is 0.
    EXPECT_EQ(bmp.rgb(4, 2), 0x200040u);
    EXPECT_EQ(bmp.rgb(0, 0), 0u);
}

TEST(Bitmap, MalformedInputNamesFileAndFault) {
    using Mutation = std::function<void(std::vector<uint8_t>&)>;
    // Each case pairs a mutation of a valid sample with a fragment the error must contain; the
    // offsets follow the BMP layout, such as 10 for the pixel data offset and 22 for the height.
    const struct {
        const char* what;
        Mutation mutate;
        const char* fault;
    } cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "empty"},
        {"short file header", [](auto& b) { b.resize(10); }, "truncated"},
        {"short info header", [](auto& b) { b.resize(30); }, "truncated"},
        {"odd header size", [](auto& b) { set32(b, 14, 12); }, "information header of 12"},
        {"24 bits", [](auto& b) { b[28] = 24; }, "24 bits per pixel"},
        {"compressed", [](auto& b) { set32(b, 30, 1); }, "compression 1"},
        {"planes", [](auto& b) { b[26] = 2; }, "planes"},
        {"zero width", [](auto& b) { set32(b, 18, 0); }, "width 0"},
        {"negative width", [](auto& b) { set32(b, 18, static_cast<uint32_t>(-5)); }, "width -5"},
        {"huge width", [](auto& b) { set32(b, 18, 0x7FFFFFFF); }, "width"},
        {"zero height", [](auto& b) { set32(b, 22, 0); }, "height 0"},
        {"most negative height", [](auto& b) { set32(b, 22, 0x80000000u); }, "height"},
        {"too many colours", [](auto& b) { set32(b, 46, 257); }, "colours used is 257"},
        {"pixels past the end", [](auto& b) { b.resize(b.size() - 1); }, "pixel rows"},
        {"taller than its data", [](auto& b) { set32(b, 22, 4000); }, "pixel rows"},
        {"offset past the end", [](auto& b) { set32(b, 10, 0xFFFFFFF0u); }, "pixel rows"},
        {"offset into the palette", [](auto& b) { set32(b, 10, 20); }, "inside the headers"},
    };
    // Every case starts from a fresh sample, so mutations never stack.
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = sample();
        c.mutate(bytes);
        try {
            // A case passes only if decoding throws a HostError whose message starts with the
            // source name and ": " and contains the fault; decoding without a throw fails it.
            zephel::decode_bitmap(bytes, "resources/ABCD.bmp");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const zephel::HostError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("resources/ABCD.bmp: ", 0), 0u) << c.what << ": " << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << c.what << ": " << message;
        }
    }
}

}  // namespace

// What encode_bitmap writes reads back as the same bitmap, at widths that
// need each amount of row padding; a bitmap that cannot be written is refused.
TEST(Bitmap, EncodedReadsBackTheSame) {
    // Rows of 1, 2, 3, 4 and 5 bytes need 3, 2, 1, 0 and 3 bytes of padding, and 17 needs 3 on a
    // longer row.
    for (const int width : {1, 2, 3, 4, 5, 17}) {
        SCOPED_TRACE(width);
        zephel::Bitmap b;
        b.width = width;
        b.height = 3;
        // Palette entries are limited to the low 24 bits; pixel bytes i * 37 + 5 wrap modulo 256,
        // so a three-row picture uses varied indices.
        for (int i = 0; i < 256; ++i) b.palette[i] = static_cast<uint32_t>(i * 0x010203) & 0xFFFFFF;
        for (int i = 0; i < width * 3; ++i) b.pixels.push_back(static_cast<uint8_t>(i * 37 + 5));
        const std::vector<uint8_t> file = zephel::encode_bitmap(b);
        EXPECT_EQ(file.size() % 4, 2u);  // 14-byte file header, then whole 4-byte words
        const zephel::Bitmap back = zephel::decode_bitmap(file, "round trip");
        EXPECT_EQ(back.width, b.width);
        EXPECT_EQ(back.height, b.height);
        EXPECT_EQ(back.palette, b.palette);
        EXPECT_EQ(back.pixels, b.pixels);
    }
    // A 4 by 2 bitmap needs 8 pixel bytes, so 7 must be refused, and so must a default-constructed
    // Bitmap.
    zephel::Bitmap short_of_pixels;
    short_of_pixels.width = 4;
    short_of_pixels.height = 2;
    short_of_pixels.pixels.assign(7, 0);
    EXPECT_THROW(zephel::encode_bitmap(short_of_pixels), zephel::HostError);
    EXPECT_THROW(zephel::encode_bitmap(zephel::Bitmap{}), zephel::HostError);
}
