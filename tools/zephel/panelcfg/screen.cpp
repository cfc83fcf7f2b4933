#include "tools/zephel/panelcfg/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "tools/common/gradient.h"
#include "tools/zephel/output/errors.h"

namespace zephel::cli {

namespace {

// The screen widths the two background bitmaps are drawn for.
constexpr double kFileScreenWidth = 640.0;
constexpr double kFile1024ScreenWidth = 1024.0;
// A foreign gauge given without a width: its own size is unknown here.
constexpr int kStandInUnits = 50;

// Screen pixels are kept well inside int, however far off the screen a
// panel.cfg puts a window or gauge.
constexpr double kFarOff = 1 << 24;

// Cairo keeps device coordinates in 24.8 fixed point, about 8 million
// pixels either way. A rectangle reaching farther from the area drawn is
// cut to that area grown by a margin, so that its cut edges stay out of
// sight (only where a dashed outline's dashes fall may change).
constexpr int kCairoReach = 1 << 20;

int round_px(double v) { return static_cast<int>(std::lround(std::clamp(v, -kFarOff, kFarOff))); }

ScreenRect rect_between(double x0, double y0, double x1, double y1) {
    const int left = round_px(x0), top = round_px(y0);
    return {left, top, std::max(1, round_px(x1) - left), std::max(1, round_px(y1) - top)};
}

void set_rgb(cairo_t* cr, uint32_t rgb, double alpha = 1.0) {
    cairo_set_source_rgba(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

// The window's design size in pixels of a `reference`-wide screen.
struct DesignSize {
    double width = 0, height = 0, reference = kFileScreenWidth;
};

DesignSize design_size(const CfgWindow& w) {
    if (w.file.picture) return {double(w.file.picture->width), double(w.file.picture->height), kFileScreenWidth};
    if (w.file_1024.picture)
        return {double(w.file_1024.picture->width), double(w.file_1024.picture->height), kFile1024ScreenWidth};
    if (w.size_mm_width) {
        const double width = *w.size_mm_width;
        return {width, w.size_mm_height ? double(*w.size_mm_height) : width * 3.0 / 4.0, kFileScreenWidth};
    }
    double right = 0, bottom = 0;
    for (const CfgGauge& g : w.gauges) {
        right = std::max(right, double(g.x + g.width.value_or(kStandInUnits)));
        bottom = std::max(bottom, double(g.y + g.height.value_or(g.width.value_or(kStandInUnits))));
    }
    return {std::max(right, 100.0), std::max(bottom, 100.0), kFileScreenWidth};
}

ScreenRect place_window(const CfgWindow& w, ScreenSize screen) {
    double width, height;
    if (w.window_size) {
        width = w.window_size->first * screen.width;
        height = w.window_size->second * screen.height;
    } else {
        const DesignSize d = design_size(w);
        const double scale = screen.width / d.reference * w.window_size_ratio;
        width = d.width * scale;
        height = d.height * scale;
    }
    double x, y;
    if (w.window_pos) {
        x = w.window_pos->first * screen.width;
        y = w.window_pos->second * screen.height;
    } else {
        const int p = w.position.value_or(0);
        const double free_x = screen.width - width, free_y = screen.height - height;
        x = (p % 3) * free_x / 2;
        y = (p / 3) * free_y / 2;
    }
    return rect_between(x, y, x + width, y + height);
}

ScreenRect within_reach(const ScreenRect& r, const ScreenRect& area) {
    const auto far = [](int64_t v, int64_t from) { return std::llabs(v - from) >= kCairoReach; };
    if (!far(r.x, area.x) && !far(r.y, area.y) && !far(int64_t{r.x} + r.width, area.x) &&
        !far(int64_t{r.y} + r.height, area.y))
        return r;
    return r & ScreenRect{area.x - 8, area.y - 8, area.width + 16, area.height + 16};
}

// The picture without a copy: Cairo's ARGB32 is the host's pixel format,
// and a source is only read.
Surface surface_over(const Image& picture) {
    return Surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(picture.pixels.data())), CAIRO_FORMAT_ARGB32,
        picture.width, picture.height, picture.width * 4));
}

// The picture scaled onto `r`, drawn only where `area` is.
void paint_picture(cairo_t* cr, const Image& picture, const ScreenRect& r, const ScreenRect& area) {
    const ScreenRect seen = r & area;
    if (picture.width <= 0 || picture.height <= 0 || seen.empty()) return;
    const Surface s = surface_over(picture);
    cairo_save(cr);
    cairo_rectangle(cr, seen.x, seen.y, seen.width, seen.height);
    cairo_clip(cr);
    cairo_translate(cr, r.x, r.y);
    cairo_scale(cr, double(r.width) / picture.width, double(r.height) / picture.height);
    cairo_set_source_surface(cr, s.get(), 0, 0);
    const bool enlarging = r.width >= picture.width;
    cairo_pattern_set_filter(cairo_get_source(cr), enlarging ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Pure black is the simulator's see-through colour in panel backgrounds.
std::shared_ptr<const Image> keyed(const Image& opaque) {
    auto out = std::make_shared<Image>(opaque);
    const uint32_t black = pack_argb(0, 0, 0, 255);
    for (uint32_t& p : out->pixels)
        if (p == black) p = 0;
    return out;
}

void outline(cairo_t* cr, const ScreenRect& r, uint32_t rgb, bool dashed) {
    if (r.empty()) return;
    cairo_save(cr);
    const double dash = 3.0;
    if (dashed) cairo_set_dash(cr, &dash, 1, 0);
    cairo_set_line_width(cr, 1.0);
    set_rgb(cr, rgb);
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Another module's gauge, or a misspelt one of ours: a tinted box with its
// name, as the simulator would have something there (or nothing).
void stand_in(cairo_t* cr, const PlacedGauge& g, const ScreenRect& area) {
    const bool unknown = g.owner == GaugeOwner::Unknown;
    const uint32_t ink = unknown ? 0xE0503C : 0xD8D0B0;
    cairo_save(cr);
    set_rgb(cr, unknown ? 0x501810 : 0x20242A, 0.55);
    const ScreenRect seen = g.rect & area;
    cairo_rectangle(cr, seen.x, seen.y, seen.width, seen.height);
    cairo_fill(cr);
    outline(cr, within_reach(g.rect, area), ink, !g.size_known);
    const ScreenRect inside = within_reach({g.rect.x + 1, g.rect.y + 1, g.rect.width - 2, g.rect.height - 2}, area);
    // The name is written from the top left corner: out of reach, out of sight.
    if (inside.empty() || inside.x != g.rect.x + 1 || inside.y != g.rect.y + 1) {
        cairo_restore(cr);
        return;
    }
    cairo_rectangle(cr, inside.x, inside.y, inside.width, inside.height);
    cairo_clip(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, std::clamp(g.rect.width / 9.0, 7.0, 12.0));
    set_rgb(cr, ink);
    const std::string first = unknown ? "unknown gauge" : g.label.substr(0, g.label.find('!'));
    const std::string second = unknown ? g.label : (g.label.find('!') == std::string::npos
                                                        ? std::string()
                                                        : g.label.substr(g.label.find('!') + 1));
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_move_to(cr, g.rect.x + 3, g.rect.y + 3 + fe.ascent);
    cairo_show_text(cr, first.c_str());
    cairo_move_to(cr, g.rect.x + 3, g.rect.y + 3 + fe.ascent + fe.height);
    cairo_show_text(cr, second.c_str());
    cairo_restore(cr);
}

// Each gauge's picture, rendered once for all its places in one drawing.
using Pictures = std::map<const Gauge*, Image>;

// The window, drawn only where `area` (the screen, or the part of it drawn)
// shows it.
void draw_window_at(cairo_t* cr, const PlacedWindow& w, Host& host, WindowContent content, const ScreenRect& area,
                    Pictures& pictures) {
    // A window is a surface of its own: what lies outside it is not shown,
    // and not clickable either (PanelView::topmost).
    const ScreenRect seen = w.rect & area;
    if (seen.empty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, seen.x, seen.y, seen.width, seen.height);
    cairo_clip(cr);
    if (w.background_color) {
        cairo_set_source_rgb(cr, w.background_color->r / 255.0, w.background_color->g / 255.0,
                             w.background_color->b / 255.0);
        cairo_rectangle(cr, seen.x, seen.y, seen.width, seen.height);
        cairo_fill(cr);
    }
    if (w.background) paint_picture(cr, *w.background, w.rect, seen);
    for (const PlacedGauge& g : w.gauges) {
        if ((g.rect & seen).empty()) continue;
        if (g.owner != GaugeOwner::ThisModule) {
            stand_in(cr, g, seen);
            continue;
        }
        if (content == WindowContent::WithoutModuleGauges) continue;
        auto picture = pictures.find(g.gauge);
        if (picture == pictures.end()) picture = pictures.emplace(g.gauge, host.render(*g.gauge)).first;
        paint_picture(cr, picture->second, g.rect, seen);
        // A gauge that draws nothing (the slat control) still shows where it sits.
        if (draws_nothing(picture->second)) outline(cr, within_reach(g.rect, seen), 0x9A9480, true);
    }
    cairo_restore(cr);
}

Surface blank(int width, int height) {
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
        throw Failure("cannot make a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
    return s;
}

}  // namespace

ScreenRect ScreenRect::operator&(const ScreenRect& o) const {
    const int64_t left = std::max(x, o.x), top = std::max(y, o.y);
    const int64_t right = std::min(int64_t{x} + width, int64_t{o.x} + o.width);
    const int64_t bottom = std::min(int64_t{y} + height, int64_t{o.y} + o.height);
    if (right <= left || bottom <= top) return {static_cast<int>(left), static_cast<int>(top), 0, 0};
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
            static_cast<int>(bottom - top)};
}

bool draws_nothing(const Image& picture) {
    return std::all_of(picture.pixels.begin(), picture.pixels.end(), [](uint32_t p) { return (p >> 24) == 0; });
}

ModuleGauges module_gauges(const Host& host, const std::string& module_name) {
    ModuleGauges m;
    m.module = module_name;
    for (const Gauge& g : host.module().gauges) m.gauges.push_back(g.name);
    return m;
}

PanelView lay_out_screen(const PanelCfg& cfg, Host& host, ScreenSize screen) {
    PanelView view;
    view.screen = screen;
    // Each bitmap keyed once, however many windows show it.
    std::map<const Image*, std::shared_ptr<const Image>> keyed_pictures;
    const auto keyed_once = [&](const std::shared_ptr<const Image>& opaque) {
        auto& k = keyed_pictures[opaque.get()];
        if (!k) k = keyed(*opaque);
        return k;
    };
    for (const CfgWindow& w : cfg.windows) {
        PlacedWindow p;
        p.number = w.number;
        p.title = w.title;
        p.ident = w.ident;
        p.visible = w.visible;
        p.rect = place_window(w, screen);
        p.shown = p.rect & ScreenRect{0, 0, screen.width, screen.height};
        p.background_color = w.background_color;
        // The sharper bitmap where the screen is wide enough for it.
        if (w.file_1024.picture && (screen.width >= kFile1024ScreenWidth || !w.file.picture))
            p.background = keyed_once(w.file_1024.picture);
        else if (w.file.picture)
            p.background = keyed_once(w.file.picture);

        const DesignSize d = design_size(w);
        const Image* own_units = w.file.picture ? &*w.file.picture : w.file_1024.picture ? &*w.file_1024.picture : nullptr;
        p.units_width = w.size_mm_width ? *w.size_mm_width : own_units ? own_units->width : d.width;
        p.units_height = w.size_mm_height                   ? double(*w.size_mm_height)
                         : w.size_mm_width || !own_units    ? p.units_width * p.rect.height / p.rect.width
                                                            : double(own_units->height);
        const double sx = p.rect.width / p.units_width, sy = p.rect.height / p.units_height;

        for (const CfgGauge& g : w.gauges) {
            PlacedGauge pg;
            pg.number = g.number;
            pg.line = g.line;
            pg.label = g.label();
            pg.owner = g.owner;
            double width, height;
            if (g.owner == GaugeOwner::ThisModule) {
                pg.gauge = &host.gauge(g.gauge);
                const auto [pw, ph] = host.picture_size(*pg.gauge);
                pg.picture_width = pw;
                pg.picture_height = ph;
                width = g.width.value_or(static_cast<int>(pg.gauge->default_size_mm));
                height = g.height ? double(*g.height) : width * ph / std::max(1, pw);
            } else {
                pg.size_known = g.width.has_value();
                width = g.width.value_or(kStandInUnits);
                height = g.height.value_or(static_cast<int>(width));
            }
            const double x = p.rect.x + g.x * sx, y = p.rect.y + g.y * sy;
            pg.rect = rect_between(x, y, x + width * sx, y + height * sy);
            p.gauges.push_back(std::move(pg));
        }
        view.windows.push_back(std::move(p));
    }
    return view;
}

PanelSpot PanelView::topmost(int x, int y) const {
    for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        if (!w->visible || !w->rect.contains(x, y)) continue;
        for (auto g = w->gauges.rbegin(); g != w->gauges.rend(); ++g)
            if (g->rect.contains(x, y)) return {&*w, &*g};
        return {&*w, nullptr};
    }
    return {};
}

std::optional<PanelHit> PanelView::hit(int x, int y) const {
    const PanelSpot spot = topmost(x, y);
    // The window's own background, or another module's gauge, takes the click.
    if (!spot.gauge || !spot.gauge->gauge) return std::nullopt;
    const PlacedGauge& g = *spot.gauge;
    // The gauge's picture pixel under the point's centre.
    const int gx = static_cast<int>(std::floor((x + 0.5 - g.rect.x) * g.picture_width / g.rect.width));
    const int gy = static_cast<int>(std::floor((y + 0.5 - g.rect.y) * g.picture_height / g.rect.height));
    return PanelHit{spot.window, &g, gx, gy};
}

namespace {

// The sky hazing down to the horizon, then the ground.
void paint_outside_view(cairo_t* cr, ScreenSize screen) {
    const double horizon = screen.height * 0.55;
    cairo_rectangle(cr, 0, 0, screen.width, horizon);
    gradient::apply(cr, cairo_pattern_create_linear(0, 0, 0, horizon), {{0, 0.40, 0.56, 0.76}, {1, 0.76, 0.82, 0.87}});
    cairo_rectangle(cr, 0, horizon, screen.width, screen.height - horizon);
    gradient::apply(cr, cairo_pattern_create_linear(0, horizon, 0, screen.height),
                    {{0, 0.47, 0.50, 0.40}, {1, 0.30, 0.36, 0.24}});
}

}  // namespace

Surface draw_outside_view(ScreenSize screen) {
    Surface s = blank(screen.width, screen.height);
    cairo_t* cr = cairo_create(s.get());
    paint_outside_view(cr, screen);
    cairo_destroy(cr);
    cairo_surface_flush(s.get());
    return s;
}

Surface draw_panel_view(const PanelView& view, Host& host) {
    Surface screen = blank(view.screen.width, view.screen.height);
    cairo_t* cr = cairo_create(screen.get());
    paint_outside_view(cr, view.screen);
    const ScreenRect whole{0, 0, view.screen.width, view.screen.height};
    Pictures pictures;
    for (const PlacedWindow& w : view.windows)
        if (w.visible) draw_window_at(cr, w, host, WindowContent::Everything, whole, pictures);
    cairo_destroy(cr);
    cairo_surface_flush(screen.get());
    return screen;
}

Surface draw_window(const PlacedWindow& window, Host& host, WindowContent content) {
    // A window wholly off the screen (none is, by the placing rules) is one see-through pixel.
    const ScreenRect area = window.shown.empty() ? ScreenRect{window.shown.x, window.shown.y, 1, 1} : window.shown;
    Surface s = blank(area.width, area.height);
    cairo_t* cr = cairo_create(s.get());
    cairo_translate(cr, -area.x, -area.y);
    Pictures pictures;
    draw_window_at(cr, window, host, content, area, pictures);
    cairo_destroy(cr);
    cairo_surface_flush(s.get());
    return s;
}

}  // namespace zephel::cli
