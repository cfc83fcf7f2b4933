/*
 * Builds a sample panel for a module and writes it to a folder. It lays the module's gauges out in
 * rows and centres them on a panel shaped for the lower half of a 4:3 screen. It then draws a
 * background with Cairo, quantises it onto a 256-colour palette, and writes the matching panel.cfg
 * text. In make_sample_panel the placements are shifted before draw_background and cfg_text run,
 * because both read them. SampleFolder creates the folder and two OutputFiles; write fills and
 * commits both, and a SampleFolder that never wrote tries to remove the folders it created.
 */
#include "tools/zephel/panelcfg/sample_panel.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/stat.h>

#include "tools/common/gradient.h"
#include "tools/zephel/output/errors.h"
#include "host/regular_file.h"
#include "tools/zephel/output/output_file.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

namespace {

// The window fills the lower half of a 4:3 screen, so its shape is 8:3.
constexpr double kWindowWidth = 1.0, kWindowHeight = 0.5;
// The screen's width over its height, used to turn the window's screen fractions into a panel
// shape.
constexpr double kScreenAspect = 4.0 / 3.0;
constexpr int kMargin = 5;                   // units around the gauge rows
constexpr int kBitmapWidth = 1024;           // pixels: sharp on a 1024-wide screen
// Palette indices 0..191 hold the grey ramp and 192..255 the 64 creams.
constexpr int kGreyShades = 192;             // palette: panel greys, then label creams

const char* const kBackgroundFile = kSampleBackgroundFile;

// Panel colours: the cockpit's dark grey (RLM 66) and its cream lettering.
// Pure black is the simulator's see-through colour, so the darkest shade
// stays just above it.
constexpr double kGreyDark[3] = {0.047, 0.051, 0.055}, kGreyLight[3] = {0.70, 0.72, 0.73};
constexpr double kCreamDark[3] = {0.30, 0.27, 0.20}, kCreamLight[3] = {0.95, 0.92, 0.80};

// Packs the colour a fraction t of the way from dark to light as 0xRRGGBB, red shifted highest; t
// = 0 on the greys gives 12, 13, 14, that is 0x0C0D0E.
uint32_t ramp(const double dark[3], const double light[3], double t) {
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c)
        rgb = rgb << 8 | static_cast<uint32_t>(std::lround(255 * (dark[c] + (light[c] - dark[c]) * t)));
    return rgb;
}

// Quantises the Cairo drawing onto the two ramps: warm pixels to the
// creams, the rest to the greys, each by its lightness.
Bitmap quantise(cairo_surface_t* s) {
    Bitmap p;
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    // 256 - 192 = 64 cream shades.
    const int creams = 256 - kGreyShades;
    for (int i = 0; i < kGreyShades; ++i) p.palette[i] = ramp(kGreyDark, kGreyLight, i / double(kGreyShades - 1));
    for (int i = 0; i < creams; ++i) p.palette[kGreyShades + i] = ramp(kCreamDark, kCreamLight, i / double(creams - 1));
    // Cairo must finish pending drawing before its pixel data is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        // Rows start every stride bytes, which may be more than width * 4.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < p.width; ++x) {
            // In Cairo's RGB24 format each pixel is a 32-bit word with red in bits 16-23 and the
            // top byte unused.
            const int r = row[x] >> 16 & 0xFF, g = row[x] >> 8 & 0xFF, b = row[x] & 0xFF;
            const double lightness = (0.299 * r + 0.587 * g + 0.114 * b) / 255.0;
            // The maker's plate, 204, 194, 158, has red 46 above blue and so goes to the creams;
            // the greys differ by only a few steps.
            const bool warm = r - b > 40;
            const double* dark = warm ? kCreamDark : kGreyDark;
            const double* light = warm ? kCreamLight : kGreyLight;
            const double dark_l = 0.299 * dark[0] + 0.587 * dark[1] + 0.114 * dark[2];
            const double light_l = 0.299 * light[0] + 0.587 * light[1] + 0.114 * light[2];
            // Places the pixel's lightness between the ramp's two ends, clamped so anything darker
            // or lighter than the ramp lands on its first or last shade.
            const double t = std::clamp((lightness - dark_l) / (light_l - dark_l), 0.0, 1.0);
            const int shades = warm ? creams : kGreyShades;
            p.pixels[static_cast<size_t>(y) * p.width + x] =
                static_cast<uint8_t>((warm ? kGreyShades : 0) + std::lround(t * (shades - 1)));
        }
    }
    return p;
}

// A filled screw head with a dark rim and a slanted slot across it, radius r in panel units.
void screw(cairo_t* cr, double x, double y, double r) {
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.36, 0.38, 0.39);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.12, 0.13, 0.14);
    cairo_set_line_width(cr, r * 0.25);
    cairo_stroke(cr);
    cairo_move_to(cr, x - r * 0.7, y + r * 0.3);
    cairo_line_to(cr, x + r * 0.7, y - r * 0.3);
    cairo_stroke(cr);
}

Bitmap draw_background(const SamplePanel& panel, Host& host) {
    const int width = kBitmapWidth;
    // Keeps the panel's shape: a 300 by 100 panel gives 1024 by 341 pixels.
    const int height = static_cast<int>(std::lround(double(kBitmapWidth) * panel.height_mm / panel.width_mm));
    Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(s.get());
    // From here on everything is drawn in panel units, the same units as the placements.
    cairo_scale(cr, double(width) / panel.width_mm, double(height) / panel.height_mm);
    const double w = panel.width_mm, h = panel.height_mm;

    // Sheet metal, lit from above, with a darker coaming along the top.
    gradient::apply(cr, cairo_pattern_create_linear(0, 0, 0, h), {{0, 0.27, 0.29, 0.30}, {1, 0.19, 0.20, 0.21}},
                    cairo_paint);
    cairo_rectangle(cr, 0, 0, w, 3.5);
    cairo_set_source_rgb(cr, 0.11, 0.12, 0.13);
    cairo_fill(cr);
    cairo_rectangle(cr, 0, 3.5, w, 0.6);
    cairo_set_source_rgb(cr, 0.38, 0.40, 0.41);
    cairo_fill(cr);

    // Every instrument's shadow on the metal: its own outline, from the
    // picture's coverage, cast down and to the right.
    for (const Placement& p : panel.layout.gauges) {
        // Each gauge is rendered only so that its picture's coverage can serve as a shadow mask;
        // empty pictures cast none.
        const Image picture = host.render(host.gauge(p.name));
        if (picture.width <= 0 || picture.height <= 0) continue;
        const Surface silhouette = to_surface(picture);
        cairo_save(cr);
        // The shadow sits 0.9 units right and 1.2 units down from the gauge.
        cairo_translate(cr, p.x + 0.9, p.y + 1.2);
        // Stretches the picture to the size the gauge is placed at.
        cairo_scale(cr, double(p.width) / picture.width, double(p.height) / picture.height);
        cairo_set_source_rgba(cr, 0.06, 0.065, 0.07, 0.85);
        cairo_mask_surface(cr, silhouette.get(), 0, 0);
        cairo_restore(cr);
    }
    // Four screws, 4 units in from each side, just below the coaming and 3.5 units above the
    // bottom edge.
    for (double x : {4.0, w - 4.0})
        for (double y : {7.5, h - 3.5}) screw(cr, x, y, 1.3);

    // The maker's plate, bottom right.
    const double plate_w = 34, plate_h = 7, plate_x = w - plate_w - 10, plate_y = h - plate_h - 2.5;
    cairo_rectangle(cr, plate_x, plate_y, plate_w, plate_h);
    cairo_set_source_rgb(cr, 0.80, 0.76, 0.62);
    cairo_fill(cr);
    cairo_rectangle(cr, plate_x + 0.6, plate_y + 0.6, plate_w - 1.2, plate_h - 1.2);
    cairo_set_source_rgb(cr, 0.33, 0.30, 0.22);
    cairo_set_line_width(cr, 0.3);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 4.0);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "Rt Zephel", &ext);
    // Centres the text across the plate by its advance and roughly down it by its ink height.
    cairo_move_to(cr, plate_x + (plate_w - ext.x_advance) / 2, plate_y + plate_h / 2 + ext.height / 2);
    cairo_show_text(cr, "Rt Zephel");
    cairo_destroy(cr);
    return quantise(s.get());
}

// Lines end in CR LF, as Windows tools expect a panel.cfg to.
std::string cfg_text(const SamplePanel& panel, const std::string& module_name) {
    std::string s;
    char line[256];
    const auto add = [&](const std::string& text) { s += text + "\r\n"; };
    add("// Sample panel for " + module_name + ".gau: its nine gauges on a main panel");
    add("// filling the lower half of the screen. Written by zephel panelcfg --out.");
    add("");
    add("[Window Titles]");
    add("Window00=Main Panel");
    add("");
    add("[Window00]");
    add(std::string("file=") + panel.background_file);
    std::snprintf(line, sizeof line, "size_mm=%d,%d", panel.width_mm, panel.height_mm);
    add(line);
    add("position=7");
    std::snprintf(line, sizeof line, "window_size=%.3f,%.3f", kWindowWidth, kWindowHeight);
    add(line);
    // With a height of 0.5 this puts the window's top at 0.5, so the window fills the bottom half.
    std::snprintf(line, sizeof line, "window_pos=%.3f,%.3f", 0.0, 1.0 - kWindowHeight);
    add(line);
    add("visible=1");
    add("ident=MAIN_PANEL");
    add("");
    int n = 0;
    for (const Placement& p : panel.layout.gauges) {
        // Gauges are numbered from 00 in layout order, each with its top-left corner, width and
        // height.
        std::snprintf(line, sizeof line, "gauge%02d=%s!%s, %d,%d,%d,%d", n++, module_name.c_str(), p.name.c_str(), p.x,
                      p.y, p.width, p.height);
        add(line);
    }
    add("");
    // The outside view above the panel: the simulator's 8192 x 6144 screen units.
    add("[Default View]");
    add("X=0");
    add("Y=0");
    add("SIZE_X=8192");
    // The outside view takes the rest of the screen: 6144 * 0.5 = 3072 units.
    std::snprintf(line, sizeof line, "SIZE_Y=%d", static_cast<int>(std::lround(6144 * (1.0 - kWindowHeight))));
    add(line);
    return s;
}

}  // namespace

SamplePanel make_sample_panel(Host& host, const std::string& module_name) {
    std::vector<const Gauge*> gauges;
    for (const Gauge& g : host.module().gauges) gauges.push_back(&g);
    const PanelLayout rows = lay_out_panel(gauge_shapes(host, gauges));

    SamplePanel panel;
    panel.height_mm = rows.height + 2 * kMargin;
    // 1 / 0.5 * 4/3 = 8/3, about 2.67 panel units across for each unit down.
    const double shape = kWindowWidth / kWindowHeight * kScreenAspect;  // width over height on the screen
    // A 100-unit-high panel is at least 267 wide, or wider when the rows need more room.
    panel.width_mm = std::max(rows.width + 2 * kMargin, static_cast<int>(std::lround(panel.height_mm * shape)));
    // The rows centred across the panel.
    const int dx = (panel.width_mm - rows.width) / 2, dy = kMargin;
    panel.layout = rows;
    // The layout now spans the whole panel, margins included.
    panel.layout.width = panel.width_mm;
    panel.layout.height = panel.height_mm;
    for (Placement& p : panel.layout.gauges) p.x += dx, p.y += dy;
    panel.background_file = kBackgroundFile;
    panel.background = draw_background(panel, host);
    panel.cfg_text = cfg_text(panel, module_name);
    return panel;
}

SampleFolder::SampleFolder(std::filesystem::path dir, const InputFiles& inputs)
    : dir_(std::move(dir)) {
    namespace fs = std::filesystem;
    if (dir_.empty()) throw Failure("--out names no folder; give a folder for the sample panel, e.g. \"My Panel\"");
    std::error_code ec;
    // The folders missing on the way to DIR, made here and so removable here.
    for (fs::path p = dir_; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        made_.insert(made_.begin(), p);
        // The root is its own parent; stop there rather than loop.
        if (p == p.parent_path()) break;
    }
    // With nothing missing, DIR exists, so it must already be a folder.
    if (made_.empty() && !fs::is_directory(dir_, ec)) {
        struct stat st {};
        const std::string kind = ::stat(dir_.c_str(), &st) == 0 ? file_kind(st.st_mode) : "not a folder";
        throw Failure(dir_.string() + ": is " + kind + "; give a folder, existing or new, for the sample panel");
    }
    // Creates every folder listed in made_.
    fs::create_directories(dir_, ec);
    if (ec) {
        const std::string why = ec.message();
        throw Failure(dir_.string() + ": cannot make the folder (" + why + ")");
    }
    // Both files are opened only after the folder exists.
    picture_ = std::make_unique<OutputFile>(dir_ / kSampleBackgroundFile, inputs);
    cfg_ = std::make_unique<OutputFile>(dir_ / "panel.cfg", inputs);
}

SampleFolder::~SampleFolder() {
    // Closing the output files first takes away any temporary files, so the folders can be empty
    // when removed.
    picture_.reset();  // their temporary files go first
    cfg_.reset();
    if (written_) return;
    std::error_code ec;
    // Innermost folder first; removal fails quietly, with the error ignored, on any folder that
    // still holds something.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::filesystem::remove(*it, ec);  // only if empty
}

void SampleFolder::write(const SamplePanel& panel) {
    const std::vector<uint8_t> bmp = encode_bitmap(panel.background);
    // The && skips the panel.cfg write once the bitmap write has failed.
    const bool written = std::fwrite(bmp.data(), 1, bmp.size(), picture_->stream()) == bmp.size() &&
                         std::fwrite(panel.cfg_text.data(), 1, panel.cfg_text.size(), cfg_->stream()) ==
                             panel.cfg_text.size();
    // Nothing is committed unless both writes succeeded, and written_ stays false so the
    // destructor tries to remove the folders it made.
    if (!written) throw Failure(dir_.string() + ": writing the panel folder failed; nothing was written");
    picture_->commit();
    cfg_->commit();
    // Marks the folders as kept, so the destructor leaves them.
    written_ = true;
}

void write_sample_panel(const SamplePanel& panel, const std::filesystem::path& dir) {
    SampleFolder(dir).write(panel);
}

}  // namespace zephel::cli
