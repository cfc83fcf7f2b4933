// `zephel state GAUGE`: each element's derived state and the key events sent.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/zephel/commands/support.h"
#include "tools/zephel/commands/commands.h"
#include "tools/zephel/output/errors.h"
#include "host/aircraft.h"
#include "tools/zephel/play/player.h"
#include "tools/zephel/tokens.h"

namespace zephel::cli {

namespace {

// `click` is the text "X,Y" in the gauge's own pixels, empty for no click; `as_json` switches from
// the text report to the JSON object.
struct StateOptions {
    std::string gauge_name;
    Conditions conditions;
    std::string click;
    bool as_json = false;
};

// A value as JSON: a number, or the strings "nan", "inf" and "-inf" that a
// scenario uses for what JSON has no number for.
nlohmann::json value_json(double v) {
    // NaN and infinities become strings because JSON numbers cannot hold them; every other value
    // stays a number.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

// Reverses value_json: a string goes through parse_special_number, a number is read as a double.
double as_number(const nlohmann::json& j) {
    if (j.is_string()) return *parse_special_number(j.get<std::string>());
    return j.get<double>();
}

// A token or callback value for the text report, exactly: the shortest
// decimal that reads back as the same double, so that a value just above a
// threshold never shows as the threshold itself (97.19000000000001, not
// 97.19, is the airspeed that retracts the slats).
std::string exact(const nlohmann::json& j);

// An angle, shift or picture number to three decimals; one too large for
// that (bank 1e300 turns a sprite by as much) exactly, as a token value.
std::string brief(const nlohmann::json& j) {
    const double v = as_number(j);
    // The negated test also sends NaN and infinities to exact, which returns their strings as they
    // are; 1e300 prints as "1e+300" rather than 301 digits.
    if (!(std::fabs(v) < 1e9)) return exact(j);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v + 0.0);  // + 0.0: -0 shows as 0.000
    return buf;
}

std::string exact(const nlohmann::json& j) {
    if (j.is_string()) return j.get<std::string>();
    char buf[32];
    // to_chars without a format gives the shortest text that reads back as the same double; "?"
    // stands in if it fails.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, j.get<double>());
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// Builds the one object that both outputs use: the text report reads its values back from this
// JSON, so the two always agree.
nlohmann::json state_json(Host& host, const Gauge& gauge, const Conditions& c) {
    using nlohmann::json;
    json out;
    out["gauge"] = gauge.name;
    out["ticks"] = c.ticks;
    json tokens = json::object();
    // Token numbers become decimal strings because JSON object keys must be strings.
    for (const auto& [t, v] : host.tokens()) tokens[std::to_string(t)] = value_json(v);
    out["tokens"] = tokens;
    out["failures"] = json(std::vector<uint32_t>(host.failures().begin(), host.failures().end()));
    json elements = json::array();
    const auto& states = host.states(gauge);
    // states[i] belongs to gauge.elements[i]; the two are walked in step.
    for (size_t i = 0; i < gauge.elements.size(); ++i) {
        const Element& e = gauge.elements[i];
        const ElementState& s = states[i];
        json j;
        j["index"] = i;
        j["kind"] = kind_name(e.kind);
        j["bitmap"] = hex(e.bitmap);
        json axes = json::array();
        for (const AxisState& a : s.axes)
            axes.push_back({{"axis", a.axis}, {"token", a.token}, {"token_value", value_json(a.token_value)},
                            {"callback", a.called_back}, {"value", value_json(a.value)}});
        j["axes"] = axes;
        // Each kind adds only the fields that move it; a static image adds none, so the text
        // report prints none for it.
        switch (e.kind) {
            case ELEMENT_KIND_NEEDLE:
                j["angle"] = value_json(s.angle);
                j["target_angle"] = value_json(s.target_angle);
                break;
            case ELEMENT_KIND_SLIDER:
            case ELEMENT_KIND_MOVING_IMAGE:
                j["shift_x"] = value_json(s.shift_x);
                j["shift_y"] = value_json(s.shift_y);
                break;
            case ELEMENT_KIND_SPRITE:
                j["shift_x"] = value_json(s.shift_x);
                j["shift_y"] = value_json(s.shift_y);
                j["rotation"] = value_json(s.rotation);
                break;
            case ELEMENT_KIND_ICON:
                j["picture"] = s.picture;
                // A negative picture is clamped to 0 and shows the element's base bitmap; bitmap
                // 0x100 with picture 2 names 0x102.
                j["picture_bitmap"] = hex(e.bitmap + static_cast<uint32_t>(std::max(0, s.picture)));
                break;
            case ELEMENT_KIND_STATIC_IMAGE:
                break;
        }
        j["frozen"] = s.frozen;
        elements.push_back(j);
    }
    out["elements"] = elements;
    json events = json::array();
    for (const KeyEvent& k : host.key_events())
        events.push_back({{"event", hex(k.event)}, {"name", key_event_name(k.event)}, {"parameter", k.parameter},
                          {"tick", k.tick},
                          {"gauge", k.gauge >= 0 ? nlohmann::json(host.module().gauges.at(k.gauge).name)
                                                 : nlohmann::json(nullptr)}});
    out["key_events"] = events;
    return out;
}

void state(Host& host, const Gauge& gauge, const StateOptions& o) {
    // Clearing first keeps only the events of this run's click and ticks in the report.
    host.clear_key_events();
    if (!o.click.empty()) {
        int x = 0, y = 0;
        char tail = 0;
        // sscanf returns 2 only when nothing follows Y: "80,35x" also fills `tail` and returns 3,
        // and "80" returns 1, so both are rejected.
        if (std::sscanf(o.click.c_str(), "%d,%d%c", &x, &y, &tail) != 2)
            throw UsageError("--click '" + o.click + "': expected X,Y in the gauge's pixels, e.g. 80,35");
        const auto [w, h] = host.picture_size(gauge);
        // A 160-pixel-wide gauge takes x from 0 to 159.
        if (x < 0 || y < 0 || x >= w || y >= h)
            throw UsageError("--click " + o.click + ": lies outside the gauge; \"" + gauge.name + "\" covers x 0 to " +
                             std::to_string(w - 1) + " and y 0 to " + std::to_string(h - 1));
        // Press and release make one whole click, done before the ticks that apply runs.
        host.press(gauge, x, y);
        host.release();
    }
    o.conditions.apply(host);
    const nlohmann::json j = state_json(host, gauge, o.conditions);
    if (o.as_json) {
        print_report(j.dump(2) + "\n");
        return;
    }
    std::string out;
    appendf(out, "%s after %d tick%s\n", gauge.name.c_str(), o.conditions.ticks, o.conditions.ticks == 1 ? "" : "s");
    // Each element's line prints only the fields its kind added, in a fixed order, followed by one
    // line per axis.
    for (const auto& e : j["elements"]) {
        appendf(out, "  %llu. %-13s %s", static_cast<unsigned long long>(e["index"].get<size_t>()),
                e["kind"].get<std::string>().c_str(), e["bitmap"].get<std::string>().c_str());
        for (const char* f : {"angle", "shift_x", "shift_y", "rotation", "picture"})
            if (e.contains(f)) appendf(out, "  %s %s", f, brief(e[f]).c_str());
        if (e["frozen"].get<bool>()) appendf(out, "  frozen");
        appendf(out, "\n");
        for (const auto& a : e["axes"])
            appendf(out, "       %-8s token %-4u value %s%s -> %s\n", a["axis"].get<std::string>().c_str(),
                    a["token"].get<uint32_t>(), exact(a["token_value"]).c_str(),
                    a["callback"].get<bool>() ? " via callback" : "", exact(a["value"]).c_str());
    }
    // Ticks are timed at GAUGE_UPDATE_RATE_HZ here, where play uses the scenario's rate.
    out += "key events:\n" + format_key_log(host.key_events(), GAUGE_UPDATE_RATE_HZ, &host.module());
    print_report(out);
}

}  // namespace

void add_state_command(CLI::App& app, const CommonOptions& common) {
    auto o = std::make_shared<StateOptions>();
    CLI::App* cmd = app.add_subcommand("state", "Each element's derived state (needle angle in degrees "
                                                "clockwise from straight up, shifts, picture, callback results) "
                                                "and the key events sent");
    cmd->add_option("GAUGE", o->gauge_name, "Gauge name")->required();
    o->conditions.add_to(cmd);
    cmd->add_option("--click", o->click, "Click the gauge at X,Y (its own pixels) before the ticks");
    cmd->add_flag("--json", o->as_json, "Print JSON for scripts");
    cmd->callback([&common, o] {
        // Conditions are checked before the backend opens, and warn runs before state applies
        // them.
        o->conditions.check();
        const std::unique_ptr<Backend> backend = open_backend(common.backend);
        Host host(*backend);
        const Gauge& gauge = find_gauge(host, o->gauge_name);
        o->conditions.warn(host);
        state(host, gauge, *o);
    });
}

}  // namespace zephel::cli
