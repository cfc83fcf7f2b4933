/*
 * Keeps a panel.cfg read for the loaded module, laid out on a screen, and serves it to the page as
 * JSON and PNGs. take installs a config, seeds each window's visibility from it and notes the
 * files it rests on. check_files reads again once those files change and settle; a failed read
 * keeps the old panel and sets error_. The outside view and each window's picture are drawn once
 * and cached; lay_out drops the window cache.
 */
#include "panel_screen.h"

#include "host/png.h"
#include "requests.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

namespace {

using nlohmann::json;

std::string png_of(const Surface& s) { return encode_png(rows_of(s.get()), PngEffort::Fastest); }

std::string window_name(const PlacedWindow& w) {
    char number[16];
    std::snprintf(number, sizeof number, "Window%02d", w.number);
    return w.title.empty() ? number : std::string(number) + " (" + w.title + ")";
}

json rect_json(const ScreenRect& r) { return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

}  // namespace

PanelScreen::PanelScreen(PanelSource source, Host& host) : source_(std::move(source)) {
    take(read(host), host);
    // take counted the first read as a reload; only later reads count.
    reloads_ = 0;
}

PanelCfg PanelScreen::read(Host& host) const {
    PanelCfg cfg = read_panel_cfg(source_.path, module_gauges(host, source_.module_name));
    // From the constructor this reaches the caller; from check_files it becomes error_ and the old
    // panel stays.
    if (cfg.windows.empty())
        throw Failure(cfg.file.string() + ": no [Window00] section, so the simulator shows no panel; "
                                          "start the windows at [Window00]");
    return cfg;
}

void PanelScreen::take(PanelCfg cfg, Host& host) {
    cfg_ = std::move(cfg);
    // Visibility starts from the new file's flags, so windows hidden or shown by set_visible take
    // the file's flag again.
    shown_.clear();
    for (const CfgWindow& w : cfg_.windows) shown_[w.number] = w.visible;
    lay_out(host);
    // After cfg_ is set, because stamps uses cfg_.file and its backgrounds.
    watch_.read_at(stamps());
    loaded_at_ = clock_time();
    ++reloads_;
    error_.clear();
}

FileStamps PanelScreen::stamps() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The file named on the command line (which may alias another), the one
    // read, and the bitmaps it names, found or still missing.
    files.push_back(std::filesystem::is_directory(source_.path, ec) ? source_.path / "panel.cfg" : source_.path);
    files.push_back(cfg_.file);
    for (std::filesystem::path& b : background_files(cfg_)) files.push_back(std::move(b));
    return stamp_files(files);
}

bool PanelScreen::check_files(Host& host) {
    // False while nothing changed or the change has not yet settled.
    if (!watch_.settled_change(stamps())) return false;
    try {
        take(read(host), host);
        return true;
    } catch (const std::exception& e) {
        error_ = "panel not read again at " + clock_time() + ": " + e.what() + " (the last panel that was read stays)";
        return false;
    }
}

json PanelScreen::status() const {
    return {{"file", cfg_.file.string()}, {"loaded_at", loaded_at_}, {"reloads", reloads_}, {"error", error_}};
}

void PanelScreen::lay_out(Host& host) {
    view_ = lay_out_screen(cfg_, host, source_.screen);
    // Takes each window's visibility from shown_, so choices made with set_visible last through a
    // new layout.
    for (PlacedWindow& w : view_.windows) w.visible = shown_[w.number];
    window_pngs_.clear();
}

ScreenFacts PanelScreen::facts() const {
    ScreenFacts f;
    f.width = view_.screen.width;
    f.height = view_.screen.height;
    for (const PlacedWindow& w : view_.windows) f.windows.push_back(w.number);
    return f;
}

json PanelScreen::layout_json() const {
    json windows = json::array();
    for (const PlacedWindow& w : view_.windows) {
        json gauges = json::array();
        for (const PlacedGauge& g : w.gauges) {
            json placed = rect_json(g.rect);
            placed["number"] = g.number;
            placed["label"] = g.label;
            placed["gauge"] = g.gauge ? json(g.gauge->name) : json(nullptr);
            gauges.push_back(std::move(placed));
        }
        // The page lays out what the window shows of itself: its part on the screen.
        json window = rect_json(w.shown);
        window["placed"] = rect_json(w.rect);
        window["number"] = w.number;
        window["name"] = window_name(w);
        window["ident"] = w.ident;
        window["visible"] = w.visible;
        window["gauges"] = std::move(gauges);
        windows.push_back(std::move(window));
    }
    json warnings = json::array();
    for (const CfgWarning& w : cfg_.warnings) warnings.push_back(w.text());
    return {{"width", view_.screen.width}, {"height", view_.screen.height}, {"file", cfg_.file.string()},
            {"windows", std::move(windows)}, {"warnings", std::move(warnings)}};
}

std::vector<bool> PanelScreen::placed(const Host& host) const {
    const auto& gauges = host.module().gauges;
    std::vector<bool> out(gauges.size(), false);
    for (const PlacedWindow& w : view_.windows)
        for (const PlacedGauge& g : w.gauges)
            if (g.gauge) out.at(static_cast<size_t>(g.gauge - gauges.data())) = true;
    return out;
}

PlacedWindow& PanelScreen::window(int number) {
    for (PlacedWindow& w : view_.windows)
        if (w.number == number) return w;
    throw BadRequest(400, "the panel has no window " + std::to_string(number));
}

void PanelScreen::set_visible(int number, bool visible) {
    // window throws 400 for an unknown number before shown_ is touched, so no entry is added.
    window(number).visible = visible;
    shown_[number] = visible;
}

std::string PanelScreen::outside_png() {
    // Empty means not yet drawn.
    if (outside_png_.empty()) outside_png_ = png_of(draw_outside_view(view_.screen));
    return outside_png_;
}

std::string PanelScreen::window_png(int number, Host& host) {
    auto it = window_pngs_.find(number);
    if (it == window_pngs_.end())
        it = window_pngs_.emplace(number, png_of(draw_window(window(number), host, WindowContent::WithoutModuleGauges)))
                 .first;
    return it->second;
}

std::string PanelScreen::snapshot_png(Host& host) const { return png_of(draw_panel_view(view_, host)); }

PanelHit PanelScreen::press_target(int x, int y) const {
    const std::string at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    // A hit on a module gauge is returned. Otherwise the topmost window and gauge under the pixel
    // explain the miss in a 400.
    if (const auto hit = view_.hit(x, y)) return *hit;
    const PanelSpot spot = view_.topmost(x, y);
    if (!spot.window) throw BadRequest(400, "no window of the panel covers screen pixel " + at + "; it shows the outside");
    if (!spot.gauge)
        throw BadRequest(400, "screen pixel " + at + " falls on the background of " + window_name(*spot.window) +
                                  ", where no gauge of the module lies");
    char number[16];
    std::snprintf(number, sizeof number, "gauge%02d", spot.gauge->number);
    // Example: "screen pixel (12, 30) falls on Window01's gauge03, …". The ending tells a gauge
    // the module lacks from one of another module.
    throw BadRequest(400, "screen pixel " + at + " falls on " + window_name(*spot.window) + "'s " + number + ", " +
                              spot.gauge->label +
                              (spot.gauge->owner == GaugeOwner::Unknown ? ", which the module does not have"
                                                                        : ", another module's gauge"));
}

std::string panel_sheet_png(Host& host) {
    std::vector<const Gauge*> gauges;
    for (const Gauge& g : host.module().gauges) gauges.push_back(&g);
    // Every gauge of the module in its own order, at PANEL_PX_PER_MM pixels per millimetre.
    return png_of(PanelSheet(host, gauges, PANEL_PX_PER_MM).draw());
}

}  // namespace zephel::cli
