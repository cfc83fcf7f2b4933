/*
 * Puts a Recorder on the session's clock. prepare checks that the aircraft is at rest and builds
 * the recorder from the running host. begin starts an aircraft loop on the fresh host and notes
 * the session tick, and every later call subtracts that tick before passing on. stop moves the
 * recorder out and keeps the scenario file and key log. Calls made while nothing records are
 * dropped.
 */
#include "recording.h"

#include <cmath>

#include "requests.h"
#include "tools/zephel/play/player.h"
#include "tools/zephel/play/scenario_runner.h"
#include "tools/zephel/token_facts.h"

namespace zephel::cli {

using nlohmann::json;

namespace {

std::vector<TokenSetting> start_values(const Host& host, const Aircraft& a, bool fed) {
    // Without a feed, the aircraft loop owns flaps and gear, and the start can hold only their
    // resting values. So the flaps must be up and the gear still.
    if (!fed && (a.flap_notch() != 0 || a.flap_position() != 0.0))
        throw BadRequest(400, "a recording starts with the flaps up; raise them (click Ein on the flap lever) first");
    // The gear rests fully down when the handle is down, and at 0 otherwise.
    const double gear_rest = a.gear_handle_down() ? POSITION_FULLY_DOWN : 0.0;
    if (!fed && a.gear_position() != gear_rest)
        throw BadRequest(400, "the undercarriage is still moving; start the recording once it has stopped");
    std::vector<TokenSetting> start;
    for (const auto& [token, value] : host.tokens()) {
        const TokenFact* f = token_fact(token);
        // Tokens the loop owns are left out here. Gear position and set course come back below at
        // their resting values.
        if (!fed && f && f->owned()) continue;  // at rest below, or (flaps) up
        start.push_back({token, value});
    }
    if (!fed) {
        start.push_back({TOKEN_GEAR_POSITION, gear_rest});
        start.push_back({TOKEN_SET_COURSE, a.set_course()});
    }
    return start;
}

}  // namespace

Recording::Start Recording::prepare(const Host& host, const Aircraft& aircraft, bool fed,
                                    std::optional<std::vector<std::string>> panel,
                                    Recorder::ModuleCheck module_check) const {
    if (running()) throw BadRequest(400, "a recording is already running");
    std::vector<TokenSetting> values = start_values(host, aircraft, fed);
    std::vector<uint32_t> failures(host.failures().begin(), host.failures().end());
    // The recorder is built here, so a start a scenario cannot hold throws before begin touches a
    // fresh host.
    Recorder recorder(values, failures, GAUGE_UPDATE_RATE_HZ, std::move(panel), std::move(module_check));
    return {std::move(values), std::move(failures), fed, std::move(recorder)};
}

std::unique_ptr<Aircraft> Recording::begin(Start start, Host& host, uint64_t tick) {
    Scenario s;
    s.start = start.values;
    s.outside_controls = start.fed;
    // The aircraft loop starts from the values the scenario runner sets on the fresh host.
    auto aircraft = std::make_unique<Aircraft>(host, ScenarioRunner::start(host, s));
    for (uint32_t k : start.failures) host.set_failure(k, true);
    start_ = tick;
    recorder_.emplace(std::move(start.recorder));
    note_.clear();
    if (start.fed) {
        recorder_->set_outside_controls();
        feed_.clear();
        // Seeds feed_ with the start values, so feed_values records only what moves away from
        // them.
        for (const TokenSetting& t : start.values) feed_[t.token] = t.value;
    }
    return aircraft;
}

json Recording::stop(uint64_t tick, const Module& module, std::string note) {
    // Moving it out first leaves running() false after stop.
    std::optional<Recorder> recorder = std::move(recorder_);
    recorder_.reset();
    const json scenario = recorder->scenario(tick - start_);
    file_ = scenario.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    key_log_ = format_key_log(recorder->key_events(), GAUGE_UPDATE_RATE_HZ, &module);
    note_ = std::move(note);
    return scenario;
}

void Recording::set_token(uint64_t tick, uint32_t token, double value) {
    if (recorder_) recorder_->set_token(tick - start_, token, value);
}

void Recording::set_failure(uint64_t tick, uint32_t key, bool active) {
    if (recorder_) recorder_->set_failure(tick - start_, key, active);
}

void Recording::press(uint64_t tick, const std::string& gauge, int x, int y) {
    if (recorder_) recorder_->press(tick - start_, gauge, x, y);
}

void Recording::release(uint64_t tick) {
    if (recorder_) recorder_->release(tick - start_);
}

void Recording::key_event(const KeyEvent& e) {
    if (recorder_) recorder_->key_event({e.event, e.parameter, e.tick - start_, e.gauge});
}

void Recording::feed_values(uint64_t tick, const Host& host, const std::vector<uint32_t>& tokens) {
    if (!recorder_) return;
    std::vector<TokenSetting> changed;
    for (uint32_t t : tokens) {
        const double v = host.token(t);
        // Readings that are not finite are skipped. A value equal to the one last recorded makes
        // no entry, so a steady feed adds nothing.
        if (!std::isfinite(v)) continue;
        auto [it, added] = feed_.try_emplace(t, v);
        if (!added && it->second == v) continue;
        it->second = v;
        changed.push_back({t, v});
    }
    // All the changes from one look go in as a single entry at one tick.
    if (!changed.empty()) recorder_->set_tokens(tick - start_, changed);
}

const std::string& Recording::file() const {
    // file_ stays empty until the first stop.
    if (file_.empty()) throw BadRequest(400, "nothing has been recorded yet; start and stop a recording");
    return file_;
}

json Recording::status(uint64_t tick) const {
    json s;
    // The time is in seconds since begin; it is null while nothing records.
    s["recording"] = recorder_ ? json{{"time", static_cast<double>(tick - start_) / GAUGE_UPDATE_RATE_HZ},
                                      {"entries", recorder_->entries()}}
                               : json(nullptr);
    s["has_recording"] = !file_.empty();
    s["recording_note"] = note_;
    return s;
}

}  // namespace zephel::cli
