/*
 * Draws the recurring parts of the instrument artwork with Cairo: centred text, push-buttons,
 * rods, balls, screws, dial marks and a square bezel. Each shape routine builds a path and hands a
 * newly created pattern to gradient::apply, which fills with it by default. That fill consumes the
 * path, so the next shape starts from an empty one. Dial helpers take directions as degrees
 * clockwise from straight up and turn them into pixel points through dial_point.
 */
#include "drawing.h"

#include <cmath>

namespace artgen {

void set_colour(cairo_t* cr, Colour c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void text_centred(cairo_t* cr, const char* text, double cx, double cy, double size, bool bold) {
    text_centred_in(cr, "DejaVu Sans", text, cx, cy, size, bold);
}

void text_centred_in(cairo_t* cr, const char* face, const char* text, double cx, double cy, double size,
                     bool bold) {
    cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    // Centres the ink box rather than the advance. For example, with width 20, x_bearing 1 and cx
    // 50, the origin lands at 39, so the ink spans 40 to 60. y_bearing is negative for text above
    // the baseline, so subtracting it moves the baseline down.
    cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, cy - ext.height / 2 - ext.y_bearing);
    cairo_show_text(cr, text);
}

void draw_push_button(cairo_t* cr, double left, double top, double width, double disc,
                      double shaft_top, double shaft_rows, const char* label) {
    // Shaft with a little shading so it reads as round stock.
    cairo_rectangle(cr, left, shaft_top, width, shaft_rows);
    // cairo_fill inside apply clears the shaft rectangle, so the disc's arc below does not join
    // onto it.
    gradient::apply(cr, cairo_pattern_create_linear(0, shaft_top, 0, shaft_top + shaft_rows),
                    {{0.0, 0.30, 0.30, 0.32}, stop(0.45, SHAFT_DARK), {1.0, 0.08, 0.08, 0.09}});

    // The disc hangs from `top`, independent of where the shaft rows lie.
    const double cx = left + width / 2, cy = top + disc / 2, r = disc / 2;
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    gradient::apply(cr, cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.3, r * 0.1, cx, cy, r),
                    {{0.0, 1.0, 1.0, 1.0}, stop(0.8, WHITE), {1.0, 0.70, 0.70, 0.68}});
    // Inset by half the 1.5 line width, so the grey ring covers radii r - 1.5 to r and stays
    // inside the disc.
    cairo_arc(cr, cx, cy, r - 0.75, 0, 2 * M_PI);
    cairo_set_line_width(cr, 1.5);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.44);
    cairo_stroke(cr);

    set_colour(cr, LETTER_DARK);
    // Label height is 36% of the disc diameter, e.g. about 7.2 for a 20-pixel disc.
    text_centred(cr, label, cx, cy, disc * 0.36, true);
}

void draw_rod(cairo_t* cr, double x0, double x1, double y0, double y1) {
    // Rows are inclusive, hence the +1. For y0 = 10 and y1 = 15, h = 6 and r = 3, so the end cap
    // is a half circle whose right edge reaches x1 + 1, the far edge of column x1.
    const double h = y1 - y0 + 1, r = h / 2;
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1 + 1 - r, y0);
    // With y down, sweeping from -π/2 to π/2 goes from top to bottom round the right-hand side.
    cairo_arc(cr, x1 + 1 - r, y0 + r, r, -M_PI / 2, M_PI / 2);
    cairo_line_to(cr, x0, y1 + 1);
    cairo_close_path(cr);
    gradient::apply(cr, cairo_pattern_create_linear(0, y0, 0, y1 + 1),
                    {{0.0, 0.62, 0.62, 0.60}, {0.35, 0.90, 0.90, 0.88}, {1.0, 0.55, 0.55, 0.53}});
}

void draw_ball(cairo_t* cr, double cx, double cy, double radius, Colour body, Colour rim) {
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    // The highlight sits a fixed 4 and 5 pixels up-left of centre, whatever the radius.
    gradient::apply(cr, cairo_pattern_create_radial(cx - 4, cy - 5, 1, cx, cy, radius),
                    {{0.0, 0.62, 0.62, 0.64}, stop(0.35, body), stop(1.0, rim)});
}

void draw_screw(cairo_t* cr, double cx, double cy, double radius, double slot_angle) {
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    gradient::apply(cr,
                    cairo_pattern_create_radial(cx - radius * 0.3, cy - radius * 0.3, radius * 0.1, cx, cy, radius),
                    {{0.0, 0.62, 0.60, 0.56}, {1.0, 0.25, 0.24, 0.22}});
    // Save and restore keep the translate and rotate from leaking into later drawing.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, slot_angle);
    // The slot is 1.7 radii long and 0.28 wide, centred on the head before rotation.
    cairo_rectangle(cr, -radius * 0.85, -radius * 0.14, radius * 1.7, radius * 0.28);
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.07);
    cairo_fill(cr);
    cairo_restore(cr);
}

Point dial_point(double cx, double cy, double radius, double degrees) {
    const double a = degrees * M_PI / 180.0;
    // y grows downward, so up is -cos. 90° gives (cx + r, cy) and 180° gives (cx, cy + r).
    return {cx + radius * std::sin(a), cy - radius * std::cos(a)};
}

void fill_lit_disc(cairo_t* cr, double cx, double cy, double radius, double spread, Colour lit, Colour shade) {
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    gradient::apply(cr, cairo_pattern_create_linear(cx - spread, cy - spread, cx + spread, cy + spread),
                    {stop(0.0, lit), stop(1.0, shade)});
}

void fill_matt_face(cairo_t* cr, double cx, double cy, double radius) {
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    gradient::apply(cr, cairo_pattern_create_radial(cx - 20, cy - 25, 10, cx, cy, radius),
                    {{0.0, 0.13, 0.13, 0.12}, {1.0, 0.06, 0.06, 0.06}});
}

void draw_radial_line(cairo_t* cr, double cx, double cy, double degrees, double r0, double r1, double width) {
    const Point a = dial_point(cx, cy, r0, degrees);
    const Point b = dial_point(cx, cy, r1, degrees);
    cairo_set_line_width(cr, width);
    // Butt caps stop the stroke exactly at r0 and r1 instead of extending past them by half the
    // width.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_stroke(cr);
}

void draw_square_bezel(cairo_t* cr, double w, double h, double corner_radius, double screw_inset,
                       double screw_radius) {
    // Traces a rounded rectangle inset by `inset` on every side. The corner radius shrinks by the
    // same inset, so inner and outer corners share their centres.
    auto rounded = [&](double inset) {
        const double r = corner_radius - inset;
        // Without a new sub-path, the first arc would be joined by a line from any current point.
        cairo_new_sub_path(cr);
        cairo_arc(cr, w - inset - r, inset + r, r, -M_PI / 2, 0);
        cairo_arc(cr, w - inset - r, h - inset - r, r, 0, M_PI / 2);
        cairo_arc(cr, inset + r, h - inset - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, inset + r, inset + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    };
    // Dark grey-brown enamel, a lighter rim where the light catches it.
    rounded(0);
    gradient::apply(cr, cairo_pattern_create_linear(0, 0, w, h), {{0.0, 0.42, 0.38, 0.33}, {1.0, 0.10, 0.09, 0.08}});
    // The inner fill leaves a 3-pixel band of the lighter outer gradient showing as the rim.
    rounded(3);
    gradient::apply(cr, cairo_pattern_create_linear(0, 0, w, h),
                    {{0.0, 0.29, 0.26, 0.22}, {0.6, 0.21, 0.19, 0.16}, {1.0, 0.16, 0.14, 0.12}});
    // Slot angles in radians, one per corner, in the order of `corners` below: top-left,
    // top-right, bottom-left, bottom-right.
    const double slots[4] = {0.6, 2.2, 1.1, 2.8};
    const Point corners[4] = {{screw_inset, screw_inset},
                              {w - screw_inset, screw_inset},
                              {screw_inset, h - screw_inset},
                              {w - screw_inset, h - screw_inset}};
    for (int i = 0; i < 4; ++i) {
        // A countersunk ring round each screw.
        cairo_arc(cr, corners[i].x, corners[i].y, screw_radius + 1.5, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.09, 0.08, 0.07);
        cairo_fill(cr);
        draw_screw(cr, corners[i].x, corners[i].y, screw_radius, slots[i]);
    }
}

}  // namespace artgen
