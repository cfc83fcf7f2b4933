/*
 * Encodes an animated GIF through giflib into an OutputFile's stream. GifAnimation keeps its state
 * in Impl. The first add_frame learns the global palette and only then opens the file, because the
 * screen descriptor carries that palette and the looping extension must come before any image.
 * Each frame is mapped pixel by pixel to palette indices through a cached nearest-colour table,
 * compared with the previous frame's indices, and written as the bounding rectangle of what
 * differs. finish closes the file and reports any error; if finish was not reached, the destructor
 * closes it silently.
 */
#include "tools/zephel/play/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "tools/zephel/output/errors.h"

namespace zephel::cli {

namespace {

// Drops the alpha byte, so pixels that differ only in alpha map to the same palette entry.
constexpr uint32_t rgb_of(uint32_t argb) { return argb & 0xFFFFFFu; }

// giflib writes through this into the output's stream.
int write_to_stream(GifFileType* gif, const GifByteType* data, int length) {
    // UserData is the FILE* handed to EGifOpen in open. The return value is the count fwrite
    // managed, which giflib compares with length to detect a failed write.
    FILE* f = static_cast<FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(length), f));
}

}  // namespace

struct GifAnimation::Impl {
    OutputFile& out;
    GifFileType* gif = nullptr;
    int width, height;
    std::vector<GifColorType> palette;
    std::vector<int16_t> lookup;    // 24-bit colour -> palette index, -1 unknown
    std::vector<uint8_t> previous;  // indices of the last frame
    std::vector<uint8_t> current;

    Impl(OutputFile& o, int w, int h) : out(o), width(w), height(h) {}

    [[noreturn]] void fail(int code) const {
        throw Failure(out.path().string() + ": writing the animation failed (" + GifErrorString(code) + ")");
    }

    // The first frame's distinct colours are collected until a 257th appears. With 256 or fewer
    // they become the palette exactly, sorted by their 0xRRGGBB value so the same picture always
    // gives the same order. Otherwise GifQuantizeBuffer picks at most 256 colours from the whole
    // frame.
    void learn_palette(const uint32_t* pixels, int stride) {
        std::unordered_map<uint32_t, int> seen;
        for (int y = 0; y < height && seen.size() <= 256; ++y)
            for (int x = 0; x < width && seen.size() <= 256; ++x) seen.emplace(rgb_of(pixels[y * stride + x]), 0);
        if (seen.size() <= 256) {
            std::vector<uint32_t> colours;
            for (const auto& [c, _] : seen) colours.push_back(c);
            std::sort(colours.begin(), colours.end());
            for (uint32_t c : colours)
                palette.push_back({static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                   static_cast<GifByteType>(c)});
        } else {
            const size_t n = static_cast<size_t>(width) * height;
            std::vector<GifByteType> r(n), g(n), b(n), out_index(n);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint32_t c = pixels[y * stride + x];
                    const size_t i = static_cast<size_t>(y) * width + x;
                    r[i] = static_cast<GifByteType>(c >> 16);
                    g[i] = static_cast<GifByteType>(c >> 8);
                    b[i] = static_cast<GifByteType>(c);
                }
            int size = 256;
            palette.resize(256);
            if (GifQuantizeBuffer(width, height, &size, r.data(), g.data(), b.data(), out_index.data(),
                                  palette.data()) == GIF_ERROR)
                throw Failure(out.path().string() + ": cannot choose the animation's colours");
            // GifQuantizeBuffer reports in size how many entries it filled, which may be fewer
            // than 256.
            palette.resize(static_cast<size_t>(size));
        }
        while (palette.size() < 2 || (palette.size() & (palette.size() - 1)) != 0) palette.push_back({0, 0, 0});
        // One int16 slot per 24-bit colour (2^24 entries), filled lazily by index_of; reset here
        // because the palette has just been chosen.
        lookup.assign(1u << 24, -1);
    }

    // Finds the nearest palette entry by squared distance, weighted 3:4:2 for red, green and blue,
    // computed once per colour and cached in lookup. A colour already in an exact palette has
    // distance 0 and maps to itself. On ties the lowest index wins, since only a strictly smaller
    // distance replaces best.
    uint8_t index_of(uint32_t argb) {
        const uint32_t c = rgb_of(argb);
        int16_t& slot = lookup[c];
        if (slot < 0) {
            const int r = static_cast<int>(c >> 16), g = static_cast<int>((c >> 8) & 0xFF),
                      b = static_cast<int>(c & 0xFF);
            int best = 0, best_distance = INT_MAX;
            for (size_t i = 0; i < palette.size(); ++i) {
                const int dr = r - palette[i].Red, dg = g - palette[i].Green, db = b - palette[i].Blue;
                const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (d < best_distance) best_distance = d, best = static_cast<int>(i);
            }
            slot = static_cast<int16_t>(best);
        }
        return static_cast<uint8_t>(slot);
    }

    // Must follow learn_palette: the global colour map written with the screen descriptor is the
    // palette, and every frame's indices refer to it.
    void open() {
        int error = 0;
        gif = EGifOpen(out.stream(), write_to_stream, &error);
        if (!gif) fail(error);
        // The animation uses graphic control and application extensions.
        EGifSetGifVersion(gif, true);
        ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), palette.data());
        const bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) != GIF_ERROR;
        GifFreeMapObject(map);
        // The map object is freed before the result is checked, so it is released on failure too.
        if (!ok) fail(gif->Error);
        // Loop for ever: the NETSCAPE2.0 application extension.
        static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // Sub-block 1 followed by a loop count of 0 in little-endian order.
        static const GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof app, app) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            fail(gif->Error);
    }

    // Writes one frame: a graphic control extension holding the delay, then an image descriptor
    // without a local colour map, then h rows of w indices taken from current, starting at column
    // left. DISPOSE_DO_NOT leaves the canvas as it is, so pixels outside the rectangle keep
    // earlier frames' colours.
    void put(int left, int top, int w, int h, int delay_cs) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.DelayTime = delay_cs;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t len = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR) fail(gif->Error);
        if (EGifPutImageDesc(gif, left, top, w, h, false, nullptr) == GIF_ERROR) fail(gif->Error);
        for (int y = top; y < top + h; ++y)
            if (EGifPutLine(gif, current.data() + static_cast<size_t>(y) * width + left, w) == GIF_ERROR)
                fail(gif->Error);
    }
};

GifAnimation::GifAnimation(OutputFile& out, int width, int height)
    : impl_(std::make_unique<Impl>(out, width, height)) {}

GifAnimation::~GifAnimation() {
    // Errors are ignored here. finish sets gif to null first, so a file is never closed twice.
    if (impl_->gif) {
        int error = 0;
        EGifCloseFile(impl_->gif, &error);
    }
}

void GifAnimation::add_frame(const uint32_t* pixels, int stride, int delay_cs) {
    Impl& m = *impl_;
    if (frames_ == 0) {
        m.learn_palette(pixels, stride);
        m.open();
    }
    // Pixels are read at y * stride + x, so stride may exceed width when rows are padded.
    const size_t n = static_cast<size_t>(m.width) * m.height;
    m.current.resize(n);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            m.current[static_cast<size_t>(y) * m.width + x] = m.index_of(pixels[static_cast<size_t>(y) * stride + x]);

    // The first frame covers the whole canvas. Later frames start from an empty box (left past the
    // right edge, right at -1) that differing pixels grow. Example: if only rows 3 to 5 and
    // columns 10 to 12 differ, the frame is written at (10, 3) with size 3 x 3.
    int left = 0, top = 0, right = m.width - 1, bottom = m.height - 1;
    if (frames_ > 0) {
        left = m.width, top = m.height, right = -1, bottom = -1;
        for (int y = 0; y < m.height; ++y) {
            const uint8_t* a = m.current.data() + static_cast<size_t>(y) * m.width;
            const uint8_t* b = m.previous.data() + static_cast<size_t>(y) * m.width;
            // One memcmp skips an equal row; only rows that differ are scanned column by column.
            if (std::memcmp(a, b, m.width) == 0) continue;
            top = std::min(top, y), bottom = y;
            for (int x = 0; x < m.width; ++x)
                if (a[x] != b[x]) left = std::min(left, x), right = std::max(right, x);
        }
        if (right < 0) left = top = right = bottom = 0;  // unchanged: one pixel keeps the timing
    }
    // The GIF delay field is 16 bits wide, hence the clamp.
    m.put(left, top, right - left + 1, bottom - top + 1, std::clamp(delay_cs, 0, 65535));
    // previous now holds this frame; the old buffer becomes current and is refilled on the next
    // call.
    m.previous.swap(m.current);
    ++frames_;
}

void GifAnimation::finish() {
    int error = 0;
    GifFileType* gif = impl_->gif;
    // gif is cleared before closing, so a failing close, which throws, does not lead the
    // destructor to close it again.
    impl_->gif = nullptr;
    if (gif && EGifCloseFile(gif, &error) == GIF_ERROR) impl_->fail(error);
}

}  // namespace zephel::cli
