/*
 * Turns a captured FlightGear feed text into a play scenario. Each line is read by read_feed_line,
 * and the first line whose clock is running becomes the scenario's start state. Later lines are
 * grouped by the update tick their time falls on. A second pass walks the ticks in order and keeps
 * only the tokens whose value differs from what the timeline has already set, so each entry holds
 * changes only. The optional summary counts used, skipped and waiting lines for the caller's
 * warning.
 */
#include "feed_file.h"

#include <cmath>
#include <map>

#include "feed_line.h"
#include "tools/zephel/output/errors.h"

namespace zephel::cli::flightgear {

namespace {

constexpr double kMaxSeconds = 600.0;  // as long as a scenario runs

}  // namespace

bool looks_like_feed(std::string_view text) {
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        // The first non-blank character decides: anything but '{' is taken as a feed, and an empty
        // or all-blank text is not a feed.
        return c != '{';
    }
    return false;
}

Scenario scenario_from_feed(std::string_view text, const std::string& source, FeedFileSummary* summary) {
    FeedFileSummary local;
    // Writing through a reference lets the counting run the same way whether or not the caller
    // asked for a summary.
    FeedFileSummary& sum = summary ? *summary : local;
    Scenario s;
    s.name = "FlightGear flight";
    s.outside_controls = true;

    std::optional<double> t0, last_time;
    std::map<uint32_t, double> sent;       // values as the timeline leaves them
    std::map<int, std::map<uint32_t, double>> ticks;  // tick -> the last line's values in it
    size_t line_number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // start steps past the newline; on a last line without one it reaches text.size() + 1 and
        // the loop ends.
        start = end + 1;
        ++line_number;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        std::string why;
        std::optional<FeedSample> sample = read_feed_line(line, &why);
        // A line whose time is earlier than the last used line's is skipped rather than reordered;
        // an equal time is kept.
        if (sample && last_time && sample->time < *last_time) {
            sample.reset();
            why = "its time goes back";
        }
        if (!sample) {
            // Only the first skip's place and reason are kept; later skips are only counted.
            if (sum.skipped++ == 0) sum.first_skip = source + ":" + std::to_string(line_number) + ": " + why;
            continue;
        }
        if (!t0 && sample->time == 0.0) {  // FlightGear's clock stands until its flight model runs
            ++sum.waiting;
            continue;
        }
        last_time = sample->time;
        if (!t0) {
            t0 = sample->time;
            s.start = sample->tokens;
            for (const TokenSetting& v : sample->tokens) sent[v.token] = v.value;
            ++sum.lines;
            continue;
        }
        const double at = sample->time - *t0;
        if (at > kMaxSeconds - 1.0)
            throw Failure(source + ":" + std::to_string(line_number) + ": the flight runs past " +
                          std::to_string(static_cast<int>(kMaxSeconds) - 1) +
                          " s; a scenario plays at most " + std::to_string(static_cast<int>(kMaxSeconds)) +
                          " s: cut the file shorter");
        // Several lines on one tick collapse to the last one's values; e.g. if ticks_per_second
        // were 18, a line at 1.04 s gives 18.72, which rounds to tick 19.
        auto& values = ticks[static_cast<int>(std::lround(at * s.ticks_per_second))];
        for (const TokenSetting& v : sample->tokens) values[v.token] = v.value;
        ++sum.lines;
    }
    if (!t0) throw Failure(source + ": holds no line of FlightGear's feed with its clock running" +
                           (sum.first_skip.empty() ? "" : " (" + sum.first_skip + ")"));

    int last_tick = 0;
    for (const auto& [tick, values] : ticks) {
        ScenarioEntry e;
        e.at = tick / s.ticks_per_second;
        e.where = source + " at " + std::to_string(e.at) + " s";
        for (const auto& [token, v] : values)
            if (sent[token] != v) {
                e.set.push_back({token, v});
                sent[token] = v;
            }
        // A tick whose values all match what was sent adds no entry but still moves last_tick.
        if (!e.set.empty()) s.timeline.push_back(std::move(e));
        last_tick = tick;
    }
    // The duration covers the last tick and is at least one second; e.g. last_tick 35 at 18 ticks
    // a second gives 36 / 18 = 2 s.
    s.duration = std::max((last_tick + 1) / s.ticks_per_second, 1.0);
    return s;
}

}  // namespace zephel::cli::flightgear
