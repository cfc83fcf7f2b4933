#include "event_collector.h"

#include <string>
#include <vector>

namespace zephel::cli {

void EventCollector::collect(const EventSource& source) {
    const auto& events = source.host.key_events();
    if (seen_ > events.size()) seen_ = 0;
    const auto& gauges = source.facts.gauges;
    for (; seen_ < events.size(); ++seen_) {
        const KeyEvent& e = events[seen_];
        const std::string gauge = e.gauge >= 0 && static_cast<size_t>(e.gauge) < gauges.size() ? gauges[e.gauge].name : "";
        // The feed flies the panel's key events, not a scenario's.
        const std::string note = source.scenario ? "" : feed_.send(e.event, e.parameter);
        const uint64_t tick = source.tick_base + e.tick;
        changes_.log_line(log_.add(e.event, e.parameter, tick, gauge, note));
        recording_.key_event({e.event, e.parameter, tick, e.gauge});
    }
}

// Before a tick, every event of earlier ticks has been read by the aircraft
// and by the log, so the host's list is emptied and the aircraft is handed
// the events of this tick, which it would have read now.
void EventCollector::trim(const EventSource& source, Aircraft& aircraft) {
    Host& host = source.host;
    if (host.key_events().size() < trim_at_) return;
    collect(source);
    const std::vector<KeyEvent> events = host.key_events();
    host.clear_key_events();
    for (const KeyEvent& e : events)
        if (e.tick == host.tick_count()) aircraft.apply(e.event, e.parameter);
    seen_ = 0;
}

}  // namespace zephel::cli
