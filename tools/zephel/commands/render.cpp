// `zephel render GAUGE -o FILE.png`: one gauge drawn to a PNG.
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/zephel/commands/support.h"
#include "tools/zephel/commands/commands.h"
#include "tools/zephel/output/limits.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

namespace {

// The options of one `render` run; `scale` defaults to 1, the gauge's own picture size.
struct RenderOptions {
    std::string gauge_name;
    Conditions conditions;
    double scale = 1.0;
    std::string out;
};

// The conditions and the output file are checked before the module is loaded; the gauge name can
// be checked only after.
void render(const CommonOptions& common, const RenderOptions& o) {
    o.conditions.check();
    OutputFile out(o.out, input_files(common.backend));  // before anything runs
    const std::unique_ptr<Backend> backend = open_backend(common.backend);
    Host host(*backend);
    const Gauge& gauge = find_gauge(host, o.gauge_name);
    const auto [w, h] = host.picture_size(gauge);
    // The rounded, scaled size is checked before drawing: a 200 x 150 gauge at --scale 0.5 is 100
    // x 75.
    check_picture_size(std::round(w * o.scale), std::round(h * o.scale), "the picture of \"" + gauge.name + "\"",
                       "--scale");
    o.conditions.warn(host);
    o.conditions.apply(host);
    // The conditions are applied before the render, so the picture shows the state after the
    // ticks.
    const Surface s = to_surface(host.render(gauge), o.scale);
    write_png(s.get(), out);
    // The printed size is read from the finished surface, not recomputed from the scale.
    std::printf("wrote %s (%d x %d)\n", o.out.c_str(), cairo_image_surface_get_width(s.get()),
                cairo_image_surface_get_height(s.get()));
}

}  // namespace

void add_render_command(CLI::App& app, const CommonOptions& common) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* cmd = app.add_subcommand("render", "Draw one gauge to a PNG");
    cmd->add_option("GAUGE", o->gauge_name, "Gauge name, e.g. Airspeed_Indicator or \"Heading Indicator\"")->required();
    o->conditions.add_to(cmd);
    cmd->add_option("--scale", o->scale, "Scale of the picture (e.g. 2, or 0.5)")->check(finite_positive())
        ->type_name("FACTOR");
    cmd->add_option("-o,--output", o->out, "PNG file to write")->required();
    cmd->callback([&common, o] { render(common, *o); });
}

}  // namespace zephel::cli
