// The main command line: options every command shares, and the one place
// where errors become messages and exit statuses.
#include <cstdio>

#include "commands.h"
#include "errors.h"

namespace zephel::cli {

void add_common_options(CLI::App& app, CommonOptions& common) {
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--resources", common.backend.resources_dir,
                   "Directory of the bitmaps (XXXX.bmp) for the linked module; default: the source tree's resources/");
    app.add_option("--module", common.backend.module_path,
                   "A built Rt_Zephel.gau, run (see --loader) instead of the module linked into zephel");
    add_loader_option(app, common.backend);
}

int run_command_line(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);  // runs the chosen command's callback
        return 0;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return e.get_exit_code() == 0 ? 0 : EXIT_USAGE;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zephel: %s\n", e.what());
        return EXIT_USAGE;
    } catch (const std::exception& e) {  // Failure, HostError and the rest
        std::fprintf(stderr, "zephel: %s\n", e.what());
        return EXIT_FAILED;
    }
}

}  // namespace zephel::cli
