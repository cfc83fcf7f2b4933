// `zephel panelcfg`: a [Window00] section of an aircraft's panel.cfg.
#include <cstdio>
#include <memory>

#include "command_support.h"
#include "commands.h"
#include "layout.h"
#include "sheet.h"

namespace zephel::cli {

// The callback holds `common` by reference, so the CommonOptions given here must live until
// parsing ends; the main command line has filled in its backend fields by the time the callback
// runs.
void add_panelcfg_command(CLI::App& app, const CommonOptions& common) {
    CLI::App* cmd = app.add_subcommand("panelcfg", "Print a [Window00] section of an aircraft's panel.cfg placing "
                                                   "every gauge at its default size");
    cmd->callback([&common] {
        const std::unique_ptr<Backend> backend = open_backend(common.backend);
        Host host(*backend);
        // Every gauge of the module, in the module's own order, goes into one layout, and that
        // layout becomes one section headed for MODULE_NAME.
        const PanelLayout layout = lay_out_panel(gauge_shapes(host, all_gauges(host)));
        std::fputs(panel_cfg_section(layout, MODULE_NAME).c_str(), stdout);
    });
}

}  // namespace zephel::cli
