// The host's key events on their way out of the session: each new one is
// read once and handed to the page's log (and its event stream), the
// recording and a flight model's feed. It also keeps the host's own list of
// events short: the host keeps every event, and a server runs for days (the
// slat control alone sends one a tick).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/aircraft.h"
#include "host/host.h"
#include "change_tracker.h"
#include "feed_link.h"
#include "key_log.h"
#include "panel_facts.h"
#include "recording.h"

namespace zephel::cli {

// Where the events come from: the host, its gauges' names, and the ticks of
// earlier hosts (a reload or a fresh start) before its tick 0.
struct EventSource {
    Host& host;
    const PanelFacts& facts;
    uint64_t tick_base;
    bool scenario;  // a scenario plays: its events are not the feed's to fly
};

class EventCollector {
public:
    // `trim_at`: the host's list is emptied before a tick once it holds this many.
    EventCollector(size_t trim_at, ChangeTracker& changes, Recording& recording, FeedLink& feed)
        : trim_at_(trim_at), changes_(changes), recording_(recording), feed_(feed) {}

    // Hands on every event not read yet.
    void collect(const EventSource& source);
    // Before a tick: empties the host's list once it is long, losing no event.
    void trim(const EventSource& source, Aircraft& aircraft);
    // A new host: its list starts empty.
    void restart() { seen_ = 0; }
    // The events so far are not news (a seek jumps past them).
    void skip(const Host& host) { seen_ = host.key_events().size(); }

    const KeyLog& log() const { return log_; }

private:
    size_t trim_at_;
    size_t seen_ = 0;  // of the host's list
    KeyLog log_;
    ChangeTracker& changes_;
    Recording& recording_;
    FeedLink& feed_;
};

}  // namespace zephel::cli
