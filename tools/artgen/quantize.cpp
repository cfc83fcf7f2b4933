/*
 * Converts premultiplied ARGB pixels into 8-bit palettised bitmaps. Pixels at least half covered
 * are unpremultiplied and counted per distinct colour. Median cut builds a palette from these
 * counts above the reserved low indices. Each pixel then maps to its nearest palette entry, with a
 * cache per colour. Pure black is lifted to (1, 1, 1) both in pixels and in palette means, so it
 * stays reserved for transparency. Masks skip the palette work and threshold coverage directly.
 */
#include "quantize.h"

#include <algorithm>
#include <map>
#include <vector>

namespace artgen {
namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A palette entry, 0x00RRGGBB.
uint32_t packed(const Rgb& c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

constexpr Rgb BLACK{0, 0, 0};
constexpr uint32_t HALF_COVERED = 128;

struct Sample {
    Rgb colour;
    uint32_t count;
};

// Drawn colour of a pixel, or nothing when it is transparent.
bool drawn_colour(uint32_t px, Rgb& out) {
    // Alpha is the top byte of a Cairo ARGB32 word.
    const uint32_t a = px >> 24;
    if (a < HALF_COVERED) return false;
    auto unpremultiply = [a](uint32_t c) {
        // Divides out alpha with rounding and clamps to 255. For a = 200 and a channel of 100:
        // (25500 + 100) / 200 = 128.
        return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    };
    out = {unpremultiply((px >> 16) & 0xFF), unpremultiply((px >> 8) & 0xFF), unpremultiply(px & 0xFF)};
    // Drawn pure black would read as transparent: lift it to the darkest drawable grey.
    if (out == BLACK) out = {1, 1, 1};
    return true;
}

// Median cut over the distinct drawn colours, weighted by how often each occurs.
std::vector<Rgb> median_cut(std::vector<Sample> samples, size_t max_colours) {
    // No drawn pixels gives no colours, leaving only the reserved palette entries.
    if (samples.empty()) return {};
    // With few enough distinct colours, each keeps its exact value with no averaging.
    if (samples.size() <= max_colours) {
        std::vector<Rgb> out;
        for (const Sample& s : samples) out.push_back(s.colour);
        return out;
    }
    struct Box {
        size_t begin, end;
    };
    auto channel = [](const Rgb& c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; };
    // Returns the largest channel range in the box and reports that channel. Because of the strict
    // >, ties go to red, then green, then blue.
    auto widest = [&](const Box& b, int& ch_out) {
        int best = -1;
        for (int ch = 0; ch < 3; ++ch) {
            uint8_t lo = 255, hi = 0;
            for (size_t i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, channel(samples[i].colour, ch));
                hi = std::max(hi, channel(samples[i].colour, ch));
            }
            if (hi - lo > best) {
                best = hi - lo;
                ch_out = ch;
            }
        }
        return best;
    };
    // Boxes are half-open index ranges into `samples`. Splitting always replaces one box and
    // appends one, so together they cover every sample exactly once.
    std::vector<Box> boxes{{0, samples.size()}};
    while (boxes.size() < max_colours) {
        // Split the box with the widest channel range; ties go to the earliest box.
        int best_range = 0, best_channel = 0;
        size_t best_box = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A box holding one colour cannot be split.
            if (boxes[i].end - boxes[i].begin < 2) continue;
            int ch = 0;
            const int range = widest(boxes[i], ch);
            if (range > best_range) {
                best_range = range;
                best_channel = ch;
                best_box = i;
            }
        }
        // Stops early when no box can be split any further.
        if (best_box == boxes.size()) break;
        Box box = boxes[best_box];
        // Stable sort keeps equal-channel samples in their prior order, so the palette comes out
        // the same on every run, which --check's byte comparison depends on.
        std::stable_sort(samples.begin() + box.begin, samples.begin() + box.end,
                         [&](const Sample& a, const Sample& b) {
                             return channel(a.colour, best_channel) < channel(b.colour, best_channel);
                         });
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) total += samples[i].count;
        uint64_t running = 0;
        // Splits after the first sample at which the running count reaches half the box's total.
        // Stopping at end - 1 keeps both halves non-empty. For counts 5, 1, 1 the total is 7 and
        // 5·2 ≥ 7, giving {5} and {1, 1}.
        size_t split = box.begin + 1;
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            running += samples[i].count;
            split = i + 1;
            if (running * 2 >= total) break;
        }
        boxes[best_box] = {box.begin, split};
        boxes.push_back({split, box.end});
    }
    std::vector<Rgb> palette;
    for (const Box& b : boxes) {
        uint64_t r = 0, g = 0, bl = 0, n = 0;
        for (size_t i = b.begin; i < b.end; ++i) {
            r += uint64_t{samples[i].colour.r} * samples[i].count;
            g += uint64_t{samples[i].colour.g} * samples[i].count;
            bl += uint64_t{samples[i].colour.b} * samples[i].count;
            n += samples[i].count;
        }
        // Count-weighted mean of the box's colours, rounded to nearest.
        Rgb c{static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
              static_cast<uint8_t>((bl + n / 2) / n)};
        // A rounded mean can still land on pure black, so it is lifted like a drawn pixel.
        if (c == BLACK) c = {1, 1, 1};
        palette.push_back(c);
    }
    return palette;
}

uint32_t distance(const Rgb& a, const Rgb& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    // Weighted squared difference with green counted most. The maximum is 255²·9 = 585225, well
    // inside uint32_t.
    return static_cast<uint32_t>(dr * dr * 3 + dg * dg * 4 + db * db * 2);
}

const uint32_t* row_of(const uint32_t* argb, int y, int stride_bytes) {
    // The stride is in bytes and may exceed width·4, so rows are stepped by bytes.
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(argb) +
                                             static_cast<size_t>(y) * stride_bytes);
}

}  // namespace

zephel::Bitmap quantize(const uint32_t* argb, int width, int height, int stride_bytes, PaletteStyle style) {
    zephel::Bitmap image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 0);

    // std::map keeps colours sorted by packed value, so the samples enter median cut in a fixed
    // order.
    std::map<uint32_t, uint32_t> counts;  // packed RGB -> pixels
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = row_of(argb, y, stride_bytes);
        for (int x = 0; x < width; ++x) {
            Rgb c;
            if (drawn_colour(row[x], c)) ++counts[packed(c)];
        }
    }
    std::vector<Sample> samples;
    for (const auto& [rgb, n] : counts)
        samples.push_back(
            {{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)}, n});

    // Index 0 (and, in the dark-grey style, index 1) are reserved.
    const uint8_t first_free = style == PaletteStyle::standard ? 1 : 2;
    // In the dark-grey style, index 0 holds the grey, so transparent pixels use index 1.
    const uint8_t transparent_index = style == PaletteStyle::standard ? 0 : 1;
    if (style == PaletteStyle::dark_grey_index_0) image.palette[0] = 0x282828;
    // At most 255 colours in the standard style and 254 in the dark-grey style. This keeps
    // first_free + i within 255.
    const std::vector<Rgb> colours = median_cut(std::move(samples), 256 - first_free);
    for (size_t i = 0; i < colours.size(); ++i) image.palette[first_free + i] = packed(colours[i]);

    // Maps each distinct drawn colour to its chosen index, so the palette search runs once per
    // colour, not once per pixel.
    std::map<uint32_t, uint8_t> nearest;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = row_of(argb, y, stride_bytes);
        for (int x = 0; x < width; ++x) {
            Rgb c;
            uint8_t index = transparent_index;
            if (drawn_colour(row[x], c)) {
                const uint32_t key = packed(c);
                auto it = nearest.find(key);
                if (it == nearest.end()) {
                    // Strict < gives ties to the lowest index.
                    uint8_t best = first_free;
                    uint32_t best_d = UINT32_MAX;
                    for (size_t i = 0; i < colours.size(); ++i) {
                        const uint32_t d = distance(c, colours[i]);
                        if (d < best_d) {
                            best_d = d;
                            best = static_cast<uint8_t>(first_free + i);
                        }
                    }
                    it = nearest.emplace(key, best).first;
                }
                index = it->second;
            }
            image.pixels[static_cast<size_t>(y) * width + x] = index;
        }
    }
    return image;
}

zephel::Bitmap quantize_mask(const uint32_t* argb, int width, int height, int stride_bytes) {
    zephel::Bitmap image;
    image.width = width;
    image.height = height;
    // The single drawn colour, (1, 1, 1), so covered pixels never read as transparent black.
    image.palette[1] = 0x010101;
    image.pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = row_of(argb, y, stride_bytes);
        for (int x = 0; x < width; ++x)
            if ((row[x] >> 24) >= HALF_COVERED) image.pixels[static_cast<size_t>(y) * width + x] = 1;
    }
    return image;
}

}  // namespace artgen
