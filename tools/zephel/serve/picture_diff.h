// Where a gauge's picture changed between two drawings, so that only that
// rectangle is encoded and sent to the pages, which patch their copy.
#pragma once

#include <optional>

#include "host/image.h"

namespace zephel::cli {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle of `now` that holds every pixel differing from
// `before` (premultiplied values compared exactly, alpha included); empty
// when none differs; the whole of `now` when the sizes differ.
PixelRect changed_rect(const Image& before, const Image& now);

// `rect` of `now` as a patch drawn over `before` (source over): the pixels
// that did not change are clear, so they leave the old ones as they were,
// and compress to little. Only when every changed pixel is opaque (a
// translucent one would blend with the old): nullopt otherwise. Both
// pictures are of one size.
std::optional<Image> overlay_patch(const Image& before, const Image& now, const PixelRect& rect);

}  // namespace zephel::cli
