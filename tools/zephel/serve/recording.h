// A recording under way in `zephel serve`, and the last one it left: the
// Recorder fed with the session's ticks, counted from the recording's start
// (a fresh host, so that tick 0 of the recording is tick 0 of the play),
// and the scenario file and key log it made. What the page does is handed
// in whether or not a recording runs; without one it is ignored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/aircraft.h"
#include "host/host.h"
#include "recorder.h"

namespace zephel::cli {

class Recording {
public:
    // What a recording starts from, taken from the running host before the
    // fresh one is made: the token values (the host's, with the aircraft
    // loop's gear and set course at rest unless a feed, `fed`, owns them),
    // the failures switched on, and the recorder made from them.
    struct Start {
        std::vector<TokenSetting> values;
        std::vector<uint32_t> failures;
        bool fed;
        Recorder recorder;
    };
    // Throws BadRequest, changing nothing, while a recording runs, while
    // flaps are out or the gear moves, and for a start a scenario cannot hold.
    // `panel`: the gauges that run, when a panel.cfg places only some.
    Start prepare(const Host& host, const Aircraft& aircraft, bool fed, std::optional<std::vector<std::string>> panel,
                  Recorder::ModuleCheck module_check) const;

    bool running() const { return recorder_.has_value(); }
    // Begins on the fresh `host` at the session's `tick`: sets the failures
    // and returns the aircraft loop that starts from the values. A feed's
    // values are recorded as they change, from those.
    std::unique_ptr<Aircraft> begin(Start start, Host& host, uint64_t tick);
    // Ends it at `tick`: the scenario, kept as file() and key_log(); `note`
    // says why when it stopped by itself.
    nlohmann::json stop(uint64_t tick, const Module& module, std::string note = "");

    // Each throws BadRequest, recording nothing, for an entry a scenario cannot hold.
    void set_token(uint64_t tick, uint32_t token, double value);
    void set_failure(uint64_t tick, uint32_t key, bool active);
    void press(uint64_t tick, const std::string& gauge, int x, int y);
    void release(uint64_t tick);
    void key_event(const KeyEvent& e);  // e.tick: the session's tick
    // The feed's values that changed since the last look, as one entry: a
    // feed 18 lines a second makes a recording no longer than the ticks do.
    void feed_values(uint64_t tick, const Host& host, const std::vector<uint32_t>& tokens);

    // A scenario holds a click and runs only so long: a click held this
    // long is let go now, and a recording this long stops by itself.
    bool hold_at_limit(uint64_t tick) const { return running() && recorder_->hold_at_limit(tick - start_); }
    bool full(uint64_t tick) const { return running() && recorder_->full(tick - start_); }

    const std::string& file() const;  // throws BadRequest before the first recording
    const std::string& key_log() const { return key_log_; }
    // "recording" (null, or its time and entries), "has_recording" and "recording_note".
    nlohmann::json status(uint64_t tick) const;

private:
    std::optional<Recorder> recorder_;
    uint64_t start_ = 0;  // the session's tick when it began
    std::string file_;
    std::string key_log_;
    std::string note_;                   // why the last recording stopped by itself
    std::map<uint32_t, double> feed_;   // the feed's values as last recorded
};

}  // namespace zephel::cli
