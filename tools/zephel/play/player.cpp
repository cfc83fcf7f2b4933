/*
 * Drives `zephel play`. check_scenario validates a parsed scenario against the loaded module and
 * comes first, because shown_gauges expects every listed name to be found. scenario_sheet lays out
 * the chosen gauges. play then steps a ScenarioTimeline tick by tick, drawing a captioned frame
 * whenever the tick equals the schedule's next tick; afterwards it commits the output and collects
 * the host's key events. format_key_log turns those events into text, folding repeats on
 * consecutive ticks into one line.
 */
#include "tools/zephel/play/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "tools/zephel/output/cut_short.h"
#include "tools/zephel/output/errors.h"
#include "host/aircraft.h"
#include "tools/zephel/play/timeline.h"
#include "tools/zephel/token_facts.h"

namespace zephel::cli {

namespace {


// Quoted names joined by ", " in module order, e.g. "A", "B"; empty when the module has no gauges.
std::string valid_gauges(const Host& host) {
    std::string s;
    for (const Gauge& g : host.module().gauges) s += std::string(s.empty() ? "" : ", ") + "\"" + g.name + "\"";
    return s;
}

const Gauge& named_gauge(const std::string& name, const std::string& where, const std::string& source, Host& host) {
    const Gauge* g = host.module().find(name);
    if (!g)
        throw Failure(source + ": " + where + ": unknown gauge \"" + cut_short(name) + "\"; the module's gauges are " +
                      valid_gauges(host));
    return *g;
}

// The aircraft loop moves these; a scenario changes them by clicking (a
// scenario's every press is a "click", held or not). The set course may
// also be given where the scenario starts.
void check_not_owned(uint32_t token, const std::string& where, const std::string& source) {
    // Tokens without a fact, or whose fact is not owned, pass. Only owned tokens fail, and the
    // message names the control to click instead.
    const TokenFact* f = token_fact(token);
    if (!f || !f->owned()) return;
    throw Failure(source + ": " + where + ": token " + token_label(token) + " is moved by the aircraft loop; click the " +
                  f->owner.control + " instead" + (token == TOKEN_SET_COURSE ? ", or give it in \"start\"" : ""));
}

std::vector<const Gauge*> shown_gauges(const Scenario& scenario, Host& host) {
    std::vector<const Gauge*> out;
    // Gauges listed in the scenario are drawn in the scenario's order. Otherwise the module's
    // order is kept and the panel list only filters it.
    if (scenario.gauges.empty()) {
        // Every gauge on the panel, in Linkage order; every gauge when the
        // scenario's panel is all of them or none.
        const auto on_panel = [&](const Gauge& g) {
            return !scenario.panel || scenario.panel->empty() ||
                   std::find(scenario.panel->begin(), scenario.panel->end(), g.name) != scenario.panel->end();
        };
        for (const Gauge& g : host.module().gauges)
            if (on_panel(g)) out.push_back(&g);
    } else {
        for (const std::string& name : scenario.gauges) out.push_back(host.module().find(name));
    }
    return out;
}

void show_progress(std::ostream& out, int done, int total) {
    constexpr int width = 30;
    // Example: done 45 of total 90 gives 15 of 30 marks and 50%. A total of 0 shows a full bar and
    // 100% instead of dividing by zero. The leading \r returns to the start of the line, so each
    // call overwrites the last.
    const int filled = total ? done * width / total : width;
    out << "\r[" << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(width - filled), '.')
        << "] " << (total ? done * 100 / total : 100) << "%  tick " << done << "/" << total << std::flush;
}

}  // namespace

void check_scenario(const Scenario& scenario, const std::string& source, Host& host) {
    for (size_t i = 0; i < scenario.gauges.size(); ++i)
        named_gauge(scenario.gauges[i], "gauges[" + std::to_string(i) + "]", source, host);
    if (scenario.panel)
        for (size_t i = 0; i < scenario.panel->size(); ++i)
            named_gauge((*scenario.panel)[i], "panel[" + std::to_string(i) + "]", source, host);
    // Recorded from a flight model outside: gear, flaps and set course are
    // the recording's to set.
    for (const TokenSetting& s : scenario.outside_controls ? std::vector<TokenSetting>{} : scenario.start) {
        const std::string where = "start." + std::to_string(s.token);
        // The gear may only start fully up or fully down, and the flaps only up; other tokens in
        // start are not restricted here.
        if (s.token == TOKEN_GEAR_POSITION && s.value != 0.0 && s.value != POSITION_FULLY_DOWN)
            throw Failure(source + ": " + where + ": the undercarriage starts either up (0) or down (16383)");
        if (s.token == TOKEN_FLAP_POSITION && s.value != 0.0)
            throw Failure(source + ": " + where + ": the flaps start up (0); click the flap lever to lower them");
    }
    for (const ScenarioEntry& e : scenario.timeline) {
        // Set and ramp entries may write aircraft-loop tokens only when the controls come from
        // outside.
        if (!scenario.outside_controls) {
            for (const TokenSetting& s : e.set) check_not_owned(s.token, e.where + ".set", source);
            for (const ScenarioRamp& r : e.ramps) check_not_owned(r.token, e.where + ".ramp", source);
        }
        if (e.click) {
            const Gauge& g = named_gauge(e.click->gauge, e.where + ".click.gauge", source, host);
            // When a panel is given, a click must land on a gauge in it; without one, any module
            // gauge may be clicked.
            if (scenario.panel && std::find(scenario.panel->begin(), scenario.panel->end(), g.name) == scenario.panel->end())
                throw Failure(source + ": " + e.where + ".click.gauge: \"" + g.name +
                              "\" is not on the scenario's panel; add it to \"panel\" or click another gauge");
            const auto [w, h] = host.picture_size(g);
            // Coordinates are in the gauge's own picture pixels, from 0 to size minus 1 on each
            // axis.
            if (e.click->x < 0 || e.click->y < 0 || e.click->x >= w || e.click->y >= h)
                throw Failure(source + ": " + e.where + ".click: (" + std::to_string(e.click->x) + ", " +
                              std::to_string(e.click->y) + ") lies outside any gauge: \"" + g.name + "\" covers x 0 to " +
                              std::to_string(w - 1) + " and y 0 to " + std::to_string(h - 1));
        }
    }
}

const char* key_event_name(uint32_t event) {
    switch (event) {
        case KEY_GEAR_TOGGLE: return "gear toggle";
        case KEY_FLAPS_EXTEND_NOTCH: return "flaps extend one notch";
        case KEY_FLAPS_RETRACT_NOTCH: return "flaps retract one notch";
        case KEY_COURSE_UP: return "set course +1 degree";
        case KEY_COURSE_DOWN: return "set course -1 degree";
        case KEY_SLATS_DEPLOY: return "slats deploy";
        case KEY_SLATS_RETRACT: return "slats retract";
        default: return "unknown event";
    }
}

// Events are grouped into runs keyed by event, parameter and gauge. An event extends the newest
// run for its key when it comes one tick after that run's last event, or on the same tick once the
// run already has more than one event. Otherwise it opens a new run, which replaces the old one in
// open. Example: ticks 5, 6, 7 make one run "5..7" counted 3 times, while ticks 5, 5 make two
// single lines. Runs print in the order their first events arrived.
std::string format_key_log(const std::vector<KeyEvent>& events, double ticks_per_second, const Module* module) {
    struct Run {
        KeyEvent first;
        uint64_t last_tick;
        uint64_t count;
    };
    std::vector<Run> runs;
    std::map<std::tuple<uint32_t, uint32_t, int>, size_t> open;  // event, parameter, gauge -> run index
    for (const KeyEvent& e : events) {
        const auto key = std::make_tuple(e.event, e.parameter, e.gauge);
        const auto it = open.find(key);
        if (it != open.end() && (e.tick == runs[it->second].last_tick + 1 ||
                                 (e.tick == runs[it->second].last_tick && runs[it->second].count > 1))) {
            runs[it->second].last_tick = e.tick;
            ++runs[it->second].count;
            continue;
        }
        open[key] = runs.size();
        runs.push_back({e, e.tick, 1});
    }
    std::string out;
    char line[160];
    // Fixed widths keep the columns aligned: a single event is padded with seven spaces where a
    // run prints "..last".
    for (const Run& r : runs) {
        std::snprintf(line, sizeof line, "%7.2f s  tick %5llu", static_cast<double>(r.first.tick) / ticks_per_second,
                      static_cast<unsigned long long>(r.first.tick));
        out += line;
        if (r.count > 1)
            std::snprintf(line, sizeof line, "..%-5llu", static_cast<unsigned long long>(r.last_tick));
        else
            std::snprintf(line, sizeof line, "%7s", "");
        out += line;
        std::snprintf(line, sizeof line, "  0x%05X %s, parameter %u", r.first.event, key_event_name(r.first.event),
                      r.first.parameter);
        out += line;
        // The gauge is named only when a module is given and the index is non-negative and within
        // its gauges.
        if (module && r.first.gauge >= 0 && static_cast<size_t>(r.first.gauge) < module->gauges.size())
            out += ", from " + module->gauges[static_cast<size_t>(r.first.gauge)].name;
        // count is the number of events, which exceeds the number of ticks when one tick carries
        // several events.
        if (r.count > 1) out += ", every tick (" + std::to_string(r.count) + " times)";
        out += "\n";
    }
    return out;
}

PanelSheet scenario_sheet(Host& host, const Scenario& scenario, double scale) {
    return PanelSheet(host, shown_gauges(scenario, host), PANEL_PX_PER_MM * scale, true);
}

PlayResult play(Host& host, const Scenario& scenario, const FrameSchedule& schedule, PanelSheet& sheet,
                FrameOutput& output, const PlayOptions& options, std::ostream& progress_out) {
    output.begin(sheet.width(), sheet.height());
    ScenarioTimeline timeline(host, scenario);

    PlayResult result;
    result.ticks = scenario.tick_count();
    result.width = sheet.width();
    result.height = sheet.height();
    size_t next_frame = 0;
    // Every tick runs, whether drawn or not. next_frame advances only when a frame is drawn, so
    // schedule.ticks must be increasing for each frame to be reached.
    for (int t = 0; t < result.ticks; ++t) {
        timeline.run_tick(t);
        if (next_frame < schedule.ticks.size() && schedule.ticks[next_frame] == t) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%5.1f s", t / scenario.ticks_per_second);
            // Name, time and note are separated by three spaces, e.g. "Approach   12.5 s   gear
            // down"; there are no leading spaces when the name is empty.
            std::string caption = scenario.name;
            if (!caption.empty()) caption += "   ";
            caption += seconds;
            if (!timeline.note().empty()) caption += "   " + timeline.note();
            output.add(sheet.draw(caption).get(), schedule.delays_cs[next_frame]);
            ++next_frame;
        }
        // The bar is redrawn every ninth tick and on the last one, which always shows 100%.
        if (options.progress && (t % 9 == 0 || t + 1 == result.ticks)) show_progress(progress_out, t + 1, result.ticks);
    }
    timeline.finish();
    // Spaces overwrite the bar, so later output starts on a cleared line.
    if (options.progress) progress_out << "\r" << std::string(60, ' ') << "\r" << std::flush;

    // The output is committed only after every tick and timeline.finish; the frame count is read
    // from the output afterwards.
    output.commit();
    result.frames = output.frames();
    result.key_events = host.key_events();
    return result;
}

}  // namespace zephel::cli
