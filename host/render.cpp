// Geometry of gauge pictures, and their raster work handed to pixman.
#include "host/render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "host/needle.h"

namespace zephel {

// ---- Textures -----------------------------------------------------------------

struct TextureViews {
    PixmanImage keyed, opaque;
    // As a window mask: the keyed picture's alpha alone, a byte a pixel (rows
    // padded to 4 bytes, as pixman wants them), made when first used so.
    std::vector<uint8_t> window_alpha;
    PixmanImage window;
};

void TextureViewsRelease::operator()(TextureViews* views) const { delete views; }

void make_views(Texture& t, const std::string& name) {
    auto view = [&](std::vector<uint32_t>& pixels) {
        PixmanImage image(pixman_image_create_bits(PIXMAN_a8r8g8b8, t.width, t.height, pixels.data(), t.width * 4));
        if (!image) throw HostError(name + ": cannot be drawn");
        return image;
    };
    t.views.reset(new TextureViews{view(t.keyed), view(t.opaque)});
}

// ---- Geometry -----------------------------------------------------------------

namespace {

// A picture -> bitmap map built step by step, each step applied after the
// ones before it.
class Steps {
public:
    Steps() { pixman_f_transform_init_identity(&m_); }
    Steps& translate(double dx, double dy) {
        pixman_f_transform t;
        pixman_f_transform_init_translate(&t, dx, dy);
        return then(t);
    }
    // On a y-down screen, (x cos - y sin, x sin + y cos) turns +x towards +y: clockwise.
    Steps& rotate_degrees_clockwise(double degrees) {
        const double r = degrees * M_PI / 180.0;
        pixman_f_transform t;
        pixman_f_transform_init_rotate(&t, std::cos(r), std::sin(r));
        return then(t);
    }
    // pixman_f_transform_scale refuses a zero factor; a zero scale here
    // collapses the picture, which then lands nowhere.
    Steps& scale(double sx, double sy) {
        pixman_f_transform t;
        pixman_f_transform_init_scale(&t, sx, sy);
        return then(t);
    }
    const pixman_f_transform& map() const { return m_; }

private:
    Steps& then(const pixman_f_transform& next) {
        pixman_f_transform_multiply(&m_, &next, &m_);
        return *this;
    }
    pixman_f_transform m_;
};

}  // namespace

void layout_gauge(const Gauge& gauge, const std::vector<ElementState>& states, BitmapCache& bitmaps,
                  std::vector<DrawCommand>& out) {
    out.clear();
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
            c.to_bitmap = Steps().translate(-px, -py).map();
            break;
        case ELEMENT_KIND_ICON:
            c.texture = &bitmaps.texture(e.bitmap + static_cast<uint32_t>(s.picture));
            c.to_bitmap = Steps().translate(-px, -py).map();
            break;
        case ELEMENT_KIND_SLIDER:
            c.texture = &bitmaps.texture(e.bitmap);
            c.to_bitmap = Steps().translate(-(px + s.shift_x), -(py + s.shift_y)).map();
            break;
        case ELEMENT_KIND_NEEDLE:
            // The bitmap's +x from its pivot (offset) points along the angle,
            // the pivot placed on the needle's position. Points name pixels:
            // the turn is about the pivot pixel's centre.
            c.texture = &bitmaps.texture(e.bitmap);
            c.to_bitmap = Steps()
                              .translate(-(px + 0.5), -(py + 0.5))
                              .rotate_degrees_clockwise(-(s.angle - kNeedleBitmapDirection))
                              .translate(e.offset_x + 0.5, e.offset_y + 0.5)
                              .map();
            break;
        case ELEMENT_KIND_MOVING_IMAGE:
            c.texture = &bitmaps.texture(e.bitmap);
            c.to_bitmap = Steps().translate(-(px + s.shift_x), -(py + s.shift_y)).map();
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
            c.to_bitmap = Steps()
                              .translate(-(e.offset_x + 0.5), -(e.offset_y + 0.5))
                              .rotate_degrees_clockwise(-s.rotation)
                              .translate(-s.shift_x, -s.shift_y)
                              .scale(sx, sy)
                              .translate(c.texture->width / 2.0, c.texture->height / 2.0)
                              .map();
            c.mask = &bitmaps.texture(e.mask_bitmap());
            c.mask_x = e.position_x;
            c.mask_y = e.position_y;
            break;
        }
        }
        out.push_back(c);
    }
}

std::vector<DrawCommand> layout_gauge(const Gauge& gauge, const std::vector<ElementState>& states,
                                      BitmapCache& bitmaps) {
    std::vector<DrawCommand> out;
    layout_gauge(gauge, states, bitmaps, out);
    return out;
}

// ---- Raster work (pixman) -----------------------------------------------------

namespace {

struct Span {
    int x0, y0, x1, y1;  // half-open
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool covers(int width, int height) const { return x0 <= 0 && y0 <= 0 && x1 >= width && y1 >= height; }
};

// Which part of the bitmap a footprint is taken of.
enum class Extent {
    Visible,  // where the drawn picture is not transparent: outside it, "over" changes nothing
    Whole,    // the whole bitmap: a copied first layer must reach every pixel it would clear
};

// Where a box of the bitmap (in its pixels) can land in the picture: its
// corners mapped forward, a pixel of margin for bilinear edges, clipped to
// the picture.
Span landing(const pixman_f_transform& fwd, double u0, double v0, double u1, double v1, int width, int height) {
    double minx = 1e18, miny = 1e18, maxx = -1e18, maxy = -1e18;
    for (const auto& [u, v] : {std::pair{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}}) {
        const double x = fwd.m[0][0] * u + fwd.m[0][1] * v + fwd.m[0][2];
        const double y = fwd.m[1][0] * u + fwd.m[1][1] * v + fwd.m[1][2];
        minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    if (!(std::isfinite(minx) && std::isfinite(miny) && std::isfinite(maxx) && std::isfinite(maxy))) return {0, 0, 0, 0};
    // Clamped before the conversion, so that a far-off bitmap converts cleanly.
    auto clamp_x = [&](double v) { return std::clamp(v, -1.0, width + 1.0); };
    auto clamp_y = [&](double v) { return std::clamp(v, -1.0, height + 1.0); };
    Span s{static_cast<int>(std::floor(clamp_x(minx - 1))), static_cast<int>(std::floor(clamp_y(miny - 1))),
           static_cast<int>(std::ceil(clamp_x(maxx + 1))), static_cast<int>(std::ceil(clamp_y(maxy + 1)))};
    s.x0 = std::max(s.x0, 0), s.y0 = std::max(s.y0, 0), s.x1 = std::min(s.x1, width), s.y1 = std::min(s.y1, height);
    return s;
}

// What one command hands pixman: its pictures, set up for this placement,
// and the rectangle of the picture to composite.
struct Placement {
    pixman_image_t* source;
    pixman_image_t* mask;
    int src_x, src_y;
    Span span;
};

// The texture as a window mask, in pixman's a8: its fast paths take a byte
// of mask a pixel, and only the alpha counts.
pixman_image_t* window(const Texture& t) {
    TextureViews& v = *t.views;
    if (v.window) return v.window.get();
    const int stride = (t.width + 3) & ~3;
    v.window_alpha.assign(static_cast<size_t>(stride) * t.height, 0);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            v.window_alpha[static_cast<size_t>(y) * stride + x] =
                static_cast<uint8_t>(t.keyed[static_cast<size_t>(y) * t.width + x] >> 24);
    v.window.reset(pixman_image_create_bits(PIXMAN_a8, t.width, t.height,
                                            reinterpret_cast<uint32_t*>(v.window_alpha.data()), stride));
    if (!v.window) throw HostError("a window mask cannot be drawn");
    return v.window.get();
}

// Sets the command's source up (transform, filter) and finds where it can
// land; false when it lands nowhere.
bool place(const DrawCommand& c, int width, int height, Extent extent, Placement& out) {
    const Texture& t = *c.texture;
    if (t.width == 0 || t.height == 0) return false;
    if (c.mask && !c.mask->views) return false;  // an empty mask shows nothing
    // A place made of NaN, an infinity or a value far off any picture (a
    // token or callback result may be anything) puts the bitmap nowhere; pixman
    // works in 16.16 fixed point and needs sane numbers.
    const double (&m)[3][3] = c.to_bitmap.m;
    for (int row = 0; row < 2; ++row)
        for (double v : m[row])
            if (!(std::fabs(v) <= 1e9)) return false;
    // A keyed bitmap is transparent outside its shown box; an opaque one nowhere.
    int u0 = 0, v0 = 0, u1 = t.width, v1 = t.height;
    if (extent == Extent::Visible && c.transparent) u0 = t.shown_x0, v0 = t.shown_y0, u1 = t.shown_x1, v1 = t.shown_y1;
    if (u0 >= u1 || v0 >= v1) return false;  // all black, keyed away

    // Whole-pixel translations are plain offsets, whatever the sampling:
    // the box lands exactly, texel for pixel.
    const double dx = m[0][2], dy = m[1][2];
    const bool integral = m[0][0] == 1 && m[0][1] == 0 && m[1][0] == 0 && m[1][1] == 1 && dx == std::floor(dx) &&
                          dy == std::floor(dy) && std::fabs(dx) < 1e6 && std::fabs(dy) < 1e6;
    Span s;
    if (integral) {
        const int64_t ox = static_cast<int64_t>(dx), oy = static_cast<int64_t>(dy);
        s = {static_cast<int>(std::clamp<int64_t>(u0 - ox, 0, width)),
             static_cast<int>(std::clamp<int64_t>(v0 - oy, 0, height)),
             static_cast<int>(std::clamp<int64_t>(u1 - ox, 0, width)),
             static_cast<int>(std::clamp<int64_t>(v1 - oy, 0, height))};
    } else {
        pixman_f_transform fwd;
        if (!pixman_f_transform_invert(&fwd, &c.to_bitmap)) return false;  // collapsed: lands nowhere
        // A texel of room around the box, within the bitmap: a bilinear sample
        // reaches half a texel past the last one shown, however far the
        // bitmap is stretched.
        s = landing(fwd, std::max(u0 - 1, 0), std::max(v0 - 1, 0), std::min(u1 + 1, t.width),
                    std::min(v1 + 1, t.height), width, height);
    }
    if (c.mask) {  // only where the window shows
        s.x0 = static_cast<int>(std::max<int64_t>(s.x0, int64_t{c.mask_x} + c.mask->shown_x0));
        s.y0 = static_cast<int>(std::max<int64_t>(s.y0, int64_t{c.mask_y} + c.mask->shown_y0));
        s.x1 = static_cast<int>(std::min<int64_t>(s.x1, int64_t{c.mask_x} + c.mask->shown_x1));
        s.y1 = static_cast<int>(std::min<int64_t>(s.y1, int64_t{c.mask_y} + c.mask->shown_y1));
    }
    if (s.empty()) return false;

    pixman_image_t* source = c.transparent ? t.views->keyed.get() : t.views->opaque.get();
    int src_x = s.x0, src_y = s.y0;
    if (integral) {
        pixman_image_set_transform(source, nullptr);
        pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
        src_x += static_cast<int>(dx), src_y += static_cast<int>(dy);
    } else {
        // In pixman's 16.16 fixed point, rounded to nearest; a coefficient
        // that does not fit puts the picture nowhere we draw.
        pixman_transform_t transform;
        if (!pixman_transform_from_pixman_f_transform(&transform, &c.to_bitmap)) return false;
        // Nearest sampling takes the texel a sample point lies in, the one
        // after it when the point lies on an edge; pixman takes the one before
        // (it looks a fixed-point unit back), so the point moves a unit on.
        if (!c.bilinear) transform.matrix[0][2] += pixman_fixed_e, transform.matrix[1][2] += pixman_fixed_e;
        pixman_image_set_transform(source, &transform);
        pixman_image_set_filter(source, c.bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    out = {source, c.mask ? window(*c.mask) : nullptr, src_x, src_y, s};
    return true;
}

void composite_placed(pixman_op_t op, const Placement& p, const DrawCommand& c, pixman_image_t* target) {
    const Span& s = p.span;
    pixman_image_composite32(op, p.source, p.mask, target, p.src_x, p.src_y, s.x0 - c.mask_x, s.y0 - c.mask_y, s.x0,
                             s.y0, s.x1 - s.x0, s.y1 - s.y0);
}

}  // namespace

void Canvas::resize(int width, int height) {
    if (width == image_.width && height == image_.height && (view_ || width <= 0 || height <= 0)) return;
    view_.reset();
    image_.width = width, image_.height = height;
    image_.pixels.assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0), 0u);
    if (width <= 0 || height <= 0) return;
    view_.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, image_.pixels.data(), width * 4));
    if (!view_)
        throw HostError("cannot draw into a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
}

void Canvas::composite() {
    const int w = image_.width, h = image_.height;
    if (!view_) return;
    size_t next = 0;
    // "src" into the picture as it stands gives what "over" into a cleared one
    // would, wherever it composites: outside the bitmap, and where it is
    // keyed away, it writes transparent pixels.
    Placement p;
    if (!commands_.empty() && place(commands_.front(), w, h, Extent::Whole, p) && p.span.covers(w, h)) {
        composite_placed(PIXMAN_OP_SRC, p, commands_.front(), view_.get());
        next = 1;
    } else {
        std::fill(image_.pixels.begin(), image_.pixels.end(), 0u);
    }
    for (; next < commands_.size(); ++next)
        if (place(commands_[next], w, h, Extent::Visible, p))
            composite_placed(PIXMAN_OP_OVER, p, commands_[next], view_.get());
}

const Image& Canvas::draw(const Gauge& gauge, const std::vector<ElementState>& states, BitmapCache& bitmaps) {
    if (gauge.elements.empty()) {
        resize(0, 0);
        return image_;
    }
    const Texture& root = bitmaps.texture(gauge.elements.front().bitmap);
    layout_gauge(gauge, states, bitmaps, commands_);
    resize(root.width, root.height);
    composite();
    return image_;
}

Image render_gauge(const Gauge& gauge, const std::vector<ElementState>& states, BitmapCache& bitmaps) {
    Canvas canvas;
    return canvas.draw(gauge, states, bitmaps);
}

}  // namespace zephel
