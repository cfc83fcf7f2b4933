/*
 * Takes FlightGear's UDP feed a line at a time and turns each line into token settings, keeping
 * the counts and times a status report is built from. parse_feed_ports reads the IN:OUT option;
 * take_line parses each line with read_feed_line, counting failures with their last reason and
 * stamping good lines with the injected clock; send turns a key event into a command line for the
 * sender on the OUT port. status later derives the line rate and silence from the timestamps
 * take_line recorded, so the clock passed in drives both.
 */
#include "feed.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "feed_line.h"
#include "mapping.h"
#include "tools/zephel/output/errors.h"

namespace zephel::cli::flightgear {

namespace {

// Lines within this many seconds count toward the rate.
constexpr double kRateWindowSeconds = 2.0;

uint16_t port_number(std::string_view text, const std::string& whole, const std::string& option) {
    unsigned n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be the number: an empty text, a trailing character, an overflow, 0 and
    // anything above 65535 are all rejected.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || n == 0 || n > 65535)
        throw UsageError(option + " '" + whole + "': expected IN:OUT, two UDP ports from 1 to 65535 (e.g. 5500:5501)");
    return static_cast<uint16_t>(n);
}

}  // namespace

FeedPorts parse_feed_ports(const std::string& text, const std::string& option) {
    FeedPorts p;
    // Empty text leaves the ports at their defaults; "5500" sets only IN, and "5500:5501" sets
    // both.
    if (text.empty()) return p;
    const size_t colon = text.find(':');
    p.in = port_number(std::string_view(text).substr(0, colon), text, option);
    if (colon != std::string::npos) p.out = port_number(std::string_view(text).substr(colon + 1), text, option);
    if (p.in == p.out) throw UsageError(option + " '" + text + "': the two ports must differ");
    return p;
}

double steady_seconds() {
    // Only differences between readings are used, so the steady clock's epoch does not matter.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

FlightGearFeed::FlightGearFeed(FeedPorts ports, Clock clock)
    : ports_(ports), clock_(std::move(clock)), sender_(ports.out) {
    // One token per feed column, in the columns' order.
    for (const FeedColumn& c : feed_columns()) tokens_.push_back(c.token);
}

std::optional<std::vector<TokenSetting>> FlightGearFeed::take_line(std::string_view line) {
    // The clock is read once per line, so every timestamp of this line agrees.
    const double now = clock_();
    std::string why;
    std::optional<FeedSample> s = read_feed_line(line, &why);
    if (!s) {
        // A line that cannot be read only counts and keeps its reason; no times are updated.
        ++skipped_;
        last_skip_ = why;
        return std::nullopt;
    }
    // first_line_at_ is set only by the first good line, which status uses for a young feed's age.
    if (!last_line_at_) first_line_at_ = now;
    last_line_at_ = now;
    last_time_ = s->time;
    ++lines_;
    recent_.push_back(now);
    while (!recent_.empty() && recent_.front() < now - kRateWindowSeconds) recent_.pop_front();
    return std::move(s->tokens);
}

// The parameter is not used; only commands actually sent are counted.
bool FlightGearFeed::send(uint32_t event, uint32_t) {
    const std::optional<std::string> line = command_line(event);
    if (!line) return false;
    if (!sender_.send(*line)) return false;
    ++commands_sent_;
    return true;
}

nlohmann::json FlightGearFeed::status() const {
    const double now = clock_();
    // Lines within the window before now: a feed that stops falls to 0.
    size_t in_window = 0;
    // Counted again against now, because recent_ is trimmed only when a line arrives and a stopped
    // feed would otherwise keep its old rate.
    for (double t : recent_)
        if (t >= now - kRateWindowSeconds) ++in_window;
    // A feed younger than the window is measured over its own age (at least
    // half a second, so the first lines do not read as a burst).
    const double window = std::clamp(now - first_line_at_, 0.5, kRateWindowSeconds);
    nlohmann::json j = {{"source", std::string("FlightGear, UDP 127.0.0.1:") + std::to_string(ports_.in) +
                                       " in, :" + std::to_string(ports_.out) + " out"},
                        {"name", name()},
                        {"lines", lines_},
                        {"lines_per_second", in_window / window},
                        {"skipped", skipped_},
                        {"last_skip", last_skip_},
                        {"commands_sent", commands_sent_}};
    // Before any good line, the feed counts as silent and its times are null.
    if (last_line_at_) {
        j["seconds_since_line"] = now - *last_line_at_;
        j["silent"] = now - *last_line_at_ > kSilentAfterSeconds;
        j["flightgear_time"] = *last_time_;
    } else {
        j["seconds_since_line"] = nullptr;
        j["silent"] = true;
        j["flightgear_time"] = nullptr;
    }
    return j;
}

}  // namespace zephel::cli::flightgear
