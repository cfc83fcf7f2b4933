// One scenario run tick by tick through the aircraft loop, by the rules of
// `zephel play`: the timeline's token settings, ramps, failures and clicks
// applied at their ticks, then the aircraft's tick. `zephel serve` plays,
// pauses and seeks with it.
#pragma once

#include <string>
#include <vector>

#include "host/aircraft.h"
#include "host/host.h"
#include "scenario.h"

namespace zephel::cli {

class ScenarioRunner {
public:
    // Sets the scenario's start values on a freshly loaded host (the aircraft
    // loop takes gear, flaps and set course) and clears its key-event log.
    // The scenario must have passed check_scenario.
    ScenarioRunner(Host& host, const Scenario& scenario);

    // Runs tick number tick() (from 0): the entries due, ramps, the aircraft
    // tick, and the release of a click whose hold has run out.
    void tick();
    int ticks_run() const { return t_; }
    bool done() const { return t_ >= scenario_.tick_count(); }
    const std::string& note() const { return note_; }  // the caption in force
    Aircraft& aircraft() { return aircraft_; }
    const Scenario& scenario() const { return scenario_; }

private:
    struct ActiveRamp {
        uint32_t token;
        double from, to;
        int first_tick, ticks;
    };

public:
    // Writes the scenario's start values into the host (all but the tokens
    // the aircraft loop owns), clears its key-event log and returns the
    // aircraft options for gear, flaps and set course.
    static AircraftOptions start(Host& host, const Scenario& scenario);

private:
    Host& host_;
    Scenario scenario_;
    Aircraft aircraft_;
    std::vector<ActiveRamp> ramps_;
    size_t next_entry_ = 0;
    int release_at_ = -1;
    int t_ = 0;
    std::string note_;
};

}  // namespace zephel::cli
