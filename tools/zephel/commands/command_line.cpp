// The main command line: options every command shares, and the one place
// where errors become messages and exit statuses.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "tools/zephel/commands/commands.h"
#include "tools/zephel/output/errors.h"

namespace zephel::cli {

void add_common_options(CLI::App& app, CommonOptions& common) {
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--resources", common.backend.resources_dir,
                   "Directory of the bitmaps (XXXX.bmp) for the linked module; default: the ones built into zephel");
    app.add_option("--module", common.backend.module_path,
                   "A built Rt_Zephel.gau, run (see --loader) instead of the module linked into zephel");
    add_loader_option(app, common.backend);
}

namespace {

// The first word that is not an option (or an option's value) must name a
// command; CLI11 alone would only say that a command is missing.
void check_command_name(CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") return;
        if (!a.empty() && a[0] == '-') {
            // An option of the main command line given as "--name value": its
            // value follows and is no command name.
            const CLI::Option* opt = a.find('=') == std::string::npos ? app.get_option_no_throw(a) : nullptr;
            if (opt != nullptr && opt->get_expected_max() > 0) ++i;
            continue;
        }
        std::string known;
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
            if (sub->get_name() == a) return;
            known += (known.empty() ? "" : ", ") + sub->get_name();
        }
        throw UsageError("unknown subcommand \"" + a + "\"; the subcommands are " + known);
    }
}

// Everything a command printed must have reached its destination: a full
// disk or a closed pipe is a failure, not a silent half report.
int check_standard_output() {
    std::cout.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
        const int err = errno;
        std::fprintf(stderr, "zephel: cannot write to standard output (%s)\n", std::strerror(err));
        return EXIT_FAILED;
    }
    return 0;
}

}  // namespace

int run_command_line(CLI::App& app, int argc, char** argv) {
    try {
        check_command_name(app, argc, argv);
        app.parse(argc, argv);  // runs the chosen command's callback
        return check_standard_output();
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
