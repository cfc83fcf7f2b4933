/*
 * Carries out the session's work: the constructor opens the first module and runs one tick,
 * advance() ticks either the free aircraft or the loaded scenario and then collects events, and
 * apply() dispatches each parsed command through std::visit. The runner and aircraft are made on
 * the host, so both are dropped before the host whenever the host is replaced. tick_base_ takes in
 * the old host's tick count each time, so tick() keeps counting across rebuilds and reloads.
 * Commands that start afresh take a FreshModule that the server loads outside its lock
 * (fresh_module_wanted, then load, then apply); rebuild_fresh loads again when a reload came in
 * between.
 */
#include "session.h"

#include <algorithm>
#include <map>
#include <set>

#include "tools/zephel/output/errors.h"
#include "tools/zephel/play/player.h"

namespace zephel::cli {

using nlohmann::json;

Session::Session(SessionOptions options)
    : options_(std::move(options)),
      reload_(options_.backend, options_.open_backend, options_.reload_timeout),
      panel_(options_.panel),
      feed_(options_.feed) {
    // load_first gives a backend but no host, so open_host makes the Host; the aircraft comes
    // after it because it refers to *host_.
    open_host(reload_.load_first());
    aircraft_ = std::make_unique<Aircraft>(*host_);
    // One tick and one event collection run before any request arrives.
    advance();
}

// Runner and aircraft go before the host they were made on, and the host before backend_.
Session::~Session() {
    runner_.reset();
    aircraft_.reset();
    host_.reset();
}

void Session::open_host(std::unique_ptr<Backend> backend, std::unique_ptr<Host> host) {
    if (!host) host = std::make_unique<Host>(*backend);
    // host_ is replaced before backend_, so an old host still held here goes while its backend
    // still lives.
    host_ = std::move(host);
    backend_ = std::move(backend);
    events_.restart();
    panel_.open(*host_);
    run_gauges_on_panel();
    // Sized after panel_.open, by the new host's gauge count.
    changes_.restart(panel_.facts().gauges.size());
}

// A fresh host on the same module, for a scenario or a recording to start
// from tick 0 as `zephel play` does. The emulated module is loaded before
// the running one goes, so a module file that no longer loads changes
// nothing; the linked module has one set of records and is let go first.
void Session::rebuild_fresh() {
    std::unique_ptr<Backend> backend;
    const bool emulated = reload_.reloadable();
    if (emulated) {
        // Loaded here unless the server loaded it beside, of the module running now.
        if (!fresh_ || fresh_->generation != reload_.reloads()) {
            // The generation is stamped now, so a reload that comes later is caught by the check
            // above on the next call.
            fresh_ = FreshModule{.generation = reload_.reloads()};
            fresh_->load(*this);
        }
        // The reason comes from the exception caught in FreshModule::load.
        if (!fresh_->error.empty()) throw BadRequest(400, "the module did not load again: " + fresh_->error);
        backend = std::move(fresh_->backend);
    }
    // A held press is let go on the old host, so the recording logs the release at the current
    // tick.
    if (held_) release_now();
    // tick_base_ grows before the host goes: with base 0 and the host at 500 ticks, base becomes
    // 500, and the new host's tick 0 reads as tick() 500.
    tick_base_ += host_->tick_count();
    runner_.reset();
    aircraft_.reset();
    host_.reset();
    if (!emulated) {
        backend_.reset();
        backend = reload_.open();
    }
    open_host(std::move(backend));
}

void Session::advance() {
    // Stamped before the tick, so the pages time their wait from when it began.
    ticked_at_ms_ = epoch_ms();
    // The key-event log is trimmed before the tick (see key_log_trim), against whichever aircraft
    // is running.
    events_.trim(event_source(), runner_ ? runner_->aircraft() : *aircraft_);
    if (runner_) {
        // A finished scenario does not tick again; it just stays paused.
        if (runner_->done()) {
            paused_ = true;
            return;
        }
        runner_->tick();
        if (runner_->done()) paused_ = true;
    } else {
        // The feed's values are recorded at the tick they apply to, before the aircraft ticks.
        if (feed_.present()) recording_.feed_values(tick(), *host_, feed_.tokens());
        // A feed moves gear, flaps and set course itself.
        aircraft_->set_outside_controls(feed_.present());
        aircraft_->tick();
    }
    collect_events();
    // The recording lets go and stops where a scenario would, as `zephel play` does.
    if (held_ && recording_.hold_at_limit(tick())) release_now();
    if (recording_.full(tick()))
        stop_recording("the recording stopped by itself at " + std::to_string(static_cast<int>(kMaxScenarioSeconds)) +
                       " s, the longest a scenario runs, and is kept");
    // With tracking off, every gauge is drawn again each tick.
    if (!options_.track_changes) changes_.redraw_all();
}

void Session::release_now() {
    host_->release();
    if (held_) recording_.release(tick());
    held_ = false;
}

void Session::start_scenario(const Scenario& scenario, int ticks, bool rebuild) {
    // install_module passes false because the host it swapped in already runs the new module.
    if (rebuild) rebuild_fresh();
    runner_.reset();
    aircraft_.reset();
    runner_ = std::make_unique<ScenarioRunner>(*host_, scenario);
    run_gauges_on_panel();
    events_.restart();
    // Fast-forwards up to `ticks` ticks, stopping early if the scenario ends first.
    for (int i = 0; i < ticks && !runner_->done(); ++i) runner_->tick();
    // A seek jumps: the events on the way are not news.
    if (ticks > 0) events_.skip(*host_);
    // Everything is redrawn, since the tracker's record belongs to the state before the jump.
    changes_.redraw_all();
}

void Session::close_scenario() {
    if (!runner_) return;
    // The new aircraft is made and continued from the runner's before the runner goes, because
    // continue_from reads the runner's aircraft.
    auto aircraft = std::make_unique<Aircraft>(*host_);
    aircraft->continue_from(runner_->aircraft());
    runner_.reset();
    aircraft_ = std::move(aircraft);
    // Without a runner, the panel goes back to the gauges the page shows.
    run_gauges_on_panel();
}

std::vector<std::string> Session::gauges_on_panel() const {
    if (runner_ && runner_->scenario().panel) return *runner_->scenario().panel;
    return panel_.gauges(*host_);
}

void Session::run_gauges_on_panel() { host_->set_panel(gauges_on_panel()); }

std::optional<Session::FreshModule> Session::fresh_module_wanted(const Command& command) const {
    if (!reload_.reloadable()) return std::nullopt;  // the linked module is let go before it is made again
    // These cases match those in which apply() calls rebuild_fresh: LoadScenario unless a
    // recording refuses it, PlayScenario only from a finished scenario, SeekScenario whenever one
    // is loaded, StartRecording only with no recording and no scenario.
    const bool wanted = std::visit(
        Overloaded{
            [&](const request::LoadScenario&) { return !recording_.running(); },
            [&](const request::PlayScenario&) { return runner_ && runner_->done(); },
            [&](const request::SeekScenario&) { return runner_ != nullptr; },
            [&](const request::StartRecording&) { return !recording_.running() && !runner_; },
            [](const auto&) { return false; },
        },
        command);
    if (!wanted) return std::nullopt;
    FreshModule fresh;
    fresh.generation = reload_.reloads();
    return fresh;
}

// Reads only what the session was made with, never what a tick changes.
void Session::FreshModule::load(const Session& session) {
    // A failure is kept as text, not thrown, so apply() can refuse the command with its reason
    // while holding the lock.
    try {
        backend = session.reload_.open();
    } catch (const std::exception& e) {
        error = e.what();
    }
}

json Session::apply(const Command& command, std::optional<FreshModule> fresh) {
    // A fresh module that this command did not take is let go with it.
    fresh_ = std::move(fresh);
    // Its destructor clears fresh_ on every way out of apply, a thrown BadRequest included, so a
    // backend the command did not use never reaches a later one.
    struct LetGo {
        std::optional<FreshModule>& fresh;
        ~LetGo() { fresh.reset(); }
    } let_go{fresh_};
    json answer = {{"ok", true}};
    std::visit(
        Overloaded{
            // The recorder refuses an entry a scenario cannot hold before it is done.
            [&](const request::SetToken& r) {
                // The feed refuses first, then the recorder, and the host changes only after both
                // accept, so a refused token changes nothing.
                feed_.check_settable(r.token);
                recording_.set_token(tick(), r.token, r.value);
                host_->set_token(r.token, r.value);
            },
            [&](const request::SetFailure& r) {
                recording_.set_failure(tick(), r.key, r.active);
                host_->set_failure(r.key, r.active);
            },
            [&](const request::Press& r) {
                press(host_->module().gauges.at(static_cast<size_t>(r.gauge)), r.x, r.y, answer);
            },
            [&](const request::ScreenPress& r) {
                if (!screen()) throw BadRequest(400, "the server shows no panel.cfg");
                // The screen point is mapped to a window, a gauge and gauge-local coordinates, and
                // the answer reports all three.
                const PanelHit hit = screen()->press_target(r.x, r.y);
                answer["window"] = hit.window->number;
                answer["gauge"] = hit.gauge->gauge->name;
                answer["x"] = hit.x;
                answer["y"] = hit.y;
                press(*hit.gauge->gauge, hit.x, hit.y, answer);
            },
            [&](const request::ShowWindow& r) {
                if (!screen()) throw BadRequest(400, "the server shows no panel.cfg");
                screen()->set_visible(r.window, r.visible);
            },
            [&](const request::Release&) {
                if (held_) release_now();
            },
            [&](const request::Loop& r) {
                // Only the fields the request gives are changed.
                if (r.paused) paused_ = *r.paused;
                if (r.speed) speed_ = *r.speed;
            },
            [&](const request::Step&) { advance(); },
            [&](const request::Reset&) {
                if (recording_.running()) throw BadRequest(400, "stop the recording before resetting the aircraft");
                if (held_) release_now();
                runner_.reset();
                // A fresh aircraft on the same host; the tick count carries on.
                aircraft_ = std::make_unique<Aircraft>(*host_);
            },
            [&](const request::LoadScenario& r) {
                if (recording_.running()) throw BadRequest(400, "stop the recording before loading a scenario");
                try {
                    check_scenario(r.scenario, "scenario", *host_);
                } catch (const Failure& e) {
                    // A scenario that does not fit the module becomes a 400 answer instead of a
                    // server failure.
                    throw BadRequest(400, e.what());
                }
                start_scenario(r.scenario, 0, true);
                // A loaded scenario waits, paused, at its start until it is played.
                paused_ = true;
                answer["ticks"] = r.scenario.tick_count();
            },
            [&](const request::PlayScenario&) {
                if (!runner_) throw BadRequest(400, "no scenario is loaded; load one first");
                // The scenario is copied because start_scenario drops the runner that owns it.
                if (runner_->done()) start_scenario(Scenario(runner_->scenario()), 0, true);
                paused_ = false;
            },
            [&](const request::PauseScenario&) {
                if (!runner_) throw BadRequest(400, "no scenario is loaded; load one first");
                paused_ = true;
            },
            [&](const request::SeekScenario& r) {
                if (!runner_) throw BadRequest(400, "no scenario is loaded; load one first");
                const Scenario s = runner_->scenario();
                // The same copy is needed here; the target tick is clamped, so a time past the end
                // (say tick 400 in a 360-tick scenario) runs all 360.
                start_scenario(s, std::min(s.tick_of(r.at), s.tick_count()), true);
            },
            [&](const request::CloseScenario&) { close_scenario(); },
            [&](const request::StartRecording&) { start_recording(); },
            [&](const request::StopRecording&) {
                if (!recording_.running()) throw BadRequest(400, "nothing is being recorded");
                answer["scenario"] = stop_recording();
                answer["key_log"] = recording_.key_log();
            },
        },
        command);
    // Events from the command itself reach the log and the streams at once, not at the next tick.
    collect_events();
    return answer;
}

void Session::press(const Gauge& g, int x, int y, json& answer) {
    // Only one press is held at a time: the previous one is let go first, and the press is
    // recorded before the host takes it.
    if (held_) release_now();
    recording_.press(tick(), g.name, x, y);
    const PressResult p = host_->press(g, x, y);
    held_ = true;
    answer["taken"] = epoch_ms();  // the page splits the wait for the tick by it
    answer["row"] = p.row != nullptr;
    answer["called"] = p.called;
}

json Session::panel_json() const {
    json panel = panel_.json();
    // The tokens the feed owns are marked in the page's description.
    feed_.mark_owned(panel);
    return panel;
}

void Session::start_recording() {
    if (recording_.running()) throw BadRequest(400, "a recording is already running");
    if (runner_) throw BadRequest(400, "close the scenario before recording");
    std::optional<std::vector<std::string>> panel;
    // A panel list is recorded only when a panel.cfg screen is shown.
    if (screen()) panel = gauges_on_panel();
    // Made first: a start a scenario cannot hold is refused before anything
    // changes. A feed records its own gear, flaps and course.
    Recording::Start start = recording_.prepare(*host_, *aircraft_, feed_.present(), std::move(panel),
                                                [this](const Scenario& s) { check_scenario(s, "the recording", *host_); });
    // The rebuild comes after prepare, so a start that is refused leaves the running module
    // untouched.
    rebuild_fresh();
    aircraft_ = recording_.begin(std::move(start), *host_, tick());
}

json Session::stop_recording(std::string note) {
    if (held_) release_now();
    return recording_.stop(tick(), host_->module(), std::move(note));
}

std::vector<Message> Session::take_updates() {
    // Events are collected first, so the messages include what was logged since the last tick.
    collect_events();
    return changes_.take(now());
}

std::vector<Message> Session::full_state() { return changes_.full(now(), events_.log()); }

std::string Session::gauge_png(int gauge) { return changes_.picture(*host_, static_cast<size_t>(gauge)); }

json Session::status() const {
    json s;
    s["tick"] = tick();
    // Seconds at the gauge update rate, whatever the scenario's rate is: tick 36 at 18 Hz gives
    // 2.0.
    s["time"] = static_cast<double>(tick()) / GAUGE_UPDATE_RATE_HZ;
    s["paused"] = paused_;
    s["speed"] = speed_;
    s["ticks_per_second"] = ticks_per_second();
    s["held"] = held_;
    s["module"] = reload_.status();
    s["scenario"] = runner_ ? runner_->status() : json(nullptr);
    // The recording's fields are merged in at the top level of the status.
    s.update(recording_.status(tick()));
    s["feed"] = feed_.status();
    panel_.add_status(s);
    return s;
}

double Session::ticks_per_second() const { return runner_ ? runner_->scenario().ticks_per_second : GAUGE_UPDATE_RATE_HZ; }

json Session::tokens_json() const {
    json values = json::object();
    // Token numbers become strings because JSON object keys are strings.
    for (const auto& [t, v] : host_->tokens()) values[std::to_string(t)] = token_value_json(v);
    return values;
}

void Session::check_panel() {
    if (!panel_.check_files(*host_)) return;
    run_gauges_on_panel();
    changes_.redraw_all();
}

void Session::check_module() {
    // install_module runs only when a module loaded beside the session is ready.
    reload_.check([this](ModuleReload::Loaded loaded) { install_module(std::move(loaded)); });
}

void Session::install_module(ModuleReload::Loaded loaded) {
    Host& host = *loaded.host;
    // Tokens and failures are copied out before the old host goes, then set again on the new one.
    const std::map<uint32_t, double> tokens = host_->tokens();
    const std::set<uint32_t> failures = host_->failures();
    if (held_) release_now();
    std::optional<Scenario> scenario;
    int scenario_ticks = 0;
    std::unique_ptr<Aircraft> aircraft;
    if (runner_) {
        scenario = runner_->scenario();
        scenario_ticks = runner_->ticks_run();
    } else {
        // The new aircraft is made on the incoming host and continued from the old one while that
        // still exists.
        aircraft = std::make_unique<Aircraft>(host);
        aircraft->continue_from(*aircraft_);
    }
    tick_base_ += host_->tick_count();
    runner_.reset();
    aircraft_.reset();
    host_.reset();
    open_host(std::move(loaded.backend), std::move(loaded.host));
    // open_host makes no aircraft, so the carried-over one is put in place here.
    if (aircraft) aircraft_ = std::move(aircraft);
    for (const auto& [t, v] : tokens) host_->set_token(t, v);
    for (uint32_t k : failures) host_->set_failure(k, true);
    // The scenario is replayed to the tick it had reached, after the tokens and failures were
    // restored; its events on the way are skipped.
    if (scenario) start_scenario(*scenario, scenario_ticks, false);
}

}  // namespace zephel::cli
