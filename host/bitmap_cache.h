// The module's bitmaps decoded once each, ready for drawing. The renderer's
// raster library stays behind host/render.cpp: a texture carries its views
// for it as an opaque handle, so that this header (and host.h) needs none of
// that library's headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/backend.h"
#include "host/bitmap.h"

namespace zephel {

// The raster library's views of a texture's pixels, made with the texture
// (defined in render.cpp).
struct TextureViews;
struct TextureViewsRelease {
    void operator()(TextureViews* views) const;
};

struct Texture;
// Gives `texture` its views over its pixels (render.cpp). Throws HostError
// naming `name` when the library cannot take them.
void make_views(Texture& texture, const std::string& name);

// A bitmap ready for drawing, in Image's pixel format: pure black made fully
// transparent (keyed) or kept opaque. As a window mask the keyed picture's
// alpha is the window: opaque where the mask is not pure black.
struct Texture {
    int width = 0, height = 0;
    std::vector<uint32_t> keyed;   // pure black -> 0 (transparent)
    std::vector<uint32_t> opaque;  // every pixel alpha 255
    std::unique_ptr<TextureViews, TextureViewsRelease> views;  // none when the bitmap has no pixels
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

}  // namespace zephel
