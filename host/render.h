// Drawing a gauge: each element in drawing order into a picture the size of
// the gauge's root bitmap. The geometry (where each picture lands, as an
// inverse mapping from picture to bitmap) is ours; the raster work (nearest
// or bilinear sampling by the draw flag, "over" through an optional window
// mask) is pixman's, in its a8r8g8b8 format, the same as Image's.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/backend.h"
#include "host/bitmap.h"
#include "host/image.h"
#include "host/model.h"
#include "host/state.h"

namespace zephel {

struct PixmanImageRelease {
    void operator()(pixman_image_t* image) const;
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageRelease>;

// A bitmap ready for drawing, in Image's pixel format: pure black made fully
// transparent (keyed) or kept opaque. As a window mask the keyed picture's
// alpha is the window: opaque where the mask is not pure black.
struct Texture {
    int width = 0, height = 0;
    std::vector<uint32_t> keyed;   // pure black -> 0 (transparent)
    std::vector<uint32_t> opaque;  // every pixel alpha 255
    PixmanImage keyed_image, opaque_image;  // pixman's views of the two
    // The smallest rectangle holding every pixel that is not pure black
    // (half-open; empty when the bitmap is all black).
    int shown_x0 = 0, shown_y0 = 0, shown_x1 = 0, shown_y1 = 0;
};

// Decoded bitmaps, loaded once through the backend by ID.
class BitmapCache {
public:
    explicit BitmapCache(const Backend& backend) : backend_(backend) {}
    // Throws HostError naming the bitmap when it is missing or malformed.
    const Texture& texture(uint32_t id);
    const Bitmap& bitmap(uint32_t id);

private:
    struct Entry {
        Bitmap bitmap;
        Texture texture;
    };
    const Entry& entry(uint32_t id);
    const Backend& backend_;
    std::unordered_map<uint32_t, std::unique_ptr<Entry>> entries_;
};

// 2x3 affine map from picture coordinates (pixel centres at +0.5) to bitmap
// coordinates: sx = a*x + b*y + c, sy = d*x + e*y + f.
struct Affine {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
    Affine inverse() const;
    Affine then(const Affine& next) const;  // next ∘ this
    static Affine translate(double dx, double dy);
    static Affine rotate_degrees_clockwise(double degrees);  // on screen, y down
    static Affine scale(double sx, double sy);
};

// One picture to composite: a bitmap placed by `to_bitmap`, optionally seen
// through a window mask placed axis-aligned at (mask_x, mask_y).
struct DrawCommand {
    const Texture* texture = nullptr;
    Affine to_bitmap;  // picture -> bitmap (the inverse mapping)
    bool bilinear = false;
    bool transparent = true;
    const Texture* mask = nullptr;
    int mask_x = 0, mask_y = 0;
};

// The draw commands of one gauge in one state (geometry only).
std::vector<DrawCommand> layout_gauge(const Gauge& gauge, const std::vector<ElementState>& states,
                                      BitmapCache& bitmaps);
// Composites the commands, in order, over `target` (through pixman).
void composite(Image& target, const std::vector<DrawCommand>& commands);
// Both: the gauge's picture, the size of its root bitmap, transparent where
// nothing is drawn.
Image render_gauge(const Gauge& gauge, const std::vector<ElementState>& states, BitmapCache& bitmaps);

}  // namespace zephel
