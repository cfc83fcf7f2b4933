// Where a gauge's picture changed between two drawings, so that only that
// rectangle is encoded and sent to the pages, which patch their copy.
#pragma once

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

}  // namespace zephel::cli
