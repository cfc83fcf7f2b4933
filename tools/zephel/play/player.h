// `zephel play`: runs a scenario through the aircraft loop tick by tick,
// draws the panel (or the scenario's gauges) as an animation and keeps the
// module's key events for the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "tools/zephel/play/frame_output.h"
#include "tools/zephel/play/frame_schedule.h"
#include "tools/zephel/play/scenario.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

// Checks the scenario against the module's gauges: gauge names, click
// positions, tokens the aircraft loop owns. Throws Failure naming the entry.
void check_scenario(const Scenario& scenario, const std::string& source, Host& host);

struct PlayOptions {
    double scale = 0.75;    // of the 4 pixels per mm panel sheet
    bool progress = false;  // draw a progress bar on `progress_out`
};

struct PlayResult {
    int ticks = 0;
    int frames = 0;
    int width = 0, height = 0;
    std::vector<KeyEvent> key_events;
};

// The panel sheet of the scenario's gauges, checked against the picture
// limit.
PanelSheet scenario_sheet(Host& host, const Scenario& scenario, double scale);

// Runs the scenario, drawing the frames of `schedule` into `output` (made,
// and so checked, before the module was loaded), and commits the output.
PlayResult play(Host& host, const Scenario& scenario, const FrameSchedule& schedule, PanelSheet& sheet,
                FrameOutput& output, const PlayOptions& options, std::ostream& progress_out);

// What a key event means in the aircraft loop, e.g. "gear toggle".
const char* key_event_name(uint32_t event);

// The key-event log, one line per run of an event repeated on consecutive
// ticks, with the gauge that sent it when `module` is given:
// "  0.06 s  tick     1        0x10022 gear toggle, parameter 0, from UnderCarriage_Lever".
std::string format_key_log(const std::vector<KeyEvent>& events, double ticks_per_second,
                           const Module* module = nullptr);

}  // namespace zephel::cli
