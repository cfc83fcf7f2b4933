// The module's needles as the host sees them: the gauges' own records,
// linked natively as the native backend links them and read once through the
// host's model, turned by the host's needle rule. Dials are drawn from these,
// so that each mark stands where the needle points at its value.
#pragma once

#include <cstdint>
#include <string_view>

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

}  // namespace artgen
