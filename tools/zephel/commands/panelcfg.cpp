// `zephel panelcfg`: a [Window00] section of an aircraft's panel.cfg, or
// with --out a whole sample panel folder.
#include <memory>

#include "tools/zephel/commands/support.h"
#include "tools/zephel/commands/commands.h"
#include "tools/zephel/layout.h"
#include "tools/zephel/commands/aircraft_panel.h"
#include "tools/zephel/panelcfg/sample_panel.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

// Without --out, every gauge's shape goes through lay_out_panel and the resulting [Window00]
// section is printed; with --out, a whole sample folder is written instead.
void add_panelcfg_command(CLI::App& app, const CommonOptions& common) {
    CLI::App* cmd = app.add_subcommand("panelcfg", "Print a [Window00] section of an aircraft's panel.cfg placing "
                                                   "every gauge at its default size");
    auto folder = std::make_shared<std::string>();
    // The option is kept so that the callback can test whether --out was given at all, not whether
    // its text is empty.
    CLI::Option* out_option =
        cmd->add_option("--out", *folder, "Write a whole sample panel folder instead: panel.cfg and its background "
                                          "bitmap, the main panel across the lower half of the screen")
            ->type_name("DIR");
    cmd->callback([&common, folder, out_option] {
        // The folder is checked (and made) before anything runs.
        std::unique_ptr<SampleFolder> out;
        // The SampleFolder gets the backend's input files, and it is made before open_backend so a
        // bad folder fails before the module is loaded.
        if (out_option->count() > 0) out = std::make_unique<SampleFolder>(*folder, input_files(common.backend));
        const std::unique_ptr<Backend> backend = open_backend(common.backend);
        Host host(*backend);
        if (out) {
            write_sample_panel_folder(host, MODULE_NAME, *out, *folder);
            return;
        }
        const PanelLayout layout = lay_out_panel(gauge_shapes(host, all_gauges(host)));
        print_report(panel_cfg_section(layout, MODULE_NAME));
    });
}

}  // namespace zephel::cli
