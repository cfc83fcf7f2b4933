// 8-bit BMP/DIB decoding. Every read is checked against the input's length;
// every fault ends in one HostError naming the source and what is wrong.
#include "host/bitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace zephel {
namespace {

// Bounds each side. kMaxPixels bounds the area. For example, 16384 x 4096 is exactly 64 Mi pixels
// and passes, while 16384 x 16384 passes the side check but fails the area check.
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;

// Pairs the input bytes with the source name. Every bounded read either returns a value or throws
// one HostError that starts with that name.
class Input {
public:
    Input(std::span<const uint8_t> bytes, std::string_view name) : bytes_(bytes), name_(name) {}

    [[noreturn]] void fail(const std::string& fault) const {
        throw HostError(std::string(name_) + ": " + fault);
    }
    // Compares the offset with the size first, and then compares the length with what remains
    // after it, so the bound test never adds offset and length. For example, offset 10 and length
    // 4 on 12 bytes fails because 4 > 2.
    void need(uint64_t offset, uint64_t length, const char* what) const {
        if (offset > bytes_.size() || length > bytes_.size() - offset)
            fail(std::string("truncated: ") + what + " needs bytes " + std::to_string(offset) + " to " +
                 std::to_string(offset + length) + " but the data has " + std::to_string(bytes_.size()));
    }
    // Multi-byte fields are assembled little-endian, as BMP stores them.
    uint16_t u16(uint64_t at, const char* what) const {
        need(at, 2, what);
        return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    uint32_t u32(uint64_t at, const char* what) const {
        need(at, 4, what);
        return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8 | uint32_t{bytes_[at + 2]} << 16 |
               uint32_t{bytes_[at + 3]} << 24;
    }
    int32_t i32(uint64_t at, const char* what) const { return static_cast<int32_t>(u32(at, what)); }
    const uint8_t* data(uint64_t at) const { return bytes_.data() + at; }
    size_t size() const { return bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    std::string_view name_;
};

}  // namespace

Bitmap decode_bitmap(std::span<const uint8_t> bytes, std::string_view name) {
    const Input in(bytes, name);
    // An empty input fails here, before any header read, so it gets its own message rather than a
    // truncation report.
    if (bytes.empty()) in.fail("empty file, expected an 8-bit Windows bitmap");

    // A file starts with "BM" and a 14-byte file header; a resource is the
    // bare DIB, starting with its information header.
    uint64_t dib = 0;
    bool file = false;
    uint32_t pixel_offset = 0;
    // A "BM" file carries a 14-byte file header whose bytes 10..13 give the pixel offset, and its
    // information header starts at 14. Any other input is read as a bare DIB starting at 0.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        file = true;
        in.need(0, 14, "file header");
        pixel_offset = in.u32(10, "file header");
        dib = 14;
    }
    // Only 40-, 108- and 124-byte headers pass. Only fields within the first 40 bytes are read,
    // but the whole declared header must be present, because the palette follows it.
    const uint32_t header_size = in.u32(dib, "information header");
    if (header_size != 40 && header_size != 108 && header_size != 124)
        in.fail("information header of " + std::to_string(header_size) +
                " bytes; expected 40 (or 108/124)");
    in.need(dib, header_size, "information header");
    const int32_t width = in.i32(dib + 4, "width");
    const int32_t height_field = in.i32(dib + 8, "height");
    const uint16_t planes = in.u16(dib + 12, "planes");
    const uint16_t bits = in.u16(dib + 14, "bit count");
    const uint32_t compression = in.u32(dib + 16, "compression");
    const uint32_t colours_used = in.u32(dib + 32, "colours used");

    if (planes != 1) in.fail("planes is " + std::to_string(planes) + ", expected 1");
    if (bits != 8) in.fail(std::to_string(bits) + " bits per pixel; expected 8 (palettised)");
    if (compression != 0) in.fail("compression " + std::to_string(compression) + "; expected 0 (uncompressed)");
    if (width <= 0 || width > kMaxSide) in.fail("width " + std::to_string(width) + " outside 1.." + std::to_string(kMaxSide));
    // INT32_MIN is refused before the negation below, whose result would not fit in int32_t. The
    // magnitude is taken in int64_t for the same reason.
    if (height_field == 0 || height_field == INT32_MIN || std::abs(int64_t{height_field}) > kMaxSide)
        in.fail("height " + std::to_string(height_field) + " outside 1.." + std::to_string(kMaxSide) + " (negative for top-down)");
    const bool top_down = height_field < 0;
    const int32_t height = top_down ? -height_field : height_field;
    // The product is taken in int64_t, so 16384 x 16384 cannot overflow before the comparison.
    if (int64_t{width} * height > kMaxPixels) in.fail("picture too large");
    if (colours_used > 256) in.fail("colours used is " + std::to_string(colours_used) + ", at most 256 for 8 bits");
    // Zero colours used means a full 256-entry palette. Entries past a smaller count keep the zero
    // that Bitmap's value-initialised palette holds.
    const uint32_t palette_entries = colours_used == 0 ? 256 : colours_used;

    Bitmap bmp;
    bmp.width = width;
    bmp.height = height;
    const uint64_t palette_at = dib + header_size;
    in.need(palette_at, uint64_t{palette_entries} * 4, "palette");
    for (uint32_t i = 0; i < palette_entries; ++i) {
        // Each entry is stored blue, green, red, reserved, and is packed to 0x00RRGGBB. For
        // example, bytes 10 20 30 00 become 0x302010.
        const uint8_t* p = in.data(palette_at + i * 4);  // blue, green, red, reserved
        bmp.palette[i] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }

    // Rows are padded to a multiple of 4 bytes. For example, width 5 gives stride 8 and width 8
    // stays 8.
    const uint64_t stride = (static_cast<uint64_t>(width) + 3) & ~uint64_t{3};
    // A file gives the pixel offset in its header. In a bare DIB the rows follow the palette
    // directly.
    const uint64_t pixels_at = file ? pixel_offset : palette_at + uint64_t{palette_entries} * 4;
    // A file offset that points back into the headers or palette is refused.
    if (file && pixels_at < palette_at + uint64_t{palette_entries} * 4)
        in.fail("pixel data offset " + std::to_string(pixel_offset) + " lies inside the headers or palette");
    // Checks that every row, including the last row's padding, lies within the input.
    in.need(pixels_at, stride * height, "pixel rows");
    bmp.pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t row = 0; row < height; ++row) {
        // Bottom-up rows store the picture's last row first. For example, with height 3, stored
        // row 0 becomes y 2. Top-down rows keep their order.
        const int32_t y = top_down ? row : height - 1 - row;
        const uint8_t* src = in.data(pixels_at + stride * row);
        // Only width bytes of each row are copied, so the padding is dropped.
        std::copy(src, src + width, bmp.pixels.begin() + static_cast<size_t>(y) * width);
    }
    return bmp;
}

// Applies the decoder's side limit, so any bitmap written here decodes again.
std::vector<uint8_t> encode_bitmap(const Bitmap& b) {
    if (b.width <= 0 || b.height <= 0 || b.width > kMaxSide || b.height > kMaxSide ||
        b.pixels.size() != static_cast<size_t>(b.width) * static_cast<size_t>(b.height))
        throw HostError("a bitmap of " + std::to_string(b.width) + " x " + std::to_string(b.height) + " pixels with " +
                        std::to_string(b.pixels.size()) + " palette indices cannot be written");
    const auto put16 = [](std::vector<uint8_t>& out, uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    const auto put32 = [&](std::vector<uint8_t>& out, uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    // Stride is rounded up the same way as in decoding, for example width 6 gives 8.
    const uint32_t stride = (static_cast<uint32_t>(b.width) + 3u) & ~3u;
    const uint32_t pixel_bytes = stride * static_cast<uint32_t>(b.height);
    // The pixels follow the 14-byte file header, the 40-byte information header and 256 four-byte
    // palette entries: 1078 bytes.
    const uint32_t pixel_offset = 14 + 40 + 256 * 4;
    std::vector<uint8_t> out;
    out.reserve(pixel_offset + pixel_bytes);
    // File header.
    out.push_back('B');
    out.push_back('M');
    // The total file size.
    put32(out, pixel_offset + pixel_bytes);
    // Two reserved 16-bit fields, both zero.
    put32(out, 0);
    put32(out, pixel_offset);
    // Information header.
    put32(out, 40);
    put32(out, static_cast<uint32_t>(b.width));
    put32(out, static_cast<uint32_t>(b.height));  // positive: bottom-up rows
    put16(out, 1);                                 // planes
    put16(out, 8);                                 // bits per pixel
    put32(out, 0);                                 // uncompressed
    // The image size field holds the padded pixel bytes.
    put32(out, pixel_bytes);
    put32(out, 0);  // resolution carries no meaning
    put32(out, 0);
    put32(out, 256);  // colours used
    put32(out, 0);    // important colours: all
    // All 256 entries are written back as blue, green, red and a zero byte, including entries that
    // are 0.
    for (const uint32_t rgb : b.palette) {
        out.push_back(static_cast<uint8_t>(rgb));
        out.push_back(static_cast<uint8_t>(rgb >> 8));
        out.push_back(static_cast<uint8_t>(rgb >> 16));
        out.push_back(0);
    }
    // Rows are written last row first, so the positive height reads as bottom-up. Each row is
    // zero-padded to the stride.
    for (int y = b.height - 1; y >= 0; --y) {
        const uint8_t* row = b.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(b.width);
        out.insert(out.end(), row, row + b.width);
        out.insert(out.end(), stride - static_cast<uint32_t>(b.width), 0);
    }
    return out;
}

}  // namespace zephel
