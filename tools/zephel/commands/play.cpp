// `zephel play SCENARIO -o FILE.gif`: a scenario through the aircraft loop.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "tools/zephel/commands/support.h"
#include "tools/zephel/commands/commands.h"
#include "tools/zephel/play/frame_output.h"
#include "tools/zephel/play/frame_schedule.h"
#include "tools/zephel/output/limits.h"
#include "tools/zephel/play/player.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/flightgear/feed_file.h"
#include "tools/zephel/play/scenario.h"

namespace zephel::cli {

namespace {

// `frames_dir` empty means no per-frame PNGs; `scale` defaults to 0.75 of the 4-pixels-per-mm
// sheet.
struct PlayCommandOptions {
    std::string scenario_path;
    std::string out;
    std::string frames_dir;
    double scale = 0.75;
};

// Gathers every token the scenario touches (start settings, each entry's settings and ramps) and
// every fail and repair key, so warn_unused names each one that no gauge uses.
void warn_unused_in_scenario(const Host& host, const Scenario& scenario) {
    std::vector<uint32_t> tokens, keys;
    for (const TokenSetting& s : scenario.start) tokens.push_back(s.token);
    for (const ScenarioEntry& e : scenario.timeline) {
        for (const TokenSetting& s : e.set) tokens.push_back(s.token);
        for (const ScenarioRamp& r : e.ramps) tokens.push_back(r.token);
        keys.insert(keys.end(), e.fail.begin(), e.fail.end());
        keys.insert(keys.end(), e.repair.begin(), e.repair.end());
    }
    warn_unused(host, tokens, keys);
}

// A scenario file, or a feed file FlightGear captured (its lines' time
// fields pace the flight).
Scenario read_play_input(const std::string& path) {
    const std::string text = read_scenario_text(path);
    // Text that does not look like a FlightGear feed is parsed as a scenario file.
    if (!flightgear::looks_like_feed(text)) return parse_scenario(text, path);
    flightgear::FeedFileSummary sum;
    Scenario s = flightgear::scenario_from_feed(text, path, &sum);
    // Skipped feed lines are reported once, as a count with the first reason: 3 skips print "3
    // lines of the feed file skipped".
    if (sum.skipped)
        std::fprintf(stderr, "zephel: warning: %zu line%s of the feed file skipped; the first: %s\n", sum.skipped,
                     sum.skipped == 1 ? "" : "s", sum.first_skip.c_str());
    return s;
}

void play_scenario(const CommonOptions& common, const PlayCommandOptions& o) {
    // The scenario and every destination are checked before the module is
    // loaded.
    InputFiles inputs = input_files(common.backend);
    // Reading the scenario can throw before it is recorded among the inputs, so an unreadable
    // scenario fails first.
    const Scenario scenario = read_play_input(o.scenario_path);
    inputs.add(o.scenario_path, "the scenario");
    const FrameSchedule schedule = schedule_frames(scenario);
    std::optional<std::filesystem::path> frames;
    if (!o.frames_dir.empty()) frames = o.frames_dir;
    // An early check for a scenario too long for any sheet: width and height are not known yet, so
    // 0 is passed; the full check with the sheet's size follows once the module is loaded.
    if (static_cast<int64_t>(schedule.ticks.size()) > kMaxAnimationFrames)
        check_animation_size(static_cast<int64_t>(schedule.ticks.size()), 0, 0, false, o.scenario_path);
    // FrameOutput is given the frame count and the inputs before the backend opens, so destination
    // problems also show before the module is loaded.
    FrameOutput output(o.out, frames, static_cast<int>(schedule.ticks.size()), inputs);

    const std::unique_ptr<Backend> backend = open_backend(common.backend);
    Host host(*backend);
    // Only now can the scenario be checked against the module, since that needs the host.
    check_scenario(scenario, o.scenario_path, host);
    warn_unused_in_scenario(host, scenario);
    PanelSheet sheet = scenario_sheet(host, scenario, o.scale);
    check_animation_size(static_cast<int64_t>(schedule.ticks.size()), sheet.width(), sheet.height(),
                         frames.has_value(), o.scenario_path);

    PlayOptions options;
    options.scale = o.scale;
    // Progress is printed only when stdout is a terminal.
    options.progress = ::isatty(STDOUT_FILENO) != 0;
    const PlayResult r = play(host, scenario, schedule, sheet, output, options, std::cout);
    char line[160];
    // E.g. 300 ticks at 18 ticks/s prints "300 ticks (16.7 s at 18 ticks/s)"; snprintf cuts the
    // line at 159 characters.
    std::snprintf(line, sizeof line, ": %d ticks (%.1f s at %g ticks/s), %d frames %d x %d -> ", r.ticks,
                  r.ticks / scenario.ticks_per_second, scenario.ticks_per_second, r.frames, r.width, r.height);
    // The scenario's name heads the report, or its path when the name is empty.
    std::string report = (scenario.name.empty() ? o.scenario_path : scenario.name) + line + o.out + "\n";
    report += "key events:\n" + format_key_log(r.key_events, scenario.ticks_per_second, &host.module());
    print_report(report);
}

}  // namespace

void add_play_command(CLI::App& app, const CommonOptions& common) {
    auto o = std::make_shared<PlayCommandOptions>();
    CLI::App* cmd = app.add_subcommand("play", "Run a scenario (token values, failures, clicks over time) "
                                               "through the aircraft loop and draw it as an animated GIF");
    cmd->add_option("SCENARIO", o->scenario_path,
                    "Scenario file (JSON; see README), or a feed file FlightGear wrote with "
                    "--generic=file,out,18,FILE,rt-zephel-feed")
        ->required();
    cmd->add_option("-o,--output", o->out, "GIF file to write")->required();
    cmd->add_option("--frames", o->frames_dir, "Also write every frame as DIR/frame-NNNN.png");
    cmd->add_option("--scale", o->scale, "Scale of the panel sheet (1 = 4 pixels per mm)")
        ->capture_default_str()
        ->check(finite_positive())
        ->type_name("FACTOR");
    cmd->callback([&common, o] { play_scenario(common, *o); });
}

}  // namespace zephel::cli
