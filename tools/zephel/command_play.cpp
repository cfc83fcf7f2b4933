// `zephel play SCENARIO -o FILE.gif`: a scenario through the aircraft loop.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "commands.h"
#include "player.h"
#include "scenario.h"

namespace zephel::cli {

namespace {

// The values of one play run; they are kept behind a shared_ptr so the parser writes into the same
// object that the callback reads after parsing.
struct PlayCommandOptions {
    std::string scenario_path;
    std::string out;
    std::string frames_dir;
    // At 4 pixels per mm for scale 1, the default 0.75 draws 3 pixels per mm, and --scale accepts
    // 0.1 to 4.
    double scale = 0.75;
};

}  // namespace

void add_play_command(CLI::App& app, const CommonOptions& common) {
    // Shared, not local: the callback outlives this function, and the options must still exist
    // when it runs.
    auto o = std::make_shared<PlayCommandOptions>();
    CLI::App* cmd = app.add_subcommand("play", "Run a scenario (token values, failures, clicks over time) "
                                               "through the aircraft loop and draw it as an animated GIF");
    cmd->add_option("SCENARIO", o->scenario_path, "Scenario file (JSON; see README)")->required();
    cmd->add_option("-o,--output", o->out, "GIF file to write")->required();
    cmd->add_option("--frames", o->frames_dir, "Also write every frame as DIR/frame-NNNN.png");
    cmd->add_option("--scale", o->scale, "Scale of the panel sheet (1 = 4 pixels per mm)")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 4.0));
    cmd->callback([&common, o] {
        // Scenario problems are found before the module is loaded.
        const Scenario scenario = read_scenario_file(o->scenario_path);
        // check_scenario takes the host, so the checks that depend on it come only after the
        // backend is open and the module is loaded.
        const std::unique_ptr<Backend> backend = open_backend(common.backend);
        Host host(*backend);
        check_scenario(scenario, o->scenario_path, host);

        PlayOptions options;
        options.gif = o->out;
        // An empty --frames leaves options.frames at its default, so no frame files are written.
        if (!o->frames_dir.empty()) options.frames = o->frames_dir;
        options.scale = o->scale;
        // Progress is written to std::cout only when standard output is a terminal, so output that
        // is piped or redirected gets just the summary lines.
        options.progress = ::isatty(STDOUT_FILENO) != 0;
        const PlayResult r = play(host, scenario, options, std::cout);
        // The seconds come from ticks / ticks_per_second; for example, 90 ticks at 18 ticks/s
        // print as 5.0 s. The scenario's name is shown unless it is empty, and then the file path
        // is shown instead.
        std::printf("%s: %d ticks (%.1f s at %g ticks/s), %d frames %d x %d -> %s\n",
                    scenario.name.empty() ? o->scenario_path.c_str() : scenario.name.c_str(), r.ticks,
                    r.ticks / scenario.ticks_per_second, scenario.ticks_per_second, r.frames, r.width, r.height,
                    options.gif.c_str());
        std::printf("key events:\n%s", format_key_log(r.key_events, scenario.ticks_per_second).c_str());
    });
}

}  // namespace zephel::cli
