// The module's needles as the host sees them: the gauges' own records,
// linked natively as the native backend links them and read once through the
// host's model, turned by the host's needle rule. Dials are drawn from these,
// so that each mark stands where the needle points at its value.
#pragma once

#include <cstdint>
#include <string_view>

#include <cairo.h>

#include "drawing.h"
#include "host/model.h"

namespace artgen {

class ModuleNeedle {
public:
    // The needle of gauge `gauge` that draws bitmap `bitmap`. Throws
    // zephel::HostError when the module has no such needle.
    ModuleNeedle(std::string_view gauge, uint32_t bitmap);

    // The pivot pixel, on the gauge's background.
    double pivot_x() const { return needle_.position_x; }
    double pivot_y() const { return needle_.position_y; }

    // Degrees clockwise from straight up, in [0, 360), at which the needle
    // points when it shows `value`.
    double direction(double value) const;
    // Where on the needle's own bitmap, in degrees clockwise from straight up
    // about its pivot, a mark must be painted to stand straight up when the
    // needle shows `value` (a turning card): in [90, 450), measured on from
    // the bitmap's +x.
    double painted_direction(double value) const;

private:
    const zephel::Element& needle_;
};

// A dial drawn about a needle's pivot. Pixel (x, y) covers [x, x + 1) x
// [y, y + 1), so the dial's centre is the middle of the pivot pixel.
struct NeedleDial {
    NeedleDial(std::string_view gauge, uint32_t bitmap);

    // The point at `radius` from the centre along direction `degrees`.
    Point at(double radius, double degrees) const;
    // A straight mark along direction `degrees`, from radius r0 to r1.
    void radial_line(cairo_t* cr, double degrees, double r0, double r1, double width) const;
    // The arc at `radius` clockwise from direction `from` round to `to`,
    // stroked `width` wide: a scale's edge.
    void scale_arc(cairo_t* cr, double from, double to, double radius, double width) const;

    const ModuleNeedle needle;
    const double cx, cy;
};

}  // namespace artgen
