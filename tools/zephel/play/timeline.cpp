/*
 * Runs a scenario tick by tick. start_values seeds the host before the Aircraft is built. Each
 * run_tick then applies every timeline entry whose time has come, advances the active ramps, runs
 * one aircraft tick and lets go of a held click whose last tick has passed. Ramps, the pending
 * release tick and the caption carry over between ticks, and next_entry_ only moves forward, so
 * run_tick must get t = 0, 1, 2, ... in order.
 */
#include "tools/zephel/play/timeline.h"

#include <algorithm>
#include <cmath>

namespace zephel::cli {

AircraftOptions ScenarioTimeline::start_values(Host& host, const Scenario& scenario) {
    AircraftOptions options;
    options.tick_rate_hz = scenario.ticks_per_second;
    for (const TokenSetting& s : scenario.start) {
        // With outside controls every start value goes to the host; otherwise gear and set course
        // become aircraft options and flap position is dropped, since the aircraft loop sets
        // those.
        if (scenario.outside_controls) host.set_token(s.token, s.value);
        else if (s.token == TOKEN_GEAR_POSITION) options.gear_down = s.value != 0.0;
        else if (s.token == TOKEN_SET_COURSE) options.set_course = s.value;
        else if (s.token != TOKEN_FLAP_POSITION) host.set_token(s.token, s.value);
    }
    host.clear_key_events();
    return options;
}

ScenarioTimeline::ScenarioTimeline(Host& host, const Scenario& scenario)
    : host_(host), scenario_(scenario), aircraft_(host, start_values(host, scenario)) {
    if (scenario.panel) host_.set_panel(*scenario.panel);
    aircraft_.set_outside_controls(scenario.outside_controls);
}

void ScenarioTimeline::apply_entry(const ScenarioEntry& e, int t) {
    for (const TokenSetting& s : e.set) {
        // A set ends any ramp on the same token; ramps are written after entries in run_tick, so a
        // surviving ramp would overwrite the set value on this very tick.
        std::erase_if(ramps_, [&](const ActiveRamp& r) { return r.token == s.token; });
        host_.set_token(s.token, s.value);
    }
    for (const ScenarioRamp& r : e.ramps) {
        std::erase_if(ramps_, [&](const ActiveRamp& a) { return a.token == r.token; });
        // The ramp starts from the token's current value; at 18 ticks/s an "over" of 3 s gives 54
        // ticks, and one too short to round to a tick still takes one.
        ramps_.push_back({r.token, host_.token(r.token), r.to, t,
                          std::max(1, static_cast<int>(std::lround(r.over * scenario_.ticks_per_second)))});
    }
    for (uint32_t key : e.fail) host_.set_failure(key, true);
    for (uint32_t key : e.repair) host_.set_failure(key, false);
    if (e.click) {
        // The press calls the row's function once. A hold of H seconds keeps
        // the button down through round(H x tick rate) ticks, and a repeating
        // row is called again on each of them; without a hold the button is
        // up again before the next tick.
        host_.release();
        host_.press(e.click->gauge, e.click->x, e.click->y);
        const int held_ticks = static_cast<int>(std::lround(e.click->hold * scenario_.ticks_per_second));
        // Drops the release still pending from an earlier click, whose button the release above
        // has already let go.
        release_at_ = -1;
        if (held_ticks == 0) host_.release();
        else release_at_ = t + held_ticks - 1;
    }
    if (!e.note.empty()) note_ = e.note;
}

void ScenarioTimeline::run_tick(int t) {
    const std::vector<ScenarioEntry>& timeline = scenario_.timeline;
    for (; next_entry_ < timeline.size() && scenario_.tick_of(timeline[next_entry_].at) <= t; ++next_entry_)
        apply_entry(timeline[next_entry_], t);
    for (const ActiveRamp& r : ramps_) {
        // With ticks = 4 starting at tick 10, ticks 10..13 write from plus 25%, 50%, 75% and 100%
        // of the span, so the target is reached exactly on the last tick.
        const double f = std::min(1.0, static_cast<double>(t - r.first_tick + 1) / r.ticks);
        host_.set_token(r.token, r.from + (r.to - r.from) * f);
    }
    std::erase_if(ramps_, [&](const ActiveRamp& r) { return t - r.first_tick + 1 >= r.ticks; });

    aircraft_.tick();
    // The release comes after the aircraft tick, so the aircraft still sees the button down on the
    // release tick.
    if (release_at_ >= 0 && t >= release_at_) {
        host_.release();
        release_at_ = -1;
    }
}

void ScenarioTimeline::finish() { host_.release(); }

}  // namespace zephel::cli
