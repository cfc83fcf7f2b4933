#include "recorder.h"

#include <cmath>

#include "requests.h"
#include "tools/zephel/tokens.h"

namespace zephel::cli {

std::string scenario_token_key(uint32_t token) {
    for (const TokenName& n : known_tokens())
        if (n.token == token) return n.name;
    return std::to_string(token);
}

Recorder::Recorder(std::vector<TokenSetting> start, std::vector<uint32_t> failures, double ticks_per_second)
    : ticks_per_second_(ticks_per_second) {
    for (const TokenSetting& s : start) start_[scenario_token_key(s.token)] = s.value;
    if (!failures.empty()) timeline_.push_back({{"at", 0.0}, {"fail", failures}});
}

void Recorder::set_token(uint64_t tick, uint32_t token, double value) {
    timeline_.push_back({{"at", at(tick)}, {"set", {{scenario_token_key(token), value}}}});
}

void Recorder::set_tokens(uint64_t tick, const std::vector<TokenSetting>& values) {
    nlohmann::json set = nlohmann::json::object();
    for (const TokenSetting& v : values) set[scenario_token_key(v.token)] = v.value;
    timeline_.push_back({{"at", at(tick)}, {"set", std::move(set)}});
}

void Recorder::set_failure(uint64_t tick, uint32_t key, bool active) {
    timeline_.push_back({{"at", at(tick)}, {active ? "fail" : "repair", {key}}});
}

void Recorder::press(uint64_t tick, const std::string& gauge, int x, int y) {
    timeline_.push_back({{"at", at(tick)}, {"click", {{"gauge", gauge}, {"x", x}, {"y", y}}}});
    held_entry_ = timeline_.size() - 1;
    held_since_ = tick;
}

void Recorder::release(uint64_t tick) {
    if (!held_entry_) return;
    // A scenario's click held H seconds stays down through H x rate ticks.
    const uint64_t ticks_down = tick - held_since_;
    timeline_[*held_entry_]["click"]["hold"] = static_cast<double>(ticks_down) / ticks_per_second_;
    held_entry_.reset();
}

nlohmann::json Recorder::scenario(uint64_t tick) const {
    nlohmann::json timeline = timeline_;
    if (held_entry_) {
        timeline[*held_entry_]["click"]["hold"] = static_cast<double>(tick - held_since_) / ticks_per_second_;
    }
    for (const auto& e : timeline) {
        if (e.contains("click") && e["click"]["hold"].get<double>() > 60.0)
            throw BadRequest(400, "a click was held for " + std::to_string(e["click"]["hold"].get<double>()) +
                                      " s; a scenario holds a click for at most 60 s");
        if (e.contains("set"))
            for (const auto& [k, v] : e["set"].items())
                if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 1e9)
                    throw BadRequest(400, "token " + k + " was set to a value a scenario cannot hold");
    }
    const double duration = std::max(at(tick), 1.0 / ticks_per_second_);
    if (duration > 600.0)
        throw BadRequest(400, "the recording is " + std::to_string(static_cast<int>(duration)) +
                                  " s long; a scenario holds at most 600 s");
    nlohmann::json scenario = {{"name", "recorded in zephel serve"},
                               {"ticks_per_second", ticks_per_second_},
                               {"frames_per_second", std::min(9.0, ticks_per_second_)},
                               {"duration", duration},
                               {"start", start_},
                               {"timeline", timeline}};
    if (panel_) scenario["panel"] = *panel_;
    if (outside_controls_) scenario["outside_controls"] = true;
    return scenario;
}

}  // namespace zephel::cli
