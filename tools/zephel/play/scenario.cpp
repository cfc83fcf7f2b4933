/*
 * Turns scenario JSON text into a Scenario, throwing a Failure that names the source and the exact
 * field, such as timeline[2].click.x. Reader holds the source name and checks each value's type
 * and range as it is read; syntax errors are reported by line and column instead. Each timeline
 * entry is read in turn, with the end of its click hold or ramps widening the run, and entries are
 * then stably sorted by time. The duration is one second after the latest end unless "duration" is
 * given. tick_count and tick_of convert seconds into ticks.
 */
#include "tools/zephel/play/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "tools/zephel/output/cut_short.h"
#include "tools/zephel/output/errors.h"
#include "host/backend.h"
#include "host/regular_file.h"
#include "tools/zephel/output/limits.h"

namespace zephel::cli {

namespace {

using nlohmann::json;

class Reader {
public:
    // source_ prefixes every message, so one Reader serves a whole document.
    explicit Reader(const std::string& source) : source_(source) {}

    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw Failure(source_ + ": " + where + ": " + what);
    }

    // Any key outside allowed fails, and the message lists the allowed names in the order given.
    void only_fields(const json& object, const std::string& where,
                     std::initializer_list<const char*> allowed) const {
        for (const auto& item : object.items()) {
            const std::string& key = item.key();
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; })) {
                std::string list;
                for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
                fail(where, "unknown field \"" + cut_short(key) + "\"; expected one of " + list);
            }
        }
    }

    // Returns value itself, so a caller can check it and use it in one expression.
    const json& object(const json& value, const std::string& where) const {
        if (!value.is_object()) fail(where, "expected an object {...}, found " + kind(value));
        return value;
    }

    // Bounds are inclusive; infinities and NaN are refused even though they compare outside no
    // range.
    double number(const json& value, const std::string& where, double lo, double hi) const {
        if (!value.is_number()) fail(where, "expected a number, found " + kind(value));
        const double v = value.get<double>();
        if (!std::isfinite(v) || v < lo || v > hi)
            fail(where, "expected a number from " + fmt(lo) + " to " + fmt(hi) + ", found " + value.dump());
        return v;
    }

    int integer(const json& value, const std::string& where, int lo, int hi) const {
        // Only integer JSON literals pass: 3.0 parses as a float and is refused, quoted with its
        // own text.
        if (!value.is_number_integer())
            fail(where, "expected a whole number, found " + (value.is_number() ? value.dump() : kind(value)));
        const auto v = value.get<int64_t>();
        // A value above the int64 range is stored unsigned and reads as negative through int64_t,
        // so unsigned values are compared with hi first. Example: 18446744073709551615 reads as -1
        // but fails here.
        if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(hi))
            fail(where, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                            ", found " + value.dump());
        if (v < lo || v > hi)
            fail(where, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                            ", found " + value.dump());
        return static_cast<int>(v);
    }

    std::string string(const json& value, const std::string& where) const {
        if (!value.is_string()) fail(where, "expected a string, found " + kind(value));
        return value.get<std::string>();
    }

    // A list of gauge names, each once; `once` says why.
    std::vector<std::string> gauge_names(const json& list, const std::string& where, const char* once) const {
        // Duplicates fail at the later index and point back to the first: ["A", "B", "A"] fails at
        // where[2], naming where[0].
        if (!list.is_array()) fail(where, "expected a list of gauge names, found " + kind(list));
        std::vector<std::string> names;
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + "[" + std::to_string(i) + "]";
            const std::string name = string(list[i], at);
            const auto twice = std::find(names.begin(), names.end(), name);
            if (twice != names.end())
                fail(at, "\"" + cut_short(name) + "\" is listed twice (also " + where + "[" +
                             std::to_string(twice - names.begin()) + "]); " + once);
            names.push_back(name);
        }
        return names;
    }

    uint32_t token(const std::string& key, const std::string& where) const {
        // token_from_text decides which texts are tokens; the message offers token_names() as
        // alternatives.
        const auto t = token_from_text(key);
        if (!t)
            fail(where, "\"" + cut_short(key) + "\" is not a token; give a token number such as \"61\" or one of " +
                            token_names());
        return *t;
    }

    // A token's value: a number, or "nan", "inf" or "-inf", which the
    // module's callbacks are given as they are.
    double token_value(const json& value, const std::string& where) const {
        // Strings are accepted only for the special values parse_special_number recognises. Any
        // other string fails, and numbers must lie within plus or minus 1e9.
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            if (const auto special = parse_special_number(text)) return *special;
            fail(where, "expected a number, or \"nan\", \"inf\" or \"-inf\", found the string " + cut_short(value.dump()));
        }
        return number(value, where, -1e9, 1e9);
    }

    std::vector<TokenSetting> settings(const json& value, const std::string& where) const {
        std::vector<TokenSetting> out;
        // Entries come in the order the json object iterates them, which for nlohmann::json's
        // default std::map storage is sorted by key rather than file order.
        for (const auto& [key, v] : object(value, where).items()) {
            const std::string at = where + "." + cut_short(key);
            out.push_back({token(key, at), token_value(v, at)});
        }
        return out;
    }

    std::vector<uint32_t> keys(const json& value, const std::string& where) const {
        if (!value.is_array()) fail(where, "expected a list of failure keys such as [8], found " + kind(value));
        std::vector<uint32_t> out;
        for (size_t i = 0; i < value.size(); ++i)
            out.push_back(static_cast<uint32_t>(integer(value[i], where + "[" + std::to_string(i) + "]", 1, 1 << 30)));
        return out;
    }

    static std::string kind(const json& value) {
        // Every type not listed here, including all the number types, is described as a number.
        switch (value.type()) {
            case json::value_t::null: return "null";
            case json::value_t::boolean: return "a true/false value";
            case json::value_t::string: return "a string";
            case json::value_t::array: return "a list";
            case json::value_t::object: return "an object";
            default: return "a number";
        }
    }

    static std::string fmt(double v) {
        char buf[32];
        // %g keeps bounds short: 1e9 prints as "1e+09" and 0.05 as "0.05".
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

private:
    std::string source_;
};

// Line and column (both from 1) of a byte offset into the text.
std::pair<size_t, size_t> line_column(std::string_view text, size_t byte) {
    byte = std::min(byte, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < byte; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Bytes a terminal shows as they are; anything else as \xNN (the reader's
// message quotes the input, which may be any bytes).
std::string printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // Printable ASCII passes through unchanged; a newline byte becomes "\x0A".
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// The reader's own reason from its message, without its prefix and its
// position (given as line and column instead): "[json.exception.parse_error.101]
// parse error at line 1, column 9: syntax error while parsing value - invalid
// literal; last read: 'tru'" -> "syntax error while parsing value - invalid
// literal; last read: 'tru'".
std::string parse_error_reason(std::string_view message) {
    // The prefix ends at the first ": " after ", column ". Messages without a position lose only
    // the bracketed exception name. The reason is shortened to twice kShownBytes before escaping,
    // so the limit applies to the raw text.
    const auto column = message.find(", column ");
    if (column != std::string_view::npos) {
        const auto colon = message.find(": ", column);
        if (colon != std::string_view::npos) message.remove_prefix(colon + 2);
    } else if (const auto bracket = message.find("] "); bracket != std::string_view::npos) {
        message.remove_prefix(bracket + 2);
    }
    return printable(cut_short(message, 2 * kShownBytes));
}

}  // namespace

// Always at least one tick. Example: 2.5 s at 20 ticks per second gives 50 ticks.
int Scenario::tick_count() const {
    return std::max(1, static_cast<int>(std::lround(duration * ticks_per_second)));
}

// Example: with 50 ticks at 20 per second, 2.5 s rounds to tick 50 and is held at 49.
int Scenario::tick_of(double seconds) const {
    // The nearest tick, but never past the last: an entry inside the
    // duration always runs.
    return std::min(static_cast<int>(std::lround(seconds * ticks_per_second)), tick_count() - 1);
}

Scenario parse_scenario(std::string_view text, const std::string& source) {
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // nlohmann reports the byte just past the offending character.
        const auto [line, column] = line_column(text, e.byte > 0 ? e.byte - 1 : 0);
        throw Failure(source + ":" + std::to_string(line) + ":" + std::to_string(column) +
                      ": not valid JSON: " + parse_error_reason(e.what()));
    } catch (const json::exception& e) {
        // A number too large for a double ends here, without a position.
        std::string reason = e.what();
        const auto bracket = reason.find("] ");
        if (bracket != std::string::npos) reason = reason.substr(bracket + 2);
        throw Failure(source + ": not valid JSON: " + printable(reason));
    }

    const Reader r(source);
    Scenario s;
    // object() throws on anything that is not an object, so later lookups in doc only ever see an
    // object.
    r.object(doc, "top level");
    r.only_fields(doc, "top level",
                  {"name", "ticks_per_second", "frames_per_second", "duration", "gauges", "panel", "outside_controls", "start",
                   "timeline"});
    if (doc.contains("name")) s.name = r.string(doc["name"], "name");
    // ticks_per_second is read before the frame rate, because both the default frame rate and the
    // limit on an explicit one depend on it.
    if (doc.contains("ticks_per_second")) s.ticks_per_second = r.number(doc["ticks_per_second"], "ticks_per_second", 1, 100);
    // The default frame rate shows every tick when the tick rate is lower.
    s.frames_per_second = std::min(s.frames_per_second, s.ticks_per_second);
    if (doc.contains("frames_per_second"))
        s.frames_per_second = r.number(doc["frames_per_second"], "frames_per_second", 1, 50);
    if (s.frames_per_second > s.ticks_per_second)
        r.fail("frames_per_second", "cannot exceed ticks_per_second (" + Reader::fmt(s.ticks_per_second) +
                                        "): every frame shows a tick");
    if (doc.contains("gauges")) s.gauges = r.gauge_names(doc["gauges"], "gauges", "a gauge is drawn once");
    if (doc.contains("panel")) s.panel = r.gauge_names(doc["panel"], "panel", "a gauge is on the panel once");
    if (doc.contains("outside_controls")) {
        if (!doc["outside_controls"].is_boolean())
            r.fail("outside_controls", "expected true or false, found " + Reader::kind(doc["outside_controls"]));
        s.outside_controls = doc["outside_controls"].get<bool>();
    }
    if (doc.contains("start")) s.start = r.settings(doc["start"], "start");
    // An empty timeline is allowed, but the field itself is required.
    if (!doc.contains("timeline")) r.fail("top level", "missing field \"timeline\" (a list of entries, may be empty)");
    const json& timeline = doc["timeline"];
    if (!timeline.is_array()) r.fail("timeline", "expected a list of entries, found " + Reader::kind(timeline));

    // last tracks the latest moment any entry is still acting: its start, the end of a click hold,
    // or the end of a ramp.
    double last = 0.0;
    for (size_t i = 0; i < timeline.size(); ++i) {
        const std::string where = "timeline[" + std::to_string(i) + "]";
        const json& e = r.object(timeline[i], where);
        r.only_fields(e, where, {"at", "set", "ramp", "click", "fail", "repair", "note"});
        ScenarioEntry entry;
        entry.where = where;
        if (!e.contains("at")) r.fail(where, "missing field \"at\" (seconds from the start)");
        // Entries need not be listed in time order; they are sorted after reading.
        entry.at = r.number(e["at"], where + ".at", 0, kMaxScenarioSeconds);
        if (e.contains("set")) entry.set = r.settings(e["set"], where + ".set");
        if (e.contains("ramp")) {
            for (const auto& [key, v] : r.object(e["ramp"], where + ".ramp").items()) {
                const std::string at = where + ".ramp." + cut_short(key);
                r.object(v, at);
                r.only_fields(v, at, {"to", "over"});
                if (!v.contains("to") || !v.contains("over"))
                    r.fail(at, "expected {\"to\": VALUE, \"over\": SECONDS}");
                // over starts at 0.001 s, so a ramp never happens all at once.
                entry.ramps.push_back({r.token(key, at), r.token_value(v["to"], at + ".to"),
                                       r.number(v["over"], at + ".over", 0.001, kMaxScenarioSeconds)});
            }
        }
        if (e.contains("fail")) entry.fail = r.keys(e["fail"], where + ".fail");
        if (e.contains("repair")) entry.repair = r.keys(e["repair"], where + ".repair");
        if (e.contains("click")) {
            const std::string at = where + ".click";
            const json& c = r.object(e["click"], at);
            r.only_fields(c, at, {"gauge", "x", "y", "hold"});
            if (!c.contains("gauge") || !c.contains("x") || !c.contains("y"))
                r.fail(at, "expected {\"gauge\": NAME, \"x\": X, \"y\": Y} in the gauge's own pixels");
            ScenarioClick click;
            click.gauge = r.string(c["gauge"], at + ".gauge");
            // These bounds are loose; check_scenario later requires the point to lie inside the
            // clicked gauge's picture.
            click.x = r.integer(c["x"], at + ".x", -100000, 100000);
            click.y = r.integer(c["y"], at + ".y", -100000, 100000);
            if (c.contains("hold")) click.hold = r.number(c["hold"], at + ".hold", 0, kMaxClickHoldSeconds);
            entry.click = click;
        }
        if (e.contains("note")) entry.note = r.string(e["note"], where + ".note");
        // Example: an entry at 2 s with a ramp over 3 s moves last to 5 s, which gives a duration
        // of 6 s when none is given.
        last = std::max(last, entry.at + (entry.click ? entry.click->hold : 0.0));
        for (const ScenarioRamp& ramp : entry.ramps) last = std::max(last, entry.at + ramp.over);
        s.timeline.push_back(std::move(entry));
    }
    // stable_sort keeps the file order of entries at the same time, and each entry's where still
    // names its place in the file.
    std::stable_sort(s.timeline.begin(), s.timeline.end(),
                     [](const ScenarioEntry& a, const ScenarioEntry& b) { return a.at < b.at; });

    s.duration = last + 1.0;
    // The derived length is checked against the limit only when no duration is given, because a
    // given duration replaces it.
    if (!doc.contains("duration") && s.duration > kMaxScenarioSeconds)
        r.fail("timeline", "the run would last " + Reader::fmt(s.duration) +
                               " s (one second after the last entry ends); the limit is " + Reader::fmt(kMaxScenarioSeconds) +
                               " s: end the timeline earlier");
    if (doc.contains("duration")) {
        s.duration = r.number(doc["duration"], "duration", 0.05, kMaxScenarioSeconds);
        // A given duration may cut a ramp or a hold short, but every entry must start before the
        // end.
        for (const ScenarioEntry& e : s.timeline)
            if (e.at >= s.duration)
                r.fail(e.where + ".at", "at " + Reader::fmt(e.at) + " s lies after the end of the run (duration " +
                                            Reader::fmt(s.duration) + " s); lengthen \"duration\" or leave it out");
    }
    return s;
}

std::string read_scenario_text(const std::string& path) {
    try {
        // The file is read with a size limit of kMaxScenarioBytes; a HostError is rethrown as
        // Failure with the host's message.
        const std::vector<uint8_t> bytes = read_regular_file(path, kMaxScenarioBytes, "scenario file");
        return std::string(bytes.begin(), bytes.end());
    } catch (const HostError& e) {
        throw Failure(e.what());
    }
}

// The path serves as the source in every message the parse produces.
Scenario read_scenario_file(const std::string& path) { return parse_scenario(read_scenario_text(path), path); }

}  // namespace zephel::cli
