// The state behind `zephel serve`: one module in one host, the aircraft loop
// or a scenario driving it, and the clock of update ticks. Around it: what
// the page shows of the panel (ShownPanel), the key events read out of the
// host (EventCollector), a recording (Recording), a flight model's feed
// (FeedLink), what the pages were sent (ChangeTracker) and a new module
// file (ModuleReload).
// Not thread-safe: the server holds one lock around every call but
// FreshModule::load() (a module reload, too, loads on a thread of its own,
// outside that lock).
//
//   Session s(options);
//   s.apply(std::get<Command>(parse_request("POST", "/api/token", body, s.facts())));
//   s.advance();                          // one update tick
//   for (const Message& m : s.take_updates()) ...   // to the event streams
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/aircraft.h"
#include "host/host.h"
#include "change_tracker.h"
#include "event_collector.h"
#include "feed_link.h"
#include "module_reload.h"
#include "recording.h"
#include "requests.h"
#include "session_options.h"
#include "shown_panel.h"
#include "tools/zephel/play/scenario_runner.h"

namespace zephel::cli {

class Session {
public:
    explicit Session(SessionOptions options);
    ~Session();

    const PanelFacts& facts() const { return panel_.facts(); }
    // The panel.cfg shown, when there is one (its pictures are the server's to answer).
    PanelScreen* screen() { return panel_.screen(); }
    // The page's description of the panel (with the screen's layout when a
    // panel.cfg is shown).
    nlohmann::json panel_json() const;
    Host& host() { return *host_; }
    bool paused() const { return paused_; }
    double speed() const { return speed_; }
    // Ticks since the server started, across reloads.
    uint64_t tick() const { return tick_base_ + host_->tick_count(); }

    // One update tick of the aircraft loop, or of the scenario when one is
    // loaded (the scenario pauses at its end).
    void advance();

    // A command that starts the aircraft afresh (a scenario loaded, sought or
    // played again from its end; a recording started) runs on a fresh copy
    // of the module file, which under Wine takes most of a second to load.
    // The server loads it outside its lock, so that the tick and the other
    // requests go on meanwhile:
    //   std::optional<FreshModule> f = s.fresh_module_wanted(c);   // under the lock
    //   if (f) f->load(s);                                          // without it
    //   s.apply(c, std::move(f));                                   // under the lock
    // A module swapped in between makes apply() load again; a load that
    // failed is refused with its reason.
    struct FreshModule {
        int generation = 0;  // ModuleReload::reloads() when it was asked for
        std::unique_ptr<Backend> backend;
        std::string error;
        void load(const Session& session);
    };
    std::optional<FreshModule> fresh_module_wanted(const Command& command) const;

    // Carries out a checked command; returns the JSON answer. Throws
    // BadRequest for what cannot be done now (e.g. a recording while a
    // scenario is loaded).
    nlohmann::json apply(const Command& command, std::optional<FreshModule> fresh = std::nullopt);

    // What changed since the last call, as messages for every stream:
    // pictures of changed gauges, new or grown log lines, token values and
    // the status line.
    std::vector<Message> take_updates();
    // Everything a newly connected page needs: status, tokens, the log and
    // every gauge's picture.
    std::vector<Message> full_state();

    std::string gauge_png(int gauge);      // the gauge's current picture
    std::string recording_file() const { return recording_.file(); }  // the last recording as a scenario file
    nlohmann::json status() const;
    // Update ticks per second of what runs now: 18, or the scenario's rate.
    double ticks_per_second() const;

    // The tick loop stopped by a failure inside the module: paused, with the
    // message in the status.
    void stop_with_error(const std::string& message) {
        paused_ = true;
        reload_.report(message);
    }

    // A line of the feed (SessionOptions::feed), as it arrives (FeedLink::take_line).
    void feed_line(std::string_view line) { feed_.take_line(line, *host_, runner_ != nullptr); }
    // Every token's value, by number (/api/state).
    nlohmann::json tokens_json() const;

    // Hot reload (ModuleReload): a module loaded beside the session is
    // swapped in, keeping tokens, failures, the aircraft and a scenario.
    void check_module();
    // The same for the --panel file and its bitmaps: read again when they
    // changed; a panel.cfg that gives no panel leaves the last one shown.
    void check_panel();

private:
    // Takes the backend (and a host already made on it, or makes one).
    void open_host(std::unique_ptr<Backend> backend, std::unique_ptr<Host> host = nullptr);
    void install_module(ModuleReload::Loaded loaded);
    void rebuild_fresh();
    EventSource event_source() { return {*host_, panel_.facts(), tick_base_, runner_ != nullptr}; }
    void collect_events() { events_.collect(event_source()); }
    void start_scenario(const Scenario& scenario, int ticks, bool rebuild);
    void start_recording();
    nlohmann::json stop_recording(std::string note = "");
    void close_scenario();
    void release_now();
    // What runs: a playing scenario's panel when it names one, else the
    // gauges the page shows; as in the simulator, a gauge no panel places
    // is never updated.
    std::vector<std::string> gauges_on_panel() const;
    void run_gauges_on_panel();
    void press(const Gauge& gauge, int x, int y, nlohmann::json& answer);
    PanelNow now() { return {*host_, panel_.facts(), panel_.shown(), tick(), ticked_at_ms_, status()}; }

    SessionOptions options_;
    ModuleReload reload_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<Aircraft> aircraft_;       // free mode
    std::unique_ptr<ScenarioRunner> runner_;   // a scenario loaded
    ShownPanel panel_;
    uint64_t tick_base_ = 0;
    bool paused_ = false;
    double speed_ = 1.0;
    bool held_ = false;  // a press not yet let go
    double ticked_at_ms_ = 0;  // when the last tick began, since the epoch (the pages time their wait by it)

    std::optional<FreshModule> fresh_;  // loaded for the command being applied

    FeedLink feed_;
    ChangeTracker changes_;
    Recording recording_;
    EventCollector events_{options_.key_log_trim, changes_, recording_, feed_};
};

}  // namespace zephel::cli
