// Turns what is done in the page into a scenario file that `zephel play`
// runs to the same key events and frames: token settings, failures and
// clicks with their hold time, each at the tick it happened.
//
// The session starts a recording on a freshly loaded host holding the
// recorded start values, so tick 0 of the recording is tick 0 of the play.
// Ticks given here count from that start.
//
// Every entry is read by the scenario reader as it is made (and by the
// module's checks the session hands in), so one a scenario cannot hold is
// refused then, with the reader's message, and the recording goes on. The
// time limits are the scenario's too: the session lets go of a click at
// hold_at_limit() and stops the recording at full().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "tools/zephel/output/limits.h"
#include "tools/zephel/play/scenario.h"

namespace zephel::cli {

class Recorder {
public:
    // The module's own checks of an entry (gauge names, click positions);
    // throws Failure.
    using ModuleCheck = std::function<void(const Scenario&)>;

    // `start`: token values (gear and set course among them) and the
    // failures switched on before the first tick; `panel`: the gauges that
    // run, when a panel.cfg places only some. Throws BadRequest when the
    // start is one a scenario cannot hold. `max_bytes`: the largest
    // scenario file the reader takes.
    Recorder(std::vector<TokenSetting> start, std::vector<uint32_t> failures, double ticks_per_second,
             std::optional<std::vector<std::string>> panel, ModuleCheck module_check,
             uint64_t max_bytes = kMaxScenarioBytes);

    // Each throws BadRequest, recording nothing, for an entry a scenario
    // cannot hold.
    void set_token(uint64_t tick, uint32_t token, double value);
    // Several tokens at one tick, as one entry (a feed's changed values).
    void set_tokens(uint64_t tick, const std::vector<TokenSetting>& values);
    void set_failure(uint64_t tick, uint32_t key, bool active);
    void press(uint64_t tick, const std::string& gauge, int x, int y);
    // `tick`: when the button came up; the ticks since the press are the hold.
    void release(uint64_t tick);
    void key_event(const KeyEvent& e) { events_.push_back(e); }
    // Gear, flaps and set course came from a flight model outside: the
    // scenario sets them instead of the aircraft loop.
    void set_outside_controls() { outside_controls_ = true; }

    // A click held this long is let go now: a scenario holds it no longer.
    bool hold_at_limit(uint64_t tick) const;
    // The recording is as long as a scenario runs.
    bool full(uint64_t tick) const;

    // The scenario up to `tick` (a click still held ends there); it runs one
    // tick more when an entry was made after the last tick.
    nlohmann::json scenario(uint64_t tick) const;
    const std::vector<KeyEvent>& key_events() const { return events_; }
    size_t entries() const { return timeline_.size(); }

private:
    double at(uint64_t tick) const { return static_cast<double>(tick) / ticks_per_second_; }
    // Reads `entry` as the scenario reader would, then keeps it.
    void add(nlohmann::json entry, uint64_t tick);
    // The bytes `value` takes in the written file at `depth` levels in.
    static uint64_t written_size(const nlohmann::json& value, int depth);

    double ticks_per_second_;
    nlohmann::json start_ = nlohmann::json::object();
    nlohmann::json timeline_ = nlohmann::json::array();
    std::optional<std::vector<std::string>> panel_;
    ModuleCheck module_check_;
    uint64_t max_bytes_;
    uint64_t bytes_ = 0;  // the written file so far, less its holds
    uint64_t last_entry_tick_ = 0;
    std::optional<size_t> held_entry_;  // the click entry whose hold is still open
    uint64_t held_since_ = 0;
    std::vector<KeyEvent> events_;
    bool outside_controls_ = false;
};

// The name a scenario file gives a token: its short name, or its number.
std::string scenario_token_key(uint32_t token);
// A token value as JSON: a number, or "nan", "inf" or "-inf", which JSON
// has no numbers for (as scenario files and the page write them).
nlohmann::json token_value_json(double value);

}  // namespace zephel::cli
