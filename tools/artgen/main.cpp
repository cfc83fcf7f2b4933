// artgen: draws the module's bitmaps from code.
//
//   artgen OUTDIR            write every bitmap as OUTDIR/XXXX.bmp (hex ID)
//   artgen --check DIR       compare every bitmap with DIR/XXXX.bmp, byte for byte
//   artgen --list            list the catalogue
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "artwork.h"
#include "quantize.h"

namespace fs = std::filesystem;

namespace artgen {

// A function-local static is constructed on first call, so every caller, including static
// initialisers in other translation units, gets the same constructed vector.
std::vector<Artwork>& catalogue() {
    static std::vector<Artwork> all;
    return all;
}

}  // namespace artgen

namespace {

std::string file_name(int id) {
    char buf[16];
    // Uppercase hex zero-padded to four digits, e.g. id 0x1A gives "001A.bmp".
    std::snprintf(buf, sizeof buf, "%04X.bmp", id);
    return buf;
}

std::vector<uint8_t> render(const artgen::Artwork& art) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, art.width, art.height);
    cairo_t* cr = cairo_create(surface);
    // Masks are drawn without antialiasing, so their edges come out hard.
    if (art.kind == artgen::ArtKind::mask) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    art.draw(cr);
    cairo_destroy(cr);
    // Flushing before reading the pixel data makes sure Cairo has finished writing to it.
    cairo_surface_flush(surface);
    // ARGB32 data is read as native-endian 32-bit words, as quantize expects.
    const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
    const int stride = cairo_image_surface_get_stride(surface);
    zephel::Bitmap image;
    switch (art.kind) {
        case artgen::ArtKind::mask:
            image = artgen::quantize_mask(data, art.width, art.height, stride);
            break;
        case artgen::ArtKind::slat_picture:
            image = artgen::quantize(data, art.width, art.height, stride, artgen::PaletteStyle::dark_grey_index_0);
            break;
        case artgen::ArtKind::picture:
            image = artgen::quantize(data, art.width, art.height, stride);
            break;
    }
    // The surface is destroyed only after quantizing, because `data` points into its memory.
    cairo_surface_destroy(surface);
    return zephel::encode_bitmap(image);
}

bool write_atomically(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // Writes to a sibling .tmp file and then renames it over the target, so a failed write leaves
    // any earlier bitmap in place.
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The stream state is checked after the single write, and the partial temporary file is
        // removed on failure.
        if (!out) {
            std::fprintf(stderr, "artgen: cannot write %s\n", tmp.c_str());
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "artgen: cannot rename %s to %s: %s\n", tmp.c_str(), path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

void usage(FILE* to) {
    std::fputs(
        "usage: artgen OUTDIR          draw every bitmap into OUTDIR/XXXX.bmp\n"
        "       artgen --check DIR     compare the drawn bitmaps with DIR, byte for byte\n"
        "       artgen --list          list the bitmaps it draws\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        usage(stdout);
        return 0;
    }
    const auto& arts = artgen::catalogue();
    if (argc == 2 && !std::strcmp(argv[1], "--list")) {
        for (const auto& a : arts) std::printf("0x%04X  %4d x %-4d %s\n", a.id, a.width, a.height, a.name);
        return 0;
    }
    const bool check = argc == 3 && !std::strcmp(argv[1], "--check");
    // Accepts a single argument not starting with '-' (OUTDIR) or exactly "--check DIR". Anything
    // else, including unknown options, gets usage and exit code 2.
    if (!(argc == 2 && argv[1][0] != '-') && !check) {
        usage(stderr);
        return 2;
    }
    // The directory is the last argument in both accepted forms.
    const fs::path dir = argv[argc - 1];
    if (!fs::is_directory(dir)) {
        std::fprintf(stderr, "artgen: %s is not a directory\n", dir.c_str());
        return 2;
    }
    int failures = 0;
    // Both modes render every catalogue entry and keep going after a failure, so every differing
    // or unwritable bitmap is reported in one run.
    for (const auto& art : arts) {
        const std::vector<uint8_t> bytes = render(art);
        const fs::path path = dir / file_name(art.id);
        if (check) {
            std::ifstream in(path, std::ios::binary);
            // A missing or unreadable file reads as empty, which never equals a rendered bitmap,
            // so it counts as a difference.
            const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (stored != bytes) {
                std::fprintf(stderr, "artgen: %s differs from the drawing of %s (0x%04X)\n", path.c_str(), art.name, art.id);
                ++failures;
            }
        } else if (!write_atomically(path, bytes)) {
            ++failures;
        }
    }
    if (check && failures == 0) std::printf("artgen: all %zu bitmaps match %s\n", arts.size(), dir.c_str());
    // Exit codes: 0 when all bitmaps are written or matched, 1 when any failed, 2 for usage
    // errors.
    return failures ? 1 : 0;
}
