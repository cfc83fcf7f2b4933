/*
 * Turns panel background .bmp files into opaque pictures and keeps the decoded pictures for reuse.
 * Uncompressed 24- and 32-bit bitmaps are decoded here. 8-bit files go to decode_bitmap, and each
 * pixel is then looked up in the returned palette. read_panel_bitmap checks a process-wide list,
 * guarded by one mutex, for an entry with the same path and the same stat identity before reading
 * anything. A new picture joins that list only if the file did not change while it was read. The
 * list is trimmed to a byte budget, but a picture that any caller still holds is never dropped.
 */
#include "tools/zephel/panelcfg/bitmaps.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <optional>

#include "tools/zephel/output/errors.h"
#include "host/backend.h"
#include "host/bitmap.h"
#include "host/native_backend.h"
#include "host/regular_file.h"

namespace zephel::cli {

namespace {

constexpr int64_t kMaxSide = 16384;

// Little-endian reads with no bounds check: decode_panel_bitmap first makes sure of 54 bytes,
// which covers every header field read, the last at offsets 30 to 33.
uint32_t u32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t u16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }


// 24- and 32-bit rows: blue, green, red (and a byte the simulator ignores).
Image decode_true_colour(std::span<const uint8_t> b, const std::string& name, int bits) {
    // Offsets 10, 18, 22 and 30 are the pixel data offset, width, height and compression of the
    // Windows bitmap headers; a negative height means the rows are stored top-down.
    const uint32_t pixel_offset = u32(b, 10);
    const int32_t width = static_cast<int32_t>(u32(b, 18));
    const int32_t height_field = static_cast<int32_t>(u32(b, 22));
    const uint32_t compression = u32(b, 30);
    // 32-bit files may say 3 (bit fields) for the usual B,G,R,X order.
    if (compression != 0 && !(bits == 32 && compression == 3))
        throw Failure(name + ": compression " + std::to_string(compression) + "; expected an uncompressed bitmap");
    // INT32_MIN is refused on its own because its negation overflows int32_t.
    if (width <= 0 || width > kMaxSide || height_field == 0 || height_field == INT32_MIN ||
        std::abs(int64_t{height_field}) > kMaxSide)
        throw Failure(name + ": size " + std::to_string(width) + " x " + std::to_string(height_field) +
                      " is outside 1.." + std::to_string(kMaxSide));
    const bool top_down = height_field < 0;
    const int height = top_down ? -height_field : height_field;
    // Rows are padded to four bytes: a width of 3 at 24 bits is 9 bytes, so the stride is 12.
    const uint64_t stride = (static_cast<uint64_t>(width) * (bits / 8) + 3) & ~uint64_t{3};
    // The size is compared with what is left after the offset rather than summed, so nothing can
    // overflow. At most 65536 bytes a row times 16384 rows fits easily in 64 bits.
    if (pixel_offset > b.size() || stride * height > b.size() - pixel_offset)
        throw Failure(name + ": truncated: " + std::to_string(height) + " rows of " + std::to_string(stride) +
                      " bytes from offset " + std::to_string(pixel_offset) + " need more than the file's " +
                      std::to_string(b.size()) + " bytes");
    Image image(width, height);
    for (int row = 0; row < height; ++row) {
        const int y = top_down ? row : height - 1 - row;
        const uint8_t* src = b.data() + pixel_offset + stride * row;
        for (int x = 0; x < width; ++x, src += bits / 8)
            image.pixels[static_cast<size_t>(y) * width + x] = pack_argb(src[2], src[1], src[0], 255);
    }
    return image;
}

}  // namespace

Image decode_panel_bitmap(std::span<const uint8_t> b, const std::string& name) {
    if (b.size() < 2 || b[0] != 'B' || b[1] != 'M')
        throw Failure(name + ": not a Windows bitmap (a .bmp file starts with \"BM\")");
    if (b.size() < 54) throw Failure(name + ": truncated: " + std::to_string(b.size()) + " bytes, headers need 54");
    // Offset 28 holds the bits per pixel.
    const uint16_t bits = u16(b, 28);
    if (bits == 24 || bits == 32) return decode_true_colour(b, name, bits);
    if (bits != 8)
        throw Failure(name + ": " + std::to_string(bits) +
                      " bits per pixel; panel backgrounds are 8-bit (256 colours) or 24-bit bitmaps");
    Bitmap paletted;
    try {
        paletted = decode_bitmap(b, name);
    } catch (const HostError& e) {
        throw Failure(e.what());
    }
    Image image(paletted.width, paletted.height);
    for (size_t i = 0; i < paletted.pixels.size(); ++i) {
        const uint32_t rgb = paletted.palette[paletted.pixels[i]];
        image.pixels[i] = pack_argb(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, 255);
    }
    return image;
}

namespace {

// What tells one state of a file from another without reading it.
struct FileIdentity {
    // Device and inode tell one file from another; size and the two times tell states of one file
    // apart. A change time moves on every write and every metadata change.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                        st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

// Pictures of files read lately, newest first. A file's entry is replaced
// when it changes; pictures nobody else holds go once the whole exceeds
// the budget.
constexpr uint64_t kCacheBytes = uint64_t{512} << 20;
struct Cached {
    std::filesystem::path path;
    FileIdentity id;
    std::shared_ptr<const Image> picture;
};
std::mutex cache_mutex;
std::list<Cached> cache;
std::atomic<uint64_t> decodes{0};

// The old entry for this path is dropped first, so a path has only one entry. The walk runs newest
// first and adds up pixel bytes; once the running total passes 512 MiB, each further picture held
// only by the list (use_count 1) is erased, while held ones stay and still count. The caller still
// holds the new picture, so it is never evicted on the way in.
void keep(const std::filesystem::path& path, const FileIdentity& id, std::shared_ptr<const Image> picture) {
    std::lock_guard lock(cache_mutex);
    std::erase_if(cache, [&](const Cached& c) { return c.path == path; });
    cache.push_front({path, id, std::move(picture)});
    uint64_t bytes = 0;
    for (auto it = cache.begin(); it != cache.end();) {
        bytes += it->picture->pixels.size() * sizeof(uint32_t);
        if (bytes > kCacheBytes && it->picture.use_count() == 1) it = cache.erase(it);
        else ++it;
    }
}

}  // namespace

uint64_t panel_bitmap_decodes() { return decodes.load(); }

std::shared_ptr<const Image> read_panel_bitmap(const std::filesystem::path& path) {
    // The file is stat'ed before it is read; a file that cannot be stat'ed is never looked up and
    // never kept, and reading it raises the Failure.
    const std::optional<FileIdentity> before = identity(path);
    if (before) {
        std::lock_guard lock(cache_mutex);
        for (const Cached& c : cache)
            if (c.path == path && c.id == *before) return c.picture;
    }
    // The mutex is not held while reading or decoding, so two threads may decode the same file;
    // the later keep() replaces the earlier entry.
    std::vector<uint8_t> bytes;
    try {
        bytes = read_regular_file(path, kMaxBitmapFileBytes, "bitmap");
    } catch (const HostError& e) {
        throw Failure(e.what());
    }
    // The count rises before decoding, so a file that fails to decode still counts.
    ++decodes;
    auto picture = std::make_shared<const Image>(decode_panel_bitmap(bytes, path.string()));
    // A file changed while it was read is read again next time.
    if (before && identity(path) == before) keep(path, *before, picture);
    return picture;
}

}  // namespace zephel::cli
