// Pictures the workbench hands out: a gauge picture scaled, and the panel
// sheet (gauges placed as on an instrument panel, each labelled), both as
// Cairo surfaces, and PNG files written whole or not at all.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/png.h"
#include "layout.h"
#include "tools/zephel/output/output_file.h"

namespace zephel::cli {

// Pixels per millimetre of the panel sheet at scale 1.
constexpr double PANEL_PX_PER_MM = 4.0;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The host's picture as a Cairo ARGB32 surface, scaled by `factor`
// (bilinear; 1 copies pixel for pixel).
Surface to_surface(const Image& image, double factor = 1.0);

// A surface's pixels as the PNG writer takes them (flushed first).
PixelRows rows_of(cairo_surface_t* surface);

// Writes a PNG into `out` and commits it; throws Failure naming the path.
void write_png(cairo_surface_t* surface, OutputFile& out);
// Writes a PNG to a file that must not exist yet (in a directory the run
// made itself).
void write_png_new_file(cairo_surface_t* surface, const std::filesystem::path& path);

// The gauges' shapes for the layout: name, default size, picture size.
std::vector<GaugeShape> gauge_shapes(Host& host, const std::vector<const Gauge*>& gauges);

class PanelSheet {
public:
    // `px_per_unit` pixels per panel unit (mm); `caption_strip` leaves room
    // under the panel for a line of text (the time in `play`).
    PanelSheet(Host& host, std::vector<const Gauge*> gauges, double px_per_unit, bool caption_strip = false);

    int width() const { return width_; }
    int height() const { return height_; }
    // Draws every gauge in its current state.
    Surface draw(const std::string& caption = "");

private:
    Host& host_;
    std::vector<const Gauge*> gauges_;
    PanelLayout layout_;
    double scale_;
    bool caption_strip_;
    int width_ = 0, height_ = 0;
};

}  // namespace zephel::cli
