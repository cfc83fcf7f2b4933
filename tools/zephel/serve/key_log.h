// The page's key-event log: events folded into runs the way the command
// line's log folds them (the same event and parameter on consecutive ticks
// is one line), each run with an id so the page can update a line in place
// while a knob is held. Only the latest runs are kept.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zephel::cli {

struct LogRun {
    uint64_t id = 0;
    uint32_t event = 0, parameter = 0;
    uint64_t first_tick = 0, last_tick = 0, count = 0;
    std::string gauge;  // the gauge whose code sent it; empty if none
    std::string note;   // where it went (a flight model's feed), if anywhere
};

class KeyLog {
public:
    explicit KeyLog(size_t keep = 500) : keep_(keep) {}

    // Adds one event; returns the run it joined or opened.
    const LogRun& add(uint32_t event, uint32_t parameter, uint64_t tick, const std::string& gauge,
                      const std::string& note = "");
    const std::deque<LogRun>& runs() const { return runs_; }

    static nlohmann::json to_json(const LogRun& run, double ticks_per_second);

private:
    size_t keep_;
    uint64_t next_id_ = 1;
    std::deque<LogRun> runs_;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> open_;  // event, parameter -> id of its latest run
};

}  // namespace zephel::cli
