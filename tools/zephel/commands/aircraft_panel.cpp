/*
 * Connects the panel commands to the panel.cfg reader, the screen layout, the drawing code and the
 * sample-panel writer. parse_screen_size checks --screen. add_panel_cfg_inputs records in
 * InputFiles every file a panel read will touch, so an output path can be refused if it names one
 * of them. draw_panel_cfg then reads, lays out, draws and writes the PNG, and prints a report.
 * write_sample_panel_folder builds the sample panel and writes it out.
 */
#include "tools/zephel/commands/aircraft_panel.h"

#include <cstdio>

#include "tools/zephel/commands/support.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/output/limits.h"
#include "tools/zephel/sheet.h"
#include "tools/zephel/panelcfg/sample_panel.h"

namespace zephel::cli {

// The format only matches when nothing follows the height: "1024x768" gives 2, but "1024x768p"
// gives 3 and is refused. Sizes below 64x48, above 8192 on either side, or with more pixels in
// total than kMaxPicturePixels are refused too; the product is computed in 64 bits.
ScreenSize parse_screen_size(const std::string& text) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 64 || h < 48 || w > 8192 || h > 8192 ||
        int64_t{w} * h > kMaxPicturePixels)
        throw UsageError("--screen '" + text + "': expected WIDTHxHEIGHT in pixels, 64x48 to 8192x8192 and at most " +
                         std::to_string(kMaxPicturePixels) + " pixels, e.g. 1024x768");
    return {w, h};
}

void add_panel_cfg_inputs(const std::filesystem::path& cfg, InputFiles& inputs) {
    std::error_code ec;
    // The error_code form makes a missing or unreadable path count as "not a folder" instead of
    // throwing.
    const bool folder = std::filesystem::is_directory(cfg, ec);
    // For a file, its parent folder is guarded; for a bare name such as "panel.cfg", whose parent
    // path is empty, "." is used.
    inputs.add_directory(folder ? cfg : cfg.parent_path().empty() ? "." : cfg.parent_path(),
                         "a file of the panel folder of --cfg");
    if (!folder) inputs.add(cfg, "the panel.cfg of --cfg");
    // An [fltsim] alias reads the panel.cfg and bitmaps of another folder,
    // and a file= may name a bitmap in a subfolder: guard those as well.
    // The gauge names do not matter here; a panel that cannot be read is
    // reported when it is drawn.
    try {
        const PanelCfg read = read_panel_cfg(cfg, ModuleGauges{"", {""}});
        inputs.add(read.file, "the panel.cfg of --cfg");
        inputs.add_directory(read.folder, "a file of the panel folder of --cfg");
        // Each window can name two backgrounds, file and file_1024, and empty paths are skipped.
        for (const CfgWindow& w : read.windows)
            for (const CfgBackground* bg : {&w.file, &w.file_1024})
                if (!bg->path.empty()) inputs.add(bg->path, "a background bitmap of --cfg");
    } catch (const Failure&) {
    }
}

void draw_panel_cfg(Host& host, const std::string& module_name, const std::filesystem::path& path, ScreenSize screen,
                   OutputFile& output) {
    // Here the real gauge names of the module are passed, so the reader can judge which gauges
    // belong to it.
    const PanelCfg cfg = read_panel_cfg(path, module_gauges(host, module_name));
    // Warnings are printed before the window check, so they still appear when the run then fails
    // for lack of windows.
    for (const CfgWarning& w : cfg.warnings) std::fprintf(stderr, "%s\n", w.text().c_str());
    // Failure ends the run with exit status 1 rather than the usage status 2.
    if (cfg.windows.empty())
        throw Failure(cfg.file.string() + ": no [Window00] section, so the simulator shows no panel; "
                                          "start the windows at [Window00]");
    const PanelView view = lay_out_screen(cfg, host, screen);
    const Surface picture = draw_panel_view(view, host);
    write_png(picture.get(), output);
    std::string report;
    appendf(report, "wrote %s (%d x %d) from %s\n", output.path().c_str(), screen.width, screen.height,
            cfg.file.string().c_str());
    for (const PlacedWindow& w : view.windows) {
        int ours = 0, others = 0;
        // Each placed gauge is counted either as this module's gauge or as another's, depending on
        // its owner.
        for (const PlacedGauge& g : w.gauges) (g.owner == GaugeOwner::ThisModule ? ours : others)++;
        appendf(report, "  Window%02d %-16s %s %4d x %-4d at (%d, %d), %d of %s's gauges, %d other%s\n", w.number,
                    (w.title.empty() ? "(no title)" : w.title).c_str(), w.visible ? "shown " : "hidden", w.rect.width,
                    w.rect.height, w.rect.x, w.rect.y, ours, module_name.c_str(), others,
                    others == 1 ? "" : "s");
    }
    // The plural "s" is added for any warning count other than 1, zero included.
    appendf(report, "%zu warning%s\n", cfg.warnings.size(), cfg.warnings.size() == 1 ? "" : "s");
    // The whole report is built first and then handed over in one call.
    print_report(report);
}

void write_sample_panel_folder(Host& host, const std::string& module_name, SampleFolder& folder,
                               const std::filesystem::path& dir) {
    // The folder was checked before this call, so all that remains here is to build the panel and
    // write it.
    const SamplePanel panel = make_sample_panel(host, module_name);
    folder.write(panel);
    std::printf("wrote %s: panel.cfg (%zu gauges, size_mm=%d,%d) and %s (%d x %d)\n", dir.string().c_str(),
                panel.layout.gauges.size(), panel.width_mm, panel.height_mm, panel.background_file.c_str(),
                panel.background.width, panel.background.height);
}

}  // namespace zephel::cli
