// `zephel state GAUGE`: each element's derived state and the key events sent.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

#include "command_support.h"
#include "commands.h"
#include "errors.h"
#include "player.h"

namespace zephel::cli {

namespace {

// The values of one state run, held through a shared_ptr by the callback; `click` stays empty when
// --click is not given.
struct StateOptions {
    std::string gauge_name;
    Conditions conditions;
    std::string click;
    bool as_json = false;
};

// Builds one JSON document from the host as it is after the run: tokens, switched-on failures, one
// entry per element, and the key events the host logged since they were last cleared. The text
// output in state() reads its fields back from this document.
nlohmann::json state_json(Host& host, const Gauge& gauge, const Conditions& c) {
    using nlohmann::json;
    json out;
    out["gauge"] = gauge.name;
    out["ticks"] = c.ticks;
    json tokens = json::object();
    // JSON object keys are strings, so token 61 is stored under "61".
    for (const auto& [t, v] : host.tokens()) tokens[std::to_string(t)] = v;
    out["tokens"] = tokens;
    out["failures"] = json(std::vector<uint32_t>(host.failures().begin(), host.failures().end()));
    json elements = json::array();
    // Element states are indexed by the element's position, so host.states must give one state per
    // element of the gauge, in the same order.
    const auto& states = host.states(gauge);
    for (size_t i = 0; i < gauge.elements.size(); ++i) {
        const Element& e = gauge.elements[i];
        const ElementState& s = states[i];
        json j;
        j["index"] = i;
        j["kind"] = kind_name(e.kind);
        j["bitmap"] = hex(e.bitmap);
        json axes = json::array();
        for (const AxisState& a : s.axes)
            axes.push_back({{"axis", a.axis}, {"token", a.token}, {"token_value", a.token_value},
                            {"callback", a.called_back}, {"value", a.value}});
        j["axes"] = axes;
        // Only the fields of the element's kind are written. The text printer relies on this and
        // uses contains() to decide what to show; static images get no extra fields.
        switch (e.kind) {
            case ElementKind::Needle:
                j["angle"] = s.angle;
                j["target_angle"] = s.target_angle;
                break;
            case ElementKind::Slider:
            case ElementKind::MovingImage:
                j["shift_x"] = s.shift_x;
                j["shift_y"] = s.shift_y;
                break;
            case ElementKind::Sprite:
                j["shift_x"] = s.shift_x;
                j["shift_y"] = s.shift_y;
                j["rotation"] = s.rotation;
                break;
            case ElementKind::Icon:
                j["picture"] = s.picture;
                // The picture index is clamped at 0 before it is added to the base bitmap, so a
                // negative picture names the base bitmap itself; for example, base 0x100 with
                // picture 2 gives 0x102.
                j["picture_bitmap"] = hex(e.bitmap + static_cast<uint32_t>(std::max(0, s.picture)));
                break;
            case ElementKind::StaticImage:
                break;
        }
        j["frozen"] = s.frozen;
        elements.push_back(j);
    }
    out["elements"] = elements;
    json events = json::array();
    for (const KeyEvent& k : host.key_events())
        events.push_back({{"event", hex(k.event)}, {"name", key_event_name(k.event)}, {"parameter", k.parameter},
                          {"tick", k.tick}});
    out["key_events"] = events;
    return out;
}

void state(Host& host, const Gauge& gauge, const StateOptions& o) {
    // Clearing first means the events printed are only those caused by this click and these ticks.
    host.clear_key_events();
    if (!o.click.empty()) {
        int x = 0, y = 0;
        char tail = 0;
        // sscanf returns exactly 2 only for "X,Y" with nothing after it. "80,35px" fills tail and
        // returns 3, and "80" returns 1; both are rejected.
        if (std::sscanf(o.click.c_str(), "%d,%d%c", &x, &y, &tail) != 2)
            throw UsageError("--click '" + o.click + "': expected X,Y in the gauge's pixels, e.g. 80,35");
        const auto [w, h] = host.picture_size(gauge);
        // The valid range is 0 to w-1 and 0 to h-1 in the gauge's own picture pixels. For example,
        // a 160 x 70 picture accepts x up to 159.
        if (x < 0 || y < 0 || x >= w || y >= h)
            throw UsageError("--click " + o.click + ": lies outside the gauge; \"" + gauge.name + "\" covers x 0 to " +
                             std::to_string(w - 1) + " and y 0 to " + std::to_string(h - 1));
        // A full press and release happens before conditions are applied, so the click sees the
        // token values from before --set and --fail, and no update tick has run yet.
        host.press(gauge, x, y);
        host.release();
    }
    o.conditions.apply(host);
    const nlohmann::json j = state_json(host, gauge, o.conditions);
    if (o.as_json) {
        std::cout << j.dump(2) << "\n";
        return;
    }
    // "tick" becomes "ticks" for any count other than 1.
    std::printf("%s after %d tick%s\n", gauge.name.c_str(), o.conditions.ticks, o.conditions.ticks == 1 ? "" : "s");
    for (const auto& e : j["elements"]) {
        std::printf("  %llu. %-13s %s", static_cast<unsigned long long>(e["index"].get<size_t>()),
                    e["kind"].get<std::string>().c_str(), e["bitmap"].get<std::string>().c_str());
        for (const char* f : {"angle", "shift_x", "shift_y", "rotation", "picture"})
            if (e.contains(f)) std::printf("  %s %.3f", f, e[f].get<double>());
        if (e["frozen"].get<bool>()) std::printf("  frozen");
        std::printf("\n");
        for (const auto& a : e["axes"])
            std::printf("       %-8s token %-4u value %g%s -> %g\n", a["axis"].get<std::string>().c_str(),
                        a["token"].get<uint32_t>(), a["token_value"].get<double>(),
                        a["callback"].get<bool>() ? " via callback" : "", a["value"].get<double>());
    }
    // The times in this log use a fixed rate of 18 ticks per second, because this command has no
    // scenario to take a rate from.
    std::printf("key events:\n%s", format_key_log(host.key_events(), 18.0).c_str());
}

}  // namespace

void add_state_command(CLI::App& app, const CommonOptions& common) {
    // Shared with the callback so the parsed values survive after this function returns.
    auto o = std::make_shared<StateOptions>();
    CLI::App* cmd = app.add_subcommand("state", "Each element's derived state (needle angle in degrees "
                                                "clockwise from straight up, shifts, picture, callback results) "
                                                "and the key events sent");
    cmd->add_option("GAUGE", o->gauge_name, "Gauge name")->required();
    o->conditions.add_to(cmd);
    cmd->add_option("--click", o->click, "Click the gauge at X,Y (its own pixels) before the ticks");
    cmd->add_flag("--json", o->as_json, "Print JSON for scripts");
    cmd->callback([&common, o] {
        // Malformed --set and --fail values are rejected here, before open_backend loads anything.
        o->conditions.check();
        const std::unique_ptr<Backend> backend = open_backend(common.backend);
        Host host(*backend);
        // find_gauge throws UsageError for an unknown name, and the error lists every gauge of the
        // module.
        state(host, find_gauge(host, o->gauge_name), *o);
    });
}

}  // namespace zephel::cli
