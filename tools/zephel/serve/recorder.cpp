/*
 * Builds a scenario document entry by entry while keeping an estimate of its written size. The
 * constructor reads the start through the scenario reader and counts the head's bytes. Each later
 * entry goes through add, which reads it back inside a probe scenario, runs the module's check and
 * refuses it once the estimate would pass max_bytes. press leaves a click open; release, or
 * scenario() for a click still down, writes its hold in seconds.
 */
#include "recorder.h"

#include <algorithm>
#include <cmath>

#include "requests.h"
#include "tools/zephel/output/errors.h"
#include "tools/zephel/token_facts.h"

namespace zephel::cli {

namespace {

using nlohmann::json;

// What a click's "hold" adds to the file once it is let go.
constexpr uint64_t kHoldBytes = 48;

// The scenario reader's verdict on a scenario made of `doc`.
Scenario read_back(const json& doc, const char* what) {
    try {
        // The probe is dumped with bad UTF-8 replaced so the reader gets text it can parse. The
        // reader's Failure becomes a 400 that leaves the recording as it was.
        return parse_scenario(doc.dump(-1, ' ', false, json::error_handler_t::replace), what);
    } catch (const Failure& e) {
        throw BadRequest(400, std::string(e.what()) + "; a scenario cannot hold it, so it was not done (the "
                                                      "recording goes on)");
    }
}

}  // namespace

std::string scenario_token_key(uint32_t token) {
    const TokenFact* f = token_fact(token);
    return f ? f->name : std::to_string(token);
}

// JSON has no NaN or infinity, so these go out as strings.
json token_value_json(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

Recorder::Recorder(std::vector<TokenSetting> start, std::vector<uint32_t> failures, double ticks_per_second,
                   std::optional<std::vector<std::string>> panel, ModuleCheck module_check, uint64_t max_bytes)
    : ticks_per_second_(ticks_per_second), panel_(std::move(panel)), module_check_(std::move(module_check)),
      max_bytes_(max_bytes) {
    // Keys are token names where known, so a token given twice keeps its last value.
    for (const TokenSetting& s : start) start_[scenario_token_key(s.token)] = token_value_json(s.value);
    json head = {{"name", "recorded in zephel serve"}, {"start", start_}, {"timeline", json::array()}};
    if (panel_) head["panel"] = *panel_;
    try {
        parse_scenario(head.dump(-1, ' ', false, json::error_handler_t::replace), "the recording's start");
    } catch (const Failure& e) {
        throw BadRequest(400, std::string(e.what()) + "; set it to a value a scenario holds, then record");
    }
    // The 256 bytes leave room for the rates and duration that scenario() adds to the head.
    bytes_ = written_size(head, 0) + 256;  // and the rates and the duration
    // Failures already on become one fail entry at time 0, checked like any other.
    if (!failures.empty()) add({{"at", 0.0}, {"fail", failures}}, 0);
}

// Counts the text dump(2) writes, plus two spaces per level on each line and 2 bytes for a comma
// and newline. For example, one line of 40 characters at depth 2 counts 40 + 4 + 2 = 46.
uint64_t Recorder::written_size(const json& value, int depth) {
    const std::string text = value.dump(2, ' ', false, json::error_handler_t::replace);
    const uint64_t lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    return text.size() + lines * 2 * static_cast<uint64_t>(depth) + 2;
}

void Recorder::add(json entry, uint64_t tick) {
    // The probe lasts as long as any scenario may, so an entry at any time the recording reaches
    // falls within it.
    json probe = {{"duration", kMaxScenarioSeconds}, {"timeline", json::array({entry})}};
    if (panel_) probe["panel"] = *panel_;
    const Scenario read = read_back(probe, "the recording");
    if (module_check_) {
        try {
            module_check_(read);
        } catch (const Failure& e) {
            throw BadRequest(400, std::string(e.what()) + "; a scenario cannot hold it, so it was not done (the "
                                                          "recording goes on)");
        }
    }
    // A click is charged for its hold now, because the hold field is written only when the button
    // comes up.
    const uint64_t size = written_size(entry, 2) + (entry.contains("click") ? kHoldBytes : 0);
    // The check comes before the push, so a refused entry changes neither bytes_ nor timeline_.
    if (bytes_ + size > max_bytes_)
        throw BadRequest(400, "the recording holds " + std::to_string(timeline_.size()) +
                                  " entries, as many as a scenario file of at most " + std::to_string(max_bytes_) +
                                  " bytes takes; stop it and start another");
    bytes_ += size;
    timeline_.push_back(std::move(entry));
    // scenario() uses this to make the run long enough to reach the last entry.
    last_entry_tick_ = tick;
}

void Recorder::set_token(uint64_t tick, uint32_t token, double value) {
    // `at` turns ticks into seconds: at 20 ticks a second, tick 10 is 0.5.
    add({{"at", at(tick)}, {"set", {{scenario_token_key(token), token_value_json(value)}}}}, tick);
}

void Recorder::set_tokens(uint64_t tick, const std::vector<TokenSetting>& values) {
    nlohmann::json set = nlohmann::json::object();
    for (const TokenSetting& v : values) set[scenario_token_key(v.token)] = v.value;
    timeline_.push_back({{"at", at(tick)}, {"set", std::move(set)}});
}

void Recorder::set_failure(uint64_t tick, uint32_t key, bool active) {
    add({{"at", at(tick)}, {active ? "fail" : "repair", {key}}}, tick);
}

void Recorder::press(uint64_t tick, const std::string& gauge, int x, int y) {
    add({{"at", at(tick)}, {"click", {{"gauge", gauge}, {"x", x}, {"y", y}}}}, tick);
    // The click just pushed is the last entry, and it becomes the open hold.
    held_entry_ = timeline_.size() - 1;
    held_since_ = tick;
}

void Recorder::release(uint64_t tick) {
    if (!held_entry_) return;
    // A scenario's click held H seconds stays down through H x rate ticks.
    timeline_[*held_entry_]["click"]["hold"] = at(tick - held_since_);
    held_entry_.reset();
}

bool Recorder::hold_at_limit(uint64_t tick) const {
    // The limit in seconds times the rate, cut to whole ticks.
    return held_entry_ && tick - held_since_ >= static_cast<uint64_t>(kMaxClickHoldSeconds * ticks_per_second_);
}

bool Recorder::full(uint64_t tick) const {
    return tick >= static_cast<uint64_t>(kMaxScenarioSeconds * ticks_per_second_);
}

json Recorder::scenario(uint64_t tick) const {
    // Works on a copy, so a click still held gets a hold in the result while the kept timeline
    // leaves it open.
    json timeline = timeline_;
    if (held_entry_) timeline[*held_entry_]["click"]["hold"] = at(tick - held_since_);
    // Every entry runs: one made after the last tick gets a tick of its own.
    uint64_t end = std::max<uint64_t>(tick, 1);
    // For example, an entry at tick 10 with the scenario taken at tick 10 gives an end of 11.
    if (!timeline_.empty()) end = std::max(end, last_entry_tick_ + 1);
    // The frame rate never exceeds 9 or the tick rate.
    json scenario = {{"name", "recorded in zephel serve"},
                     {"ticks_per_second", ticks_per_second_},
                     {"frames_per_second", std::min(9.0, ticks_per_second_)},
                     {"duration", at(end)},
                     {"start", start_},
                     {"timeline", timeline}};
    if (panel_) scenario["panel"] = *panel_;
    if (outside_controls_) scenario["outside_controls"] = true;
    return scenario;
}

}  // namespace zephel::cli
