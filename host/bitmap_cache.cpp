// Decoding each bitmap once, in both forms the renderer draws.
#include "host/bitmap_cache.h"

#include <algorithm>

#include "host/host_error.h"

namespace zephel {

// On a miss, the bitmap's bytes are read through the backend, decoded, turned into both textures
// and stored. Entries are held through unique_ptr, so a returned reference stays valid when the
// map grows.
const BitmapCache::Entry& BitmapCache::entry(uint32_t id) {
    auto it = entries_.find(id);
    if (it != entries_.end()) return *it->second;
    std::optional<std::vector<uint8_t>> bytes = backend_.bitmap(id);
    // A missing bitmap or a decoding HostError leaves nothing cached, so a later request tries
    // again.
    if (!bytes) throw HostError(backend_.bitmap_name(id) + ": missing (the module names bitmap " + std::to_string(id) + ")");
    auto e = std::make_unique<Entry>();
    e->bitmap = decode_bitmap(*bytes, backend_.bitmap_name(id));
    const Bitmap& b = e->bitmap;
    Texture& t = e->texture;
    t.width = b.width;
    t.height = b.height;
    const size_t n = b.pixels.size();
    t.keyed.resize(n);
    t.opaque.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Opaque keeps every colour. Keyed turns only pure black into 0, which is full
        // transparency.
        const uint32_t rgb = b.palette[b.pixels[i]] & 0xFFFFFFu;
        t.opaque[i] = rgb | 0xFF000000u;
        t.keyed[i] = rgb == 0 ? 0u : rgb | 0xFF000000u;  // pure black, whatever index holds it
    }
    // Views and the shown rectangle are made only when there are pixels. The rectangle starts
    // empty (x0 = width, x1 = 0) and grows around each non-black pixel, so an all-black bitmap
    // leaves it empty.
    if (n) {
        make_views(t, backend_.bitmap_name(id));
        t.shown_x0 = t.width, t.shown_y0 = t.height;
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                if (t.keyed[static_cast<size_t>(y) * t.width + x]) {
                    t.shown_x0 = std::min(t.shown_x0, x), t.shown_x1 = std::max(t.shown_x1, x + 1);
                    t.shown_y0 = std::min(t.shown_y0, y), t.shown_y1 = std::max(t.shown_y1, y + 1);
                }
    }
    return *entries_.emplace(id, std::move(e)).first->second;
}

const Texture& BitmapCache::texture(uint32_t id) { return entry(id).texture; }
const Bitmap& BitmapCache::bitmap(uint32_t id) { return entry(id).bitmap; }

}  // namespace zephel
