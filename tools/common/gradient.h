// Cairo gradients as the pictures use them: a pattern with its colour stops
// made the source of one drawing operation, then let go.
#pragma once

#include <cairo.h>

#include <initializer_list>

namespace gradient {

struct Stop {
    double offset, r, g, b, alpha = 1.0;
};

// Adds `stops` to `pattern` (a new linear or radial one), draws the current
// path or the whole clip with it through `op` (cairo_fill, cairo_fill_preserve,
// cairo_stroke, cairo_paint) and releases the pattern.
inline void apply(cairo_t* cr, cairo_pattern_t* pattern, std::initializer_list<Stop> stops,
                  void (*op)(cairo_t*) = cairo_fill) {
    for (const Stop& s : stops) cairo_pattern_add_color_stop_rgba(pattern, s.offset, s.r, s.g, s.b, s.alpha);
    cairo_set_source(cr, pattern);
    op(cr);
    cairo_pattern_destroy(pattern);
}

}  // namespace gradient
