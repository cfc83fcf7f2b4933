/*
 * Folds key events into runs and turns a run into the page's JSON line. Runs are pushed with
 * rising ids and popped only from the front, so a run's index is its id minus the front run's id.
 */
#include "key_log.h"

#include <cstdio>

#include "tools/zephel/play/player.h"

namespace zephel::cli {

const LogRun& KeyLog::add(uint32_t event, uint32_t parameter, uint64_t tick, const std::string& gauge,
                          const std::string& note) {
    const auto key = std::make_pair(event, parameter);
    const auto it = open_.find(key);
    // The open entry may name a run already dropped from the front; then a new run is opened.
    // Example: front id 10, open id 12, index 2.
    if (it != open_.end() && !runs_.empty() && it->second >= runs_.front().id) {
        LogRun& run = runs_[it->second - runs_.front().id];
        // Joins only with the same gauge and note, on the next tick (last 7, tick 8), or on the
        // same tick once the run holds several events.
        if (run.gauge == gauge && run.note == note && (tick == run.last_tick + 1 || (tick == run.last_tick && run.count > 1))) {
            run.last_tick = tick;
            ++run.count;
            return run;
        }
    }
    runs_.push_back({next_id_++, event, parameter, tick, tick, 1, gauge, note});
    open_[key] = runs_.back().id;
    while (runs_.size() > keep_) runs_.pop_front();
    return runs_.back();
}

nlohmann::json KeyLog::to_json(const LogRun& run, double ticks_per_second) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%05X", run.event);
    nlohmann::json line = {{"id", run.id},
            {"tick", run.first_tick},
            {"last_tick", run.last_tick},
            {"count", run.count},
            {"time", static_cast<double>(run.first_tick) / ticks_per_second},
            {"event", hex},
            {"name", key_event_name(run.event)},
            {"parameter", run.parameter},
            {"gauge", run.gauge}};
    if (!run.note.empty()) line["note"] = run.note;
    return line;
}

}  // namespace zephel::cli
