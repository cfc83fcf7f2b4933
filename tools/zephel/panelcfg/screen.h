// A panel.cfg laid out on the screen as the simulator lays it out, and drawn
// with the host's renderer: the library face of `zephel panel --cfg`, for
// any front end (a PNG, a live page).
//
//   const PanelCfg cfg = read_panel_cfg(path, module_gauges(host, "Rt_Zephel"));
//   const PanelView view = lay_out_screen(cfg, host, {1024, 768});
//   host.tick();
//   Surface picture = draw_panel_view(view, host);        // every visible window
//   if (auto hit = view.hit(x, y)) host.press(*hit->gauge->gauge, hit->x, hit->y);
//   // or one window at a time, or its unchanging part (draw_window below)
//
// Window rules. A window's size on the screen is window_size= (fractions of
// the screen) when given; otherwise its design size, the file= bitmap's
// pixels on a 640-pixel-wide screen (file_1024= on a 1024-pixel one; without
// a bitmap size_mm=, else the extent of its gauges) scaled to the screen's
// width and by window_size_ratio=. It sits at window_pos= (fractions) when
// given, else at its position= on the 3 x 3 screen grid (0 top left, 7
// bottom centre; 0 when neither is given). Gauge positions and sizes are in
// the window's units, size_mm= (a missing height follows the window's
// shape), else the bitmap's pixels. A gauge without a width takes its
// default size in those units; without a height it keeps its picture's
// shape. Windows are drawn in number order, Window00 first and so lowest;
// gauges in number order, each cut at its window's edge; pure black in a background is transparent, as
// in the simulator, where the outside view shows through it. Only what the
// screen shows is drawn: a window far larger than the screen costs what
// the screen costs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "tools/zephel/panelcfg/reader.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

struct ScreenSize {
    int width = 1024, height = 768;
};

// Whole screen pixels: columns x .. x+width-1, rows y .. y+height-1.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    // The pixels both cover (empty when none).
    ScreenRect operator&(const ScreenRect& o) const;
};

struct PlacedGauge {
    int number = 0, line = 0;   // gaugeNN and its line in the panel.cfg
    std::string label;          // "module!gauge" as written
    GaugeOwner owner = GaugeOwner::Foreign;
    const Gauge* gauge = nullptr;  // the module's gauge when owner is ThisModule
    int picture_width = 0, picture_height = 0;  // its own picture's pixels
    ScreenRect rect;
    bool size_known = true;  // false: a foreign gauge without a width, drawn at a stand-in size
};

struct PlacedWindow {
    int number = 0;
    std::string title, ident;
    bool visible = true;
    ScreenRect rect;
    ScreenRect shown;  // the part of rect on the screen, what is drawn of it
    double units_width = 0, units_height = 0;  // the window's coordinate space
    std::optional<Rgb> background_color;
    // The bitmap drawn for this screen, its black see-through; shared by
    // the windows that name the same file.
    std::shared_ptr<const Image> background;
    std::vector<PlacedGauge> gauges;  // in drawing order
};

struct PanelHit {
    const PlacedWindow* window = nullptr;
    const PlacedGauge* gauge = nullptr;
    int x = 0, y = 0;  // in the gauge's own picture pixels
};

// What a screen point shows on top: the topmost visible window there (none:
// the outside view) and its topmost gauge there (none: the window's own
// background), of whatever module.
struct PanelSpot {
    const PlacedWindow* window = nullptr;
    const PlacedGauge* gauge = nullptr;
};

struct PanelView {
    ScreenSize screen;
    std::vector<PlacedWindow> windows;  // every window, drawing order; hidden ones are not drawn
    PanelSpot topmost(int x, int y) const;
    // The topmost gauge of the module under a screen point, for clicks;
    // nothing when a window without one of them covers the point.
    std::optional<PanelHit> hit(int x, int y) const;
};

ModuleGauges module_gauges(const Host& host, const std::string& module_name);

PanelView lay_out_screen(const PanelCfg& cfg, Host& host, ScreenSize screen);

// The whole screen: the outside view, then every visible window.
Surface draw_panel_view(const PanelView& view, Host& host);
// The outside view alone, what shows where no window is (and through a
// background's black).
Surface draw_outside_view(ScreenSize screen);
enum class WindowContent {
    Everything,
    // The background and other modules' stand-ins only: what never changes,
    // for a front end that lays the module's gauges over it itself
    // (each at its rect, from host.render) and redraws only those.
    WithoutModuleGauges,
};
// A gauge picture with no pixel drawn (the slat control): where it is
// placed, a dashed outline shows where it sits.
bool draws_nothing(const Image& picture);

// One window alone, its part on the screen (`shown`; transparent where it is).
Surface draw_window(const PlacedWindow& window, Host& host, WindowContent content = WindowContent::Everything);

}  // namespace zephel::cli
