// Turns what is done in the page into a scenario file that `zephel play`
// runs to the same key events and frames: token settings, failures and
// clicks with their hold time, each at the tick it happened.
//
// The session starts a recording on a freshly loaded host holding the
// recorded start values, so tick 0 of the recording is tick 0 of the play.
// Ticks given here count from that start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "tools/zephel/scenario.h"

namespace zephel::cli {

class Recorder {
public:
    // `start`: token values (gear and set course among them) and the
    // failures switched on before the first tick.
    Recorder(std::vector<TokenSetting> start, std::vector<uint32_t> failures, double ticks_per_second);

    void set_token(uint64_t tick, uint32_t token, double value);
    // Several tokens at one tick, as one entry (a feed's changed values).
    void set_tokens(uint64_t tick, const std::vector<TokenSetting>& values);
    void set_failure(uint64_t tick, uint32_t key, bool active);
    void press(uint64_t tick, const std::string& gauge, int x, int y);
    // `tick`: when the button came up; the ticks since the press are the hold.
    void release(uint64_t tick);
    void key_event(const KeyEvent& e) { events_.push_back(e); }
    // The gauges that run, when a panel.cfg places only some.
    void set_panel(std::vector<std::string> gauges) { panel_ = std::move(gauges); }
    // Gear, flaps and set course came from a flight model outside: the
    // scenario sets them instead of the aircraft loop.
    void set_outside_controls() { outside_controls_ = true; }

    // The scenario up to `tick` (a click still held ends there). Throws
    // BadRequest when the recording does not fit in a scenario.
    nlohmann::json scenario(uint64_t tick) const;
    const std::vector<KeyEvent>& key_events() const { return events_; }
    size_t entries() const { return timeline_.size(); }

private:
    double at(uint64_t tick) const { return static_cast<double>(tick) / ticks_per_second_; }

    double ticks_per_second_;
    nlohmann::json start_ = nlohmann::json::object();
    nlohmann::json timeline_ = nlohmann::json::array();
    std::optional<size_t> held_entry_;  // the click entry whose hold is still open
    uint64_t held_since_ = 0;
    std::vector<KeyEvent> events_;
    std::optional<std::vector<std::string>> panel_;
    bool outside_controls_ = false;
};

// The name a scenario file gives a token: its short name, or its number.
std::string scenario_token_key(uint32_t token);

}  // namespace zephel::cli
