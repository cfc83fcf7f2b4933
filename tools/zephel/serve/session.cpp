#include "session.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "png_fast.h"
#include "tools/zephel/errors.h"
#include "tools/zephel/player.h"
#include "tools/zephel/sheet.h"

namespace zephel::cli {

namespace {

using nlohmann::json;

constexpr double kPanelPxPerMm = 4.0;

std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += digits[n >> s & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}


// What a gauge's picture depends on, bit for bit (the renderer reads these
// fields only; a freeze shows as the values standing still).
std::vector<uint64_t> signature(const std::vector<ElementState>& states) {
    std::vector<uint64_t> sig;
    sig.reserve(states.size() * 5);
    auto put = [&](double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        sig.push_back(bits);
    };
    for (const ElementState& s : states) {
        put(s.angle);
        put(s.shift_x);
        put(s.shift_y);
        put(s.rotation);
        sig.push_back(static_cast<uint64_t>(static_cast<uint32_t>(s.picture)));
    }
    return sig;
}

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string seconds_text(std::chrono::milliseconds d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(d.count()) / 1000.0);
    return buf;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// A module loading on its own thread; the thread fills it in and the
// session takes it from there under its lock.
struct ModuleLoad {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool overdue = false;  // the session gave up waiting (its own field)
    std::mutex mutex;      // guards the rest
    bool done = false;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<Host> host;
    std::string error;
};

Session::Session(SessionOptions options) : options_(std::move(options)) {
    open_host(open_module());
    aircraft_ = std::make_unique<Aircraft>(*host_);
    if (!options_.backend.module_path.empty()) module_watch_.read_at(stamp_files({options_.backend.module_path}));
    loaded_at_ = clock_time();
    advance();
}

Session::~Session() {
    runner_.reset();
    aircraft_.reset();
    host_.reset();
}

std::unique_ptr<Backend> Session::open_module() const {
    return options_.open_backend ? options_.open_backend(options_.backend) : open_backend(options_.backend);
}

void Session::open_host(std::unique_ptr<Backend> backend, std::unique_ptr<Host> host) {
    if (!host) host = std::make_unique<Host>(*backend);
    host_ = std::move(host);
    backend_ = std::move(backend);
    events_seen_ = 0;
    facts_ = panel_facts(*host_);
    if (options_.panel) {
        // The gauges placed point into the host: lay the screen out anew.
        if (!screen_) screen_ = std::make_unique<PanelScreen>(*options_.panel, *host_);
        else screen_->lay_out(*host_);
        facts_.screen = screen_->facts();
        placed_ = screen_->placed(*host_);
    }
    run_gauges_on_panel();
    sent_state_.assign(facts_.gauges.size(), {});
    blank_.assign(facts_.gauges.size(), false);
    tokens_sent_ = false;
    pictures_.assign(facts_.gauges.size(), {});
    mark_all_dirty();
}

void Session::mark_all_dirty() { dirty_.assign(facts_.gauges.size(), true); }

// A fresh host on the same module, for a scenario or a recording to start
// from tick 0 as `zephel play` does. The emulated module is loaded before
// the running one goes, so a module file that no longer loads changes
// nothing; the linked module has one set of records and is let go first.
void Session::rebuild_fresh() {
    std::unique_ptr<Backend> backend;
    const bool emulated = !options_.backend.module_path.empty();
    if (emulated) {
        try {
            backend = open_module();
        } catch (const std::exception& e) {
            throw BadRequest(400, std::string("the module did not load again: ") + e.what());
        }
    }
    if (held_) release_now();
    tick_base_ += host_->tick_count();
    runner_.reset();
    aircraft_.reset();
    host_.reset();
    if (!emulated) {
        backend_.reset();
        backend = open_module();
    }
    open_host(std::move(backend));
}

void Session::advance() {
    trim_key_log();
    if (runner_) {
        if (runner_->done()) {
            paused_ = true;
            return;
        }
        runner_->tick();
        if (runner_->done()) paused_ = true;
    } else {
        if (recorder_ && options_.feed) record_feed_values();
        // A feed moves gear, flaps and set course itself.
        aircraft_->set_outside_controls(options_.feed != nullptr);
        aircraft_->tick();
    }
    collect_events();
    if (recorder_) {
        // A scenario holds a click and runs only so long: the recording
        // lets go and stops there, as `zephel play` would.
        if (held_ && recorder_->hold_at_limit(tick() - record_start_)) release_now();
        if (recorder_->full(tick() - record_start_)) {
            stop_recording();
            recording_note_ = "the recording stopped by itself at " +
                              std::to_string(static_cast<int>(kMaxScenarioSeconds)) +
                              " s, the longest a scenario runs, and is kept";
        }
    }
    if (!options_.track_changes) mark_all_dirty();
}

void Session::release_now() {
    host_->release();
    if (recorder_ && held_) recorder_->release(tick() - record_start_);
    held_ = false;
}

void Session::collect_events() {
    const auto& events = host_->key_events();
    if (events_seen_ > events.size()) events_seen_ = 0;
    for (; events_seen_ < events.size(); ++events_seen_) {
        const KeyEvent& e = events[events_seen_];
        const std::string gauge =
            e.gauge >= 0 && static_cast<size_t>(e.gauge) < facts_.gauges.size() ? facts_.gauges[e.gauge].name : "";
        // The feed flies the panel's key events, not a scenario's.
        std::string note;
        if (options_.feed && !runner_)
            note = options_.feed->send(e.event, e.parameter)
                       ? std::string("sent to ") + options_.feed->name()
                       : std::string("not sent: ") + options_.feed->name() + " has no control for it";
        const LogRun& run = log_.add(e.event, e.parameter, tick_base_ + e.tick, gauge, note);
        log_changes_[run.id] = KeyLog::to_json(run, GAUGE_UPDATE_RATE_HZ);
        if (recorder_) recorder_->key_event({e.event, e.parameter, tick_base_ + e.tick - record_start_, e.gauge});
    }
}

// The host keeps every key event; a server runs for days (the slat control
// alone sends one a tick). Before a tick, every event of earlier ticks has
// been read by the aircraft and by the session's log, so the host's log is
// emptied and the aircraft is handed the events of this tick, which it
// would have read now.
void Session::trim_key_log() {
    if (host_->key_events().size() < options_.key_log_trim) return;
    collect_events();
    const std::vector<KeyEvent> events = host_->key_events();
    Aircraft& aircraft = runner_ ? runner_->aircraft() : *aircraft_;
    host_->clear_key_events();
    for (const KeyEvent& e : events)
        if (e.tick == host_->tick_count()) aircraft.apply(e.event, e.parameter);
    events_seen_ = 0;
}

void Session::start_scenario(const Scenario& scenario, int ticks, bool rebuild) {
    if (rebuild) rebuild_fresh();
    runner_.reset();
    aircraft_.reset();
    runner_ = std::make_unique<ScenarioRunner>(*host_, scenario);
    run_gauges_on_panel();
    events_seen_ = 0;
    for (int i = 0; i < ticks && !runner_->done(); ++i) runner_->tick();
    // A seek jumps: the events on the way are not news.
    if (ticks > 0) events_seen_ = host_->key_events().size();
    mark_all_dirty();
}

void Session::close_scenario() {
    if (!runner_) return;
    auto aircraft = std::make_unique<Aircraft>(*host_);
    aircraft->continue_from(runner_->aircraft());
    runner_.reset();
    aircraft_ = std::move(aircraft);
    run_gauges_on_panel();
}

std::vector<std::string> Session::gauges_on_panel() const {
    if (runner_ && runner_->scenario().panel) return *runner_->scenario().panel;
    std::vector<std::string> names;
    for (const Gauge& g : host_->module().gauges)
        if (!screen_ || placed_.at(static_cast<size_t>(g.index))) names.push_back(g.name);
    return names;
}

void Session::run_gauges_on_panel() { host_->set_panel(gauges_on_panel()); }

json Session::apply(const Request& request) {
    json answer = {{"ok", true}};
    std::visit(
        Overloaded{
            // The recorder refuses an entry a scenario cannot hold before it is done.
            [&](const request::SetToken& r) {
                if (feed_owns(r.token))
                    throw BadRequest(400, scenario_token_key(r.token) + " comes from " + options_.feed->name() +
                                              "'s feed while it runs");
                if (recorder_) recorder_->set_token(tick() - record_start_, r.token, r.value);
                host_->set_token(r.token, r.value);
            },
            [&](const request::SetFailure& r) {
                if (recorder_) recorder_->set_failure(tick() - record_start_, r.key, r.active);
                host_->set_failure(r.key, r.active);
            },
            [&](const request::Press& r) {
                press(host_->module().gauges.at(static_cast<size_t>(r.gauge)), r.x, r.y, answer);
            },
            [&](const request::ScreenPress& r) {
                if (!screen_) throw BadRequest(400, "the server shows no panel.cfg");
                const PanelHit hit = screen_->press_target(r.x, r.y);
                answer["window"] = hit.window->number;
                answer["gauge"] = hit.gauge->gauge->name;
                answer["x"] = hit.x;
                answer["y"] = hit.y;
                press(*hit.gauge->gauge, hit.x, hit.y, answer);
            },
            [&](const request::ShowWindow& r) {
                if (!screen_) throw BadRequest(400, "the server shows no panel.cfg");
                screen_->set_visible(r.window, r.visible);
            },
            [&](const request::Release&) {
                if (held_) release_now();
            },
            [&](const request::Loop& r) {
                if (r.paused) paused_ = *r.paused;
                if (r.speed) speed_ = *r.speed;
            },
            [&](const request::Step&) { advance(); },
            [&](const request::Reset&) {
                if (recorder_) throw BadRequest(400, "stop the recording before resetting the aircraft");
                if (held_) release_now();
                runner_.reset();
                aircraft_ = std::make_unique<Aircraft>(*host_);
            },
            [&](const request::LoadScenario& r) {
                if (recorder_) throw BadRequest(400, "stop the recording before loading a scenario");
                try {
                    check_scenario(r.scenario, "scenario", *host_);
                } catch (const Failure& e) {
                    throw BadRequest(400, e.what());
                }
                start_scenario(r.scenario, 0, true);
                paused_ = true;
                answer["ticks"] = r.scenario.tick_count();
            },
            [&](const request::PlayScenario&) {
                if (!runner_) throw BadRequest(400, "no scenario is loaded; load one first");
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
                start_scenario(s, std::min(s.tick_of(r.at), s.tick_count()), true);
            },
            [&](const request::CloseScenario&) { close_scenario(); },
            [&](const request::StartRecording&) { start_recording(); },
            [&](const request::StopRecording&) {
                if (!recorder_) throw BadRequest(400, "nothing is being recorded");
                answer["scenario"] = stop_recording();
                answer["key_log"] = last_recording_log_;
            },
            [&](const auto&) { throw BadRequest(400, "not a request the session carries out"); },
        },
        request);
    collect_events();
    return answer;
}

void Session::press(const Gauge& g, int x, int y, json& answer) {
    if (held_) release_now();
    if (recorder_) recorder_->press(tick() - record_start_, g.name, x, y);
    const PressResult p = host_->press(g, x, y);
    held_ = true;
    answer["row"] = p.row != nullptr;
    answer["called"] = p.called;
}

json Session::panel_json() const {
    json panel = cli::panel_json(facts_);
    if (options_.feed)
        for (json& t : panel["tokens"])
            if (feed_owns(t["token"].get<uint32_t>())) {
                t["owned"] = true;
                t["hint"] = std::string("set by ") + options_.feed->name() + "'s feed";
            }
    if (screen_) panel["screen"] = screen_->layout_json();
    return panel;
}

void Session::start_recording() {
    if (recorder_) throw BadRequest(400, "a recording is already running");
    if (runner_) throw BadRequest(400, "close the scenario before recording");
    const Aircraft& a = *aircraft_;
    const bool fed = options_.feed != nullptr;  // the feed's own gear, flaps and course
    if (!fed && (a.flap_notch() != 0 || a.flap_position() != 0.0))
        throw BadRequest(400, "a recording starts with the flaps up; raise them (click Ein on the flap lever) first");
    const double gear_rest = a.gear_handle_down() ? POSITION_FULLY_DOWN : 0.0;
    if (!fed && a.gear_position() != gear_rest)
        throw BadRequest(400, "the undercarriage is still moving; start the recording once it has stopped");
    std::vector<TokenSetting> start;
    for (const auto& [token, value] : host_->tokens()) {
        if (!fed && (token == TOKEN_GEAR_POSITION || token == TOKEN_FLAP_POSITION || token == TOKEN_SET_COURSE))
            continue;
        start.push_back({token, value});
    }
    if (!fed) {
        start.push_back({TOKEN_GEAR_POSITION, gear_rest});
        start.push_back({TOKEN_SET_COURSE, a.set_course()});
    }
    const std::vector<uint32_t> failures(host_->failures().begin(), host_->failures().end());
    std::optional<std::vector<std::string>> panel;
    if (screen_) panel = gauges_on_panel();
    // Made first: a start a scenario cannot hold is refused before anything changes.
    Recorder recorder(start, failures, GAUGE_UPDATE_RATE_HZ, panel,
                      [this](const Scenario& s) { check_scenario(s, "the recording", *host_); });

    rebuild_fresh();
    Scenario s;
    s.start = start;
    s.outside_controls = fed;
    aircraft_ = std::make_unique<Aircraft>(*host_, ScenarioRunner::start(*host_, s));
    for (uint32_t k : failures) host_->set_failure(k, true);
    events_seen_ = 0;
    record_start_ = tick();
    recorder_.emplace(std::move(recorder));
    recording_note_.clear();
    if (fed) {
        recorder_->set_outside_controls();
        recorded_feed_.clear();
        for (const TokenSetting& t : start) recorded_feed_[t.token] = t.value;
    }
}

json Session::stop_recording() {
    if (held_) release_now();
    const uint64_t length = tick() - record_start_;
    std::optional<Recorder> recorder = std::move(recorder_);
    recorder_.reset();
    const json scenario = recorder->scenario(length);
    last_recording_ = scenario.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    last_recording_log_ = format_key_log(recorder->key_events(), GAUGE_UPDATE_RATE_HZ, &host_->module());
    return scenario;
}

std::string Session::render_png(int gauge) {
    const Image picture = host_->render(host_->module().gauges.at(static_cast<size_t>(gauge)));
    blank_.at(static_cast<size_t>(gauge)) = draws_nothing(picture);
    if (picture.width == 0 || picture.height == 0) return {};
    return encode_png_fast(picture);
}

json Session::gauge_message(size_t gauge, const std::string& png) const {
    return {{"gauge", facts_.gauges[gauge].name}, {"tick", tick()}, {"png", base64(png)}, {"blank", blank_[gauge]}};
}

std::vector<Message> Session::take_updates() {
    collect_events();
    std::vector<Message> out;
    for (size_t g = 0; g < facts_.gauges.size(); ++g) {
        if (!shown(g)) continue;
        const auto& states = host_->states(host_->module().gauges[g]);
        if (!states.empty() && !states.front().valid) continue;  // not updated yet: keep the old picture
        std::vector<uint64_t> sig = signature(states);
        if (!dirty_[g] && sig == sent_state_[g]) continue;
        pictures_[g] = render_png(static_cast<int>(g));
        sent_state_[g] = std::move(sig);
        dirty_[g] = false;
        out.push_back({"gauge", gauge_message(g, pictures_[g]).dump(-1, ' ', false, json::error_handler_t::replace)});
    }
    if (!log_changes_.empty()) {
        json lines = json::array();
        for (auto& [id, line] : log_changes_) lines.push_back(std::move(line));
        log_changes_.clear();
        out.push_back({"log", json{{"lines", lines}}.dump(-1, ' ', false, json::error_handler_t::replace)});
    }
    if (!tokens_sent_ || host_->tokens() != sent_tokens_) {
        bool same = tokens_sent_ && host_->tokens().size() == sent_tokens_.size();
        if (same)  // NaN never equals itself: compare bits
            for (const auto& [t, v] : host_->tokens())
                if (std::memcmp(&v, &sent_tokens_[t], sizeof v) != 0) same = false;
        if (!same) {
            json values = json::object();
            for (const auto& [t, v] : host_->tokens()) values[std::to_string(t)] = token_value_json(v);
            sent_tokens_ = host_->tokens();
            tokens_sent_ = true;
            out.push_back({"tokens", json{{"values", values}}.dump(-1, ' ', false, json::error_handler_t::replace)});
        }
    }
    json st = status();
    json without_tick = st;
    without_tick.erase("tick");
    without_tick.erase("time");
    if (without_tick.contains("scenario") && without_tick["scenario"].is_object()) without_tick["scenario"].erase("time");
    if (without_tick["feed"].is_object())  // its clock and counts go out with the periodic status
        for (const char* k : {"seconds_since_line", "lines_per_second", "lines", "flightgear_time", "commands_sent"})
            without_tick["feed"].erase(k);
    const std::string key = without_tick.dump(-1, ' ', false, json::error_handler_t::replace);
    if (key != sent_status_ || tick() >= status_tick_ + 9 || tick() < status_tick_) {
        sent_status_ = key;
        status_tick_ = tick();
        out.push_back({"status", st.dump(-1, ' ', false, json::error_handler_t::replace)});
    }
    return out;
}

std::vector<Message> Session::full_state() {
    std::vector<Message> out;
    out.push_back({"status", status().dump(-1, ' ', false, json::error_handler_t::replace)});
    json values = json::object();
    for (const auto& [t, v] : host_->tokens()) values[std::to_string(t)] = token_value_json(v);
    out.push_back({"tokens", json{{"values", values}}.dump(-1, ' ', false, json::error_handler_t::replace)});
    json lines = json::array();
    for (const LogRun& r : log_.runs()) lines.push_back(KeyLog::to_json(r, GAUGE_UPDATE_RATE_HZ));
    out.push_back({"log", json{{"lines", lines}, {"all", true}}.dump(-1, ' ', false, json::error_handler_t::replace)});
    for (size_t g = 0; g < facts_.gauges.size(); ++g) {
        if (!shown(g)) continue;
        const std::string png = gauge_png(static_cast<int>(g));
        out.push_back({"gauge", gauge_message(g, png).dump(-1, ' ', false, json::error_handler_t::replace)});
    }
    return out;
}

std::string Session::gauge_png(int gauge) {
    const auto g = static_cast<size_t>(gauge);
    if (pictures_.at(g).empty()) pictures_[g] = render_png(gauge);
    return pictures_[g];
}

std::string Session::snapshot_png() {
    if (screen_) return screen_->snapshot_png(*host_);
    std::vector<const Gauge*> gauges;
    for (const Gauge& g : host_->module().gauges) gauges.push_back(&g);
    PanelSheet sheet(*host_, gauges, kPanelPxPerMm);
    const Surface s = sheet.draw();
    std::string out;
    if (cairo_surface_write_to_png_stream(s.get(), append_png, &out) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot encode the panel");
    return out;
}

std::string Session::outside_png() {
    if (!screen_) throw BadRequest(400, "the server shows no panel.cfg");
    return screen_->outside_png();
}

std::string Session::window_png(int window) {
    if (!screen_) throw BadRequest(400, "the server shows no panel.cfg");
    return screen_->window_png(window, *host_);
}

std::string Session::recording_file() const {
    if (last_recording_.empty()) throw BadRequest(400, "nothing has been recorded yet; start and stop a recording");
    return last_recording_;
}

json Session::status() const {
    json s;
    s["tick"] = tick();
    s["time"] = static_cast<double>(tick()) / GAUGE_UPDATE_RATE_HZ;
    s["paused"] = paused_;
    s["speed"] = speed_;
    s["ticks_per_second"] = ticks_per_second();
    s["held"] = held_;
    s["module"] = {{"path", options_.backend.module_path.empty() ? "linked into zephel" : options_.backend.module_path},
                   {"reloadable", !options_.backend.module_path.empty()},
                   {"loaded_at", loaded_at_},
                   {"reloads", reloads_},
                   {"loading", load_ != nullptr},
                   {"error", module_error_}};
    if (runner_) {
        const Scenario& sc = runner_->scenario();
        s["scenario"] = {{"name", sc.name},
                         {"time", runner_->ticks_run() / sc.ticks_per_second},
                         {"duration", sc.tick_count() / sc.ticks_per_second},
                         {"note", runner_->note()},
                         {"done", runner_->done()}};
    } else {
        s["scenario"] = nullptr;
    }
    if (recorder_)
        s["recording"] = {{"time", static_cast<double>(tick() - record_start_) / GAUGE_UPDATE_RATE_HZ},
                          {"entries", recorder_->entries()}};
    else
        s["recording"] = nullptr;
    s["has_recording"] = !last_recording_.empty();
    s["recording_note"] = recording_note_;
    s["feed"] = options_.feed ? options_.feed->status() : json(nullptr);
    if (screen_) {
        s["panel"] = screen_->status();
        json shown = json::object();
        for (const PlacedWindow& w : screen_->view().windows) shown[std::to_string(w.number)] = w.visible;
        s["windows"] = std::move(shown);
    }
    return s;
}

double Session::ticks_per_second() const { return runner_ ? runner_->scenario().ticks_per_second : GAUGE_UPDATE_RATE_HZ; }

bool Session::feed_owns(uint32_t token) const {
    if (!options_.feed) return false;
    const std::vector<uint32_t>& owned = options_.feed->tokens();
    return std::find(owned.begin(), owned.end(), token) != owned.end();
}

void Session::feed_line(std::string_view line) {
    if (!options_.feed) return;
    const auto values = options_.feed->take_line(line);
    // A loaded scenario drives the tokens; the feed waits until it is closed.
    if (!values || runner_) return;
    for (const TokenSetting& t : *values) host_->set_token(t.token, t.value);
}

// At most once a tick, and only what changed since the last time: a feed
// 18 lines a second makes a recording no longer than the ticks do.
void Session::record_feed_values() {
    std::vector<TokenSetting> changed;
    for (uint32_t t : options_.feed->tokens()) {
        const double v = host_->token(t);
        if (!std::isfinite(v)) continue;
        auto [it, added] = recorded_feed_.try_emplace(t, v);
        if (!added && it->second == v) continue;
        it->second = v;
        changed.push_back({t, v});
    }
    if (!changed.empty()) recorder_->set_tokens(tick() - record_start_, changed);
}

json Session::tokens_json() const {
    json values = json::object();
    for (const auto& [t, v] : host_->tokens()) values[std::to_string(t)] = token_value_json(v);
    return values;
}

void Session::check_panel() {
    if (!screen_ || !screen_->check_files(*host_)) return;
    facts_.screen = screen_->facts();
    placed_ = screen_->placed(*host_);
    run_gauges_on_panel();
    mark_all_dirty();
}

void Session::check_module() {
    if (options_.backend.module_path.empty()) return;
    finish_module_load();
    const FileStamps now = stamp_files({options_.backend.module_path});
    if (now.front().size == static_cast<uintmax_t>(-1)) {
        module_error_ = options_.backend.module_path + " is gone; the last module that loaded keeps running";
        module_watch_.forget_change();
        return;
    }
    if (!module_watch_.settled_change(now)) return;
    if (load_) load_again_ = true;  // one load at a time: this file once the loader returns
    else start_module_load();
}

void Session::start_module_load() {
    auto load = std::make_shared<ModuleLoad>();
    try {
        // The thread keeps the load (and what it made) alive: a loader that
        // never returns outlives the session without holding it up.
        std::thread([load, open_fn = options_.open_backend, choice = options_.backend] {
            std::unique_ptr<Backend> backend;
            std::unique_ptr<Host> host;
            std::string error;
            try {
                backend = open_fn ? open_fn(choice) : open_backend(choice);
                host = std::make_unique<Host>(*backend);
            } catch (const std::exception& e) {
                host.reset();
                error = e.what();
            }
            std::lock_guard lock(load->mutex);
            load->backend = std::move(backend);
            load->host = std::move(host);
            load->error = error.empty() && !load->host ? "the module did not load" : error;
            load->done = true;
        }).detach();
    } catch (const std::system_error& e) {
        module_error_ = "not reloaded at " + clock_time() + ": no thread to load it on (" + e.what() + ")";
        return;
    }
    load_ = std::move(load);
}

void Session::finish_module_load() {
    if (!load_) return;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<Host> host;
    std::string error;
    {
        std::lock_guard lock(load_->mutex);
        if (!load_->done) {
            if (!load_->overdue && std::chrono::steady_clock::now() - load_->started > options_.reload_timeout) {
                load_->overdue = true;
                module_error_ = "not reloaded at " + clock_time() + ": the module did not load within " +
                                seconds_text(options_.reload_timeout) +
                                " s (the last module that loaded keeps running; a newer file is loaded once "
                                "the loader gives up)";
            }
            return;
        }
        backend = std::move(load_->backend);
        host = std::move(load_->host);
        error = load_->error;
    }
    const bool overdue = load_->overdue;
    load_.reset();
    if (load_again_) {  // superseded by a newer file
        load_again_ = false;
        host.reset();
        backend.reset();
        start_module_load();
        return;
    }
    if (overdue) return;  // given up on: its message stands
    if (!host) {
        module_error_ = "not reloaded at " + clock_time() + ": " + error + " (the last module that loaded keeps running)";
        return;
    }
    install_module(std::move(backend), std::move(host));
}

void Session::install_module(std::unique_ptr<Backend> backend, std::unique_ptr<Host> host) {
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
        aircraft = std::make_unique<Aircraft>(*host);
        aircraft->continue_from(*aircraft_);
    }
    tick_base_ += host_->tick_count();
    runner_.reset();
    aircraft_.reset();
    host_.reset();
    open_host(std::move(backend), std::move(host));
    if (aircraft) aircraft_ = std::move(aircraft);
    for (const auto& [t, v] : tokens) host_->set_token(t, v);
    for (uint32_t k : failures) host_->set_failure(k, true);
    if (scenario) start_scenario(*scenario, scenario_ticks, false);
    ++reloads_;
    loaded_at_ = clock_time();
    module_error_.clear();
}

}  // namespace zephel::cli
