// `zephel panel -o FILE.png`: every gauge on one labelled sheet; with
// --cfg, an aircraft's panel.cfg drawn as the simulator lays it out.
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/zephel/commands/support.h"
#include "tools/zephel/commands/commands.h"
#include "tools/zephel/output/limits.h"
#include "tools/zephel/commands/aircraft_panel.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

namespace {

// The options of one `panel` run; `scale` multiplies both the --cfg screen size and the sheet's
// pixels per mm, and `screen` is parsed on every run but drawn only with --cfg.
struct PanelOptions {
    Conditions conditions;
    double scale = 1.0;
    std::string out;
    std::string cfg;
    std::string screen = "1024x768";
};

// Every check that needs no module runs first (the conditions, the screen text, the output file),
// so bad arguments fail before the backend is opened; with --cfg the panel.cfg files join the
// backend's inputs handed to OutputFile.
void panel(const CommonOptions& common, const PanelOptions& o) {
    o.conditions.check();
    const ScreenSize screen = parse_screen_size(o.screen);
    InputFiles inputs = input_files(common.backend);
    if (!o.cfg.empty()) add_panel_cfg_inputs(o.cfg, inputs);
    OutputFile out(o.out, inputs);  // before anything runs
    const std::unique_ptr<Backend> backend = open_backend(common.backend);
    Host host(*backend);
    if (!o.cfg.empty()) {
        // The size is checked on the unrounded product, before it is rounded and cast to int
        // below, so an oversized screen is rejected rather than converted.
        check_picture_size(screen.width * o.scale, screen.height * o.scale, "the screen of --cfg",
                           "--scale or --screen");
        // Rounded to the nearest pixel: 1024x768 at --scale 1.3 gives 1331.2 x 998.4, drawn as
        // 1331 x 998.
        const ScreenSize scaled{static_cast<int>(std::lround(screen.width * o.scale)),
                                static_cast<int>(std::lround(screen.height * o.scale))};
        // Warnings come before apply, which sets the tokens and failures and then runs the ticks.
        o.conditions.warn(host);
        o.conditions.apply(host);
        draw_panel_cfg(host, MODULE_NAME, o.cfg, scaled, out);
        return;
    }
    // The sheet is built before the conditions are applied; at scale 1 it uses PANEL_PX_PER_MM,
    // which the help text gives as 4 pixels per mm.
    PanelSheet sheet(host, all_gauges(host), PANEL_PX_PER_MM * o.scale);  // checks the picture limit
    o.conditions.warn(host);
    o.conditions.apply(host);
    const Surface s = sheet.draw();
    write_png(s.get(), out);
    // The count is every gauge of the module, since all_gauges put each one on the sheet.
    std::printf("wrote %s (%d x %d, %zu gauges)\n", o.out.c_str(), sheet.width(), sheet.height(),
                host.module().gauges.size());
}

}  // namespace

void add_panel_command(CLI::App& app, const CommonOptions& common) {
    auto o = std::make_shared<PanelOptions>();
    CLI::App* cmd = app.add_subcommand("panel", "Draw every gauge on one labelled panel sheet, each at its "
                                                "default size (4 pixels per mm at scale 1); with --cfg, an "
                                                "aircraft's panel.cfg as the simulator lays it out on the screen");
    o->conditions.add_to(cmd);
    cmd->add_option("--scale", o->scale, "Scale of the sheet")->check(finite_positive())
        ->type_name("FACTOR");
    cmd->add_option("-o,--output", o->out, "PNG file to write")->required();
    cmd->add_option("--cfg", o->cfg, "An aircraft's panel.cfg, or its panel folder: every visible window with its "
                                     "background and gauges on the screen, warnings on stderr")
        ->type_name("PATH");
    cmd->add_option("--screen", o->screen, "Screen size for --cfg, WIDTHxHEIGHT (times --scale)")
        ->type_name("WxH")
        ->capture_default_str();
    cmd->callback([&common, o] { panel(common, *o); });
}

}  // namespace zephel::cli
