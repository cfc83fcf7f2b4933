/*
 * Turns the host's gauge pictures into Cairo ARGB32 surfaces and PNG files, and composes the panel
 * sheet. to_surface copies an Image row by row into a surface and can resample it. rows_of hands a
 * surface's pixels to encode_png, which both PNG writers run before they touch the file.
 * PanelSheet fixes its layout and pixel size once, in the constructor, from each gauge's picture
 * size. Each draw then renders every gauge afresh through the host, paints and labels it in its
 * placement, and adds an optional caption that fit_caption shortens to fit.
 */
#include "sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/gradient.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/output/limits.h"

namespace zephel::cli {

namespace {

// Panel units are millimetres, multiplied by the sheet's scale. LABEL_ROOM goes to lay_out_panel
// as space under each row; CAPTION_ROOM is added to the layout height only when the caption strip
// is on.
constexpr int LABEL_ROOM = 6;    // panel units under each row for the names
constexpr int CAPTION_ROOM = 7;  // panel units for the caption strip

// The longest start of `text` that ends on a whole UTF-8 character and fits
// in `width` with an ellipsis after it; the whole text when it fits.
std::string fit_caption(cairo_t* cr, std::string text, double width) {
    // More than a sheet can show is cut first, so a long note costs little.
    constexpr size_t kMaxCaptionBytes = 2048;
    // Text over the cap is never shown whole, so it skips the full-width test and always ends in
    // an ellipsis.
    const bool long_text = text.size() > kMaxCaptionBytes;
    if (long_text) {
        size_t end = kMaxCaptionBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    auto advance = [&](const std::string& s) {
        cairo_text_extents_t ext;
        cairo_text_extents(cr, s.c_str(), &ext);
        return ext.x_advance;
    };
    // One measurement settles the common case; only a caption that is too wide reaches the search.
    if (!long_text && advance(text) <= width) return text;
    static const std::string ellipsis = "\u2026";
    std::vector<size_t> ends;  // byte offsets where a character starts
    // Starting at 1 leaves out offset 0, so every candidate keeps at least one character and the
    // empty prefix is the lo == 0 case. The full text is not a candidate, having already failed
    // above.
    for (size_t i = 1; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    size_t lo = 0, hi = ends.size();  // the answer is ends[k - 1] for the largest k that fits, 0 for none
    // Binary search on the number of characters kept, taking a longer prefix to be never narrower.
    // For "abcd", ends is {1, 2, 3}: mid = 2 tries "ab…"; if that fits, lo = 2 and mid = 3 tries
    // "abc…".
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (advance(text.substr(0, ends[mid - 1]) + ellipsis) <= width) lo = mid;
        else hi = mid - 1;
    }
    // When not even one character fits beside the ellipsis, the ellipsis alone is returned, even
    // if it is wider than width.
    return lo == 0 ? ellipsis : text.substr(0, ends[lo - 1]) + ellipsis;
}

void set_rgb(cairo_t* cr, uint32_t rgb) {
    // Takes 0xRRGGBB, one byte per channel, each scaled to 0..1.
    cairo_set_source_rgb(cr, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

}  // namespace

Surface to_surface(const Image& image, double factor) {
    // The size check runs only when resampling makes a new size; at factor 1 the surface keeps the
    // host's own dimensions.
    if (factor != 1.0)
        check_picture_size(std::round(image.width * factor), std::round(image.height * factor), "the picture",
                           "--scale");
    Surface plain(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height));
    if (cairo_surface_status(plain.get()) != CAIRO_STATUS_SUCCESS)
        throw Failure("cannot make a " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                      " picture");
    // Flushing before writing the memory directly, and marking it dirty after, brackets the direct
    // access as Cairo requires.
    cairo_surface_flush(plain.get());
    unsigned char* data = cairo_image_surface_get_data(plain.get());
    const int stride = cairo_image_surface_get_stride(plain.get());
    // Copied row by row because the stride may exceed width * 4, while each Image row is width
    // packed 32-bit pixels.
    for (int y = 0; y < image.height; ++y)  // Cairo's ARGB32 is the host's pixel format
        std::memcpy(data + static_cast<size_t>(y) * stride, image.pixels.data() + static_cast<size_t>(y) * image.width,
                    static_cast<size_t>(image.width) * 4);
    cairo_surface_mark_dirty(plain.get());
    if (factor == 1.0) return plain;

    // lround of the same products the check accepted; for example, 300 x 200 at factor 1.5 gives
    // 450 x 300.
    const int w = static_cast<int>(std::lround(image.width * factor));
    const int h = static_cast<int>(std::lround(image.height * factor));
    Surface scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(scaled.get()) != CAIRO_STATUS_SUCCESS)
        throw Failure("cannot make a " + std::to_string(w) + " x " + std::to_string(h) + " picture");
    cairo_t* cr = cairo_create(scaled.get());
    // Scaling by the rounded size over the original, not by factor itself, makes the picture fill
    // the new surface exactly.
    cairo_scale(cr, static_cast<double>(w) / image.width, static_cast<double>(h) / image.height);
    cairo_set_source_surface(cr, plain.get(), 0, 0);
    // Bilinear when enlarging, GOOD when shrinking; draw makes the same choice per gauge.
    cairo_pattern_set_filter(cairo_get_source(cr), factor > 1.0 ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
    // PAD repeats edge pixels for samples just outside the picture, so the border does not fade
    // towards transparent.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    return scaled;
}

PixelRows rows_of(cairo_surface_t* surface) {
    // Every picture the workbench hands out is ARGB32, the host's own pixel format.
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        throw Failure("a picture to be written is not in ARGB32");
    cairo_surface_flush(surface);
    // The stride in bytes, divided by 4, is the row pitch in pixels, since the format check makes
    // every pixel 4 bytes.
    return {reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)),
            cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
            static_cast<size_t>(cairo_image_surface_get_stride(surface)) / 4};
}

void write_png(cairo_surface_t* surface, OutputFile& out) {
    // The whole PNG is encoded before anything is written, and commit is reached only after every
    // byte went out; a throw skips it.
    const std::string png = encode_png(rows_of(surface), PngEffort::Smallest);
    if (std::fwrite(png.data(), 1, png.size(), out.stream()) != png.size())
        throw Failure(out.path().string() + ": cannot write the picture (" + std::strerror(errno) + ")");
    out.commit();
}

void write_png_new_file(cairo_surface_t* surface, const std::filesystem::path& path) {
    const std::string png = encode_png(rows_of(surface), PngEffort::Smallest);
    FILE* f = create_new_file(path);
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // errno is saved at once because fclose may overwrite it. The message reports the write's
    // error if the write failed, otherwise the close's.
    const int write_error = errno;
    // The file is closed even after a failed write, so the handle is not left open.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed)
        throw Failure(path.string() + ": cannot write the picture (" + std::strerror(written ? errno : write_error) +
                      ")");
}

std::vector<GaugeShape> gauge_shapes(Host& host, const std::vector<const Gauge*>& gauges) {
    std::vector<GaugeShape> shapes;
    for (const Gauge* g : gauges) {
        const auto [w, h] = host.picture_size(*g);
        // default_size_mm is truncated to whole millimetres for the layout.
        shapes.push_back({g->name, static_cast<int>(g->default_size_mm), w, h});
    }
    return shapes;
}

PanelSheet::PanelSheet(Host& host, std::vector<const Gauge*> gauges, double px_per_unit, bool caption_strip)
    : host_(host), gauges_(std::move(gauges)), scale_(px_per_unit), caption_strip_(caption_strip) {
    // The layout is computed once here and reused by every draw, so picture sizes are read only at
    // construction.
    layout_ = lay_out_panel(gauge_shapes(host_, gauges_), LABEL_ROOM);
    // Checked on the rounded doubles before converting to int. For a 100 x 60 layout at scale 4
    // with the strip on, the sheet is 400 x (67 * 4) = 400 x 268.
    check_picture_size(std::round(layout_.width * scale_),
                       std::round((layout_.height + (caption_strip_ ? CAPTION_ROOM : 0)) * scale_), "the panel sheet",
                       "--scale");
    width_ = static_cast<int>(std::lround(layout_.width * scale_));
    height_ = static_cast<int>(std::lround((layout_.height + (caption_strip_ ? CAPTION_ROOM : 0)) * scale_));
}

Surface PanelSheet::draw(const std::string& caption) {
    Surface sheet(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_));
    if (cairo_surface_status(sheet.get()) != CAIRO_STATUS_SUCCESS)
        throw Failure("cannot make a " + std::to_string(width_) + " x " + std::to_string(height_) + " panel sheet");
    cairo_t* cr = cairo_create(sheet.get());

    // Panel metal: the dark grey-black of the period's cockpits, a little
    // lighter towards the top, with a thin frame.
    gradient::apply(cr, cairo_pattern_create_linear(0, 0, 0, height_), {{0, 0.255, 0.27, 0.28}, {1, 0.18, 0.19, 0.2}},
                    cairo_paint);
    set_rgb(cr, 0x101214);
    cairo_set_line_width(cr, std::max(1.0, scale_ * 0.8));
    // Inset by half a unit so the stroke, centred on the path, stays inside the sheet.
    cairo_rectangle(cr, 0.5 * scale_, 0.5 * scale_, width_ - scale_, height_ - scale_);
    cairo_stroke(cr);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const Gauge* gauge : gauges_) {
        const Gauge& g = *gauge;
        // Relies on the layout holding a placement for every gauge name, since it was built from
        // these same gauges' shapes.
        const Placement& p = *layout_.find(g.name);
        const double x = p.x * scale_, y = p.y * scale_, w = p.width * scale_, h = p.height * scale_;
        // Rendered on every draw, so each sheet shows the gauges' current state.
        const Image picture = host_.render(g);
        if (picture.width > 0 && picture.height > 0) {
            const Surface s = to_surface(picture);
            cairo_save(cr);
            cairo_translate(cr, x, y);
            // Stretches the picture to its placement box, whose aspect may differ from the
            // picture's.
            cairo_scale(cr, w / picture.width, h / picture.height);
            cairo_set_source_surface(cr, s.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr),
                                     w >= picture.width ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        // A gauge that draws nothing still shows where it sits.
        bool empty = true;
        // Empty means every alpha byte is zero. A picture with no pixels also counts as empty, and
        // it skipped the painting above.
        for (uint32_t px : picture.pixels) empty = empty && (px >> 24) == 0;
        if (empty) {
            const double dash = std::max(2.0, scale_);
            cairo_set_dash(cr, &dash, 1, 0);
            cairo_set_line_width(cr, 1.0);
            set_rgb(cr, 0x9A9480);
            cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
            cairo_stroke(cr);
            // The dash is cleared so that later strokes are solid.
            cairo_set_dash(cr, nullptr, 0, 0);
        }
        // The name below, centred, in panel-label cream; a gauge narrower
        // than its name (the invisible one) has it running downwards.
        cairo_set_font_size(cr, 2.9 * scale_);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, g.name.c_str(), &ext);
        set_rgb(cr, 0xE8DFC0);
        // The 4-unit allowance lets a name overhang its gauge a little before it is turned.
        if (ext.x_advance > w + 4 * scale_) {
            cairo_save(cr);
            // After a quarter turn, the text runs downwards from just below the gauge, starting
            // near its horizontal centre.
            cairo_move_to(cr, x + w / 2 - ext.height / 2 + ext.height, y + h + 2.0 * scale_);
            cairo_rotate(cr, M_PI / 2);
            cairo_show_text(cr, g.name.c_str());
            cairo_restore(cr);
        } else {
            // Centred under the gauge, then kept at least one unit from either sheet edge.
            const double tx = std::clamp(x + (w - ext.x_advance) / 2, scale_, width_ - ext.x_advance - scale_);
            cairo_move_to(cr, tx, y + h + 4.0 * scale_);
            cairo_show_text(cr, g.name.c_str());
        }
    }
    // With no strip or an empty caption, the strip area stays plain panel metal.
    if (caption_strip_ && !caption.empty()) {
        cairo_set_font_size(cr, 3.6 * scale_);
        set_rgb(cr, 0xF2EEDC);
        cairo_move_to(cr, 6 * scale_, height_ - 2.2 * scale_);
        // The text starts 6 units in and may run to 6 units short of the right edge.
        cairo_show_text(cr, fit_caption(cr, caption, width_ - 12 * scale_).c_str());
    }
    cairo_destroy(cr);
    // Flushed so that the pixel memory is complete before callers read it, for example through
    // rows_of.
    cairo_surface_flush(sheet.get());
    return sheet;
}

}  // namespace zephel::cli
