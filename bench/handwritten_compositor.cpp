/*
 * Composites a list of draw commands onto a target image, each command naming a texture and an
 * affine map from picture pixels back into that texture. For each command, draw bounds the
 * affected pixels with footprint, picks the keyed or opaque texels, then either copies rows for a
 * whole-pixel translation or walks each row in 16.16 fixed point, sampling nearest or bilinear.
 * Both paths skip pixels whose mask alpha is zero and finish with the same write: opaque pixels
 * replace, zero pixels are skipped, the rest go through over. Commands are applied in list order
 * onto whatever the target already holds.
 */
#include "handwritten_compositor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace bench {

using zephel::DrawCommand;
using zephel::Image;
using zephel::Texture;

namespace {

// src over dst, both premultiplied.
inline uint32_t over(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    // k scales dst by the share src leaves uncovered; red and blue, then alpha and green, are
    // handled two channels at a time in 16-bit lanes.
    const uint32_t k = 255 - a;
    // Adding 128 and then (x + (x >> 8)) >> 8 divides by 255 with rounding: dst 200, k 128 gives
    // 25728, then (25728 + 100) >> 8 = 100, against 100.39 exact.
    uint32_t rb = (dst & 0x00FF00FFu) * k + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ga = ((dst >> 8) & 0x00FF00FFu) * k + 0x00800080u;
    // The products already sit in the high byte of each lane, so masking puts alpha and green back
    // in place without a shift.
    ga = (ga + ((ga >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    // With premultiplied input each src channel is at most a and each scaled dst channel at most
    // 255 - a, so no lane carries into the next.
    return src + (rb | ga);
}

// Weighted sum of four premultiplied pixels, weights in 1/256 summing to 256.
inline uint32_t blend4(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t wx, uint32_t wy) {
    const uint32_t w00 = (256 - wx) * (256 - wy) >> 8, w10 = wx * (256 - wy) >> 8;
    // w11 takes the remainder so the four weights sum to exactly 256 despite truncation: wx 64, wy
    // 128 gives 96, 32, 96 and 32.
    const uint32_t w01 = (256 - wx) * wy >> 8, w11 = 256 - w00 - w10 - w01;
    // Each lane holds at most 255 * 256, below 65536, so the weighted sums never spill into the
    // neighbouring channel.
    const uint32_t rb = ((p00 & 0x00FF00FFu) * w00 + (p10 & 0x00FF00FFu) * w10 + (p01 & 0x00FF00FFu) * w01 +
                         (p11 & 0x00FF00FFu) * w11) >> 8 & 0x00FF00FFu;
    const uint32_t ga = (((p00 >> 8) & 0x00FF00FFu) * w00 + ((p10 >> 8) & 0x00FF00FFu) * w10 +
                         ((p01 >> 8) & 0x00FF00FFu) * w01 + ((p11 >> 8) & 0x00FF00FFu) * w11) & 0xFF00FF00u;
    return rb | ga;
}

// The affine part of a picture -> bitmap map: u = a*x + b*y + c, v = d*x + e*y + f.
struct Map {
    // Only the top two rows of the 3x3 matrix are kept; the bottom row is ignored.
    double a, b, c, d, e, f;
    explicit Map(const pixman_f_transform& t)
        : a(t.m[0][0]), b(t.m[0][1]), c(t.m[0][2]), d(t.m[1][0]), e(t.m[1][1]), f(t.m[1][2]) {}
};

struct Span {
    int x0, y0, x1, y1;  // half-open
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Where the bitmap can land in the picture: its corners mapped forward.
Span footprint(const DrawCommand& c, int width, int height) {
    pixman_f_transform fwd;
    // A map that cannot be inverted yields an empty span, so nothing is drawn.
    if (!pixman_f_transform_invert(&fwd, &c.to_bitmap)) return {0, 0, 0, 0};
    const double w = c.texture->width, h = c.texture->height;
    double minx = 1e18, miny = 1e18, maxx = -1e18, maxy = -1e18;
    for (const auto& [u, v] : {std::pair{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}}) {
        const double x = fwd.m[0][0] * u + fwd.m[0][1] * v + fwd.m[0][2];
        const double y = fwd.m[1][0] * u + fwd.m[1][1] * v + fwd.m[1][2];
        minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    // The one-pixel pad covers rounding and the bilinear neighbour; the clamps to -1 and size + 1
    // also keep very large coordinates out of the int conversion.
    Span s{static_cast<int>(std::floor(std::max(minx - 1, -1.0))), static_cast<int>(std::floor(std::max(miny - 1, -1.0))),
           static_cast<int>(std::ceil(std::min(maxx + 1, width + 1.0))), static_cast<int>(std::ceil(std::min(maxy + 1, height + 1.0)))};
    s.x0 = std::max(s.x0, 0), s.y0 = std::max(s.y0, 0), s.x1 = std::min(s.x1, width), s.y1 = std::min(s.y1, height);
    if (c.mask) {
        s.x0 = std::max(s.x0, c.mask_x), s.y0 = std::max(s.y0, c.mask_y);
        // Widening to int64 keeps mask_x plus the mask width from overflowing int.
        s.x1 = std::min<int64_t>(s.x1, int64_t{c.mask_x} + c.mask->width);
        s.y1 = std::min<int64_t>(s.y1, int64_t{c.mask_y} + c.mask->height);
    }
    return s;
}

// Whole-pixel translation: rows copied straight across.
template <bool Masked>
void draw_translated(Image& target, const DrawCommand& c, const std::vector<uint32_t>& src, const Span& s) {
    const Texture& t = *c.texture;
    // Picture pixel (x, y) reads bitmap pixel (x + du, y + dv); the x and y bounds below keep that
    // inside the texture.
    const int du = static_cast<int>(c.to_bitmap.m[0][2]), dv = static_cast<int>(c.to_bitmap.m[1][2]);
    const int x0 = std::max(s.x0, -du), x1 = std::min(s.x1, t.width - du);
    const int y0 = std::max(s.y0, -dv), y1 = std::min(s.y1, t.height - dv);
    for (int y = y0; y < y1; ++y) {
        uint32_t* out = target.pixels.data() + static_cast<size_t>(y) * target.width;
        const uint32_t* in = src.data() + static_cast<size_t>(y + dv) * t.width + du;
        const uint32_t* mask_row =
            Masked ? c.mask->keyed.data() + static_cast<size_t>(y - c.mask_y) * c.mask->width - c.mask_x : nullptr;
        for (int x = x0; x < x1; ++x) {
            if (Masked && !(mask_row[x] >> 24)) continue;
            const uint32_t p = in[x];
            if (p >> 24 == 255)
                out[x] = p;
            else if (p)
                out[x] = over(p, out[x]);
        }
    }
}

// Any affine map, sampled in 16.16 fixed point.
template <bool Bilinear, bool Masked>
void draw_mapped(Image& target, const DrawCommand& c, const std::vector<uint32_t>& src, const Span& s) {
    const Texture& t = *c.texture;
    const Map m(c.to_bitmap);
    constexpr double one = 65536.0;
    // Steps along one picture row: each x advances u and v by the map's first column.
    const int64_t dux = std::llround(m.a * one), dvx = std::llround(m.d * one);
    const int64_t tw = t.width, th = t.height;
    const uint32_t* texels = src.data();
    for (int y = s.y0; y < s.y1; ++y) {
        uint32_t* out = target.pixels.data() + static_cast<size_t>(y) * target.width;
        const uint32_t* mask_row =
            Masked ? c.mask->keyed.data() + static_cast<size_t>(y - c.mask_y) * c.mask->width - c.mask_x : nullptr;
        // Sampling is at the pixel centre, hence the half-pixel offsets.
        const double cx = s.x0 + 0.5, cy = y + 0.5;
        int64_t u = std::llround((m.a * cx + m.b * cy + m.c) * one);
        int64_t v = std::llround((m.d * cx + m.e * cy + m.f) * one);
        // Subtracting half a texel makes the integer part the upper-left of the four neighbours
        // and the fraction their weight.
        if (Bilinear) u -= 32768, v -= 32768;
        for (int x = s.x0; x < s.x1; ++x, u += dux, v += dvx) {
            if (Masked && !(mask_row[x] >> 24)) continue;
            const int64_t iu = u >> 16, iv = v >> 16;
            uint32_t p;
            if (!Bilinear) {
                // Casting to unsigned turns negative indices into huge values, so one comparison
                // rejects both edges.
                if (static_cast<uint64_t>(iu) >= static_cast<uint64_t>(tw) || static_cast<uint64_t>(iv) >= static_cast<uint64_t>(th))
                    continue;
                p = texels[iv * tw + iu];
            } else {
                // Index -1 is accepted so that pixels past the edge blend toward the zeros
                // supplied outside the texture.
                if (iu < -1 || iv < -1 || iu >= tw || iv >= th) continue;
                uint32_t q00, q10, q01, q11;
                if (iu >= 0 && iv >= 0 && iu + 1 < tw && iv + 1 < th) {
                    const uint32_t* q = texels + iv * tw + iu;
                    q00 = q[0], q10 = q[1], q01 = q[tw], q11 = q[tw + 1];
                } else {
                    auto at = [&](int64_t a, int64_t b) -> uint32_t {
                        return (a < 0 || b < 0 || a >= tw || b >= th) ? 0u : texels[b * tw + a];
                    };
                    q00 = at(iu, iv), q10 = at(iu + 1, iv), q01 = at(iu, iv + 1), q11 = at(iu + 1, iv + 1);
                }
                if (q00 == q10 && q00 == q01 && q00 == q11)
                    p = q00;  // flat neighbourhood: nothing to smooth
                else
                    p = blend4(q00, q10, q01, q11, static_cast<uint32_t>(u >> 8) & 0xFF, static_cast<uint32_t>(v >> 8) & 0xFF);
            }
            if (p >> 24 == 255)
                out[x] = p;
            else if (p)
                out[x] = over(p, out[x]);
        }
    }
}

void draw(Image& target, const DrawCommand& c) {
    const Texture& t = *c.texture;
    if (t.width == 0 || t.height == 0) return;
    const Span s = footprint(c, target.width, target.height);
    if (s.empty()) return;
    const std::vector<uint32_t>& src = c.transparent ? t.keyed : t.opaque;
    const Map m(c.to_bitmap);
    // Whole-pixel translations copy straight across, whatever the sampling.
    const bool integral = m.a == 1 && m.b == 0 && m.d == 0 && m.e == 1 && m.c == std::floor(m.c) &&
                          m.f == std::floor(m.f) && std::fabs(m.c) < 1e9 && std::fabs(m.f) < 1e9;
    const bool masked = c.mask != nullptr;
    // Six template instances fold the mask and filter choices out of the per-pixel loops.
    if (integral)
        masked ? draw_translated<true>(target, c, src, s) : draw_translated<false>(target, c, src, s);
    else if (c.bilinear)
        masked ? draw_mapped<true, true>(target, c, src, s) : draw_mapped<true, false>(target, c, src, s);
    else
        masked ? draw_mapped<false, true>(target, c, src, s) : draw_mapped<false, false>(target, c, src, s);
}

}  // namespace

void composite_handwritten(Image& target, const std::vector<DrawCommand>& commands) {
    for (const DrawCommand& c : commands) draw(target, c);
}

}  // namespace bench
