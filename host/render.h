// Drawing a gauge: each element in drawing order into a picture the size of
// the gauge's root bitmap. The geometry (where each picture lands, as an
// inverse mapping from picture to bitmap) is ours; the raster work (nearest
// or bilinear sampling by the draw flag, "over" through an optional window
// mask) is pixman's, in its a8r8g8b8 format, the same as Image's. Only the
// renderer's own users include this; host.h does not.
#pragma once

#include <pixman.h>

#include <vector>

#include "host/bitmap_cache.h"
#include "host/image.h"
#include "host/model.h"
#include "host/state.h"

namespace zephel {

// One picture to composite: a bitmap placed by `to_bitmap`, optionally seen
// through a window mask placed axis-aligned at (mask_x, mask_y).
struct DrawCommand {
    const Texture* texture = nullptr;
    // Picture -> bitmap (the inverse mapping), pixel centres at +0.5: an
    // affine map, its last row 0 0 1.
    pixman_f_transform to_bitmap{};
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
