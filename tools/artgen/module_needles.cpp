#include "module_needles.h"

#include <cmath>

#include "host/native_backend.h"
#include "host/needle.h"

namespace artgen {

namespace {

const zephel::Module& linked_module() {
    static const zephel::NativeBackend backend;
    static const zephel::Module module = zephel::read_module(backend);
    return module;
}

const zephel::Element& find_needle(std::string_view gauge, uint32_t bitmap) {
    for (const zephel::Element& e : linked_module().gauge(gauge).elements)
        if (e.kind == ELEMENT_KIND_NEEDLE && e.bitmap == bitmap && !e.table.empty()) return e;
    throw zephel::HostError("gauge \"" + std::string(gauge) + "\" has no needle with bitmap " + std::to_string(bitmap) +
                            " and a table");
}

}  // namespace

ModuleNeedle::ModuleNeedle(std::string_view gauge, uint32_t bitmap) : needle_(find_needle(gauge, bitmap)) {}

double ModuleNeedle::direction(double value) const {
    // The table is not empty and a drawn value is a number: there is a travel.
    return zephel::wrap_degrees(zephel::needle_travel(needle_.table, pivot_x(), pivot_y(), value).value());
}

double ModuleNeedle::painted_direction(double value) const {
    // The bitmap's own direction turns to the needle's: a mark painted at p
    // shows at p - kNeedleBitmapDirection + direction(value), which is 0 (mod
    // 360) here. The turn back is taken to a billionth of a degree: the
    // rule's interpolation leaves noise in the last bits (55.000000000000007
    // for 305 on the heading card), which would move anti-aliased edges.
    const double back = zephel::wrap_degrees(-direction(value));
    return zephel::kNeedleBitmapDirection + std::round(back * 1e9) / 1e9;
}

NeedleDial::NeedleDial(std::string_view gauge, uint32_t bitmap)
    : needle(gauge, bitmap), cx(needle.pivot_x() + 0.5), cy(needle.pivot_y() + 0.5) {}

Point NeedleDial::at(double radius, double degrees) const { return dial_point(cx, cy, radius, degrees); }

void NeedleDial::radial_line(cairo_t* cr, double degrees, double r0, double r1, double width) const {
    draw_radial_line(cr, cx, cy, degrees, r0, r1, width);
}

void NeedleDial::scale_arc(cairo_t* cr, double from, double to, double radius, double width) const {
    double sweep = to - from;
    if (sweep <= 0) sweep += 360;
    cairo_set_line_width(cr, width);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, (from - 90) * M_PI / 180, (from + sweep - 90) * M_PI / 180);
    cairo_stroke(cr);
}

}  // namespace artgen
