// Drawing a gauge: each element in drawing order into a picture the size of
// the gauge's root bitmap. The geometry (where each picture lands, as an
// inverse mapping from picture to bitmap) is ours; the raster work (nearest
// or bilinear sampling by the draw flag, "over" through an optional window
// mask) is pixman's, in its a8r8g8b8 format, the same as Image's. pixman
// fetches every pixel of the rectangle it is given, so each bitmap is handed
// over only where its visible box lands, and a first layer that covers the
// whole picture is copied in (pixman's "src") instead of laid over a cleared
// picture: the same pixels either way. Only the renderer's own users include
// this; host.h does not.
#pragma once

#include <pixman.h>

#include <memory>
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

// The draw commands of one gauge in one state (geometry only), into `out`
// (its earlier contents dropped, its room kept).
void layout_gauge(const Gauge& gauge, const std::vector<ElementState>& states, BitmapCache& bitmaps,
                  std::vector<DrawCommand>& out);
std::vector<DrawCommand> layout_gauge(const Gauge& gauge, const std::vector<ElementState>& states,
                                      BitmapCache& bitmaps);

struct PixmanImageRelease {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageRelease>;

// A gauge's picture kept from one frame to the next: drawn again at the same
// size, it reuses its pixels, pixman's view of them and the draw commands,
// and allocates nothing.
class Canvas {
public:
    // The gauge's picture in these states, the size of its root bitmap,
    // transparent where nothing is drawn; valid until the next draw.
    const Image& draw(const Gauge& gauge, const std::vector<ElementState>& states, BitmapCache& bitmaps);

private:
    void resize(int width, int height);
    void composite();
    Image image_;
    PixmanImage view_;  // over image_.pixels; none while the picture is empty
    std::vector<DrawCommand> commands_;
};

// A gauge's picture drawn once, on a canvas of its own.
Image render_gauge(const Gauge& gauge, const std::vector<ElementState>& states, BitmapCache& bitmaps);

}  // namespace zephel
