// A scenario that `zephel serve` plays, pauses and seeks: its own copy of
// the scenario, play's timeline over it, and the ticks run so far.
#pragma once

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "tools/zephel/play/scenario.h"
#include "tools/zephel/play/timeline.h"

namespace zephel::cli {

class ScenarioRunner {
public:
    // Sets the scenario's start values on a freshly loaded host; the
    // scenario must have passed check_scenario.
    ScenarioRunner(Host& host, Scenario scenario) : scenario_(std::move(scenario)), timeline_(host, scenario_) {}

    void tick() { timeline_.run_tick(ticks_run_++); }
    int ticks_run() const { return ticks_run_; }
    bool done() const { return ticks_run_ >= scenario_.tick_count(); }
    const std::string& note() const { return timeline_.note(); }
    Aircraft& aircraft() { return timeline_.aircraft(); }
    const Scenario& scenario() const { return scenario_; }
    // The status line's part: its name, how far it has played, its note.
    nlohmann::json status() const {
        return {{"name", scenario_.name},
                {"time", ticks_run_ / scenario_.ticks_per_second},
                {"duration", scenario_.tick_count() / scenario_.ticks_per_second},
                {"note", note()},
                {"done", done()}};
    }

    static AircraftOptions start(Host& host, const Scenario& scenario) {
        return ScenarioTimeline::start_values(host, scenario);
    }

private:
    Scenario scenario_;
    ScenarioTimeline timeline_;
    int ticks_run_ = 0;
};

}  // namespace zephel::cli
