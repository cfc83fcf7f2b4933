// zephel: the workbench for Rt_Zephel.gau. It loads the module the way the
// simulator does, feeds it token values, draws its gauges, clicks them and
// logs the key events the module sends.
//
// Exit status: 0 success; 2 a command line that cannot be right (unknown
// gauge, malformed --set or --fail, unknown option); 1 anything found wrong
// later (a scenario file, a bitmap, an output path).
//
// The commands live in the zephel_cli library (tools/zephel/commands/);
// this file only puts them on one command line.
#include "tools/zephel/commands/commands.h"
#include "tools/zephel/serve/serve_command.h"

using namespace zephel::cli;

int main(int argc, char** argv) {
    CLI::App app{"zephel: the workbench for Rt_Zephel.gau. It stands in for the simulator: loads the module, "
                 "feeds it token values, draws its gauges, clicks them and logs the key events it sends.",
                 "zephel"};
    CommonOptions common;
    add_common_options(app, common);

    add_inspect_command(app, common);
    add_render_command(app, common);
    add_panel_command(app, common);
    add_state_command(app, common);
    add_play_command(app, common);
    add_panelcfg_command(app, common);
    add_serve_command(app, common);
    add_flightgear_command(app, common);

    return run_command_line(app, argc, argv);
}
