// Geometry of gauge pictures, and their raster work handed to pixman.
#include "host/render.h"

#include <algorithm>
#include <cmath>

#include "host/needle.h"

namespace zephel {

// ---- Bitmaps ------------------------------------------------------------------

const BitmapCache::Entry& BitmapCache::entry(uint32_t id) {
    auto it = entries_.find(id);
    if (it != entries_.end()) return *it->second;
    std::optional<std::vector<uint8_t>> bytes = backend_.bitmap(id);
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
        const uint32_t rgb = b.palette[b.pixels[i]] & 0xFFFFFFu;
        t.opaque[i] = rgb | 0xFF000000u;
        t.keyed[i] = rgb == 0 ? 0u : rgb | 0xFF000000u;  // pure black, whatever index holds it
    }
    if (n) {
        auto view = [&](std::vector<uint32_t>& pixels) {
            PixmanImage image(pixman_image_create_bits(PIXMAN_a8r8g8b8, t.width, t.height, pixels.data(), t.width * 4));
            if (!image) throw HostError(backend_.bitmap_name(id) + ": cannot be drawn");
            return image;
        };
        t.keyed_image = view(t.keyed);
        t.opaque_image = view(t.opaque);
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

// ---- Geometry -----------------------------------------------------------------

Affine Affine::translate(double dx, double dy) { return {1, 0, dx, 0, 1, dy}; }
Affine Affine::scale(double sx, double sy) { return {sx, 0, 0, 0, sy, 0}; }
Affine Affine::rotate_degrees_clockwise(double degrees) {
    // On a y-down screen, (x cos - y sin, x sin + y cos) turns +x towards +y: clockwise.
    const double r = degrees * M_PI / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    return {c, -s, 0, s, c, 0};
}
Affine Affine::then(const Affine& n) const {
    return {n.a * a + n.b * d, n.a * b + n.b * e, n.a * c + n.b * f + n.c,
            n.d * a + n.e * d, n.d * b + n.e * e, n.d * c + n.e * f + n.f};
}
Affine Affine::inverse() const {
    const double det = a * e - b * d;
    if (det == 0.0) return {0, 0, -1e9, 0, 0, -1e9};  // degenerate: maps everything outside
    const double ia = e / det, ib = -b / det, id = -d / det, ie = a / det;
    return {ia, ib, -(ia * c + ib * f), id, ie, -(id * c + ie * f)};
}

std::vector<DrawCommand> layout_gauge(const Gauge& gauge, const std::vector<ElementState>& states,
                                      BitmapCache& bitmaps) {
    std::vector<DrawCommand> out;
    out.reserve(gauge.elements.size());
    for (size_t i = 0; i < gauge.elements.size(); ++i) {
        const Element& e = gauge.elements[i];
        const ElementState s = i < states.size() ? states[i] : ElementState{};
        DrawCommand c;
        c.bilinear = e.bilinear();
        c.transparent = e.transparent();
        const double px = e.position_x, py = e.position_y;
        switch (e.kind) {
        case ELEMENT_KIND_STATIC_IMAGE:
            c.texture = &bitmaps.texture(e.bitmap);
            c.to_bitmap = Affine::translate(-px, -py);
            break;
        case ELEMENT_KIND_ICON:
            c.texture = &bitmaps.texture(e.bitmap + static_cast<uint32_t>(s.picture));
            c.to_bitmap = Affine::translate(-px, -py);
            break;
        case ELEMENT_KIND_SLIDER:
            c.texture = &bitmaps.texture(e.bitmap);
            c.to_bitmap = Affine::translate(-(px + s.shift_x), -(py + s.shift_y));
            break;
        case ELEMENT_KIND_NEEDLE:
            // The bitmap's +x from its pivot (offset) points along the angle,
            // the pivot placed on the needle's position. Points name pixels:
            // the turn is about the pivot pixel's centre.
            c.texture = &bitmaps.texture(e.bitmap);
            c.to_bitmap = Affine::translate(-(px + 0.5), -(py + 0.5))
                              .then(Affine::rotate_degrees_clockwise(-(s.angle - kNeedleBitmapDirection)))
                              .then(Affine::translate(e.offset_x + 0.5, e.offset_y + 0.5));
            break;
        case ELEMENT_KIND_MOVING_IMAGE:
            c.texture = &bitmaps.texture(e.bitmap);
            c.to_bitmap = Affine::translate(-(px + s.shift_x), -(py + s.shift_y));
            c.mask = &bitmaps.texture(e.mask_bitmap());
            c.mask_x = e.position_x;
            c.mask_y = e.position_y;
            break;
        case ELEMENT_KIND_SPRITE: {
            // Texture centre on the offset point, scaled, shifted, then turned
            // about the offset point (the centre of that pixel); seen through
            // the mask at the position.
            c.texture = &bitmaps.texture(e.bitmap);
            const double sx = e.texture_scale_x, sy = e.texture_scale_y;
            c.to_bitmap = Affine::translate(-(e.offset_x + 0.5), -(e.offset_y + 0.5))
                              .then(Affine::rotate_degrees_clockwise(-s.rotation))
                              .then(Affine::translate(-s.shift_x, -s.shift_y))
                              .then(Affine::scale(sx, sy))
                              .then(Affine::translate(c.texture->width / 2.0, c.texture->height / 2.0));
            c.mask = &bitmaps.texture(e.mask_bitmap());
            c.mask_x = e.position_x;
            c.mask_y = e.position_y;
            break;
        }
        }
        out.push_back(c);
    }
    return out;
}

// ---- Raster work (pixman) -----------------------------------------------------

namespace {

constexpr double kFixedOne = 65536.0;

// Picture -> bitmap in pixman's 16.16 fixed point, rounded to nearest; false
// when a coefficient does not fit (such a picture lands nowhere we draw).
bool to_pixman(const Affine& m, pixman_transform_t& out) {
    const double v[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    pixman_fixed_t f[6];
    for (int i = 0; i < 6; ++i) {
        if (!(std::fabs(v[i]) < 32767.0)) return false;
        f[i] = static_cast<pixman_fixed_t>(std::lround(v[i] * kFixedOne));
    }
    pixman_transform_init_identity(&out);
    out.matrix[0][0] = f[0], out.matrix[0][1] = f[1], out.matrix[0][2] = f[2];
    out.matrix[1][0] = f[3], out.matrix[1][1] = f[4], out.matrix[1][2] = f[5];
    return true;
}

struct Span {
    int x0, y0, x1, y1;  // half-open
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Where the bitmap can land in the picture: its corners mapped forward, a
// pixel of margin for bilinear edges, clipped to the picture and the mask.
Span footprint(const DrawCommand& c, int width, int height) {
    const Affine fwd = c.to_bitmap.inverse();
    const double w = c.texture->width, h = c.texture->height;
    double minx = 1e18, miny = 1e18, maxx = -1e18, maxy = -1e18;
    for (const auto& [u, v] : {std::pair{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}}) {
        const double x = fwd.a * u + fwd.b * v + fwd.c, y = fwd.d * u + fwd.e * v + fwd.f;
        minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    if (!(std::isfinite(minx) && std::isfinite(miny) && std::isfinite(maxx) && std::isfinite(maxy))) return {0, 0, 0, 0};
    // Clamped before the conversion, so that a far-off bitmap converts cleanly.
    auto clamp_x = [&](double v) { return std::clamp(v, -1.0, width + 1.0); };
    auto clamp_y = [&](double v) { return std::clamp(v, -1.0, height + 1.0); };
    Span s{static_cast<int>(std::floor(clamp_x(minx - 1))), static_cast<int>(std::floor(clamp_y(miny - 1))),
           static_cast<int>(std::ceil(clamp_x(maxx + 1))), static_cast<int>(std::ceil(clamp_y(maxy + 1)))};
    s.x0 = std::max(s.x0, 0), s.y0 = std::max(s.y0, 0), s.x1 = std::min(s.x1, width), s.y1 = std::min(s.y1, height);
    if (c.mask) {  // only where the window shows
        s.x0 = std::max<int64_t>(s.x0, int64_t{c.mask_x} + c.mask->shown_x0);
        s.y0 = std::max<int64_t>(s.y0, int64_t{c.mask_y} + c.mask->shown_y0);
        s.x1 = std::min<int64_t>(s.x1, int64_t{c.mask_x} + c.mask->shown_x1);
        s.y1 = std::min<int64_t>(s.y1, int64_t{c.mask_y} + c.mask->shown_y1);
    }
    return s;
}

void draw(pixman_image_t* target, int width, int height, const DrawCommand& c) {
    const Texture& t = *c.texture;
    if (t.width == 0 || t.height == 0) return;
    // A place made of NaN, an infinity or a value far off any picture (a
    // token or callback result may be anything) puts the bitmap nowhere; pixman
    // works in 16.16 fixed point and needs sane numbers.
    const Affine& place = c.to_bitmap;
    for (double v : {place.a, place.b, place.c, place.d, place.e, place.f})
        if (!(std::fabs(v) <= 1e9)) return;
    const Span s = footprint(c, width, height);
    if (s.empty()) return;
    pixman_image_t* source = c.transparent ? t.keyed_image.get() : t.opaque_image.get();
    pixman_image_t* mask = c.mask ? c.mask->keyed_image.get() : nullptr;
    const Affine& m = c.to_bitmap;
    // Whole-pixel translations are plain offsets, whatever the sampling.
    const bool integral = m.a == 1 && m.b == 0 && m.d == 0 && m.e == 1 && m.c == std::floor(m.c) &&
                          m.f == std::floor(m.f) && std::fabs(m.c) < 1e6 && std::fabs(m.f) < 1e6;
    int src_x = s.x0, src_y = s.y0;
    if (integral) {
        pixman_image_set_transform(source, nullptr);
        pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
        src_x += static_cast<int>(m.c), src_y += static_cast<int>(m.f);
    } else {
        pixman_transform_t transform;
        if (!to_pixman(m, transform)) return;
        // Nearest sampling takes the texel a sample point lies in, the one
        // after it when the point lies on an edge; pixman takes the one before
        // (it looks a fixed-point unit back), so the point moves a unit on.
        if (!c.bilinear) transform.matrix[0][2] += pixman_fixed_e, transform.matrix[1][2] += pixman_fixed_e;
        pixman_image_set_transform(source, &transform);
        pixman_image_set_filter(source, c.bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    pixman_image_composite32(PIXMAN_OP_OVER, source, mask, target, src_x, src_y, s.x0 - c.mask_x, s.y0 - c.mask_y,
                             s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0);
}

}  // namespace

void PixmanImageRelease::operator()(pixman_image_t* image) const { pixman_image_unref(image); }

void composite(Image& target, const std::vector<DrawCommand>& commands) {
    if (target.width <= 0 || target.height <= 0) return;
    const PixmanImage view(pixman_image_create_bits(PIXMAN_a8r8g8b8, target.width, target.height,
                                                    target.pixels.data(), target.width * 4));
    if (!view) throw HostError("cannot draw into a " + std::to_string(target.width) + "x" +
                               std::to_string(target.height) + " picture");
    for (const DrawCommand& c : commands) draw(view.get(), target.width, target.height, c);
}

Image render_gauge(const Gauge& gauge, const std::vector<ElementState>& states, BitmapCache& bitmaps) {
    if (gauge.elements.empty()) return Image();
    const Texture& root = bitmaps.texture(gauge.elements.front().bitmap);
    Image image(root.width, root.height);
    composite(image, layout_gauge(gauge, states, bitmaps));
    return image;
}

}  // namespace zephel
