/*
 * Finds where two drawings of a gauge differ and cuts from the new one a patch the page lays over
 * its copy. overlay_patch reads the rectangle that changed_rect gives from both pictures, taking
 * both as rows of `width` pixels.
 */
#include "picture_diff.h"

#include <cstring>

namespace zephel::cli {

// Whole rows are compared with memcmp. For example, in a 4x3 picture where only pixel (2,1)
// changed, top and bottom both settle on 1 and left and right on 2, giving {2, 1, 1, 1}.
PixelRect changed_rect(const Image& before, const Image& now) {
    if (before.width != now.width || before.height != now.height) return {0, 0, now.width, now.height};
    const size_t w = static_cast<size_t>(now.width);
    const auto row_differs = [&](int y) {
        return std::memcmp(before.pixels.data() + static_cast<size_t>(y) * w, now.pixels.data() + static_cast<size_t>(y) * w, w * sizeof(uint32_t)) != 0;
    };
    int top = 0;
    while (top < now.height && !row_differs(top)) ++top;
    // No row differs: the default rectangle, which is empty.
    if (top == now.height) return {};
    // The scan up from the bottom needs no bound, since row `top` differs and stops it there at
    // the latest.
    int bottom = now.height - 1;
    while (!row_differs(bottom)) --bottom;
    // Narrow the columns row by row: each row only has to be read up to
    // the edges found so far.
    int left = now.width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const uint32_t* a = before.pixels.data() + static_cast<size_t>(y) * w;
        const uint32_t* b = now.pixels.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < left; ++x)
            if (a[x] != b[x]) {
                left = x;
                break;
            }
        for (int x = now.width - 1; x > right; --x)
            if (a[x] != b[x]) {
                right = x;
                break;
            }
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

std::optional<Image> overlay_patch(const Image& before, const Image& now, const PixelRect& rect) {
    Image patch(rect.width, rect.height);
    uint32_t* out = patch.pixels.data();
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(now.width);
        for (int x = rect.x; x < rect.x + rect.width; ++x, ++out) {
            const uint32_t was = before.pixels[row + static_cast<size_t>(x)];
            const uint32_t is = now.pixels[row + static_cast<size_t>(x)];
            if (was == is) continue;
            // Source over would blend a changed pixel with alpha below 0xFF into the old one, so
            // the patch is given up.
            if (is >> 24 != 0xFF) return std::nullopt;
            *out = is;
        }
    }
    return patch;
}

}  // namespace zephel::cli
