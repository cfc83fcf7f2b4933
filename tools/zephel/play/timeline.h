// The timeline of `zephel play`: a scenario's entries applied tick by tick
// (token values, ramps, failures, clicks held and released) through the
// aircraft loop. It draws nothing; the player looks at the host between
// ticks.
#pragma once

#include <string>
#include <vector>

#include "host/aircraft.h"
#include "host/host.h"
#include "tools/zephel/play/scenario.h"

namespace zephel::cli {

class ScenarioTimeline {
public:
    // Applies the scenario's start values; the scenario must outlive this.
    ScenarioTimeline(Host& host, const Scenario& scenario);

    // Runs update tick `t` (0, 1, 2, ... in order): the entries due by then,
    // the ramps, one aircraft tick and the release of a finished click.
    void run_tick(int t);
    // Lets go of a button still held at the end.
    void finish();

    // The caption of the last entry that gave a note.
    const std::string& note() const { return note_; }
    Aircraft& aircraft() { return aircraft_; }

    // Writes the scenario's start values into the host (all but the tokens
    // the aircraft loop owns), clears its key-event log and returns the
    // aircraft's options for gear and set course.
    static AircraftOptions start_values(Host& host, const Scenario& scenario);

private:
    struct ActiveRamp {
        uint32_t token;
        double from, to;
        int first_tick, ticks;
    };

    void apply_entry(const ScenarioEntry& e, int t);

    Host& host_;
    const Scenario& scenario_;
    Aircraft aircraft_;
    std::vector<ActiveRamp> ramps_;
    size_t next_entry_ = 0;
    int release_at_ = -1;
    std::string note_;
};

}  // namespace zephel::cli
